// Four-channel controller: property reads, meters, channel names, the version document and the
// routing translations.
#include <cmath>
#include <cstdio>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "Software/Shared/brevantSharedUtilities.h"
#include "daemon/DaemonStatus.h"
#include "daemon/DaemonVersion.h"
#include "daemon/reflectorNode.h"
#include "daemon/SettingsFileAccess.h"
#include "daemon/TetrelDeviceController.h"
#include "daemon/TetrelMessages.h"
#include "daemon/TetrelReplies.h"
#include "platform/base/CoreAudioTypes.h"

using namespace tetrel;

namespace {

// Guards the 1-based element before it is used as m_Inputs[ch - 1]. Element 0 must fail here, as
// the unsigned subtraction would wrap and index far outside the four inputs.
bool isInputChannel(UInt32 ch) { return ch >= 1 && ch <= 4; }
// These two types have a gain of their own. The callers test isInputChannel first in the same ||
// condition, so the type is not read for an element out of range.
bool micOrInst(int type) { return type == kTetrelInputMic || type == kTetrelInputInst; }

// Also used for flags: a bool argument widens to a 32-bit 0 or 1, unlike the mixer mutes and
// solos, which go out as one byte.
TetrelReply u32(uint32_t v) { return TetrelReply::Data(Bytes().u32(v).take()); }
TetrelReply f32(float v) { return TetrelReply::Data(Bytes().f32(v).take()); }
TetrelReply f64(double v) { return TetrelReply::Data(Bytes().f64(v).take()); }
TetrelReply range(double lo, double hi) { return TetrelReply::Data(Bytes().f64(lo).f64(hi).take()); }
// The decibel range of a Mic or Inst input's gain.
TetrelReply gainRange(int type) {
    // Gives the range in decibels from 0 to the maximum of that type. Any type but Mic gets the
    // instrument maximum, so callers rule out line inputs with micOrInst first.
    return range(0.0, type == kTetrelInputMic ? kTetrelMaxMicGain : kTetrelMaxInstrumentGain);
}
TetrelReply text(std::string_view s) { return TetrelReply::Data(Bytes().text(s).take()); }
// Packs the IDs one after another with no count in front, so the length of the reply tells how
// many there are: {0, 1, 3, 4} makes four 32-bit words.
TetrelReply ids(std::initializer_list<uint32_t> list) {
    Bytes b;
    for (uint32_t id : list) b.u32(id);
    return TetrelReply::Data(b.take());
}
TetrelReply status(uint32_t s) { return TetrelReply::Status(s); }

// The first 32-bit word of the qualifier, when there is one.
bool qualifierID(const TetrelRequest& r, uint32_t* id) { return readValue(r.input, r.inputSize, id); }

// Indexed by the reference-level ID that getReferenceLevel reports, not by the stored input type.
// Index 2 is not offered by getReferenceLevelList, but its entry keeps 3 and 4 in place and
// getReferenceLevelName still answers for it.
const char* const kInputTypeNames[] = {"+4 dBu", "-10 dBV", "Mic", "Mic", "Inst"};
const char* const kOutputLevelNames[] = {"+4 dBu", "-10 dBV"};
// In this and the following name tables the index is the ID a client sends. The name readers check
// it against a literal bound, so a new entry also needs that bound and the matching ID list
// changed.
const char* const kGroupNames[] = {"Off", "1", "2"};
const char* const kSoftLimitNames[] = {"Off", "On"};
const char* const kModeNames[] = {"Line", "Stereo", "2 Speaker Sets", "3 Speaker Sets", "5.1"};
const char* const kMonitorNames[] = {"Speaker", "Headphones"};
// The ID is a zero-based channel pair: ID 2 stands for channels 2*2+1 and 2*2+2, hence "5-6".
const char* const kReturnNames[] = {"1-2", "3-4", "5-6", "7-8"};

// A mixer selector's element: the mixer's index bits, and the channel word without them.
struct MixerElement {
    // Not range-checked here. m_Mixers holds two entries, so a reader must refuse values above 1
    // before it indexes.
    unsigned mixer;
    uint32_t ch;
    // Counts from 1, so a valid value is 1 or 2 and the array index is low - 1.
    unsigned low;    // the channel within a master or return pair
    bool isChannel;  // one of the 12 input channels
};

// Splits an element into its parts without judging them. Element 5 with the index bits of mixer 1
// gives mixer 1, ch 5, low 5 and isChannel true.
MixerElement mixerElement(UInt32 element) {
    MixerElement e{};
    e.mixer = brevantSharedUtilitiesGetMixerIndex(int(element));
    e.ch = element;
    // Works in place on the copy, which is why the mixer index is taken from the untouched
    // element.
    brevantSharedUtilitiesClearMixerIndexBitMask(&e.ch);
    e.low = e.ch & 0xFF;
    // Tests the whole word and not the low byte, so a master or return element whose low byte is 1
    // is not mistaken for channel 1.
    e.isChannel = e.ch >= 1 && e.ch <= 12;
    return e;
}

}  // namespace

// Tries the selector table first and the base class second. GetPropertyValue has released m_Mutex
// by the time it returns, so building the response and asking the base class run without that hold
// on the shadow state.
OwnedResponse TetrelDeviceController::GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    // An info request can arrive through this entry with the same message type. It must be
    // diverted before the table lookup, or the client would get the value in place of its
    // description.
    if (msg->GetIdentifier() == kOrvaneMessageGetPropertyInfo) return GetPropertyInfo(msg);
    const TetrelReply reply = GetPropertyValue(tetrelRequestFromGet(msg, false));
    if (reply.answered) return tetrelResponse(msg, reply);
    if (OwnedResponse base = USBDeviceController::GetProperty(msg)) return base;
    // Neither the table nor the base class knew the selector, so the client still gets a reply
    // with a status instead of none.
    return tetrelResponse(msg, status(kWho));
}

