// The model's hardware seam over the framework's exports and the audio layer.
#include "App/Model/OVAudioModelHardware.h"

#include "framework/FrameworkCatalogue.h"
#include "platform/base/FourCC.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/hal/AudioHardware.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

namespace zarn::model {

namespace {

// Forwards each call unchanged and returns its status as it is. The plain calls take the
// framework's 64-bit object IDs, the ca calls the 32-bit AudioObjectID of Core Audio, so an ID
// must go to the family it came from.
class RealHardware final : public ModelHardware {
public:
    OSStatus getSize(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q,
                     UInt32* outSize) override {
        return OVAudioObjectGetPropertyDataSize(id, &a, qSize, q, outSize);
    }
    OSStatus get(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32* ioSize,
                 void* out) override {
        return OVAudioObjectGetPropertyData(id, &a, qSize, q, ioSize, out);
    }
    OSStatus set(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32 size,
                 const void* data) override {
        return OVAudioObjectSetPropertyData(id, &a, qSize, q, size, data);
    }
    OSStatus addListener(UInt64 id, const AudioObjectPropertyAddress& a, OVAudioObjectPropertyListenerProc proc,
                         void* clientData) override {
        return OVAudioObjectAddPropertyListener(id, &a, proc, clientData);
    }
    OSStatus removeListener(UInt64 id, const AudioObjectPropertyAddress& a, OVAudioObjectPropertyListenerProc proc,
                            void* clientData) override {
        return OVAudioObjectRemovePropertyListener(id, &a, proc, clientData);
    }
    OSStatus caGetSize(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q,
                       UInt32* outSize) override {
        return AudioObjectGetPropertyDataSize(id, &a, qSize, q, outSize);
    }
    OSStatus caGet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q,
                   UInt32* ioSize, void* out) override {
        return AudioObjectGetPropertyData(id, &a, qSize, q, ioSize, out);
    }
    OSStatus caSet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32 size,
                   const void* data) override {
        return AudioObjectSetPropertyData(id, &a, qSize, q, size, data);
    }
    OSStatus caAddListener(AudioObjectID id, const AudioObjectPropertyAddress& a,
                           AudioObjectPropertyListenerProc proc, void* clientData) override {
        return AudioObjectAddPropertyListener(id, &a, proc, clientData);
    }
    OSStatus caRemoveListener(AudioObjectID id, const AudioObjectPropertyAddress& a,
                              AudioObjectPropertyListenerProc proc, void* clientData) override {
        return AudioObjectRemovePropertyListener(id, &a, proc, clientData);
    }
};

// Null selects the real hardware. The pointer is not owned, so a replacement must outlive its use
// here. It is atomic because the writer thread and other threads can load it while it is being
// exchanged.
std::atomic<ModelHardware*> g_testing{nullptr};

}  // namespace

namespace {

// A property as a read addresses it: the path, the object, the address and the qualifier's bytes.
using PropertyKey = std::tuple<bool, UInt64, UInt32, UInt32, UInt32, std::vector<uint8_t>>;

// The qualifier's bytes are copied, so the key stays valid after the caller's buffer is gone. A
// null qualifier and one of size 0 give the same key, whatever size came with the null pointer.
PropertyKey propertyKey(bool viaLayer, UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q) {
    std::vector<uint8_t> qualifier;
    if (q && qSize > 0) qualifier.assign(static_cast<const uint8_t*>(q), static_cast<const uint8_t*>(q) + qSize);
    return {viaLayer, id, a.mSelector, a.mScope, a.mElement, std::move(qualifier)};
}

// Hands out `v` as a read of `*ioSize` bytes into `out` gets it; false when it does not fit.
bool answerWith(const hw::QueuedValue& v, UInt32* ioSize, void* out) {
    // On entry *ioSize is the room in `out`, on success the bytes written. A queued value of 8
    // bytes read into 16 sets it to 8; read into 4 it returns false and leaves both untouched, and
    // the caller then asks the hardware.
    if (!ioSize || !out) return false;
    if (v.object) {
        if (*ioSize < sizeof(CFTypeRef)) return false;
        // The reader gets a reference of its own and has to release it, as with an object read
        // from Core Audio. The queued value keeps its reference, so several reads can be answered
        // from it.
        const CFTypeRef retained = CFRetain(v.object.get());
        std::memcpy(out, &retained, sizeof retained);
        *ioSize = sizeof retained;
        return true;
    }
    if (*ioSize < v.bytes.size()) return false;
    if (!v.bytes.empty()) std::memcpy(out, v.bytes.data(), v.bytes.size());
    *ioSize = UInt32(v.bytes.size());
    return true;
}

// An object counts as one reference, the same size that answerWith writes, so a size read followed
// by a data read agrees.
UInt32 sizeOf(const hw::QueuedValue& v) { return v.object ? UInt32(sizeof(CFTypeRef)) : UInt32(v.bytes.size()); }

}  // namespace

