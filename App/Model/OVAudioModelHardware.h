// The model's one way to the hardware: the framework's object calls (64-bit IDs) and the audio
// layer's own calls (32-bit IDs, for custom properties and its device list), behind a seam that
// tests replace and that counts the reads a model build makes.
#pragma once

#include "framework/OVAudio.h"
#include "platform/cf/CF.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zarn::model {

class ModelHardware {
public:
    virtual ~ModelHardware() = default;

    // The framework (OVAudioObject* calls).
    [[nodiscard]] virtual OSStatus getSize(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q,
                                           UInt32* outSize) = 0;
    [[nodiscard]] virtual OSStatus get(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q,
                                       UInt32* ioSize, void* out) = 0;
    [[nodiscard]] virtual OSStatus set(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q,
                                       UInt32 size, const void* data) = 0;
    [[nodiscard]] virtual OSStatus addListener(UInt64 id, const AudioObjectPropertyAddress& a,
                                               OVAudioObjectPropertyListenerProc proc, void* clientData) = 0;
    [[nodiscard]] virtual OSStatus removeListener(UInt64 id, const AudioObjectPropertyAddress& a,
                                                  OVAudioObjectPropertyListenerProc proc, void* clientData) = 0;

    // The audio layer directly (AudioObject* calls).
    [[nodiscard]] virtual OSStatus caGetSize(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize,
                                             const void* q, UInt32* outSize) = 0;
    [[nodiscard]] virtual OSStatus caGet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize,
                                         const void* q, UInt32* ioSize, void* out) = 0;
    [[nodiscard]] virtual OSStatus caSet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize,
                                         const void* q, UInt32 size, const void* data) = 0;
    [[nodiscard]] virtual OSStatus caAddListener(AudioObjectID id, const AudioObjectPropertyAddress& a,
                                                 AudioObjectPropertyListenerProc proc, void* clientData) = 0;
    [[nodiscard]] virtual OSStatus caRemoveListener(AudioObjectID id, const AudioObjectPropertyAddress& a,
                                                    AudioObjectPropertyListenerProc proc, void* clientData) = 0;
};

// The hardware the model uses: the one set for testing, else the framework and the audio layer
// of this process. Main thread (the model's); replace it only while no model object exists.
ModelHardware& modelHardware();
void setModelHardwareForTesting(ModelHardware* hardware);  // nullptr: back to the real one

// Calls the model made (any thread may read them; the benchmarks report them).
struct ModelHardwareCounters {
    std::atomic<uint64_t> frameworkReads{0};   // getSize and get through the framework
    std::atomic<uint64_t> layerReads{0};       // getSize and get on the audio layer
    std::atomic<uint64_t> writes{0};
    std::atomic<uint64_t> listenersAdded{0};
    std::atomic<uint64_t> listenersRemoved{0};
    void reset() {
        frameworkReads = 0;
        layerReads = 0;
        writes = 0;
        listenersAdded = 0;
        listenersRemoved = 0;
    }
};
ModelHardwareCounters& modelHardwareCounters();

// While one lives, the model's edits reach the hardware through one writer thread, in the order
// they were made, so that the main thread does not wait while the unit's server takes each set
// (it answers once the unit holds the value). The main thread never waits for the queued sets: its
// read of a property a queued set will write answers that set's value at once (the newest one, when
// several wait), and any other read goes to the hardware. A call through `hw` on another thread
// first lets the queued sets go ahead of it: a set waits for all of them, a read for those of its
// object and selector, so that sets keep their order and a read sees the edits made before it.
// The owner (the application, around the model's life) makes it on the main thread; its end runs
// what is still queued and joins the thread. One at a time.
class QueuedWrites {
public:
    QueuedWrites();
    ~QueuedWrites();
    QueuedWrites(const QueuedWrites&) = delete;
    QueuedWrites& operator=(const QueuedWrites&) = delete;

    struct Writer;

private:
    Writer* m_writer;
};

// Counted calls through modelHardware(): what the model's code uses.
namespace hw {
[[nodiscard]] OSStatus getSize(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q,
                               UInt32* outSize);
[[nodiscard]] OSStatus get(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32* ioSize,
                           void* out);
[[nodiscard]] OSStatus set(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32 size,
                           const void* data);
[[nodiscard]] OSStatus addListener(UInt64 id, const AudioObjectPropertyAddress& a,
                                   OVAudioObjectPropertyListenerProc proc, void* clientData);
[[nodiscard]] OSStatus removeListener(UInt64 id, const AudioObjectPropertyAddress& a,
                                      OVAudioObjectPropertyListenerProc proc, void* clientData);
[[nodiscard]] OSStatus caGetSize(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q,
                                 UInt32* outSize);
[[nodiscard]] OSStatus caGet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q,
                             UInt32* ioSize, void* out);
[[nodiscard]] OSStatus caSet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q,
                             UInt32 size, const void* data);
[[nodiscard]] OSStatus caAddListener(AudioObjectID id, const AudioObjectPropertyAddress& a,
                                     AudioObjectPropertyListenerProc proc, void* clientData);
[[nodiscard]] OSStatus caRemoveListener(AudioObjectID id, const AudioObjectPropertyAddress& a,
                                        AudioObjectPropertyListenerProc proc, void* clientData);

// A set whose value is the two-part record (an input part and a data part, each the caller's),
// passed with the qualifier `input` as the framework's selectors of that kind expect it.
[[nodiscard]] OSStatus setTwoPart(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 inputSize, void* input,
                                  UInt32 dataSize, void* data);

// What a read of one property gives while a queued set of it waits: the value the set will write,
// in the form a read hands it out.
struct QueuedValue {
    bool viaLayer = false;  // read with caGet (the audio layer), else with get
    UInt64 id = 0;
    AudioObjectPropertyAddress address{};
    std::vector<uint8_t> qualifier;
    std::vector<uint8_t> bytes;     // copied out
    zarn::CFRef<CFTypeRef> object;  // or, when set, handed out retained (a string, a value wrapper)
};

// Whether a QueuedWrites lives: edits then go through queueSet.
[[nodiscard]] bool queuesWrites();
// Whether queued sets have not ended yet: the unit's server may be busy with one, and a read of
// the unit would wait for it.
[[nodiscard]] bool setsQueued();
// Runs `then` on the main thread once the sets queued so far have ended (on a later turn of the
// loop; at once when no QueuedWrites lives).
void afterQueuedSets(std::function<void()> then);
// Queues `write` (which calls `set` or `caSet` for object `id` and `selector`) behind the sets
// queued before it; runs it now when no QueuedWrites lives. `done`, when given, gets its status on
// the main thread (after the write, on a later turn of the loop when it was queued). `value`, when
// given, is what the main thread's reads of that property answer until the set has ended.
void queueSet(UInt64 id, UInt32 selector, std::function<OSStatus()> write, std::function<void(OSStatus)> done,
              std::optional<QueuedValue> value = std::nullopt);

// A 4-byte read through the framework; false when it fails or answers another size.
[[nodiscard]] bool getU32(UInt64 id, const AudioObjectPropertyAddress& a, UInt32* out, UInt32 qSize = 0,
                          const void* q = nullptr);
}  // namespace hw

}  // namespace zarn::model