// One row per selector, beside the set side's rows: each reader runs with m_Mutex held.
TetrelReply TetrelDeviceController::GetPropertyValue(const TetrelRequest& r) {
    using C = TetrelDeviceController;
    // Pairs a selector with a member function, so adding a readable property takes one row and one
    // reader with this signature.
    struct GetRow {
        UInt32 selector;
        TetrelReply (C::*get)(const TetrelRequest&);
    };
    // The rows are grouped by subject and not sorted, hence the linear search. The first match
    // wins, so a second row for a selector would never be reached. Where several selectors share a
    // reader, the reader tells them apart by r.selector.
    static constexpr GetRow kRows[] = {
        // the platform's selectors
        {kAudioDevicePropertyVolumeScalar, &C::getVolumeScalar},
        {kAudioDevicePropertyVolumeDecibels, &C::getVolumeDecibels},
        {kAudioDevicePropertyVolumeRangeDecibels, &C::getVolumeRange},
        {kAudioDevicePropertyMute, &C::getMute},
        {kAudioObjectPropertyName, &C::getDeviceName},
        {kAudioDevicePropertyChannelName, &C::getChannelName},
        {kAudioDevicePropertyChannelNameCFString, &C::getChannelName},
        {kAudioDevicePropertyPhantomPower, &C::getPlatformPhantom},
        {kAudioDevicePropertyPhaseInvert, &C::getPlatformPhaseInvert},
        // inputs
        {kbREvantPropertyPhantom, &C::getPhantomPower},
        {kbREvantPropertyPhaseReverse, &C::getPhaseInvert},
        {kbREvantPropertyMicGain, &C::getMicGain},
        {kbREvantPropertyGainRange, &C::getGainRange},
        {kbREvantPropertyGroup, &C::getGroup},
        {kbREvantPropertySoftLimit, &C::getSoftLimit},
        {kbREvantPropertyAnalogIOType, &C::getReferenceLevel},
        // outputs, monitor, front panel
        {kBrevantPropertyMonitorOutput, &C::getMonitorOutput},
        {kbREvantPropertyMainOutLevel, &C::getOutputLevel},
        {kbREvantPropertyHeadPhone1Level, &C::getOutputLevel},
        {kbREvantPropertyMainOutMute, &C::getOutputMute},
        {kBrevantPropertyHeadphone1Mute, &C::getOutputMute},
        {kbREvantPropertyMainOutDim, &C::getOutputDim},
        {kBrevantPropertyHeadphone1Dim, &C::getOutputDim},
        {kbREvantPropertyMainOutSum, &C::getOutputSum},
        {kBrevantPropertyHeadphone1Sum, &C::getOutputSum},
        {kbREvantPropertyMainOutChannelID, &C::getMainOutputMode},
        {kBrevantPropertySpeakerSetAssignmentsCount, &C::getSpeakerSetCount},
        {kBrevantPropertySpeakerSetAssignment, &C::getSpeakerSet},
        {kBrevantPropertyEncoderPushFunction, &C::getEncoderPush},
        {kBrevantPropertyTouchFunction1, &C::getTouchButton},
        {kBrevantPropertyTouchFunction2, &C::getTouchButton},
        {kBrevantPropertyTouchFunction3, &C::getTouchButton},
        {kBrevantPropertyLockHomeScreen, &C::getLockHomeScreen},
        {kbREvantPropertyGUIComponentDisable, &C::getDisabledControls},
        {kbREvantPropertyIdentify, &C::getIdentify},
        {kBrevantPropertyOversHoldMode, &C::getMeterHold},
        {kBrevantPropertyPeakHoldMode, &C::getMeterHold},
        {kBrevantPropertyTrim, &C::getOutputTrim},
        {kBrevantPropertyTrimValueRange, &C::getOutputTrimRange},
        {kBrevantPropertyPrefix, &C::getPrefix},
        {kbREvantPropertyReset, &C::getSettingsReset},
        {kBrevantPropertyRouting, &C::getRouting},
        {kBrevantPropertyVersionCFString, &C::getVersions},
        // mixers
        {kBrevantPropertyMixerLevel, &C::getMixerLevel},
        {kBrevantPropertyMixerMute, &C::getMixerMuteOrSolo},
        {kBrevantPropertyMixerSolo, &C::getMixerMuteOrSolo},
        {kBrevantPropertyMixerPan, &C::getMixerPan},
        {kBrevantPropertyChannelLabel, &C::getLabel},
        {kBrevantPropertyMixerLabel, &C::getLabel},
        {kBrevantPropertyMixerSoftwareReturnID, &C::getSoftwareReturnSource},
        // lists and names
        {kBrevantPropertyAnalogIOTypeIDs, &C::getReferenceLevelList},
        {kBrevantPropertyAnalogIOTypeNameForID, &C::getReferenceLevelName},
        {kBrevantPropertyGroupIDs, &C::getGroupList},
        {kBrevantPropertyGroupNameForID, &C::getGroupName},
        {kBrevantPropertySoftLimitIDs, &C::getSoftLimitList},
        {kBrevantPropertySoftLimitNameForID, &C::getSoftLimitName},
        {kBrevantPropertyMainOutChannelIDs, &C::getMainOutputModeList},
        {kBrevantPropertyMainOutChannelNameForID, &C::getMainOutputModeName},
        {kBrevantPropertyMonitorOutputs, &C::getMonitorOutputList},
        {kBrevantPropertyMonitorOutputNameForID, &C::getMonitorOutputName},
        {kBrevantPropertyMixerSoftwareReturnIDs, &C::getReturnSourceList},
        {kBrevantPropertyMixerSoftwareReturnNameForID, &C::getReturnSourceName},
        {kBrevantPropertyMixerIDs, &C::getMixerList},
        // meters
        {kBrevantPropertybREvantMixerMeter, &C::getMeters},
        {kBrevantPropertybREvantMixerMeterPeak, &C::getMeters},
        {kBrevantPropertybREvantStreamMeter, &C::getMeters},
        {kBrevantPropertybREvantStreamMeterPeak, &C::getMeters},
    };
    const GetRow* row =
        std::find_if(std::begin(kRows), std::end(kRows), [&](const GetRow& x) { return x.selector == r.selector; });
    // None differs from a refusal: it leaves GetProperty free to ask the base class about this
    // selector.
    if (row == std::end(kRows)) return TetrelReply::None();
    // Taken after the lookup, so an unknown selector does not wait for the shadow state. Some
    // readers also write under it: the meters clear their overs, and the output volume and mute
    // reads clear their ignore flags.
    std::lock_guard lock(m_Mutex);
    return (this->*row->get)(r);
}

