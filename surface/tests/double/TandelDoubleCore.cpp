// The test double's state, allocator, callback thread and test interface.
#include "surface/tests/double/TandelDoubleCore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the double's simulated objects, call log, scripts and counters in one State guarded by the
// mutex m, and runs client callbacks on two lazily started lanes. A library entry goes through
// State::record, which logs the call and hands back a scripted answer if one is queued. A
// test-side event goes through postEvent: under the lock it resolves its target and marks the
// handles it involves as in flight, then it calls the client unlocked and stores what came back.
// State::destroy waits on those marks, so an object is not erased while a callback on another lane
// still involves it.
#define ZTDD_API extern "C" __attribute__((visibility("default")))

namespace ztdd {

namespace {

// Indexed by int(Entry), so the order of this list has to stay that of the Entry enumeration.
const char* const kNames[] = {
#define ZTDD_NAME(name, ...) #name,
    TD_ALL_ENTRIES(ZTDD_NAME)
#undef ZTDD_NAME
};

// Atomics rather than State counters, because the allocator functions travel inside bodies and can
// be called from any thread without m. ztdd_reset leaves them alone, so a leak test compares a
// reading before with one after.
std::atomic<int64_t> gAllocLive{0}, gAllocTotal{0}, gFreeTotal{0};

// Past this many lines record stores nothing more and raises "log.dropped" instead; the "calls"
// counters keep counting.
constexpr size_t kMaxLogLines = 1000000;

std::string hex(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, "%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return b;
}

// Returns the full length, not the copied one, so a caller can notice a cut: "abcdefg" into 5
// bytes writes "abcd" and a terminator and returns 7. The cut counts bytes and can fall inside a
// multi-byte UTF-8 character.
size_t copyOut(const std::string& s, char* buffer, size_t size) {
    if (buffer && size) {
        const size_t n = s.size() < size - 1 ? s.size() : size - 1;
        std::memcpy(buffer, s.data(), n);
        buffer[n] = 0;
    }
    return s.size();
}

}  // namespace

const char* entryName(Entry e) { return kNames[int(e)]; }

// Answers -1 for null or an unknown name; the script functions use that value to discard the
// script.
int entryByName(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < int(Entry::kCount); ++i)
        if (std::strcmp(kNames[i], name) == 0) return i;
    return -1;
}

// A request for 0 bytes still gets a 1-byte block, so null always means failure. Failed requests
// are not counted.
void* countingAllocate(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (p) ++gAllocLive, ++gAllocTotal;
    return p;
}

// A resized block is still one live block, so the counters stay as they are unless the call turns
// into an allocation (null pointer) or a free (size 0). If realloc fails, the old block stays
// valid and counted, and the caller still owns it.
void* countingReallocate(void* p, size_t size) {
    if (!p) return countingAllocate(size);
    if (size == 0) {
        countingFree(p);
        return nullptr;
    }
    return std::realloc(p, size);
}

// Takes blocks of countingAllocate or countingReallocate; any other pointer would also throw
// "alloc.live" off.
void countingFree(void* p) {
    if (!p) return;
    --gAllocLive, ++gFreeTotal;
    std::free(p);
}

// Treats each wchar_t as one whole code point, as with a 32-bit wchar_t. For example 0x20AC falls
// in the three-byte range and becomes E2 82 AC. Values are encoded without a validity check.
std::string toUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t w : text) {
        const uint32_t c = uint32_t(w);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Inverse of toUtf8; null gives an empty text.
std::wstring fromUtf8(const char* utf8) {
    std::wstring out;
    if (!utf8) return out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
        uint32_t c = *s++;
        // The lead byte tells how many continuation bytes follow, and the mask below strips its
        // length bits: E2 means 2 more, and E2 & 0x0F leaves 2. The continuation loop stops at the
        // first byte that is not 10xxxxxx, the terminator included, so a sequence cut short does
        // not run past the end of the string.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) c &= (0x3F >> extra);
        while (extra-- > 0 && (*s & 0xC0) == 0x80) c = (c << 6) | (*s++ & 0x3F);
        out += wchar_t(c);
    }
    return out;
}

// The body's size is in bytes, four to a character. Reading ends at the terminator or at the size,
// whichever comes first, so an unterminated body is read only up to its size.
std::wstring bodyText(const TdBufferBody* body) {
    if (!body || !body->data) return {};
    const auto* p = static_cast<const wchar_t*>(body->data);
    std::wstring out;
    for (uint64_t i = 0; i < body->size / 4 && p[i]; ++i) out += p[i];
    return out;
}

std::string bodyHex(const TdBufferBody* body) {
    if (!body || !body->data) return {};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const uint8_t*>(body->data);
    // Keeps log lines bounded: at most 512 bytes are written out, and a longer body ends in "...".
    const uint64_t n = body->size < 512 ? body->size : 512;
    for (uint64_t i = 0; i < n; ++i) out += digits[p[i] >> 4], out += digits[p[i] & 15];
    if (body->size > n) out += "...";
    return out;
}

// Replaces a body's content through the body's own function pointers, so the buffer stays with the
// allocator that will later free it. A body that already has data is reallocated, an empty one
// allocated; a missing function counts as failure. Size 0 leaves the body with null data and size
// 0.
bool bodyWrite(TdBufferBody* body, const void* bytes, size_t size) {
    if (!body) return false;
    void* p = nullptr;
    if (body->data)
        p = body->reallocate ? body->reallocate(body->data, size) : nullptr;
    else if (size)
        p = body->allocate ? body->allocate(size) : nullptr;
    // Returns before touching the body: after a failed reallocation the old buffer is still valid,
    // and data and size still describe it.
    if (!p && size) return false;
    body->data = p;
    body->size = p ? size : 0;
    if (size) std::memcpy(p, bytes, size);
    return true;
}

