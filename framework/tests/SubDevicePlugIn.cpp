// A driver plug-in for tests: a unit whose private sub-device tree and pending changes live here.
#include "framework/tests/SubDevicePlugIn.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "Software/Messaging/PropertyCatalogue.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/OrvanePropertyTransport.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/hal/AudioDriverPlugIn.h"

namespace {

// Answers the audio driver plug-in entry points from one in-memory Model that two sides share: a
// test edits the object tree, values and queued changes through the control interface, and the
// host reads and writes the same data through the exported functions. A transport request carries
// a record that names a sub-object and a property address; the answer is looked up by object id,
// then by selector. Calls may come from different threads, so one mutex guards the state. The
// host's callback is known only between open and close, and a gate lets a test stop one list read
// halfway while it changes the tree.
constexpr OSStatus kWho = kAudioHardwareUnknownPropertyError;

// One node of the tree. `parent` is kept so that removal can unlink the node from its parent's
// list, and `children` keeps the order of adding, which is the order a list read answers in.
// Values are keyed by selector alone, so two addresses that differ only in scope or element share
// one value.
struct SubObject {
    UInt32 parent = 0;
    std::vector<UInt32> children;
    std::map<UInt32, std::vector<uint8_t>> values;
};

struct Change {
    UInt32 id;
    AudioObjectPropertyAddress address;
};

class Model : public SubDevicePlugInControl {
public:
    // Object 0 stands for the device and is put back at once, because the device-level list and
    // count read its children. The host info and the gate are not touched, so notifyDevice still
    // reaches an open host after a reset.
    void reset() override {
        std::lock_guard lock(m);
        objects.clear();
        objects[0] = SubObject{};
        changes.clear();
        autoLaunchPresent = false;
        dataSource[0] = dataSource[1] = 0;
    }
    // Both lookups create what is missing, so a parent may be named before it is added itself. An
    // id added twice keeps its values but is listed twice.
    void addSubObject(UInt32 parent, UInt32 id) override {
        std::lock_guard lock(m);
        objects[id].parent = parent;
        objects[parent].children.push_back(id);
    }
    void removeSubObject(UInt32 id) override {
        std::lock_guard lock(m);
        auto it = objects.find(id);
        if (it == objects.end()) return;
        // The parent's list is cleaned before the node is erased, since `it` supplies the parent
        // id. Children of the removed node keep their own entries and can still be addressed by
        // id.
        auto& siblings = objects[it->second.parent].children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
        objects.erase(it);
    }
    // Creates the object when the id is new, but links it into no child list: transport requests
    // then find it by id while list reads do not show it.
    void setValue(UInt32 id, UInt32 selector, std::vector<uint8_t> bytes) override {
        std::lock_guard lock(m);
        objects[id].values[selector] = std::move(bytes);
    }
    std::vector<uint8_t> value(UInt32 id, UInt32 selector) override {
        std::lock_guard lock(m);
        return objects[id].values[selector];
    }
    void queueChange(UInt32 id, const AudioObjectPropertyAddress& address) override {
        std::lock_guard lock(m);
        changes.push_back({id, address});
    }
    size_t pendingChanges() override {
        std::lock_guard lock(m);
        return changes.size();
    }
    void notifyDevice(UInt32 selector, bool isInput, UInt32 channel) override {
        AudioDriverPlugInDevicePropertyChangedProc proc;
        AudioDeviceID device;
        {
            // The callback and device id are copied under the lock and the call is made after it
            // is released. A host that reads a property from inside its callback comes back into
            // this plug-in and takes the same non-recursive mutex, which would deadlock if it were
            // still held here.
            std::lock_guard lock(m);
            proc = host.mDevicePropertyChangedProc;
            device = host.mDeviceID;
        }
        if (proc) proc(device, channel, isInput, selector);
    }
    void setAutoLaunch(bool present, UInt32 v) override {
        std::lock_guard lock(m);
        autoLaunchPresent = present;
        autoLaunch = v;
    }
    void lastTransportGet(UInt32* dataSize, void** data) override {
        std::lock_guard lock(m);
        *dataSize = lastGetSize;
        *data = lastGetData;
    }
    // The gate goes from Open to Armed here, to Held when a list read arrives, and back to Open on
    // release. Only an Armed gate stops a read, so one call holds one read.
    void holdNextSubDeviceRead() override {
        std::lock_guard lock(m);
        gate = Gate::Armed;
    }
    bool waitSubDeviceReadHeld() override {
        std::unique_lock lock(m);
        // Waiting gives up the mutex, which lets the list read get in and set Held. The predicate
        // is tested first, so a read that is already held returns true at once; false means that
        // none was held within ten seconds.
        return gateChanged.wait_for(lock, std::chrono::seconds(10), [&] { return gate == Gate::Held; });
    }
    void releaseSubDeviceRead() override {
        std::lock_guard lock(m);
        gate = Gate::Open;
        gateChanged.notify_all();
    }