// ---- the platform's selectors ------------------------------------------------------------------

// An input's gain (Mic or Inst only), or the monitored output's level as a scalar (the output
// scope's volume is settable too).
TetrelReply TetrelDeviceController::getVolumeScalar(const TetrelRequest& r) {
    const UInt32 ch = r.element;
    if (!r.isInput) {
        // The output scope has just the master element, which stands for whichever output is
        // monitored.
        if (ch != 0) return status(kWho);
        // Attenuation runs from 0 to 64, so the scalar falls as it rises: 0 gives 1.0, 20 gives
        // 44/64 = 0.6875 and 64 gives 0.0.
        if (m_MonitorOutput == 1) return f32(float(64 - m_HeadphoneOut.attenuation) / 64.0f);
        if (m_MonitorOutput == 0) {
            // Mode 0 is "Line" in kModeNames. The main output then reports no level here, while
            // its stored attenuation stays readable through getOutputLevel.
            if (m_MainOut.channelMode == 0) return status(kUnop);
            return f32(float(64 - m_MainOut.attenuation) / 64.0f);
        }
        return f32(0.0f);
    }
    if (!isInputChannel(ch) || !micOrInst(m_Inputs[ch - 1].type)) return status(kWho);
    const TetrelInputState& in = m_Inputs[ch - 1];
    // Each type is scaled by its own maximum, so the same gain in decibels gives a different
    // scalar on a Mic and an Inst input.
    return f32(in.type == kTetrelInputMic ? float(in.micGain) / float(kTetrelMaxMicGain)
                                          : float(in.instrumentGain) / float(kTetrelMaxInstrumentGain));
}

TetrelReply TetrelDeviceController::getVolumeDecibels(const TetrelRequest& r) {
    const UInt32 ch = r.element;
    if (r.isInput) {
        if (!isInputChannel(ch) || !micOrInst(m_Inputs[ch - 1].type)) return status(kWho);
        const TetrelInputState& in = m_Inputs[ch - 1];
        return f32(float(in.type == kTetrelInputMic ? in.micGain : in.instrumentGain));
    }
    if (ch != 0) return status(kWho);
    // This read has a side effect: it clears the flag even if the answer below is kUnop. Input
    // reads and refused elements return before it, and getVolumeScalar leaves the flag alone.
    m_IgnoreNextOutputVolume = false;
    // The stored value counts decibels downwards, so 20 is answered as -20. An attenuation of 0
    // gives -0.0f, which compares equal to 0 and matches the fallback at the end.
    if (m_MonitorOutput == 1) return f32(-float(m_HeadphoneOut.attenuation));
    if (m_MonitorOutput == 0) {
        if (m_MainOut.channelMode == 0) return status(kUnop);
        return f32(-float(m_MainOut.attenuation));
    }
    return f32(-0.0f);
}

TetrelReply TetrelDeviceController::getVolumeRange(const TetrelRequest& r) {
    // The output scope is refused with kWho although its volume can be read. A line input is
    // refused too, as it has no gain range.
    if (!r.isInput || !isInputChannel(r.element) || !micOrInst(m_Inputs[r.element - 1].type)) return status(kWho);
    return gainRange(m_Inputs[r.element - 1].type);
}

TetrelReply TetrelDeviceController::getMute(const TetrelRequest&) {
    // Cleared on each read, before the monitored output is looked at, so a kUnop answer clears it
    // as well. Scope and element play no part in this reader.
    m_IgnoreNextOutputMute = false;
    // An attenuation of 64 counts as muted even with the mute flag off, the same rule
    // getOutputMute follows.
    if (m_MonitorOutput == 1) return u32(m_HeadphoneOut.mute || m_HeadphoneOut.attenuation == 64);
    if (m_MonitorOutput == 0) {
        if (m_MainOut.channelMode == 0) return status(kUnop);
        return u32(m_MainOut.mute || m_MainOut.attenuation == 64);
    }
    return u32(0);
}

