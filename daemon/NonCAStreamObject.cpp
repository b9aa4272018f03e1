// Stream node: direction, formats, routing and a UID derived from its device's.
#include "daemon/NonCAStreamObject.h"

#include <cstdio>
#include <cstring>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "Software/Shared/brevantSharedUtilities.h"
#include "daemon/DaemonStatus.h"
#include "daemon/RoutingController.h"
#include "platform/base/CoreAudioTypes.h"


namespace {
// A route is an 8-byte source object followed by an 8-byte source channel. GetProperty writes this
// layout and SetProperty reads it, so the two must change together.
constexpr size_t kRouteRecordBytes = 16;
// GetProperty sizes its array and loop for six entries, so a rate added here needs both changed.
constexpr double kRates[6] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

// The 40-byte stream description: rate, format, flags, bytes/packet, frames/packet,
// bytes/frame, channels/frame, bits/channel, reserved.
void FillFormat(unsigned char* out, double rate, int channels) {
    // Samples are packed 24-bit, 3 bytes each, with one frame per packet: 2 channels give 6 bytes
    // per packet and per frame. `out` must hold 8 + 32 = 40 bytes.
    const UInt32 words[8] = {kAudioFormatLinearPCM, 0, static_cast<UInt32>(3 * channels), 1,
                             static_cast<UInt32>(3 * channels),
                             static_cast<UInt32>(channels), 24, 0};
    memcpy(out, &rate, 8);
    memcpy(out + 8, words, sizeof(words));
}

OwnedResponse Reply(OrvaneDriverPlugInMessageGetProperty* msg, const void* data, size_t size) {
    return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, static_cast<int>(size), data);
}
}  // namespace

NonCAStreamObject::NonCAStreamObject(int channels, int startChannel, bool input, NonCoreAudioObject* parent,
                                     UInt32 terminalType)
    : NonCoreAudioObject(parent, false),
      m_StartChannel(startChannel),
      m_Channels(channels),
      m_Input(input),
      m_TerminalType(terminalType) {}

NonCAStreamObject::~NonCAStreamObject() = default;

// The cast gives null for an unknown ID as well as for a node of another kind, so both add an
// offset of 0 in SetProperty.
int NonCAStreamObject::StartChanForID(UInt32 objectID) {
    auto* s = dynamic_cast<NonCAStreamObject*>(NonCoreAudioObjectForID(objectID));
    return s ? s->startChan() : 0;
}

bool NonCAStreamObject::init() {
    // Runs before the base init(), so the routing controller has been given the stream by the time
    // settings are recalled and applied. Having no routing controller is not a failure.
    if (RoutingController* rc = NearestRoutingController()) rc->AddStream(this);
    return NonCoreAudioObject::init();
}

CFStringRef NonCAStreamObject::DeviceUIDCFStringRef() {
    if (!m_ParentNode) return nullptr;
    zarn::CFRef<CFStringRef> parentUID(m_ParentNode->DeviceUIDCFStringRef());
    if (!parentUID) return nullptr;
    char suffix[256];
    // Terminal type 0, start channel 0, 8 channels and input give "_OVcs_0_0_8_1" after the
    // device's UID. Stored settings are looked up by this text, so another format, or another
    // channel count, no longer finds the old entry.
    snprintf(suffix, sizeof(suffix), "_OVcs_%u_%d_%d_%d", m_TerminalType, m_StartChannel, channels(), m_Input ? 1 : 0);
    return zarn::cf::MakeString(zarn::cf::ToStdString(parentUID.get()) + suffix);
}

OwnedResponse NonCAStreamObject::GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    // Unlike the sub-device, a stream tries its own cases first; an attached object is asked only
    // in the base call at the end.
    const UInt32 selector = msg->GetSelector();
    if (selector == kAudioObjectPropertyClass) {
        const UInt32 cls = kbREvantPrivateClass_SubStream;
        return Reply(msg, &cls, sizeof(cls));
    }
    if (selector == kBrevantPropertyRouting) {
        const UInt32 element = msg->GetElement();
        // Elements count from the stream's first channel, the routing controller's channels from
        // the device's: element 3 of a stream starting at 8 is channel 11. Master fader elements
        // pass unshifted.
        const UInt32 channel = brevantSharedUtilitiesIsMasterFaderChannel(static_cast<int>(element))
                                   ? element
                                   : element + static_cast<UInt32>(m_StartChannel);
        unsigned char record[kRouteRecordBytes] = {};
        if (RoutingController* rc = NearestRoutingController()) {
            UInt32 sourceID = 0;
            int32_t sourceChannel = 0;
            rc->GetRouteSource(m_ObjectID, channel, &sourceID, &sourceChannel, 0xFFFFFFFF);
            // Without a source, or without a routing controller, the record stays all zero, which
            // is how a client sees that nothing is routed.
            if (sourceID != 0) {
                // The object ID sits in the low 32 bits: 0x105 is sent as 0xF00000105. SetProperty
                // keeps only those low bits, so an object value read here can be written back.
                const uint64_t id = (uint64_t{0xF} << 32) | sourceID;
                const int64_t ch = sourceChannel;
                memcpy(record, &id, 8);
                memcpy(record + 8, &ch, 8);
            }
        }
        return Reply(msg, record, sizeof(record));
    }
    if (selector == kAudioDevicePropertyChannelNameCFString) {
        static const char kNA[] = "N.A.";
        return Reply(msg, kNA, sizeof(kNA));
    }
    if (selector == kAudioStreamPropertyTerminalType) return Reply(msg, &m_TerminalType, 4);
    if (selector == kAudioStreamPropertyDirection) {
        const UInt32 dir = m_Input ? 1 : 0;
        return Reply(msg, &dir, 4);
    }
    if (selector == kAudioStreamPropertyPhysicalFormat) {
        unsigned char f[40] = {};
        // samplerate() takes the rate from the topmost node, so the streams of one tree report the
        // same one.
        FillFormat(f, samplerate(), channels());
        return Reply(msg, f, sizeof(f));
    }
    if (selector == kAudioStreamPropertyAvailablePhysicalFormats) {
        // Each 56-byte entry is a 40-byte format followed by its lowest and highest rate, here
        // equal because an entry stands for a single rate. The 48000 entry begins at offset 56.
        unsigned char all[6 * 56] = {};
        for (int i = 0; i < 6; ++i) {
            unsigned char* r = all + 56 * i;
            FillFormat(r, kRates[i], channels());
            memcpy(r + 40, &kRates[i], 8);
            memcpy(r + 48, &kRates[i], 8);
        }
        return Reply(msg, all, sizeof(all));
    }
    if (selector == kAudioStreamPropertyStartingChannel) {
        // Core Audio numbers channels from 1, m_StartChannel from 0.
        const UInt32 first = static_cast<UInt32>(m_StartChannel + 1);
        return Reply(msg, &first, 4);
    }
    return NonCoreAudioObject::GetProperty(msg);
}

