// Starting another application by its bundle identifier, or activating it when it already runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zarn::kit {

enum class [[nodiscard]] LaunchStatus {
    Launched,       // a new process was started
    Activated,      // the running instance was told "activate"
    Refused,        // the identifier is not letters, digits, "." and "-"
    NotFound,       // no desktop entry and no table entry, or no program where the table says
    Failed,         // the program could not be started, or the runtime folder is unusable
};

struct LaunchResult {
    LaunchStatus status = LaunchStatus::NotFound;
    pid_t pid = -1;  // the started process (Launched only)
};

// Thread-safe. Started processes run in their own session and are reaped in the background; no
// call ever waits for one.
class Launcher {
public:
    // Letters, digits, "." and "-" only, not empty: an identifier never reaches a path or a shell
    // with anything else in it.
    static bool isValidIdentifier(std::string_view identifier);

    // "<id>.desktop" in the data folders' "applications": first "<prefix>/share" of the prefix this
    // program runs from ("<prefix>/bin/<program>"), then with ZARN_ROOT set "$ZARN_ROOT/home/.local/share",
    // "$ZARN_ROOT/usr/local/share", "$ZARN_ROOT/usr/share", else $XDG_DATA_HOME and $XDG_DATA_DIRS;
    // its Exec line split into arguments; else the fixed table's program through the path mapping.
    static std::optional<std::vector<std::string>> commandFor(const std::string& identifier);

    // An Exec value split as a desktop entry's command line (quoting, escapes), field codes dropped
    // ("%%" is a percent sign). nullopt for an unterminated quote or an empty command.
    static std::optional<std::vector<std::string>> splitExec(std::string_view exec);

    static LaunchResult launch(const std::string& identifier);
    // The application the fixed table names for an application path ("/Applications/Orvane Brevant.app").
    static LaunchResult launchApplicationAtPath(const std::string& applicationPath);
    // "activate\n" to "<runtime>/<id>.instance", after an "open <path>\n" line for each of
    // `openPaths` (absolute, without a line break): Activated when something listening there took
    // it all, NotFound when nothing listens, Refused for a bad identifier or a path that cannot go
    // on one line, Failed when the runtime folder is unusable or the socket path too long.
    static LaunchStatus activate(const std::string& identifier, const std::vector<std::string>& openPaths = {});
    // activate(), else launch().
    static LaunchResult activateOrLaunch(const std::string& identifier);

    // Opens a web address with the desktop's handler for it (xdg-open, found on PATH): the
    // default browser. Only "http://" and "https://" addresses of printable characters without
    // spaces are passed on (Refused otherwise); Failed when the handler cannot be started.
    // `handled`, when given and the handler started, is called on the main thread once the
    // handler has ended: true when it opened the address (it exited 0), false when it could not
    // (no browser set up for it). Never called for a handler that does not end.
    static LaunchResult openURL(const std::string& url, std::function<void(bool opened)> handled = {});
};

}  // namespace zarn::kit
