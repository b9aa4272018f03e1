// The system's default input and output as a sound server keeps them (PulseAudio, or PipeWire's
// pulse server), for the audio hardware layer's default-device seam. Only the agent links this.
#pragma once

#include "platform/hal/DefaultDevices.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarn::pulse {

// One sink or source as the server lists it, with the properties that name its USB unit.
struct ServerDevice {
    std::string name;
    std::string vendor, product, serial;   // "device.vendor.id", "device.product.id", "device.serial"
};

// Whether a server's device carries the unit's identity: vendor and product IDs equal as hex
// numbers ("0b0f", "0x0B0F"); and, when the unit has a serial, the device's serial is that serial
// or ends with "_" and it (the "<vendor>_<model>_<serial>" form of udev's ID_SERIAL).
bool matches(const ServerDevice& device, const hal::UsbIdentity& unit);

class PulseDefaultDevices final : public hal::DefaultDeviceBackend {
public:
    // Connects to the server the environment names (PULSE_SERVER, else the user's own; it is never
    // started for us) and reads its state. Null, with the reason in *error, when no server answers
    // within `timeout`.
    static std::shared_ptr<PulseDefaultDevices> connect(std::chrono::milliseconds timeout, std::string* error = nullptr);
    // Disconnects and joins the server thread.
    ~PulseDefaultDevices() override;
    PulseDefaultDevices(const PulseDefaultDevices&) = delete;
    PulseDefaultDevices& operator=(const PulseDefaultDevices&) = delete;

    std::optional<int> defaultDevice(bool input, const std::vector<hal::UsbIdentity>& devices) override;
    OSStatus makeDefault(bool input, const hal::UsbIdentity& device) override;
    void setChangeHandler(std::function<void()> handler) override;

    // What the server said last (its thread keeps it current): the default sink and source names,
    // the sinks and the sources that are not monitors.
    struct State {
        bool connected = false;
        std::string defaultSink, defaultSource;
        std::vector<ServerDevice> sinks, sources;
    };
    State state() const;
    // Waits until the server's state, as read after every change it announced so far, is here.
    bool sync(std::chrono::milliseconds timeout);

    struct Impl;

private:
    PulseDefaultDevices();
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zarn::pulse
