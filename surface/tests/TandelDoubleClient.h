// Tests' handle on the test double of the control-surface library: opens the same library the
// wrapper loads (ZARN_TANDEL_LIB, else the built double) and resolves its test interface.
#pragma once

#include "surface/tests/double/TandelDouble.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace surfacetest {

// Turns the double's C functions into C++ calls through which a test scripts answers, fires events
// and inspects what the wrapper did. One process-wide instance holds the library handle; the
// methods that talk to the double look up their function by name on each call through fn(), and
// strings come back through text(). The class keeps no state but that handle: log, counters and
// scripts live in the loaded library, so test and wrapper see the same ones only when both open
// the same file. A test usually resets, makes its calls, waits with waitIdle() and then reads the
// log or counters.
class TandelDouble {
public:
    static TandelDouble& get() {
        // Built on the first call, so ZARN_TANDEL_LIB must be set and its file must exist by then;
        // a later change of the variable alters path() but not the library already opened here.
        static TandelDouble d;
        return d;
    }
    static std::string path() {
        const char* env = std::getenv("ZARN_TANDEL_LIB");
        // An empty variable counts as unset and falls back to the built double.
        return env && *env ? env : TANDEL_DOUBLE;
    }

    void reset() { fn<decltype(ztdd_reset)>("ztdd_reset")(); }
    std::string dump() { return text([&](char* b, size_t n) { return fn<decltype(ztdd_dump)>("ztdd_dump")(b, n); }); }
    std::string describe(void* h) {
        return text([&](char* b, size_t n) { return fn<decltype(ztdd_describe)>("ztdd_describe")(h, b, n); });
    }
    std::vector<std::string> log() {
        std::vector<std::string> lines;
        // The count is taken once, so lines logged during the loop are not returned. Call
        // waitIdle() first when callbacks may still be running.
        const size_t count = fn<decltype(ztdd_log_count)>("ztdd_log_count")();
        for (size_t i = 0; i < count; ++i)
            lines.push_back(text([&](char* b, size_t n) { return fn<decltype(ztdd_log_line)>("ztdd_log_line")(i, b, n); }));
        return lines;
    }
    void clearLog() { fn<decltype(ztdd_log_clear)>("ztdd_log_clear")(); }
    int64_t counter(const std::string& name) { return fn<decltype(ztdd_counter)>("ztdd_counter")(name.c_str()); }

    void inject(const char* entry, uint32_t status, int32_t repeat = 1) {
        fn<decltype(ztdd_inject)>("ztdd_inject")(entry, status, repeat);
    }
    // Opens a script for one entry. The value, text and end calls that follow carry no entry name,
    // so they belong between this call and scriptEnd().
    void scriptBegin(const char* entry, uint32_t status, int32_t repeat = 1) {
        fn<decltype(ztdd_script_begin)>("ztdd_script_begin")(entry, status, repeat);
    }
    template <typename T>
    void scriptValue(const T& v) {
        // Hands over the object's raw bytes, so T must be a plain type laid out as the entry
        // expects; a uint32_t passes 4 bytes.
        scriptBytes(&v, sizeof v);
    }
    template <typename T>
    void scriptVector(const std::vector<T>& v) {
        // Only the elements' bytes go over, without a count: three uint16_t values make 6 bytes.
        scriptBytes(v.data(), v.size() * sizeof(T));
    }
    void scriptBytes(const void* p, size_t n) { fn<decltype(ztdd_script_bytes)>("ztdd_script_bytes")(p, n); }
    void scriptText(const char* utf8) { fn<decltype(ztdd_script_text)>("ztdd_script_text")(utf8); }
    void scriptTexts(const std::vector<const char*>& texts) {
        fn<decltype(ztdd_script_texts)>("ztdd_script_texts")(texts.data(), texts.size());
    }
    void scriptEnd() { fn<decltype(ztdd_script_end)>("ztdd_script_end")(); }
    void scriptClear(const char* entry) { fn<decltype(ztdd_script_clear)>("ztdd_script_clear")(entry); }

