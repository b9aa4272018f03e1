// The simulated unit's model: request dispatch, state, attach events.
#include "platform/usb/sim/SimUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/usb/sim/SimRequests.h"

namespace zarn::usb::sim {

namespace {

using Clock = std::chrono::steady_clock;

// bmRequestType values: bit 7 is the direction (set for device to host), bits 6-5 the type, the
// low bits the recipient. 0x40 and 0xC0 are vendor requests to the device, 0x21 and 0xA1 class
// requests to an interface; dispatch() stalls other class and vendor combinations.
constexpr uint8_t kSetType = 0x40;
constexpr uint8_t kGetType = 0xC0;
constexpr uint8_t kClassOut = 0x21;
constexpr uint8_t kClassIn = 0xA1;

// DFU states and statuses used here.
constexpr uint8_t kAppIdle = 0;
// A data block moves the state from idle to download-idle, and the zero-length block moves it back
// to idle. In the error state dfuRequest() stalls further blocks until CLRSTATUS or a new attach
// in update mode.
constexpr uint8_t kDfuIdle = 2;
constexpr uint8_t kDfuDnloadIdle = 5;
constexpr uint8_t kDfuError = 10;

// A byte at a time from a table: an installed image of a few MiB is summed at every return to
// run mode.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
    // Reflected CRC-32: each step shifts right and, when the bit shifted out was 1, XORs in the
    // polynomial; 0u - 1u gives an all-ones mask, 0u - 0u an empty one. Entry 128 shows it: seven
    // shifts bring it down to 1, and the eighth leaves 0 XOR 0xEDB88320.
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        table[i] = crc;
    }
    return table;
}();

// The register starts as all ones and is complemented at the end, so an empty image has the
// checksum 0.
uint32_t crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) crc = (crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFFu];
    return ~crc;
}

uint32_t newLocation(uint32_t loc) {
    // Another port on the same bus: the first port digit moves on by one.
    const uint32_t digit = ((loc >> 20) & 0xF) + 1;
    // The mask drops a carry, so digit 15 becomes 0 and the bus bits above stay as they were.
    // Example: 0x14100000 has digit 1 there and becomes 0x14200000.
    return (loc & 0xFF0FFFFFu) | ((digit & 0xF) << 20);
}

// A byte parameter's row whose wValue is the mixer and wIndex its channel.
constexpr int kMixerChannel = -1;

// The generic update-mode requests, answered in both modes.
bool isGenericUpdateRequest(uint8_t code) {
    // Matches 240 and 242 to 245.
    return code >= request::kFirstGeneric && code <= request::kLastGeneric && code != request::kGenericUnused;
}

// The switch has no default, so a compiler that warns about switches can point out a new LogResult
// value; the last return covers a value outside the enum.
const char* resultText(LogResult r) {
    switch (r) {
    case LogResult::Ok: return "ok";
    case LogResult::Stall: return "stall";
    case LogResult::Error: return "error";
    }
    return "error";
}

}  // namespace

// One line per entry, fields split by single spaces: sequence, type in hex, request in decimal,
// wValue and wIndex in hex, wLength in decimal, data, result. Turning on the soft limit of the
// third input as entry 12 reads "12 40 17 0000 0002 1 01 ok".
std::string formatLogEntry(const LogEntry& e) {
    char head[96];
    std::snprintf(head, sizeof head, "%llu %02x %u %04x %04x %u ", static_cast<unsigned long long>(e.sequence),
                  e.bmRequestType, e.bRequest, e.wValue, e.wIndex, e.wLength);
    std::string s = head;
    if (e.data.empty()) {
        // The dash keeps the number of fields the same for a request without data, so a reader can
        // split the line on spaces.
        s += "-";
    } else {
        static const char* hex = "0123456789abcdef";
        for (uint8_t b : e.data) {
            // High nibble first, so the hex text reads in the order the bytes crossed the bus.
            s += hex[b >> 4];
            s += hex[b & 0xF];
        }
    }
    s += ' ';
    s += resultText(e.result);
    return s;
}

// The unit starts attached in run mode. No listener exists yet, so there is no reconcile() here;
// setAttachListener() reports this first attachment later.
SimUnit::SimUnit(Identity identity) : m_Identity(std::move(identity)) {
    m_Screens[0].assign(kScreenWidth * kScreenHeight, 0);
    m_Screens[1].assign(kScreenWidth * kScreenHeight, 0);
    {
        std::lock_guard lk(m_Mutex);
        attachNowLocked(false, m_Identity.location);
    }
    // Started last, because attachLoop() uses the state set up above from its first step.
    m_AttachThread = std::jthread([this](std::stop_token st) { attachLoop(st); });
}

SimUnit::~SimUnit() {
    // Both waits in attachLoop() take the stop token, so this request ends them at once, even in
    // the middle of a long arrival delay. The jthread then joins when it is destroyed.
    m_AttachThread.request_stop();
}

// ---------------------------------------------------------------- attach events

bool SimUnit::currentLocked(uint64_t generation) const {
    // Generation 0 means whatever is attached now. Any other number must match the current
    // attachment: after a re-attach from 3 to 4, callers holding 3 are refused while 0 and 4 pass.
    return m_Attached && (generation == 0 || generation == m_Generation);
}

// Begins a new attachment under a new generation, which cuts off holders of the old one. The
// caller holds m_Mutex and, once the lock is released, calls reconcile() so that the listener
// hears of it.
void SimUnit::attachNowLocked(bool updateMode, uint32_t location) {
    m_Attached = true;
    m_UpdateMode = updateMode;
    m_Location = location;
    ++m_Generation;
    m_Configuration = m_Options.configZeroUntilSet ? 0 : 1;
    m_OpenBy = 0;
    m_InterruptStalled = false;
    // A snapshot of the identity. Descriptors and listener events read this copy, so a later
    // setIdentity() shows there from the next attach on.
    m_Attach = AttachInfo{m_Generation,
                          kVendorId,
                          updateMode ? kUpdateProductId : m_Identity.productId,
                          m_Identity.bcdDevice,
                          location,
                          m_Identity.serial,
                          m_Identity.product};
    // Each entry into update mode starts with no image type chosen, no partial image and a clear
    // DFU status. Installed images and the recorded block and command lists are left alone.
    if (updateMode) {
        m_UpdateType.reset();
        m_TypeMissing = false;
        m_Received.clear();
        m_Manifested.clear();
        m_LastBlock.reset();
        m_DfuState = kDfuIdle;
        m_DfuStatus = 0;
    }
}

// Leaves the generation as it is, since m_Attached alone makes currentLocked() refuse everyone.
// The notify wakes transfers sitting in a delay so that they can return kIOReturnNoDevice. A
// pending arrival is not cancelled here.
void SimUnit::detachLocked() {
    m_Attached = false;
    m_OpenBy = 0;
    m_Wake.notify_all();
}

// There is one slot, so a new arrival replaces a waiting one. The attach thread does the
// attaching; the notify makes it look at the new time.
void SimUnit::scheduleArrivalLocked(bool updateMode, uint32_t location, std::chrono::milliseconds delay) {
    m_Pending = PendingArrival{updateMode, location, Clock::now() + delay};
    m_Wake.notify_all();
}

// Brings the listener up to date by comparing what it was last told with the present attachment.
// m_DeliveryMutex keeps events in order when several threads get here. It is taken before m_Mutex,
// so callers must have released m_Mutex first, or two threads could block each other. The listener
// runs without m_Mutex, so it can query the unit.
void SimUnit::reconcile() {
    std::lock_guard d(m_DeliveryMutex);
    std::optional<AttachInfo> cur;
    {
        std::lock_guard lk(m_Mutex);
        if (m_Attached) cur = m_Attach;
    }
    // Comparing generations catches a detach and re-attach that both happened since the last call:
    // with 3 delivered and 4 current, the listener gets the removal of 3 and then the arrival of
    // 4.
    if (m_Delivered && (!cur || cur->generation != m_Delivered->generation)) {
        AttachInfo old = *m_Delivered;
        m_Delivered.reset();
        if (m_Listener) m_Listener(false, old);
    }
    if (cur && !m_Delivered) {
        m_Delivered = cur;
        if (m_Listener) m_Listener(true, *cur);
    }
}

// Body of the attach thread: sleeps until an arrival is scheduled, sleeps on until its time,
// attaches, and tells the listener. Every wake leads back to the top, where stop and m_Pending are
// checked again.
void SimUnit::attachLoop(std::stop_token stop) {
    std::unique_lock lk(m_Mutex);
    while (!stop.stop_requested()) {
        if (!m_Pending) {
            m_Wake.wait(lk, stop, [&] { return m_Pending.has_value(); });
            continue;
        }
        // Copied because m_Pending can be cancelled or replaced while the wait has the lock
        // released.
        const auto at = m_Pending->at;
        if (Clock::now() < at) {
            // Ends early when the arrival is cancelled or gets another time; the loop then decides
            // afresh.
            m_Wake.wait_until(lk, stop, at, [&] { return !m_Pending || m_Pending->at != at; });
            continue;
        }
        attachNowLocked(m_Pending->updateMode, m_Pending->location);
        // Cleared after the attach, which reads its arguments from it, and before the lock is
        // released, so the same arrival cannot run twice.
        m_Pending.reset();
        // reconcile() takes m_DeliveryMutex and then m_Mutex; entering it with m_Mutex held would
        // reverse that order and could deadlock.
        lk.unlock();
        reconcile();
        lk.lock();
    }
}

void SimUnit::setAttachListener(AttachListener listener) {
    {
        std::lock_guard d(m_DeliveryMutex);
        m_Listener = std::move(listener);
        // Forgetting what was delivered makes reconcile() report an already attached unit to the
        // new listener as an arrival. The old listener gets no removal. Since events are delivered
        // under m_DeliveryMutex, the old listener is not called again once this block is done.
        m_Delivered.reset();
    }
    reconcile();
}

std::optional<AttachInfo> SimUnit::attachment() const {
    std::lock_guard lk(m_Mutex);
    // m_Attach keeps the last attachment after a detach, so it must not be handed out then.
    if (!m_Attached) return std::nullopt;
    return m_Attach;
}

// Cancels a scheduled arrival and attaches at once in run mode, at the identity's location. A unit
// that is already attached stays as it is, in update mode too.
void SimUnit::plug() {
    {
        std::lock_guard lk(m_Mutex);
        m_Pending.reset();
        if (!m_Attached) attachNowLocked(false, m_Identity.location);
        // Lets attachLoop() drop its timed wait for the arrival cancelled above.
        m_Wake.notify_all();
    }
    reconcile();
}

