// The test double of the control-surface library: its test interface. The double exports every
// entry of the entry table (TdEntryTable.h) and, under names that cannot collide with the
// library's (prefix "ztdd_"), the functions below. Tests reach them through TandelDoubleClient.h.
//
// It behaves for real where the panel's surface bridge needs it: objects with unique handles
// (never reused), controls that make their primitives, value tables with texts, current values and
// modes, attributes, names, node and processor registration, and one callback thread of its own
// that holds no lock while calling back, accepts calls back into the library, and never calls an
// object whose destructor entry has returned. Every call of every entry is logged; any entry can
// be given a status (and out-values) for its next calls.
//
// The double's own choices, where the library's behaviour is not fixed elsewhere:
// - Statuses: 3 unknown handle, 4 index out of range, 5 table not initialized (or library not
//   started), 6 not found, 7 no instance handle given, 9 wrong client version, 12 no such attribute.
// - Control type codes (GetTypeV21): fader 1, knob 2, knob cell 3, knob-cell array 4, multi-meter 5,
//   switch 6, switch array 7, text display 8.
// - The kinds (tPRM) of a control's primitives, by index:
//   fader      0 slider, 1-2 text, 3 automation, 4-7 switch (7 mute), 8-10 LED, 11-12 meter,
//              13 switch, 14 knob
//   knob       0 knob, 1-2 text, 3 switch, 4 LED, 5 switch, 6 LED, 7 meter
//   knob cell  0 knob, 1 text, 2 switch, 3 text, 4 LED, 5 text, 6 switch, 7 LED, 8 switch, 9 LED,
//              10-11 meter, 12 slider, 13 switch, 14 text, 15 LED
//   multi-meter 0-23 meter, 24 text, 25 switch;  switch 0 switch, 1 LED;  text display 0 text
// - A table interpolated from a to b over n entries has entry i = a + (b - a) i / (n - 1) (integer
//   tables rounded); setting a current value keeps it as given and moves the current index to the
//   nearest entry; setting an index makes the current value that entry's.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A callback record to build: the tag, the cells after it (cell i at byte 8 + 8i; the record is
// exactly 8 + 8 * cellCount bytes), strings placed as string bodies of the double's allocator at
// the given byte offsets, and byte blobs placed as vector bodies.
typedef struct ztdd_record {
    uint32_t tag;
    uint32_t cellCount;
    uint64_t cells[16];
    uint32_t textCount;
    struct {
        uint32_t offset;
        const char* utf8;
    } texts[4];
    uint32_t blobCount;
    struct {
        uint32_t offset;
        const void* bytes;
        uint32_t size;
    } blobs[8];
} ztdd_record;

typedef struct ztdd_primitive_info {
    int32_t kind;          // tPRM
    int32_t valueType;     // tTYP given to Initialize; -1 before
    uint32_t size;         // table entries
    uint32_t currentIndex;
    double currentValue;   // the last value set, or the table value at the current index
    int32_t ringMode;      // -1 until set
    int32_t switchMode;    // -1 until set
    int32_t frozen;        // freeze depth
    uint32_t refreshes;
    uint32_t primitiveIndex;  // within its control
} ztdd_primitive_info;

// Back to the state after loading: every object, log line, counter, script and pending event goes
// (the callback thread is idle first). Does not touch the client's wrappers.
void ztdd_reset(void);

// The object tree as text, one object a line, indented by depth; returns the length (the text is
// cut to size - 1 and terminated when size > 0).
size_t ztdd_dump(char* buffer, size_t size);
// One object's line.
size_t ztdd_describe(void* handle, char* buffer, size_t size);

// The call log: one line per entry call, "<entry> <arg> <arg>..." with arguments written as
// p:<hex> (pointer), u:<n>, i:<n>, f:<g>, b:<0|1>, q:<n>, B:<hex of the body's bytes> (a body the
// library reads), O (a body the library fills), o / o:null (an out-pointer), fn / fn:null.
size_t ztdd_log_count(void);
size_t ztdd_log_line(size_t index, char* buffer, size_t size);
void ztdd_log_clear(void);

// Counters: "calls", "calls:<entry>", "alloc.live", "alloc.total", "free.total" (the double's
// allocator, which makes every buffer it hands over), "handed.taken" (bodies the client handed over
// and the double took), "objects.live", "callbacks.delivered", "callbacks.dropped" (target gone or
// no callback registered), "deleter.calls", "retain:<handle hex>", "release:<handle hex>",
// "inflight.waits" (destructor entries that waited for a running callback).
int64_t ztdd_counter(const char* name);

