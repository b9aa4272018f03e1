// The simulated bus as seen from a process other than unitsim: a client of unitsim's socket.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/usb/UsbBus.h"

namespace zarn::usb {

// Thread-safe. One thread (owned here) connects and follows unitsim's arrival and removal events; it
// reconnects when unitsim comes back. Transfers and commands are written and their replies read by
// the calling thread, one at a time, on a connection of their own. While unitsim is gone its devices
// are removed and every call fails with kIOReturnNoDevice.
class SimClientBus : public UsbBus {
public:
    // Waits up to `firstConnect` for the first connection and the present devices.
    explicit SimClientBus(std::string socketPath,
                          std::chrono::milliseconds firstConnect = std::chrono::milliseconds(2000));
    ~SimClientBus() override;

    std::vector<UsbDeviceRef> enumerate() override;
    WatchId watch(RunLoop& loop, const UsbMatch& match, ArrivalFn onArrival, RemovalFn onRemoval) override;
    void unwatch(WatchId id) override;

    [[nodiscard]] bool connected() const;
    // Sends one text command to unitsim: {ok, answer}, or nothing when it cannot be reached in time.
    std::optional<std::pair<bool, std::string>> command(const std::string& line,
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

    struct Core;

private:
    std::shared_ptr<Core> m_Core;
    std::jthread m_Thread;   // last
};

}  // namespace zarn::usb