OwnedResponse NonCAStreamObject::GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    const UInt32 selector = msg->GetSelector();
    auto info = [&](UInt32 size, UInt32 settable) {
        const UInt32 rec[3] = {size, settable, 1};
        return Reply(msg, rec, sizeof(rec));
    };
    if (selector == kAudioStreamPropertyPhysicalFormat) return info(40, 0);
    if (selector == kAudioDevicePropertyChannelNameCFString) {
        char text[64];
        const int n = snprintf(text, sizeof(text), "%c Line %u", GetPrefix(), msg->GetElement() + static_cast<UInt32>(m_StartChannel));
        return info(static_cast<UInt32>(n + 1), 0);
    }
    // 16 is kRouteRecordBytes, and the 1 marks the route as settable through SetProperty.
    if (selector == kBrevantPropertyRouting) return info(16, 1);
    return NonCoreAudioObject::GetPropertyInfo(msg);
}

UInt32 NonCAStreamObject::SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) {
    if (!msg) return orv::kNoObj;
    const UInt32 selector = msg->GetSelector();
    if (selector == kBrevantPropertyRouting) {
        const void* in = msg->GetBrevantDatamInput();
        if (!in) return orv::kNoObj;
        // The route record is 16 bytes; a shorter blob would be read past its end.
        if (msg->GetBrevantDatamInputSize() < kRouteRecordBytes) return orv::kBadSize;
        RoutingController* rc = NearestRoutingController();
        // With no routing controller the write is accepted and changes nothing.
        if (!rc) return orv::kStatusOK;
        uint64_t sourceObject = 0, sourceElement = 0;
        memcpy(&sourceObject, in, 8);
        memcpy(&sourceElement, static_cast<const unsigned char*>(in) + 8, 8);
        const UInt32 sourceID = static_cast<UInt32>(sourceObject);
        const UInt32 element = static_cast<UInt32>(sourceElement);
        // For a master fader element the low byte is replaced by 1, so 0x1203 would become 0x1201.
        // Another element is shifted by the source stream's own start channel: 3 on a stream
        // starting at 8 gives 11.
        const UInt32 sourceChannel = brevantSharedUtilitiesIsMasterFaderChannel(static_cast<int>(element))
                                         ? (element & ~0xFFu) + 1
                                         : element + static_cast<UInt32>(StartChanForID(sourceID));
        const UInt32 destination = msg->GetElement() + static_cast<UInt32>(m_StartChannel);
        // One write routes a pair of neighbouring channels: destination 4 from source 11 also
        // sends 12 to 5.
        rc->SetRouteSource(m_ObjectID, destination, sourceID, sourceChannel);
        rc->SetRouteSource(m_ObjectID, destination + 1, sourceID, sourceChannel + 1);
        return orv::kStatusOK;
    }
    if (selector == kBrevantPropertyResetRouting) {
        if (!msg->GetBrevantDatamInput()) return orv::kNoObj;
        // The input must be present but its content is not read. Without a routing controller the
        // message goes on to the base.
        if (RoutingController* rc = NearestRoutingController()) {
            rc->ResetRouting(m_Input, this);
            return orv::kStatusOK;
        }
    }
    return NonCoreAudioObject::SetProperty(msg);
}

// Among siblings, inputs come before outputs, each direction by start channel, and streams before
// sub-devices. Nodes with different parents are compared by the base, which climbs the tree.
bool NonCAStreamObject::operator<(DaemonDeviceController& other) {
    auto* node = dynamic_cast<NonCoreAudioObject*>(&other);
    if (node && node->getParent() == getParent()) {
        if (auto* s = dynamic_cast<NonCAStreamObject*>(&other)) {
            if (m_Input != s->m_Input) return m_Input;
            return m_StartChannel < s->m_StartChannel;
        }
        if (other.IsDeviceObject()) return true;
    }
    return NonCoreAudioObject::operator<(other);
}
