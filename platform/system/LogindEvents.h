// The machine's sleep, wake and shutdown and its console user, from the login manager (logind)
// on the system bus, served on a run loop (the bus descriptor is one of the loop's sources; no
// thread of its own).
#pragma once

#include "platform/base/UniqueFd.h"
#include "platform/system/SystemEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct sd_bus;

namespace zarn {

class RunLoop;

// Restart when the scheduled shutdown's type names a reboot, else power-off.
PowerEvent ShutdownEventFor(const std::string& scheduledType);

// Use on the loop's thread only (or on the thread that runs it, while it does not run).
// Sleep: a "delay" inhibitor lock is held while awake; PrepareForSleep(true) calls power(Sleep)
// and then lets the lock go, which is what lets the machine sleep; PrepareForSleep(false) calls
// power(Wake) and then takes a new lock. PrepareForShutdown(true) calls power(Restart) or
// power(PowerOff). Each callback runs in a task of its own on the loop, never inside the bus's
// dispatch, so it may close() this object.
class LogindEvents : public std::enable_shared_from_this<LogindEvents> {
public:
    struct Callbacks {
        std::function<void(PowerEvent)> power;
        // The console user after seat0's active session changed (nullopt: nobody).
        std::function<void(const std::optional<ConsoleUser>&)> consoleUser;
        // The bus went away (already reported on standard error); nothing more comes.
        std::function<void()> lost;
    };
    struct Options {
        std::string address;  // empty: the system bus where sd-bus finds it
        bool trackConsoleUser = true;
        // Who holds the sleep delay lock, and why (the login manager shows both).
        std::string lockHolder = "hubrunner";
        std::string lockReason = "Storing settings and suspending the audio units";
        // The console user of a machine without seat0 (no console: counts as logged in).
        std::optional<ConsoleUser> headlessUser;
    };

    // Connects and subscribes. Null, with the reason in `why`, when there is no bus or no login
    // manager on it. With trackConsoleUser, `*user` is set to the console user now.
    static std::shared_ptr<LogindEvents> connect(RunLoop& loop, const Options& options, Callbacks callbacks,
                                                 std::optional<ConsoleUser>* user, std::string* why);
    ~LogindEvents();  // close()
    LogindEvents(const LogindEvents&) = delete;
    LogindEvents& operator=(const LogindEvents&) = delete;

    // Leaves the bus and lets the lock go; no callback runs after it returns.
    void close();
    [[nodiscard]] bool holdsSleepLock() const { return m_LockFd.valid(); }

private:
    LogindEvents(RunLoop& loop, const Options& options, Callbacks callbacks);

    [[nodiscard]] bool subscribe(std::string* why);
    void onReadable();
    void armTimer();
    void takeSleepLock();
    void releaseSleepLock();
    void post(std::function<void(LogindEvents&)> task);
    std::optional<ConsoleUser> readConsoleUser();
    void followConsoleUser();

    struct Signals;  // the bus's signal handlers
    friend struct Signals;

    RunLoop& m_Loop;
    Options m_Options;
    Callbacks m_Callbacks;
    sd_bus* m_Bus = nullptr;
    uint64_t m_Source = 0;
    uint64_t m_Timer = 0;
    UniqueFd m_LockFd;
    std::optional<ConsoleUser> m_User;
};

}  // namespace zarn
