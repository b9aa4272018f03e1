// The mixer models: building a mixer's strips (and building them again over the same objects on a
// warm start), the mixer channels' level range, and the master's and the return's option lists.
#include "App/Model/OVAudioMixerModel.h"

#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/Model/OVAudioStreamModel.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "Software/Shared/brevantSharedUtilities.h"
#include "platform/foundation/Log.h"
#include "platform/objstore/Context.h"

#include <cstdio>
#include <cstring>

using zarn::kit::Dict;
using zarn::kit::ManagedObject;
using zarn::kit::Value;

namespace {

// These bits are joined to a channel number to form an element word, which keeps the return's and
// the master's channels apart from each other and from inputs: channel 1 gives 0x1001 for the
// return and 0x2001 for the master, before the mixer index is put in.
constexpr UInt32 kReturnDescriptor = 0x1000;
constexpr UInt32 kMasterDescriptor = 0x2000;

// Keeps the order but drops null entries and objects of another class, so the result can be
// shorter than the input and its positions need not agree with it.
template <class T>
std::vector<std::shared_ptr<T>> castAll(const std::vector<std::shared_ptr<ManagedObject>>& in) {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& o : in)
        if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
    return out;
}

// Creates an object in the same context as `near`. The result is null when `near` has no context
// or the insertion fails, and only the second case is logged; callers must check before using it.
template <class T>
std::shared_ptr<T> insert(ManagedObject& near, const char* entity) {
    zarn::kit::Context* context = near.context();
    if (!context) return nullptr;
    auto o = context->insertAs<T>(entity);
    if (!o) zarn::kit::Log::format("Could not insert a %s into the model", entity);
    return o;
}

// Accepts null and objects that are in no context, so callers can pass a relationship's target
// without checking it.
void deleteFromContext(const std::shared_ptr<ManagedObject>& o) {
    if (o && o->context()) o->context()->deleteObject(o);
}

// Sets the relationship only when its target differs, so a warm start over an unchanged tree
// causes no change. A null target clears it.
void setRelated(ManagedObject& from, const char* relationship, const std::shared_ptr<ManagedObject>& to) {
    if (from.relatedObject(relationship) != to)
        from.setValue(relationship, to ? Value(std::static_pointer_cast<zarn::kit::Object>(to)) : Value());
}

}  // namespace

// ---- mixer --------------------------------------------------------------------------------------

KV_TABLE(OVAudioMixerModel) {}

UInt32 OVAudioMixerModel::mixerIndex() const { return primitiveValueForKey("mixerIndex").unsignedIntValue(); }

std::shared_ptr<OVAudioDeviceModel> OVAudioMixerModel::device() const {
    return std::dynamic_pointer_cast<OVAudioDeviceModel>(relatedObject("device"));
}

std::shared_ptr<OVAudioMixerMasterChannelModel> OVAudioMixerModel::master() const {
    return std::dynamic_pointer_cast<OVAudioMixerMasterChannelModel>(relatedObject("master"));
}

std::shared_ptr<OVAudioMixerSoftwareReturnModel> OVAudioMixerModel::softwareReturn() const {
    return std::dynamic_pointer_cast<OVAudioMixerSoftwareReturnModel>(relatedObject("softwareReturn"));
}

std::vector<std::shared_ptr<OVAudioMixerChannelModel>> OVAudioMixerModel::mixerInputChannels() {
    return castAll<OVAudioMixerChannelModel>(fetchedList("mixerInputChannels"));
}

// Builds the element by which a channel of this mixer is addressed. The mixer index must already
// be stored, since it is read from the attribute on each call.
UInt32 OVAudioMixerModel::word(UInt32 channel, UInt32 descriptor) const {
    uint32_t w = channel | descriptor;
    brevantSharedUtilitiesSetMixerIndex(mixerIndex(), &w);
    return w;
}

// The index has to be stored before the three builders run, because they put it into each element
// word. Only its low four bits are kept: 0x12 is stored as 2.
void OVAudioMixerModel::initMixer(UInt32 index) {
    // Kept without notice: the mixer mirrors no property and an index is no user's edit.
    setPrimitiveValue("mixerIndex", Value(unsigned(index & 0xF)));
    initMixerChannels();
    initMixerMasterFader();
    initMixerSoftwareReturn();
}

