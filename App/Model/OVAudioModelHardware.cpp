// The model's hardware seam over the framework's exports and the audio layer.
#include "App/Model/OVAudioModelHardware.h"

#include "framework/FrameworkCatalogue.h"
#include "platform/base/FourCC.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/hal/AudioHardware.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace zarn::model {

namespace {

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

std::atomic<ModelHardware*> g_testing{nullptr};

}  // namespace

struct QueuedWrites::Writer {
    struct Job {
        UInt64 id;
        UInt32 selector;
        std::function<OSStatus()> write;
        std::function<void(OSStatus)> done;
    };

    std::mutex lock;
    std::condition_variable wake;      // the writer: a job or the end
    std::condition_variable finished;  // those who wait: a job ended
    std::deque<Job> queue;
    // Queued and running jobs by object and selector, and all of them.
    std::map<std::pair<UInt64, UInt32>, size_t> pending;
    size_t outstanding = 0;
    bool stopping = false;
    std::thread::id writerId;
    std::thread thread;

    void run() {
        std::unique_lock held(lock);
        for (;;) {
            wake.wait(held, [this] { return stopping || !queue.empty(); });
            // At the end what is queued still goes out: each is an edit the user made.
            if (queue.empty()) return;
            Job job = std::move(queue.front());
            queue.pop_front();
            held.unlock();
            OSStatus status = kAudioHardwareUnspecifiedError;
            try {
                status = job.write();
            } catch (...) {
                zarn::kit::Log::format("model: a queued set of '%s' failed with an exception",
                                       zarn::fourccString(job.selector).c_str());
            }
            if (job.done)
                zarn::kit::MainThread::post([done = std::move(job.done), status] { done(status); });
            job.write = nullptr;
            held.lock();
            const auto key = std::make_pair(job.id, job.selector);
            if (auto it = pending.find(key); it != pending.end() && --it->second == 0) pending.erase(it);
            --outstanding;
            finished.notify_all();
        }
    }

    // Waits until the queued jobs `done` asks for have ended (never on the writer itself). The
    // sets bound the wait with their own time-outs; this limit only stops a hang.
    template <typename Done>
    void waitFor(Done done) {
        if (std::this_thread::get_id() == writerId) return;
        std::unique_lock held(lock);
        if (!finished.wait_for(held, std::chrono::seconds(60), done))
            zarn::kit::Log::format("model: the queued sets did not end within 60 s; going on without them");
    }
    void waitForAll() {
        waitFor([this] { return outstanding == 0; });
    }
    void waitForAddress(UInt64 id, UInt32 selector) {
        waitFor([this, key = std::make_pair(id, selector)] { return pending.count(key) == 0; });
    }
};

namespace {

std::mutex g_writerLock;
std::shared_ptr<QueuedWrites::Writer> g_writer;

std::shared_ptr<QueuedWrites::Writer> writer() {
    std::lock_guard held(g_writerLock);
    return g_writer;
}

void letQueuedSetsGoFirst() {
    if (auto w = writer()) w->waitForAll();
}

void letQueuedSetsOfGoFirst(UInt64 id, UInt32 selector) {
    if (auto w = writer()) w->waitForAddress(id, selector);
}

}  // namespace

QueuedWrites::QueuedWrites() : m_writer(nullptr) {
    auto w = std::make_shared<Writer>();
    try {
        w->thread = std::thread([raw = w.get()] { raw->run(); });
    } catch (const std::system_error&) {
        zarn::kit::Log::format("model: no thread for the queued sets; sets are made as they come");
        return;
    }
    w->writerId = w->thread.get_id();
    std::lock_guard held(g_writerLock);
    g_writer = w;
    m_writer = w.get();
}

QueuedWrites::~QueuedWrites() {
    std::shared_ptr<Writer> w;
    {
        std::lock_guard held(g_writerLock);
        if (g_writer.get() != m_writer) return;
        w = std::move(g_writer);
    }
    if (!w) return;
    {
        std::lock_guard held(w->lock);
        w->stopping = true;
    }
    w->wake.notify_all();
    w->thread.join();
}

ModelHardware& modelHardware() {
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

void queueSet(UInt64 id, UInt32 selector, std::function<OSStatus()> write, std::function<void(OSStatus)> done) {
    if (!write) return;
    if (auto w = writer()) {
        {
            std::lock_guard held(w->lock);
            if (!w->stopping) {
                w->queue.push_back({id, selector, std::move(write), std::move(done)});
                ++w->pending[{id, selector}];
                ++w->outstanding;
                w->wake.notify_all();
                return;
            }
        }
    }
    const OSStatus status = write();
    if (done) done(status);
}

OSStatus getSize(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32* outSize) {
    letQueuedSetsOfGoFirst(id, a.mSelector);
    modelHardwareCounters().frameworkReads++;
    return modelHardware().getSize(id, a, qSize, q, outSize);
}
OSStatus get(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32* ioSize, void* out) {
    letQueuedSetsOfGoFirst(id, a.mSelector);
    modelHardwareCounters().frameworkReads++;
    return modelHardware().get(id, a, qSize, q, ioSize, out);
}
OSStatus set(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32 size,
             const void* data) {
    letQueuedSetsGoFirst();
    modelHardwareCounters().writes++;
    return modelHardware().set(id, a, qSize, q, size, data);
}

OSStatus setTwoPart(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 inputSize, void* input, UInt32 dataSize,
                    void* data) {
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
    letQueuedSetsOfGoFirst(id, a.mSelector);
    modelHardwareCounters().layerReads++;
    return modelHardware().caGetSize(id, a, qSize, q, outSize);
}
OSStatus caGet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32* ioSize,
               void* out) {
    letQueuedSetsOfGoFirst(id, a.mSelector);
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
    UInt32 v = 0;
    UInt32 size = sizeof v;
    if (get(id, a, qSize, q, &size, &v) != 0 || size != sizeof v) return false;
    *out = v;
    return true;
}

}  // namespace hw

}  // namespace zarn::model
