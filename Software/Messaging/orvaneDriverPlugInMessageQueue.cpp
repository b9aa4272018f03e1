#include "Software/Messaging/orvaneDriverPlugInMessageQueue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>

#include "Software/Messaging/LinkLog.h"
#include "Software/Messaging/OrvaneDriverPlugInMessage.h"

namespace {
// The batch the current thread's additions wake their takers with, if any.
thread_local orvaneDriverPlugInMessageQueue::BatchedWake* t_Batch = nullptr;

void FutexWait(uint32_t* word, uint32_t seen, std::chrono::nanoseconds left) {
    const timespec t{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
    // A change of the word since it was read, a signal or the time-out returns at once: the
    // caller looks again either way.
    (void)::syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, seen, &t, nullptr, 0);
}
}  // namespace

void orvaneDriverPlugInMessageQueue::Wake(int count) {
    std::atomic_ref<uint32_t>(m_Signal).fetch_add(1);
    // A taker counts itself a sleeper before it reads the word it sleeps on; both sides are
    // sequentially consistent, so either it sees the new word or this sees it.
    if (m_Sleepers.load() > 0) (void)::syscall(SYS_futex, &m_Signal, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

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

bool orvaneDriverPlugInMessageQueue::AddMessage(std::unique_ptr<OrvaneDriverPlugInMessage> message) {
    if (!message) return false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_fShutDown || m_List.size() >= m_Capacity) return false;  // `message` goes, outside the lock
        m_List.push_back(std::move(message));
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
    Wake(1);
    return true;
}

orvaneDriverPlugInMessageQueue::BatchedWake::BatchedWake() : m_Previous(t_Batch) { t_Batch = this; }

orvaneDriverPlugInMessageQueue::BatchedWake::~BatchedWake() {
    t_Batch = m_Previous;
    for (auto& [queue, count] : m_Pending) queue->Wake(count > size_t(INT_MAX) ? INT_MAX : int(count));
}

std::unique_ptr<OrvaneDriverPlugInMessage> orvaneDriverPlugInMessageQueue::WaitForNextMessageInList() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    const auto deadline = std::chrono::steady_clock::now() + m_WaitSlice;
    ++m_Waiting;
    while (!m_fShutDown && m_List.empty()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        m_Sleepers.fetch_add(1);
        const uint32_t seen = std::atomic_ref<uint32_t>(m_Signal).load();
        lock.unlock();
        FutexWait(&m_Signal, seen, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
        m_Sleepers.fetch_sub(1);
        lock.lock();
    }
    --m_Waiting;
    if (m_fShutDown || m_List.empty()) return nullptr;
    std::unique_ptr<OrvaneDriverPlugInMessage> message = std::move(m_List.front());
    m_List.pop_front();
    return message;
}

std::unique_ptr<OrvaneDriverPlugInMessage> orvaneDriverPlugInMessageQueue::TakeMessage() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_fShutDown || m_List.empty()) return nullptr;
    std::unique_ptr<OrvaneDriverPlugInMessage> message = std::move(m_List.front());
    m_List.pop_front();
    return message;
}

bool orvaneDriverPlugInMessageQueue::IsEmpty() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_fShutDown || m_List.empty();
}

int orvaneDriverPlugInMessageQueue::waiting() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Waiting;
}

void orvaneDriverPlugInMessageQueue::waitForShutDown() {
    std::deque<std::unique_ptr<OrvaneDriverPlugInMessage>> doomed;  // freed outside the lock
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_fShutDown = true;
        doomed.swap(m_List);
    }
    Wake(INT_MAX);
}