// For the three card models the inputs belong to devices two levels down: the card owns ports and
// each port owns devices. The result can then be empty, when nothing hangs on the ports. Other
// devices feed the mixer themselves.
std::vector<std::shared_ptr<OVAudioDeviceModel>> OVAudioMixerModel::getPeripheralDevicesForMixingDevice(
    const std::shared_ptr<OVAudioDeviceModel>& device) {
    if (!device) return {};
    const std::string uid = device->modelUID();
    if (uid != "Sorvith 64 Card" && uid != "Sorvith Mobile Card" && uid != "Sorvith 64Voltbrig Card") return {device};
    std::vector<std::shared_ptr<OVAudioDeviceModel>> out;
    for (const auto& port : device->ownedObjects()) {
        auto portDevice = std::dynamic_pointer_cast<OVAudioDeviceModel>(port);
        // Owned objects that are not devices are passed over.
        if (!portDevice) continue;
        for (const auto& o : portDevice->ownedObjects())
            if (auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(o)) out.push_back(d);
    }
    return out;
}

// Matches each analog and digital input of the feeding devices with a mixer channel, creating
// those that are lacking and deleting the ones no input claimed. Without a device it changes
// nothing.
void OVAudioMixerModel::initMixerChannels() {
    auto dev = device();
    if (!dev) return;
    // A warm start finds the strips it built before: the same input keeps its mixer channel (with
    // its listeners), an input that is gone takes its mixer channel with it.
    auto existing = castAll<OVAudioMixerChannelModel>(relatedObjects("mixerChannelSet"));
    // Runs parallel to `existing`. A set flag keeps one mixer channel from being claimed by two
    // inputs, and the flags still clear at the end mark what to delete.
    std::vector<bool> kept(existing.size(), false);
    // The position counts on across both lists and all feeding devices, so it gives one continuous
    // order: with eight analog inputs, the first digital one comes ninth. It carries the mixer
    // index as well.
    uint32_t running = 1;
    brevantSharedUtilitiesSetMixerIndex(mixerIndex(), &running);
    for (const auto& feeding : getPeripheralDevicesForMixingDevice(dev)) {
        for (const char* key : {"analogInChannels", "digitalInChannels"}) {
            for (const auto& channel : feeding->channelsForKey(key)) {
                if (!channel) continue;
                // The input's element with this mixer's index added, so that one input has a
                // different address in each mixer. Object ID and element together identify the
                // mixer channel on a warm start.
                uint32_t element = channel->audioObjectElement();
                brevantSharedUtilitiesSetMixerIndex(mixerIndex(), &element);
                std::shared_ptr<OVAudioMixerChannelModel> mc;
                for (size_t i = 0; i < existing.size() && !mc; ++i) {
                    if (!kept[i] && existing[i]->audioObjectID() == channel->audioObjectID() &&
                        existing[i]->audioObjectElement() == element) {
                        kept[i] = true;
                        mc = existing[i];
                    }
                }
                if (mc) {
                    // A reused mixer channel is not set up again; only what may have moved is
                    // brought up to date. Its position can shift when an input before it has come
                    // or gone.
                    setRelated(*mc, "channel", channel);
                    mc->setOwningDeviceObjectID(channel->owningDeviceObjectID());
                    mc->setPrimitiveValue("index", Value(unsigned(running)));
                } else {
                    mc = insert<OVAudioMixerChannelModel>(*this, "MixerChannel");
                    if (!mc) return;
                    // The owning device must be known before the object reads anything, because
                    // the property bridge sends channel-name requests to that device.
                    mc->setOwningDeviceObjectID(channel->owningDeviceObjectID());
                    setRelated(*mc, "channel", channel);
                    addObject("mixerChannelSet", mc);
                    mc->initWithID(channel->audioObjectID(), element, running);
                }
                ++running;
            }
        }
    }
    // Deleting waits until all inputs have been matched; before that, an unclaimed mixer channel
    // might still belong to a later input.
    for (size_t i = 0; i < existing.size(); ++i)
        if (!kept[i]) deleteFromContext(existing[i]);
}

