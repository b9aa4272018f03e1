// In-process fixture for the four-channel controller: a simulated unit on an in-process bus, a
// controller on it, recording clients, and request helpers that go through the link's messages.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "daemon/reflectorNode.h"
#include "daemon/TetrelDeviceController.h"
#include "platform/base/FourCC.h"
#include "platform/usb/sim/SimUsbBus.h"

namespace tetreltest {

using zarn::fourcc;
using namespace zarn::usb::sim;

// One call of sendPropertyChangeNotification as it arrived. The originator is the PID of the
// client that asked for the change, or 0 when the daemon speaks for itself.
struct Notice {
    int originator;
    uint32_t selector;
    uint32_t channel;
    uint8_t isInput;
    bool force;
};

// A registered client that records every notice offered to it (before any filtering).
class RecordingNode : public reflectorNode {
public:
    explicit RecordingNode(int pid) { m_PID = uint32_t(pid); }
    // May be called from a thread of the controller while the test reads the list, hence the lock.
    // Returning true reports the notice as delivered.
    bool sendPropertyChangeNotification(int originatorPID, uint32_t selector, uint32_t channel, uint8_t isInput,
                                        bool force, bool) override {
        std::lock_guard lock(m_Mutex);
        m_Notices.push_back({originatorPID, selector, channel, isInput, force});
        return true;
    }
    // Returns a copy, so has() and hasForced() can search it without the lock. They must not take
    // the lock themselves: the mutex is not recursive and this call would deadlock.
    std::vector<Notice> notices() const {
        std::lock_guard lock(m_Mutex);
        return m_Notices;
    }
    void clear() {
        std::lock_guard lock(m_Mutex);
        m_Notices.clear();
    }
    bool has(uint32_t selector, uint32_t channel, bool isInput, int originator) const {
        for (const Notice& n : notices())
            if (n.selector == selector && n.channel == channel && bool(n.isInput) == isInput && n.originator == originator)
                return true;
        return false;
    }
    // Unlike has(), this ignores the originator and asks only for the force flag.
    bool hasForced(uint32_t selector, uint32_t channel, bool isInput) const {
        for (const Notice& n : notices())
            if (n.selector == selector && n.channel == channel && bool(n.isInput) == isInput && n.force) return true;
        return false;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<Notice> m_Notices;
};

// Polls every 2 ms until the predicate holds or the time is up. The steady clock keeps the timeout
// independent of changes to the system time.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last try after the deadline, so a condition met during the final sleep still counts and
    // a zero timeout still tests once.
    return pred();
}

// Copies the value's bytes in host order. The type sets the length, so 20.0f gives 4 bytes and
// 20.0 gives 8; T must be trivially copyable.
template <typename T>
std::vector<uint8_t> bytesOf(T v) {
    std::vector<uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}
// Appends the terminating NUL that labels need: "Vox" becomes 4 bytes.
inline std::vector<uint8_t> cstring(const std::string& s) {
    std::vector<uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// A vendor request as the unit's log shows it.
struct Req {
    uint8_t type;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    std::vector<uint8_t> data;
    // Compares all five fields, the payload with its length included.
    bool operator==(const Req& o) const = default;
};
// Lets a failed comparison print readable requests. Type and payload are hex, the rest decimal:
// the mic gain request for 30 reads {40 52 v0 i0 [1e ]}. The casts to int keep bytes from being
// printed as characters.
inline std::ostream& operator<<(std::ostream& os, const Req& r) {
    os << std::hex << "{" << int(r.type) << " " << std::dec << int(r.request) << " v" << r.value << " i" << r.index
       << " [";
    for (uint8_t b : r.data) os << std::hex << int(b) << " ";
    return os << std::dec << "]}";
}

// SetUp only builds the bus and the unit, so a test can change the unit's state first and then
// call createController() to have the controller start from it.
class TetrelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        initializeMessagingSystem();
        m_Bus = std::make_shared<SimUsbBus>(1);
        m_Unit = m_Bus->unit(0);
    }
    void TearDown() override { destroyController(); }