// The terminator is part of the stored size: "ab" becomes 12 bytes.
bool bodyWriteText(TdBufferBody* body, const std::wstring& text) {
    std::vector<wchar_t> units(text.begin(), text.end());
    units.push_back(0);
    return bodyWrite(body, units.data(), units.size() * 4);
}

// Makes two counted blocks, the body itself and its characters, so "alloc.live" rises by 2. The
// caller owns both and gives them back with takeOverBody.
TdBufferBody* newTextBody(const std::wstring& text) {
    auto* body = static_cast<TdBufferBody*>(countingAllocate(sizeof(TdBufferBody)));
    *body = TdBufferBody{kTdBodyLayout, nullptr, 0, countingAllocate, countingReallocate, countingFree};
    bodyWriteText(body, text);
    return body;
}

// Frees the data before the body, because the body holds both the data pointer and the free
// function. Works for client bodies too, since it uses the function the body brings along; a body
// without one is left as it is.
void takeOverBody(TdBufferBody* body) {
    if (!body) return;
    if (body->free) {
        if (body->data) body->free(body->data);
        body->free(body);
    }
}

// ---- State ----------------------------------------------------------------------------------------

State& State::get() {
    // Never destroyed: the client may still call entries while the process exits.
    static State* s = new State();
    return *s;
}

namespace {
// Joins the callback thread when the library's statics go at exit.
struct Joiner {
    ~Joiner() { State::get().stopThread(); }
} gJoiner;
}  // namespace

// The instance object is made once here and survives ztdd_reset, so its handle stays the same for
// the life of the process.
State::State() {
    Obj& i = make(Kind::Instance, "Tandel", nullptr);
    instance = i.handle;
}

// Uses the handle purely as a map key and never dereferences it, so a stale or made-up handle
// simply gives null. Expects m to be held, and the pointer is good only until the lock is released
// or the object is erased.
Obj* State::find(void* handle) {
    auto it = objects.find(handle);
    return it == objects.end() ? nullptr : it->second.get();
}

// A live handle of another kind is answered like an unknown one.
Obj* State::find(void* handle, Kind kind) {
    Obj* o = find(handle);
    return o && o->kind == kind ? o : nullptr;
}

// Adds an object without linking it: parent and children are for the caller to set. The reference
// stays valid while other objects are added, because the map owns the object through a unique_ptr.
Obj& State::make(Kind kind, const std::string& klass, void* client) {
    auto o = std::make_unique<Obj>();
    o->kind = kind;
    o->klass = klass;
    o->client = client;
    // Unique and never reused, and never a valid address.
    o->handle = reinterpret_cast<void*>(uintptr_t(0x5d0000000000ull) + (m_nextHandle++) * 0x40);
    Obj& ref = *o;
    objects.emplace(ref.handle, std::move(o));
    return ref;
}

// Removes the handle from the parent's child list as well as clearing the back link, so the list
// keeps no entry for an object that is about to be erased. Without a living parent only the link
// is cleared.
void State::detachFromParent(Obj& o) {
    if (Obj* p = find(o.parent)) {
        auto& c = p->children;
        for (auto it = c.begin(); it != c.end();)
            it = *it == o.handle ? c.erase(it) : it + 1;
    }
    o.parent = nullptr;
}

// `hold` must own m on entry and owns it again on return, but waiting for a callback releases it
// in between, so the state may change during this call. A control takes its primitives with it;
// other children stay alive without a parent and show up as roots in ztdd_dump.
void State::destroy(void* handle, std::unique_lock<std::mutex>& hold) {
    Obj* o = find(handle);
    if (!o) return;
    // No callback into the object after its destructor returned: wait for one that involves it
    // (unless this is that callback's own thread calling back in).
    if (inflightElsewhere(handle)) {
        ++counters["inflight.waits"];
        // One deadline for the whole wait: wake-ups by unrelated events do not extend it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (inflightElsewhere(handle))
            if (cv.wait_until(hold, deadline) == std::cv_status::timeout && inflightElsewhere(handle)) {
                std::fprintf(stderr, "tandel double: a callback did not return in 60 s\n");
                std::abort();
            }
        // The wait released the lock, so another thread may have destroyed the object meanwhile
        // and the earlier pointer may dangle.
        o = find(handle);
        if (!o) return;
    }
    detachFromParent(*o);
    // Iterates over a copy, because destroying a child removes it from o->children through
    // detachFromParent and would invalidate the iterators.
    std::vector<void*> children = o->children;
    for (void* c : children) {
        Obj* child = find(c);
        if (!child) continue;
        if (o->kind == Kind::Control && child->kind == Kind::Primitive)
            destroy(c, hold);  // a control's primitives go with it
        else
            child->parent = nullptr;
    }
    objects.erase(handle);
}

// Finds the processor that holds a control, and the numbers its callbacks report. A cell of an
// array goes by the array's id and its own position: the third cell of array 12 gives controlId 12
// and cellIndex 2. A control outside an array gives its own id and 0. Null means it is not
// attached to a processor; both out-values are written even then.
Obj* State::processorOf(Obj& control, uint32_t& controlId, uint32_t& cellIndex) {
    controlId = control.controlId;
    cellIndex = 0;
    Obj* parent = find(control.parent);
    if (parent && parent->kind == Kind::Control && parent->isArray) {
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i] == control.handle) cellIndex = uint32_t(i);
        controlId = parent->controlId;
        parent = find(parent->parent);
    }
    return parent && parent->kind == Kind::Processor ? parent : nullptr;
}

