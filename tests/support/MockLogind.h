// A private system bus (dbus-daemon) carrying a mock login manager (python3-dbusmock's logind
// template), for tests of what follows the machine's sleep, wake, shutdown and console user.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/E2E.h"

struct sd_bus;

namespace zarn::e2e {

class MockLogind {
public:
    // Why the mock cannot run on this machine (dbus-daemon or python3-dbusmock missing), or "".
    static std::string unavailableReason();

    MockLogind() = default;
    ~MockLogind();  // stops the mock and the bus
    MockLogind(const MockLogind&) = delete;
    MockLogind& operator=(const MockLogind&) = delete;

    // Starts the bus with its socket in `dir` and, with `loginManager`, the mock on it; false
    // (with the reason in the test's failure) when either does not come up.
    bool start(const std::string& dir, bool loginManager = true);
    // The address for DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& address() const { return m_Address; }
    // Ends the bus daemon (and so the mock): the bus goes away under its clients.
    void stopBus();

    // The mock's own calls.
    bool addSeat(const std::string& seat);
    // A session of that user on the seat, made the seat's active session.
    bool addSession(const std::string& id, const std::string& seat, uint32_t uid, const std::string& user);
    // The seat's active session: an existing session's id, or "" for none.
    bool setActiveSession(const std::string& seat, const std::string& id);
    // The login manager's ScheduledShutdown (type, e.g. "reboot" or "poweroff").
    bool setScheduledShutdown(const std::string& type);
    bool emitPrepareForSleep(bool start);
    bool emitPrepareForShutdown(bool start);

    struct Inhibitor {
        std::string what, who, why, mode;
    };
    // The inhibitor locks held now, or nullopt when the mock cannot be asked.
    std::optional<std::vector<Inhibitor>> inhibitors();
    // Locks on sleep in "delay" mode held now (-1 when the mock cannot be asked).
    int sleepDelayLocks();

    // The mock's log of the calls it received.
    std::string mockLog() const;

private:
    bool emit(const char* member, bool value);
    bool updateProperty(const std::string& path, const char* interface, const char* name, const char* type,
                        const std::string& s, uint64_t t);

    std::string m_Address;
    std::unique_ptr<Process> m_Bus;
    std::unique_ptr<Process> m_Mock;
    sd_bus* m_Client = nullptr;
};

}  // namespace zarn::e2e
