/*
 * Reads and writes the image of MIDI devices picked by name and manufacturer, walking the whole
 * device list on each call and keeping no indexes between calls.
 */
#include "agent/MidiDevices.h"

#include "platform/foundation/Log.h"

using zarn::kit::Log;

namespace traymate {

// The device list is held by reference and must outlive this object.
OVImagePathForMIDIObject::OVImagePathForMIDIObject(MidiDevices& devices, std::string name, std::string manufacturerName)
    : m_devices(devices), m_name(std::move(name)), m_manufacturerName(std::move(manufacturerName)) {}

// A property that cannot be read counts as no match.
bool OVImagePathForMIDIObject::matches(size_t index) {
    const std::optional<std::string> n = m_devices.name(index);
    if (!n) return false;
    const std::optional<std::string> m = m_devices.manufacturer(index);
    return m && *n == m_name && *m == m_manufacturerName;
}

std::optional<std::string> OVImagePathForMIDIObject::imagePath() {
    std::optional<std::string> path;
    const size_t n = m_devices.count();
    for (size_t i = 0; i < n; ++i) {
        if (!matches(i)) continue;
        // A failed read keeps the path found earlier: if devices 1 and 4 match and 4 fails, device
        // 1's path is returned.
        if (std::optional<std::string> p = m_devices.imagePath(i))
            path = std::move(p);
        else
            Log::line("Failed to Get kMIDIPropertyImage");
    }
    return path;
}

void OVImagePathForMIDIObject::setImagePath(const std::string& path) {
    const size_t n = m_devices.count();
    for (size_t i = 0; i < n; ++i)
        if (matches(i) && !m_devices.setImagePath(i, path)) Log::line("Failed to set kMIDIPropertyImage");
}

}  // namespace traymate
