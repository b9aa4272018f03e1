#include "Software/Messaging/orvaneDriverPlugInMessageQueue.h"

#include <cstdio>

#include "Software/Messaging/LinkLog.h"
#include "Software/Messaging/OrvaneDriverPlugInMessage.h"

namespace {
// The batch the current thread's additions wake their takers with, if any.
thread_local orvaneDriverPlugInMessageQueue::BatchedWake* t_Batch = nullptr;
}  // namespace

orvaneDriverPlugInMessageQueue::orvaneDriverPlugInMessageQueue(size_t capacity, std::chrono::milliseconds waitSlice)
    : m_Capacity(capacity), m_WaitSlice(waitSlice) {}

orvaneDriverPlugInMessageQueue::~orvaneDriverPlugInMessageQueue() {
    bool wasShutDown;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        wasShutDown = m_fShutDown;
    }
    if (!wasShutDown) {
        LINK_DEBUG("FATAL ERROR ~orvaneDriverPlugInMessageQueue m_fShutDown==true!!!\n");
        waitForShutDown();
    }
}

bool orvaneDriverPlugInMessageQueue::AddMessage(OrvaneDriverPlugInMessage* message) {
    if (!message) return false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_fShutDown || m_List.size() >= m_Capacity) {
            delete message;
            return false;
        }
        m_List.push_back(message);
    }
    if (BatchedWake* batch = t_Batch) {
        for (auto& [queue, count] : batch->m_Pending) {
            if (queue == this) {
                ++count;
                return true;
            }
        }
        batch->m_Pending.emplace_back(this, 1);
        return true;
    }
    // Outside the lock: the woken taker does not find it still held and sleep again on it.
    m_Condition.notify_one();
    return true;
}

orvaneDriverPlugInMessageQueue::BatchedWake::BatchedWake() : m_Previous(t_Batch) { t_Batch = this; }

orvaneDriverPlugInMessageQueue::BatchedWake::~BatchedWake() {
    t_Batch = m_Previous;
    for (auto& [queue, count] : m_Pending) {
        if (count == 1)
            queue->m_Condition.notify_one();
        else
            queue->m_Condition.notify_all();
    }
}

OrvaneDriverPlugInMessage* orvaneDriverPlugInMessageQueue::WaitForNextMessageInList() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    const auto deadline = std::chrono::steady_clock::now() + m_WaitSlice;
    ++m_Waiting;
    m_Condition.wait_until(lock, deadline, [this] { return m_fShutDown || !m_List.empty(); });
    --m_Waiting;
    if (m_fShutDown || m_List.empty()) return nullptr;
    OrvaneDriverPlugInMessage* message = m_List.front();
    m_List.pop_front();
    return message;
}

int orvaneDriverPlugInMessageQueue::waiting() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Waiting;
}

void orvaneDriverPlugInMessageQueue::waitForShutDown() {
    std::deque<OrvaneDriverPlugInMessage*> doomed;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_fShutDown = true;
        doomed.swap(m_List);
        m_Condition.notify_all();
    }
    for (auto* m : doomed) delete m;
}
