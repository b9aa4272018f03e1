#include "platform/hal/ListenerRegistry.h"

#include <algorithm>
#include <cstdio>

namespace zarn::hal {

struct ListenerRegistry::Registration {
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    AudioObjectPropertyListenerProc proc;
    void* clientData;
    bool removed = false;
    int running = 0;   // calls in progress (0 or 1: there is one notification thread)

    // The one rule for which notices reach this registration: delivery and the idle drop in
    // post() must agree, or a notice would be dropped that a registration wanted.
    [[nodiscard]] bool hears(AudioObjectID noticeObject, const AudioObjectPropertyAddress& noticeAddress) const {
        return object == noticeObject && matches(address, noticeAddress);
    }
};

namespace {
bool sameAddress(const AudioObjectPropertyAddress& a, const AudioObjectPropertyAddress& b) {
    return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}
}  // namespace

ListenerRegistry::ListenerRegistry() { start(); }

ListenerRegistry::~ListenerRegistry() {
    (void)stop();  // the destructor waits for the thread whatever the bound
    std::unique_lock lock(m_Mutex);
    reapAbandoned(lock, true);
}

void ListenerRegistry::reapAbandoned(std::unique_lock<std::mutex>& lock, bool all) {
    if (all) {
        waitPumping(
            lock,
            [&] { return std::all_of(m_Abandoned.begin(), m_Abandoned.end(), [](const Abandoned& a) { return a.exited; }); },
            std::chrono::steady_clock::time_point::max(), "its registry goes");
    }
    std::vector<std::thread> done;
    for (auto it = m_Abandoned.begin(); it != m_Abandoned.end();) {
        if (it->exited) {
            done.push_back(std::move(it->thread));
            it = m_Abandoned.erase(it);
        } else {
            ++it;
        }
    }
    if (done.empty()) return;
    lock.unlock();
    for (auto& t : done) t.join();
    lock.lock();
}

bool ListenerRegistry::matches(const AudioObjectPropertyAddress& registered, const AudioObjectPropertyAddress& notice) {
    if (registered.mSelector != notice.mSelector) return false;
    const bool scopeOk = registered.mScope == notice.mScope || registered.mScope == kAudioObjectPropertyScopeWildcard ||
                         notice.mScope == kAudioObjectPropertyScopeWildcard;
    const bool elementOk = registered.mElement == notice.mElement ||
                           registered.mElement == kAudioObjectPropertyElementWildcard ||
                           notice.mElement == kAudioObjectPropertyElementWildcard;
    return scopeOk && elementOk;
}

void ListenerRegistry::add(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           AudioObjectPropertyListenerProc proc, void* clientData) {
    std::lock_guard lock(m_Mutex);
    for (const auto& r : m_Registrations) {
        if (r->object == object && r->proc == proc && r->clientData == clientData && sameAddress(r->address, address))
            return;
    }
    auto reg = std::make_shared<Registration>();
    reg->object = object;
    reg->address = address;
    reg->proc = proc;
    reg->clientData = clientData;
    m_Registrations.push_back(std::move(reg));
}

size_t ListenerRegistry::size() const {
    std::lock_guard lock(m_Mutex);
    return m_Registrations.size();
}

bool ListenerRegistry::waitPumping(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done,
                                   std::chrono::steady_clock::time_point deadline, const char* what) {
    auto lastWarning = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // A listener may be waiting for the main queue; on its thread, keep the queue running.
        auto isMain = m_IsMainThread;
        auto pump = m_Pump;
        if (isMain && pump) {
            lock.unlock();
            if (isMain()) pump();
            lock.lock();
            if (done()) break;
        }
        m_Changed.wait_for(lock, std::chrono::milliseconds(5));
        const auto now = std::chrono::steady_clock::now();
        if (what && !done() && now - lastWarning > std::chrono::seconds(5)) {
            lastWarning = now;
            std::fprintf(stderr, "hal: still waiting for a listener call to end before %s\n", what);
        }
    }
    return true;
}

void ListenerRegistry::waitUntilNotRunning(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Registration>& reg) {
    // The only calls are on the notification thread; from there the running call is our caller.
    if (std::this_thread::get_id() == m_ThreadId) return;
    waitPumping(
        lock, [&] { return reg->running == 0 || m_ThreadId == std::thread::id(); },
        std::chrono::steady_clock::time_point::max(), "removing it");
}

bool ListenerRegistry::remove(AudioObjectID object, const AudioObjectPropertyAddress& address,
                              AudioObjectPropertyListenerProc proc, void* clientData) {
    std::unique_lock lock(m_Mutex);
    auto it = std::find_if(m_Registrations.begin(), m_Registrations.end(), [&](const auto& r) {
        return r->object == object && r->proc == proc && r->clientData == clientData &&
               sameAddress(r->address, address);
    });
    if (it == m_Registrations.end()) return false;
    auto reg = *it;
    reg->removed = true;
    m_Registrations.erase(it);
    waitUntilNotRunning(lock, reg);
    return true;
}

void ListenerRegistry::clear() {
    std::unique_lock lock(m_Mutex);
    auto all = std::move(m_Registrations);
    m_Registrations.clear();
    for (auto& r : all) r->removed = true;
    for (auto& r : all) waitUntilNotRunning(lock, r);
}

