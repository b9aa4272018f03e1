// Four-channel controller: property info (data size, settable, exists) for the selectors whose
// presence or size depends on the channel, scope or ID.
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/TetrelDeviceController.h"
#include "daemon/TetrelMessages.h"
#include "daemon/TetrelReplies.h"
#include "platform/base/CoreAudioTypes.h"

using namespace tetrel;

namespace {

// Builds property-info answers as three 32-bit words in fixed order: size, settable flag, exists
// flag. A request goes to the base class first, and the selector switch runs only when that gives
// nothing. The switch ends in a record, an error status or no answer, and the last of these hands
// the request back to the base class. Sizes of names are computed from the string tables, so they
// follow a changed string without further edits.
TetrelReply record(uint32_t size, uint32_t settable, uint32_t exists) {
    return TetrelReply::Data(Bytes().u32(size).u32(settable).u32(exists).take());
}
// The size counts the closing zero byte, so "Off" reports 4.
TetrelReply textRecord(const char* name) { return record(uint32_t(std::strlen(name) + 1), 0, 1); }

// "No answer of its own": the base classes decide.
TetrelReply noAnswer() { return TetrelReply::None(); }

// The ID is the index, so the bounds checks in the switch must change together with these tables.
// IDs 2 and 3 share one name.
constexpr const char* kInputTypeNames[] = {"+4 dBu", "-10 dBV", "Mic", "Mic", "Inst"};
constexpr const char* kOutputLevelNames[] = {"+4 dBu", "-10 dBV"};
constexpr const char* kGroupNames[] = {"Off", "1", "2"};
constexpr const char* kSoftLimitNames[] = {"Off", "On"};

}  // namespace

OwnedResponse TetrelDeviceController::GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (OwnedResponse base = DeviceController::GetPropertyInfo(msg)) return base;
    const TetrelReply reply = GetPropertyInfoValue(tetrelRequestFromGet(msg, true));
    if (reply.answered) return tetrelResponse(msg, reply);
    return DeviceController::GetPropertyInfo(msg);
}

TetrelReply TetrelDeviceController::GetPropertyInfoValue(const TetrelRequest& r) {
    const UInt32 el = r.element;
    uint32_t id = 0;
    // Without a readable ID, id stays 0, which is a valid index; the name cases must therefore
    // test hasID before they use it.
    const bool hasID = readValue(r.input, r.inputSize, &id);
    // Held because the volume case reads m_Inputs.
    std::lock_guard lock(m_Mutex);
    switch (r.selector) {
    case kAudioDevicePropertyVolumeScalar:
    case kAudioDevicePropertyVolumeDecibels:
        if (r.isInput) {
            // Elements count from 1 and m_Inputs from 0, so element 4 reads m_Inputs[3]. The range
            // test must come first to keep the index valid, and element 0 has no input volume.
            if (el >= 1 && el <= 4 && (m_Inputs[el - 1].type == kTetrelInputMic || m_Inputs[el - 1].type == kTetrelInputInst)) return record(4, 1, 1);
            return noAnswer();
        }
        return el == 0 ? record(4, 1, 1) : noAnswer();
    case kBrevantPropertyTrim:
        return r.isInput ? noAnswer() : record(8, 1, 1);
    case kBrevantPropertyTrimValueRange:
        return r.isInput ? noAnswer() : record(16, 0, 1);
    case kBrevantPropertyAnalogIOTypeIDs:
        // Out-of-range elements still report the property as existing, but with size 0: input
        // element 5 gives 0 bytes, element 4 gives 16.
        if (r.isInput) return el <= 4 ? record(16, 0, 1) : record(0, 0, 1);
        return el <= 6 ? record(8, 0, 1) : record(0, 0, 1);
    case kBrevantPropertyAnalogIOTypeNameForID:
        if (!hasID) return TetrelReply::Status(kWhat);
        if (r.isInput) return id <= 4 ? textRecord(kInputTypeNames[id]) : TetrelReply::Status(kWhat);
        return id <= 1 ? textRecord(kOutputLevelNames[id]) : TetrelReply::Status(kWhat);
    case kBrevantPropertyGroupIDs:
        return record(12, 0, 1);
    case kBrevantPropertyGroupNameForID:
        if (!hasID) return TetrelReply::Status(kWhat);
        return id <= 2 ? textRecord(kGroupNames[id]) : TetrelReply::Status(kWhat);
    case kBrevantPropertySoftLimitIDs:
        return record(8, 0, 1);
    case kBrevantPropertySoftLimitNameForID:
        if (!hasID) return TetrelReply::Status(kWhat);
        return id <= 1 ? textRecord(kSoftLimitNames[id]) : TetrelReply::Status(kWhat);
    case kBrevantPropertyMainOutChannelIDs:
        return record(20, 0, 1);
    case kBrevantPropertyMonitorOutputs:
        return record(8, 0, 1);
    case kBrevantPropertyMixerSoftwareReturnIDs:
        return record(16, 0, 1);
    case kbREvantPropertySubDeviceIDList:
        return record(0, 0, 1);
    case kBrevantPropertyMixerIDs:
        return record(8, 0, 1);
    case kBrevantPropertybREvantStreamMeter:
    case kBrevantPropertybREvantStreamMeterPeak:
        return r.isInput ? record(56, 0, 1) : record(40, 0, 1);
    case kBrevantPropertybREvantMixerMeter:
    case kBrevantPropertybREvantMixerMeterPeak:
        return record(72, 0, 1);
    default:
        // Differs from noAnswer(): this is a record that says the property does not exist.
        return record(0, 0, 0);
    }
}
