// The device model.
#include "App/Model/OVAudioDeviceModel.h"

#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioModelHardware.h"
#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioStreamModel.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "Software/Shared/brevantSharedUtilities.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/foundation/MacRoman.h"
#include "platform/objstore/Context.h"

#include <algorithm>
#include <cstring>
#include <set>

using zarn::kit::Dict;
using zarn::kit::ManagedObject;
using zarn::kit::Value;
namespace hw = zarn::model::hw;

// Serves a device's settings, channel lists and meter readings by key, driven by a table with one
// row per option family. Reads and writes of undefined keys go to familyFor(), which finds the
// row; the option methods then turn the hardware's packed IDs into dictionaries, or a chosen
// dictionary back into an ID. Channel lists are gathered from the owned streams and kept in
// m_channelLists, which the meter reads use to find streams. initWithID() must run first, since
// the hardware reads for options, rates and meters go to the device ID it stores.
struct OVAudioDeviceModel::Family {
    const char* list;
    const char* ids;
    const char* selected;
    const char* id;
    const char* name;       // the name key
    UInt32 selector;        // name for ID
    // With 0 here optionList() calls the overload that asks for names alone.
    UInt32 level;           // level for ID (touch pads), or 0
    // familyFor() must test this for null before comparing, because most rows have no level.
    const char* levelKey;   // the level key, or null
    // When true, the list is kept in m_cachedOptions after the first read that finds IDs, and
    // stays there until prepareForDeletion().
    bool cached;
};

// The rows live as long as the program, so the pointers familyFor() hands out stay valid. A new
// family needs only a row here to be readable and settable by key; a name that should follow its
// ID also needs a KV_AFFECTING line below.
static const OVAudioDeviceModel::Family kFamilies[] = {
    {"clockSources", "clockSourceIDs", "clockSource", "clockSourceID", "clockSourceName",
     kAudioDevicePropertyClockSourceNameForIDCFString, 0, nullptr, false},
    {"dataSources", "dataSourceIDs", "dataSource", "dataSourceID", "dataSourceName",
     kAudioDevicePropertyDataSourceNameForIDCFString, 0, nullptr, false},
    {"loopSyncMasters", "loopSyncMasterIDs", "loopSyncMaster", "loopSyncMasterID", "loopSyncMasterName",
     kbREvantPropertyLoopSyncMasterCFStringNameForID, 0, nullptr, false},
    {"monitorDevices", "monitorDeviceIDs", "monitorDevice", "monitorDeviceID", "monitorDeviceName",
     kBrevantPropertyMonitorDeviceNameForID, 0, nullptr, false},
    {"monitorOutputs", "monitorOutputIDs", "monitorOutput", "monitorOutputID", "monitorOutputName",
     kBrevantPropertyMonitorOutputNameForID, 0, nullptr, false},
    {"SPDIFReplacesOptions", "SPDIFReplaceIDs", "SPDIFReplaces", "SPDIFReplaceID", "SPDIFReplacesName",
     kBrevantPropertySPDIFReplaceNameForID, 0, nullptr, true},
    {"SPDIFMirrorsOptions", "SPDIFMirrorIDs", "SPDIFMirrors", "SPDIFMirrorID", "SPDIFMirrorsName",
     kBrevantPropertySPDIFMirrorNameForID, 0, nullptr, true},
    {"mainOutChannels", "mainOutChannelIDs", "mainOutChannel", "mainOutChannelID", "mainOutChannelName",
     kBrevantPropertyMainOutChannelNameForID, 0, nullptr, false},
    {"headPhone1Routings", "headPhone1RoutingIDs", "headPhone1Routing", "headPhone1RoutingID", "headPhone1RoutingName",
     kBrevantPropertyHP1RoutingNameForID, 0, nullptr, false},
    {"headPhone2Routings", "headPhone2RoutingIDs", "headPhone2Routing", "headPhone2RoutingID", "headPhone2RoutingName",
     kBrevantPropertyHP2RoutingNameForID, 0, nullptr, false},
    {"UnaroChannelSelections", "UnaroChannelSelectionIDs", "UnaroChannelSelection", "UnaroChannelSelectionID",
     "UnaroChannelSelectionName", kBrevantPropertyUnaroChannelSelectionNameForID, 0, nullptr, false},
    {"KV31HRAssignments", "KV31HRAssignmentIDs", "KV31HRAssignment", "KV31HRAssignmentID", "KV31HRAssignmentName",
     kbREvantPropertyZiverelAssignmentNameForID, 0, nullptr, false},
    {"touchLeftOptions", "TouchLeftIDs", "touchLeftOption", "TouchLeftID", "touchLeftOptionName",
     kBrevantPropertyTouchLeftNameForID, kBrevantPropertyTouchLeftLevelForID, "touchLeftOptionLevel", false},
    {"touchRightOptions", "TouchRightIDs", "touchRightOption", "TouchRightID", "touchRightOptionName",
     kBrevantPropertyTouchRightNameForID, kBrevantPropertyTouchRightLevelForID, "touchRightOptionLevel", false},
};