// One line without a line break. Optional parts appear only once they carry something: modes are
// negative until set, and a freeze depth of 0 is left out. Expects m to be held.
std::string State::describe(const Obj& o) const {
    std::string s;
    switch (o.kind) {
        case Kind::Instance: s = "instance"; break;
        case Kind::Node: s = "node"; break;
        case Kind::Processor: s = "processor"; break;
        case Kind::Control: s = "control " + o.klass; break;
        case Kind::Primitive: s = "primitive " + std::to_string(o.primitiveIndex) + " " + o.klass; break;
        case Kind::TableManager: s = "tablemanager"; break;
        case Kind::Other: s = o.klass; break;
    }
    s += " h=" + hex(o.handle);
    if (!o.persistenceId.empty()) s += " pid=\"" + toUtf8(o.persistenceId) + "\"";
    if (o.hasId) s += " id=" + std::to_string(o.controlId);
    if (o.kind == Kind::Node) s += std::string(" registered=") + (o.registered ? "1" : "0");
    if (o.frozen) s += " frozen=" + std::to_string(o.frozen);
    if (o.switchMode >= 0) s += " switchmode=" + std::to_string(o.switchMode);
    if (!o.intAttrs.empty() || !o.textAttrs.empty()) {
        s += " attrs{";
        bool first = true;
        for (const auto& [k, v] : o.intAttrs) s += (first ? "" : " ") + std::to_string(k) + "=" + std::to_string(v), first = false;
        for (const auto& [k, v] : o.textAttrs)
            s += (first ? "" : " ") + std::to_string(k) + "=\"" + toUtf8(v) + "\"", first = false;
        s += "}";
    }
    for (const auto& [surface, path] : o.appsets) s += " appset[" + surface + "]=\"" + toUtf8(path) + "\"";
    if (o.kind == Kind::Primitive) {
        s += " type=" + std::to_string(o.valueType) + " size=" + std::to_string(o.table.size()) +
             " index=" + std::to_string(o.current);
        char v[32];
        std::snprintf(v, sizeof v, "%g", o.currentValue);
        s += std::string(" value=") + v;
        if (o.ringMode >= 0) s += " ring=" + std::to_string(o.ringMode);
        if (o.primitiveSwitchMode >= 0) s += " switch=" + std::to_string(o.primitiveSwitchMode);
        if (!o.table.empty()) {
            s += " table[";
            // Only the first eight entries are written; the "size=" part still gives the full
            // count and " ..." marks the cut.
            const size_t shown = o.table.size() < 8 ? o.table.size() : 8;
            for (size_t i = 0; i < shown; ++i) {
                std::snprintf(v, sizeof v, "%g", o.table[i].value);
                s += (i ? " " : "") + std::string(v);
                if (!o.table[i].textLong.empty()) s += ":\"" + toUtf8(o.table[i].textLong) + "\"";
            }
            if (shown < o.table.size()) s += " ...";
            s += "]";
        }
    }
    return s;
}

// Depth-first, two spaces per level. A child handle that is no longer in the map is skipped.
void State::dump(const Obj& o, int depth, std::string& out) const {
    out += std::string(size_t(depth) * 2, ' ') + describe(o) + "\n";
    for (void* c : o.children) {
        auto it = objects.find(c);
        if (it != objects.end()) dump(*it->second, depth + 1, out);
    }
}

// Called for an entry call with its finished log line. An empty answer tells the entry to do its
// real work; otherwise it answers from the returned script. Takes m itself, so the caller must not
// hold it.
std::optional<Script> State::record(Entry e, std::string line) {
    std::lock_guard<std::mutex> hold(m);
    ++counters["calls"];
    ++counters[std::string("calls:") + entryName(e)];
    if (log.size() < kMaxLogLines)
        log.push_back(std::move(line));
    else
        ++counters["log.dropped"];
    auto it = scripts.find(int(e));
    if (it == scripts.end() || it->second.empty()) return std::nullopt;
    Script& s = it->second.front();
    // Copied first, because pop_front below destroys the script that s refers to. With repeat 2
    // the first call leaves 1, and the second reaches 0 and removes it. A negative repeat never
    // counts down, so such a script stays in front and hides later ones for the entry until it is
    // cleared.
    Script answer = s;
    if (s.repeat > 0 && --s.repeat == 0) it->second.pop_front();
    return answer;
}

// Appends an event to a lane, and starts the lane's thread if it is not running. An unknown lane
// number falls back to lane 0.
void State::post(std::function<void()> task, int lane) {
    std::lock_guard<std::mutex> hold(m);
    Lane& l = m_lanes[lane >= 0 && lane < kLanes ? lane : 0];
    if (!l.thread.joinable()) {
        // Lifts an earlier stopThread, otherwise the new thread would end as soon as its queue ran
        // empty.
        m_stop = false;
        l.thread = std::thread([this, &l] { run(l); });
        // Set in time although the thread already runs: run first needs m, which is held here, so
        // no task can look for its lane before the id is stored.
        l.id = l.thread.get_id();
    }
    l.queue.push_back(std::move(task));
    // Wakes everyone, because both lanes, waitIdle and destroy share this condition variable and a
    // single wake-up could reach the wrong waiter.
    cv.notify_all();
}

// A lane's loop: it runs one task at a time in queue order, which gives the order within a lane.
void State::run(Lane& lane) {
    std::unique_lock<std::mutex> hold(m);
    for (;;) {
        cv.wait(hold, [&] { return m_stop || !lane.queue.empty(); });
        // The stop flag alone does not end the loop: events queued before the stop are still run.
        if (lane.queue.empty()) break;  // stopping, nothing left
        auto task = std::move(lane.queue.front());
        lane.queue.pop_front();
        // Set in the same locked section that empties the queue, so waitIdle cannot see an empty
        // queue and an idle lane while the task is about to run.
        lane.busy = true;
        hold.unlock();
        task();  // takes the lock itself, never holds it while calling back
        hold.lock();
        lane.busy = false;
        // The marks go only after the task has returned; the notification below then lets a
        // waiting destroy or waitIdle look again.
        lane.inflight.clear();
        cv.notify_all();
    }
}