// Fills a strip with its two channels, left over from an earlier run where they still fit. Unlike
// an input's mixer channel, each of these gets a Channel object of its own, made here with the
// same device ID and element word.
void OVAudioMixerModel::buildTwoChannelStrip(const std::shared_ptr<OVAudioMultiChannelMixerStripModel>& strip,
                                             UInt32 descriptor, bool isInput, bool routingIndexToo) {
    auto dev = device();
    const UInt64 deviceID = dev ? dev->audioObjectID() : 0;
    auto existing = strip->mixerChannels();
    std::vector<bool> kept(existing.size(), false);
    for (UInt32 i = 1; i <= 2; ++i) {
        // One word serves as element and as position. A reused mixer channel was matched by this
        // word, so its index needs no update.
        const UInt32 w = word(i, descriptor);
        std::shared_ptr<OVAudioMixerChannelModel> mc;
        for (size_t k = 0; k < existing.size() && !mc; ++k) {
            if (!kept[k] && existing[k]->audioObjectID() == deviceID && existing[k]->audioObjectElement() == w) {
                kept[k] = true;
                mc = existing[k];
            }
        }
        // No mixer channel fits, for example on the first build or after the device's ID changed;
        // the old ones are then deleted at the end.
        if (!mc) {
            mc = insert<OVAudioMixerChannelModel>(*this, "MixerChannel");
            if (!mc) return;
            strip->addObject("mixerChannelSet", mc);
            mc->initWithID(deviceID, w, w);
        }
        // The channel behind is kept only if device, element and direction all still agree;
        // otherwise it is replaced, while the mixer channel itself stays.
        auto channel = mc->channel();
        if (!channel || channel->audioObjectID() != deviceID || channel->audioObjectElement() != w ||
            channel->isInput() != isInput) {
            if (channel) deleteFromContext(channel);
            channel = insert<OVAudioChannelModel>(*this, "Channel");
            if (!channel) return;
            setRelated(*mc, "channel", channel);
            channel->initWithID(deviceID, w, isInput);
        }
        // The positions have no property: kept without notice, so a rebuild is no edit.
        channel->setPrimitiveValue("index", Value(unsigned(w)));
        // True for the master's strip only; the return's channels are left without a routing index
        // from here.
        if (routingIndexToo) {
            channel->setPrimitiveValue("routingIndex", Value(unsigned(w)));
            mc->setRoutingIndex(Value(unsigned(w)));
        }
    }
    // Deleting one of these also deletes the channel made for it, through the mixer channel's
    // prepareForDeletion.
    for (size_t k = 0; k < existing.size(); ++k)
        if (!kept[k]) deleteFromContext(existing[k]);
}

// Builds from the top down, keeping whatever exists: the master, its strip, the strip's two output
// channels, and last the master's own link to the device. If an insertion fails, the remaining
// steps are left out.
void OVAudioMixerModel::initMixerMasterFader() {
    auto dev = device();
    if (!dev) return;
    auto m = master();
    if (!m) {
        m = insert<OVAudioMixerMasterChannelModel>(*this, "MasterChannel");
        if (!m) return;
        setRelated(*this, "master", m);
    }
    auto strip = m->multiMixerChannels();
    if (!strip) {
        strip = insert<OVAudioMultiChannelMixerStripModel>(*this, "MultiChannelMixerStrip");
        if (!strip) return;
        setRelated(*m, "multiMixerChannels", strip);
    }
    buildTwoChannelStrip(strip, kMasterDescriptor, false, true);
    strip->initMultichannelMixerStrip();
    // Sets the property qualifier, which has to be in place before initWithID below, so that the
    // master's reads carry the mixer index.
    m->initMaster();
    // The master mirrors the device at the mixer's master word, so its output ID is read, written
    // and followed like the other attributes (set up once; a warm start keeps it).
    const UInt32 w = word(0, kMasterDescriptor);
    // Set up again when the device or the word has changed, or when its observers were removed in
    // the meantime.
    if (m->audioObjectID() != dev->audioObjectID() || m->audioObjectElement() != w || !m->observesOwnAttributes())
        m->initWithID(dev->audioObjectID(), w, kAudioObjectPropertyScopeGlobal);
}

