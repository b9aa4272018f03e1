// parseGrabRequest of ScreenGrab.h.
#include "platform/appshell/ScreenGrab.h"

#include <charconv>
#include <cmath>

namespace zarn::kit {
namespace {

// A whole decimal number with a "." whatever the locale, nothing else.
std::optional<double> parseSeconds(std::string_view text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    // Keeps out the sign, "inf" and "nan", which from_chars would accept; the result is therefore
    // never negative.
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || c == '.')) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    // The end check refuses "1.2.3", where parsing stops at the second point.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<GrabRequest> parseGrabRequest(std::string_view spec, std::string* error) {
    auto fail = [error](const char* why) -> std::optional<GrabRequest> {
        if (error) *error = why;
        return std::nullopt;
    };
    GrabRequest request;
    constexpr std::string_view kQuit = ":quit";
    // "a.png:5:quit" loses ":quit" here, then ":5" below, which leaves the path "a.png".
    if (spec.size() >= kQuit.size() && spec.substr(spec.size() - kQuit.size()) == kQuit) {
        request.quit = true;
        spec.remove_suffix(kQuit.size());
    }
    const size_t colon = spec.rfind(':');
    const std::optional<double> seconds =
        colon == std::string_view::npos ? std::nullopt : parseSeconds(spec.substr(colon + 1));
    // A tail that is not a number stays in the path, so "a:b.png" is taken whole, without a delay.
    if (seconds) {
        if (*seconds > 86400) return fail("the delay must be at most 86400 seconds");
        request.delaySeconds = *seconds;
        spec = spec.substr(0, colon);
    } else if (request.quit) {
        return fail("\"quit\" needs a delay before it (<png>:<seconds>:quit)");
    }
    // Reached with an empty spec, or with one such as ":5" that holds only a delay.
    if (spec.empty()) return fail("no file name for the screenshot");
    request.path = std::string(spec);
    return request;
}

}  // namespace zarn::kit
