// An in-process USB bus of simulated units; tests install it with setProcessUsbBus(), and unitsim
// serves one to other processes.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/usb/UsbBus.h"
#include "platform/usb/UsbWatchers.h"
#include "platform/usb/sim/SimUnit.h"

namespace zarn::usb::sim {

// One attachment of a unit as a USB device. Calls go to the unit as long as this attachment is the
// unit's present one; afterwards they fail with kIOReturnNoDevice.
class SimDevice : public UsbDevice {
public:
    SimDevice(std::shared_ptr<SimUnit> unit, AttachInfo info) : m_Unit(std::move(unit)), m_Info(std::move(info)) {}

    uint16_t vendorId() const override { return m_Info.vendorId; }
    uint16_t productId() const override { return m_Info.productId; }
    uint16_t releaseNumber() const override { return m_Info.bcdDevice; }
    uint32_t locationId() const override { return m_Info.location; }
    std::string serialNumber() const override { return m_Info.serial; }
    std::string productName() const override { return m_Info.product; }
    [[nodiscard]] bool attached() const override;

    [[nodiscard]] IOReturn open() override { return m_Unit->open(m_Info.generation, false); }
    [[nodiscard]] IOReturn openSeize() override { return m_Unit->open(m_Info.generation, true); }
    [[nodiscard]] IOReturn close() override { return m_Unit->close(m_Info.generation); }
    [[nodiscard]] IOReturn deviceRequest(DeviceRequest& request) override { return m_Unit->transfer(m_Info.generation, request); }
    [[nodiscard]] IOReturn getConfiguration(uint8_t* value) override { return m_Unit->getConfiguration(m_Info.generation, value); }
    [[nodiscard]] IOReturn setConfiguration(uint8_t value) override { return m_Unit->setConfiguration(m_Info.generation, value); }
    [[nodiscard]] IOReturn configurationValue(uint8_t index, uint8_t* value) override;
    std::vector<InterfaceInfo> interfaces() override { return m_Unit->interfaces(m_Info.generation); }
    [[nodiscard]] IOReturn clearPipeStallBothEnds(uint8_t ep) override { return m_Unit->clearHalt(m_Info.generation, ep); }
    [[nodiscard]] IOReturn abortPipe(uint8_t ep) override { return m_Unit->abortPipe(m_Info.generation, ep); }
    [[nodiscard]] IOReturn resetDevice() override { return m_Unit->resetDevice(m_Info.generation); }
    [[nodiscard]] IOReturn reEnumerate() override { return m_Unit->reEnumerate(m_Info.generation); }

    const AttachInfo& info() const { return m_Info; }
    SimUnit& unit() const { return *m_Unit; }

private:
    std::shared_ptr<SimUnit> m_Unit;
    AttachInfo m_Info;
};

// Thread-safe. Arrivals and removals reach watchers in the order the units report them.
class SimUsbBus : public UsbBus {
public:
    // `units` units with the default identity, serials "SIM0001", "SIM0002", ... and locations one
    // port apart (0x14100000, 0x14200000, ...).
    explicit SimUsbBus(size_t units = 1);
    ~SimUsbBus() override;

    // Adds a unit (plugged in) and returns it.
    std::shared_ptr<SimUnit> addUnit(const Identity& identity = {});
    std::shared_ptr<SimUnit> unit(size_t index = 0) const;
    size_t unitCount() const;

    std::vector<UsbDeviceRef> enumerate() override;
    WatchId watch(RunLoop& loop, const UsbMatch& match, ArrivalFn onArrival, RemovalFn onRemoval) override;
    void unwatch(WatchId id) override;

    // Called synchronously, in order, on the thread that caused the event, under the bus's lock (so
    // it must not call back into the bus). With `replayPresent`, the present devices arrive first.
    using EventFn = std::function<void(bool arrived, size_t unitIndex, const std::shared_ptr<SimDevice>&)>;
    uint64_t subscribe(EventFn fn, bool replayPresent = false);
    void unsubscribe(uint64_t id);
    // The present attachment of unit `index`, or null.
    std::shared_ptr<SimDevice> device(size_t index) const;
    // True when unit `index` is attached and the bus has its present attachment: a unit's state
    // changes before its arrival reaches the bus, and the bus is what programs list.
    [[nodiscard]] bool listsPresentAttachment(size_t index) const;

private:
    void onAttach(size_t index, bool arrived, const AttachInfo& info);

    mutable std::mutex m_Mutex;
    std::vector<std::shared_ptr<SimUnit>> m_Units;
    std::vector<std::shared_ptr<SimDevice>> m_Present;   // by unit index
    std::map<uint64_t, EventFn> m_Subscribers;
    uint64_t m_NextSubscriber = 1;
    UsbWatchers m_Watchers;
};

// Builds a bus with `units` simulated units and makes it the process's bus; returns it.
std::shared_ptr<SimUsbBus> installSimUsbBus(size_t units = 1);

}  // namespace zarn::usb::sim