void OVAudioMixerModel::initMixerSoftwareReturn() {
    auto dev = device();
    if (!dev) return;
    // Only bit 0 hides the return: 1 and 3 hide it, 2 does not. A value that is not a number
    // counts as not hidden.
    const Value hide = dev->valueForKey("guiHide");
    if (hide.isNumber() && (hide.unsignedIntValue() & 1u)) {
        // Hidden now: a return built before goes, with its strip and channels.
        if (auto old = softwareReturn()) deleteFromContext(old);
        return;
    }
    auto r = softwareReturn();
    if (!r) {
        r = insert<OVAudioMixerSoftwareReturnModel>(*this, "SoftwareReturn");
        if (!r) return;
        setRelated(*this, "softwareReturn", r);
    }
    auto strip = r->multiMixerChannels();
    if (!strip) {
        strip = insert<OVAudioMultiChannelMixerStripModel>(*this, "MultiChannelMixerStrip");
        if (!strip) return;
        setRelated(*r, "multiMixerChannels", strip);
    }
    // Input direction and no routing index, the opposite of the master's strip on both counts.
    buildTwoChannelStrip(strip, kReturnDescriptor, true, false);
    strip->initMultichannelMixerStrip();
    // Comes last, since it links the return itself to the device and may start its reads.
    r->initSoftwareReturn();
}

// Reads the existing channels, the return and the master again; it neither adds nor removes
// strips, which is initMixer's work. The channels of a strip come before the object that owns the
// strip. The mixer mirrors no property of its own, so the base method is not called.
void OVAudioMixerModel::reinitialize() {
    for (const auto& mc : mixerInputChannels()) mc->reinitialize();
    if (auto r = softwareReturn()) {
        if (auto strip = r->multiMixerChannels())
            for (const auto& mc : strip->mixerChannels()) mc->reinitialize();
        r->reinitialize();
    }
    if (auto m = master()) {
        if (auto strip = m->multiMixerChannels())
            for (const auto& mc : strip->mixerChannels()) mc->reinitialize();
        m->reinitialize();
    }
}

// Visits the same objects as reinitialize, so a child added to one method belongs in the other
// too. The argument is ignored: the whole mixer is always covered.
void OVAudioMixerModel::removePropertyObservers(bool) {
    for (const auto& mc : mixerInputChannels()) mc->removePropertyObservers(true);
    if (auto r = softwareReturn()) {
        if (auto strip = r->multiMixerChannels())
            for (const auto& mc : strip->mixerChannels()) mc->removePropertyObservers(true);
        r->removePropertyObservers(true);
    }
    if (auto m = master()) {
        if (auto strip = m->multiMixerChannels())
            for (const auto& mc : strip->mixerChannels()) mc->removePropertyObservers(true);
        m->removePropertyObservers(true);
    }
}

// ---- mixer channel ------------------------------------------------------------------------------

KV_TABLE(OVAudioMixerChannelModel) {
    // The routing index can be set by key, while the two level limits can only be read, as they
    // are derived from the range.
    KV_KEY(routingIndex, routingIndex, setRoutingIndex);
    KV_GETTER(mixerLevelMinimum, mixerLevelMinimum);
    KV_GETTER(mixerLevelMaximum, mixerLevelMaximum);
    // Ties both limits to the range attribute, so their observers hear of it when the hardware
    // reports a new range.
    KV_AFFECTING(mixerLevelMinimum, "mixerLevelRange");
    KV_AFFECTING(mixerLevelMaximum, "mixerLevelRange");
}

// The third argument is the channel's position, not a scope as in the base method of the same
// name; the scope is always global. The position is stored without notice, as it mirrors no
// property.
void OVAudioMixerChannelModel::initWithID(UInt64 objectID, UInt32 element, UInt32 index) {
    OVAudioManagedObject::initWithID(objectID, element, kAudioObjectPropertyScopeGlobal);
    setPrimitiveValue("index", Value(unsigned(index)));
}

std::shared_ptr<OVAudioChannelModel> OVAudioMixerChannelModel::channel() const {
    return std::dynamic_pointer_cast<OVAudioChannelModel>(relatedObject("channel"));
}

// The range attribute holds two doubles in 16 bytes, the minimum first: half 0 is read at offset 0
// and half 1 at offset 8. A missing or shorter range gives nil instead of a number.
Value OVAudioMixerChannelModel::rangeHalf(int half) {
    const Value range = valueForKey("mixerLevelRange");
    if (!range.isBytes() || range.asBytes().size() < 16) return Value();
    double v = 0;
    std::memcpy(&v, range.asBytes().data() + 8 * half, 8);
    return Value(v);
}

