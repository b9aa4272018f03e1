// The in-process simulated bus.
#include "platform/usb/sim/SimUsbBus.h"

#include <cstdio>

namespace zarn::usb::sim {

// Keeps track of which simulated units are attached and passes each change on. Every unit's attach
// listener leads to onAttach, which updates m_Present under m_Mutex and then calls the subscribers
// and the watchers. New watches and replaying subscriptions read m_Present under that same lock,
// so they neither miss nor repeat a change. Generation numbers tell one attachment of a unit from
// the next.
bool SimDevice::attached() const {
    auto a = m_Unit->attachment();
    return a && a->generation == m_Info.generation;
}

// Attachment is checked before the index, so a detached device with index 5 gives
// kIOReturnNoDevice. On failure *value stays untouched.
IOReturn SimDevice::configurationValue(uint8_t index, uint8_t* value) {
    if (!attached()) return kIOReturnNoDevice;
    if (index != 0) return kIOReturnBadArgument;
    if (value) *value = 1;
    return kIOReturnSuccess;
}

SimUsbBus::SimUsbBus(size_t units) {
    for (size_t i = 0; i < units; ++i) {
        Identity id;
        char serial[32];
        std::snprintf(serial, sizeof serial, "SIM%04zu", i + 1);
        id.serial = serial;
        id.location = kDefaultLocation + uint32_t(i) * 0x00100000u;
        addUnit(id);
    }
}

SimUsbBus::~SimUsbBus() {
    m_Watchers.clear();
    // The listeners are cleared from a copy, without m_Mutex: a delivery being waited for may
    // itself be waiting for that mutex in onAttach.
    std::vector<std::shared_ptr<SimUnit>> units;
    {
        std::lock_guard lk(m_Mutex);
        units = m_Units;
    }
    // Waits for a delivery in progress; none comes afterwards.
    for (auto& u : units) u->setAttachListener(nullptr);
}

std::shared_ptr<SimUnit> SimUsbBus::addUnit(const Identity& identity) {
    auto unit = std::make_shared<SimUnit>(identity);
    size_t index;
    {
        std::lock_guard lk(m_Mutex);
        index = m_Units.size();
        m_Units.push_back(unit);
        m_Present.push_back(nullptr);
    }
    // Comes after the slots exist, since onAttach indexes them without a bounds check, and after
    // the lock is released, since onAttach takes it.
    unit->setAttachListener([this, index](bool arrived, const AttachInfo& info) { onAttach(index, arrived, info); });
    return unit;
}

std::shared_ptr<SimUnit> SimUsbBus::unit(size_t index) const {
    std::lock_guard lk(m_Mutex);
    return index < m_Units.size() ? m_Units[index] : nullptr;
}

size_t SimUsbBus::unitCount() const {
    std::lock_guard lk(m_Mutex);
    return m_Units.size();
}

std::shared_ptr<SimDevice> SimUsbBus::device(size_t index) const {
    std::lock_guard lk(m_Mutex);
    return index < m_Present.size() ? m_Present[index] : nullptr;
}

bool SimUsbBus::listsPresentAttachment(size_t index) const {
    const auto u = unit(index);
    const auto now = u ? u->attachment() : std::nullopt;
    const auto listed = device(index);
    return now && listed && listed->info().generation == now->generation;
}

void SimUsbBus::onAttach(size_t index, bool arrived, const AttachInfo& info) {
    std::lock_guard lk(m_Mutex);
    std::shared_ptr<SimDevice> dev;
    if (arrived) {
        dev = std::make_shared<SimDevice>(m_Units[index], info);
        m_Present[index] = dev;
    } else {
        dev = m_Present[index];
        // A late removal must not clear a newer attachment: if generation 3 is listed, a removal
        // for generation 2 is ignored.
        if (!dev || dev->info().generation != info.generation) return;
        m_Present[index] = nullptr;
    }
    for (auto& [id, fn] : m_Subscribers) fn(arrived, index, dev);
    if (arrived) m_Watchers.arrived(dev);
    else m_Watchers.removed(dev);
}

std::vector<UsbDeviceRef> SimUsbBus::enumerate() {
    std::lock_guard lk(m_Mutex);
    std::vector<UsbDeviceRef> out;
    for (const auto& d : m_Present)
        if (d) out.push_back(d);
    return out;
}

UsbBus::WatchId SimUsbBus::watch(RunLoop& loop, const UsbMatch& match, ArrivalFn onArrival, RemovalFn onRemoval) {
    // One lock covers the snapshot and the registration, so an arrival is either in `present` or
    // delivered later by onAttach.
    std::lock_guard lk(m_Mutex);
    std::vector<UsbDeviceRef> present;
    for (const auto& d : m_Present)
        if (d) present.push_back(d);
    return m_Watchers.add(loop, match, std::move(onArrival), std::move(onRemoval), present);
}

void SimUsbBus::unwatch(WatchId id) {
    m_Watchers.remove(id);
}

uint64_t SimUsbBus::subscribe(EventFn fn, bool replayPresent) {
    std::lock_guard lk(m_Mutex);
    // Ids start at 1, which leaves 0 free to mean "not subscribed", as UnitSimServer uses it.
    const uint64_t id = m_NextSubscriber++;
    if (replayPresent)
        for (size_t i = 0; i < m_Present.size(); ++i)
            if (m_Present[i]) fn(true, i, m_Present[i]);
    m_Subscribers[id] = std::move(fn);
    return id;
}

void SimUsbBus::unsubscribe(uint64_t id) {
    // Deliveries hold this lock, so once this returns the callback is not running and will not be
    // called again.
    std::lock_guard lk(m_Mutex);
    m_Subscribers.erase(id);
}

std::shared_ptr<SimUsbBus> installSimUsbBus(size_t units) {
    auto bus = std::make_shared<SimUsbBus>(units);
    setProcessUsbBus(bus);
    return bus;
}

}  // namespace zarn::usb::sim
