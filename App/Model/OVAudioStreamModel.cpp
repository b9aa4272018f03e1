// The stream model.
#include "App/Model/OVAudioStreamModel.h"

#include "App/Model/OVAudioChannelModel.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/foundation/Log.h"
#include "platform/objstore/Context.h"

#include <algorithm>
#include <cstring>

using zarn::kit::Log;
using zarn::kit::Value;
namespace hw = zarn::model::hw;

// The first three keys are given a getter only; the two channel groups also name a setter, through
// which their cached values can be replaced.
KV_TABLE(OVAudioStreamModel) {
    KV_GETTER(streamID, streamID);
    KV_GETTER(numberOfChannels, numberOfChannels);
    KV_GETTER(streamDescription, streamDescription);
    KV_KEY(busInChannels, busInChannels, setBusInChannels);
    KV_KEY(busOutChannels, busOutChannels, setBusOutChannels);
}

namespace {
// Where the channel count lies in an AudioStreamBasicDescription: after an 8-byte sample rate and
// five 4-byte fields, 8 + 5 * 4 = 28.
constexpr size_t kChannelsPerFrameOffset = 28;
}  // namespace

// The word returned is also half of a key: with "Channels" appended it is compared with the group
// names in busInChannels(), busOutChannels() and updateChannelsForKey(). Changing a word here
// moves the stream's channels out of its group.
std::string OVAudioStreamModel::descriptionFor(UInt32 t, bool input) {
    switch (t) {
        case 0x100:
        case 0x101: return input ? "analogIn" : "busOut";
        case 0x300:
        case 0x301:
        case 0x302: return input ? "unknown" : "analogOut";
        case 0x601: return input ? "analogIn" : "analogOut";
        case 0x602:
        case 0x605:
        case 0x608:
        case 0xFF1: return input ? "digitalIn" : "digitalOut";
        case 0xFF0: return input ? "routingIn" : "routingOut";
        default: return "unknown";
    }
}

// The owner must already be set. The device and stream IDs are settled before initChannels(),
// which hands them on to each channel it makes.
void OVAudioStreamModel::initWithID(UInt64 objectID) {
    OVAudioManagedObject::initWithID(objectID);
    if (auto owner = owningObject()) m_owningDeviceObjectID = owner->audioObjectID();
    m_streamID = m_audioObjectID;
    initChannels();
}

// The stream's channels are reinitialized in either case; `recursive` decides only whether the
// owned objects follow.
void OVAudioStreamModel::reinitialize(bool recursive) {
    OVAudioManagedObject::reinitialize();
    for (const auto& c : channels()) c->reinitialize();
    if (recursive)
        for (const auto& o : m_ownedObjects) o->reinitialize(recursive);
}

void OVAudioStreamModel::removePropertyObservers(bool recursive) {
    OVAudioManagedObject::removePropertyObservers(recursive);
    // The channels were observed by this stream's set-up: their observation ends with it.
    for (const auto& c : channels()) c->removePropertyObservers(recursive);
}

std::vector<std::shared_ptr<OVAudioChannelModel>> OVAudioStreamModel::channels() {
    std::vector<std::shared_ptr<OVAudioChannelModel>> out;
    for (const auto& o : fetchedList("channels"))
        if (auto c = std::dynamic_pointer_cast<OVAudioChannelModel>(o)) out.push_back(c);
    return out;
}

Value OVAudioStreamModel::channelsValue() {
    Value::Array a;
    for (const auto& c : channels()) a.push_back(Value(c));
    return Value(std::move(a));
}

void OVAudioStreamModel::makeDeviceSpecificAdjustment() {
    const UInt32 owner = primitiveValueForKey("ownerID").unsignedIntValue();
    const AudioObjectPropertyAddress a{kAudioDevicePropertyModelUID, kAudioObjectPropertyScopeGlobal, 0};
    CFStringRef s = nullptr;
    UInt32 size = sizeof s;
    if (hw::get(owner, a, 0, nullptr, &size, &s) != 0 || !s) return;
    // The reader of a model UID owns the string it receives, so it goes into a holder before the
    // next return.
    zarn::CFRef<CFStringRef> owned(s);
    if (zarn::cf::ToStdString(s) != "AppleFWAudioDevice:Marquel") return;
    const UInt32 start = primitiveValueForKey("startingChannel").unsignedIntValue();
    if (start != 9 && start != 11) return;
    // A correction of what the hardware reports, not a user's edit: nothing is written back.
    m_fListenerCB = true;
    // Start 9 gives 1541 (0x605) and start 11 gives 1544 (0x608); descriptionFor() turns both into
    // "digitalIn" or "digitalOut".
    setValue("terminalType", Value(unsigned(start == 9 ? 1541 : 1544)));
    m_fListenerCB = false;
}