Value OVAudioMixerChannelModel::mixerLevelMinimum() { return rangeHalf(0); }
Value OVAudioMixerChannelModel::mixerLevelMaximum() { return rangeHalf(1); }

// An input's mixer channel has no multi-channel strip, so its channel is left alone: that one
// belongs to the device and must outlive the mixer channel.
void OVAudioMixerChannelModel::prepareForDeletion() {
    // The channel behind a return or master channel was made for it and is in no other list.
    if (relatedObject("multiChannelMixerStrip")) deleteFromContext(relatedObject("channel"));
    OVAudioManagedObject::prepareForDeletion();
}

// ---- strip --------------------------------------------------------------------------------------

KV_TABLE(OVAudioMultiChannelMixerStripModel) {}

// The list is fetched anew on each call, so callers that add or delete channels work on a copy of
// it.
std::vector<std::shared_ptr<OVAudioMixerChannelModel>> OVAudioMultiChannelMixerStripModel::mixerChannels() {
    return castAll<OVAudioMixerChannelModel>(fetchedList("mixerChannels"));
}

// ---- master -------------------------------------------------------------------------------------

KV_TABLE(OVAudioMixerMasterChannelModel) {
    KV_GETTER(mixerMasterOutputOptions, mixerMasterOutputOptions);
    KV_KEY(mixerMasterOutputOption, mixerMasterOutputOption, setMixerMasterOutputOption);
    KV_KEY(mixerMasterOutputOptionName, mixerMasterOutputOptionName, setMixerMasterOutputOptionName);
    // The selected option is worked out from the output ID, so a change of the ID, by an edit or
    // from the hardware, is a change of the option too.
    KV_AFFECTING(mixerMasterOutputOption, "mixerMasterOutputID");
}

std::shared_ptr<OVAudioMultiChannelMixerStripModel> OVAudioMixerMasterChannelModel::multiMixerChannels() const {
    return std::dynamic_pointer_cast<OVAudioMultiChannelMixerStripModel>(relatedObject("multiMixerChannels"));
}

// The qualifier tells the hardware which mixer a request of the master is about. When the master
// is not related to a mixer, the qualifier stays as it was.
void OVAudioMixerMasterChannelModel::initMaster() {
    if (auto mixer = std::dynamic_pointer_cast<OVAudioMixerModel>(relatedObject("mixer")))
        setPropertyQualifier(mixer->mixerIndex());
}

// Builds the list of stereo pairs afresh on each call from the mixer's output channels; without a
// mixer it is an empty array, not nil.
Value OVAudioMixerMasterChannelModel::mixerMasterOutputOptions() {
    Value::Array options;
    auto mixer = relatedObject("mixer");
    if (!mixer) return Value(std::move(options));
    const auto outs = castAll<OVAudioChannelModel>(mixer->fetchedList("mixerOutputChannels"));
    // Takes the outputs two at a time and leaves out an odd last one. With elements 1 to 5, k = 0
    // gives "Out 1-2" with ID 0, k = 1 gives "Out 3-4" with ID 1, and element 5 gets no option.
    // The ID is the pair's position, not an element.
    for (size_t k = 0; 2 * k + 1 < outs.size(); ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "Out %lu-%lu", static_cast<unsigned long>(outs[2 * k]->audioObjectElement()),
                      static_cast<unsigned long>(outs[2 * k + 1]->audioObjectElement()));
        options.push_back(Value(Dict{{"masterOutputOptionID", Value(unsigned(k))}, {"name", Value(name)}}));
    }
    return Value(std::move(options));
}

// Nil when the output ID is not a number or is beyond the list: with two pairs, an ID of 2 finds
// nothing.
Value OVAudioMixerMasterChannelModel::mixerMasterOutputOption() {
    const Value id = valueForKey("mixerMasterOutputID");
    if (!id.isNumber()) return Value();
    const Value options = mixerMasterOutputOptions();
    for (const Value& o : options.asArray()) {
        const Value* k = o.asDict().find("masterOutputOptionID");
        if (k && k->unsignedIntValue() == id.unsignedIntValue()) return o;
    }
    return Value();
}