// The queue and its single thread. Callers add jobs under `lock`, run() takes them in order and
// makes the sets with the lock released, and the counts tell waiting threads and main-thread reads
// what is still on its way. `lock` guards the queue, both maps, the counts and `stopping`.
struct QueuedWrites::Writer {
    // A job with an empty `write` is only a marker in the queue: it touches no hardware and its
    // `done` reports that the jobs before it have ended.
    struct Job {
        UInt64 id;
        UInt32 selector;
        std::function<OSStatus()> write;
        std::function<void(OSStatus)> done;
        // The key under which this set's value stands in `answers`; empty when the set was queued
        // without a value, and main-thread reads then go to the hardware.
        std::optional<PropertyKey> answers;
    };
    // The newest value queued for a property, and how many queued or running sets of it carry one.
    struct Answer {
        std::shared_ptr<const hw::QueuedValue> value;
        size_t sets = 0;
    };

    std::mutex lock;
    std::condition_variable wake;      // the writer: a job or the end
    std::condition_variable finished;  // those who wait: a job ended
    std::deque<Job> queue;
    // Queued and running sets by object and selector, and all jobs, and all sets.
    std::map<std::pair<UInt64, UInt32>, size_t> pending;
    std::map<PropertyKey, Answer> answers;
    // Counts the running job as well, which has already left `queue`; an empty queue therefore
    // does not mean that the work is finished.
    size_t outstanding = 0;
    size_t outstandingSets = 0;
    bool stopping = false;
    // Written once, before the writer is published through g_writer, and only read afterwards, so
    // it needs no lock.
    std::thread::id writerId;
    std::thread thread;

    void run() {
        std::unique_lock held(lock);
        for (;;) {
            // The predicate is tested under the lock, so a job added just before the wait is not
            // missed and a spurious wake-up goes back to sleep.
            wake.wait(held, [this] { return stopping || !queue.empty(); });
            // At the end what is queued still goes out: each is an edit the user made.
            if (queue.empty()) return;
            Job job = std::move(queue.front());
            queue.pop_front();
            held.unlock();
            // The error stands if the write throws: the assignment below is then never reached,
            // and `done` still gets a failure. A marker job starts with 0, as nothing can go wrong
            // in it.
            OSStatus status = job.write ? kAudioHardwareUnspecifiedError : 0;
            try {
                if (job.write) status = job.write();
            } catch (...) {
                zarn::kit::Log::format("model: a queued set of '%s' failed with an exception",
                                       zarn::fourccString(job.selector).c_str());
            }
            // Remembered before the closure is cleared on the next line. Clearing it there
            // releases what it captured while the lock is open, so no destructor of a capture runs
            // under the lock.
            const bool wasSet = job.write != nullptr;
            job.write = nullptr;
            held.lock();
            if (wasSet) {
                const auto key = std::make_pair(job.id, job.selector);
                // The entry goes when its count reaches 0, because waitForAddress tests only
                // whether the key is there.
                if (auto it = pending.find(key); it != pending.end() && --it->second == 0) pending.erase(it);
                --outstandingSets;
            }
            // With two sets of one property queued, `sets` is 2 and the value is the second one.
            // After the first set it drops to 1 and reads still see the second value; after the
            // second set the entry goes and reads reach the hardware again.
            if (job.answers)
                if (auto it = answers.find(*job.answers); it != answers.end() && --it->second.sets == 0) answers.erase(it);
            --outstanding;
            // Wakes all waiters, since each may wait for a different condition and has to test its
            // own.
            finished.notify_all();
            // The answer goes to main once reads there no longer see the queued value: a refused
            // edit reads what the unit holds.
            if (job.done) {
                // Posting happens with the lock open, so the main thread can take it at once. The
                // job already counts as ended here, so a main thread blocked in waitForAll does
                // not wait for a callback that it would have to run itself.
                held.unlock();
                zarn::kit::MainThread::post([done = std::move(job.done), status] { done(status); });
                held.lock();
            }
        }
    }

