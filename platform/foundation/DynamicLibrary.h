// A shared library opened by name at first use: the open is retried by every call until it
// succeeds (the library may be installed while the application runs) and the library is never
// closed, so resolved entry points stay valid for the life of the process.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace zarn::kit {

// Every method may be called from any thread.
class DynamicLibrary {
public:
    enum class [[nodiscard]] Status {
        Found,
        NotLoaded,  // the library cannot be opened (now)
        NotFound,   // the library has no such symbol
    };

    // The name to open: the value of the environment variable `overrideVar` when set and not
    // empty (a full path), else "<stem>.so", found through the loader's search path.
    static std::string resolveName(std::string_view stem, const char* overrideVar);

    explicit DynamicLibrary(std::string name) : m_name(std::move(name)) {}
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    const std::string& name() const { return m_name; }
    // The handle, opening the library (lazy binding, local symbols) when it is not open yet; null
    // when that fails, with the loader's reason in lastError().
    void* open();
    bool isLoaded() const { return m_handle.load(std::memory_order_acquire) != nullptr; }
    // The address of `symbol`, opening the library first; null with the status when not found.
    void* symbol(const char* symbol, Status* status = nullptr);
    std::string lastError() const;

private:
    const std::string m_name;
    std::atomic<void*> m_handle{nullptr};
    mutable std::mutex m_lock;  // serialises opens and guards m_error
    std::string m_error;
};

// One entry point of a DynamicLibrary, resolved on first use and kept once found (a failed look-up
// is retried by the next call).
template <typename F>
class LazySymbol {
public:
    LazySymbol(DynamicLibrary& library, const char* name) : m_library(library), m_name(name) {}

    // The function, or null (status says why).
    F* get(DynamicLibrary::Status* status = nullptr) {
        if (F* f = m_fn.load(std::memory_order_acquire)) {
            if (status) *status = DynamicLibrary::Status::Found;
            return f;
        }
        F* f = reinterpret_cast<F*>(m_library.symbol(m_name, status));
        if (f) m_fn.store(f, std::memory_order_release);
        return f;
    }
    const char* name() const { return m_name; }

private:
    DynamicLibrary& m_library;
    const char* const m_name;
    std::atomic<F*> m_fn{nullptr};
};

}  // namespace zarn::kit