    // Builds the controller; with waitReady, until its first running pass is done.
    void createController(bool waitReady = true) {
        m_Controller = std::make_unique<TetrelDeviceController>(12345, m_Bus->device(0), nullptr);
        m_Client = new RecordingNode(777);
        m_Other = new RecordingNode(778);
        m_Controller->addReflectorNode(m_Client);
        m_Controller->addReflectorNode(m_Other);
        if (waitReady) {
            // ASSERT_TRUE needs a function returning void, so this one cannot hand back a result.
            ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().deviceReady; }));
        }
    }
    // Does nothing if the test made no controller. The nodes are unlinked before they are deleted,
    // so the controller no longer holds them when it is destroyed; m_Client and m_Other must not
    // be used afterwards.
    void destroyController() {
        if (!m_Controller) return;
        for (reflectorNode* n : m_Controller->unlinkAllReflectorNodes()) delete n;
        m_Controller.reset();
    }

    // Returns the controller's status, 0 for success. An empty vector is passed as a null pointer
    // with size 0, which is how a test sends a write without a blob.
    uint32_t set(uint32_t selector, uint32_t element, bool isInput, const std::vector<uint8_t>& value) {
        OrvaneDriverPlugInMessageSetProperty msg(m_Controller->GetDeviceControllerID(), selector, element, isInput,
                                                 unsigned(value.size()), value.empty() ? nullptr : value.data(), 0,
                                                 nullptr);
        return m_Controller->SetProperty(&msg);
    }
    // When the controller returns no response, present stays false and status stays 0, so the
    // status alone does not prove there was an answer.
    struct Answer {
        bool present = false;
        uint32_t status = 0;
        std::vector<uint8_t> data;
    };
    // With info set, the property's info is asked for instead of its value, and the qualifier is
    // not used.
    Answer get(uint32_t selector, uint32_t element, bool isInput, std::vector<uint8_t> qualifier = {}, bool info = false) {
        std::unique_ptr<OrvaneDriverPlugInMessageGetProperty> msg;
        if (info) {
            msg = std::make_unique<OrvaneDriverPlugInGetPropertyInfoMessage>(m_Controller->GetDeviceControllerID(),
                                                                             selector, element, isInput, 0);
        } else {
            msg = std::make_unique<OrvaneDriverPlugInMessageGetProperty>(
                m_Controller->GetDeviceControllerID(), selector, element, isInput, 4096,
                qualifier.empty() ? nullptr : qualifier.data(), unsigned(qualifier.size()), 0);
        }
        std::unique_ptr<OrvaneDriverPlugInMessageResponse> r(m_Controller->GetProperty(msg.get()));
        Answer a;
        if (!r) return a;
        a.present = true;
        a.status = r->GetStatus();
        const auto* d = static_cast<const uint8_t*>(r->GetData());
        // Copied out because the response is freed when this function returns.
        if (d) a.data.assign(d, d + r->GetDataSize());
        return a;
    }
    // Gives back a zero value if the answer is shorter than T; a longer one is cut to T's size.
    template <typename T>
    T getValue(uint32_t selector, uint32_t element, bool isInput) {
        Answer a = get(selector, element, isInput);
        EXPECT_EQ(a.status, 0u) << zarn::fourccString(selector);
        T v{};
        if (a.data.size() >= sizeof(T)) std::memcpy(&v, a.data.data(), sizeof(T));
        return v;
    }

    // The unit's log without the polling requests (change records and meters).
    std::vector<Req> hostRequests() const {
        std::vector<Req> out;
        for (const LogEntry& e : m_Unit->requestLog()) {
            // Polling runs on its own schedule and would put entries at random places in the lists
            // the tests compare exactly.
            if (e.bRequest == 41 || e.bRequest == 20) continue;
            out.push_back({e.bmRequestType, e.bRequest, e.wValue, e.wIndex, e.data});
        }
        return out;
    }

    static int self() { return int(GetOrvaneDriverPlugInMessageSystemPID()); }

    // Members are destroyed in reverse order, so the controller goes before the unit and the bus
    // it works on.
    std::shared_ptr<SimUsbBus> m_Bus;
    std::shared_ptr<SimUnit> m_Unit;
    std::unique_ptr<TetrelDeviceController> m_Controller;
    RecordingNode* m_Client = nullptr;  // owned by the controller's list until TearDown
    RecordingNode* m_Other = nullptr;
};

}  // namespace tetreltest
