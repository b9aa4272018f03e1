// System events: power (sleep, wake, restart, power-off) and the console user (login, logout),
// delivered on a run loop. The daemon takes both; the control panel takes power only.
//
// Sources:
// - The login manager (logind) on the system bus (LogindEvents.h): sleep, wake, restart and
//   power-off, and the user of seat0's active session as the console user (nobody while seat0 has
//   no active session; a machine without seat0 counts as logged in). With ZARN_ROOT set only the
//   bus named by DBUS_SYSTEM_BUS_ADDRESS is used, never the machine's own. Without a bus (or
//   after losing it) one line on standard error, and the defaults below hold.
// - With ZARN_ROOT set, start() also makes the FIFO "$ZARN_ROOT/var/run/<name>.events" (the
//   daemon's: "hubrunner.events"; removed by stop()); each line written to it becomes one event:
//   "sleep", "wake", "restart", "poweroff", "login <user> <uid> <gid>", "logout". Other lines
//   (and login lines when the console user is not followed) are reported on standard error and
//   ignored.
// Defaults: a user counts as logged in (the process's user) and no power events arrive. A set
// ZARN_CONSOLE_USER names the console user instead of the login manager; set and empty, nobody
// until a "login" line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zarn {

class RunLoop;

enum class PowerEvent { Sleep, Wake, Restart, PowerOff };

struct ConsoleUser {
    std::string name;
    uint32_t uid = 0;
    uint32_t gid = 0;
};

// Which sources deliver events after start().
struct EventSources {
    bool power = false;  // sleep, wake, restart and power-off (the FIFO or the login manager)
    bool login = false;  // console login and logout (the FIFO or the login manager's seat)
};

// Public methods: any thread, except start() and stop(), which run on the loop's thread or on the
// thread that runs it while it does not run (the bus is served on the loop). Handlers run on the
// loop given to start(), in the order the events arrived. The console user changes before its
// handler runs: as soon as a FIFO line is read, or when the loop sees the login manager's change,
// so a thread that waits for a user (running the loop or not yet) sees it.
class SystemEvents {
public:
    using PowerHandler = std::function<void(PowerEvent)>;
    using LoginHandler = std::function<void(const ConsoleUser&)>;
    using LogoutHandler = std::function<void()>;

    struct Options {
        // Names the FIFO ("<name>.events") and the holder of the sleep delay lock. A name that is
        // empty or holds a '/' makes no FIFO.
        std::string name = "hubrunner";
        std::string sleepLockReason = "Storing settings and suspending the audio units";
        // Follow the console user (the FIFO's login and logout lines, the login manager's seat).
        bool consoleUser = true;
        // A missing login manager is reported on standard error.
        bool reportMissingLoginManager = true;
    };

    SystemEvents();
    explicit SystemEvents(Options options);
    ~SystemEvents();  // stop()
    SystemEvents(const SystemEvents&) = delete;
    SystemEvents& operator=(const SystemEvents&) = delete;

    // Starts the event sources and tells which deliver events: none without ZARN_ROOT and without
    // a login manager, none for a second start() without stop(). A FIFO that cannot be made or a
    // missing bus is reported on standard error; the console user is still known then.
    // `loop` must outlive stop(). Any handler may be empty.
    [[nodiscard]] EventSources start(RunLoop& loop, PowerHandler power, LoginHandler login, LogoutHandler logout);
    // Stops delivery, leaves the bus, joins the reader and removes the FIFO. Events not yet
    // delivered are dropped.
    // May be called from a handler; not from two threads at once.
    void stop();

    // The console user now, or nullopt when nobody is logged in.
    std::optional<ConsoleUser> consoleUser() const;
    // The FIFO's path while started with ZARN_ROOT set, else "".
    std::string eventsPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Parses one event line (without its newline). False for anything else; outputs (each may be
// NULL) are set only on success: `kind`, then `power` for a power event or `user` for a login.
enum class EventKind { Power, Login, Logout };
[[nodiscard]] bool ParseEventLine(const std::string& line, EventKind* kind, PowerEvent* power, ConsoleUser* user);

}  // namespace zarn