// Takes a dictionary of the form mixerMasterOutputOptions returns and ignores anything else. The
// ID is set through setValue, so it counts as an edit and goes to the hardware; the name follows
// it.
void OVAudioMixerMasterChannelModel::setMixerMasterOutputOption(const Value& option) {
    if (!option.isDict()) return;
    setValue("mixerMasterOutputID", Value(option.asDict().get("masterOutputOptionID").unsignedIntValue()));
    setMixerMasterOutputOptionName(option.asDict().get("name").stringValue());
}

// ---- software return ----------------------------------------------------------------------------

KV_TABLE(OVAudioMixerSoftwareReturnModel) {
    KV_GETTER(mixerSoftwareReturnOptions, mixerSoftwareReturnOptions);
    KV_KEY(mixerSoftwareReturnOption, mixerSoftwareReturnOption, setMixerSoftwareReturnOption);
    KV_KEY(mixerSoftwareReturnOptionName, mixerSoftwareReturnOptionName, setMixerSoftwareReturnOptionName);
    // As with the master, the option follows the ID, so its observers hear changes of the ID.
    KV_AFFECTING(mixerSoftwareReturnOption, "mixerSoftwareReturnID");
}

std::shared_ptr<OVAudioMultiChannelMixerStripModel> OVAudioMixerSoftwareReturnModel::multiMixerChannels() const {
    return std::dynamic_pointer_cast<OVAudioMultiChannelMixerStripModel>(relatedObject("multiMixerChannels"));
}

// Expects the return to be related to its mixer and the mixer to a device; without either, it
// leaves the object unlinked. The qualifier is set before initWithID so that the first reads
// already name the mixer.
void OVAudioMixerSoftwareReturnModel::initSoftwareReturn() {
    auto mixer = std::dynamic_pointer_cast<OVAudioMixerModel>(relatedObject("mixer"));
    if (!mixer) return;
    setPropertyQualifier(mixer->mixerIndex());
    auto dev = mixer->device();
    if (!dev) return;
    // The return itself is addressed by the mixer index alone, with no descriptor bit; only its
    // two channels carry 0x1000.
    uint32_t w = 0;
    brevantSharedUtilitiesSetMixerIndex(mixer->mixerIndex(), &w);
    // Set up once; a warm start keeps the object with its values and listeners.
    if (audioObjectID() != dev->audioObjectID() || audioObjectElement() != w || !observesOwnAttributes())
        initWithID(dev->audioObjectID(), w, kAudioObjectPropertyScopeGlobal);
}

// In contrast to the master's pairs, the choices come from the unit: it lists the IDs, and each
// name is asked for by ID.
Value OVAudioMixerSoftwareReturnModel::mixerSoftwareReturnOptions() {
    return objectsArrayWithIDs(valueForKey("mixerSoftwareReturnIDs"), kBrevantPropertyMixerSoftwareReturnNameForID);
}

// Nil when the current ID is not among the listed ones. The list is built again for each call,
// names included.
Value OVAudioMixerSoftwareReturnModel::mixerSoftwareReturnOption() {
    return objectInArray(mixerSoftwareReturnOptions(), valueForKey("mixerSoftwareReturnID"));
}

// Anything but a dictionary is ignored. The ID comes from "audioObjectID", the key
// objectsArrayWithIDs uses, and is written as an edit before the name is set.
void OVAudioMixerSoftwareReturnModel::setMixerSoftwareReturnOption(const Value& option) {
    if (!option.isDict()) return;
    setValue("mixerSoftwareReturnID", Value(option.asDict().get("audioObjectID").unsignedIntValue()));
    setMixerSoftwareReturnOptionName(option.asDict().get("name").stringValue());
}

// ---- the system model's entry -------------------------------------------------------------------

namespace zarn::model {

// A mixer of another class gets only its index, stored whole: 0x12 stays 0x12, where initMixer
// would keep 2. A null mixer is ignored.
void OVAudioInitMixer(const std::shared_ptr<kit::ManagedObject>& mixer, uint32_t index) {
    if (auto m = std::dynamic_pointer_cast<OVAudioMixerModel>(mixer))
        m->initMixer(index);
    else if (mixer)
        mixer->setPrimitiveValue("mixerIndex", Value(unsigned(index)));
}

}  // namespace zarn::model
