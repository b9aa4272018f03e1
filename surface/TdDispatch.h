// The loader of the control-surface library and the per-class dispatch tables: one slot per entry
// point, resolved by name on first use and kept, and the forwarding helpers every wrapper method
// goes through.
#pragma once

#include "surface/TdDynBuffer.h"
#include "surface/TdEntryTable.h"
#include "surface/TdTextUtils.h"
#include "surface/TdTypes.h"

#include <atomic>
#include <utility>

namespace NTandel {

// The address of the library's entry `name`, opening the library ("libTandel2.so", or the full path
// in ZARN_TANDEL_LIB) when it is not open yet; null on failure. `err` (when given) is set to 0, then
// to 46 when the library cannot be opened (the next call tries again) or 47 when it has no such
// entry. Any thread; the library is never closed.
void* GetFuncPtrFromFactory(const char* name, tERR* err);

// One entry point: null until the first successful resolve, then never cleared.
template <typename Fn>
class TdSlot {
public:
    constexpr explicit TdSlot(const char* name) : m_name(name) {}
    TdSlot(const TdSlot&) = delete;
    TdSlot& operator=(const TdSlot&) = delete;

    Fn* Resolve(tERR* err) {
        if (Fn* f = m_fn.load(std::memory_order_acquire)) return f;
        Fn* f = reinterpret_cast<Fn*>(GetFuncPtrFromFactory(m_name, err));
        if (f) m_fn.store(f, std::memory_order_release);
        return f;
    }
    Fn* Filled() const { return m_fn.load(std::memory_order_acquire); }
    const char* Name() const { return m_name; }

private:
    std::atomic<Fn*> m_fn{nullptr};
    const char* const m_name;
};

namespace dispatch {
using namespace abi;
#define TD_SLOT_(name, result, ...) TdSlot<result(__VA_ARGS__)> name{#name};
#define TD_TABLE_(cls) \
    struct cls##DispatchTable { \
        TD_ENTRIES_##cls(TD_SLOT_) \
    }; \
    inline cls##DispatchTable g##cls##DispatchTable;
TD_CLASSES(TD_TABLE_)
#undef TD_TABLE_
#undef TD_SLOT_
}  // namespace dispatch

// ---- Forwarding ---------------------------------------------------------------------------------
// An argument is passed as it is, or, for the adapters below, as their arg() during the call and
// committed (copied out to the caller) after it; nothing is committed when the entry is missing.

namespace fwd {

template <typename T>
decltype(auto) arg(T& v) {
    if constexpr (requires { v.arg(); })
        return v.arg();
    else
        return (v);
}

template <typename T>
void commit(T& v) {
    if constexpr (requires { v.commit(); }) v.commit();
}

// A tTdString argument: a string body with a private inline body for the duration of the call.
class StrIn {
public:
    explicit StrIn(const std::wstring& text) : m_s(text, false) {}
    explicit StrIn(const std::wstring* text) : m_s(text, false) {}
    explicit StrIn(const char* utf8) : m_s(utf8, false) {}
    const TdBufferBody* arg() const { return m_s.Body(); }

private:
    TdDynString m_s;
};

// A string result: an empty buffer handed to the entry; its text (empty when it holds none) is
// copied into `out` after the call, whatever the status.
class StrOut {
public:
    explicit StrOut(std::wstring& out) : m_out(out) {}
    TdBufferBody* arg() { return m_b.Body(); }
    void commit() { m_out = TdDynString(m_b.Body(), false).Text(); }

private:
    TdDynBuffer m_b;
    std::wstring& m_out;
};

// A vector argument of plain values.
template <typename T>
class VecIn {
public:
    explicit VecIn(const std::vector<T>& values) : m_v(values) {}
    const TdBufferBody* arg() const { return m_v.Body(); }

private:
    TdDynVector<T> m_v;
};

// A client-object result: the out pointer is set to null for the call and then receives the
// library's answer; untouched when the entry is missing.
template <class T>
class PtrOut {
public:
    explicit PtrOut(T*& out) : m_out(out) {}
    void** arg() { return &m_p; }
    void commit() { m_out = static_cast<T*>(m_p); }

private:
    void* m_p = nullptr;
    T*& m_out;
};

// An out-value copied to the caller only when the entry was called.
template <class T>
class ValOut {
public:
    explicit ValOut(T& out) : m_out(out), m_v(out) {}
    T* arg() { return &m_v; }
    void commit() { m_out = m_v; }

private:
    T& m_out;
    T m_v;
};

}  // namespace fwd

// Calls the slot's entry with the arguments (adapted as above) and returns its status, or the
// loader's 46/47 when the entry cannot be resolved (45 if the loader set none).
template <typename R, typename... P, typename... A>
tERR Forward(TdSlot<R(P...)>& slot, A&&... a) {
    tERR err = kTdUnresolved;
    auto* f = slot.Resolve(&err);
    if (!f) return err;
    const tERR r = f(fwd::arg(a)...);
    (fwd::commit(a), ...);
    return r;
}

// The same for the methods that answer `otherwise` (45, or 0) instead of the loader's code.
template <typename R, typename... P, typename... A>
tERR ForwardOr(tERR otherwise, TdSlot<R(P...)>& slot, A&&... a) {
    tERR err = kTdUnresolved;
    if (!slot.Resolve(&err)) return otherwise;
    return Forward(slot, std::forward<A>(a)...);
}

// Entries that answer a value, a pointer or nothing: `otherwise` (or nothing) when unresolved.
template <typename R, typename... P, typename... A>
R Call(R otherwise, TdSlot<R(P...)>& slot, A&&... a) {
    tERR err = kTdUnresolved;
    auto* f = slot.Resolve(&err);
    if (!f) return otherwise;
    R r = f(fwd::arg(a)...);
    (fwd::commit(a), ...);
    return r;
}

template <typename... P, typename... A>
void CallVoid(TdSlot<void(P...)>& slot, A&&... a) {
    tERR err = kTdUnresolved;
    if (auto* f = slot.Resolve(&err)) f(fwd::arg(a)...);
}

// Whether the slot's entry resolves now (resolving it if not filled yet).
template <typename Fn>
bool Resolves(TdSlot<Fn>& slot) {
    tERR err = kTdUnresolved;
    return slot.Resolve(&err) != nullptr;
}

}  // namespace NTandel