void SimUnit::unplug() {
    {
        std::lock_guard lk(m_Mutex);
        // Without this, a return scheduled by a mode change would bring the unit back after it was
        // unplugged.
        m_Pending.reset();
        if (m_Attached) detachLocked();
    }
    reconcile();
}

// An attached unit keeps the identity it attached with; plug() or another re-attach brings in the
// new one.
void SimUnit::setIdentity(const Identity& identity) {
    std::lock_guard lk(m_Mutex);
    m_Identity = identity;
}

Identity SimUnit::identity() const {
    std::lock_guard lk(m_Mutex);
    return m_Identity;
}

bool SimUnit::inUpdateMode() const {
    std::lock_guard lk(m_Mutex);
    // m_UpdateMode keeps its last value while detached, so both flags are needed.
    return m_Attached && m_UpdateMode;
}

void SimUnit::setHeld(bool held) {
    std::lock_guard lk(m_Mutex);
    // Stands for another holder of the device: open() without seize then fails. An open made
    // earlier is not closed.
    m_Held = held;
}

// ---------------------------------------------------------------- device operations

IOReturn SimUnit::open(uint64_t generation, bool seize) {
    std::lock_guard lk(m_Mutex);
    if (!currentLocked(generation)) return kIOReturnNoDevice;
    // The same generation may open again. With seize, both the outside hold and an existing opener
    // are passed over.
    if (!seize && (m_Held || (m_OpenBy != 0 && m_OpenBy != generation))) return kIOReturnExclusiveAccess;
    // Stores the real generation rather than the argument: a caller may pass 0, and 0 in m_OpenBy
    // means not open.
    m_OpenBy = m_Generation;
    return kIOReturnSuccess;
}

// Closes whoever opened it; closing a unit that is not open succeeds too.
IOReturn SimUnit::close(uint64_t generation) {
    std::lock_guard lk(m_Mutex);
    if (!currentLocked(generation)) return kIOReturnNoDevice;
    m_OpenBy = 0;
    return kIOReturnSuccess;
}

// Goes through transfer() as a standard GET_CONFIGURATION, so latency, faults and the log apply to
// it as to any request. `value` may be null.
IOReturn SimUnit::getConfiguration(uint64_t generation, uint8_t* value) {
    uint8_t v = 0;
    DeviceRequest r{0x80, 8, 0, 0, 1, &v};
    const IOReturn rc = transfer(generation, r);
    if (rc == kIOReturnSuccess && value) *value = v;
    // A Short fault of 0 bytes lets the transfer succeed with nothing received; that becomes an
    // underrun here.
    return rc == kIOReturnSuccess && r.lenDone != 1 ? kIOReturnUnderrun : rc;
}

// A standard SET_CONFIGURATION. standardRequest() takes 0 and 1 and stalls higher values; with
// wLength 0 the null data pointer passes the check in transfer().
IOReturn SimUnit::setConfiguration(uint64_t generation, uint8_t value) {
    DeviceRequest r{0x00, 9, value, 0, 0, nullptr};
    return transfer(generation, r);
}

// The one source for interface and endpoint facts: configurationDescriptor(), clearHalt() and
// abortPipe() use it as well. Update mode has a single DFU interface, number 0. Run mode has audio
// control with an interrupt endpoint, two audio streaming interfaces with isochronous endpoints,
// and DFU as number 3, which is the wIndex that request 242 must carry.
std::vector<InterfaceInfo> SimUnit::interfacesLocked() const {
    if (m_UpdateMode) return {InterfaceInfo{0, 0xFE, 1, {}}};
    return {
        InterfaceInfo{0, 1, 1, {EndpointInfo{0x81, 3, 8}}},
        InterfaceInfo{1, 1, 2, {EndpointInfo{0x02, 1, 512}}},
        InterfaceInfo{2, 1, 2, {EndpointInfo{0x83, 1, 512}}},
        InterfaceInfo{3, 0xFE, 1, {}},
    };
}

std::vector<InterfaceInfo> SimUnit::interfaces(uint64_t generation) const {
    std::lock_guard lk(m_Mutex);
    // An outdated generation gets an empty list rather than an error code.
    if (!currentLocked(generation)) return {};
    return interfacesLocked();
}

IOReturn SimUnit::clearHalt(uint64_t generation, uint8_t endpoint) {
    std::lock_guard lk(m_Mutex);
    if (!currentLocked(generation)) return kIOReturnNoDevice;
    for (const auto& i : interfacesLocked())
        for (const auto& e : i.endpoints)
            if (e.address == endpoint) {
                // 0x81 is the one endpoint with a stall flag; for the others a known address is
                // enough to succeed. Update mode has no endpoints, so every address ends in
                // kIOReturnBadArgument.
                if (endpoint == 0x81) m_InterruptStalled = false;
                return kIOReturnSuccess;
            }
    return kIOReturnBadArgument;
}

// Checks the address and changes nothing. Delayed control transfers are ended by abortDelays()
// instead.
IOReturn SimUnit::abortPipe(uint64_t generation, uint8_t endpoint) {
    std::lock_guard lk(m_Mutex);
    if (!currentLocked(generation)) return kIOReturnNoDevice;
    for (const auto& i : interfacesLocked())
        for (const auto& e : i.endpoints)
            if (e.address == endpoint) return kIOReturnSuccess;
    return kIOReturnBadArgument;
}

IOReturn SimUnit::resetDevice(uint64_t generation) {
    std::lock_guard lk(m_Mutex);
    // While the unit is already re-attaching (after a mode change), a reset is a no-op.
    if (!currentLocked(generation)) return m_Pending ? kIOReturnSuccess : kIOReturnNoDevice;
    // The generation stays the same, so the caller can go on using the unit, unlike after
    // reEnumerate().
    m_InterruptStalled = false;
    return kIOReturnSuccess;
}

// Leaves and comes back in the same mode at the same location, but as a new generation, so the
// caller's old one stops working.
IOReturn SimUnit::reEnumerate(uint64_t generation) {
    {
        std::lock_guard lk(m_Mutex);
        if (!currentLocked(generation)) return m_Pending ? kIOReturnSuccess : kIOReturnNoDevice;
        const bool upd = m_UpdateMode;
        const uint32_t loc = m_Location;
        detachLocked();
        // Even with no delay the arrival is left to the attach thread. The reconcile() below
        // reports the removal, and the arrival as well if the thread has already made it.
        scheduleArrivalLocked(upd, loc, std::chrono::milliseconds(0));
    }
    reconcile();
    return kIOReturnSuccess;
}

// ---------------------------------------------------------------- transfers

void SimUnit::addFault(Fault f) {
    std::lock_guard lk(m_Mutex);
    // A count of 0 is dropped, because takeFaultLocked() decrements before it compares: 0 would
    // wrap around and the fault would go on almost without end.
    if (f.count > 0) m_Faults.push_back(f);
}

// The first fault in the order added that fits is used up by one; an empty bRequest or wIndex fits
// anything. With "52, twice" followed by "any, once", the first two requests 52 take the first
// fault and the third takes the second one, unless another request came earlier and used it.
std::optional<Fault> SimUnit::takeFaultLocked(uint8_t request, uint16_t index) {
    for (auto it = m_Faults.begin(); it != m_Faults.end(); ++it) {
        if (it->bRequest && *it->bRequest != request) continue;
        if (it->wIndex && *it->wIndex != index) continue;
        // Copied before the erase below, which can destroy the entry.
        Fault f = *it;
        if (--it->count == 0) m_Faults.erase(it);
        return f;
    }
    return std::nullopt;
}

void SimUnit::appendLogLocked(const DeviceRequest& r, const std::vector<uint8_t>& data, LogResult result) {
    LogEntry e;
    e.sequence = m_NextSequence++;
    e.time = Clock::now();
    e.bmRequestType = r.bmRequestType;
    e.bRequest = r.bRequest;
    e.wValue = r.wValue;
    e.wIndex = r.wIndex;
    e.wLength = r.wLength;
    e.data = data;
    e.result = result;
    m_Log.push_back(std::move(e));
    // The oldest entry goes first. Sequence numbers keep counting, so a reader can tell that
    // entries were dropped.
    if (m_Log.size() > kLogLimit) m_Log.pop_front();
}

