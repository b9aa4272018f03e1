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
};

namespace {
bool sameAddress(const AudioObjectPropertyAddress& a, const AudioObjectPropertyAddress& b) {
    return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}
}  // namespace

ListenerRegistry::ListenerRegistry() { start(); }

ListenerRegistry::~ListenerRegistry() { stop(); }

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

void ListenerRegistry::waitUntilNotRunning(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Registration>& reg) {
    // The only calls are on the notification thread; from there the running call is our caller.
    if (std::this_thread::get_id() == m_ThreadId) return;
    auto lastWarning = std::chrono::steady_clock::now();
    while (reg->running > 0 && m_ThreadId != std::thread::id()) {
        auto isMain = m_IsMainThread;
        auto pump = m_Pump;
        if (isMain && pump) {
            lock.unlock();
            const bool onMain = isMain();
            if (onMain) pump();
            lock.lock();
            if (reg->running == 0) break;
        }
        m_Changed.wait_for(lock, std::chrono::milliseconds(5));
        const auto now = std::chrono::steady_clock::now();
        if (reg->running > 0 && now - lastWarning > std::chrono::seconds(5)) {
            lastWarning = now;
            std::fprintf(stderr, "hal: still waiting for a listener call to end before removing it\n");
        }
    }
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
        m_Queue.push_back(Notice{object, address});
    }
    m_Wake.notify_one();
}

bool ListenerRegistry::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_Mutex);
    if (std::this_thread::get_id() == m_ThreadId) return false;
    return m_Changed.wait_for(lock, timeout, [&] { return (m_Queue.empty() && !m_Delivering) || m_Stop; }) && !m_Stop;
}

void ListenerRegistry::start() {
    std::lock_guard lock(m_Mutex);
    if (m_Thread.joinable()) return;
    m_Stop = false;
    m_Thread = std::thread([this] { run(); });
    m_ThreadId = m_Thread.get_id();
}

void ListenerRegistry::stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_Mutex);
        m_Stop = true;
        m_Queue.clear();
        if (std::this_thread::get_id() == m_ThreadId) {
            m_Wake.notify_all();
            return;
        }
        thread = std::move(m_Thread);
    }
    m_Wake.notify_all();
    m_Changed.notify_all();
    if (thread.joinable()) thread.join();
    std::lock_guard lock(m_Mutex);
    m_ThreadId = std::thread::id();
    m_Delivering = false;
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

void ListenerRegistry::run() {
    std::unique_lock lock(m_Mutex);
    for (;;) {
        m_Wake.wait(lock, [&] { return m_Stop || !m_Queue.empty(); });
        if (m_Stop) break;
        const Notice notice = m_Queue.front();
        m_Queue.pop_front();
        m_Delivering = true;
        std::vector<std::shared_ptr<Registration>> targets;
        for (const auto& r : m_Registrations) {
            if (r->object == notice.object && matches(r->address, notice.address)) targets.push_back(r);
        }
        for (const auto& r : targets) {
            // Removed after the snapshot: it must not start any more.
            if (r->removed || m_Stop) continue;
            ++r->running;
            lock.unlock();
            r->proc(notice.object, 1, &notice.address, r->clientData);
            lock.lock();
            --r->running;
            m_Changed.notify_all();
        }
        m_Delivering = false;
        if (m_Queue.empty()) m_Changed.notify_all();
    }
    m_Delivering = false;
    m_Changed.notify_all();
}

}  // namespace zarn::hal
