// Screenshots for tests and demos: ZARN_GRAB=<png>[:<seconds>[:quit]].
#pragma once

#include <functional>
#include <string>

namespace zarn::kit::qt {

// One PNG of the primary screen now, written atomically: the screen itself where there is a
// display; on the offscreen platform the visible windows' own drawings at their screen positions
// on black. False, with a log line, when it cannot be taken or written (an old file stays).
bool grabScreenToPng(const std::string& path);

// Reads ZARN_GRAB. When set, one grabScreenToPng after its delay on the main loop; with ":quit",
// `quit` runs after it (null: the Qt application quits). False when unset or malformed (logged).
bool installScreenGrabFromEnvironment(std::function<void()> quit = {});

}  // namespace zarn::kit::qt
