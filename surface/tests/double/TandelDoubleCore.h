// Inside the test double: its state, objects, allocator and callback thread (one translation unit
// set, built into the double's shared library only).
#pragma once

#include "surface/TdEntryTable.h"
#include "surface/tests/double/TandelDouble.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ztdd {

using namespace NTandel;

enum class Entry : int {
#define ZTDD_ENUM(name, ...) name,
    TD_ALL_ENTRIES(ZTDD_ENUM)
#undef ZTDD_ENUM
        kCount
};
const char* entryName(Entry e);
int entryByName(const char* name);  // -1 when unknown

// The double's allocator: every buffer it hands over comes from here, counted.
void* countingAllocate(size_t size);
void* countingReallocate(void* p, size_t size);
void countingFree(void* p);

// Text.
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const char* utf8);
std::wstring bodyText(const TdBufferBody* body);  // within its size, up to the first zero
std::string bodyHex(const TdBufferBody* body);
// Writes bytes into a body through the body's own functions; false when they fail.
bool bodyWrite(TdBufferBody* body, const void* bytes, size_t size);
bool bodyWriteText(TdBufferBody* body, const std::wstring& text);
// A heap body of the double's allocator holding text, handed to the client for good.
TdBufferBody* newTextBody(const std::wstring& text);
// Frees a body the client handed over (its data and the body, with its own free function).
void takeOverBody(TdBufferBody* body);

enum class Kind { Instance, Node, Processor, Control, Primitive, TableManager, Other };

struct TableEntry {
    double value = 0;
    std::wstring text4, text8, textLong;
};

struct Obj {
    Kind kind = Kind::Other;
    void* handle = nullptr;
    void* client = nullptr;
    std::string klass;  // the wrapper class the object was made for
    int32_t code = 0;   // tPRM of a primitive, tCTL of a control
    void* parent = nullptr;
    std::vector<void*> children;  // node: processors; processor: controls; control: primitives; array: cells
    std::map<int64_t, int32_t> intAttrs;
    std::map<int64_t, std::wstring> textAttrs;
    std::map<std::wstring, std::wstring> namedAttrs;
    std::wstring persistenceId, userVisibleName, friendlyName;
    uint32_t controlId = 0;
    bool hasId = false;
    int frozen = 0;
    uint32_t refreshes = 0;
    void* userPointer = nullptr;
    // Node.
    TdNodeCallbackFn nodeCallback = nullptr;
    bool registered = false;
    std::map<std::string, std::wstring> appsets;
    // Processor.
    TdConfirmValueCallbackFn confirmCallback = nullptr;
    TdPrimitiveCallbackFn primitiveCallback = nullptr;
    TdControlCallbackFn controlCallback = nullptr;
    TdProcessorCallbackFn processorCallback = nullptr;
    // Control.
    int32_t switchMode = -1;
    bool isArray = false;
    // Primitive.
    int32_t valueType = -1;
    std::vector<TableEntry> table;
    uint32_t current = 0;
    double currentValue = 0;
    int32_t ringMode = -1;
    int32_t primitiveSwitchMode = -1;
    uint32_t primitiveIndex = 0;
};

struct ScriptItem {
    enum Type { Bytes, Text, Texts } type = Bytes;
    std::vector<uint8_t> bytes;
    std::wstring text;
    std::vector<std::wstring> texts;
};

struct Script {
    uint32_t status = 0;
    int32_t repeat = 1;
    std::vector<ScriptItem> outs;
};

// Statuses of the double's own.
inline constexpr tERR kBadHandle = 3;
inline constexpr tERR kOutOfRange = 4;
inline constexpr tERR kNotInitialized = 5;
inline constexpr tERR kNotFound = 6;
inline constexpr tERR kNoInstance = 7;
inline constexpr tERR kNoAttribute = 12;

class State {
public:
    static State& get();

    std::mutex m;
    std::condition_variable cv;

    // Objects (under m).
    std::map<void*, std::unique_ptr<Obj>> objects;
    void* instance = nullptr;
    bool initialized = false;
    TdDeleterCallbackFn deleter = nullptr;
    Obj* find(void* handle, Kind kind);
    Obj* find(void* handle);
    Obj& make(Kind kind, const std::string& klass, void* client);
    // Forgets an object (and a control's primitives); waits while a callback that involves it runs.
    void destroy(void* handle, std::unique_lock<std::mutex>& hold);
    void detachFromParent(Obj& o);
    std::string describe(const Obj& o) const;
    void dump(const Obj& o, int depth, std::string& out) const;
    // The processor that receives a control's events, with the control id and cell index.
    Obj* processorOf(Obj& control, uint32_t& controlId, uint32_t& cellIndex);

    // Log, counters and scripts (under m).
    std::vector<std::string> log;
    std::map<std::string, int64_t> counters;
    std::map<int, std::deque<Script>> scripts;
    Script building;
    int buildingEntry = -1;
    // Logs one call; returns the script that answers it, if any.
    std::optional<Script> record(Entry e, std::string line);

    // The callback threads, as the library has several: lane 0, the one every event takes unless
    // the posting thread chose another (ztdd_use_lane). Each lane runs its events in order;
    // nothing is held while a callback runs.
    static constexpr int kLanes = 2;
    void post(std::function<void()> task, int lane);
    bool waitIdle(int timeoutMs);
    void stopThread();
    // The objects the callback running on this thread involves (set while preparing it).
    std::set<void*>& inflightHere();
    // True when a callback on another thread than this one involves `handle`.
    bool inflightElsewhere(void* handle) const;
    std::string lastEvent;
    uint32_t lastConfirm = 0;

private:
    State();
    struct Lane {
        std::deque<std::function<void()>> queue;
        bool busy = false;
        std::thread thread;
        std::thread::id id;
        std::set<void*> inflight;
    };
    void run(Lane& lane);
    Lane m_lanes[kLanes];
    std::set<void*> m_noInflight;  // for a thread that is no lane
    bool m_stop = false;
    uint64_t m_nextHandle = 1;
};

// A record built from a description, in the double's allocator; after the callback it is read
// back (new string bodies the client handed over are taken over) and freed.
class BuiltRecord {
public:
    explicit BuiltRecord(const ztdd_record* description);
    ~BuiltRecord();
    void* get() { return m_mem; }
    std::string readBack();

private:
    uint8_t* m_mem = nullptr;
    size_t m_size = 0;
    std::map<uint32_t, TdBufferBody*> m_texts;
    std::vector<TdBufferBody*> m_blobs;
};

}  // namespace ztdd