namespace {
// Compares whole names, so a new kind of channel list has to be added here before it can be
// reached by key.
bool isChannelListKey(const std::string& k) {
    for (const char* c : {"analogInChannels", "analogOutChannels", "digitalInChannels", "digitalOutChannels",
                          "busInChannels", "busOutChannels", "routingInChannels", "routingOutChannels",
                          "headphoneOutChannels"})
        if (k == c) return true;
    return false;
}
}  // namespace

KV_TABLE(OVAudioDeviceModel) {
    KV_GETTER(deviceID, deviceID);
    KV_GETTER(systemDevice, systemDevice);
    KV_GETTER(routingDevice, routingDevice);
    KV_GETTER(isHiddenInBrevant, isHiddenInBrevant);
    KV_GETTER(nominalSampleRates, nominalSampleRates);
    KV_KEY(tandelMixerIndex, tandelMixerIndex, setTandelMixerIndex);
    KV_GETTER(versionInfo, versionInfo);
    // Makes each list depend on its ID list and each selection on its ID: a change of
    // clockSourceIDs also counts as a change of clockSources, and one of clockSourceID as a change
    // of clockSource.
    for (const auto& f : kFamilies) {
        kv.affecting(f.list, {f.ids});
        kv.affecting(f.selected, {f.id});
    }
    // A name depends on both keys because it is looked up by the selected ID in the list built
    // from the IDs.
    KV_AFFECTING(clockSourceName, "clockSourceID", "clockSourceIDs");
    KV_AFFECTING(loopSyncMasterName, "loopSyncMasterID", "loopSyncMasterIDs");
    KV_AFFECTING(monitorDeviceName, "monitorDeviceID", "monitorDeviceIDs");
    KV_AFFECTING(UnaroChannelSelectionName, "UnaroChannelSelectionID", "UnaroChannelSelectionIDs");
    KV_AFFECTING(KV31HRAssignmentName, "KV31HRAssignmentID", "KV31HRAssignmentIDs");
    // The combined key has no storage of its own here; setOpticalFormat() writes the two keys
    // named in this line.
    KV_AFFECTING(opticalFormat, "opticalInFormat", "opticalOutFormat");
}

// Finds the row by its list, selection, name or level key. ID keys do not match on purpose of the
// lookup: clockSourceID gives null, so such a key passes on to the base class, which holds the
// actual value.
const OVAudioDeviceModel::Family* OVAudioDeviceModel::familyFor(const std::string& key) {
    for (const auto& f : kFamilies)
        if (key == f.list || key == f.selected || key == f.name || (f.levelKey && key == f.levelKey)) return &f;
    return nullptr;
}

// Answers an empty string when the stored value is not a string, so callers can search the result
// without a check.
std::string OVAudioDeviceModel::modelUID() const {
    const Value v = primitiveValueForKey("modelUID");
    return v.isString() ? v.asString() : std::string();
}

// The value read is dropped; whether the read succeeded is the whole answer.
OSStatus OVAudioDeviceModel::daemonStatus() {
    const UInt32 selector = zarn::model::OVAudioModelKeys::selectorForKey("daemonAlive");
    UInt32 alive = 0, size = sizeof alive;
    return zarn::model::hw::get(m_audioObjectID, {selector, m_audioObjectScope, m_audioObjectElement}, 0, nullptr,
                                &size, &alive);
}

