// Four-channel controller: property reads, meters, channel names, the version document and the
// routing translations.
#include <cmath>
#include <cstdio>

#include "App/Model/brevantSharedUtilities.h"
#include "daemon/DaemonStatus.h"
#include "daemon/DaemonVersion.h"
#include "daemon/reflectorNode.h"
#include "daemon/SettingsFileAccess.h"
#include "daemon/TetrelDeviceController.h"
#include "daemon/TetrelMessages.h"
#include "daemon/TetrelSelectors.h"

using namespace tetrel;

namespace {

bool isInputChannel(UInt32 ch) { return ch >= 1 && ch <= 4; }
bool micOrInst(int type) { return type == kTetrelInputMic || type == kTetrelInputInst; }

TetrelReply u32(uint32_t v) { return TetrelReply::Data(Bytes().u32(v).take()); }
TetrelReply f32(float v) { return TetrelReply::Data(Bytes().f32(v).take()); }
TetrelReply f64(double v) { return TetrelReply::Data(Bytes().f64(v).take()); }
TetrelReply range(double lo, double hi) { return TetrelReply::Data(Bytes().f64(lo).f64(hi).take()); }
// The decibel range of a Mic or Inst input's gain.
TetrelReply gainRange(int type) {
    return range(0.0, type == kTetrelInputMic ? kTetrelMaxMicGain : kTetrelMaxInstrumentGain);
}
TetrelReply text(std::string_view s) { return TetrelReply::Data(Bytes().text(s).take()); }
TetrelReply ids(std::initializer_list<uint32_t> list) {
    Bytes b;
    for (uint32_t id : list) b.u32(id);
    return TetrelReply::Data(b.take());
}
TetrelReply status(uint32_t s) { return TetrelReply::Status(s); }

// The first 32-bit word of the qualifier, when there is one.
bool qualifierID(const TetrelRequest& r, uint32_t* id) { return readValue(r.input, r.inputSize, id); }

const char* const kInputTypeNames[] = {"+4 dBu", "-10 dBV", "Mic", "Mic", "Inst"};
const char* const kOutputLevelNames[] = {"+4 dBu", "-10 dBV"};
const char* const kGroupNames[] = {"Off", "1", "2"};
const char* const kSoftLimitNames[] = {"Off", "On"};
const char* const kModeNames[] = {"Line", "Stereo", "2 Speaker Sets", "3 Speaker Sets", "5.1"};
const char* const kMonitorNames[] = {"Speaker", "Headphones"};
const char* const kReturnNames[] = {"1-2", "3-4", "5-6", "7-8"};
const char* const kClockSourceNames[] = {"Internal", "Optical"};

}  // namespace

OrvaneDriverPlugInMessageResponse* TetrelDeviceController::GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (msg->GetIdentifier() == kOrvaneMessageGetPropertyInfo) return GetPropertyInfo(msg);
    const TetrelReply reply = GetPropertyValue(tetrelRequestFromGet(msg, false));
    if (reply.answered) return tetrelResponse(msg, reply);
    if (OrvaneDriverPlugInMessageResponse* base = USBDeviceController::GetProperty(msg)) return base;
    return tetrelResponse(msg, status(kWho));
}