TetrelReply TetrelDeviceController::getDeviceName(const TetrelRequest&) { return text(kDeviceName); }

// Mic inputs only, unlike the unit's own selector.
TetrelReply TetrelDeviceController::getPlatformPhantom(const TetrelRequest& r) {
    if (!r.isInput) return status(kNope);
    // The range test has to stay left of the type test, which indexes with element - 1.
    if (!isInputChannel(r.element) || m_Inputs[r.element - 1].type != kTetrelInputMic) return status(kWho);
    return u32(m_Inputs[r.element - 1].phantomPower);
}

// Mic and Inst inputs only, unlike the unit's own selector.
TetrelReply TetrelDeviceController::getPlatformPhaseInvert(const TetrelRequest& r) {
    // The element is judged before the scope, so an output request for element 7 gets kWho and one
    // for element 2 gets kNope. getPlatformPhantom checks in the other order and answers kNope to
    // both.
    if (!isInputChannel(r.element)) return status(kWho);
    if (!r.isInput) return status(kNope);
    if (!micOrInst(m_Inputs[r.element - 1].type)) return status(kWho);
    return u32(m_Inputs[r.element - 1].phaseInvert);
}

// ---- inputs ------------------------------------------------------------------------------------

TetrelReply TetrelDeviceController::getPhantomPower(const TetrelRequest& r) {
    if (!r.isInput) return status(kNope);
    if (!isInputChannel(r.element)) return status(kWho);
    // Answers for any input type: on a line or Inst input it reports the stored flag, where
    // getPlatformPhantom would refuse.
    return u32(m_Inputs[r.element - 1].phantomPower);
}

TetrelReply TetrelDeviceController::getPhaseInvert(const TetrelRequest& r) {
    // Keeps the same order of refusals as getPlatformPhaseInvert, but accepts line inputs.
    if (!isInputChannel(r.element)) return status(kWho);
    if (!r.isInput) return status(kNope);
    return u32(m_Inputs[r.element - 1].phaseInvert);
}

// The gain of the input's type; 0 for a line input.
TetrelReply TetrelDeviceController::getMicGain(const TetrelRequest& r) {
    if (!r.isInput) return status(kNope);
    if (!isInputChannel(r.element)) return status(kWho);
    const TetrelInputState& in = m_Inputs[r.element - 1];
    // Mic and instrument gain are stored apart, so after a change of type this reports the gain
    // kept for the new type.
    return u32(uint32_t(in.type == kTetrelInputInst ? in.instrumentGain : in.type == kTetrelInputMic ? in.micGain : 0));
}

TetrelReply TetrelDeviceController::getGainRange(const TetrelRequest& r) {
    // The scope is not consulted here, unlike in getVolumeRange; the element alone picks the
    // input.
    if (!isInputChannel(r.element) || !micOrInst(m_Inputs[r.element - 1].type)) return status(kWho);
    return gainRange(m_Inputs[r.element - 1].type);
}

TetrelReply TetrelDeviceController::getGroup(const TetrelRequest& r) {
    if (!r.isInput || !isInputChannel(r.element)) return status(kNope);
    return u32(uint32_t(m_Inputs[r.element - 1].group));
}

TetrelReply TetrelDeviceController::getSoftLimit(const TetrelRequest& r) {
    if (!r.isInput || !isInputChannel(r.element)) return status(kNope);
    return u32(uint32_t(m_Inputs[r.element - 1].softLimit));
}

// An ID of the reference-level list: 0 +4 dBu, 1 -10 dBV, 3 Mic, 4 Inst.
TetrelReply TetrelDeviceController::getReferenceLevel(const TetrelRequest& r) {
    const UInt32 ch = r.element;
    if (r.isInput) {
        if (!isInputChannel(ch)) return status(kUnop);
        const int t = m_Inputs[ch - 1].type;
        // Translates the stored type into a list ID. A type that matches none of the three tests
        // falls to 0, "+4 dBu".
        return u32(t == kTetrelInputMinus10dBV ? 1 : t == kTetrelInputMic ? 3 : t == kTetrelInputInst ? 4 : 0);
    }
    if (ch < 1 || ch > 6) return status(kUnop);
    // Covers line outputs 1 to 6. Outputs 7 and 8, which channelName calls Phones, have no
    // reference level and were refused above.
    return u32(m_OutputReferenceLevel[ch - 1] == kTetrelOutputMinus10dBV ? 1 : 0);
}

// ---- outputs, monitor, front panel -------------------------------------------------------------

TetrelReply TetrelDeviceController::getMonitorOutput(const TetrelRequest&) { return u32(uint32_t(m_MonitorOutput)); }

TetrelReply TetrelDeviceController::getOutputLevel(const TetrelRequest& r) {
    const TetrelMonitorOutputState& o = r.selector == kbREvantPropertyMainOutLevel ? m_MainOut : m_HeadphoneOut;
    // Sent as a positive count of decibels below full level, so 20 here is what getVolumeDecibels
    // reports as -20.
    return u32(uint32_t(o.attenuation));
}

// Fully attenuated reads as muted.
TetrelReply TetrelDeviceController::getOutputMute(const TetrelRequest& r) {
    const TetrelMonitorOutputState& o = r.selector == kbREvantPropertyMainOutMute ? m_MainOut : m_HeadphoneOut;
    // The stored mute flag is not changed by this. Once the level is raised from 64, the reply
    // falls back to that flag.
    return u32(o.mute || o.attenuation == 64);
}

