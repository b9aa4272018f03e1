// A blocking first-in, first-out queue of received messages between a receive thread and a worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessage.h"

// Any thread may add; workers take. The queue owns what it holds. A shutdown wakes every waiter.
// It holds at most `capacity` messages, so a sender that outpaces the taker cannot grow it without
// bound.
class orvaneDriverPlugInMessageQueue {
public:
    // waitSlice: how long one WaitForNextMessageInList waits at most (tests pass a longer one).
    explicit orvaneDriverPlugInMessageQueue(size_t capacity = kUnbounded,
                                            std::chrono::milliseconds waitSlice = kWaitSlice);
    ~orvaneDriverPlugInMessageQueue();
    orvaneDriverPlugInMessageQueue(const orvaneDriverPlugInMessageQueue&) = delete;
    orvaneDriverPlugInMessageQueue& operator=(const orvaneDriverPlugInMessageQueue&) = delete;

    // Appends and wakes one waiter, true. After shutdown, or when the queue is full, the message
    // is dropped instead and the result is false.
    [[nodiscard]] bool AddMessage(std::unique_ptr<OrvaneDriverPlugInMessage> message);
    // While one lives on a thread, the messages that thread adds wake their takers only when it
    // ends, once per queue: the frames of one read (a response and the notices that came with
    // it, a burst of requests) cost one wake-up per worker instead of one each. Every queue added
    // to must outlive it.
    class BatchedWake {
    public:
        BatchedWake();
        ~BatchedWake();
        BatchedWake(const BatchedWake&) = delete;
        BatchedWake& operator=(const BatchedWake&) = delete;

    private:
        friend class orvaneDriverPlugInMessageQueue;
        BatchedWake* m_Previous;
        // Queues added to, with how many messages each; a handful at most.
        std::vector<std::pair<orvaneDriverPlugInMessageQueue*, size_t>> m_Pending;
    };
    // The oldest message, or null after about one second with nothing queued or once the queue is
    // shut down.
    std::unique_ptr<OrvaneDriverPlugInMessage> WaitForNextMessageInList();
    // The oldest message at once: null when none is queued or once the queue is shut down.
    std::unique_ptr<OrvaneDriverPlugInMessage> TakeMessage();
    [[nodiscard]] bool IsEmpty();
    // Marks the queue shut down, deletes what it holds and wakes every waiter.
    void waitForShutDown();
    // Threads inside WaitForNextMessageInList now.
    int waiting();

    static constexpr std::chrono::seconds kWaitSlice{1};
    static constexpr size_t kUnbounded = ~size_t{0};

private:
    // Wakes up to `count` takers (all for a shutdown).
    void Wake(int count);

    const size_t m_Capacity;
    const std::chrono::milliseconds m_WaitSlice;
    std::mutex m_Mutex;
    // Takers sleep on this word (a futex) outside the mutex, not on a condition variable: a taker
    // woken from one takes the mutex back marked contended, and its unlock then costs a system
    // call on every message. Bumped after every addition, read under the mutex before sleeping.
    alignas(4) uint32_t m_Signal = 0;
    std::atomic<int> m_Sleepers{0};
    bool m_fShutDown = false;
    int m_Waiting = 0;
    std::deque<std::unique_ptr<OrvaneDriverPlugInMessage>> m_List;
};