// Path of one request: argument check, attachment check, fault, delay, dispatch, copying the
// reply, log, and finally the listener. An injected Unplug, Fail or Stall returns before
// dispatch(), so such a request leaves the unit's parameters untouched.
IOReturn SimUnit::transfer(uint64_t generation, DeviceRequest& r) {
    // Cleared first, so that every failing path reports 0 bytes.
    r.lenDone = 0;
    // Checked before a fault is taken, so a malformed call does not use one up.
    if (r.wLength > 0 && r.data == nullptr) return kIOReturnBadArgument;
    const bool in = (r.bmRequestType & 0x80) != 0;

    std::unique_lock lk(m_Mutex);
    if (!currentLocked(generation)) return kIOReturnNoDevice;
    // The caller may have passed 0, which would also accept a re-attached unit after the delay.
    // The real number pins the attachment this request began on.
    const uint64_t gen = m_Generation;
    // Taken before the wait, while the lock is held, so that a parallel transfer cannot take the
    // same use of a fault.
    std::optional<Fault> fault = takeFaultLocked(r.bRequest, r.wIndex);
    auto wait = m_Latency;
    if (fault && fault->kind == FaultKind::Delay) wait += std::chrono::milliseconds(fault->arg);
    if (wait.count() > 0) {
        const auto limit = std::chrono::milliseconds(r.completionTimeoutMs);
        // A completion timeout of 0 means no limit. With a delay of 5000 ms and a timeout of 1000
        // ms, the call waits 1000 ms and returns kIOUSBTransactionTimeout, and the unit never acts
        // on the request. A wait equal to the timeout still goes through.
        const bool timesOut = r.completionTimeoutMs != 0 && wait > limit;
        const auto until = Clock::now() + (timesOut ? std::chrono::duration_cast<std::chrono::microseconds>(limit) : wait);
        // Waits without the state lock held; an unplug or an abort ends the wait.
        const uint64_t abortAt = m_AbortEpoch;
        // abortDelays() raises a counter rather than setting a flag: a wait ends when the counter
        // differs from the value at its start, so later transfers are unaffected and nothing has
        // to be reset.
        m_Wake.wait_until(lk, until, [&] { return !currentLocked(gen) || m_AbortEpoch != abortAt; });
        // The unit this request was meant for is gone; this path writes no log entry.
        if (!currentLocked(gen)) return kIOReturnNoDevice;
        if (m_AbortEpoch != abortAt) {
            appendLogLocked(r, {}, LogResult::Error);
            return kIOReturnAborted;
        }
        if (timesOut) {
            appendLogLocked(r, {}, LogResult::Error);
            return kIOUSBTransactionTimeout;
        }
    }

    std::vector<uint8_t> out;
    // Host data is copied once, for the handlers and the log; for a read `out` stays empty, and
    // handlers must check the direction or length before indexing it.
    if (!in && r.wLength > 0) {
        const auto* p = static_cast<const uint8_t*>(r.data);
        out.assign(p, p + r.wLength);
    }

    if (fault && fault->kind == FaultKind::Unplug) {
        appendLogLocked(r, out, LogResult::Error);
        // Cancels an arrival too, so the unit stays away until plug().
        m_Pending.reset();
        detachLocked();
        lk.unlock();
        reconcile();
        return kIOReturnNoDevice;
    }
    // Fail looks like a unit that does not answer; the Stall below looks like one that refuses the
    // request. The log keeps them apart as error and stall.
    if (fault && fault->kind == FaultKind::Fail) {
        appendLogLocked(r, out, LogResult::Error);
        return kIOReturnNotResponding;
    }
    if (fault && fault->kind == FaultKind::Stall) {
        appendLogLocked(r, out, LogResult::Stall);
        return kIOUSBPipeStalled;
    }

    // Requests such as a restart into update mode detach the unit inside dispatch(). Comparing
    // before and after shows whether the listener must be told.
    const uint64_t attachBefore = m_Generation;
    const bool attachedBefore = m_Attached;
    Reply rep = dispatch(r.bmRequestType, r.bRequest, r.wValue, r.wIndex, r.wLength, out);
    const bool attachChanged = attachedBefore != m_Attached || attachBefore != m_Generation;

    IOReturn rc = rep.status;
    if (rc == kIOUSBPipeStalled) {
        appendLogLocked(r, out, LogResult::Stall);
    } else if (rc != kIOReturnSuccess) {
        appendLogLocked(r, out, LogResult::Error);
    } else if (in) {
        // A reply may be longer than asked for: a host that reads 9 bytes of the 66-byte
        // configuration descriptor gets the first 9.
        size_t n = std::min<size_t>(rep.data.size(), r.wLength);
        // The cut comes after dispatch(), so the effects of a read have already happened: a
        // shortened HardwareChanges reply has still cleared the change mask. On a write, a Short
        // fault is used up without effect.
        if (fault && fault->kind == FaultKind::Short) n = std::min<size_t>(n, fault->arg);
        if (n > 0) std::memcpy(r.data, rep.data.data(), n);
        r.lenDone = uint32_t(n);
        // Logs the bytes that were delivered, not the full reply.
        appendLogLocked(r, std::vector<uint8_t>(rep.data.begin(), rep.data.begin() + long(n)), LogResult::Ok);
    } else {
        r.lenDone = r.wLength;
        appendLogLocked(r, out, LogResult::Ok);
    }
    // The listener hears of a detach after the request has its result and the lock is free, so a
    // restart request itself still succeeds.
    lk.unlock();
    if (attachChanged) reconcile();
    return rc;
}

SimUnit::Reply SimUnit::dispatch(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                                 const std::vector<uint8_t>& out) {
    // Bits 6-5 equal to 0 mark a standard request, whatever its direction and recipient;
    // standardRequest() then checks the full byte.
    if ((type & 0x60) == 0x00) return standardRequest(type, request, value, index, length);
    if (type == kClassOut || type == kClassIn) return dfuRequest(type, request, value, index, length, out);
    if (type == kSetType || type == kGetType) return vendorRequest(type, request, value, index, length, out);
    return Reply{kIOUSBPipeStalled, {}};
}

// ---------------------------------------------------------------- standard requests

std::vector<uint8_t> SimUnit::deviceDescriptor() const {
    // Read from the attachment, not from m_Identity, so the descriptor agrees with what the
    // listener was told.
    const AttachInfo& a = m_Attach;
    // Multi-byte fields go low byte first: 0x00, 0x02 is USB 2.0. Strings 1, 2 and 3 are the
    // maker, product and serial number; a unit without a serial number gives index 0, which means
    // none.
    return {18, 1, 0x00, 0x02, 0, 0, 0, 64,
            uint8_t(a.vendorId), uint8_t(a.vendorId >> 8),
            uint8_t(a.productId), uint8_t(a.productId >> 8),
            uint8_t(a.bcdDevice), uint8_t(a.bcdDevice >> 8),
            1, 2, uint8_t(a.serial.empty() ? 0 : 3), 1};
}

std::vector<uint8_t> SimUnit::configurationDescriptor() const {
    const auto ifs = interfacesLocked();
    // Bytes 2 and 3 hold the total length and are filled in at the end. 0x80 is bus power, and 250
    // counts steps of 2 mA, so 500 mA.
    std::vector<uint8_t> d = {9, 2, 0, 0, uint8_t(ifs.size()), 1, 0, 0x80, 250};
    for (const auto& i : ifs) {
        d.insert(d.end(), {9, 4, i.number, 0, uint8_t(i.endpoints.size()), i.interfaceClass, i.interfaceSubClass, 0, 0});
        for (const auto& e : i.endpoints)
            d.insert(d.end(), {7, 5, e.address, e.transferType, uint8_t(e.maxPacketSize),
                               uint8_t(e.maxPacketSize >> 8), uint8_t(e.transferType == 3 ? 4 : 1)});
    }
    // In run mode 9 + 4 * 9 + 3 * 7 = 66, sent as 66, 0; in update mode 9 + 9 = 18.
    d[2] = uint8_t(d.size());
    d[3] = uint8_t(d.size() >> 8);
    return d;
}

std::optional<std::vector<uint8_t>> SimUnit::stringDescriptor(uint8_t index) const {
    // String 0 is the list of languages, holding just 0x0409 (US English), the 1033 that
    // standardRequest() asks for with the other strings.
    if (index == 0) return std::vector<uint8_t>{4, 3, 0x09, 0x04};
    std::string text;
    if (index == 1) text = "Zarn";
    else if (index == 2) text = m_Attach.product;
    else if (index == 3 && !m_Attach.serial.empty()) text = m_Attach.serial;
    else return std::nullopt;
    // bLength is one byte: 126 characters give 2 + 252 = 254, while 127 would give 256 and wrap to
    // 0.
    if (text.size() > 126) text.resize(126);
    std::vector<uint8_t> d = {uint8_t(2 + 2 * text.size()), 3};
    // Each byte becomes one UTF-16 unit, low byte first.
    for (char c : text) {
        d.push_back(uint8_t(c));
        d.push_back(0);
    }
    auto odd = m_StringOddities.find(index);
    if (odd != m_StringOddities.end()) {
        // Malformed descriptors on request, for testing the host's parser. For the 10-byte
        // descriptor of "Zarn", 1 and 2 give bLength 0 and 1, 3 gives 9, and 4 sends 5 bytes while
        // bLength still says 10. String 0 returned earlier and is not affected.
        switch (odd->second) {
        case 1: d[0] = 0; break;
        case 2: d[0] = 1; break;
        case 3: d[0] = uint8_t(d[0] - 1); break;
        case 4: d.resize(d.size() / 2 < 2 ? 2 : d.size() / 2); break;   // bLength promises more
        default: break;
        }
    }
    return d;
}

SimUnit::Reply SimUnit::standardRequest(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t) {
    const Reply stall{kIOUSBPipeStalled, {}};
    if (type == 0x80 && request == 6) {
        // wValue carries the descriptor type in its high byte and the index in its low byte.
        const uint8_t kind = uint8_t(value >> 8), idx = uint8_t(value);
        if (kind == 1 && idx == 0) return Reply{kIOReturnSuccess, deviceDescriptor()};
        if (kind == 2 && idx == 0) return Reply{kIOReturnSuccess, configurationDescriptor()};
        if (kind == 3) {
            // Strings are served in one language; string 0 is exempt because the host reads it to
            // learn which one.
            if (idx != 0 && index != 1033) return stall;
            auto s = stringDescriptor(idx);
            if (!s) return stall;
            return Reply{kIOReturnSuccess, std::move(*s)};
        }
        return stall;
    }
    if (type == 0x80 && request == 8) return Reply{kIOReturnSuccess, {m_Configuration}};
    if (type == 0x00 && request == 9) {
        // There is one configuration, number 1; 0 puts the unit back to unconfigured.
        if (value > 1) return stall;
        m_Configuration = uint8_t(value);
        return Reply{};
    }
    // GET_STATUS: two zero bytes mean no self power and no remote wakeup, in line with the
    // configuration descriptor.
    if (type == 0x80 && request == 0) return Reply{kIOReturnSuccess, {0, 0}};
    return stall;
}

// ---------------------------------------------------------------- update mode