TetrelReply TetrelDeviceController::getOutputDim(const TetrelRequest& r) {
    return u32((r.selector == kbREvantPropertyMainOutDim ? m_MainOut : m_HeadphoneOut).dim);
}

TetrelReply TetrelDeviceController::getOutputSum(const TetrelRequest& r) {
    return u32((r.selector == kbREvantPropertyMainOutSum ? m_MainOut : m_HeadphoneOut).sumToMono);
}

TetrelReply TetrelDeviceController::getMainOutputMode(const TetrelRequest&) {
    return u32(uint32_t(m_MainOut.channelMode));
}

// How many speaker sets the main output's mode switches between (0: it has none).
TetrelReply TetrelDeviceController::getSpeakerSetCount(const TetrelRequest&) {
    const int mode = m_MainOut.channelMode;
    return u32(mode == kTetrelMainOutThreeSpeakerSets ? 3 : mode == kTetrelMainOutTwoSpeakerSets ? 2 : 0);
}

TetrelReply TetrelDeviceController::getSpeakerSet(const TetrelRequest&) { return u32(uint32_t(m_ActiveSpeakerSet)); }

TetrelReply TetrelDeviceController::getEncoderPush(const TetrelRequest&) {
    return u32(uint32_t(m_EncoderPushFunction));
}

TetrelReply TetrelDeviceController::getTouchButton(const TetrelRequest& r) {
    // The third pad is the fallthrough case, which is right as long as kRows routes just the three
    // touch selectors here. A fourth would read pad 2 unless it got a case of its own.
    const int pad = r.selector == kBrevantPropertyTouchFunction1   ? 0
                    : r.selector == kBrevantPropertyTouchFunction2 ? 1
                                                                   : 2;
    return u32(uint32_t(m_TouchButtonFunction[pad]));
}

TetrelReply TetrelDeviceController::getLockHomeScreen(const TetrelRequest&) { return u32(m_LockHomeScreen); }

TetrelReply TetrelDeviceController::getDisabledControls(const TetrelRequest&) {
    return u32(m_GUIComponentDisableMask);
}

TetrelReply TetrelDeviceController::getIdentify(const TetrelRequest&) { return u32(m_Identify); }

TetrelReply TetrelDeviceController::getMeterHold(const TetrelRequest& r) {
    return u32(uint32_t(r.selector == kBrevantPropertyOversHoldMode ? m_OverHoldMode : m_PeakHoldMode));
}

TetrelReply TetrelDeviceController::getOutputTrim(const TetrelRequest& r) {
    // Accepts the same outputs as getOutputTrimRange, so a client that was given a range can also
    // read the value. The array is longer, but elements 7 and 8 are refused.
    if (r.isInput || r.element < 1 || r.element > 6) return status(kNope);
    return f64(m_OutputTrim[r.element - 1]);
}

TetrelReply TetrelDeviceController::getOutputTrimRange(const TetrelRequest& r) {
    if (r.isInput || r.element < 1 || r.element > 6) return status(kNope);
    return range(-12.0, 0.0);
}

TetrelReply TetrelDeviceController::getPrefix(const TetrelRequest&) {
    // An unset prefix reads as 'A', as it does in channelName, so the letter reported here matches
    // the one in the channel names.
    const char prefix = m_Prefix.empty() ? 'A' : m_Prefix[0];
    // The length is given because a lone char has no terminating null.
    return text(std::string_view(&prefix, 1));
}

// A client that asks has seen the reset: the firmware-mismatch alert may end.
TetrelReply TetrelDeviceController::getSettingsReset(const TetrelRequest&) {
    {
        // Taken while GetPropertyValue already holds m_Mutex. The order is thus m_Mutex, then
        // m_AlertMutex; code that holds the alert mutex must not wait for m_Mutex, or the two
        // could deadlock.
        std::lock_guard alertLock(m_AlertMutex);
        m_ResetStateQueried = true;
    }
    // The flag was set under the mutex, so a waiter cannot miss it between its check and its wait.
    // Notifying after the release spares the woken thread from blocking on that mutex at once.
    m_AlertWake.notify_all();
    return u32(m_SettingsReset);
}

TetrelReply TetrelDeviceController::getRouting(const TetrelRequest& r) {
    // Two 64-bit words: a zero, then the source. With the default routing, output 3 gives index 2,
    // pair 1 and source 3 with kRoutedNameBit set. Element 0 wraps in the subtraction and comes
    // back as source 0 in both scopes.
    return TetrelReply::Data(Bytes().u64(0).u64(uint64_t(getTetrelRoutingSource(r.isInput, r.element - 1))).take());
}

// ---- mixers (the element carries the mixer's index bits) ---------------------------------------

TetrelReply TetrelDeviceController::getMixerLevel(const TetrelRequest& r) {
    const MixerElement e = mixerElement(r.element);
    // The mixer index comes from the client's element, so this test must precede the array access
    // below.
    if (e.mixer > 1) return status(kNope);
    const TetrelMixerState& mx = m_Mixers[e.mixer];
    double v = 0.0;
    // Channel levels belong to the input scope. A channel element in the output scope keeps the
    // 0.0 set above and is not refused.
    if (r.isInput && e.isChannel) v = mx.channelLevel[e.ch - 1];
    if (e.ch & kMasterBit) {
        // A low byte other than 1 or 2 is answered with 0.0 instead of a status, which also keeps
        // the index inside the pair.
        v = (e.low >= 1 && e.low <= 2) ? mx.masterLevel[e.low - 1] : 0.0;
    } else if (e.ch & kReturnBit) {
        v = (e.low >= 1 && e.low <= 2) ? mx.returnLevel[e.low - 1] : 0.0;
    }
    return f64(v);
}

