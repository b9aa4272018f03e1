// The screenshot request of ZARN_GRAB: "<png>[:<seconds>[:quit]]".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarn::kit {

struct GrabRequest {
    std::string path;         // the PNG to write
    double delaySeconds = 0;  // after start-up
    bool quit = false;        // end the application once written
};

// nullopt, with a one-line reason in `error` (may be NULL), for an empty path, a delay that is not
// a number from 0 to 86400, or "quit" without a delay. A path may hold ":" itself: only a trailing
// number (and "quit" after it) is taken off.
std::optional<GrabRequest> parseGrabRequest(std::string_view spec, std::string* error = nullptr);

}  // namespace zarn::kit