// The set in which the calling lane notes the handles of its running event; m must be held. On a
// thread that is not a lane it gives a cleared spare set that inflightElsewhere does not look at,
// so marks made there hold nobody up.
std::set<void*>& State::inflightHere() {
    for (Lane& l : m_lanes)
        if (l.thread.joinable() && l.id == std::this_thread::get_id()) return l.inflight;
    m_noInflight.clear();
    return m_noInflight;
}

// Leaves out the calling thread's own lane: a callback that destroys the object it was called for
// would otherwise wait for itself.
bool State::inflightElsewhere(void* handle) const {
    for (const Lane& l : m_lanes)
        if (l.thread.joinable() && l.id != std::this_thread::get_id() && l.inflight.count(handle)) return true;
    return false;
}

// Idle means that both lanes have an empty queue and no running task. Called from within a
// callback it sees its own lane busy and can only time out.
bool State::waitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> hold(m);
    return cv.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] {
        for (const Lane& l : m_lanes)
            if (!l.queue.empty() || l.busy) return false;
        return true;
    });
}

// Stops both lanes once their queues are drained. From a lane's own thread it does nothing,
// because a thread cannot join itself.
void State::stopThread() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(m);
        for (Lane& l : m_lanes)
            if (l.thread.joinable() && l.id == std::this_thread::get_id()) return;
        m_stop = true;
        cv.notify_all();
        for (Lane& l : m_lanes)
            if (l.thread.joinable()) threads.push_back(std::move(l.thread));
    }
    for (std::thread& t : threads) t.join();
    std::lock_guard<std::mutex> hold(m);
    for (Lane& l : m_lanes) l.id = {};
}

// ---- Records --------------------------------------------------------------------------------------

BuiltRecord::BuiltRecord(const ztdd_record* d) {
    if (!d) return;
    const uint32_t cells = d->cellCount < 16 ? d->cellCount : 16;
    // Three cells give 32 bytes, with the cells at 8, 16 and 24.
    m_size = 8 + 8 * size_t(cells);
    m_mem = static_cast<uint8_t*>(countingAllocate(m_size));
    std::memset(m_mem, 0, m_size);
    std::memcpy(m_mem, &d->tag, 4);
    for (uint32_t i = 0; i < cells; ++i) std::memcpy(m_mem + 8 + 8 * i, &d->cells[i], 8);
    for (uint32_t i = 0; i < d->textCount && i < 4; ++i) {
        const uint32_t off = d->texts[i].offset;
        // The offset must lie past the tag and leave room for an 8-byte pointer, so with three
        // cells 24 is the last one accepted; others are skipped silently. The pointer overwrites
        // the value of the cell it lands on.
        if (off < 8 || off + 8 > m_size) continue;
        TdBufferBody* body = newTextBody(fromUtf8(d->texts[i].utf8));
        std::memcpy(m_mem + off, &body, 8);
        // The original pointer is kept so that readBack can tell a replaced body from one edited
        // in place. readBack steps by 8 bytes, so it finds only texts placed at multiples of 8.
        m_texts[off] = body;
    }
    for (uint32_t i = 0; i < d->blobCount && i < 8; ++i) {
        const uint32_t off = d->blobs[i].offset;
        if (off < 8 || off + 8 > m_size) continue;
        auto* body = static_cast<TdBufferBody*>(countingAllocate(sizeof(TdBufferBody)));
        *body = TdBufferBody{kTdBodyLayout, nullptr, 0, countingAllocate, countingReallocate, countingFree};
        bodyWrite(body, d->blobs[i].bytes, d->blobs[i].size);
        std::memcpy(m_mem + off, &body, 8);
        // Remembered for the destructor only; readBack prints a blob's cell as a plain number,
        // which is its pointer.
        m_blobs.push_back(body);
    }
}

// Frees the bodies through the remembered pointers, not through the cells, so the originals are
// released even when the client has put others in their place. A client that replaces a text body
// must therefore leave the old one alone.
BuiltRecord::~BuiltRecord() {
    for (auto& [off, body] : m_texts) takeOverBody(body);
    for (TdBufferBody* body : m_blobs) takeOverBody(body);
    countingFree(m_mem);
}

// Run once, after the callback. A second run would read a replaced body that the first one has
// already freed. Must be called without m, which it takes itself for the counter.
std::string BuiltRecord::readBack() {
    if (!m_mem) return "none";
    uint32_t tag = 0;
    std::memcpy(&tag, m_mem, 4);
    std::string s = "tag=" + std::to_string(tag);
    for (size_t off = 8; off + 8 <= m_size; off += 8) {
        uint64_t cell = 0;
        std::memcpy(&cell, m_mem + off, 8);
        auto it = m_texts.find(uint32_t(off));
        if (it == m_texts.end()) {
            s += " c" + std::to_string(off) + "=" + std::to_string(cell);
            continue;
        }
        auto* now = reinterpret_cast<TdBufferBody*>(uintptr_t(cell));
        // The text has to be read before takeOverBody below frees the body.
        s += " s" + std::to_string(off) + "=" + toUtf8(bodyText(now));
        if (now != it->second) {  // the client handed a new body over: the library takes it
            takeOverBody(now);
            std::lock_guard<std::mutex> hold(State::get().m);
            ++State::get().counters["handed.taken"];
        }
    }
    return s;
}

}  // namespace ztdd

