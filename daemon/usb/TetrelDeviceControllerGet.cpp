// Four-channel controller: property reads, meters, channel names, the version document and the
// routing translations.
#include <cmath>
#include <cstdio>

#include "App/Model/brevantSharedUtilities.h"
#include "daemon/DaemonLog.h"
#include "daemon/DaemonVersion.h"
#include "daemon/reflectorNode.h"
#include "daemon/usb/SettingsFileAccess.h"
#include "daemon/usb/TetrelDeviceController.h"
#include "daemon/usb/TetrelMessages.h"
#include "daemon/usb/TetrelSelectors.h"

using namespace tetrel;

namespace {

// Channels count from 1, so the state of channel 1 is m_Inputs[0]. Checking this first keeps
// element 0 from wrapping the unsigned index.
bool isInputChannel(UInt32 ch) { return ch >= 1 && ch <= 4; }
// Only types 2 (microphone gain) and 3 (instrument gain) have a gain; the gain, range and phase
// reads below that use this refuse the other types.
bool micOrInst(int type) { return type == 2 || type == 3; }

TetrelReply u32(uint32_t v) { return TetrelReply::Data(Bytes().u32(v).take()); }
TetrelReply f32(float v) { return TetrelReply::Data(Bytes().f32(v).take()); }
TetrelReply f64(double v) { return TetrelReply::Data(Bytes().f64(v).take()); }
TetrelReply range(double lo, double hi) { return TetrelReply::Data(Bytes().f64(lo).f64(hi).take()); }
TetrelReply text(std::string_view s) { return TetrelReply::Data(Bytes().text(s).take()); }
// The ids go out back to back with no count in front, so the reader has to work out their number
// from the reply's size.
TetrelReply ids(std::initializer_list<uint32_t> list) {
    Bytes b;
    for (uint32_t id : list) b.u32(id);
    return TetrelReply::Data(b.take());
}
TetrelReply status(uint32_t s) { return TetrelReply::Status(s); }

// The first 32-bit word of the qualifier, when there is one.
bool qualifierID(const TetrelRequest& r, uint32_t* id) { return readValue(r.input, r.inputSize, id); }

// Indexed by the id that kRErl reports, not by the stored input type. Ids 2 and 3 share a name;
// the kRErM list offers only 3, but kRErN still names 2.
const char* const kInputTypeNames[] = {"+4 dBu", "-10 dBV", "Mic", "Mic", "Inst"};
const char* const kOutputLevelNames[] = {"+4 dBu", "-10 dBV"};
const char* const kGroupNames[] = {"Off", "1", "2"};
const char* const kSoftLimitNames[] = {"Off", "On"};
const char* const kModeNames[] = {"Line", "Stereo", "2 Speaker Sets", "3 Speaker Sets", "5.1"};
const char* const kMonitorNames[] = {"Speaker", "Headphones"};
const char* const kReturnNames[] = {"1-2", "3-4", "5-6", "7-8"};

}  // namespace

// Property-info requests branch off first. Everything else tries this class's own table, then the
// base controller, and kWho is the answer when neither has one. A null message gets a null
// response.
OrvaneDriverPlugInMessageResponse* TetrelDeviceController::GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (msg->GetIdentifier() == kOrvaneMessageGetPropertyInfo) return GetPropertyInfo(msg);
    const TetrelReply reply = GetPropertyValue(tetrelRequestFromGet(msg, false));
    if (reply.answered) return tetrelResponse(msg, reply);
    if (OrvaneDriverPlugInMessageResponse* base = USBDeviceController::GetProperty(msg)) return base;
    return tetrelResponse(msg, status(kWho));
}