    // Size, settable and existence of a sub-object's property; false when it does not exist.
    bool info(UInt32 id, UInt32 selector, UInt32* size, bool* settable) {
        // Takes no lock itself: the caller must hold `m`, as the transport info request does.
        // Locking here would deadlock that caller.
        auto it = objects.find(id);
        if (it == objects.end()) return false;
        // The child list is derived from the tree and not stored in `values`, so it exists for
        // every object, even with no children (size 0), and is not settable. Three children give a
        // size of 12.
        if (selector == kbREvantPropertySubDeviceIDList) {
            *size = UInt32(it->second.children.size() * 4);
            *settable = false;
            return true;
        }
        auto v = it->second.values.find(selector);
        if (v == it->second.values.end()) return false;
        *size = UInt32(v->second.size());
        *settable = true;
        return true;
    }

    // Guards the fields below. It is not recursive, so a function that holds it must not call one
    // of the locking methods.
    std::mutex m;
    AudioDriverPlugInHostInfo host{};
    // The device's object 0 exists from the start, so the tree can be used without a reset first.
    std::map<UInt32, SubObject> objects{{0, SubObject{}}};
    std::deque<Change> changes;
    bool autoLaunchPresent = false;
    UInt32 autoLaunch = 0;
    UInt32 lastGetSize = 0;
    void* lastGetData = nullptr;
    UInt32 dataSource[2] = {0, 0};  // [isInput]
    enum class Gate { Open, Armed, Held } gate = Gate::Open;
    std::condition_variable gateChanged;
};

// The instance is created on first use and never deleted, so the control pointer given to a test
// and the entry points stay usable until the process ends, whatever the order of static
// destruction.
Model& model() {
    static Model* m = new Model;
    return *m;
}

OSStatus getTransport(_OrvanePropertyTransport& record) {
    Model& md = model();
    std::lock_guard lock(md.m);
    // Recorded before the checks, so lastTransportGet also reports a request that is then refused.
    md.lastGetSize = record.mDataSize;
    md.lastGetData = record.mData;
    auto it = md.objects.find(record.mSubObjectID);
    if (it == md.objects.end()) return kAudioHardwareBadObjectError;
    const UInt32 selector = record.mAddress.mSelector;
    std::vector<uint8_t> bytes;
    if (selector == kbREvantPropertySubDeviceIDList) {
        // The ids are copied out as raw 4-byte values in child order. The empty case skips memcpy,
        // because the vector's data pointer may then be null.
        bytes.resize(it->second.children.size() * 4);
        if (!bytes.empty()) std::memcpy(bytes.data(), it->second.children.data(), bytes.size());
    } else {
        auto v = it->second.values.find(selector);
        if (v == it->second.values.end()) return kWho;
        bytes = v->second;
    }
    // For these selectors the record's data is not the destination but a _bREvantData that points
    // to it. The outer size must match exactly, while the inner buffer may be larger than the
    // value: an 8-byte buffer takes a 4-byte value, and its mDataSize stays 8.
    if (brevantPropertyUsesBrevantData(selector)) {
        if (record.mDataSize != sizeof(_bREvantData) || !record.mData) return kAudioHardwareBadPropertySizeError;
        auto* inner = static_cast<_bREvantData*>(record.mData);
        if (!inner->mData || inner->mDataSize < bytes.size()) return kAudioHardwareBadPropertySizeError;
        std::memcpy(inner->mData, bytes.data(), bytes.size());
        return 0;
    }
    // A buffer that is too small is refused rather than filled in part. The record's mDataSize is
    // not changed on success, so the caller learns the value's real length from the transport info
    // request.
    if (!record.mData || record.mDataSize < bytes.size()) return kAudioHardwareBadPropertySizeError;
    if (!bytes.empty()) std::memcpy(record.mData, bytes.data(), bytes.size());
    return 0;
}

}  // namespace