// One row per selector, beside the set side's rows: each reads the shadow state under m_Mutex.
TetrelReply TetrelDeviceController::GetPropertyValue(const TetrelRequest& r) {
    using C = TetrelDeviceController;
    using Get = TetrelReply (*)(C&, const TetrelRequest&);
    struct GetRow {
        UInt32 selector;
        Get get;
    };
    // The input the element names; only after isInputChannel.
    static constexpr auto input = [](C& c, const TetrelRequest& r) -> TetrelInputState& { return c.m_Inputs[r.element - 1]; };
    // The mixers' selectors: the element carries the mixer's index bits.
    static constexpr auto mixer = [](C& c, const TetrelRequest& r) -> TetrelReply {
        const unsigned m = brevantSharedUtilitiesGetMixerIndex(int(r.element));
        uint32_t ch = r.element;
        brevantSharedUtilitiesClearMixerIndexBitMask(&ch);
        const unsigned low = ch & 0xFF;
        const bool isChannel = ch >= 1 && ch <= 12;
        if (m > 1) return status(kNope);
        const TetrelMixerState& mx = c.m_Mixers[m];
        switch (r.selector) {
        case kREMl: {
            double v = 0.0;
            if (r.isInput && isChannel) v = mx.channelLevel[ch - 1];
            if (ch & kMasterBit) {
                v = (low >= 1 && low <= 2) ? mx.masterLevel[low - 1] : 0.0;
            } else if (ch & kReturnBit) {
                v = (low >= 1 && low <= 2) ? mx.returnLevel[low - 1] : 0.0;
            }
            return f64(v);
        }
        case kREMm:
        case kREMs: {
            const bool mute = r.selector == kREMm;
            if (isChannel) return TetrelReply::Data(Bytes().u8((mute ? mx.channelMute : mx.channelSolo)[ch - 1]).take());
            if (ch & kReturnBit) return TetrelReply::Data(Bytes().u8(mute ? mx.returnMute : mx.returnSolo).take());
            return status(kNope);
        }
        case kREMp:
            if (!isChannel) return status(kNope);
            return f64(mx.channelPan[ch - 1]);
        case kRECL:
        case kREML:
            if (!isChannel) return status(kNope);
            return text(c.m_Mixers[0].channelLabel[ch - 1].value_or(std::string()));
        default:  // kREsR
            return u32(uint32_t(mx.returnSource));
        }
    };
    static constexpr auto meters = [](C& c, const TetrelRequest& r) { return c.meterReply(r.selector, r.element, r.isInput); };
    static constexpr auto channelName = [](C& c, const TetrelRequest& r) {
        if (r.element == 0) return status(kNope);
        return c.channelNameReply(r);
    };
    static constexpr GetRow kRows[] = {
        // ---- Core Audio selectors ----
        {kVolm,
         [](C& c, const TetrelRequest& r) {
             const UInt32 ch = r.element;
             if (!r.isInput) {
                 // The monitored output's level as a scalar (the output scope's volume is settable too).
                 if (ch != 0) return status(kWho);
                 if (c.m_MonitorOutput == 1) return f32(float(64 - c.m_HeadphoneOut.attenuation) / 64.0f);
                 if (c.m_MonitorOutput == 0) {
                     if (c.m_MainOut.channelMode == 0) return status(kUnop);
                     return f32(float(64 - c.m_MainOut.attenuation) / 64.0f);
                 }
                 return f32(0.0f);
             }
             if (!isInputChannel(ch) || !micOrInst(input(c, r).type)) return status(kWho);
             const TetrelInputState& in = input(c, r);
             return f32(in.type == kTetrelInputMic ? float(in.micGain) / float(kTetrelMaxMicGain)
                                                   : float(in.instrumentGain) / float(kTetrelMaxInstrumentGain));
         }},
        {kVold,
         [](C& c, const TetrelRequest& r) {
             const UInt32 ch = r.element;
             if (r.isInput) {
                 if (!isInputChannel(ch) || !micOrInst(input(c, r).type)) return status(kWho);
                 const TetrelInputState& in = input(c, r);
                 return f32(float(in.type == kTetrelInputMic ? in.micGain : in.instrumentGain));
             }
             if (ch != 0) return status(kWho);
             c.m_IgnoreNextOutputVolume = false;
             if (c.m_MonitorOutput == 1) return f32(-float(c.m_HeadphoneOut.attenuation));
             if (c.m_MonitorOutput == 0) {
                 if (c.m_MainOut.channelMode == 0) return status(kUnop);
                 return f32(-float(c.m_MainOut.attenuation));
             }
             return f32(-0.0f);
         }},
        {kVdbRange,
         [](C& c, const TetrelRequest& r) {
             if (!r.isInput || !isInputChannel(r.element) || !micOrInst(input(c, r).type)) return status(kWho);
             return gainRange(input(c, r).type);
         }},
        {kMute,
         [](C& c, const TetrelRequest&) {
             c.m_IgnoreNextOutputMute = false;
             if (c.m_MonitorOutput == 1) return u32(c.m_HeadphoneOut.mute || c.m_HeadphoneOut.attenuation == 64);
             if (c.m_MonitorOutput == 0) {
                 if (c.m_MainOut.channelMode == 0) return status(kUnop);
                 return u32(c.m_MainOut.mute || c.m_MainOut.attenuation == 64);
             }
             return u32(0);
         }},
        {kLnam, [](C&, const TetrelRequest&) { return text(kDeviceName); }},
        {kChnm, channelName},
        {kLchn, channelName},
        {kPhan,
         [](C& c, const TetrelRequest& r) {
             if (!r.isInput) return status(kNope);
             if (!isInputChannel(r.element) || input(c, r).type != kTetrelInputMic) return status(kWho);
             return u32(input(c, r).phantomPower);
         }},
        {kPhsi,
         [](C& c, const TetrelRequest& r) {
             if (!isInputChannel(r.element)) return status(kWho);
             if (!r.isInput) return status(kNope);
             if (!micOrInst(input(c, r).type)) return status(kWho);
             return u32(input(c, r).phaseInvert);
         }},

        // ---- inputs ----
        {kREph,
         [](C& c, const TetrelRequest& r) {
             if (!r.isInput) return status(kNope);
             if (!isInputChannel(r.element)) return status(kWho);
             return u32(input(c, r).phantomPower);
         }},
        {kREre,
         [](C& c, const TetrelRequest& r) {
             if (!isInputChannel(r.element)) return status(kWho);
             if (!r.isInput) return status(kNope);
             return u32(input(c, r).phaseInvert);
         }},
        {kREmg,
         [](C& c, const TetrelRequest& r) {
             if (!r.isInput) return status(kNope);
             if (!isInputChannel(r.element)) return status(kWho);
             const TetrelInputState& in = input(c, r);
             return u32(uint32_t(in.type == kTetrelInputInst ? in.instrumentGain : in.type == kTetrelInputMic ? in.micGain : 0));
         }},
        {kREgr,
         [](C& c, const TetrelRequest& r) {
             if (!isInputChannel(r.element) || !micOrInst(input(c, r).type)) return status(kWho);
             return gainRange(input(c, r).type);
         }},
        {kREgp,
         [](C& c, const TetrelRequest& r) {
             if (!r.isInput || !isInputChannel(r.element)) return status(kNope);
             return u32(uint32_t(input(c, r).group));
         }},
        {kREsl,
         [](C& c, const TetrelRequest& r) {
             if (!r.isInput || !isInputChannel(r.element)) return status(kNope);
             return u32(uint32_t(input(c, r).softLimit));
         }},
        {kRErl,
         [](C& c, const TetrelRequest& r) {
             const UInt32 ch = r.element;
             if (r.isInput) {
                 if (!isInputChannel(ch)) return status(kUnop);
                 // The reference-level list's IDs: 0 +4 dBu, 1 -10 dBV, 3 Mic, 4 Inst.
                 const int t = input(c, r).type;
                 return u32(t == kTetrelInputMinus10dBV ? 1 : t == kTetrelInputMic ? 3 : t == kTetrelInputInst ? 4 : 0);
             }
             if (ch < 1 || ch > 6) return status(kUnop);
             return u32(c.m_OutputReferenceLevel[ch - 1] == kTetrelOutputMinus10dBV ? 1 : 0);
         }},

        // ---- outputs, monitor, front panel ----
        {kREmo, [](C& c, const TetrelRequest&) { return u32(uint32_t(c.m_MonitorOutput)); }},
        {kREl3, [](C& c, const TetrelRequest&) { return u32(uint32_t(c.m_MainOut.attenuation)); }},
        {kREl1, [](C& c, const TetrelRequest&) { return u32(uint32_t(c.m_HeadphoneOut.attenuation)); }},
        {kREm3, [](C& c, const TetrelRequest&) { return u32(c.m_MainOut.mute || c.m_MainOut.attenuation == 64); }},
        {kREm4, [](C& c, const TetrelRequest&) { return u32(c.m_MainOut.dim); }},
        {kREm5, [](C& c, const TetrelRequest&) { return u32(c.m_MainOut.sumToMono); }},
        {kREm1, [](C& c, const TetrelRequest&) { return u32(c.m_HeadphoneOut.mute || c.m_HeadphoneOut.attenuation == 64); }},
        {kREm6, [](C& c, const TetrelRequest&) { return u32(c.m_HeadphoneOut.dim); }},
        {kREm7, [](C& c, const TetrelRequest&) { return u32(c.m_HeadphoneOut.sumToMono); }},
        {kREog, [](C& c, const TetrelRequest&) { return u32(uint32_t(c.m_MainOut.channelMode)); }},
        {kRELC,
         [](C& c, const TetrelRequest&) {
             const int mode = c.m_MainOut.channelMode;
             return u32(mode == kTetrelMainOutThreeSpeakerSets ? 3 : mode == kTetrelMainOutTwoSpeakerSets ? 2 : 0);
         }},
        {kRELD, [](C& c, const TetrelRequest&) { return u32(uint32_t(c.m_ActiveSpeakerSet)); }},
        {kREE1, [](C& c, const TetrelRequest&) { return u32(uint32_t(c.m_EncoderPushFunction)); }},
        {kREL8, [](C& c, const TetrelRequest&) { return u32(uint32_t(c.m_TouchButtonFunction[0])); }},
        {kREL9, [](C& c, const TetrelRequest&) { return u32(uint32_t(c.m_TouchButtonFunction[1])); }},
        {kRELA, [](C& c, const TetrelRequest&) { return u32(uint32_t(c.m_TouchButtonFunction[2])); }},
        {kREE2, [](C& c, const TetrelRequest&) { return u32(c.m_LockHomeScreen); }},
        {kREGE, [](C& c, const TetrelRequest&) { return u32(c.m_GUIComponentDisableMask); }},
        {kREbb, [](C& c, const TetrelRequest&) { return u32(c.m_Identify); }},
        {kREs5, [](C& c, const TetrelRequest&) { return u32(uint32_t(c.m_OverHoldMode)); }},
        {kREs6, [](C& c, const TetrelRequest&) { return u32(uint32_t(c.m_PeakHoldMode)); }},
        {kREtr,
         [](C& c, const TetrelRequest& r) {
             if (r.isInput || r.element < 1 || r.element > 6) return status(kNope);
             return f64(c.m_OutputTrim[r.element - 1]);
         }},
        {kREtv,
         [](C&, const TetrelRequest& r) {
             if (r.isInput || r.element < 1 || r.element > 6) return status(kNope);
             return range(-12.0, 0.0);
         }},
        {kREpx,
         [](C& c, const TetrelRequest&) {
             const char prefix = c.m_Prefix.empty() ? 'A' : c.m_Prefix[0];
             return text(std::string_view(&prefix, 1));
         }},
        {kRErs,
         [](C& c, const TetrelRequest&) {
             {
                 std::lock_guard alertLock(c.m_AlertMutex);
                 c.m_ResetStateQueried = true;
             }
             c.m_AlertWake.notify_all();
             return u32(c.m_SettingsReset);
         }},
        {kREsA,
         [](C& c, const TetrelRequest& r) {
             return TetrelReply::Data(
                 Bytes().u64(0).u64(uint64_t(c.getTetrelRoutingSource(r.isInput, r.element - 1))).take());
         }},
        {kREt1, [](C& c, const TetrelRequest&) { return c.versionDocument(); }},

        // ---- mixers ----
        {kREMl, mixer},
        {kREMm, mixer},
        {kREMs, mixer},
        {kREMp, mixer},
        {kRECL, mixer},
        {kREML, mixer},
        {kREsR, mixer},

        // ---- lists and names ----
        {kRErM,
         [](C&, const TetrelRequest& r) {
             if (r.isInput && r.element <= 4) return ids({0, 1, 3, 4});
             if (!r.isInput && r.element <= 6) return ids({0, 1});
             return status(kWhat);
         }},
        {kRErN,
         [](C&, const TetrelRequest& r) {
             uint32_t id = 0;
             if (!qualifierID(r, &id)) return status(kNope);
             if (r.isInput) return id <= 4 ? text(kInputTypeNames[id]) : status(kNope);
             return id <= 1 ? text(kOutputLevelNames[id]) : status(kNope);
         }},
        {kREgQ,
         [](C&, const TetrelRequest& r) {
             if (!r.isInput || !isInputChannel(r.element)) return status(kNope);
             return ids({0, 1, 2});
         }},
        {kREgR,
         [](C&, const TetrelRequest& r) {
             uint32_t id = 0;
             if (!r.isInput || !qualifierID(r, &id)) return status(kNope);
             return id <= 2 ? text(kGroupNames[id]) : status(kNope);
         }},
        {kREsM, [](C&, const TetrelRequest&) { return ids({0, 1}); }},
        {kREsN,
         [](C&, const TetrelRequest& r) {
             uint32_t id = 0;
             if (!r.isInput || !qualifierID(r, &id)) return status(kNope);
             return id <= 1 ? text(kSoftLimitNames[id]) : status(kNope);
         }},
        {kREoh, [](C&, const TetrelRequest&) { return ids({0, 1, 2, 3, 4}); }},
        {kREoj,
         [](C&, const TetrelRequest& r) {
             uint32_t id = 0;
             if (!qualifierID(r, &id)) return status(kWhat);
             return id < 5 ? text(kModeNames[id]) : status(kNope);
         }},
        {kREos, [](C&, const TetrelRequest&) { return ids({0, 1}); }},
        {kREon,
         [](C&, const TetrelRequest& r) {
             uint32_t id = 0;
             if (!qualifierID(r, &id)) return status(kNope);
             return id < 2 ? text(kMonitorNames[id]) : status(kNope);
         }},
        {kREsS, [](C&, const TetrelRequest&) { return ids({0, 1, 2, 3}); }},
        {kREsT,
         [](C&, const TetrelRequest& r) {
             uint32_t id = 0;
             if (!qualifierID(r, &id)) return status(kWhat);
             return id < 4 ? text(kReturnNames[id]) : status(kNope);
         }},
        {kREmI, [](C&, const TetrelRequest&) { return ids({0, 1}); }},
        // The clock source: the unit's own (0) or the optical input's (1); 'who?' when the unit
        // has none the daemon knows, so that the audio layer answers.
        {kCsrc,
         [](C& c, const TetrelRequest&) { return c.m_NoClockSource ? status(kWho) : u32(uint32_t(c.m_ClockSource)); }},
        {kClockSources, [](C& c, const TetrelRequest&) { return c.m_NoClockSource ? status(kWho) : ids({0, 1}); }},
        {kLcsn,
         [](C& c, const TetrelRequest& r) {
             if (c.m_NoClockSource) return status(kWho);
             uint32_t id = 0;
             if (!qualifierID(r, &id)) return status(kWhat);
             return id < 2 ? text(kClockSourceNames[id]) : status(kNope);
         }},

        // ---- meters ----
        {kREMM, meters},
        {kREMP, meters},
        {kREsm, meters},
        {kREmP, meters},
    };
    const GetRow* row =
        std::find_if(std::begin(kRows), std::end(kRows), [&](const GetRow& x) { return x.selector == r.selector; });
    if (row == std::end(kRows)) return TetrelReply::None();
    std::lock_guard lock(m_Mutex);
    return row->get(*this, r);
}

