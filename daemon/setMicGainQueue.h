// Coalescing queue of mic-gain requests between requesters and one drainer that applies the most
// recent request to the hardware, reads every channel back and drops requests already reached.
#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "Software/Messaging/LockUtilities.h"

// The queue's view of a device with mic preamps.
class DeviceWithMics {
public:
    virtual ~DeviceWithMics() = default;
    [[nodiscard]] virtual int micCount() = 0;
    virtual void applyMicGain(int channel, signed char gain) = 0;
    [[nodiscard]] virtual int readMicGain(int channel) = 0;
    virtual void reportMicGainChange(int zero, int channel) = 0;
};

// Requesters and the drainer meet at the recursive queue mutex. The drainer keeps it while parked
// for a guard, so a guard holder must not post requests itself.
class setMicGainQueue {
public:
    struct setMicGainElement {
        int channel;
        int gain;
        int sequence;
        int key;
    };

    explicit setMicGainQueue(DeviceWithMics* device);
    ~setMicGainQueue();
    setMicGainQueue(const setMicGainQueue&) = delete;
    setMicGainQueue& operator=(const setMicGainQueue&) = delete;

    void setMicGains(const int channels[], const int gains[], int count, int key);
    void setMicGain(int channel, int gain, int key);
    [[nodiscard]] bool GetGainInQueue(int channel, int key, int* out);
    // One drain pass; true when at least one gain was applied.
    [[nodiscard]] bool updateActualGains();
    // Blocks until the drainer has parked on an empty queue.
    bool waitUntillEmptyAndBlock();  // always true: it waits until the queue is drained
    void UnBlock();
    size_t pendingCount();

    // Waits for the queue to be drained, keeps the drainer parked for its lifetime.
    class AtomicMicGainQueue {
    public:
        explicit AtomicMicGainQueue(setMicGainQueue* queue);
        ~AtomicMicGainQueue();
        AtomicMicGainQueue(const AtomicMicGainQueue&) = delete;
        AtomicMicGainQueue& operator=(const AtomicMicGainQueue&) = delete;

    private:
        setMicGainQueue* m_Queue;
    };

private:
    std::set<setMicGainElement*>::iterator getMostRecent();

    std::recursive_mutex m_Mutex;
    DeviceWithMics* m_Device;
    unsigned m_Sequence = 0;
    std::vector<int> m_Snapshot;  // each mic's gain before a write, to see what it moved
    std::set<setMicGainElement*> m_Pending;
    waitWrapper m_Block;
};