void ListenerRegistry::post(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    {
        std::lock_guard lock(m_Mutex);
        if (m_Stop) return;
        // Registrations are matched at delivery, so a notice queued behind one being delivered
        // waits for what that delivery's listeners register. With nothing queued or being
        // delivered, one that no registration matches would be matched by nothing: it does not
        // wake the thread.
        if (m_Queue.empty() && !m_Delivering &&
            std::none_of(m_Registrations.begin(), m_Registrations.end(),
                         [&](const auto& r) { return r->hears(object, address); }))
            return;
        m_Queue.push_back(Notice{object, address});
    }
    m_Wake.notify_one();
}

bool ListenerRegistry::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_Mutex);
    if (std::this_thread::get_id() == m_ThreadId) return false;
    const bool idle = waitPumping(
        lock, [&] { return (m_Queue.empty() && !m_Delivering) || m_Stop; }, std::chrono::steady_clock::now() + timeout,
        nullptr);
    return idle && !m_Stop;
}

void ListenerRegistry::start() {
    std::unique_lock lock(m_Mutex);
    if (std::this_thread::get_id() != m_ThreadId) reapAbandoned(lock, false);
    if (m_Thread.joinable()) {
        // Stopped from inside a listener and started again there: that thread carries on.
        if (std::this_thread::get_id() == m_ThreadId) {
            m_Stop = false;
            return;
        }
        if (!m_Stop) return;   // running
        // Stopped from inside a listener: let that call end, then join the thread and start anew.
        waitPumping(
            lock, [&] { return m_Exited || !m_Stop || !m_Thread.joinable(); },
            std::chrono::steady_clock::time_point::max(), "restarting notifications");
        if (m_Thread.joinable()) {
            if (!m_Stop) return;   // started again inside that call
            std::thread old = std::move(m_Thread);
            lock.unlock();
            old.join();
            lock.lock();
            if (m_Thread.joinable()) return;
        }
    }
    m_Stop = false;
    m_Exited = false;
    const uint64_t generation = ++m_Generation;
    m_Thread = std::thread([this, generation] { run(generation); });
    m_ThreadId = m_Thread.get_id();
}

bool ListenerRegistry::stop(std::optional<std::chrono::milliseconds> bound) {
    std::unique_lock lock(m_Mutex);
    m_Stop = true;
    m_Queue.clear();
    if (std::this_thread::get_id() == m_ThreadId) {
        m_Wake.notify_all();
        return true;
    }
    m_Wake.notify_all();
    m_Changed.notify_all();
    // The listener that runs now may be waiting for the main queue: keep it running while the
    // notification thread finishes, or the join below would never end.
    const bool exited = waitPumping(
        lock, [&] { return !m_Thread.joinable() || m_Exited; },
        bound ? std::chrono::steady_clock::now() + *bound : std::chrono::steady_clock::time_point::max(),
        "stopping notifications");
    std::thread thread = std::move(m_Thread);
    if (!exited) {
        // Still inside a listener: joining would hang. Its generation is over, so it delivers
        // nothing more when the call returns; it is joined once it has left run().
        std::fprintf(stderr, "hal: a listener call did not end; its thread is joined once it returns\n");
        m_Abandoned.push_back(Abandoned{m_Generation, std::move(thread)});
        ++m_Generation;
    }
    m_ThreadId = std::thread::id();
    m_Delivering = false;
    m_Exited = true;
    reapAbandoned(lock, false);
    lock.unlock();
    if (thread.joinable()) thread.join();
    return exited;
}

bool ListenerRegistry::onNotificationThread() const {
    std::lock_guard lock(m_Mutex);
    return std::this_thread::get_id() == m_ThreadId;
}

void ListenerRegistry::setMainQueuePump(std::function<bool()> isMainThread, std::function<void()> pump) {
    std::lock_guard lock(m_Mutex);
    m_IsMainThread = std::move(isMainThread);
    m_Pump = std::move(pump);
}

void ListenerRegistry::run(uint64_t generation) {
    std::unique_lock lock(m_Mutex);
    auto over = [&] { return m_Stop || m_Generation != generation; };
    for (;;) {
        m_Wake.wait(lock, [&] { return over() || !m_Queue.empty(); });
        if (over()) break;
        const Notice notice = m_Queue.front();
        m_Queue.pop_front();
        m_Delivering = true;
        std::vector<std::shared_ptr<Registration>> targets;
        for (const auto& r : m_Registrations) {
            if (r->hears(notice.object, notice.address)) targets.push_back(r);
        }
        for (const auto& r : targets) {
            // Removed after the snapshot: it must not start any more.
            if (r->removed || over()) continue;
            ++r->running;
            lock.unlock();
            r->proc(notice.object, 1, &notice.address, r->clientData);
            lock.lock();
            --r->running;
            m_Changed.notify_all();
        }
        if (m_Generation != generation) break;   // abandoned by stop(): the state is not ours
        m_Delivering = false;
        if (m_Queue.empty()) m_Changed.notify_all();
    }
    if (m_Generation == generation) {
        m_Delivering = false;
        m_Exited = true;
    } else {
        for (Abandoned& a : m_Abandoned)
            if (a.generation == generation) a.exited = true;
    }
    m_Changed.notify_all();
}

}  // namespace zarn::hal