SimUnit::Reply SimUnit::dfuRequest(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                                   const std::vector<uint8_t>& out) {
    const Reply stall{kIOUSBPipeStalled, {}};
    const Reply ok{};
    // The unit stays on the bus in update mode, so a second restart request stalls. Request 242
    // must name DFU interface 3 in wIndex; for DETACH wIndex is not checked.
    if (type == kClassOut && (request == 242 || request == 0) && length == 0) {
        // Restart into update mode (the unit's own request, or DFU DETACH).
        if (m_UpdateMode) return stall;
        if (request == 242 && index != 3) return stall;
        // Remembered so that request 243 can bring the unit back to the port it left.
        m_RunLocation = m_Location;
        detachLocked();
        // Without a set location the unit comes back on the next port digit, so a host cannot find
        // it again by its old location.
        scheduleArrivalLocked(true, m_Options.dfuLocation.value_or(newLocation(m_Location)), m_Options.dfuDelay);
        return ok;
    }
    if (type == kClassIn && request == 3) {
        // The reply is the 6-byte DFU status: bStatus, three bytes of poll timeout, bState and
        // iString.
        if (length != 6) return stall;
        if (!m_UpdateMode) return Reply{kIOReturnSuccess, {0, 0, 0, 0, kAppIdle, 0}};
        uint8_t status = m_DfuStatus;
        uint8_t state = m_DfuState;
        // With strictDfu, data sent before an image type was chosen is accepted at first, and the
        // error appears in the next GETSTATUS. It is stored, so later blocks stall until
        // CLRSTATUS. An error already present is kept.
        if (m_TypeMissing && m_Options.strictDfu && status == 0) {
            status = 1;
            state = kDfuError;
            m_DfuStatus = 1;
            m_DfuState = kDfuError;
        }
        // A poll timeout is given just while blocks are coming in. It goes low byte first: 1000 is
        // 0x3E8 and is sent as E8 03 00.
        const uint32_t poll = state == kDfuDnloadIdle ? m_Options.pollTimeoutMs : 0;
        return Reply{kIOReturnSuccess,
                     {status, uint8_t(poll), uint8_t(poll >> 8), uint8_t(poll >> 16), state, 0}};
    }
    // Below this line everything belongs to update mode; the restart and GETSTATUS above also
    // answer in run mode.
    if (!m_UpdateMode) return stall;
    if (type == kClassOut && request == 1) {
        if (length > 64 || m_DfuState == kDfuError) return stall;
        // Recorded before the order check, so dfuBlocks() also shows repeated blocks and the
        // closing empty one, but not stalled ones.
        m_DfuBlocks.push_back(value);
        const int t = m_UpdateType.value_or(0);
        if (length == 0) {
            // End of the image: manifested.
            m_Received[t];
            // installImagesLocked() installs the types marked here; an image without its closing
            // empty block is left out.
            m_Manifested.insert(t);
            m_DfuState = kDfuIdle;
            // The next image may start at block 0 again.
            m_LastBlock.reset();
            return ok;
        }
        if (!m_UpdateType) m_TypeMissing = true;
        // The host's 16-bit block counter goes from 0xFFFF back to 0 in an image over 4 MiB.
        const bool wrapped = m_LastBlock && *m_LastBlock == 0xFFFF && value == 0;
        // Block numbers must rise; gaps pass. After block 5, block 7 is accepted, while 5 or 3 is
        // an error. The request itself still succeeds and its data is not added; the host learns
        // of the error through GETSTATUS.
        if (m_LastBlock && value <= *m_LastBlock && !wrapped) {
            m_DfuStatus = 8;   // address out of order
            m_DfuState = kDfuError;
            return ok;
        }
        m_LastBlock = value;
        auto& img = m_Received[t];
        img.insert(img.end(), out.begin(), out.end());
        m_DfuState = kDfuDnloadIdle;
        // The error set by dfuErrorAt() strikes once, so the same block goes through when the host
        // starts over.
        if (m_DfuErrorAt && m_DfuErrorAt->first == value) {
            m_DfuStatus = m_DfuErrorAt->second;
            m_DfuState = kDfuError;
            m_DfuErrorAt.reset();
        }
        return ok;
    }
    if (type == kClassOut && request == 4 && length == 0) {   // CLRSTATUS
        // The chosen image type is kept, so the host can send the image again without choosing it
        // anew.
        m_DfuStatus = 0;
        m_DfuState = kDfuIdle;
        m_TypeMissing = false;
        // The broken download is dropped; the next one starts afresh.
        m_Received.erase(m_UpdateType.value_or(0));
        m_LastBlock.reset();
        return ok;
    }
    // Ends the update: finished images are installed and the unit returns in run mode.
    if (type == kClassOut && request == 243 && length == 0) {
        installImagesLocked();
        // Lets the host see after the return that an update took place; see dfuResetState() for
        // when it clears.
        m_State.dfuResetState = 1;
        detachLocked();
        // The location comes from the option if set, else from the port the unit left for update
        // mode, else from the identity.
        scheduleArrivalLocked(false, m_Options.returnLocation.value_or(m_RunLocation ? m_RunLocation : m_Identity.location),
                              m_Options.dfuDelay);
        return ok;
    }
    return stall;
}

void SimUnit::installImagesLocked() {
    for (int t = 0; t < 3; ++t) {
        if (!m_Manifested.count(t)) continue;   // never terminated: not installed
        const auto& bytes = m_Received[t];
        // The version is read from the start of the image: three bytes for type 0, and one byte,
        // the first part of the FPGA version, for type 2. Images too short for that are still
        // installed but leave the version as it was.
        if (t == 0 && bytes.size() >= 3) m_State.firmwareVersion = {bytes[0], bytes[1], bytes[2]};
        if (t == 2 && !bytes.empty()) m_State.fpgaVersion[0] = bytes[0];
        m_Installed[t] = DfuImage{bytes, crc32(bytes)};
    }
    m_Received.clear();
    m_Manifested.clear();
}

// ---------------------------------------------------------------- vendor requests

void SimUnit::setBitLocked(int bit) {
    // The range check turns a changeBit of -1 into "no bit" and keeps the shift within the width
    // of the mask.
    if (bit >= 0 && bit < 32) m_State.changeMask |= (1u << bit);
}

// Moves an input's gain together with its group. From the panel, the whole group takes one common
// step, limited so that the differences between inputs survive. From the host, the addressed input
// is already written and its partners follow by the same step, each limited on its own.
void SimUnit::applyGroupDeltaLocked(int input, int delta, bool fromPanel) {
    auto& ins = m_State.inputs;
    // The input type picks the gain that counts: 2 the microphone gain, 3 the instrument gain.
    // Other types have none, so callers must expect null.
    auto gainOf = [&](int j) -> uint8_t* {
        if (ins[j].type == 2) return &ins[j].micGain;
        if (ins[j].type == 3) return &ins[j].instGain;
        return nullptr;
    };
    auto topOf = [&](int j) { return ins[j].type == 2 ? 75 : 65; };
    // Group 0 means ungrouped; such an input moves alone.
    const uint8_t group = ins[input].group;
    std::vector<int> moved;
    for (int j = 0; j < 4; ++j)
        if (j == input || (group != 0 && ins[j].group == group)) moved.push_back(j);
    if (fromPanel) {
        // Clamp so that every input of the group stays in range.
        for (int j : moved) {
            if (!gainOf(j)) continue;
            // Example: two microphone gains of 70 and 60 turned up by 10. The first has room for
            // 5, so both move by 5, to 75 and 65.
            delta = std::min(delta, topOf(j) - int(*gainOf(j)));
            delta = std::max(delta, -int(*gainOf(j)));
        }
    }
    for (int j : moved) {
        if (!fromPanel && j == input) continue;   // the host already set the addressed input
        uint8_t* g = gainOf(j);
        if (!g) continue;
        *g = uint8_t(std::clamp(int(*g) + delta, 0, topOf(j)));
        // Bits 2 to 5 stand for the gains of the four inputs. Partners raise their own bits if
        // partnerBits is set; a move made by the host raises none here.
        if (fromPanel && (j == input || m_Options.partnerBits)) setBitLocked(2 + j);
    }
    // Set again outside the loop, so a turn of the knob is reported even when the input has no
    // gain.
    if (fromPanel) setBitLocked(2 + input);
}

// Builds the 7-byte change record: state, rate, clear-meters flag, then the mask low byte first,
// so bits 2 and 6 (0x44) go out as 44 00 00 00. Reading it uses it up.
SimUnit::Reply SimUnit::changeRecord() {
    uint8_t st = m_State.state;
    // A boot script replaces the state in the reply and leaves the stored one alone: first the
    // "not up" reads, then the "up, not running" reads, then the real state.
    if (m_BootNotUp) {
        st = 0;
        --m_BootNotUp;
    } else if (m_BootUpNotRunning) {
        st = 1;
        --m_BootUpNotRunning;
    } else if (m_Options.autoResume && m_State.state == 1 && !m_SuspendEvents.empty()) {
        // Applies once a SuspendEvent request has been received; a state of 1 set before that
        // stays.
        m_State.state = 2;   // this read still sees the suspended state
    }
    const uint32_t m = m_State.changeMask;
    Reply r{kIOReturnSuccess,
            {st, m_State.rateCode, m_State.clearMeters, uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16), uint8_t(m >> 24)}};
    // Each change is reported once; whatever happens after this read goes into the next record.
    m_State.changeMask = 0;
    m_State.clearMeters = 0;
    return r;
}

// Works in stages: the generator fills the words, switched-off metering clears them, an over burst
// marks them, and they are packed. The moving patterns advance with each read, not with time, so a
// test gets the same values on every run.
SimUnit::Reply SimUnit::meterRead() {
    ++m_MeterReads;
    std::array<uint16_t, kMeterWords> w{};
    switch (m_Generator) {
    case MeterGenerator::Fixed: w = m_MeterWords; break;
    case MeterGenerator::Silence: break;
    case MeterGenerator::Ramp:
        // The first read gives 256, 768, 1280 and so on. The modulus stays below bit 14, which the
        // over burst uses, and the pattern repeats after 64 reads.
        for (size_t i = 0; i < kMeterWords; ++i) w[i] = uint16_t((m_MeterReads * 256 + i * 512) % 0x4000);
        break;
    case MeterGenerator::Sine:
        for (size_t i = 0; i < kMeterWords; ++i)
            w[i] = uint16_t(8191.0 + 8000.0 * std::sin(double(m_MeterReads) * 0.2 + double(i) * 0.5));
        break;
    }
    // Words 16 and 17 stay 0 for the generated patterns; to give them a value, use Fixed and
    // setMeterWord().
    if (m_Generator != MeterGenerator::Fixed) w[16] = w[17] = 0;
    if (!m_State.meteringEnabled) w.fill(0);
    // Comes after the metering switch, so the burst shows even while metering is off. Each read
    // uses up one count.
    if (m_OverBurst > 0) {
        --m_OverBurst;
        for (auto& x : w) x |= 0x4000;
    }
    Reply r;
    for (uint16_t x : w) {
        // High byte first, unlike the change mask: 0x1234 goes out as 12 34.
        r.data.push_back(uint8_t(x >> 8));
        r.data.push_back(uint8_t(x));
    }
    return r;
}

// Writes 16-bit pixels, high byte first, at the screen's cursor. The cursor outlives the call, so
// one rectangle can arrive in several requests.
void SimUnit::drawPixels(int sel, const std::vector<uint8_t>& bytes) {
    auto& c = m_Cursors[sel];
    if (!c.open) return;
    // A single byte left at the end is dropped, not joined to the next request.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Pixels beyond the last row of the rectangle are ignored.
        if (c.y > c.y1) break;
        if (c.x < kScreenWidth && c.y < kScreenHeight)
            m_Screens[sel][size_t(c.y) * kScreenWidth + size_t(c.x)] = uint16_t((bytes[i] << 8) | bytes[i + 1]);
        // x1 is part of the rectangle. With x0 = 10 and x1 = 11 the order is 10, 11, then 10 on
        // the next row. The cursor also advances over pixels outside the screen, so those that
        // follow still land in the right place.
        if (++c.x > c.x1) {
            c.x = c.x0;
            ++c.y;
        }
    }
}