void OVAudioStreamModel::initChannels() {
    // Must come first, because it may change the terminal type that the description and the
    // channels are then made from.
    makeDeviceSpecificAdjustment();
    const bool input = primitiveValueForKey("direction").unsignedIntValue() != 0;
    m_streamDescription = descriptionFor(primitiveValueForKey("terminalType").unsignedIntValue(), input);
    // A missing or short format gives no channels rather than a count read past the data.
    const auto& format = primitiveValueForKey("physicalFormat").asBytes();
    // The count takes bytes 28 to 31, so at least 32 bytes are needed.
    if (format.size() < kChannelsPerFrameOffset + 4) {
        m_numberOfChannels = 0;
        Log::format("initChannels - no usable physical format (%zu bytes): no channels", format.size());
    } else {
        UInt32 n;
        // Copied bytewise, as a byte buffer need not be aligned for a 32-bit read.
        std::memcpy(&n, format.data() + kChannelsPerFrameOffset, 4);
        m_numberOfChannels = n;
        // A count over the limit is refused whole, not cut down: with the default limit 128 gives
        // 128 channels and 129 gives none.
        if (n > maximumChannels()) {
            channelCountRefused(n);
            m_numberOfChannels = 0;
        }
    }
    if (m_numberOfChannels == 0) return;
    // Already made (a stream set up again in place keeps its channels).
    if (!channels().empty()) return;
    const UInt32 start = primitiveValueForKey("startingChannel").unsignedIntValue();
    const UInt32 terminal = primitiveValueForKey("terminalType").unsignedIntValue();
    auto owner = owningObject();
    const bool marquel = owner && owner->primitiveValueForKey("modelUID").isString() &&
                         owner->primitiveValueForKey("modelUID").asString() == "AppleFWAudioDevice:Marquel";
    auto self = std::static_pointer_cast<OVAudioStreamModel>(shared_from_this());
    // Two numberings run side by side: "index" counts on from the stream's starting channel, while
    // initWithID() gets a number from 1 within the stream. With start 9 and two channels, the
    // indexes are 9 and 10 and the numbers 1 and 2.
    for (UInt32 i = 0; i < m_numberOfChannels; ++i) {
        auto c = context() ? context()->insertAs<OVAudioChannelModel>("Channel") : nullptr;
        if (!c) {
            // Channels made in earlier passes stay, and m_numberOfChannels keeps the count from
            // the format.
            Log::line("WARNING - initChannels - inserting new channel failed!!!");
            return;
        }
        addObject("channelSet", c);
        c->setOwningDeviceObjectID(m_owningDeviceObjectID);
        c->setOwningObject(self);
        // Placed before the set-up, so that they are no user edit.
        c->setValue("index", Value(unsigned(i + start)));
        c->setValue("terminalType", Value(unsigned(terminal)));
        c->initWithID(m_audioObjectID, i + 1, input);
        if (marquel) {
            c->setPrimitiveValue("routingIndex", Value(unsigned(i + start)));
        } else {
            // channelNumber() is asked only after the channel's initWithID() has run.
            c->setPrimitiveValue("routingIndex", Value(static_cast<unsigned long long>(c->channelNumber())));
        }
    }
}

// Worked out at the first call and then kept; nil means not yet asked, while an empty array is a
// finished answer. An "analogIn" stream returns its channels and an "analogOut" stream an empty
// array. Ask only after initChannels(), or the answer kept is the one from before the description
// and channels existed.
Value OVAudioStreamModel::busInChannels() {
    if (m_busInChannels.isNil()) {
        const std::string k = m_streamDescription + "Channels";
        const bool mine = m_streamDescription != "unknown" &&
                          (k == "busInChannels" || k == "analogInChannels" || k == "digitalInChannels" ||
                           k == "routingInChannels");
        m_busInChannels = mine ? channelsValue() : Value(Value::Array{});
    }
    return m_busInChannels;
}

// The output counterpart, with its own cached value: "busOut", "analogOut", "digitalOut" and
// "routingOut" streams all return their channels here.
Value OVAudioStreamModel::busOutChannels() {
    if (m_busOutChannels.isNil()) {
        const std::string k = m_streamDescription + "Channels";
        const bool mine = m_streamDescription != "unknown" &&
                          (k == "busOutChannels" || k == "analogOutChannels" || k == "digitalOutChannels" ||
                           k == "routingOutChannels");
        m_busOutChannels = mine ? channelsValue() : Value(Value::Array{});
    }
    return m_busOutChannels;
}

// Neither reads nor fills the cached groups, and matches the exact key: an "analogOut" stream
// answers "analogOutChannels" with its channels but "busOutChannels" with an empty array, unlike
// busOutChannels().
Value OVAudioStreamModel::updateChannelsForKey(const std::string& key) {
    return m_streamDescription + "Channels" == key ? channelsValue() : Value(Value::Array{});
}