// The base call comes first because m_deviceID is copied from the base's m_audioObjectID, and the
// sample rate and meter bank steps then use m_deviceID.
void OVAudioDeviceModel::initWithID(UInt64 objectID) {
    OVAudioManagedObject::initWithID(objectID);
    m_hiddenInBrevant = false;
    m_tandelMixerIndex = Value(0);
    m_deviceID = m_audioObjectID;
    // The object must already be owned by a shared_ptr here. Both device references are weak, so
    // pointing them at the object itself does not keep it alive.
    auto self = std::static_pointer_cast<OVAudioDeviceModel>(shared_from_this());
    m_systemDevice = self;
    m_routingDevice = self;
    (void)updateSampleRateProperties();
    // A part of the UID is enough: "AppleUSBAudioDevice:Sorvith I/O : USB Audio" matches. The same
    // test guards the meter banks in reinitialize() and removePropertyObservers(), so the three
    // must stay alike.
    if (modelUID().find("Sorvith I/O") != std::string::npos) updateMeterBankProperties();
    // Set last, so the device is marked as on line only after its rates and meter banks have been
    // dealt with.
    setValue("deviceIsOnLine", Value(true));
    setValue("daemonAlive", Value(1));
}

// Mixers are reinitialized whatever the flag says, and so are the meter banks of matching models;
// the flag decides only about the owned objects.
void OVAudioDeviceModel::reinitialize(bool recursive) {
    OVAudioManagedObject::reinitialize();
    for (const auto& m : mixers())
        if (auto mixer = std::dynamic_pointer_cast<OVAudioManagedObject>(m)) mixer->reinitialize();
    if (recursive)
        for (const auto& o : m_ownedObjects) o->reinitialize(recursive);
    if (modelUID().find("Sorvith I/O") != std::string::npos)
        for (const auto& b : fetchedList("meterBanks"))
            if (auto bank = std::dynamic_pointer_cast<OVAudioManagedObject>(b)) bank->reinitialize();
}

// Mixers are told to go through their own children even when recursive is false, while owned
// objects and meter banks get the caller's flag.
void OVAudioDeviceModel::removePropertyObservers(bool recursive) {
    OVAudioManagedObject::removePropertyObservers(recursive);
    for (const auto& m : mixers())
        if (auto mixer = std::dynamic_pointer_cast<OVAudioManagedObject>(m)) mixer->removePropertyObservers(true);
    if (recursive)
        for (const auto& o : m_ownedObjects) o->removePropertyObservers(recursive);
    if (modelUID().find("Sorvith I/O") != std::string::npos)
        for (const auto& b : fetchedList("meterBanks"))
            if (auto bank = std::dynamic_pointer_cast<OVAudioManagedObject>(b)) bank->removePropertyObservers(recursive);
}

// Lets go of the channel models held by the kept lists before the base class does its own clearing
// up.
void OVAudioDeviceModel::prepareForDeletion() {
    m_tandelMixerIndex = Value();
    m_cachedOptions.clear();
    m_channelLists.clear();
    OVAudioManagedObject::prepareForDeletion();
}

// ---- option families ---------------------------------------------------------------------------------

Value OVAudioDeviceModel::objectsArrayWithIDs(const Value& ids, UInt32 nameProperty, UInt32 levelProperty) {
    // The IDs arrive as packed 32-bit numbers in one byte buffer.
    const auto& bytes = ids.asBytes();
    Value::Array result;
    const AudioObjectPropertyAddress nameAt{nameProperty, kAudioObjectPropertyScopeGlobal, 0};
    const AudioObjectPropertyAddress levelAt{levelProperty, kAudioObjectPropertyScopeGlobal, 0};
    // Steps by whole IDs and ignores a shorter tail: 10 bytes give the IDs at offsets 0 and 4, and
    // the last 2 bytes are left.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        UInt32 id;
        // Copied rather than cast, because the byte buffer need not be aligned for a 32-bit read.
        std::memcpy(&id, bytes.data() + i, 4);
        CFStringRef name = nullptr;
        // The translation carries the ID in and the address of the name out, so both variables
        // must outlive the call.
        AudioValueTranslation t{&id, sizeof id, &name, sizeof name};
        UInt32 size = sizeof t;
        // An ID without a name is left out, so the result can be shorter than the ID list and
        // positions in the two need not agree.
        if (hw::get(m_deviceID, nameAt, 0, nullptr, &size, &t) != 0 || !name) continue;
        // Takes over the name's reference, which is then released at the end of the pass, also
        // when the level read below skips the option.
        zarn::CFRef<CFStringRef> owned(name);
        UInt32 level = 0;
        AudioValueTranslation lt{&id, sizeof id, &level, sizeof level};
        // The earlier read may have changed size, so it is set again before the next one.
        size = sizeof lt;
        // An option whose level cannot be read is dropped whole, even though its name was found.
        if (hw::get(m_deviceID, levelAt, 0, nullptr, &size, &lt) != 0) continue;
        Dict option;
        // The option's ID is stored under audioObjectID, the key setSelectedOption() reads when
        // the option is chosen.
        option.set("audioObjectID", Value(unsigned(id)));
        option.set("name", Value(zarn::cf::ToStdString(name)));
        option.set("level", Value(unsigned(level)));
        result.push_back(Value(std::move(option)));
    }
    return Value(std::move(result));
}