// ---- Test interface -------------------------------------------------------------------------------

using namespace ztdd;

namespace {

// The lane of the events this thread posts.
thread_local int tLane = 0;

// Runs a callback on one of the double's threads: `prepare` (under the lock) finds the target and
// says what the callback involves; the call itself runs with nothing held.
void postEvent(std::function<std::function<void()>(State&)> prepare) {
    State::get().post([prepare = std::move(prepare)] {
        State& s = State::get();
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> hold(s.m);
            call = prepare(s);
            if (!call) {
                ++s.counters["callbacks.dropped"];
                return;
            }
            ++s.counters["callbacks.delivered"];
        }
        call();
    }, tLane);
}

}  // namespace

// The choice belongs to the calling thread. A callback thread has its own, initially 0, so events
// posted from inside a callback go to lane 0 unless it chooses too.
ZTDD_API void ztdd_use_lane(int32_t lane) { tLane = lane >= 0 && lane < State::kLanes ? lane : 0; }

ZTDD_API void ztdd_reset(void) {
    State& s = State::get();
    // Comes before the guard below, because waitIdle locks m itself and the lanes need it to
    // finish.
    s.waitIdle(60000);
    std::lock_guard<std::mutex> hold(s.m);
    // Only the instance object stays. The handle counter is not set back, so handles from before
    // the reset remain unknown afterwards.
    for (auto it = s.objects.begin(); it != s.objects.end();)
        it = it->second->kind == Kind::Instance ? std::next(it) : s.objects.erase(it);
    s.log.clear();
    s.counters.clear();
    s.scripts.clear();
    s.lastEvent.clear();
    s.lastConfirm = 0;
    s.initialized = false;
    s.deleter = nullptr;
}

// Starts from the objects without a parent: first all but the primitives, then the loose
// primitives, so these gather at the end. The instance is left out.
ZTDD_API size_t ztdd_dump(char* buffer, size_t size) {
    State& s = State::get();
    std::lock_guard<std::mutex> hold(s.m);
    std::string out;
    for (const auto& [h, o] : s.objects)
        if (!o->parent && o->kind != Kind::Instance && o->kind != Kind::Primitive) s.dump(*o, 0, out);
    for (const auto& [h, o] : s.objects)
        if (!o->parent && o->kind == Kind::Primitive) s.dump(*o, 0, out);
    return copyOut(out, buffer, size);
}

// An unknown handle gives an empty text and 0.
ZTDD_API size_t ztdd_describe(void* handle, char* buffer, size_t size) {
    State& s = State::get();
    std::lock_guard<std::mutex> hold(s.m);
    Obj* o = s.find(handle);
    return copyOut(o ? s.describe(*o) : std::string(), buffer, size);
}

ZTDD_API size_t ztdd_log_count(void) {
    std::lock_guard<std::mutex> hold(State::get().m);
    return State::get().log.size();
}

ZTDD_API size_t ztdd_log_line(size_t index, char* buffer, size_t size) {
    State& s = State::get();
    std::lock_guard<std::mutex> hold(s.m);
    return copyOut(index < s.log.size() ? s.log[index] : std::string(), buffer, size);
}

ZTDD_API void ztdd_log_clear(void) {
    std::lock_guard<std::mutex> hold(State::get().m);
    State::get().log.clear();
}

// The allocator's three figures are read without the lock, and "objects.live" is counted afresh
// from the map without the instance. Any other name is looked up as it is, so a misspelled one
// reads 0.
ZTDD_API int64_t ztdd_counter(const char* name) {
    if (!name) return 0;
    const std::string n = name;
    if (n == "alloc.live") return gAllocLive.load();
    if (n == "alloc.total") return gAllocTotal.load();
    if (n == "free.total") return gFreeTotal.load();
    State& s = State::get();
    std::lock_guard<std::mutex> hold(s.m);
    if (n == "objects.live") {
        int64_t live = 0;
        for (const auto& [h, o] : s.objects) live += o->kind != Kind::Instance;
        return live;
    }
    auto it = s.counters.find(n);
    return it == s.counters.end() ? 0 : it->second;
}

// There is one script under construction for the whole process, so begin, out-values and end must
// not be interleaved between threads. Another begin discards what was being built. A repeat of 0
// is taken as 1.
ZTDD_API void ztdd_script_begin(const char* entry, uint32_t status, int32_t repeat) {
    State& s = State::get();
    std::lock_guard<std::mutex> hold(s.m);
    s.buildingEntry = entryByName(entry);
    if (s.buildingEntry < 0) std::fprintf(stderr, "tandel double: no entry named %s\n", entry ? entry : "(null)");
    s.building = Script{status, repeat == 0 ? 1 : repeat, {}};
}

ZTDD_API void ztdd_script_bytes(const void* bytes, size_t size) {
    State& s = State::get();
    std::lock_guard<std::mutex> hold(s.m);
    ScriptItem item;
    item.type = ScriptItem::Bytes;
    // With size 0 an item without bytes is still added, so that later out-values keep their
    // position in parameter order.
    if (size) item.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    s.building.outs.push_back(std::move(item));
}

ZTDD_API void ztdd_script_text(const char* utf8) {
    State& s = State::get();
    std::lock_guard<std::mutex> hold(s.m);
    ScriptItem item;
    item.type = ScriptItem::Text;
    item.text = fromUtf8(utf8);
    s.building.outs.push_back(std::move(item));
}

ZTDD_API void ztdd_script_texts(const char* const* utf8, size_t n) {
    State& s = State::get();
    std::lock_guard<std::mutex> hold(s.m);
    ScriptItem item;
    item.type = ScriptItem::Texts;
    // A null element becomes an empty text.
    for (size_t i = 0; i < n; ++i) item.texts.push_back(fromUtf8(utf8[i]));
    s.building.outs.push_back(std::move(item));
}