// One vendor request as it came (run mode), with the row its code found.
struct SimUnit::VendorCall {
    // `row` and `out` are references, so a call object must not outlive the request.
    const VendorRow& row;
    bool set;
    uint16_t value, index, length;
    const std::vector<uint8_t>& out;
    // "index = ch" means wValue 0.
    [[nodiscard]] bool plain() const { return value == 0; }
};

// One byte of state a request reads or writes, and what a written value must be.
struct SimUnit::ByteParam {
    // Any and Bool take every value; byteParameter() then stores a Bool as 0 or 1. Range uses lo
    // and hi, both included.
    enum class Check { Any, Bool, Range, Speaker };
    // Points into the unit's state, so it is used while m_Mutex is held.
    uint8_t* slot = nullptr;
    Check check = Check::Any;
    int lo = 0, hi = 255;
    bool settable = true, gettable = true;
    int changeBit = -1;   // bit set when "echo" is on

    // Validates a value; on failure with `lenient`, clamps it. Returns false to stall.
    bool accept(uint8_t& v, bool lenient) const {
        switch (check) {
        case Check::Any:
        case Check::Bool:
            return true;
        case Check::Range:
            if (v >= lo && v <= hi) return true;
            if (!lenient) return false;
            // A microphone gain of 80 becomes 75 when lenient and stalls otherwise.
            v = uint8_t(std::clamp<int>(v, lo, hi));
            return true;
        case Check::Speaker:
            if (v == 1 || v == 2 || v == 4 || v == 7) return true;
            if (!lenient) return false;
            // Falls back to the next lower valid set, with 1 as the floor: 0 gives 1, 3 gives 2, 5
            // and 6 give 4, 8 and above give 7.
            v = v < 2 ? 1 : v < 4 ? 2 : v < 7 ? 4 : 7;
            return true;
        }
        return false;
    }
};

// The lengths a debug command takes one way (none: not that way).
struct SimUnit::Lengths {
    int lo = -1, hi = -1;
    // The default of -1 refuses every length, which makes that direction stall, while {0, 64} also
    // takes an empty request.
    [[nodiscard]] bool take(uint16_t length) const { return lo >= 0 && length >= lo && length <= hi; }
};

// One line of the request table: the code, the method that answers it, and the data used by the
// two shared methods, byteParameter() and debugCommand().
struct SimUnit::VendorRow {
    uint8_t code;
    Reply (SimUnit::*handle)(const VendorCall&);
    // A byte parameter: the highest wIndex it takes with wValue 0 (kMixerChannel: wValue the mixer
    // 0-1 and wIndex its channel 0-15), and where its byte is.
    int last = 0;
    // Called after byteParameter() has checked wValue and wIndex, since the functions in the table
    // index arrays without a check of their own.
    ByteParam (*byteAt)(UnitState& s, int value, int index) = nullptr;
    // A debug command: the lengths it takes each way; a read answers zeros.
    Lengths setLengths{}, getLengths{};
};

// Finds the row of a code, or null for one the unit does not know.
const SimUnit::VendorRow* SimUnit::vendorRow(uint8_t code) {
    using U = SimUnit;
    using P = ByteParam;
    using S = UnitState;
    using enum ByteParam::Check;
    using At = ByteParam (*)(S&, int, int);
    // The functions in the rows capture nothing, so they convert to plain pointers and the whole
    // table can be built at compile time.
    constexpr auto byte = [](uint8_t c, int last, At at) { return VendorRow{c, &U::byteParameter, last, at}; };
    constexpr auto debug = [](uint8_t c, Lengths set, Lengths get) {
        return VendorRow{c, &U::debugCommand, 0, nullptr, set, get};
    };
    static constexpr Lengths no{};
    // The change bits must agree with those FrontPanel sets by hand: 0-1 attenuation, 2-5 gain,
    // 6-8 mute, dim and sum of the main output, 9-11 the same for the headphones, 12 speaker set,
    // 13-16 input type, 17-20 phantom power. Example: dim is 7 + 3 * i, so 10 for the headphones.
    static constexpr VendorRow kRows[] = {
        // inputs: wIndex the input 0-3
        byte(request::SoftLimit, 3, [](S& s, int, int i) { return P{.slot = &s.inputs[i].softLimit, .check = Bool}; }),
        byte(request::PhaseInvert, 3, [](S& s, int, int i) { return P{.slot = &s.inputs[i].phase, .check = Bool}; }),
        byte(request::PhantomPower, 3,
             [](S& s, int, int i) { return P{.slot = &s.inputs[i].phantom, .check = Bool, .changeBit = 17 + i}; }),
        byte(request::InputType, 3,
             [](S& s, int, int i) { return P{.slot = &s.inputs[i].type, .check = Range, .hi = 3, .changeBit = 13 + i}; }),
        byte(request::MicGain, 3,
             [](S& s, int, int i) { return P{.slot = &s.inputs[i].micGain, .check = Range, .hi = 75, .changeBit = 2 + i}; }),
        byte(request::InstrumentGain, 3,
             [](S& s, int, int i) { return P{.slot = &s.inputs[i].instGain, .check = Range, .hi = 65, .changeBit = 2 + i}; }),
        byte(request::MicGroup, 3,
             [](S& s, int, int i) { return P{.slot = &s.inputs[i].group, .check = Range, .hi = 2}; }),
        byte(request::LocalInput, 0,
             [](S& s, int, int) { return P{.slot = &s.localInput, .check = Bool, .gettable = false}; }),
        // outputs: wIndex 0 the main output, 1 the headphones
        byte(request::OutputTrim, 7, [](S& s, int, int i) { return P{.slot = &s.trims[i]}; }),
        byte(request::OutputAttenuation, 1,
             [](S& s, int, int i) { return P{.slot = &s.outputs[i].attenuation, .check = Range, .hi = 64, .changeBit = i}; }),
        byte(request::OutputMute, 1,
             [](S& s, int, int i) { return P{.slot = &s.outputs[i].mute, .check = Bool, .changeBit = 6 + 3 * i}; }),
        byte(request::OutputDim, 1,
             [](S& s, int, int i) { return P{.slot = &s.outputs[i].dim, .check = Bool, .changeBit = 7 + 3 * i}; }),
        byte(request::OutputSumToMono, 1,
             [](S& s, int, int i) { return P{.slot = &s.outputs[i].sum, .check = Bool, .changeBit = 8 + 3 * i}; }),
        byte(request::MainOutputMode, 0,
             [](S& s, int, int) { return P{.slot = &s.mainMode, .check = Range, .hi = 4}; }),
        byte(request::ActiveSpeakerSet, 0,
             [](S& s, int, int) { return P{.slot = &s.speakerSet, .check = Speaker, .changeBit = 12}; }),
        byte(request::MonitorOutput, 0,
             [](S& s, int, int) { return P{.slot = &s.monitorOutput, .check = Range, .hi = 1}; }),
        byte(request::OutputRoute, 3,
             [](S& s, int, int i) { return P{.slot = &s.routes[i], .check = Range, .hi = 5}; }),
        byte(request::OutputReferenceLevel, 5,
             [](S& s, int, int i) { return P{.slot = &s.referenceLevels[i], .check = Range, .hi = 1}; }),
        byte(request::HardwareMute, 0,
             [](S& s, int, int) { return P{.slot = &s.hardwareMute, .check = Bool, .gettable = false}; }),
        byte(request::GlobalDACMute, 0,
             [](S& s, int, int) { return P{.slot = &s.dacMute, .check = Bool, .gettable = false}; }),
        byte(request::DacType, 0, [](S& s, int, int) { return P{.slot = &s.dacType, .settable = false}; }),
        // mixers: wIndex the mixer 0-1
        byte(request::SoftwareReturn, 1,
             [](S& s, int, int i) { return P{.slot = &s.mixers[i].returnSource, .check = Range, .hi = 3}; }),
        byte(request::FaderLevel, kMixerChannel, [](S& s, int m, int i) { return P{.slot = &s.mixers[m].fader[i]}; }),
        byte(request::Pan, kMixerChannel,
             [](S& s, int m, int i) { return P{.slot = &s.mixers[m].pan[i], .check = Range, .hi = 128}; }),
        byte(request::Solo, kMixerChannel,
             [](S& s, int m, int i) { return P{.slot = &s.mixers[m].solo[i], .check = Bool}; }),
        byte(request::Mute, kMixerChannel,
             [](S& s, int m, int i) { return P{.slot = &s.mixers[m].mute[i], .check = Bool}; }),
        {request::MixerCoefficients, &U::mixerCoefficients},
        {request::Label, &U::label},
        // meters
        byte(request::MeterPeakHold, 0, [](S& s, int, int) { return P{.slot = &s.peakHold}; }),
        byte(request::MeterOverHold, 0, [](S& s, int, int) { return P{.slot = &s.overHold}; }),
        byte(request::MeterEnable, 1,
             [](S& s, int, int i) { return P{.slot = &s.meterEnable[i], .check = Bool, .gettable = false}; }),
        byte(request::MeterUpdateLimit, 1,
             [](S& s, int, int i) { return P{.slot = &s.meterUpdateLimit[i], .gettable = false}; }),
        byte(request::EnableMetering, 0,
             [](S& s, int, int) { return P{.slot = &s.meteringEnabled, .check = Bool, .gettable = false}; }),
        {request::MeterData, &U::meterData},
        {request::ClearMeters, &U::clearMeters},
        {request::MeterDisplayMode, &U::meterDisplayMode},
        // front panel and screens
        byte(request::Identify, 0,
             [](S& s, int, int) { return P{.slot = &s.identify, .check = Bool, .gettable = false}; }),
        byte(request::TouchPadAssignment, 2, [](S& s, int, int i) { return P{.slot = &s.touchPads[i]}; }),
        byte(request::LockHomeScreen, 0, [](S& s, int, int) { return P{.slot = &s.lock, .check = Bool}; }),
        byte(request::EncoderPushAssignment, 0, [](S& s, int, int) { return P{.slot = &s.encoder}; }),
        byte(request::DevicePrefix, 0, [](S& s, int, int) { return P{.slot = &s.prefix}; }),
        {request::LEDState, &U::ledState},
        {request::LEDTransition, &U::ledTransition},
        {request::ScreenDataStart, &U::screenDataStart},
        {request::ScreenData, &U::screenData},
        {request::ScreenFill, &U::screenFill},
        // the unit
        byte(request::DisableInterruptEndpoint, 0,
             [](S& s, int, int) { return P{.slot = &s.interruptDisabled, .check = Bool, .gettable = false}; }),
        {request::FirmwareVersion, &U::firmwareVersion},
        {request::HardwareChanges, &U::hardwareChanges},
        {request::UniqueID, &U::uniqueID},
        {request::SuspendEvent, &U::suspendEvent},
        {request::DFUResetState, &U::dfuResetState},
        {request::ResetAll, &U::resetAll},
        {request::ReadP2P, &U::readP2P},
        // debug commands: accepted and logged
        debug(request::UserInput, no, {12, 12}),
        debug(request::I2C, {2, 2}, {1, 1}),
        debug(request::CapSenseInit24, {24, 24}, no),
        debug(request::CapSenseInit6, {6, 6}, no),
        debug(request::CapSenseError, no, {3, 3}),
        debug(request::UpdateDownload, {0, 64}, no),
        debug(request::UpdateVerify, no, {2, 2}),
        debug(request::UpdateBoot, {1, 1}, no),
        debug(request::UpdateImageType, {1, 1}, no),
    };
    // Each code's row (plus one; 0: none), so that a request finds its row in one step.
    static constexpr std::array<uint8_t, 256> kRowOf = [] {
        std::array<uint8_t, 256> rowOf{};
        // Stored plus one because 0 means no row. If a code stood in two rows, the later one would
        // win.
        for (size_t i = 0; i < std::size(kRows); ++i) rowOf[kRows[i].code] = uint8_t(i + 1);
        return rowOf;
    }();
    // Row numbers plus one must fit the uint8_t entries of kRowOf.
    static_assert(std::size(kRows) < 256);
    return kRowOf[code] ? &kRows[kRowOf[code] - 1] : nullptr;
}