// Takes any key of the family, since familyFor() leads them all to the same row, and answers nil
// for an unknown key.
Value OVAudioDeviceModel::optionList(const std::string& listKey) {
    const Family* f = familyFor(listKey);
    if (!f) return Value();
    if (f->cached) {
        // Looks up by the row's list key and not by the argument, so each key of a family reaches
        // the same entry.
        auto it = m_cachedOptions.find(f->list);
        if (it != m_cachedOptions.end()) return it->second;
    }
    const Value ids = primitiveValueForKey(f->ids);
    Value list = f->level ? objectsArrayWithIDs(ids, f->selector, f->level)
                          : objectsArrayWithIDs(ids, f->selector);
    // Kept only if there was at least one 4-byte ID. An empty ID list is therefore read again next
    // time instead of fixing an empty list for good. A nil list is stored as an empty array.
    if (f->cached && ids.asBytes().size() >= 4) m_cachedOptions[f->list] = list.isNil() ? Value(Value::Array{}) : list;
    return list;
}

// Nothing is remembered about the selection: the current ID is looked up in the list at each call,
// so for an uncached family this also reads the names from the hardware again.
Value OVAudioDeviceModel::selectedOption(const std::string& listKey) {
    const Family* f = familyFor(listKey);
    if (!f) return Value();
    return objectInArray(optionList(f->list), primitiveValueForKey(f->id));
}

void OVAudioDeviceModel::setSelectedOption(const std::string& listKey, const Value& option) {
    const Family* f = familyFor(listKey);
    if (!f) return;
    const Value& id = option.asDict().get("audioObjectID");
    // Only the ID is written to the model: choosing an option whose audioObjectID is 7 sets the ID
    // key to 7, and an option without an ID sets it to nil.
    setValue(f->id, id.isNilOrNull() ? Value() : Value(unsigned(id.unsignedIntValue())));
    m_optionNames[f->name] = option.asDict().get("name").stringValue();
}

Value OVAudioDeviceModel::optionName(const std::string& listKey) {
    const Value o = selectedOption(listKey);
    return o.isNil() ? Value() : o.asDict().get("name");
}

// Reached for keys without a getter of their own. Families are tried first, then channel lists,
// and the rest goes to the base class.
Value OVAudioDeviceModel::valueForUndefinedKey(std::string_view key) {
    const std::string k(key);
    if (const Family* f = familyFor(k)) {
        if (k == f->list) return optionList(k);
        if (k == f->selected) return selectedOption(k);
        if (k == f->name) return optionName(k);
        // Of the four keys familyFor() matches, only the level key is left at this point.
        const Value o = selectedOption(k);
        return o.isNil() ? Value() : o.asDict().get("level");
    }
    if (isChannelListKey(k)) {
        // Wraps the channels as values so that a key reader gets an ordinary array.
        Value::Array a;
        for (const auto& c : channelsForKey(k)) a.push_back(Value(c));
        return Value(std::move(a));
    }
    return OVAudioManagedObject::valueForUndefinedKey(key);
}