// Queues the script behind earlier ones for the same entry, which are used up first. If begin
// found no such entry, the script is thrown away here.
ZTDD_API void ztdd_script_end(void) {
    State& s = State::get();
    std::lock_guard<std::mutex> hold(s.m);
    if (s.buildingEntry >= 0) s.scripts[s.buildingEntry].push_back(s.building);
    s.buildingEntry = -1;
    s.building = Script{};
}

ZTDD_API void ztdd_script_clear(const char* entry) {
    State& s = State::get();
    std::lock_guard<std::mutex> hold(s.m);
    // An unknown name gives key -1, under which ztdd_script_end stores nothing, so nothing is
    // removed.
    s.scripts.erase(entryByName(entry));
}

ZTDD_API void ztdd_inject(const char* entry, uint32_t status, int32_t repeat) {
    ztdd_script_begin(entry, status, repeat);
    ztdd_script_end();
}

// Checks now for the return value and again on the lane, since the primitive may be gone or its
// table changed by then. The index itself moves on the lane, so ztdd_primitive_state can show the
// old one until ztdd_wait_idle has returned.
ZTDD_API int ztdd_move(void* primitive, uint32_t index, int32_t event) {
    {
        State& s = State::get();
        std::lock_guard<std::mutex> hold(s.m);
        Obj* p = s.find(primitive, Kind::Primitive);
        if (!p || index >= p->table.size()) return 0;
    }
    postEvent([primitive, index, event](State& s) -> std::function<void()> {
        Obj* p = s.find(primitive, Kind::Primitive);
        if (!p || index >= p->table.size()) return {};
        // Happens before the callback is looked up: a primitive without a processor or callback
        // still moves, though the event counts as dropped.
        p->current = index;
        p->currentValue = p->table[index].value;
        Obj* control = s.find(p->parent, Kind::Control);
        if (!control) return {};
        uint32_t controlId = 0, cell = 0;
        Obj* processor = s.processorOf(*control, controlId, cell);
        if (!processor || !processor->primitiveCallback) return {};
        s.inflightHere() = {processor->handle, control->handle, primitive};
        // Copies everything the call needs while the lock is held; the objects' fields must not be
        // read once it is released.
        return [fn = processor->primitiveCallback, client = processor->client, controlId, cell,
                pi = p->primitiveIndex, pc = p->client, primitive, kind = p->code, index, event] {
            // A zeroed description makes an 8-byte record without cells, so an untouched one reads
            // back as "tag=0".
            ztdd_record none{};
            BuiltRecord record(&none);
            fn(client, event, 0, controlId, cell, pi, pc, primitive, kind, index, record.get());
            const std::string back = record.readBack();
            std::lock_guard<std::mutex> hold(State::get().m);
            State::get().lastEvent = back;
        };
    });
    return 1;
}

// Unlike ztdd_move it changes no index and checks none against the table: values and valueIndex go
// to the callback as given. Null values are sent as zeros, and withClient 0 sends null as the
// client primitive.
ZTDD_API int ztdd_fire_primitive(void* primitive, int32_t event, const uint32_t values[4], uint32_t valueIndex,
                                 const ztdd_record* record, int withClient) {
    if (!ztdd_alive(primitive)) return 0;
    std::array<uint32_t, 4> v{};
    if (values) std::copy(values, values + 4, v.begin());
    auto description = std::make_shared<std::optional<ztdd_record>>();
    // Copies the description, but not the strings and blobs it points to. The record is built on
    // the lane, so the caller must keep those alive until the event has run.
    if (record) *description = *record;
    postEvent([=](State& s) -> std::function<void()> {
        Obj* p = s.find(primitive, Kind::Primitive);
        Obj* control = p ? s.find(p->parent, Kind::Control) : nullptr;
        if (!control) return {};
        uint32_t controlId = 0, cell = 0;
        Obj* processor = s.processorOf(*control, controlId, cell);
        if (!processor || !processor->primitiveCallback) return {};
        s.inflightHere() = {processor->handle, control->handle, primitive};
        return [=, fn = processor->primitiveCallback, client = processor->client, pc = withClient ? p->client : nullptr,
                kind = p->code] {
            BuiltRecord built(*description ? &**description : nullptr);
            fn(client, event, v[0], v[1], v[2], v[3], pc, primitive, kind, valueIndex, built.get());
            const std::string back = built.readBack();
            std::lock_guard<std::mutex> hold(State::get().m);
            State::get().lastEvent = back;
        };
    });
    return 1;
}

// The callback gets the control's own client pointer, with the values as given. The strings and
// blobs of `record` must outlive the event here too.
ZTDD_API int ztdd_fire_control(void* control, int32_t event, const uint32_t values[3], const ztdd_record* record) {
    if (!ztdd_alive(control)) return 0;
    std::array<uint32_t, 3> v{};
    if (values) std::copy(values, values + 3, v.begin());
    auto description = std::make_shared<std::optional<ztdd_record>>();
    if (record) *description = *record;
    postEvent([=](State& s) -> std::function<void()> {
        Obj* c = s.find(control, Kind::Control);
        if (!c) return {};
        uint32_t controlId = 0, cell = 0;
        Obj* processor = s.processorOf(*c, controlId, cell);
        if (!processor || !processor->controlCallback) return {};
        // Primitives are not marked, so destroying one of the control's primitives alone does not
        // wait for this callback.
        s.inflightHere() = {processor->handle, control};
        return [=, fn = processor->controlCallback, client = processor->client, cc = c->client] {
            BuiltRecord built(*description ? &**description : nullptr);
            fn(client, event, v[0], v[1], v[2], cc, built.get());
            const std::string back = built.readBack();
            std::lock_guard<std::mutex> hold(State::get().m);
            State::get().lastEvent = back;
        };
    });
    return 1;
}