// m_Mutex is held for the whole switch, so a reply is built from one consistent state. The meter,
// name, version and routing helpers called from here take no lock themselves and rely on this one.
TetrelReply TetrelDeviceController::GetPropertyValue(const TetrelRequest& r) {
    const UInt32 ch = r.element;
    std::lock_guard lock(m_Mutex);
    // Evaluated at each use, not here, so ch may still be out of range at this point. Call it only
    // after isInputChannel(ch) has passed.
    auto input = [&]() -> const TetrelInputState& { return m_Inputs[ch - 1]; };
    switch (r.selector) {
    // ---- Core Audio selectors ----
    case kVolm:
        if (!r.isInput) {
            // The monitored output's level as a scalar (the output scope's volume is settable too).
            if (ch != 0) return status(kWho);
            // Attenuation runs from 0 to 64 and the scalar goes the other way: 0 gives 1.0, 16
            // gives 0.75 and 64 gives 0.0.
            if (m_MonitorOutput == 1) return f32(float(64 - m_HeadphoneOut.attenuation) / 64.0f);
            if (m_MonitorOutput == 0) {
                // In channel mode 0 the main output has no monitor volume or mute to report, so
                // the volume and mute reads answer kUnop.
                if (m_MainOut.channelMode == 0) return status(kUnop);
                return f32(float(64 - m_MainOut.attenuation) / 64.0f);
            }
            return f32(0.0f);
        }
        if (!isInputChannel(ch) || !micOrInst(input().type)) return status(kWho);
        // Each gain is scaled by its own maximum: microphone gain 30 gives 30/75 = 0.4, instrument
        // gain 13 gives 13/65 = 0.2.
        return f32(input().type == 2 ? float(input().micGain) / 75.0f : float(input().instrumentGain) / 65.0f);
    case kVold:
        if (r.isInput) {
            if (!isInputChannel(ch) || !micOrInst(input().type)) return status(kWho);
            return f32(float(input().type == 2 ? input().micGain : input().instrumentGain));
        }
        if (ch != 0) return status(kWho);
        // This read has a side effect: it clears the flag even when the answer turns out to be
        // kUnop. The scalar read above leaves the flag alone.
        m_IgnoreNextOutputVolume = false;
        // Attenuation is stored as a positive number of dB, so it is negated: 20 reads as -20.0.
        if (m_MonitorOutput == 1) return f32(-float(m_HeadphoneOut.attenuation));
        if (m_MonitorOutput == 0) {
            if (m_MainOut.channelMode == 0) return status(kUnop);
            return f32(-float(m_MainOut.attenuation));
        }
        // Negative zero is also what the branches above produce for attenuation 0, so the reply
        // has the same bytes.
        return f32(-0.0f);
    case kVdbRange:
        // The upper limit follows the input's current type, so a range read earlier no longer
        // holds once the type changes between 2 and 3.
        if (!r.isInput || !isInputChannel(ch) || !micOrInst(input().type)) return status(kWho);
        return range(0.0, input().type == 2 ? 75.0 : 65.0);
    case kMute:
        m_IgnoreNextOutputMute = false;
        // Full attenuation counts as muted: with mute off and attenuation 64 the answer is still
        // 1. kREm1 and kREm3 follow the same rule.
        if (m_MonitorOutput == 1) return u32(m_HeadphoneOut.mute || m_HeadphoneOut.attenuation == 64);
        if (m_MonitorOutput == 0) {
            if (m_MainOut.channelMode == 0) return status(kUnop);
            return u32(m_MainOut.mute || m_MainOut.attenuation == 64);
        }
        return u32(0);
    case kLnam:
        return text(kDeviceName);
    case kChnm:
    case kLchn:
        if (ch == 0) return status(kNope);
        return channelNameReply(r);
    case kPhan:
        if (!r.isInput) return status(kNope);
        // This selector answers only for a type 2 input, whereas kREph returns the stored flag
        // whatever the type. kPhsi and kREre differ in a similar way, with kPhsi also accepting
        // type 3.
        if (!isInputChannel(ch) || input().type != 2) return status(kWho);
        return u32(input().phantomPower);
    case kPhsi:
        if (!isInputChannel(ch)) return status(kWho);
        if (!r.isInput) return status(kNope);
        if (!micOrInst(input().type)) return status(kWho);
        return u32(input().phaseInvert);

    // ---- inputs ----
    case kREph:
        if (!r.isInput) return status(kNope);
        if (!isInputChannel(ch)) return status(kWho);
        return u32(input().phantomPower);
    case kREre:
        if (!isInputChannel(ch)) return status(kWho);
        if (!r.isInput) return status(kNope);
        return u32(input().phaseInvert);
    case kREmg:
        if (!r.isInput) return status(kNope);
        if (!isInputChannel(ch)) return status(kWho);
        return u32(uint32_t(input().type == 3 ? input().instrumentGain : input().type == 2 ? input().micGain : 0));
    case kREgr:
        if (!isInputChannel(ch) || !micOrInst(input().type)) return status(kWho);
        return range(0.0, input().type == 2 ? 75.0 : 65.0);
    case kREgp:
        if (!r.isInput || !isInputChannel(ch)) return status(kNope);
        return u32(uint32_t(input().group));
    case kREsl:
        if (!r.isInput || !isInputChannel(ch)) return status(kNope);
        return u32(uint32_t(input().softLimit));
    case kRErl:
        if (r.isInput) {
            if (!isInputChannel(ch)) return status(kUnop);
            const int t = input().type;
            // Maps the stored type to an index into kInputTypeNames: 1 to 1, 2 to 3, 3 to 4, and
            // anything else to 0.
            return u32(t == 1 ? 1 : t == 2 ? 3 : t == 3 ? 4 : 0);
        }
        if (ch < 1 || ch > 6) return status(kUnop);
        return u32(m_OutputReferenceLevel[ch - 1] == 1 ? 1 : 0);

    // ---- outputs, monitor, front panel ----
    case kREmo: return u32(uint32_t(m_MonitorOutput));
    case kREl3: return u32(uint32_t(m_MainOut.attenuation));
    case kREl1: return u32(uint32_t(m_HeadphoneOut.attenuation));
    case kREm3: return u32(m_MainOut.mute || m_MainOut.attenuation == 64);
    case kREm4: return u32(m_MainOut.dim);
    case kREm5: return u32(m_MainOut.sumToMono);
    case kREm1: return u32(m_HeadphoneOut.mute || m_HeadphoneOut.attenuation == 64);
    case kREm6: return u32(m_HeadphoneOut.dim);
    case kREm7: return u32(m_HeadphoneOut.sumToMono);
    case kREog: return u32(uint32_t(m_MainOut.channelMode));
    // The number of speaker sets: 3 in mode 3, 2 in mode 2, and 0 in the modes without switchable
    // sets.
    case kRELC: return u32(m_MainOut.channelMode == 3 ? 3 : m_MainOut.channelMode == 2 ? 2 : 0);
    case kRELD: return u32(uint32_t(m_ActiveSpeakerSet));
    case kREE1: return u32(uint32_t(m_EncoderPushFunction));
    case kREL8: return u32(uint32_t(m_TouchButtonFunction[0]));
    case kREL9: return u32(uint32_t(m_TouchButtonFunction[1]));
    case kRELA: return u32(uint32_t(m_TouchButtonFunction[2]));
    case kREE2: return u32(m_LockHomeScreen);
    case kREGE: return u32(m_GUIComponentDisableMask);
    case kREbb: return u32(m_Identify);
    case kREs5: return u32(uint32_t(m_OverHoldMode));
    case kREs6: return u32(uint32_t(m_PeakHoldMode));
    case kREtr:
        if (r.isInput || ch < 1 || ch > 6) return status(kNope);
        return f64(m_OutputTrim[ch - 1]);
    case kREtv:
        if (r.isInput || ch < 1 || ch > 6) return status(kNope);
        return range(-12.0, 0.0);
    case kREpx: {
        // Only the first character of the prefix is used, with 'A' standing in for an empty one,
        // as in channelName.
        const char prefix = m_Prefix.empty() ? 'A' : m_Prefix[0];
        return text(std::string_view(&prefix, 1));
    }
    case kRErs: {
        {
            // Taken while m_Mutex is held, so the order is m_Mutex, then m_AlertMutex; code that
            // nests them the other way round can deadlock.
            std::lock_guard alertLock(m_AlertMutex);
            m_ResetStateQueried = true;
        }
        // Notified after the inner lock is released, so a woken thread does not block at once on
        // m_AlertMutex.
        m_AlertWake.notify_all();
        return u32(m_SettingsReset);
    }
    case kREsA:
        // The reply is a zero 64-bit word followed by the source widened to 64 bits. Element 0
        // wraps to the largest index, for which the routing function returns 0 in both scopes.
        return TetrelReply::Data(Bytes().u64(0).u64(uint64_t(getTetrelRoutingSource(r.isInput, ch - 1))).take());
    case kREt1:
        return versionDocument();

    // ---- mixers ----
    case kREMl:
    case kREMm:
    case kREMs:
    case kREMp:
    case kRECL:
    case kREML:
    case kREsR: {
        // The element packs a mixer index together with a channel and flag bits. The index is read
        // from the untouched element, then stripped from the copy c.
        const unsigned m = brevantSharedUtilitiesGetMixerIndex(int(r.element));
        uint32_t c = r.element;
        brevantSharedUtilitiesClearMixerIndexBitMask(&c);
        const unsigned low = c & 0xFF;
        // Tests the whole word, while low keeps just its bottom byte for use beside the master and
        // return flags.
        const bool isChannel = c >= 1 && c <= 12;
        if (m > 1) return status(kNope);
        const TetrelMixerState& mx = m_Mixers[m];
        switch (r.selector) {
        case kREMl: {
            double v = 0.0;
            if (r.isInput && isChannel) v = mx.channelLevel[c - 1];
            // The master flag wins when both flags are set. An element that names no known level
            // reads as 0.0, not as an error: master with a low byte of 3, for example.
            if (c & kMasterBit) {
                v = (low >= 1 && low <= 2) ? mx.masterLevel[low - 1] : 0.0;
            } else if (c & kReturnBit) {
                v = (low >= 1 && low <= 2) ? mx.returnLevel[low - 1] : 0.0;
            }
            return f64(v);
        }
        case kREMm:
        case kREMs: {
            const bool mute = r.selector == kREMm;
            // Mixer mute and solo replies are one byte long, unlike the 32-bit mute replies of the
            // outputs. The return has a single mute and a single solo for both its sides.
            if (isChannel) return TetrelReply::Data(Bytes().u8((mute ? mx.channelMute : mx.channelSolo)[c - 1]).take());
            if (c & kReturnBit) return TetrelReply::Data(Bytes().u8(mute ? mx.returnMute : mx.returnSolo).take());
            return status(kNope);
        }
        case kREMp:
            if (!isChannel) return status(kNope);
            return f64(mx.channelPan[c - 1]);
        case kRECL:
        case kREML:
            if (!isChannel) return status(kNope);
            // Either mixer index answers with mixer 0's labels, and a label that is not set reads
            // as empty text.
            return text(m_Mixers[0].channelLabel[c - 1].value_or(std::string()));
        default:  // kREsR
            return u32(uint32_t(mx.returnSource));
        }
    }

    // ---- lists and names ----
    case kRErM:
        if (r.isInput && ch <= 4) return ids({0, 1, 3, 4});
        if (!r.isInput && ch <= 6) return ids({0, 1});
        return status(kWhat);
    case kRErN: {
        uint32_t id = 0;
        if (!qualifierID(r, &id)) return status(kNope);
        // The id is unsigned, so one upper bound is enough to protect the table. Keep these bounds
        // in step with the name arrays and with the id lists returned by the matching list
        // selectors.
        if (r.isInput) return id <= 4 ? text(kInputTypeNames[id]) : status(kNope);
        return id <= 1 ? text(kOutputLevelNames[id]) : status(kNope);
    }
    case kREgQ:
        if (!r.isInput || !isInputChannel(ch)) return status(kNope);
        return ids({0, 1, 2});
    case kREgR: {
        uint32_t id = 0;
        if (!r.isInput || !qualifierID(r, &id)) return status(kNope);
        return id <= 2 ? text(kGroupNames[id]) : status(kNope);
    }
    case kREsM:
        return ids({0, 1});
    case kREsN: {
        uint32_t id = 0;
        if (!r.isInput || !qualifierID(r, &id)) return status(kNope);
        return id <= 1 ? text(kSoftLimitNames[id]) : status(kNope);
    }
    case kREoh:
        return ids({0, 1, 2, 3, 4});
    case kREoj: {
        uint32_t id = 0;
        if (!qualifierID(r, &id)) return status(kWhat);
        return id < 5 ? text(kModeNames[id]) : status(kNope);
    }
    case kREos:
        return ids({0, 1});
    case kREon: {
        uint32_t id = 0;
        if (!qualifierID(r, &id)) return status(kNope);
        return id < 2 ? text(kMonitorNames[id]) : status(kNope);
    }
    case kREsS:
        return ids({0, 1, 2, 3});
    case kREsT: {
        uint32_t id = 0;
        if (!qualifierID(r, &id)) return status(kWhat);
        return id < 4 ? text(kReturnNames[id]) : status(kNope);
    }
    case kREmI:
        return ids({0, 1});

    // ---- meters ----
    case kREMM:
    case kREMP:
    case kREsm:
    case kREmP:
        return meterReply(r.selector, r.element, r.isInput);
    default:
        return TetrelReply::None();
    }
}