void OVAudioDeviceModel::setValueForUndefinedKey(std::string_view key, const Value& value) {
    const std::string k(key);
    if (const Family* f = familyFor(k)) {
        if (k == f->selected) setSelectedOption(k, value);
        else if (k == f->name) m_optionNames[k] = value.stringValue();
        // A write to a family's list or level key ends here without effect, as those are derived
        // from the hardware.
        return;
    }
    if (k == "opticalFormat") {
        setOpticalFormat(value);
        return;
    }
    if (isChannelListKey(k)) {
        std::vector<std::shared_ptr<OVAudioChannelModel>> list;
        // Entries that are not channel models are left out, so the stored list may be shorter than
        // the array given.
        for (const Value& v : value.asArray())
            if (auto c = std::dynamic_pointer_cast<OVAudioChannelModel>(v.asObject())) list.push_back(c);
        setChannelsForKey(k, std::move(list));
        return;
    }
    OVAudioManagedObject::setValueForUndefinedKey(key, value);
}

// One value goes to both directions, input first.
void OVAudioDeviceModel::setOpticalFormat(const Value& format) {
    setValue("opticalInFormat", format);
    setValue("opticalOutFormat", format);
}

// ---- sample rates, meter banks ---------------------------------------------------------------------------

OSStatus OVAudioDeviceModel::updateSampleRateProperties() {
    const AudioObjectPropertyAddress a{kAudioDevicePropertyAvailableNominalSampleRates, kAudioObjectPropertyScopeGlobal,
                                       0};
    UInt32 size = 0;
    // Asks for the size first, because the number of rate ranges differs between devices.
    OSStatus status = hw::getSize(m_deviceID, a, 0, nullptr, &size);
    // An empty answer returns status 0 and leaves the earlier rates in place. Sizes above
    // 1,048,576 bytes are refused before any memory is reserved.
    if (status != 0 || size == 0 || size > (1u << 20)) return status;
    // Counts in 8-byte numbers: 32 bytes give 4, plus 2 spare ones set to zero.
    std::vector<Float64> ranges(size / sizeof(Float64) + 2, 0.0);
    UInt32 got = size;
    status = hw::get(m_deviceID, a, 0, nullptr, &got, ranges.data());
    if (status != 0) return status;
    Value::Array rates;
    // Each range is a pair of 8-byte numbers, minimum and maximum, and its midpoint is stored. A
    // fixed rate of 44100 to 44100 gives 44100; 44100 to 48000 would give 46050.
    for (size_t i = 0; (i + 1) * 16 <= size; ++i) rates.push_back(Value((ranges[2 * i] + ranges[2 * i + 1]) / 2));
    m_nominalSampleRates = Value(std::move(rates));
    return status;
}

// Does nothing without a context, since the banks are objects inserted into it.
void OVAudioDeviceModel::updateMeterBankProperties() {
    if (!context()) return;
    auto self = std::static_pointer_cast<ManagedObject>(shared_from_this());
    // Both banks are set up with the same device ID and differ by element, 1 and 2, which is also
    // stored as their index.
    for (UInt32 element : {1u, 2u}) {
        auto bank = context()->insertAs<OVAudioManagedObject>("MeterBank");
        if (!bank) return;
        // The bank joins the device's set and gets its index before initWithID() starts its setup.
        addObject("meterBankSet", bank);
        bank->setValue("index", Value(unsigned(element)));
        bank->initWithID(m_deviceID, element);
    }
}

// ---- channel arrays ------------------------------------------------------------------------------------------

std::vector<std::shared_ptr<OVAudioChannelModel>> OVAudioDeviceModel::updateChannelsForKey(const std::string& key) {
    std::vector<std::shared_ptr<OVAudioChannelModel>> found;
    for (const auto& o : m_ownedObjects) {
        auto s = std::dynamic_pointer_cast<OVAudioStreamModel>(o);
        // Skips deleted streams and those whose kind is not known, which belong to no list.
        if (!s || s->isDeleted() || s->streamDescription() == "unknown") continue;
        // The key is formed from the stream's description: "analogIn" becomes "analogInChannels".
        // Several streams of one kind add their channels in the order the device owns them.
        if (s->streamDescription() + "Channels" != key) continue;
        for (const auto& c : s->channels()) found.push_back(c);
    }
    // Replaces the kept list even when nothing was found, so channels of streams that have gone do
    // not linger.
    m_channelLists[key] = found;
    if (!found.empty()) return found;
    // Only a device that is its own routing device joins its own lists. If the routing device is
    // gone, the weak reference gives null and the test fails.
    if (routingDevice().get() == this) {
        if (key == "routingInChannels" || key == "routingOutChannels") {
            const bool in = key == "routingInChannels";
            std::vector<std::shared_ptr<OVAudioChannelModel>> r = m_channelLists[in ? "analogInChannels" : "analogOutChannels"];
            const auto& d = m_channelLists[in ? "digitalInChannels" : "digitalOutChannels"];
            // Analog channels come first: with 8 analog and 2 digital ones, the first digital
            // channel has index 8.
            r.insert(r.end(), d.begin(), d.end());
            return r;
        }
    }
    return found;
}