// Marks just the processor as in flight. The pointers inside `record` must stay valid until the
// event has run.
ZTDD_API int ztdd_fire_processor(void* processor, int32_t event, uint32_t value, const ztdd_record* record) {
    if (!ztdd_alive(processor)) return 0;
    auto description = std::make_shared<std::optional<ztdd_record>>();
    if (record) *description = *record;
    postEvent([=](State& s) -> std::function<void()> {
        Obj* p = s.find(processor, Kind::Processor);
        if (!p || !p->processorCallback) return {};
        s.inflightHere() = {processor};
        return [=, fn = p->processorCallback, client = p->client] {
            BuiltRecord built(*description ? &**description : nullptr);
            fn(client, event, value, built.get());
            const std::string back = built.readBack();
            std::lock_guard<std::mutex> hold(State::get().m);
            State::get().lastEvent = back;
        };
    });
    return 1;
}

ZTDD_API int ztdd_fire_confirm(void* primitive, const uint32_t values[4], uint16_t value) {
    if (!ztdd_alive(primitive)) return 0;
    std::array<uint32_t, 4> v{};
    if (values) std::copy(values, values + 4, v.begin());
    postEvent([=](State& s) -> std::function<void()> {
        Obj* p = s.find(primitive, Kind::Primitive);
        Obj* control = p ? s.find(p->parent, Kind::Control) : nullptr;
        if (!control) return {};
        uint32_t controlId = 0, cell = 0;
        Obj* processor = s.processorOf(*control, controlId, cell);
        if (!processor || !processor->confirmCallback) return {};
        s.inflightHere() = {processor->handle, control->handle, primitive};
        return [=, fn = processor->confirmCallback, client = processor->client, pc = p->client] {
            // In and out: the callback finds `value` here and may overwrite it, and what it leaves
            // becomes ztdd_last_confirm_value. The text of ztdd_last_event is not changed by this
            // event.
            uint16_t variable = value;
            fn(client, v[0], v[1], v[2], v[3], pc, &variable);
            std::lock_guard<std::mutex> hold(State::get().m);
            State::get().lastConfirm = variable;
        };
    });
    return 1;
}

// Each of the three records may be null. The pointers inside them must stay valid until the event
// has run.
ZTDD_API int ztdd_fire_node(void* node, int32_t event, const ztdd_record* r1, const ztdd_record* r2,
                            const ztdd_record* r3, int32_t result) {
    if (!ztdd_alive(node)) return 0;
    auto d = std::make_shared<std::array<std::optional<ztdd_record>, 3>>();
    if (r1) (*d)[0] = *r1;
    if (r2) (*d)[1] = *r2;
    if (r3) (*d)[2] = *r3;
    postEvent([=](State& s) -> std::function<void()> {
        Obj* n = s.find(node, Kind::Node);
        if (!n || !n->nodeCallback) return {};
        s.inflightHere() = {node};
        return [=, fn = n->nodeCallback, client = n->client] {
            BuiltRecord a((*d)[0] ? &*(*d)[0] : nullptr), b((*d)[1] ? &*(*d)[1] : nullptr),
                c((*d)[2] ? &*(*d)[2] : nullptr);
            int32_t variable = result;
            fn(client, event, a.get(), b.get(), c.get(), &variable);
            // Only the first record is read back; without one, an untouched result of 1 gives
            // "result=1 none". Built before the lock is taken, because readBack may lock m itself.
            const std::string back = "result=" + std::to_string(variable) + " " + a.readBack();
            std::lock_guard<std::mutex> hold(State::get().m);
            State::get().lastEvent = back;
        };
    });
    return 1;
}

// Counts as dropped when no deleter is registered. The object itself stays in the map until it is
// destroyed; only its client pointer goes.
ZTDD_API int ztdd_drop(void* handle) {
    if (!ztdd_alive(handle)) return 0;
    postEvent([handle](State& s) -> std::function<void()> {
        Obj* o = s.find(handle);
        if (!o || !s.deleter) return {};
        int32_t kind = kDeleteCommon;
        if (o->klass == "TdKnobMapSet") kind = kDeleteKnobMapSet;
        if (o->klass == "TdKnobMapEntry") kind = kDeleteKnobMapEntry;
        if (o->klass == "TdRelationshipManager") kind = kDeleteRelationshipManager;
        void* client = o->client;
        // Cleared before the deleter runs, so later events no longer pass on the pointer just
        // given up, and a second drop calls the deleter with null.
        o->client = nullptr;
        ++s.counters["deleter.calls"];
        // Holds back a destroy from another thread while the deleter runs, but not one made by the
        // deleter itself.
        s.inflightHere() = {handle};
        return [fn = s.deleter, client, kind] { fn(client, kind); };
    });
    return 1;
}

ZTDD_API int ztdd_wait_idle(int32_t timeoutMs) { return State::get().waitIdle(timeoutMs) ? 1 : 0; }

// Filled after the callback has returned, so wait with ztdd_wait_idle before reading. With both
// lanes in use, the callback that finished last wins.
ZTDD_API size_t ztdd_last_event(char* buffer, size_t size) {
    std::lock_guard<std::mutex> hold(State::get().m);
    return copyOut(State::get().lastEvent, buffer, size);
}

ZTDD_API uint32_t ztdd_last_confirm_value(void) {
    std::lock_guard<std::mutex> hold(State::get().m);
    return State::get().lastConfirm;
}