bool SimUnit::knowsVendorRequest(uint8_t code) { return isGenericUpdateRequest(code) || vendorRow(code) != nullptr; }

// Generic update requests come first because both modes take them; update mode then stalls the
// rest, and run mode passes the call to the method in the code's row.
SimUnit::Reply SimUnit::vendorRequest(uint8_t type, uint8_t code, uint16_t value, uint16_t index, uint16_t length,
                                      const std::vector<uint8_t>& out) {
    const bool set = type == kSetType;
    // Generic DFU commands exist in both modes.
    if (isGenericUpdateRequest(code)) {
        if (!set || length != 0 || index != 0) return stalled();
        // Code and low value byte packed into one word for vendorDfuCommands(): request 244 with
        // value 2 is recorded as 0xF402.
        m_VendorDfu.push_back(uint16_t((code << 8) | (value & 0xFF)));
        if (code == request::kGenericSetUpdateType) {
            // Chooses where the following download blocks go, and clears the mark for data sent
            // without a type.
            m_UpdateType = uint8_t(value);
            m_TypeMissing = false;
        }
        // Comes back in the same mode and place after dfuDelay. The unit is detached already, but
        // this request still succeeds.
        if (code == request::kGenericReenumerate) {
            const bool upd = m_UpdateMode;
            const uint32_t loc = m_Location;
            detachLocked();
            scheduleArrivalLocked(upd, loc, m_Options.dfuDelay);
        }
        return Reply{};
    }
    if (m_UpdateMode) return stalled();
    const VendorRow* row = vendorRow(code);
    if (!row) return stalled();
    return (this->*row->handle)(VendorCall{*row, set, value, index, length, out});
}

// Reads or writes one byte of state for every row made by byte(). A wrong address, length,
// direction or value stalls and changes nothing.
SimUnit::Reply SimUnit::byteParameter(const VendorCall& c) {
    const VendorRow& row = c.row;
    // For mixer rows wValue is the mixer and wIndex the channel; for the others wValue must be 0
    // and wIndex at most the row's `last`.
    const bool addressed = row.last == kMixerChannel ? (c.value <= 1 && c.index <= 15) : (c.plain() && c.index <= row.last);
    if (!addressed) return stalled();
    const ByteParam p = row.byteAt(m_State, c.value, c.index);
    if (c.length != 1) return stalled();
    if (c.set) {
        if (!p.settable) return stalled();
        uint8_t v = c.out[0];
        // May change v when lenient, so the value stored below can differ from the one sent.
        if (!p.accept(v, m_Options.lenient)) return stalled();
        if (p.check == ByteParam::Check::Bool) v = v != 0;
        // Kept to work out how far a gain moved, for the rest of its group.
        const uint8_t old = *p.slot;
        *p.slot = v;
        // A gain of the input's own type moves its group with it.
        const bool gain = row.code == request::MicGain || row.code == request::InstrumentGain;
        if (gain && m_State.inputs[c.index].group != 0) {
            const bool matchesType = (row.code == request::MicGain) == (m_State.inputs[c.index].type == 2);
            // Example: inputs 0 and 1 are microphones in one group at 30 and 40. Setting input 0
            // to 35 passes on +5, and input 1 goes to 45.
            if (matchesType) applyGroupDeltaLocked(c.index, int(v) - int(old), false);
        }
        // With echo on, the host's own writes appear in the next change record like panel changes.
        if (m_Options.echo) setBitLocked(p.changeBit);
        return Reply{};
    }
    if (!p.gettable) return stalled();
    uint8_t v = *p.slot;
    // Makes the unit answer 2 for true, to test that the host takes any nonzero value as true. The
    // stored value stays 1.
    if (p.check == ByteParam::Check::Bool && v && m_Options.trueAsTwo) v = 2;
    return answer({v});
}

// Checks the length for the direction used and stores nothing. UserInput, for example, answers a
// read of 12 bytes with zeros and stalls a write.
SimUnit::Reply SimUnit::debugCommand(const VendorCall& c) {
    if (!(c.set ? c.row.setLengths : c.row.getLengths).take(c.length)) return stalled();
    return c.set ? Reply{} : answer(std::vector<uint8_t>(c.length, 0));
}

// wIndex = mixer * 2 + part.
SimUnit::Reply SimUnit::mixerCoefficients(const VendorCall& c) {
    if (!c.set || !c.plain() || c.index > 3 || c.length != 28) return stalled();
    // 28 bytes are 14 words, high byte first: 01 00 is 256.
    for (int k = 0; k < 14; ++k) m_State.coefficients[c.index][k] = uint16_t((c.out[2 * k] << 8) | c.out[2 * k + 1]);
    return Reply{};
}

// Channel labels, shared by both mixers.
SimUnit::Reply SimUnit::label(const VendorCall& c) {
    // Labels are 20 raw bytes in both directions; the text is not checked.
    if (!c.plain() || c.index > 11 || c.length != 20) return stalled();
    auto& l = m_State.labels[c.index];
    if (c.set) {
        std::copy(c.out.begin(), c.out.end(), l.begin());
        return Reply{};
    }
    return answer(std::vector<uint8_t>(l.begin(), l.end()));
}

// Each accepted read advances the generated patterns and counts down an over burst; a malformed
// one does neither.
SimUnit::Reply SimUnit::meterData(const VendorCall& c) {
    if (c.set || !c.plain() || c.index || c.length != 60) return stalled();
    return meterRead();
}

// The byte sent is not looked at. Unlike the panel's clearMeters(), this does not raise the flag
// in the change record, as the host itself asked.
SimUnit::Reply SimUnit::clearMeters(const VendorCall& c) {
    if (!c.set || !c.plain() || c.index || c.length != 1) return stalled();
    m_OverBurst = 0;
    return Reply{};
}

SimUnit::Reply SimUnit::meterDisplayMode(const VendorCall& c) {
    if (!c.set || !c.plain() || c.index > 1 || c.length != 3) return stalled();
    std::copy(c.out.begin(), c.out.end(), m_State.meterDisplay[c.index].begin());
    return Reply{};
}

// Write-only: the two bytes are kept as sent and can be seen through state() and describe().
SimUnit::Reply SimUnit::ledState(const VendorCall& c) {
    if (!c.set || !c.plain() || c.index || c.length != 2) return stalled();
    std::copy(c.out.begin(), c.out.end(), m_State.ledState.begin());
    return Reply{};
}

SimUnit::Reply SimUnit::ledTransition(const VendorCall& c) {
    if (!c.set || !c.plain() || c.index || c.length != 5) return stalled();
    std::copy(c.out.begin(), c.out.end(), m_State.ledTransition.begin());
    return Reply{};
}

// A rectangle of one screen (wIndex bit 7), then its first pixels row by row.
SimUnit::Reply SimUnit::screenDataStart(const VendorCall& c) {
    if (!c.set || c.length == 0 || c.length > 4096) return stalled();
    const int sel = (c.index & 0x80) ? 1 : 0;
    auto& cur = m_Cursors[sel];
    // wValue holds x0 and y0; wIndex holds x1, the screen in bit 7, and y1 in the low seven bits.
    // Example: 0x0A05 and 0x1387 mean x 10 to 19 and y 5 to 7 on screen 1.
    cur.x0 = c.value >> 8;
    cur.y0 = c.value & 0xFF;
    cur.x1 = c.index >> 8;
    cur.y1 = c.index & 0x7F;
    // Both corners belong to the rectangle, so equal ones make it one pixel wide or high.
    if (cur.x1 < cur.x0 || cur.y1 < cur.y0) return stalled();
    cur.x = cur.x0;
    cur.y = cur.y0;
    cur.open = true;
    drawPixels(sel, c.out);
    return Reply{};
}

// More pixels of the rectangle the screen (wIndex) last opened.
SimUnit::Reply SimUnit::screenData(const VendorCall& c) {
    if (!c.set || c.length == 0 || c.length > 4096) return stalled();
    // Here wIndex is the screen number itself, not bit 7 as in the request that opens the
    // rectangle. If no rectangle was opened, the request succeeds and draws nothing.
    if (!c.plain() || c.index > 1) return stalled();
    drawPixels(c.index, c.out);
    return Reply{};
}