std::vector<std::shared_ptr<OVAudioChannelModel>> OVAudioDeviceModel::channelsForKey(const std::string& key) {
    // Built at the first read and kept, unless set.
    if (auto it = m_channelLists.find(key); it != m_channelLists.end()) return it->second;
    // Headphone channels are not gathered from streams here; the list is empty until
    // setChannelsForKey() supplies one.
    if (key == "headphoneOutChannels") return m_channelLists[key];
    if (key == "routingInChannels" || key == "routingOutChannels") {
        const bool in = key == "routingInChannels";
        const std::string m = modelUID();
        std::vector<std::shared_ptr<OVAudioChannelModel>> r;
        // These models route over their buses, so the bus list serves as the routing list. The
        // whole UID must match, unlike the partial match used for meter banks.
        if (m == "AppleUSBAudioDevice:Sorvith I/O : USB Audio" || m == "AppleUSBAudioDevice:Tetrel" ||
            m == "AppleUSBAudioDevice:Tesmor | Tetrel")
            r = channelsForKey(in ? "busInChannels" : "busOutChannels");
        else
            r = updateChannelsForKey(key);
        // Kept as a copy, which is why a new bus list has to drop it through
        // dropDerivedChannelLists().
        m_channelLists[key] = r;
        return r;
    }
    auto r = updateChannelsForKey(key);
    m_channelLists[key] = r;
    return r;
}

void OVAudioDeviceModel::setChannelsForKey(const std::string& key,
                                           std::vector<std::shared_ptr<OVAudioChannelModel>> channels) {
    m_channelLists[key] = std::move(channels);
    // The routing lists may be copies of the bus lists, so they are forgotten and built again at
    // the next read.
    if (key == "busInChannels" || key == "busOutChannels") dropDerivedChannelLists();
}

// Erases the entries rather than emptying them, because channelsForKey() takes an empty entry as a
// finished list.
void OVAudioDeviceModel::dropDerivedChannelLists() {
    m_channelLists.erase("routingInChannels");
    m_channelLists.erase("routingOutChannels");
}

// ---- meters ----------------------------------------------------------------------------------------------------

bool OVApplyMeterBlock(const uint8_t* block, uint64_t length,
                       const std::vector<std::shared_ptr<OVAudioChannelModel>>& channels) {
    // A block is a 4-byte count, then one 4-byte float per meter, then the over bits in 32-bit
    // words. Without the count nothing can be read.
    if (!block || length < 4) return false;
    UInt32 count;
    std::memcpy(&count, block, 4);
    // Bounds the count before it is used to work out sizes and offsets.
    if (count > 4096) return false;
    // Senders may add one word more than the bits need: 32 meters give 2 words here, while needed
    // below asks for only 1.
    const uint64_t overWords = uint64_t(count) / 32 + 1;
    // The least length accepted: 8 meters need 4 + 32 + 4 = 40 bytes, and a count of 0 needs just
    // 4.
    const uint64_t needed = 4 + 4 * uint64_t(count) + 4 * (count ? (uint64_t(count) + 31) / 32 : 0);
    if (length < needed) return false;
    // Takes only the words present. For 32 meters a block of 136 bytes has 1 word and one of 140
    // has 2. The subtraction cannot wrap, as the length was checked above.
    const uint64_t available = std::min<uint64_t>(overWords, (length - 4 - 4 * uint64_t(count)) / 4);
    for (uint64_t i = 0; i < count && i < channels.size(); ++i) {
        float v;
        std::memcpy(&v, block + 4 + 4 * i, 4);
        // Stays 0 when no word covers this meter, which then counts as not over.
        UInt32 word = 0;
        if (i / 32 < available) std::memcpy(&word, block + 4 + 4 * uint64_t(count) + 4 * (i / 32), 4);
        // An empty slot is passed over but still uses up its index, so later channels keep their
        // own meters.
        if (!channels[i]) continue;
        channels[i]->setPeakValue(v);
        // Meter 33 is found in word 1, bit 1.
        channels[i]->setOver((word >> (i % 32)) & 1u);
    }
    return true;
}