TetrelReply TetrelDeviceController::getMixerMuteOrSolo(const TetrelRequest& r) {
    const MixerElement e = mixerElement(r.element);
    if (e.mixer > 1) return status(kNope);
    const TetrelMixerState& mx = m_Mixers[e.mixer];
    const bool mute = r.selector == kBrevantPropertyMixerMute;
    // One byte per flag, not the 32-bit word used for the output mutes; a client reads a different
    // size here.
    if (e.isChannel) return TetrelReply::Data(Bytes().u8((mute ? mx.channelMute : mx.channelSolo)[e.ch - 1]).take());
    // The return pair shares one mute and one solo, so the low byte is not checked. A master
    // element has neither and falls through to the refusal.
    if (e.ch & kReturnBit) return TetrelReply::Data(Bytes().u8(mute ? mx.returnMute : mx.returnSolo).take());
    return status(kNope);
}

TetrelReply TetrelDeviceController::getMixerPan(const TetrelRequest& r) {
    const MixerElement e = mixerElement(r.element);
    // Pan exists for the 12 channels alone, so master and return elements are refused, where
    // getMixerLevel would answer them.
    if (e.mixer > 1 || !e.isChannel) return status(kNope);
    return f64(m_Mixers[e.mixer].channelPan[e.ch - 1]);
}

// The labels are the first mixer's, whichever mixer the element names.
TetrelReply TetrelDeviceController::getLabel(const TetrelRequest& r) {
    const MixerElement e = mixerElement(r.element);
    if (e.mixer > 1 || !e.isChannel) return status(kNope);
    // A label that was never set and an empty one both come back as empty text, so a client cannot
    // tell them apart.
    return text(m_Mixers[0].channelLabel[e.ch - 1].value_or(std::string()));
}

TetrelReply TetrelDeviceController::getSoftwareReturnSource(const TetrelRequest& r) {
    const MixerElement e = mixerElement(r.element);
    if (e.mixer > 1) return status(kNope);
    // The value is an ID of the return-source list, the index that getReturnSourceName resolves.
    return u32(uint32_t(m_Mixers[e.mixer].returnSource));
}

// ---- lists and names (an ID in the qualifier) --------------------------------------------------

TetrelReply TetrelDeviceController::getReferenceLevelList(const TetrelRequest& r) {
    // Element 0 passes too, so a client can ask for the list of a whole scope without naming a
    // channel. getReferenceLevel itself needs a real channel.
    if (r.isInput && r.element <= 4) return ids({0, 1, 3, 4});
    if (!r.isInput && r.element <= 6) return ids({0, 1});
    return status(kWhat);
}

TetrelReply TetrelDeviceController::getReferenceLevelName(const TetrelRequest& r) {
    uint32_t id = 0;
    // The ID to be named travels in the qualifier. A qualifier that yields no ID is refused before
    // the scope picks the table.
    if (!qualifierID(r, &id)) return status(kNope);
    if (r.isInput) return id <= 4 ? text(kInputTypeNames[id]) : status(kNope);
    return id <= 1 ? text(kOutputLevelNames[id]) : status(kNope);
}

TetrelReply TetrelDeviceController::getGroupList(const TetrelRequest& r) {
    if (!r.isInput || !isInputChannel(r.element)) return status(kNope);
    return ids({0, 1, 2});
}

TetrelReply TetrelDeviceController::getGroupName(const TetrelRequest& r) {
    uint32_t id = 0;
    // The scope test comes first, so an output request gets kNope whether or not it carries an ID.
    if (!r.isInput || !qualifierID(r, &id)) return status(kNope);
    return id <= 2 ? text(kGroupNames[id]) : status(kNope);
}

TetrelReply TetrelDeviceController::getSoftLimitList(const TetrelRequest&) { return ids({0, 1}); }

TetrelReply TetrelDeviceController::getSoftLimitName(const TetrelRequest& r) {
    uint32_t id = 0;
    if (!r.isInput || !qualifierID(r, &id)) return status(kNope);
    return id <= 1 ? text(kSoftLimitNames[id]) : status(kNope);
}

TetrelReply TetrelDeviceController::getMainOutputModeList(const TetrelRequest&) { return ids({0, 1, 2, 3, 4}); }

TetrelReply TetrelDeviceController::getMainOutputModeName(const TetrelRequest& r) {
    uint32_t id = 0;
    // A missing ID is answered with kWhat and an unknown one with kNope, so the two cases stay
    // apart; getReturnSourceName does the same, while getMonitorOutputName answers kNope to both.
    if (!qualifierID(r, &id)) return status(kWhat);
    return id < 5 ? text(kModeNames[id]) : status(kNope);
}

TetrelReply TetrelDeviceController::getMonitorOutputList(const TetrelRequest&) { return ids({0, 1}); }

TetrelReply TetrelDeviceController::getMonitorOutputName(const TetrelRequest& r) {
    uint32_t id = 0;
    if (!qualifierID(r, &id)) return status(kNope);
    return id < 2 ? text(kMonitorNames[id]) : status(kNope);
}

TetrelReply TetrelDeviceController::getReturnSourceList(const TetrelRequest&) { return ids({0, 1, 2, 3}); }

TetrelReply TetrelDeviceController::getReturnSourceName(const TetrelRequest& r) {
    uint32_t id = 0;
    if (!qualifierID(r, &id)) return status(kWhat);
    return id < 4 ? text(kReturnNames[id]) : status(kNope);
}

