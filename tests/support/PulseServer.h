// A private PulseAudio server for tests: started on a runtime folder of its own with null sinks
// and sources that carry the properties a USB unit's devices have, reached through PULSE_SERVER.
// It runs as any user, root included, and never touches the machine's own sound server.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/E2E.h"

namespace zarn::e2e {

class PulseServer {
public:
    struct Device {
        std::string name;
        bool input = false;   // a source (else a sink)
        std::string vendor, product, serial;   // empty vendor: no USB properties
    };

    // Whether the program exists on this machine (tests skip only when it does not).
    static bool available();
    static std::string program();

    // Starts the server with these devices under `folder` (made when missing), the first sink and
    // the first source the defaults; nullopt (with the server's output in *error) when it did not
    // serve within 15 s.
    static std::unique_ptr<PulseServer> start(const std::string& folder, const std::vector<Device>& devices,
                                              std::string* error = nullptr);
    ~PulseServer();  // stops it

    // "unix:<socket>", for PULSE_SERVER.
    const std::string& address() const { return m_address; }
    // Runs pactl against it (the output; nullopt when pactl is missing or failed).
    std::optional<std::string> pactl(const std::vector<std::string>& args) const;
    // The server's default sink or source, as it says itself.
    std::string defaultSink() const;
    std::string defaultSource() const;
    Process& process() { return *m_process; }

private:
    PulseServer() = default;
    std::string m_folder, m_address;
    std::unique_ptr<Process> m_process;
};

}  // namespace zarn::e2e