namespace {

// Reads a wrapped meter block through the audio layer.
OSStatus readWrappedBlock(AudioObjectID id, const AudioObjectPropertyAddress& a, std::vector<uint8_t>* out) {
    // The block comes as data inside a dictionary, which this function must release.
    CFDictionaryRef wrapper = nullptr;
    UInt32 size = sizeof wrapper;
    const OSStatus status = hw::caGet(id, a, 0, nullptr, &size, &wrapper);
    if (status != 0 || !wrapper) {
        // Releases a dictionary that was delivered together with a failing status.
        if (wrapper) CFRelease(wrapper);
        // A successful status without a dictionary is turned into an error, so callers can rely on
        // status 0 meaning that out was filled.
        return status ? status : kAudioHardwareUnspecifiedError;
    }
    zarn::CFRef<CFDictionaryRef> owned(wrapper);
    CFDataRef data = nullptr;
    if (!copyDataFromCFPropertyList(wrapper, &data) || !data) return kAudioHardwareUnspecifiedError;
    zarn::CFRef<CFDataRef> d(data);
    const UInt8* p = CFDataGetBytePtr(data);
    // The bytes are copied because the data object is released on return.
    out->assign(p, p + CFDataGetLength(data));
    return 0;
}

// Reads a meter block through the framework into a buffer sized for n meters.
OSStatus readBlock(UInt64 id, const AudioObjectPropertyAddress& a, uint64_t n, UInt32 qSize, const void* q,
                   std::vector<uint8_t>* out) {
    // The same limit as in OVApplyMeterBlock(), checked before the buffer is sized.
    if (n > 4096) return kAudioHardwareBadPropertySizeError;
    // Leaves room for the larger layout with n / 32 + 1 words of over bits: 8 meters take 40
    // bytes, 32 meters take 4 + 128 + 8 = 140.
    const uint64_t size = 4 + 4 * n + 4 * (n / 32 + 1);
    // Zeroed first, and kept at full size even if the read returns less, so an unfilled tail reads
    // as zero.
    out->assign(size_t(size), 0);
    UInt32 io = UInt32(size);
    return hw::get(id, a, qSize, q, &io, out->data());
}

// Compares in lower case, so "In" is found in "analogIn" as well as in "INPUT".
bool containsFolded(const std::string& s, const char* part) {
    std::string a = s, b = part;
    std::transform(a.begin(), a.end(), a.begin(), ::tolower);
    std::transform(b.begin(), b.end(), b.begin(), ::tolower);
    return a.find(b) != std::string::npos;
}

}  // namespace

OSStatus OVAudioDeviceModel::updateMeterData(bool input, bool recallPeak) {
    std::vector<std::shared_ptr<OVAudioStreamModel>> streams;
    // Channels of one stream share a stream ID; the set makes sure each stream is read once and
    // not once per channel.
    std::set<UInt32> seen;
    const char* const keys[2] = {input ? "analogInChannels" : "analogOutChannels",
                                 input ? "digitalInChannels" : "digitalOutChannels"};
    for (const char* key : keys) {
        for (const auto& c : channelsForKey(key)) {
            auto s = c ? c->stream() : nullptr;
            if (s && seen.insert(UInt32(s->streamID())).second) streams.push_back(s);
        }
    }
    OSStatus last = 0;
    const UInt32 selector = recallPeak ? kBrevantPropertybREvantStreamMeterPeak : kBrevantPropertybREvantStreamMeter;
    for (const auto& s : streams) {
        const uint64_t n = s->numberOfChannels();
        std::vector<uint8_t> block;
        OSStatus status;
        // The live meter's selector decides the way of reading for peaks too, so both kinds take
        // the same path.
        if (isCustomProperty(kBrevantPropertybREvantStreamMeter)) {
            const AudioObjectPropertyAddress a{selector, input ? kAudioObjectPropertyScopeInput
                                                               : kAudioObjectPropertyScopeOutput, 0};
            status = readWrappedBlock(AudioObjectID(s->streamID()), a, &block);
        } else {
            // This path reads with the global scope, which does not tell directions apart, so the
            // description has to. A stream of the other direction is skipped without counting as
            // an error.
            if (!containsFolded(s->streamDescription(), input ? "In" : "Out")) continue;
            const AudioObjectPropertyAddress a{selector, kAudioObjectPropertyScopeGlobal, 0};
            status = readBlock(s->streamID(), a, n, 0, nullptr, &block);
        }
        // One failing stream does not stop the others; the last failure is what the caller gets,
        // or 0 if none failed.
        if (status != 0) {
            last = status;
            continue;
        }
        auto channels = s->channels();
        // The stream's reported count is the limit; channels beyond it keep their earlier
        // readings.
        if (channels.size() > n) channels.resize(size_t(n));
        (void)OVApplyMeterBlock(block.data(), block.size(), channels);
    }
    return last;
}