extern "C" {

// Exported with C linkage so that a test can look it up by its plain name. The plug-in keeps
// ownership of the object.
__attribute__((visibility("default"))) SubDevicePlugInControl* ZarnTestSubDevicePlugInControl() { return &model(); }

__attribute__((visibility("default"))) OSStatus AudioDriverPlugInOpen(AudioDriverPlugInHostInfo* ioHostInfo) {
    std::lock_guard lock(model().m);
    // The host info is copied, which gives notifyDevice its callback and device id. The tree is
    // left alone, so a test may fill it before the host opens the plug-in.
    model().host = *ioHostInfo;
    return 0;
}

__attribute__((visibility("default"))) OSStatus AudioDriverPlugInClose(AudioDeviceID) {
    std::lock_guard lock(model().m);
    // Clearing the info nulls the callback, so a later notifyDevice does nothing.
    model().host = AudioDriverPlugInHostInfo{};
    return 0;
}

__attribute__((visibility("default"))) OSStatus AudioDriverPlugInDeviceGetPropertyInfo(AudioDeviceID, UInt32,
                                                                                      Boolean isInput,
                                                                                      AudioDevicePropertyID selector,
                                                                                      UInt32* outSize, Boolean* outWritable) {
    Model& md = model();
    std::lock_guard lock(md.m);
    UInt32 size = 0;
    bool writable = false;
    switch (selector) {
        case kbREvantPrivateProperty_PropertyTransport:
        case kbREvantPrivateProperty_PropertyTransportInfo:
        case kbREvantPrivateProperty_NonCAListenerTransport:
            // The get and set paths compare the caller's size with
            // sizeof(_OrvanePropertyTransport), so a host that passes this number on is accepted
            // only while the two are equal.
            size = 48;
            writable = true;
            break;
        case kbREvantPropertySubDeviceIDList:
            size = UInt32(md.objects[0].children.size() * 4);
            break;
        case kbREvantPropertyNumberOfSubDevices:
            size = 4;
            break;
        case kbREvantPrivateProperty_AutoLaunchBrevant:
            if (!md.autoLaunchPresent) return kWho;
            size = sizeof(_bREvantData);
            writable = true;
            break;
        case kAudioDevicePropertyDataSource:
            size = 4;
            writable = true;
            break;
        case kAudioDevicePropertyDataSources:
            size = isInput ? 4 : 8;
            break;
        default:
            return kWho;
    }
    // Either output pointer may be null. An unknown selector has already returned, leaving both
    // outputs untouched.
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable;
    return 0;
}

__attribute__((visibility("default"))) OSStatus AudioDriverPlugInDeviceGetProperty(AudioDeviceID, UInt32,
                                                                                  Boolean isInput,
                                                                                  AudioDevicePropertyID selector,
                                                                                  UInt32* ioSize, void* out) {
    if (!ioSize || !out) return kAudioHardwareBadPropertySizeError;
    Model& md = model();
    // Each case takes the lock itself instead of sharing one taken here, because getTransport
    // locks the same mutex and the list read needs a unique_lock to wait on.
    switch (selector) {
        case kbREvantPrivateProperty_PropertyTransport: {
            if (*ioSize != sizeof(_OrvanePropertyTransport)) return kAudioHardwareBadPropertySizeError;
            return getTransport(*static_cast<_OrvanePropertyTransport*>(out));
        }
        case kbREvantPrivateProperty_PropertyTransportInfo: {
            if (*ioSize != sizeof(_OrvanePropertyTransport)) return kAudioHardwareBadPropertySizeError;
            auto& record = *static_cast<_OrvanePropertyTransport*>(out);
            std::lock_guard lock(md.m);
            UInt32 size = 0;
            bool settable = false;
            // The property is looked up before the answer buffer is checked. A missing object and
            // a missing property both give kWho here, whereas getTransport reports a missing
            // object as a bad object.
            if (!md.info(record.mSubObjectID, record.mAddress.mSelector, &size, &settable)) return kWho;
            if (record.mDataSize != sizeof(OrvanePropertyTransportInfo) || !record.mData)
                return kAudioHardwareBadPropertySizeError;
            // A stored 8-byte value answers {8, 1, 1}, and a list of three children answers {12,
            // 0, 1}.
            const OrvanePropertyTransportInfo answer{size, settable ? 1u : 0u, 1u};
            std::memcpy(record.mData, &answer, sizeof answer);
            return 0;
        }
        case kbREvantPrivateProperty_NonCAListenerTransport: {
            if (*ioSize != sizeof(_OrvanePropertyTransport)) return kAudioHardwareBadPropertySizeError;
            std::lock_guard lock(md.m);
            // Each get hands over the oldest change and removes it, so a caller can repeat the get
            // until this error says the queue is empty. With two changes queued, the third get
            // fails.
            if (md.changes.empty()) return kAudioHardwareUnsupportedOperationError;
            auto& record = *static_cast<_OrvanePropertyTransport*>(out);
            record.mSubObjectID = md.changes.front().id;
            record.mAddress = md.changes.front().address;
            md.changes.pop_front();
            return 0;
        }
        case kbREvantPropertySubDeviceIDList: {
            std::unique_lock lock(md.m);
            // The list is copied before the wait. The wait releases the mutex, so a test can add
            // or remove objects meanwhile, and this read still answers with the list as it was
            // when it began.
            const std::vector<UInt32> ids = md.objects[0].children;
            if (md.gate == Model::Gate::Armed) {
                md.gate = Model::Gate::Held;
                md.gateChanged.notify_all();
                md.gateChanged.wait_for(lock, std::chrono::seconds(10), [&] { return md.gate == Model::Gate::Open; });
            }
            // Cut to whole ids that fit: with room for 10 bytes and three ids, min(10, 12) rounds
            // down to 8 and two ids are returned. A short buffer is not an error here.
            const UInt32 bytes = std::min<UInt32>(*ioSize, UInt32(ids.size() * 4)) & ~3u;
            if (bytes) std::memcpy(out, ids.data(), bytes);
            *ioSize = bytes;
            return 0;
        }
        case kbREvantPropertyNumberOfSubDevices: {
            std::lock_guard lock(md.m);
            if (*ioSize < 4) return kAudioHardwareBadPropertySizeError;
            const UInt32 n = UInt32(md.objects[0].children.size());
            std::memcpy(out, &n, 4);
            *ioSize = 4;
            return 0;
        }
        case kAudioDevicePropertyDataSource: {
            std::lock_guard lock(md.m);
            if (*ioSize < 4) return kAudioHardwareBadPropertySizeError;
            std::memcpy(out, &md.dataSource[isInput ? 1 : 0], 4);
            *ioSize = 4;
            return 0;
        }
        case kbREvantPrivateProperty_AutoLaunchBrevant: {
            std::lock_guard lock(md.m);
            if (!md.autoLaunchPresent) return kWho;
            auto* record = static_cast<_bREvantData*>(out);
            if (*ioSize != sizeof(_bREvantData) || !record->mData || record->mDataSize < 4)
                return kAudioHardwareBadPropertySizeError;
            std::memcpy(record->mData, &md.autoLaunch, 4);
            return 0;
        }
        default:
            return kWho;
    }
}

__attribute__((visibility("default"))) OSStatus AudioDriverPlugInDeviceSetProperty(AudioDeviceID, const AudioTimeStamp*,
                                                                                  UInt32, Boolean isInput,
                                                                                  AudioDevicePropertyID selector,
                                                                                  UInt32 size, const void* data) {
    Model& md = model();
    if (selector == kAudioDevicePropertyDataSource) {
        if (size != 4 || !data) return kAudioHardwareBadPropertySizeError;
        std::lock_guard lock(md.m);
        std::memcpy(&md.dataSource[isInput ? 1 : 0], data, 4);
        return 0;
    }
    if (selector == kbREvantPrivateProperty_PropertyTransport) {
        if (size != sizeof(_OrvanePropertyTransport) || !data) return kAudioHardwareBadPropertySizeError;
        const auto& record = *static_cast<const _OrvanePropertyTransport*>(data);
        std::lock_guard lock(md.m);
        auto it = md.objects.find(record.mSubObjectID);
        if (it == md.objects.end()) return kAudioHardwareBadObjectError;
        const auto* bytes = static_cast<const uint8_t*>(record.mData);
        UInt32 n = record.mDataSize;
        // A set takes its bytes from the inner mInput and mInputSize, where a get writes to mData.
        // Data of another size is stored as it stands.
        if (brevantPropertyUsesBrevantData(record.mAddress.mSelector) && n == sizeof(_bREvantData)) {
            const auto* inner = static_cast<const _bREvantData*>(record.mData);
            bytes = static_cast<const uint8_t*>(inner->mInput);
            n = inner->mInputSize;
        }
        // Replaces the whole value, so its length may change and later info requests report the
        // new one. The object must exist, but a selector not seen before is added.
        it->second.values[record.mAddress.mSelector].assign(bytes, bytes + n);
        return 0;
    }
    if (selector == kbREvantPrivateProperty_AutoLaunchBrevant) {
        std::lock_guard lock(md.m);
        if (!md.autoLaunchPresent) return kWho;
        const auto* record = static_cast<const _bREvantData*>(data);
        if (size != sizeof(_bREvantData) || !record->mInput || record->mInputSize != 4)
            return kAudioHardwareBadPropertySizeError;
        std::memcpy(&md.autoLaunch, record->mInput, 4);
        return 0;
    }
    return kWho;
}

// The three stream entry points refuse every selector, as the model holds device and sub-object
// properties only.
__attribute__((visibility("default"))) OSStatus AudioDriverPlugInStreamGetPropertyInfo(AudioDeviceID, io_object_t, UInt32,
                                                                                      AudioDevicePropertyID, UInt32*,
                                                                                      Boolean*) {
    return kWho;
}
__attribute__((visibility("default"))) OSStatus AudioDriverPlugInStreamGetProperty(AudioDeviceID, io_object_t, UInt32,
                                                                                  AudioDevicePropertyID, UInt32*, void*) {
    return kWho;
}
__attribute__((visibility("default"))) OSStatus AudioDriverPlugInStreamSetProperty(AudioDeviceID, io_object_t,
                                                                                  const AudioTimeStamp*, UInt32,
                                                                                  AudioDevicePropertyID, UInt32,
                                                                                  const void*) {
    return kWho;
}

}  // extern "C"