    // What the main thread's read of a property answers while a set of it is queued; null when
    // none is.
    std::shared_ptr<const hw::QueuedValue> queuedValue(const PropertyKey& key) {
        // Returns a shared reference, so the value stays valid for the reader even if its set ends
        // right after the lock is released.
        std::lock_guard held(lock);
        auto it = answers.find(key);
        return it == answers.end() ? nullptr : it->second.value;
    }

    // Waits until the queued jobs `done` asks for have ended (never on the writer itself). The
    // sets bound the wait with their own time-outs; this limit only stops a hang.
    template <typename Done>
    void waitFor(Done done) {
        // A write that itself calls set or a read runs on this thread, and its own job is still
        // counted; waiting here would mean waiting for itself.
        if (std::this_thread::get_id() == writerId) return;
        std::unique_lock held(lock);
        if (!finished.wait_for(held, std::chrono::seconds(60), done))
            zarn::kit::Log::format("model: the queued sets did not end within 60 s; going on without them");
    }
    // Counts all jobs, so sets added by other threads during the wait prolong it.
    void waitForAll() {
        waitFor([this] { return outstanding == 0; });
    }
    // Scope, element and path are not part of the key, so a read also waits for sets of the same
    // selector on other channels of the object.
    void waitForAddress(UInt64 id, UInt32 selector) {
        waitFor([this, key = std::make_pair(id, selector)] { return pending.count(key) == 0; });
    }
};

namespace {

std::mutex g_writerLock;
// Null while no writer runs. Callers work on a copy of the pointer, which keeps the Writer's
// memory alive even if the QueuedWrites object goes in the meantime.
std::shared_ptr<QueuedWrites::Writer> g_writer;

std::shared_ptr<QueuedWrites::Writer> writer() {
    std::lock_guard held(g_writerLock);
    return g_writer;
}

void letQueuedSetsGoFirst() {
    if (auto w = writer()) w->waitForAll();
}

// Before a read: on the main thread, the value a queued set of the property will write (null when
// none is queued: the read goes to the hardware at once); elsewhere, after the queued sets of the
// object's selector have ended, null.
std::shared_ptr<const hw::QueuedValue> beforeRead(bool viaLayer, UInt64 id, const AudioObjectPropertyAddress& a,
                                              UInt32 qSize, const void* q) {
    auto w = writer();
    if (!w) return nullptr;
    // The main thread never waits here: it gets the queued value or null. The other threads wait,
    // because they want what the hardware really holds.
    if (zarn::kit::MainThread::isMainThread()) return w->queuedValue(propertyKey(viaLayer, id, a, qSize, q));
    w->waitForAddress(id, a.mSelector);
    return nullptr;
}

}  // namespace

QueuedWrites::QueuedWrites() : m_writer(nullptr) {
    auto w = std::make_shared<Writer>();
    try {
        // The thread gets a raw pointer: with a shared one the Writer would keep itself alive. The
        // destructor joins the thread before it lets go of its own reference.
        w->thread = std::thread([raw = w.get()] { raw->run(); });
    } catch (const std::system_error&) {
        // Without a thread nothing is published, m_writer stays null, and queueSet makes its sets
        // directly on the calling thread.
        zarn::kit::Log::format("model: no thread for the queued sets; sets are made as they come");
        return;
    }
    w->writerId = w->thread.get_id();
    // Published last, when the thread runs and writerId is set, so no caller sees a half-built
    // writer.
    std::lock_guard held(g_writerLock);
    g_writer = w;
    m_writer = w.get();
}

