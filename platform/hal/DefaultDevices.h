// Where the system's default input and output devices live when a sound server owns them: the
// host asks a backend (the agent installs one over the server) instead of keeping its own value.
#pragma once

#include "platform/base/CoreAudioTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarn::hal {

// What names a USB unit to a sound server: its vendor and product IDs and serial string.
struct UsbIdentity {
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::string serial;

    bool isValid() const { return vendor != 0 || product != 0; }
    bool operator==(const UsbIdentity&) const = default;
};

// Any thread; never called with the host's lock held except defaultDevice, which must only read
// the backend's own state (no waiting on the server).
class DefaultDeviceBackend {
public:
    virtual ~DefaultDeviceBackend() = default;

    // Which of `devices` is the server's default input (true) or output (false): its index, -1
    // when the default is none of them (another card, or no default). nullopt when the server
    // cannot be asked now: the host answers its own value then.
    virtual std::optional<int> defaultDevice(bool input, const std::vector<UsbIdentity>& devices) = 0;

    // Makes the server's device with this identity its default input or output. 0 once done;
    // kAudioHardwareIllegalOperationError ('nope') when the server has no such device;
    // kAudioHardwareNotRunningError ('stop') when the server cannot be reached.
    virtual OSStatus makeDefault(bool input, const UsbIdentity& device) = 0;

    // Called when the server's defaults (or its devices) changed, on any thread and holding no
    // lock of the backend. One handler; empty removes it.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

}  // namespace zarn::hal