// Scripts: the next `repeat` calls of `entry` (repeat < 0: every call) answer `status` (for an entry
// answering a pointer, a value or a flag: null, 0 or false) and, in parameter order, write the
// out-values added after ztdd_script_begin into their out-parameters (bodies the library fills,
// pointers to values), instead of doing what the double does for real.
void ztdd_script_begin(const char* entry, uint32_t status, int32_t repeat);
void ztdd_script_bytes(const void* bytes, size_t size);    // raw bytes for the next out-parameter
void ztdd_script_text(const char* utf8);                   // UTF-32 text with terminator into a body
void ztdd_script_texts(const char* const* utf8, size_t n);  // a vector of string bodies handed over
void ztdd_script_end(void);
// Drops the scripts of `entry` not yet used up: its calls do what the double does for real again.
void ztdd_script_clear(const char* entry);
// Shorthand: a status only.
void ztdd_inject(const char* entry, uint32_t status, int32_t repeat);

// The library calls back on several threads: events this thread posts from now on run on callback
// thread `lane` (0 or 1; 0 unless chosen), in order within a lane, lanes side by side.
void ztdd_use_lane(int32_t lane);
// Events, queued to the double's callback thread (in order); 0 when the target is unknown.
// A surface move of a primitive: its current index becomes `index`, then the primitive callback of
// the processor that holds it runs with `event` (43 for a value change), the unsigned values
// (0, control id, cell index, primitive index), the client primitive, the primitive, its kind, the
// index as value index, and a record of tag 0.
int ztdd_move(void* primitive, uint32_t index, int32_t event);
int ztdd_fire_primitive(void* primitive, int32_t event, const uint32_t values[4], uint32_t valueIndex,
                        const ztdd_record* record, int withClient);
int ztdd_fire_control(void* control, int32_t event, const uint32_t values[3], const ztdd_record* record);
int ztdd_fire_processor(void* processor, int32_t event, uint32_t value, const ztdd_record* record);
int ztdd_fire_confirm(void* primitive, const uint32_t values[4], uint16_t value);
int ztdd_fire_node(void* node, int32_t event, const ztdd_record* r1, const ztdd_record* r2, const ztdd_record* r3,
                   int32_t result);
// The library drops an object: the deleter runs on the double's thread with its client and kind.
int ztdd_drop(void* handle);
// Waits until no event is queued or running; 1, or 0 after timeoutMs.
int ztdd_wait_idle(int32_t timeoutMs);
// What the last event's callback left: "result=<n>" (node) and the first record as written back,
// "tag=<n> c<offset>=<u64>... s<offset>=<text>..." (strings by their bodies, new ones taken over).
size_t ztdd_last_event(char* buffer, size_t size);
// The confirm-value variable after the last confirm event.
uint32_t ztdd_last_confirm_value(void);

// Looking objects up: "node", "instance", "<processor persistence ID>", "<processor>/<control id>",
// "<processor>/<control id>/<primitive>" or "<processor>/<array id>/<cell>/<primitive>".
void* ztdd_find(const char* path);
void* ztdd_client_of(void* handle);  // the client pointer the double has for the object
// The children of an object in order (a node's processors, a processor's controls, an array's
// cells, a control's primitives): their count, the first `capacity` written to `out`.
size_t ztdd_children(void* handle, void** out, size_t capacity);
void* ztdd_parent(void* handle);
int ztdd_alive(void* handle);
int ztdd_primitive_state(void* primitive, ztdd_primitive_info* out);
// Entry `index` of a primitive's table: its value and its long text (UTF-8); 0 past the end.
int ztdd_primitive_entry(void* primitive, uint32_t index, double* value, char* text, size_t textSize);
// Attribute `id` set through an integer-keyed setter: 1 with the value, 0 when unset.
int ztdd_attribute_int(void* handle, int32_t id, int32_t* value);
size_t ztdd_attribute_text(void* handle, int32_t id, char* buffer, size_t size);
// The persistence ID of an object (UTF-8).
size_t ztdd_persistence_id(void* handle, char* buffer, size_t size);
// Whether the node is registered with the instance; the node's freeze depth.
int ztdd_node_registered(void* node);

#ifdef __cplusplus
}
#endif
