// The watchers of one USB bus backend: each gets arrival and removal tasks on its own run loop.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/usb/UsbBus.h"

namespace zarn::usb {

// Thread-safe. The backend calls arrived()/removed() in the order the bus saw the events; a watch
// added with the devices present now gets their arrivals first. Tasks are posted under the lock, so
// after remove() returns nothing more is posted for that watch.
class UsbWatchers {
public:
    UsbBus::WatchId add(RunLoop& loop, const UsbMatch& match, UsbBus::ArrivalFn onArrival,
                        UsbBus::RemovalFn onRemoval, const std::vector<UsbDeviceRef>& present) {
        std::lock_guard lk(m_Mutex);
        const UsbBus::WatchId id = m_Next++;
        Watch& w = m_Watches[id];
        w.loop = &loop;
        w.match = match;
        w.onArrival = std::move(onArrival);
        w.onRemoval = std::move(onRemoval);
        for (const auto& d : present) postLocked(w, d, true);
        return id;
    }

    void remove(UsbBus::WatchId id) {
        std::lock_guard lk(m_Mutex);
        m_Watches.erase(id);
    }

    // A bus going away drops its watches first: nothing is posted to loops that may be gone.
    void clear() {
        std::lock_guard lk(m_Mutex);
        m_Watches.clear();
    }

    void arrived(const UsbDeviceRef& d) { notify(d, true); }
    void removed(const UsbDeviceRef& d) { notify(d, false); }

    [[nodiscard]] bool empty() const {
        std::lock_guard lk(m_Mutex);
        return m_Watches.empty();
    }

private:
    struct Watch {
        RunLoop* loop = nullptr;
        UsbMatch match;
        UsbBus::ArrivalFn onArrival;
        UsbBus::RemovalFn onRemoval;
    };

    void notify(const UsbDeviceRef& d, bool arrival) {
        std::lock_guard lk(m_Mutex);
        for (auto& [id, w] : m_Watches) postLocked(w, d, arrival);
    }

    static void postLocked(Watch& w, const UsbDeviceRef& d, bool arrival) {
        if (!d || !w.match.matches(*d)) return;
        auto fn = arrival ? w.onArrival : w.onRemoval;
        if (!fn) return;
        w.loop->post([fn = std::move(fn), d] { fn(d); });
    }

    mutable std::mutex m_Mutex;
    std::map<UsbBus::WatchId, Watch> m_Watches;
    UsbBus::WatchId m_Next = 1;
};

}  // namespace zarn::usb
