// Property listeners of the HAL host and the one notification thread that delivers notices to them.
#pragma once

#include "platform/base/CoreAudioTypes.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zarn::hal {

// Every public method may be called from any thread, also from inside a listener. Listeners run
// on the notification thread only, one notice at a time, in posting order; no lock of the registry
// is held while a listener runs.
class ListenerRegistry {
public:
    ListenerRegistry();
    ~ListenerRegistry();
    ListenerRegistry(const ListenerRegistry&) = delete;
    ListenerRegistry& operator=(const ListenerRegistry&) = delete;

    // The matching rule: selector equal; scope equal or either '****'; element equal or either
    // 0xFFFFFFFF.
    [[nodiscard]] static bool matches(const AudioObjectPropertyAddress& registered, const AudioObjectPropertyAddress& notice);

    // Registers once per distinct (object, address, proc, client data).
    void add(AudioObjectID object, const AudioObjectPropertyAddress& address, AudioObjectPropertyListenerProc proc,
             void* clientData);
    // Takes the registration out. Unless called on the notification thread, returns only when no
    // call of it runs (on the main-queue thread it runs `pump` while it waits, so a listener that
    // waits for the main queue can finish). False when there was no such registration.
    [[nodiscard]] bool remove(AudioObjectID object, const AudioObjectPropertyAddress& address, AudioObjectPropertyListenerProc proc,
                void* clientData);
    // Removes every registration, waiting as remove() does.
    void clear();
    // Registrations held now.
    size_t size() const;

    // Queues one notice for delivery; thread-safe and never blocks on a listener.
    void post(AudioObjectID object, const AudioObjectPropertyAddress& address);

    // True once every queued notice was delivered and no listener runs; false after `timeout`
    // or when called on the notification thread. On the main-queue thread it runs `pump` while
    // it waits, as remove() does.
    bool waitIdle(std::chrono::milliseconds timeout);

    // Starts the notification thread (the constructor does); stop() drops queued notices and joins
    // it (not when called on the notification thread itself, which only asks it to stop). A
    // listener still running may wait for the main queue, so on the main-queue thread stop() runs
    // `pump` while it waits. With a bound, a listener that has not returned by then keeps its
    // thread (false): the registry still owns that thread, never lets it deliver again, and joins
    // it once the call returns (at the next start() or stop(), or in the destructor, which waits
    // for it because the thread uses this object).
    void start();
    [[nodiscard]] bool stop(std::optional<std::chrono::milliseconds> bound = std::nullopt);

    [[nodiscard]] bool onNotificationThread() const;

    // How remove() tells the main-queue thread, and what it runs there between checks while it
    // waits. Unset: it only waits.
    void setMainQueuePump(std::function<bool()> isMainThread, std::function<void()> pump);

private:
    struct Registration;
    struct Notice {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
    };

    // A notification thread that stop() gave up waiting for, still inside a listener.
    struct Abandoned {
        uint64_t generation;
        std::thread thread;
        bool exited = false;   // it left run(): joining it cannot block
    };

    void run(uint64_t generation);
    // Joins the abandoned threads that have left run(); with `all`, waits for the others first.
    void reapAbandoned(std::unique_lock<std::mutex>& lock, bool all);
    void waitUntilNotRunning(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Registration>& reg);
    // Waits under `lock` until done() or the deadline; on the main-queue thread it runs `pump`
    // between checks. `what` names the wait in a warning every 5 s (none when null).
    bool waitPumping(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done,
                     std::chrono::steady_clock::time_point deadline, const char* what);

    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;       // notices queued or stop asked
    std::condition_variable m_Changed;    // a call ended or the queue drained
    std::vector<std::shared_ptr<Registration>> m_Registrations;   // in adding order
    std::deque<Notice> m_Queue;
    bool m_Delivering = false;
    bool m_Stop = false;
    bool m_Exited = true;          // the current thread has left run() (or none was started)
    uint64_t m_Generation = 0;     // one per started thread; an abandoned thread stops on a change
    std::thread::id m_ThreadId;
    std::function<bool()> m_IsMainThread;
    std::function<void()> m_Pump;
    std::vector<Abandoned> m_Abandoned;
    std::thread m_Thread;   // last: started after the members it uses
};

}  // namespace zarn::hal