// The IDs equal the mixer index carried in an element's bits, the 0 and 1 the mixer readers
// accept.
TetrelReply TetrelDeviceController::getMixerList(const TetrelRequest&) { return ids({0, 1}); }

// ---- meters, channel names, versions -----------------------------------------------------------

TetrelReply TetrelDeviceController::getMeters(const TetrelRequest& r) {
    const UInt32 selector = r.selector, element = r.element;
    const bool isInput = r.isInput;
    // Each meter request puts the count back to 50, even one refused below for its mixer index.
    m_FastPollCount = 50;
    const bool peak =
        selector == kBrevantPropertybREvantMixerMeterPeak || selector == kBrevantPropertybREvantStreamMeterPeak;
    // The branches below point these at one bank, so the age check, the conversion and the
    // clearing are written once. Any branch added must set all five, since they are used without a
    // null test.
    uint16_t* words = nullptr;
    size_t count = 0;
    uint32_t* overs = nullptr;
    bool* restart = nullptr;
    std::chrono::steady_clock::time_point* readTime = nullptr;
    TetrelMeterState& m = m_Meters;
    if (selector == kBrevantPropertybREvantMixerMeter || selector == kBrevantPropertybREvantMixerMeterPeak) {
        const unsigned mixer = brevantSharedUtilitiesGetMixerIndex(int(element));
        if (mixer > 1) return status(kNope);
        words = peak ? m.mixerPeak[mixer].data() : m.mixerLevel[mixer].data();
        count = 16;
        // Level and peak reads of a bank share one set of over bits, so whichever read comes first
        // takes and clears them.
        overs = &m.mixerOvers[mixer];
        // The restart flag and the read time are common to both mixers, unlike the overs, which
        // are kept for each.
        restart = &m.mixerRestart;
        readTime = &m.mixerReadTime;
    } else if (isInput) {
        words = peak ? m.inputPeak.data() : m.inputLevel.data();
        count = 12;
        overs = &m.inputOvers;
        restart = &m.inputRestart;
        readTime = &m.inputReadTime;
    } else {
        words = peak ? m.outputPeak.data() : m.outputLevel.data();
        count = 8;
        overs = &m.outputOvers;
        restart = &m.outputRestart;
        readTime = &m.outputReadTime;
    }
    *restart = true;
    const auto now = std::chrono::steady_clock::now();
    // Keeps a client that returns after a pause from seeing old readings. The cast drops
    // fractions, so a gap of 5.9 seconds counts as 5 and keeps the words; they are zeroed from 6
    // seconds on.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - *readTime).count() > 5)
        std::fill(words, words + count, uint16_t(0));
    *readTime = now;

    // Reply layout: the channel count, that many floats in decibels, then a 32-bit word of over
    // bits. A mixer bank thus sends 1 + 16 + 1 words of four bytes.
    Bytes b;
    b.u32(uint32_t(count));
    for (size_t i = 0; i < count; ++i) b.f32(MeterWordToDB(words[i]));
    // Copy and clear under the same lock as the polling pass that sets the bits: no over is lost.
    b.u32(*overs);
    // In hold mode 2 the bits survive the read and are reported again next time. In the other
    // modes an over is reported once.
    if (m_OverHoldMode != 2) *overs = 0;
    for (size_t extra = count / 32; extra > 0; --extra) b.u32(0);
    return TetrelReply::Data(b.take());
}

TetrelReply TetrelDeviceController::getChannelName(const TetrelRequest& r) {
    // Refused before the subtraction below, which would wrap for element 0.
    if (r.element == 0) return status(kNope);
    UInt32 channel = r.element;
    // Names follow the routing unless the sender is the process held in ms_nBrevant2PID. That
    // process gets the plain name of the channel it asks for, and can request the routed one by
    // setting the bit.
    const bool routed = (r.rawElement & kRoutedNameBit) || r.senderPID != reflectorNode::ms_nBrevant2PID.load();
    if (routed) {
        // An input maps to itself; the mask keeps the low 20 bits. An output channel is looked up
        // in the pair routing, so its name is that of the physical output that carries it.
        channel = r.isInput ? getTetrelRoutingSource(true, channel - 1) & 0xFFFFF
                            : getTetrelRoutingDestination(false, channel - 1);
        // An output that no pair carries is also 0 here, but it goes on and is named "N.A." by
        // channelName.
        if (r.isInput && channel == 0) return status(kNope);
    }
    // Checked after the translation, as it is the translated number that gets named: four analog
    // and eight optical inputs.
    if (r.isInput && channel > 12) return status(kNope);
    return text(channelName(channel, r.isInput));
}