// The first half picks the level or peak words, over bits, restart flag and read time of one meter
// group; the second half serialises whichever was picked. Both mixers share one restart flag and
// one read time, so reading either refreshes them for both.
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
    // The cast drops fractions, so 5.9 seconds counts as 5 and the words are cleared only from 6
    // seconds on. After such a gap the stored values are too old to report, and the reader gets
    // zeros first.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - *readTime).count() > 5)
        std::fill(words, words + count, uint16_t(0));
    *readTime = now;

    // Layout: the count, that many floats in dB, then the over bits. With 16 mixer words that is 4
    // + 64 + 4 = 72 bytes.
    Bytes b;
    b.u32(uint32_t(count));
    for (size_t i = 0; i < count; ++i) b.f32(MeterWordToDB(words[i]));
    // Copy and clear under the same lock as the polling pass that sets the bits: no over is lost.
    b.u32(*overs);
    // In mode 2 the over bits survive the read and stay latched; in the other modes each read
    // starts a new collection.
    if (m_OverHoldMode != 2) *overs = 0;
    // Adds further over words for larger counts. The present counts of 16, 12 and 8 all divide to
    // 0, so nothing is added.
    for (size_t extra = count / 32; extra > 0; --extra) b.u32(0);
    return TetrelReply::Data(b.take());
}

