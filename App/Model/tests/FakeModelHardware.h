// A scripted hardware for the model's unit tests: property values by object and address on both
// paths, the writes made, and the listeners registered.
#pragma once

#include "App/Model/OVAudioModelHardware.h"
#include "platform/base/FourCC.h"

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace zarn::model::testing {

struct Key {
    UInt64 id;
    UInt32 selector, scope, element;
    bool operator<(const Key& o) const {
        return std::tie(id, selector, scope, element) < std::tie(o.id, o.selector, o.scope, o.element);
    }
};

// A value: raw bytes, or a string (answered as a new string reference), or a wrapper of either
// (answered as a new value wrapper, the custom path's form).
struct FakeValue {
    std::vector<uint8_t> bytes;
    bool isString = false;
    std::string text;
    bool wrapped = false;
};

struct Write {
    bool viaLayer;
    Key key;
    std::vector<uint8_t> bytes;  // a string's text, or a wrapper's content
    UInt32 qualifierSize;
};

struct Listener {
    bool viaLayer;
    Key key;
    void* proc;
    void* clientData;
};

class FakeModelHardware final : public ModelHardware {
public:
    FakeModelHardware() { setModelHardwareForTesting(this); }
    ~FakeModelHardware() override { setModelHardwareForTesting(nullptr); }

    template <typename T>
    void put(UInt64 id, UInt32 sel, UInt32 scope, UInt32 element, T v, bool layer = false) {
        FakeValue f;
        f.bytes.resize(sizeof v);
        std::memcpy(f.bytes.data(), &v, sizeof v);
        f.wrapped = layer;
        values[{id, sel, scope, element}] = f;
    }
    void putBytes(UInt64 id, UInt32 sel, UInt32 scope, UInt32 element, std::vector<uint8_t> b, bool layer = false) {
        FakeValue f;
        f.bytes = std::move(b);
        f.wrapped = layer;
        values[{id, sel, scope, element}] = f;
    }
    void putString(UInt64 id, UInt32 sel, UInt32 scope, UInt32 element, std::string s, bool layer = false) {
        FakeValue f;
        f.isString = true;
        f.text = std::move(s);
        f.wrapped = layer;
        values[{id, sel, scope, element}] = f;
    }
    // Names for IDs through a translation record.
    void putName(UInt64 id, UInt32 sel, UInt32 optionID, std::string name) { names[{id, sel, optionID}] = name; }
    void setCustom(AudioObjectID id, std::vector<UInt32> selectors) { custom[id] = std::move(selectors); }

    size_t listenerCount() const {
        std::lock_guard g(lock);
        return listeners.size();
    }
    std::vector<Listener> listenersSnapshot() const {
        std::lock_guard g(lock);
        return listeners;
    }
    size_t writesTo(UInt32 sel) const {
        size_t n = 0;
        for (const auto& w : writes) n += w.key.selector == sel;
        return n;
    }
    // Calls every listener whose address matches, as the framework or the audio layer would.
    void notify(UInt64 id, UInt32 sel, UInt32 scope, UInt32 element);

    OSStatus getSize(UInt64 id, const AudioObjectPropertyAddress& a, UInt32, const void*, UInt32* out) override;
    OSStatus get(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32* io, void* out) override;
    OSStatus set(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32 size,
                 const void* data) override;
    OSStatus addListener(UInt64 id, const AudioObjectPropertyAddress& a, OVAudioObjectPropertyListenerProc p,
                         void* cd) override;
    OSStatus removeListener(UInt64 id, const AudioObjectPropertyAddress& a, OVAudioObjectPropertyListenerProc p,
                            void* cd) override;
    OSStatus caGetSize(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32, const void*, UInt32* out) override;
    OSStatus caGet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32* io,
                   void* out) override;
    OSStatus caSet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32 size,
                   const void* data) override;
    OSStatus caAddListener(AudioObjectID id, const AudioObjectPropertyAddress& a, AudioObjectPropertyListenerProc p,
                           void* cd) override;
    OSStatus caRemoveListener(AudioObjectID id, const AudioObjectPropertyAddress& a,
                              AudioObjectPropertyListenerProc p, void* cd) override;

    std::map<Key, FakeValue> values;
    std::map<std::tuple<UInt64, UInt32, UInt32>, std::string> names;
    std::map<AudioObjectID, std::vector<UInt32>> custom;
    std::vector<Write> writes;
    OSStatus writeStatus = 0;
    // Called after a size is answered on the framework path: a change made there lands between
    // the model's reads, as a unit arriving during a walk does.
    std::function<void(const Key&)> afterSizeRead;
    // The audio layer's device list, when set.
    std::optional<std::vector<AudioObjectID>> layerDevices;
    mutable std::mutex lock;
    std::vector<Listener> listeners;

private:
    OSStatus read(bool layer, UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32* io,
                  void* out);
};

}  // namespace zarn::model::testing
