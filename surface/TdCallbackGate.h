// The registry of client objects that may be called back. The library calls back on its own
// thread while the panel deletes objects on the main thread: a callback runs only while its client
// is registered, holding the gate for its duration, so closing a client waits for a callback of it
// already running and no callback starts afterwards.
#pragma once

#include <mutex>
#include <unordered_set>
#include <utility>

namespace NTandel {

// Any thread. A callback must not wait for the main thread while it holds the gate (post to it
// instead): the main thread may be waiting in Close for that callback to end.
class TdCallbackGate {
public:
    static void Open(const void* client) {
        std::lock_guard<std::recursive_mutex> hold(lock());
        clients().insert(client);
    }
    // Returns once no callback of the client runs (unless called from within one, on its thread).
    static void Close(const void* client) {
        std::lock_guard<std::recursive_mutex> hold(lock());
        clients().erase(client);
    }
    static bool IsOpen(const void* client) {
        std::lock_guard<std::recursive_mutex> hold(lock());
        return clients().count(client) != 0;
    }
    // Runs fn() with the gate held when the client is open; false (nothing run) when it is not.
    template <class Fn>
    static bool Enter(const void* client, Fn&& fn) {
        std::lock_guard<std::recursive_mutex> hold(lock());
        if (!clients().count(client)) return false;
        std::forward<Fn>(fn)();
        return true;
    }

private:
    // Never destroyed: the library's thread may still call back while the process exits.
    static std::recursive_mutex& lock() {
        static auto* m = new std::recursive_mutex;
        return *m;
    }
    static std::unordered_set<const void*>& clients() {
        static auto* s = new std::unordered_set<const void*>;
        return *s;
    }
};

}  // namespace NTandel
