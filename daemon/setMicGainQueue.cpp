// Mic-gain request queue.
#include "daemon/setMicGainQueue.h"

#include <algorithm>

namespace {
// Merges gain requests by channel and key, then writes them to the device newest first. Requesters
// fill m_Pending under m_Mutex; updateActualGains empties it in one pass, and the read-back after
// each write discards requests the hardware has already reached. A guard asks for a stop through
// m_Block, the drainer parks once it finds the queue empty, and UnBlock lets it go on.
enum BlockState { kRunning = 0, kDrainRequested = 1, kDrainerParked = 2 };
}

setMicGainQueue::setMicGainQueue(DeviceWithMics* device) : m_Device(device), m_Block(kRunning, "setMicGainQueue") {
    // Stays empty without a device or mics; updateActualGains then applies nothing and leaves the
    // requests pending.
    if (m_Device && m_Device->micCount() > 0) m_Snapshot.assign(static_cast<size_t>(m_Device->micCount()), 0);
}

setMicGainQueue::~setMicGainQueue() {
    for (auto* e : m_Pending) delete e;
}

void setMicGainQueue::setMicGains(const int channels[], const int gains[], int count, int key) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // One number serves the whole call, so requests posted together tie and their array order does
    // not decide which is applied first.
    ++m_Sequence;
    for (int i = 0; i < count; ++i) {
        bool found = false;
        for (auto* e : m_Pending) {
            // Gain 10 and then 20 for the same channel and key leave one element with gain 20 and
            // the newer sequence; another key gets its own element.
            if (e->channel == channels[i] && e->key == key) {
                e->gain = gains[i];
                e->sequence = static_cast<int>(m_Sequence);
                found = true;
            }
        }
        if (!found) m_Pending.insert(new setMicGainElement{channels[i], gains[i], static_cast<int>(m_Sequence), key});
    }
}

void setMicGainQueue::setMicGain(int channel, int gain, int key) { setMicGains(&channel, &gain, 1, key); }

bool setMicGainQueue::GetGainInQueue(int channel, int key, int* out) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    for (auto* e : m_Pending) {
        if (e->channel == channel && e->key == key) {
            if (out) *out = e->gain;
            return true;
        }
    }
    return false;
}

size_t setMicGainQueue::pendingCount() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Pending.size();
}

std::set<setMicGainQueue::setMicGainElement*>::iterator setMicGainQueue::getMostRecent() {
    auto best = m_Pending.end();
    for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it) {
        // The strict comparison keeps the first of equal sequences in set order, which is by
        // pointer. The result is end() only for an empty set.
        if (best == m_Pending.end() || (*it)->sequence > (*best)->sequence) best = it;
    }
    return best;
}

bool setMicGainQueue::updateActualGains() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Pending.empty()) {
        // A guard waiting for the queue to drain is woken, and the drainer parks until it lets go.
        m_Block.setstate(kDrainerParked, kDrainRequested);
        m_Block.waitForState(kDrainerParked, false, kDrainerParked);
        return false;
    }
    // Without a device nothing can be applied (and nothing of it may be touched).
    if (!m_Device || m_Snapshot.empty()) return false;
    bool applied = false;
    // The snapshot was sized when the queue was made: a device that reports more mics later has
    // only those read back.
    const int count = std::min(m_Device->micCount(), static_cast<int>(m_Snapshot.size()));
    while (!m_Pending.empty()) {
        auto it = getMostRecent();
        setMicGainElement* e = *it;
        // Taken again before each write, because the previous write may have moved other channels.
        for (int i = 0; i < count; ++i) m_Snapshot[i] = m_Device->readMicGain(i);
        // Only the low eight bits go out, read as signed: -3 stays -3, while 200 becomes -56.
        m_Device->applyMicGain(e->channel, static_cast<signed char>(e->gain & 0xFF));
        applied = true;
        for (int i = 0; i < count; ++i) {
            if (i == e->channel) {
                m_Device->reportMicGainChange(0, i);
                continue;
            }
            const int now = m_Device->readMicGain(i);
            if (m_Snapshot[i] == now) continue;
            // The write moved this channel too: a pending request for the gain it now has is done.
            for (auto p = m_Pending.begin(); p != m_Pending.end(); ++p) {
                // If writing channel 0 moves channel 1 from 10 to 20, a pending 20 for channel 1
                // is dropped and a pending 25 stays.
                if (*p != e && (*p)->channel == i && (*p)->gain == now) {
                    delete *p;
                    m_Pending.erase(p);
                    // The erase has invalidated p, so the loop must end here.
                    break;
                }
            }
            m_Device->reportMicGainChange(0, i);
        }
        m_Pending.erase(e);
        delete e;
    }
    // With the queue empty under the lock, no element is left whose older number could outrank a
    // new one.
    m_Sequence = 0;
    return applied;
}

bool setMicGainQueue::waitUntillEmptyAndBlock() {
    m_Block.setstate(kDrainRequested);
    // Another thread has to call updateActualGains on an empty queue to end this wait.
    m_Block.waitForState(kDrainRequested, false);
    return true;
}

void setMicGainQueue::UnBlock() { m_Block.setstate(kRunning); }

setMicGainQueue::AtomicMicGainQueue::AtomicMicGainQueue(setMicGainQueue* queue) : m_Queue(queue) {
    if (m_Queue) m_Queue->waitUntillEmptyAndBlock();
}

setMicGainQueue::AtomicMicGainQueue::~AtomicMicGainQueue() {
    if (m_Queue) m_Queue->UnBlock();
}
