// The computer's MIDI devices as the agent sees them: names, manufacturers and the image each one
// shows in the MIDI setup. Linux has no such image property: the product's backend lists no
// devices (NullMidiDevices); tests put in a fake.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace traymate {

class MidiDevices {
public:
    virtual ~MidiDevices() = default;
    virtual size_t count() = 0;
    // nullopt: the property could not be read.
    virtual std::optional<std::string> name(size_t index) = 0;
    virtual std::optional<std::string> manufacturer(size_t index) = 0;
    virtual std::optional<std::string> imagePath(size_t index) = 0;
    // False when the property could not be set.
    virtual bool setImagePath(size_t index, const std::string& path) = 0;
};

class NullMidiDevices final : public MidiDevices {
public:
    size_t count() override { return 0; }
    std::optional<std::string> name(size_t) override { return std::nullopt; }
    std::optional<std::string> manufacturer(size_t) override { return std::nullopt; }
    std::optional<std::string> imagePath(size_t) override { return std::nullopt; }
    bool setImagePath(size_t, const std::string&) override { return false; }
};

// Gets or sets the image of the MIDI devices with one name and manufacturer.
class OVImagePathForMIDIObject {
public:
    OVImagePathForMIDIObject(MidiDevices& devices, std::string name, std::string manufacturerName);

    // The image path of the last matching device whose image could be read; nullopt when no device
    // matches (a failed read is logged).
    std::optional<std::string> imagePath();
    // Gives every matching device the image (a failure is logged and the others still get it).
    void setImagePath(const std::string& path);

    const std::string& name() const { return m_name; }
    const std::string& manufacturerName() const { return m_manufacturerName; }

private:
    // A device whose name and manufacturer both read and equal this object's.
    bool matches(size_t index);

    MidiDevices& m_devices;
    std::string m_name;
    std::string m_manufacturerName;
};

}  // namespace traymate
