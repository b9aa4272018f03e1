// The model's hardware seam over the framework's exports and the audio layer.
#include "App/Model/OVAudioModelHardware.h"

#include "framework/FrameworkCatalogue.h"
#include "platform/hal/AudioHardware.h"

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

OSStatus getSize(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32* outSize) {
    modelHardwareCounters().frameworkReads++;
    return modelHardware().getSize(id, a, qSize, q, outSize);
}
OSStatus get(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32* ioSize, void* out) {
    modelHardwareCounters().frameworkReads++;
    return modelHardware().get(id, a, qSize, q, ioSize, out);
}
OSStatus set(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32 size,
             const void* data) {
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
    modelHardwareCounters().layerReads++;
    return modelHardware().caGetSize(id, a, qSize, q, outSize);
}
OSStatus caGet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32* ioSize,
               void* out) {
    modelHardwareCounters().layerReads++;
    return modelHardware().caGet(id, a, qSize, q, ioSize, out);
}
OSStatus caSet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, UInt32 size,
               const void* data) {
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