QueuedWrites::~QueuedWrites() {
    std::shared_ptr<Writer> w;
    {
        std::lock_guard held(g_writerLock);
        if (g_writer.get() != m_writer) return;
        // Taking the pointer out first means that new callers find no writer and make their sets
        // directly. Those who already hold a copy see `stopping` instead.
        w = std::move(g_writer);
    }
    if (!w) return;
    {
        // Set under the lock, so the writer cannot test its condition, miss the change and then
        // sleep through the wake-up.
        std::lock_guard held(w->lock);
        w->stopping = true;
    }
    w->wake.notify_all();
    // Returns only when the jobs left in the queue have run, so it can take as long as their sets
    // do. Their `done` calls are posted to the main thread and may come later.
    w->thread.join();
}

ModelHardware& modelHardware() {
    // Loaded anew on each call, so a replacement takes effect with the next hardware access.
    if (ModelHardware* h = g_testing.load()) return *h;
    static RealHardware real;
    return real;
}

void setModelHardwareForTesting(ModelHardware* hardware) { g_testing.store(hardware); }

ModelHardwareCounters& modelHardwareCounters() {
    static ModelHardwareCounters counters;
    return counters;
}

namespace hw {

bool queuesWrites() { return writer() != nullptr; }

bool setsQueued() {
    auto w = writer();
    if (!w) return false;
    std::lock_guard held(w->lock);
    // Marker jobs from afterQueuedSets are left out: only real sets, queued or running, count.
    return w->outstandingSets > 0;
}

// With a writer, `then` is posted to the main thread once the jobs before it have ended. With
// none, or one that is stopping, it runs at once on the calling thread, before this returns.
void afterQueuedSets(std::function<void()> then) {
    if (!then) return;
    if (auto w = writer()) {
        std::lock_guard held(w->lock);
        if (!w->stopping) {
            // A job without a write: its answer goes to main behind those of the sets before it.
            w->queue.push_back({0, 0, nullptr, [then = std::move(then)](OSStatus) { then(); }, std::nullopt});
            ++w->outstanding;
            w->wake.notify_all();
            return;
        }
    }
    then();
}

// Queues a set and returns at once. `value`, if given, is what main-thread reads of its address
// get until the set has ended. Without a running writer the set is made here, and `done` runs on
// the calling thread before this returns.
void queueSet(UInt64 id, UInt32 selector, std::function<OSStatus()> write, std::function<void(OSStatus)> done,
              std::optional<QueuedValue> value) {
    if (!write) return;
    if (auto w = writer()) {
        {
            std::lock_guard held(w->lock);
            if (!w->stopping) {
                std::optional<PropertyKey> answers;
                if (value) {
                    // The key must be built before the value is moved from below.
                    answers = propertyKey(value->viaLayer, value->id, value->address, UInt32(value->qualifier.size()),
                                          value->qualifier.data());
                    auto& answer = w->answers[*answers];
                    // The newest value replaces the older one as a new object; a reader that still
                    // holds the older one keeps it unchanged.
                    answer.value = std::make_shared<const hw::QueuedValue>(std::move(*value));
                    ++answer.sets;
                }
                w->queue.push_back({id, selector, std::move(write), std::move(done), std::move(answers)});
                // Counted even without a value, since reads off the main thread wait on this count
                // and not on `answers`.
                ++w->pending[{id, selector}];
                ++w->outstanding;
                ++w->outstandingSets;
                w->wake.notify_all();
                return;
            }
        }
    }
    const OSStatus status = write();
    if (done) done(status);
}

OSStatus getSize(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32* outSize) {
    // Only reads that reach the hardware are counted; one answered from the queue leaves the
    // counters alone. With a null outSize the call goes on to the hardware.
    if (auto queued = beforeRead(false, id, a, qSize, q); queued && outSize) {
        *outSize = sizeOf(*queued);
        return 0;
    }
    modelHardwareCounters().frameworkReads++;
    return modelHardware().getSize(id, a, qSize, q, outSize);
}
OSStatus get(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32* ioSize, void* out) {
    if (auto queued = beforeRead(false, id, a, qSize, q); queued && answerWith(*queued, ioSize, out)) return 0;
    modelHardwareCounters().frameworkReads++;
    return modelHardware().get(id, a, qSize, q, ioSize, out);
}
OSStatus set(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32 size,
             const void* data) {
    // A direct set must not overtake queued ones. If -10 is queued and -5 is set directly, going
    // first would leave the unit at -10. This blocks the caller, the main thread included, until
    // the queue is empty or the wait gives up.
    letQueuedSetsGoFirst();
    modelHardwareCounters().writes++;
    return modelHardware().set(id, a, qSize, q, size, data);
}

OSStatus setTwoPart(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 inputSize, void* input, UInt32 dataSize,
                    void* data) {
    // The input goes out twice, as the qualifier and inside the record. The record holds pointers,
    // so both buffers must stay valid for the whole call.
    _bREvantData record{0, inputSize, input, dataSize, data};
    return set(id, a, inputSize, input, sizeof record, &record);
}
OSStatus addListener(UInt64 id, const AudioObjectPropertyAddress& a, OVAudioObjectPropertyListenerProc proc,
                     void* clientData) {
    modelHardwareCounters().listenersAdded++;
    return modelHardware().addListener(id, a, proc, clientData);
}
OSStatus removeListener(UInt64 id, const AudioObjectPropertyAddress& a, OVAudioObjectPropertyListenerProc proc,
                        void* clientData) {
    modelHardwareCounters().listenersRemoved++;
    return modelHardware().removeListener(id, a, proc, clientData);
}
OSStatus caGetSize(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q,
                   UInt32* outSize) {
    // The `true` keeps this path's queued values apart from the framework's: the same ID and
    // address on the other path is another property.
    if (auto queued = beforeRead(true, id, a, qSize, q); queued && outSize) {
        *outSize = sizeOf(*queued);
        return 0;
    }
    modelHardwareCounters().layerReads++;
    return modelHardware().caGetSize(id, a, qSize, q, outSize);
}
OSStatus caGet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32* ioSize,
               void* out) {
    if (auto queued = beforeRead(true, id, a, qSize, q); queued && answerWith(*queued, ioSize, out)) return 0;
    modelHardwareCounters().layerReads++;
    return modelHardware().caGet(id, a, qSize, q, ioSize, out);
}
OSStatus caSet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32 size,
               const void* data) {
    letQueuedSetsGoFirst();
    modelHardwareCounters().writes++;
    return modelHardware().caSet(id, a, qSize, q, size, data);
}
OSStatus caAddListener(AudioObjectID id, const AudioObjectPropertyAddress& a, AudioObjectPropertyListenerProc proc,
                       void* clientData) {
    modelHardwareCounters().listenersAdded++;
    return modelHardware().caAddListener(id, a, proc, clientData);
}
OSStatus caRemoveListener(AudioObjectID id, const AudioObjectPropertyAddress& a,
                          AudioObjectPropertyListenerProc proc, void* clientData) {
    modelHardwareCounters().listenersRemoved++;
    return modelHardware().caRemoveListener(id, a, proc, clientData);
}

bool getU32(UInt64 id, const AudioObjectPropertyAddress& a, UInt32* out, UInt32 qSize, const void* q) {
    // Reads into a local, so `*out` keeps its old value on failure. A successful read of any size
    // but 4 bytes also counts as a failure.
    UInt32 v = 0;
    UInt32 size = sizeof v;
    if (get(id, a, qSize, q, &size, &v) != 0 || size != sizeof v) return false;
    *out = v;
    return true;
}

}  // namespace hw

}  // namespace zarn::model