SimUnit::Reply SimUnit::screenFill(const VendorCall& c) {
    if (!c.set || c.length != 2) return stalled();
    const int sel = (c.index & 0x80) ? 1 : 0;
    // Same packing as ScreenDataStart. The cursor is not touched, so a fill between two ScreenData
    // requests does not disturb their rectangle.
    const int x0 = c.value >> 8, y0 = c.value & 0xFF, x1 = c.index >> 8, y1 = c.index & 0x7F;
    if (x1 < x0 || y1 < y0) return stalled();
    const uint16_t colour = uint16_t((c.out[0] << 8) | c.out[1]);
    // Parts of the rectangle outside the screen are left out.
    for (int y = y0; y <= y1 && y < kScreenHeight; ++y)
        for (int x = x0; x <= x1 && x < kScreenWidth; ++x) m_Screens[sel][size_t(y) * kScreenWidth + size_t(x)] = colour;
    return Reply{};
}

// wIndex 0 the firmware, 1 the FPGA.
SimUnit::Reply SimUnit::firmwareVersion(const VendorCall& c) {
    if (c.set || !c.plain() || c.index > 1 || c.length != 3) return stalled();
    const auto& v = c.index == 0 ? m_State.firmwareVersion : m_State.fpgaVersion;
    return answer(std::vector<uint8_t>(v.begin(), v.end()));
}

SimUnit::Reply SimUnit::hardwareChanges(const VendorCall& c) {
    // The checks come before changeRecord(), so a malformed read does not lose pending changes.
    if (c.set || !c.plain() || c.index || c.length != 7) return stalled();
    return changeRecord();
}

SimUnit::Reply SimUnit::uniqueID(const VendorCall& c) {
    if (c.set || !c.plain() || c.index || c.length != 8) return stalled();
    std::vector<uint8_t> d(8);
    // Low byte first, unlike the registers in readP2P().
    for (int k = 0; k < 8; ++k) d[k] = uint8_t(m_State.uniqueId >> (8 * k));
    return answer(d);
}

// wValue 1 or 2 suspends the unit.
SimUnit::Reply SimUnit::suspendEvent(const VendorCall& c) {
    if (!c.set || c.index || c.length != 0) return stalled();
    // Every value is recorded, but just 1 and 2 change the state. resume(), autoResume, setState()
    // or a factory reset bring the unit back.
    m_SuspendEvents.push_back(c.value);
    if (c.value == 1 || c.value == 2) m_State.state = 1;
    return Reply{};
}

SimUnit::Reply SimUnit::dfuResetState(const VendorCall& c) {
    if (c.set || !c.plain() || c.index || c.length != 1) return stalled();
    const uint8_t v = m_State.dfuResetState;
    // Reading clears the flag, so the host sees an update once, unless dfuResetSticky keeps it.
    if (!m_Options.dfuResetSticky) m_State.dfuResetState = 0;
    return answer({v});
}

// Only with the request's own key in wValue and wIndex.
SimUnit::Reply SimUnit::resetAll(const VendorCall& c) {
    // The length is tested before the data byte because c.out is empty for a request without data.
    if (!c.set || c.value != 0xBCFF || c.index != 0xDAEF || c.length != 1 || c.out[0] != 1) return stalled();
    factoryResetLocked();
    return Reply{};
}