TetrelReply TetrelDeviceController::meterReply(UInt32 selector, UInt32 element, bool isInput) {
    m_FastPollCount = 50;
    const bool peak = selector == kREMP || selector == kREmP;
    uint16_t* words = nullptr;
    size_t count = 0;
    uint32_t* overs = nullptr;
    bool* restart = nullptr;
    std::chrono::steady_clock::time_point* readTime = nullptr;
    TetrelMeterState& m = m_Meters;
    if (selector == kREMM || selector == kREMP) {
        const unsigned mixer = brevantSharedUtilitiesGetMixerIndex(int(element));
        if (mixer > 1) return status(kNope);
        words = peak ? m.mixerPeak[mixer].data() : m.mixerLevel[mixer].data();
        count = 16;
        overs = &m.mixerOvers[mixer];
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
    if (std::chrono::duration_cast<std::chrono::seconds>(now - *readTime).count() > 5)
        std::fill(words, words + count, uint16_t(0));
    *readTime = now;

    Bytes b;
    b.u32(uint32_t(count));
    for (size_t i = 0; i < count; ++i) b.f32(MeterWordToDB(words[i]));
    // Copy and clear under the same lock as the polling pass that sets the bits: no over is lost.
    b.u32(*overs);
    if (m_OverHoldMode != 2) *overs = 0;
    for (size_t extra = count / 32; extra > 0; --extra) b.u32(0);
    return TetrelReply::Data(b.take());
}

TetrelReply TetrelDeviceController::channelNameReply(const TetrelRequest& r) {
    UInt32 channel = r.element;
    const bool routed = (r.rawElement & kRoutedNameBit) || r.senderPID != reflectorNode::ms_nBrevant2PID.load();
    if (routed) {
        channel = r.isInput ? getTetrelRoutingSource(true, channel - 1) & 0xFFFFF
                            : getTetrelRoutingDestination(false, channel - 1);
        if (r.isInput && channel == 0) return status(kNope);
    }
    if (r.isInput && channel > 12) return status(kNope);
    return text(channelName(channel, r.isInput));
}

std::string TetrelDeviceController::channelName(UInt32 channel, bool isInput) const {
    const char p = m_Prefix.empty() ? 'A' : m_Prefix[0];
    char buf[256];
    if (isInput) {
        if (channel >= 1 && channel <= 4) {
            const int t = m_Inputs[channel - 1].type;
            std::snprintf(buf, sizeof buf, t == 3 ? "%c Inst %d" : t == 2 ? "%c Mic %d" : "%c Line %d", p, int(channel));
        } else {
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
        std::snprintf(buf, sizeof buf, "N.A.");
    } else if (channel <= 6) {
        std::snprintf(buf, sizeof buf, "%c Line %d", p, int(channel));
    } else {
        std::snprintf(buf, sizeof buf, "%c Phones %c", p, channel == 7 ? 'L' : 'R');
    }
    return buf;
}

TetrelReply TetrelDeviceController::versionDocument() {
    using zarn::CFRef;
    auto dict = [] {
        return CFRef<CFMutableDictionaryRef>(
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    };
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
    std::snprintf(xmos, sizeof xmos, "%x.%x.%x", v0[0], v0[1], v0[2]);
    std::snprintf(fpga, sizeof fpga, "%x", m_FirmwareVersion[1][0]);
    CFRef<CFMutableArrayRef> children(CFArrayCreateMutable(nullptr, 3, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(children.get(), child("XMOS Firmware", xmos).get());
    CFArrayAppendValue(children.get(), child("FPGA Firmware", fpga).get());
    CFArrayAppendValue(children.get(), child("hubrunner", DaemonVersionString()).get());
    CFRef<CFMutableDictionaryRef> top = dict();
    zarn::cf::SetString(top.get(), "name", kDeviceName);
    CFRef<CFStringRef> childrenKey(zarn::cf::MakeString("Children"));
    CFDictionarySetValue(top.get(), childrenKey.get(), children.get());
    CFRef<CFMutableArrayRef> doc(CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(doc.get(), top.get());
    std::string xml;
    if (!PropertyListToXML(doc.get(), &xml)) return status(kWhat);
    return TetrelReply::Data(std::vector<UInt8>(xml.begin(), xml.end()));
}

UInt32 TetrelDeviceController::getTetrelRoutingSource(bool isInput, UInt32 i) const {
    if (isInput) return i + 1;
    const UInt32 p = i >> 1, s = i & 1;
    if (p >= 4) return 0;
    const int32_t r = m_OutputPairRouting[p];
    UInt32 value;
    if (r == 5) {
        value = (s + 1) | kMasterBit;
        brevantSharedUtilitiesSetMixerIndex(1, &value);
    } else if (r == 4) {
        value = (s + 1) | kMasterBit;
    } else {
        value = UInt32(2 * r) + s + 1;
    }
    return value | kRoutedNameBit;
}

UInt32 TetrelDeviceController::getTetrelRoutingDestination(bool isInput, UInt32 i) const {
    if (isInput) return 0;
    for (UInt32 q = 0; q < 4; ++q)
        if (UInt32(m_OutputPairRouting[q]) == (i >> 1)) return 2 * q + (i & 1) + 1;
    return 0;
}