namespace {
// "a/3/1" gives "a", "3", "1". Without a further slash the count is so large that substr takes the
// rest. There is at least one part, even for an empty path, so parts[0] may be read unchecked.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}
}  // namespace

// "p/12/2/0" is the processor with persistence ID "p", its control with id 12, then the third
// child of that and the first child of the third. A number directly below a processor is an id,
// deeper down a position. The words "instance" and "node" are matched first, so a processor with
// such an ID cannot be found here.
ZTDD_API void* ztdd_find(const char* path) {
    if (!path) return nullptr;
    State& s = State::get();
    std::lock_guard<std::mutex> hold(s.m);
    const std::vector<std::string> parts = split(path);
    if (parts[0] == "instance") return s.instance;
    if (parts[0] == "node") {
        for (const auto& [h, o] : s.objects)
            if (o->kind == Kind::Node) return h;
        return nullptr;
    }
    Obj* at = nullptr;
    // Does not stop at a match: with duplicate IDs the last processor visited is taken.
    for (const auto& [h, o] : s.objects)
        if (o->kind == Kind::Processor && toUtf8(o->persistenceId) == parts[0]) at = o.get();
    for (size_t i = 1; at && i < parts.size(); ++i) {
        // A part that is not a number reads as 0 and so means id 0 or the first child.
        const unsigned long n = std::strtoul(parts[i].c_str(), nullptr, 10);
        Obj* next = nullptr;
        if (at->kind == Kind::Processor) {
            for (void* c : at->children)
                if (Obj* o = s.find(c); o && o->hasId && o->controlId == n) next = o;
        } else if (n < at->children.size()) {
            next = s.find(at->children[n]);
        }
        at = next;
    }
    return at ? at->handle : nullptr;
}

// Null can mean an unknown handle or an object without a client; ztdd_alive tells them apart.
ZTDD_API void* ztdd_client_of(void* handle) {
    std::lock_guard<std::mutex> hold(State::get().m);
    Obj* o = State::get().find(handle);
    return o ? o->client : nullptr;
}

// Returns the full count even when `capacity` is smaller, so a first call with a null `out` gives
// the size needed.
ZTDD_API size_t ztdd_children(void* handle, void** out, size_t capacity) {
    std::lock_guard<std::mutex> hold(State::get().m);
    Obj* o = State::get().find(handle);
    if (!o) return 0;
    for (size_t i = 0; out && i < capacity && i < o->children.size(); ++i) out[i] = o->children[i];
    return o->children.size();
}

ZTDD_API void* ztdd_parent(void* handle) {
    std::lock_guard<std::mutex> hold(State::get().m);
    Obj* o = State::get().find(handle);
    return o ? o->parent : nullptr;
}

// Takes m, so it must not be called with the lock held. The answer can be outdated as soon as it
// returns, which is why the posted events look their target up again.
ZTDD_API int ztdd_alive(void* handle) {
    std::lock_guard<std::mutex> hold(State::get().m);
    return State::get().find(handle) ? 1 : 0;
}

// Answers 0 and writes nothing for an unknown handle, another kind of object or a null `out`. The
// values are set by position, so their order must follow ztdd_primitive_info.
ZTDD_API int ztdd_primitive_state(void* primitive, ztdd_primitive_info* out) {
    std::lock_guard<std::mutex> hold(State::get().m);
    Obj* p = State::get().find(primitive, Kind::Primitive);
    if (!p || !out) return 0;
    *out = ztdd_primitive_info{p->code, p->valueType, uint32_t(p->table.size()), p->current, p->currentValue,
                                p->ringMode, p->primitiveSwitchMode, p->frozen, p->refreshes, p->primitiveIndex};
    return 1;
}

// `value` and `text` may each be null when not wanted. A text that does not fit is cut without
// notice, as the length is not returned.
ZTDD_API int ztdd_primitive_entry(void* primitive, uint32_t index, double* value, char* text, size_t textSize) {
    std::lock_guard<std::mutex> hold(State::get().m);
    Obj* p = State::get().find(primitive, Kind::Primitive);
    if (!p || index >= p->table.size()) return 0;
    if (value) *value = p->table[index].value;
    copyOut(toUtf8(p->table[index].textLong), text, textSize);
    return 1;
}

// `value` may be null to ask only whether the attribute is set; it is left untouched when the
// answer is 0.
ZTDD_API int ztdd_attribute_int(void* handle, int32_t id, int32_t* value) {
    std::lock_guard<std::mutex> hold(State::get().m);
    Obj* o = State::get().find(handle);
    if (!o) return 0;
    auto it = o->intAttrs.find(id);
    if (it == o->intAttrs.end()) return 0;
    if (value) *value = it->second;
    return 1;
}

// An unknown handle, an unset attribute and an empty text all give length 0.
ZTDD_API size_t ztdd_attribute_text(void* handle, int32_t id, char* buffer, size_t size) {
    std::lock_guard<std::mutex> hold(State::get().m);
    Obj* o = State::get().find(handle);
    if (!o) return copyOut("", buffer, size);
    auto it = o->textAttrs.find(id);
    return copyOut(it == o->textAttrs.end() ? std::string() : toUtf8(it->second), buffer, size);
}

ZTDD_API size_t ztdd_persistence_id(void* handle, char* buffer, size_t size) {
    std::lock_guard<std::mutex> hold(State::get().m);
    Obj* o = State::get().find(handle);
    return copyOut(o ? toUtf8(o->persistenceId) : std::string(), buffer, size);
}

// Answers 0 for a handle that is unknown or not a node, too.
ZTDD_API int ztdd_node_registered(void* node) {
    std::lock_guard<std::mutex> hold(State::get().m);
    Obj* n = State::get().find(node, Kind::Node);
    return n && n->registered ? 1 : 0;
}