std::string TetrelDeviceController::channelName(UInt32 channel, bool isInput) const {
    const char p = m_Prefix.empty() ? 'A' : m_Prefix[0];
    char buf[256];
    if (isInput) {
        if (channel >= 1 && channel <= 4) {
            const int t = m_Inputs[channel - 1].type;
            // Here t is the stored type, with 2 for Mic and 3 for Inst. The IDs getReferenceLevel
            // reports for the same two are 3 and 4, so the numbers must not be interchanged.
            std::snprintf(buf, sizeof buf, t == 3 ? "%c Inst %d" : t == 2 ? "%c Mic %d" : "%c Line %d", p, int(channel));
        } else {
            // Optical channels count from 1 after the four analog inputs. Channel 10 gives k = 6:
            // "A ADAT 6" at rate codes 0 and 1, "N.A." at 2 and 3, where k stops at 4. Higher
            // codes give "N.A." for each optical channel.
            const int k = int(channel) - 4;
            // Double-rate optical carries four channels.
            if (m_SampleRate <= 1)
                std::snprintf(buf, sizeof buf, "%c ADAT %d", p, k);
            else if (m_SampleRate <= 3 && k <= 4)
                std::snprintf(buf, sizeof buf, "%c SMUX %d", p, k);
            else
                std::snprintf(buf, sizeof buf, "N.A.");
        }
    } else if (channel == 0) {
        // Zero is what getTetrelRoutingDestination returns when no output pair carries the
        // channel.
        std::snprintf(buf, sizeof buf, "N.A.");
    } else if (channel <= 6) {
        std::snprintf(buf, sizeof buf, "%c Line %d", p, int(channel));
    } else {
        std::snprintf(buf, sizeof buf, "%c Phones %c", p, channel == 7 ? 'L' : 'R');
    }
    return buf;
}

TetrelReply TetrelDeviceController::getVersions(const TetrelRequest&) {
    using zarn::CFRef;
    // The type callbacks make each dictionary retain what is put into it, so the local references
    // below can be released when they go out of scope.
    auto dict = [] {
        return CFRef<CFMutableDictionaryRef>(
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    };
    // Builds one component's entry, with the version one level down: {name, info: {version}}.
    auto child = [&](const char* name, const std::string& version) {
        CFRef<CFMutableDictionaryRef> c = dict();
        CFRef<CFMutableDictionaryRef> info = dict();
        zarn::cf::SetString(info.get(), "version", version);
        zarn::cf::SetString(c.get(), "name", name);
        CFRef<CFStringRef> infoKey(zarn::cf::MakeString("info"));
        CFDictionarySetValue(c.get(), infoKey.get(), info.get());
        return c;
    };
    char xmos[32], fpga[16];
    const auto& v0 = m_FirmwareVersion[0];
    // Each byte is printed in hexadecimal without padding, so the bytes 0x01, 0x12, 0x03 read
    // "1.12.3". The longest result, "ff.ff.ff", fits the buffer easily.
    std::snprintf(xmos, sizeof xmos, "%x.%x.%x", v0[0], v0[1], v0[2]);
    std::snprintf(fpga, sizeof fpga, "%x", m_FirmwareVersion[1][0]);
    CFRef<CFMutableArrayRef> children(CFArrayCreateMutable(nullptr, 3, &kCFTypeArrayCallBacks));
    // The temporary returned by child lives to the end of this statement; after that the array's
    // own retain keeps the entry alive.
    CFArrayAppendValue(children.get(), child("XMOS Firmware", xmos).get());
    CFArrayAppendValue(children.get(), child("FPGA Firmware", fpga).get());
    CFArrayAppendValue(children.get(), child("hubrunner", DaemonVersionString()).get());
    CFRef<CFMutableDictionaryRef> top = dict();
    zarn::cf::SetString(top.get(), "name", kDeviceName);
    CFRef<CFStringRef> childrenKey(zarn::cf::MakeString("Children"));
    CFDictionarySetValue(top.get(), childrenKey.get(), children.get());
    // The document's root is an array with a single entry, the device, whose "Children" hold the
    // three components.
    CFRef<CFMutableArrayRef> doc(CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(doc.get(), top.get());
    std::string xml;
    if (!PropertyListToXML(doc.get(), &xml)) return status(kWhat);
    // The reply is the XML's bytes with no terminating null, so a client must go by the length.
    return TetrelReply::Data(std::vector<UInt8>(xml.begin(), xml.end()));
}

// Turns a zero-based channel index into the element of its source. Inputs are their own source and
// come back without kRoutedNameBit; an output takes the source of its pair and keeps its side
// within it.
UInt32 TetrelDeviceController::getTetrelRoutingSource(bool isInput, UInt32 i) const {
    if (isInput) return i + 1;
    const UInt32 p = i >> 1, s = i & 1;
    // Bounds the index to the four routed pairs. The 0 returned for anything beyond carries no
    // kRoutedNameBit either, so it differs from each real output source.
    if (p >= 4) return 0;
    const int32_t r = m_OutputPairRouting[p];
    UInt32 value;
    // Codes 5 and 4 select the master pair of the second and the first mixer. For the first no
    // index is written, since its index bits are 0.
    if (r == 5) {
        value = (s + 1) | kMasterBit;
        brevantSharedUtilitiesSetMixerIndex(1, &value);
    } else if (r == 4) {
        value = (s + 1) | kMasterBit;
    } else {
        // Lower codes name a plain channel pair: code 2 on the second side gives 2*2 + 1 + 1 = 6.
        value = UInt32(2 * r) + s + 1;
    }
    return value | kRoutedNameBit;
}

// The lookup the other way round: which output carries a given channel. It takes a zero-based
// index and returns a 1-based output, or 0 for inputs and for a channel no pair carries.
UInt32 TetrelDeviceController::getTetrelRoutingDestination(bool isInput, UInt32 i) const {
    if (isInput) return 0;
    // The first matching pair wins. With the default routing {0, 1, 2, 0}, index 1 gives output 2
    // although the fourth pair carries it too, and index 6 finds no pair and gives 0.
    for (UInt32 q = 0; q < 4; ++q)
        if (UInt32(m_OutputPairRouting[q]) == (i >> 1)) return 2 * q + (i & 1) + 1;
    return 0;
}