std::vector<std::shared_ptr<ManagedObject>> OVAudioDeviceModel::mixers() { return fetchedList("mixers"); }

OSStatus OVAudioDeviceModel::updateMixerMeterData(bool recallPeak, const std::shared_ptr<ManagedObject>& mixer) {
    if (!mixer) return kAudioHardwareUnspecifiedError;
    std::vector<std::shared_ptr<OVAudioChannelModel>> channels;
    // An entry without a channel adds a null, which holds its place so that the meters after it
    // still meet the right channels.
    auto addEntries = [&channels](const std::vector<std::shared_ptr<ManagedObject>>& entries) {
        for (const auto& e : entries)
            channels.push_back(e ? std::dynamic_pointer_cast<OVAudioChannelModel>(e->relatedObject("channel")) : nullptr);
    };
    // The order must follow the block: inputs, software return, master. With 8 inputs and 2 return
    // channels, the first master channel takes meter 10.
    addEntries(mixer->fetchedList("mixerInputChannels"));
    for (const char* strip : {"softwareReturn", "master"}) {
        auto holder = mixer->relatedObject(strip);
        auto multi = holder ? holder->relatedObject("multiMixerChannels") : nullptr;
        if (multi) addEntries(multi->fetchedList("mixerChannels"));
    }
    uint32_t word = 0;
    // Puts the mixer's index into the word that tells the hardware which mixer is meant.
    brevantSharedUtilitiesSetMixerIndex(mixer->valueForKey("mixerIndex").unsignedIntValue(), &word);
    const UInt32 selector = recallPeak ? kBrevantPropertybREvantMixerMeterPeak : kBrevantPropertybREvantMixerMeter;
    const AudioObjectPropertyAddress a{selector, kAudioObjectPropertyScopeGlobal, word};
    std::vector<uint8_t> block;
    OSStatus status;
    // The wrapped read names the mixer by the address's element alone; the other one also passes
    // the word as qualifier and needs the number of channels to size its buffer.
    if (isCustomProperty(kBrevantPropertybREvantMixerMeter))
        status = readWrappedBlock(AudioObjectID(m_deviceID), a, &block);
    else
        status = readBlock(m_deviceID, a, channels.size(), sizeof word, &word, &block);
    if (status != 0) return status;
    (void)OVApplyMeterBlock(block.data(), block.size(), channels);
    // The status speaks for the read only; a block too short for its count leaves the channels
    // unchanged.
    return 0;
}

// ---- version -----------------------------------------------------------------------------------------------------

Value OVAudioDeviceModel::versionInfo() {
    const AudioObjectPropertyAddress a{kBrevantPropertyVersionCFString, kAudioObjectPropertyScopeGlobal, 0};
    if (isCustomProperty(kBrevantPropertyVersionCFString)) {
        std::vector<uint8_t> bytes;
        // A failed read and an empty text both give nil, as in the other path below.
        if (readWrappedBlock(AudioObjectID(m_deviceID), a, &bytes) != 0 || bytes.empty()) return Value();
        // The wrapped bytes are taken as Mac Roman text and converted, so both paths answer in
        // UTF-8.
        return Value(zarn::kit::MacRoman::toUtf8(std::string(bytes.begin(), bytes.end())));
    }
    CFStringRef s = nullptr;
    UInt32 size = sizeof s;
    if (hw::get(m_deviceID, a, 0, nullptr, &size, &s) != 0 || !s) return Value();
    // Owns the string from here on, so it is released on the empty return as well.
    zarn::CFRef<CFStringRef> owned(s);
    std::string text = zarn::cf::ToStdString(s);
    if (text.empty()) return Value();
    return Value(std::move(text));
}