// wIndex the register's address; an unset register reads 0.
SimUnit::Reply SimUnit::readP2P(const VendorCall& c) {
    if (c.set || !c.plain() || c.length != 4) return stalled();
    auto it = m_State.p2p.find(c.index);
    const uint32_t v = it == m_State.p2p.end() ? 0 : it->second;
    // High byte first: 0x12345678 is sent as 12 34 56 78.
    return answer({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// Starts from a default UnitState and carries over what is not a user parameter. Things kept
// outside UnitState, such as the screens, options, faults and installed images, are not reset.
void SimUnit::factoryResetLocked() {
    UnitState fresh;
    // Identity and firmware survive a parameter reset.
    fresh.firmwareVersion = m_State.firmwareVersion;
    fresh.fpgaVersion = m_State.fpgaVersion;
    fresh.uniqueId = m_State.uniqueId;
    fresh.p2p = m_State.p2p;
    fresh.dacType = m_State.dacType;
    fresh.dfuResetState = m_State.dfuResetState;
    fresh.rateCode = m_State.rateCode;
    m_State = fresh;
    // The unit keeps running after a reset, even if it was suspended before.
    m_State.state = 2;
}

// ---------------------------------------------------------------- test API

void SimUnit::setState(uint8_t s) {
    std::lock_guard lk(m_Mutex);
    m_State.state = s;
}

// Shows in the next change record; no bit of the mask marks it.
void SimUnit::setRate(uint8_t code) {
    std::lock_guard lk(m_Mutex);
    m_State.rateCode = code;
}

// Counts HardwareChanges reads, not time: bootScript(2, 1) makes the next reads show 0, 0, 1 and
// then the real state.
void SimUnit::bootScript(uint32_t notUp, uint32_t upNotRunning) {
    std::lock_guard lk(m_Mutex);
    m_BootNotUp = notUp;
    m_BootUpNotRunning = upNotRunning;
}

void SimUnit::resume() {
    std::lock_guard lk(m_Mutex);
    m_State.state = 2;
}

std::vector<uint16_t> SimUnit::suspendEvents() const {
    std::lock_guard lk(m_Mutex);
    return m_SuspendEvents;
}

// Takes a position, not a step, and limits it to 0-64. The change bit is set even if the position
// is the same.
void SimUnit::FrontPanel::knob(Output o, int attenuation) {
    std::lock_guard lk(m_Unit.m_Mutex);
    m_Unit.m_State.outputs[size_t(o)].attenuation = uint8_t(std::clamp(attenuation, 0, 64));
    m_Unit.setBitLocked(o == Output::Main ? 0 : 1);
}

// Inputs count from 1 here and from 0 inside; a number outside 1-4 does nothing. The group moves
// along as on the real knob path of applyGroupDeltaLocked().
void SimUnit::FrontPanel::gain(int input, int deltaDb) {
    if (input < 1 || input > 4) return;
    std::lock_guard lk(m_Unit.m_Mutex);
    m_Unit.applyGroupDeltaLocked(input - 1, deltaDb, true);
}

// Types above 3 become 3. The second input sets bit 14.
void SimUnit::FrontPanel::type(int input, uint8_t t) {
    if (input < 1 || input > 4) return;
    std::lock_guard lk(m_Unit.m_Mutex);
    m_Unit.m_State.inputs[size_t(input - 1)].type = std::min<uint8_t>(t, 3);
    m_Unit.setBitLocked(13 + input - 1);
}

// Each press flips the setting; the fourth input sets bit 20.
void SimUnit::FrontPanel::phantom(int input) {
    if (input < 1 || input > 4) return;
    std::lock_guard lk(m_Unit.m_Mutex);
    auto& v = m_Unit.m_State.inputs[size_t(input - 1)].phantom;
    v = !v;
    m_Unit.setBitLocked(17 + input - 1);
}

// Bit 6 or 9, the same as 6 + 3 * i in the OutputMute row. dim() and sum() follow with the next
// two bits of each output.
void SimUnit::FrontPanel::mute(Output o) {
    std::lock_guard lk(m_Unit.m_Mutex);
    auto& v = m_Unit.m_State.outputs[size_t(o)].mute;
    v = !v;
    m_Unit.setBitLocked(o == Output::Main ? 6 : 9);
}

void SimUnit::FrontPanel::dim(Output o) {
    std::lock_guard lk(m_Unit.m_Mutex);
    auto& v = m_Unit.m_State.outputs[size_t(o)].dim;
    v = !v;
    m_Unit.setBitLocked(o == Output::Main ? 7 : 10);
}

void SimUnit::FrontPanel::sum(Output o) {
    std::lock_guard lk(m_Unit.m_Mutex);
    auto& v = m_Unit.m_State.outputs[size_t(o)].sum;
    v = !v;
    m_Unit.setBitLocked(o == Output::Main ? 8 : 11);
}

// In mode 3 the button goes 1, 2, 4 and back to 1; in mode 2 it alternates between 1 and 2. The
// press is reported in the other modes too, though the set stays the same.
void SimUnit::FrontPanel::speakerSet() {
    std::lock_guard lk(m_Unit.m_Mutex);
    UnitState& s = m_Unit.m_State;
    // Mode 3 cycles three speaker sets, mode 2 two; other modes have one.
    if (s.mainMode == 3) s.speakerSet = s.speakerSet == 1 ? 2 : s.speakerSet == 2 ? 4 : 1;
    else if (s.mainMode == 2) s.speakerSet = s.speakerSet == 1 ? 2 : 1;
    m_Unit.setBitLocked(12);
}

// The flag goes out with the next change record, which clears it.
void SimUnit::FrontPanel::clearMeters() {
    std::lock_guard lk(m_Unit.m_Mutex);
    m_Unit.m_State.clearMeters = 1;
    m_Unit.m_OverBurst = 0;
}

// The words are kept at any time but sent just while the generator is Fixed. An index past the end
// is ignored.
void SimUnit::setMeterWord(size_t index, uint16_t word) {
    std::lock_guard lk(m_Mutex);
    if (index < kMeterWords) m_MeterWords[index] = word;
}

// The read counter is not restarted, so a moving pattern begins wherever the count stands.
void SimUnit::meterGenerator(MeterGenerator g) {
    std::lock_guard lk(m_Mutex);
    m_Generator = g;
}

// The next `reads` meter replies carry the over mark; 0 ends a burst.
void SimUnit::overBurst(uint32_t reads) {
    std::lock_guard lk(m_Mutex);
    m_OverBurst = reads;
}

void SimUnit::setFirmware(int image, std::array<uint8_t, 3> version) {
    std::lock_guard lk(m_Mutex);
    if (image == 0) m_State.firmwareVersion = version;
    else m_State.fpgaVersion = version;
}

void SimUnit::setDfuResetState(bool b) {
    std::lock_guard lk(m_Mutex);
    m_State.dfuResetState = b;
}

// Strikes at the next data block with this number in wValue. As wValue has 16 bits, a number above
// 65535 never matches.
void SimUnit::dfuErrorAt(uint32_t block, uint8_t bStatus) {
    std::lock_guard lk(m_Mutex);
    m_DfuErrorAt = std::make_pair(block, bStatus);
}

std::vector<uint32_t> SimUnit::dfuBlocks() const {
    std::lock_guard lk(m_Mutex);
    return m_DfuBlocks;
}

// Empty until request 243 has installed a finished image of this type.
std::optional<DfuImage> SimUnit::installedImage(int type) const {
    std::lock_guard lk(m_Mutex);
    auto it = m_Installed.find(type);
    if (it == m_Installed.end()) return std::nullopt;
    return it->second;
}

std::vector<uint16_t> SimUnit::vendorDfuCommands() const {
    std::lock_guard lk(m_Mutex);
    return m_VendorDfu;
}

// Example: failNext(52, 2, 1) makes the next two MicGain requests for the second input fail.
// Without a code or index any request fits, and n = 0 adds nothing.
void SimUnit::failNext(std::optional<uint8_t> code, uint32_t n, std::optional<uint16_t> idx) {
    addFault(Fault{FaultKind::Fail, code, idx, n, 0});
}

void SimUnit::stallNext(std::optional<uint8_t> code, uint32_t n, std::optional<uint16_t> idx) {
    addFault(Fault{FaultKind::Stall, code, idx, n, 0});
}

// `bytes` is the most a read may return; a reply that is already shorter is not changed.
void SimUnit::shortReply(std::optional<uint8_t> code, uint32_t bytes, uint32_t n, std::optional<uint16_t> idx) {
    addFault(Fault{FaultKind::Short, code, idx, n, bytes});
}

// The delay is added to the general latency and counts against the request's completion timeout.
void SimUnit::delayNext(std::optional<uint8_t> code, uint32_t ms, uint32_t n, std::optional<uint16_t> idx) {
    addFault(Fault{FaultKind::Delay, code, idx, n, ms});
}

void SimUnit::unplugDuringNextTransfer(std::optional<uint8_t> code) {
    addFault(Fault{FaultKind::Unplug, code, std::nullopt, 1, 0});
}

// A negative time counts as 0. Transfers already waiting keep the delay they began with.
void SimUnit::latency(std::chrono::microseconds perTransfer) {
    std::lock_guard lk(m_Mutex);
    m_Latency = std::max(perTransfer, std::chrono::microseconds(0));
}

// Ends the waits in progress with kIOReturnAborted; transfers that start later wait as usual.
void SimUnit::abortDelays() {
    std::lock_guard lk(m_Mutex);
    ++m_AbortEpoch;
    m_Wake.notify_all();
}

// Also drops the planned DFU error. The general latency is not a fault and stays.
void SimUnit::clearFaults() {
    std::lock_guard lk(m_Mutex);
    m_Faults.clear();
    m_DfuErrorAt.reset();
}

// Lasts until clearHalt(0x81), resetDevice() or the next attach.
void SimUnit::stallInterruptEndpoint() {
    std::lock_guard lk(m_Mutex);
    m_InterruptStalled = true;
}

bool SimUnit::interruptEndpointStalled() const {
    std::lock_guard lk(m_Mutex);
    return m_InterruptStalled;
}

// 0 makes the string normal again; 1 to 4 are the forms listed in stringDescriptor().
void SimUnit::stringOddity(uint8_t index, uint8_t oddity) {
    std::lock_guard lk(m_Mutex);
    if (oddity == 0) m_StringOddities.erase(index);
    else m_StringOddities[index] = oddity;
}

std::vector<LogEntry> SimUnit::requestLog() const {
    std::lock_guard lk(m_Mutex);
    return {m_Log.begin(), m_Log.end()};
}

// Numbering goes on from where it was, so old and new entries cannot be confused.
void SimUnit::clearLog() {
    std::lock_guard lk(m_Mutex);
    m_Log.clear();
}

std::array<uint16_t, 14> SimUnit::coefficients(int mixer, int part) const {
    std::lock_guard lk(m_Mutex);
    // Out-of-range arguments are moved to the nearest valid ones. Mixer 1, part 0 is slot 2, the
    // same numbering as wIndex in MixerCoefficients.
    const int i = std::clamp(mixer, 0, 1) * 2 + std::clamp(part, 0, 1);
    return m_State.coefficients[size_t(i)];
}

std::vector<uint16_t> SimUnit::framebuffer(int selector) const {
    std::lock_guard lk(m_Mutex);
    return m_Screens[selector ? 1 : 0];
}

// Returns a copy taken under the lock, so its fields belong to one moment.
UnitState SimUnit::state() const {
    std::lock_guard lk(m_Mutex);
    return m_State;
}

// The callback runs with m_Mutex held, so other threads see its edits as one step. No change bits
// are set for it; it must set changeMask itself if the host should notice.
void SimUnit::update(const std::function<void(UnitState&)>& change) {
    std::lock_guard lk(m_Mutex);
    change(m_State);
}

Options SimUnit::options() const {
    std::lock_guard lk(m_Mutex);
    return m_Options;
}

// Replaces all options at once. Some are read at set moments: configZeroUntilSet, for example,
// counts from the next attach.
void SimUnit::setOptions(const Options& o) {
    std::lock_guard lk(m_Mutex);
    m_Options = o;
}

void SimUnit::factoryReset() {
    std::lock_guard lk(m_Mutex);
    factoryResetLocked();
}

// The state as text, one topic per line with a leading keyword. The lock is held throughout, so
// all lines describe the same moment. Nothing is used up: the change mask is printed but not
// cleared.
std::string SimUnit::describe() const {
    std::lock_guard lk(m_Mutex);
    const UnitState& s = m_State;
    std::ostringstream o;
    auto bytes = [&](const auto& arr) {
        std::string r;
        // Converted to int so that bytes print as numbers, separated by spaces.
        for (size_t i = 0; i < arr.size(); ++i) r += (i ? " " : "") + std::to_string(int(arr[i]));
        return r;
    };
    char loc[16];
    // While detached this is still the last location.
    std::snprintf(loc, sizeof loc, "%x", m_Location);
    o << "attached " << (m_Attached ? "yes" : "no") << (m_Pending ? " (re-attaching)" : "") << "\n";
    o << "mode " << (m_UpdateMode ? "update" : "run") << "\n";
    char id[96];
    // Prints m_Identity, so a new identity shows here before the next attach makes it visible to
    // the host.
    std::snprintf(id, sizeof id, "identity vendor 0x%04x product 0x%04x bcd 0x%04x", kVendorId,
                  m_UpdateMode ? kUpdateProductId : m_Identity.productId, m_Identity.bcdDevice);
    o << id << " location " << loc << " serial \"" << m_Identity.serial << "\" product \"" << m_Identity.product << "\"\n";
    o << "state " << int(s.state) << " rate " << int(s.rateCode) << " clearMeters " << int(s.clearMeters);
    char mask[16];
    std::snprintf(mask, sizeof mask, "%08x", s.changeMask);
    o << " mask " << mask << "\n";
    for (size_t i = 0; i < 4; ++i) {
        const auto& in = s.inputs[i];
        o << "input " << i + 1 << " type " << int(in.type) << " mic " << int(in.micGain) << " inst " << int(in.instGain)
          << " group " << int(in.group) << " softLimit " << int(in.softLimit) << " phantom " << int(in.phantom)
          << " phase " << int(in.phase) << "\n";
    }
    for (size_t i = 0; i < 2; ++i) {
        const auto& out = s.outputs[i];
        o << "output " << (i ? "hp" : "main") << " attenuation " << int(out.attenuation) << " mute " << int(out.mute)
          << " dim " << int(out.dim) << " sum " << int(out.sum) << "\n";
    }
    o << "mainMode " << int(s.mainMode) << " speakerSet " << int(s.speakerSet) << " monitor " << int(s.monitorOutput) << "\n";
    o << "routes " << bytes(s.routes) << "\n";
    o << "referenceLevels " << bytes(s.referenceLevels) << "\n";
    o << "trims " << bytes(s.trims) << "\n";
    for (size_t m = 0; m < 2; ++m) {
        o << "mixer " << m + 1 << " return " << int(s.mixers[m].returnSource) << "\n";
        o << "mixer " << m + 1 << " faders " << bytes(s.mixers[m].fader) << "\n";
        o << "mixer " << m + 1 << " pans " << bytes(s.mixers[m].pan) << "\n";
        o << "mixer " << m + 1 << " solos " << bytes(s.mixers[m].solo) << "\n";
        o << "mixer " << m + 1 << " mutes " << bytes(s.mixers[m].mute) << "\n";
        for (size_t p = 0; p < 2; ++p) o << "mixer " << m + 1 << " coefficients " << p << " " << bytes(s.coefficients[m * 2 + p]) << "\n";
    }
    for (size_t i = 0; i < 12; ++i) {
        std::string l;
        for (uint8_t c : s.labels[i]) {
            // A label ends at its first zero byte, bytes outside printable ASCII show as "?", and
            // an empty label gets no line, so the number of label lines varies.
            if (!c) break;
            l += (c >= 32 && c < 127) ? char(c) : '?';
        }
        if (!l.empty()) o << "label " << i + 1 << " \"" << l << "\"\n";
    }
    o << "meters overHold " << int(s.overHold) << " peakHold " << int(s.peakHold) << " enabled " << int(s.meteringEnabled)
      << " generator " << int(m_Generator) << "\n";
    o << "meters enable " << bytes(s.meterEnable) << " display " << bytes(s.meterDisplay[0]) << " / "
      << bytes(s.meterDisplay[1]) << " updateLimit " << bytes(s.meterUpdateLimit) << "\n";
    o << "meterWords " << bytes(m_MeterWords) << " overBurst " << m_OverBurst << "\n";
    o << "led state " << bytes(s.ledState) << " transition " << bytes(s.ledTransition) << " localInput "
      << int(s.localInput) << "\n";
    o << "p2p";
    for (const auto& [address, value] : s.p2p) {
        char reg[32];
        // Address in decimal, value as eight hex digits: register 5 holding 255 prints as "
        // 5=000000ff".
        std::snprintf(reg, sizeof reg, " %u=%08x", unsigned(address), unsigned(value));
        o << reg;
    }
    o << "\n";
    o << "touchPads " << bytes(s.touchPads) << " encoder " << int(s.encoder) << " lock " << int(s.lock) << " prefix "
      << int(s.prefix) << " identify " << int(s.identify) << "\n";
    o << "firmware " << bytes(s.firmwareVersion) << " fpga " << bytes(s.fpgaVersion) << " dacType " << int(s.dacType)
      << " dfuResetState " << int(s.dfuResetState) << "\n";
    char uid[32];
    // Padded to 16 digits and printed high digit first, the reverse of the byte order in the
    // UniqueID reply.
    std::snprintf(uid, sizeof uid, "%016llx", static_cast<unsigned long long>(s.uniqueId));
    o << "uniqueId " << uid << " hardwareMute " << int(s.hardwareMute) << " dacMute " << int(s.dacMute)
      << " interruptDisabled " << int(s.interruptDisabled) << "\n";
    o << "suspendEvents";
    for (auto e : m_SuspendEvents) o << " " << e;
    o << "\n";
    return o.str();
}

}  // namespace zarn::usb::sim