TetrelReply TetrelDeviceController::channelNameReply(const TetrelRequest& r) {
    UInt32 channel = r.element;
    // Names follow the routing when the element carries the flag, or when the sender is not the
    // process whose PID is held in ms_nBrevant2PID. That process otherwise gets the name of the
    // physical channel it asked for.
    const bool routed = (r.rawElement & kRoutedNameBit) || r.senderPID != reflectorNode::ms_nBrevant2PID.load();
    if (routed) {
        // For inputs this returns the same channel, since the source of index i is i + 1. For
        // outputs it finds the physical output fed by the channel, or 0 when there is none, which
        // channelName turns into "N.A.".
        channel = r.isInput ? getTetrelRoutingSource(true, channel - 1) & 0xFFFFF
                            : getTetrelRoutingDestination(false, channel - 1);
        if (r.isInput && channel == 0) return status(kNope);
    }
    if (r.isInput && channel > 12) return status(kNope);
    return text(channelName(channel, r.isInput));
}

// Expects an input channel of at least 1; the callers reject 0 and anything above 12. Output
// channel 0 is allowed and means that nothing is routed.
std::string TetrelDeviceController::channelName(UInt32 channel, bool isInput) const {
    const char p = m_Prefix.empty() ? 'A' : m_Prefix[0];
    char buf[256];
    if (isInput) {
        if (channel >= 1 && channel <= 4) {
            const int t = m_Inputs[channel - 1].type;
            std::snprintf(buf, sizeof buf, t == 3 ? "%c Inst %d" : t == 2 ? "%c Mic %d" : "%c Line %d", p, int(channel));
        } else {
            // Optical channels are numbered from 1 after the four analogue inputs: channel 5 is 1
            // and channel 12 is 8. With m_SampleRate at 2, channel 8 reads "SMUX 4" and channel 9
            // reads "N.A.".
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
    // The conversion to std::string copies the text before the local buffer goes away.
    return buf;
}

// Builds an array holding one dictionary, whose "Children" entry lists each component with its
// name and an "info" dictionary holding the version, and returns it as XML.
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
        // The container's callbacks retain what is stored, so the local references can be released
        // when the lambda returns. The appends below depend on this too, as they pass temporaries.
        CFDictionarySetValue(c.get(), infoKey.get(), info.get());
        return c;
    };
    char xmos[32], fpga[16];
    const auto& v0 = m_FirmwareVersion[0];
    // Version parts are printed in hexadecimal: a part of 0x12 appears as "12", and 0x1a as "1a".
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
    // The data ends with the last XML character; no terminating zero is added.
    return TetrelReply::Data(std::vector<UInt8>(xml.begin(), xml.end()));
}

