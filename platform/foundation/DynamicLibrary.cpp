// DynamicLibrary.h.
#include "platform/foundation/DynamicLibrary.h"

#include <cstdlib>

#include <dlfcn.h>

namespace zarn::kit {

// Opens a shared library on demand and looks up symbols in it. symbol() goes through open(), which
// keeps the handle in an atomic so that later calls skip the lock; the mutex covers the opening
// and the error text. A failed open stores no handle, so the next call tries again.
std::string DynamicLibrary::resolveName(std::string_view stem, const char* overrideVar) {
    if (overrideVar)
        if (const char* path = std::getenv(overrideVar); path && *path) return path;
    return std::string(stem) + ".so";
}

void* DynamicLibrary::open() {
    if (void* h = m_handle.load(std::memory_order_acquire)) return h;
    std::lock_guard<std::mutex> hold(m_lock);
    if (void* h = m_handle.load(std::memory_order_acquire)) return h;  // another thread opened it
    ::dlerror();
    void* h = ::dlopen(m_name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!h) {
        const char* why = ::dlerror();
        m_error = why ? why : "cannot open " + m_name;
        return nullptr;
    }
    m_error.clear();
    // Release pairs with the acquire loads above: a thread that takes the handle without the lock
    // also sees everything done before this store.
    m_handle.store(h, std::memory_order_release);
    return h;
}

void* DynamicLibrary::symbol(const char* symbol, Status* status) {
    void* h = open();
    if (!h) {
        if (status) *status = Status::NotLoaded;
        return nullptr;
    }
    // dlerror's state is per thread, so no lock is needed around the look-up.
    ::dlerror();
    void* address = ::dlsym(h, symbol);
    if (!address) {
        if (status) *status = Status::NotFound;
        if (const char* why = ::dlerror()) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_error = why;
        }
        return nullptr;
    }
    if (status) *status = Status::Found;
    return address;
}

std::string DynamicLibrary::lastError() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_error;
}

}  // namespace zarn::kit
