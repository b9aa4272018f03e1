// System events for the daemon: power (sleep, wake, restart, power-off) and the console user
// (login, logout), delivered on a run loop.
//
// Sources: on Linux a user counts as logged in and no power events arrive. With ZARN_ROOT set,
// start() also makes the FIFO "$ZARN_ROOT/var/run/hubrunner.events" (removed by stop()); each line
// written to it becomes one event: "sleep", "wake", "restart", "poweroff",
// "login <user> <uid> <gid>", "logout". Other lines are reported on standard error and ignored.
// The console user at start: the process's user, or the name in ZARN_CONSOLE_USER; when
// ZARN_CONSOLE_USER is set and empty, nobody until a "login" line.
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

// Public methods: any thread. Handlers run on the loop given to start(), in the order the events
// arrived. The console user changes as soon as a login or logout line is read, before its handler
// runs, so a thread that waits for a user (before the loop runs) sees it.
class SystemEvents {
public:
    using PowerHandler = std::function<void(PowerEvent)>;
    using LoginHandler = std::function<void(const ConsoleUser&)>;
    using LogoutHandler = std::function<void()>;

    SystemEvents();
    ~SystemEvents();  // stop()
    SystemEvents(const SystemEvents&) = delete;
    SystemEvents& operator=(const SystemEvents&) = delete;

    // Starts the event source. False (with a line on standard error) when the FIFO cannot be
    // made; the console user is still known then. A second start() without stop() fails.
    // `loop` must outlive stop(). Any handler may be empty.
    bool start(RunLoop& loop, PowerHandler power, LoginHandler login, LogoutHandler logout);
    // Stops delivery, joins the reader and removes the FIFO. Events not yet delivered are dropped.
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
bool ParseEventLine(const std::string& line, EventKind* kind, PowerEvent* power, ConsoleUser* user);

}  // namespace zarn