// Takes a zero-based channel. For outputs, p is the pair and s the side within it. Pair routing 4
// or 5 selects a mixer's master, and lower values select a channel pair: i = 3 with its pair
// routed to 2 gives 2*2 + 1 + 1 = 6, before the flag is added.
UInt32 TetrelDeviceController::getTetrelRoutingSource(bool isInput, UInt32 i) const {
    if (isInput) return i + 1;
    const UInt32 p = i >> 1, s = i & 1;
    // There are four output pairs, so an index of 8 or more has no routing entry and yields 0,
    // without the flag.
    if (p >= 4) return 0;
    const int32_t r = m_OutputPairRouting[p];
    UInt32 value;
    if (r == 5) {
        value = (s + 1) | kMasterBit;
        // Only routing 5 writes a mixer index into the value; routing 4 goes out without one.
        brevantSharedUtilitiesSetMixerIndex(1, &value);
    } else if (r == 4) {
        value = (s + 1) | kMasterBit;
    } else {
        value = UInt32(2 * r) + s + 1;
    }
    return value | kRoutedNameBit;
}

// The reverse lookup: finds the output pair fed by channel i's pair and keeps the side. With pair
// 2 routed to 1, i = 2 gives 2*2 + 0 + 1 = 5. When several pairs share a source, the lowest one
// wins.
UInt32 TetrelDeviceController::getTetrelRoutingDestination(bool isInput, UInt32 i) const {
    if (isInput) return 0;
    for (UInt32 q = 0; q < 4; ++q)
        if (UInt32(m_OutputPairRouting[q]) == (i >> 1)) return 2 * q + (i & 1) + 1;
    return 0;
}
