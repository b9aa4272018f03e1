// A blocking first-in, first-out queue of received messages between a receive thread and a worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

class OrvaneDriverPlugInMessage;

// Any thread may add; workers take. The queue owns what it holds. A shutdown wakes every waiter.
class orvaneDriverPlugInMessageQueue {
public:
    orvaneDriverPlugInMessageQueue();
    ~orvaneDriverPlugInMessageQueue();
    orvaneDriverPlugInMessageQueue(const orvaneDriverPlugInMessageQueue&) = delete;
    orvaneDriverPlugInMessageQueue& operator=(const orvaneDriverPlugInMessageQueue&) = delete;

    // Appends and wakes one waiter; after shutdown the message is deleted instead.
    void AddMessage(OrvaneDriverPlugInMessage* message);
    // The oldest message (the caller owns it), or null after about one second with nothing queued
    // or once the queue is shut down.
    OrvaneDriverPlugInMessage* WaitForNextMessageInList();
    // Marks the queue shut down, deletes what it holds and wakes every waiter.
    void waitForShutDown();

    static constexpr std::chrono::seconds kWaitSlice{1};

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_fShutDown = false;
    std::deque<OrvaneDriverPlugInMessage*> m_List;
};