    // Events posted from the calling thread run on the double's callback thread `lane` (0 or 1).
    void useLane(int32_t lane) { fn<decltype(ztdd_use_lane)>("ztdd_use_lane")(lane); }
    bool move(void* primitive, uint32_t index, int32_t event = 43) {
        return fn<decltype(ztdd_move)>("ztdd_move")(primitive, index, event) != 0;
    }
    bool firePrimitive(void* primitive, int32_t event, const uint32_t values[4], uint32_t valueIndex,
                       const ztdd_record* record, bool withClient) {
        return fn<decltype(ztdd_fire_primitive)>("ztdd_fire_primitive")(primitive, event, values, valueIndex, record,
                                                                        withClient ? 1 : 0) != 0;
    }
    bool fireControl(void* control, int32_t event, const uint32_t values[3], const ztdd_record* record) {
        return fn<decltype(ztdd_fire_control)>("ztdd_fire_control")(control, event, values, record) != 0;
    }
    bool fireProcessor(void* processor, int32_t event, uint32_t value, const ztdd_record* record) {
        return fn<decltype(ztdd_fire_processor)>("ztdd_fire_processor")(processor, event, value, record) != 0;
    }
    bool fireConfirm(void* primitive, const uint32_t values[4], uint16_t value) {
        return fn<decltype(ztdd_fire_confirm)>("ztdd_fire_confirm")(primitive, values, value) != 0;
    }
    bool fireNode(void* node, int32_t event, const ztdd_record* r1, const ztdd_record* r2, const ztdd_record* r3,
                  int32_t result) {
        return fn<decltype(ztdd_fire_node)>("ztdd_fire_node")(node, event, r1, r2, r3, result) != 0;
    }
    bool drop(void* handle) { return fn<decltype(ztdd_drop)>("ztdd_drop")(handle) != 0; }
    // False means the double was not idle within the timeout, one minute by default; assert on the
    // result before reading the log.
    bool waitIdle(int32_t timeoutMs = 60000) { return fn<decltype(ztdd_wait_idle)>("ztdd_wait_idle")(timeoutMs) != 0; }
    std::string lastEvent() {
        return text([&](char* b, size_t n) { return fn<decltype(ztdd_last_event)>("ztdd_last_event")(b, n); });
    }
    uint32_t lastConfirmValue() { return fn<decltype(ztdd_last_confirm_value)>("ztdd_last_confirm_value")(); }

    void* find(const std::string& path) { return fn<decltype(ztdd_find)>("ztdd_find")(path.c_str()); }
    void* clientOf(void* h) { return fn<decltype(ztdd_client_of)>("ztdd_client_of")(h); }
    bool alive(void* h) { return fn<decltype(ztdd_alive)>("ztdd_alive")(h) != 0; }
    std::vector<void*> children(void* h) {
        // Asked with no buffer first, just for the count that sizes the vector; the second call
        // fills it and is bounded by that size.
        const size_t n = fn<decltype(ztdd_children)>("ztdd_children")(h, nullptr, 0);
        std::vector<void*> out(n);
        fn<decltype(ztdd_children)>("ztdd_children")(h, out.data(), out.size());
        return out;
    }
    void* parent(void* h) { return fn<decltype(ztdd_parent)>("ztdd_parent")(h); }
    ztdd_primitive_info primitive(void* h) {
        ztdd_primitive_info info{};
        info.valueType = -2;  // unknown handle
        // The call's own result is dropped, so the preset valueType is what tells the caller that
        // nothing was filled in.
        fn<decltype(ztdd_primitive_state)>("ztdd_primitive_state")(h, &info);
        return info;
    }
    bool entry(void* h, uint32_t index, double* value, std::string* text) {
        char buffer[512];
        const int ok = fn<decltype(ztdd_primitive_entry)>("ztdd_primitive_entry")(h, index, value, buffer, sizeof buffer);
        // The buffer is not initialised, so it is read only after success; on failure the caller's
        // string keeps its old content. A null text skips the copy.
        if (ok && text) *text = buffer;
        return ok != 0;
    }
    bool attribute(void* h, int32_t id, int32_t* value) {
        return fn<decltype(ztdd_attribute_int)>("ztdd_attribute_int")(h, id, value) != 0;
    }
    std::string attributeText(void* h, int32_t id) {
        return text([&](char* b, size_t n) { return fn<decltype(ztdd_attribute_text)>("ztdd_attribute_text")(h, id, b, n); });
    }
    std::string persistenceId(void* h) {
        return text([&](char* b, size_t n) { return fn<decltype(ztdd_persistence_id)>("ztdd_persistence_id")(h, b, n); });
    }
    bool nodeRegistered(void* node) { return fn<decltype(ztdd_node_registered)>("ztdd_node_registered")(node) != 0; }

private:
    TandelDouble() {
        // RTLD_LOCAL keeps the double's symbols out of the global scope, so they are reached
        // through this handle. Opening a file the process has already loaded yields that same
        // loaded copy, with its state.
        m_handle = ::dlopen(path().c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!m_handle) {
            std::fprintf(stderr, "cannot open the test double %s: %s\n", path().c_str(), ::dlerror());
            std::abort();
        }
    }
    // F is the function's declared type, taken with decltype at the call site. The cast is
    // unchecked, so the name string must match that declaration. Callers invoke the result at
    // once, which is why a missing symbol aborts instead of returning null.
    template <typename F>
    F* fn(const char* name) {
        void* p = ::dlsym(m_handle, name);
        if (!p) {
            std::fprintf(stderr, "the test double has no %s\n", name);
            std::abort();
        }
        return reinterpret_cast<F*>(p);
    }
    template <typename Read>
    static std::string text(Read read) {
        std::vector<char> buffer(256);
        size_t n = read(buffer.data(), buffer.size());
        // The reader returns the text's full length without the terminator, so a result that
        // reaches the buffer size means it was cut. A length of 255 fits the first 256 bytes; 256
        // leads to a second read with 257.
        if (n >= buffer.size()) {
            buffer.resize(n + 1);
            n = read(buffer.data(), buffer.size());
        }
        // The length is clamped again because the text may have grown between the two reads; the
        // string then ends at what the buffer holds.
        return std::string(buffer.data(), n < buffer.size() ? n : buffer.size() - 1);
    }

    void* m_handle = nullptr;
};

}  // namespace surfacetest
