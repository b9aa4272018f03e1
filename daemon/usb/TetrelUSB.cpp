// TetrelUSB: request codes, arguments and byte layouts of the four-channel unit's commands.
#include "daemon/usb/TetrelUSB.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "daemon/usb/TetrelRequests.h"

using namespace tetrel;

namespace {

// The 32-bit request argument holds two 16-bit fields. This fills the low one and leaves the high
// one 0, and the mask keeps an oversized number from spilling into the high field.
constexpr uint32_t Index(unsigned int index) { return index & 0xFFFF; }
// Packs both fields for commands that need two numbers: mixer 1, channel 5 becomes 0x00010005.
// Each input is cut to 16 bits, so neither can disturb the other.
constexpr uint32_t ValueIndex(unsigned int value, unsigned int index) {
    return ((value & 0xFFFF) << 16) | (index & 0xFFFF);
}
// Folds a selector to 0 or 1, so 2 or 7 addresses the same target as 1 and no other index reaches
// the unit.
constexpr uint32_t Which(unsigned int which) { return which != 0 ? 1 : 0; }

// x:y in the high half, last column : last row in the low half, bit 7 for the second screen.
constexpr uint32_t ScreenRectangle(unsigned int selector, unsigned int x, unsigned int y, unsigned int width,
                                   unsigned int height) {
    // For x 10, y 20, width 100, height 50 the last column is 109 and the last row 69, giving
    // 0x0A146D45, or 0x0A146DC5 with a nonzero selector. The screen bit shares the low byte with
    // the last row, so that row has to stay at 127 or below for the two to remain distinct.
    return ((x & 0xFF) << 24) | ((y & 0xFF) << 16) | (((x + width - 1) & 0xFF) << 8) | ((y + height - 1) & 0xFF) |
           (selector != 0 ? 0x80u : 0u);
}

// A double to a byte: the integer part of v plus `offset`, negative sent as 0, above 255 as 255.
uint8_t ClampedByte(double v, int offset) {
    // Truncation is toward zero and comes before the offset: -6.7 with offset 48 gives -6 + 48 =
    // 42, not 41.
    const double t = std::trunc(v) + offset;
    // The limits are tested while the value is still a double, because converting an out-of-range
    // double to uint8_t is undefined. NaN would pass both tests, which is why callers reject
    // non-finite input first.
    if (t <= 0) return 0;
    if (t >= 255) return 255;
    return uint8_t(t);
}

}  // namespace

// Every setter that reaches the unit ends here, so this one increment is enough for failedSets()
// to cover them all. Calls refused by an argument check return earlier and are not counted. The
// const_cast is there because USBRequest takes one non-const buffer for both directions.
bool TetrelUSB::Set(uint8_t command, uint32_t argument, const void* data, uint16_t length) {
    const bool ok = USBRequest(command, true, argument, const_cast<void*>(data), length);
    if (!ok) ++m_FailedSets;
    return ok;
}

// The false flag marks a read. A failure is reported only through the result and leaves
// m_FailedSets alone, since that counter describes what the unit was sent.
bool TetrelUSB::Get(uint8_t command, uint32_t argument, void* data, uint16_t length) {
    return USBRequest(command, false, argument, data, length);
}

// Only the low 8 bits of the value travel: 300 would be sent as 44. Callers that need a limit
// apply it before calling.
bool TetrelUSB::SetByte(uint8_t command, uint32_t argument, unsigned int value) {
    const uint8_t b = uint8_t(value);
    return Set(command, argument, &b, 1);
}

// The transfer fills a local byte, so the caller's variable keeps its old value if the request
// fails, and a null pointer still allows the request to be made.
bool TetrelUSB::GetByte(uint8_t command, uint32_t argument, uint8_t* out) {
    uint8_t b = 0;
    if (!Get(command, argument, &b, 1)) return false;
    if (out) *out = b;
    return true;
}


// Forms the whole body of a getter: it returns on every path, so nothing placed after it would
// run. The decltype cast turns the byte into the output's own type, so an unsigned int receives 0
// to 255, while a char receives the same bit pattern, which reads as negative from 0x80 up where
// char is signed.
#define TETREL_GET_ONE(cmd, arg, out)                          \
    do {                                                       \
        if (!(out)) return false;                              \
        uint8_t b_ = 0;                                        \
        const bool ok_ = GetByte((cmd), (arg), &b_);           \
        if (ok_) *(out) = std::remove_reference_t<decltype(*(out))>(b_);             \
        return ok_;                                            \
    } while (0)

// With onlyOne true, just the byte 1 counts as on; with false, any nonzero byte does. A reply of 2
// therefore reads as off through GetSoftLimit but on through GetOutputMute. Keep the flag chosen
// for each command when adding or moving getters.
#define TETREL_GET_BOOL(cmd, arg, out, onlyOne)                \
    do {                                                       \
        if (!(out)) return false;                              \
        uint8_t b_ = 0;                                        \
        const bool ok_ = GetByte((cmd), (arg), &b_);           \
        if (ok_) *(out) = (onlyOne) ? b_ == 1 : b_ != 0;       \
        return ok_;                                            \
    } while (0)

// --- Inputs ---

bool TetrelUSB::SetSoftLimit(unsigned int ch, bool on) { return SetByte(kSoftLimit, Index(ch), on ? 1 : 0); }
bool TetrelUSB::GetSoftLimit(unsigned int ch, bool* on) { TETREL_GET_BOOL(kSoftLimit, Index(ch), on, true); }
bool TetrelUSB::SetPhaseInvert(unsigned int ch, bool on) { return SetByte(kPhaseInvert, Index(ch), on ? 1 : 0); }
bool TetrelUSB::GetPhaseInvert(unsigned int ch, bool* on) { TETREL_GET_BOOL(kPhaseInvert, Index(ch), on, true); }
bool TetrelUSB::SetPhantomPower(unsigned int ch, bool on) { return SetByte(kPhantomPower, Index(ch), on ? 1 : 0); }
bool TetrelUSB::GetPhantomPower(unsigned int ch, bool* on) { TETREL_GET_BOOL(kPhantomPower, Index(ch), on, true); }
bool TetrelUSB::SetInputType(unsigned int ch, _TetrelInputAnalogReferenceLevel type) {
    return SetByte(kInputType, Index(ch), unsigned(type));
}
// The byte is cast to the enum without a range check, as in the other enum getters here, so a
// caller's switch needs to cope with a value that matches no enumerator.
bool TetrelUSB::GetInputType(unsigned int ch, _TetrelInputAnalogReferenceLevel* type) {
    if (!type) return false;
    uint8_t b = 0;
    const bool ok = GetByte(kInputType, Index(ch), &b);
    if (ok) *type = _TetrelInputAnalogReferenceLevel(b);
    return ok;
}
// Going through uint8_t keeps the bit pattern of a negative gain: -10 is sent as 0xF6, and the
// getter turns it back into -10 where char is signed.
bool TetrelUSB::SetMicInputGain(unsigned int ch, char gain) { return SetByte(kMicGain, Index(ch), uint8_t(gain)); }
bool TetrelUSB::GetMicInputGain(unsigned int ch, char* gain) { TETREL_GET_ONE(kMicGain, Index(ch), gain); }
bool TetrelUSB::SetInstrumentInputGain(unsigned int ch, char gain) {
    return SetByte(kInstrumentGain, Index(ch), uint8_t(gain));
}
bool TetrelUSB::GetInstrumentInputGain(unsigned int ch, char* gain) {
    TETREL_GET_ONE(kInstrumentGain, Index(ch), gain);
}
bool TetrelUSB::SetMicGroup(unsigned int ch, char group) { return SetByte(kMicGroup, Index(ch), uint8_t(group)); }
bool TetrelUSB::GetMicGroup(unsigned int ch, char* group) { TETREL_GET_ONE(kMicGroup, Index(ch), group); }
// Settings that belong to the whole unit rather than to a channel use argument 0.
bool TetrelUSB::EnableLocalInput(bool on) { return SetByte(kLocalInput, 0, on ? 1 : 0); }

// --- Outputs and monitoring ---

bool TetrelUSB::SetOutputTrim(unsigned int ch, double dB) {
    // NaN has to be stopped here: it compares false with both limits below and would reach the
    // integer conversion, which is undefined for it.
    if (!std::isfinite(dB)) return false;
    // Tenths of a dB of attenuation, rounded; the unit takes the low 8 bits. Limited first so the
    // conversion to an integer is defined for any finite input.
    double tenths = std::floor(-10.0 * dB + 0.5);
    if (tenths > 1e15) tenths = 1e15;
    if (tenths < -1e15) tenths = -1e15;
    // For -12.5 dB the sum is 125.5, floored to 125. Attenuation from 0 to 25.5 dB fits the byte
    // and reads back to the nearest tenth.
    return SetByte(kOutputTrim, Index(ch), unsigned(int64_t(tenths) & 0xFF));
}
bool TetrelUSB::GetOutputTrim(unsigned int ch, double* dB) {
    uint8_t b = 0;
    const bool ok = GetByte(kOutputTrim, Index(ch), &b);
    // Reverses the setter's scale and sign: a byte of 125 becomes -12.5 dB.
    if (ok && dB) *dB = -(double(b) / 10.0);
    return ok;
}
bool TetrelUSB::SetOutputAttenuation(_TetrelMonitorOutput output, unsigned int attenuation) {
    return SetByte(kOutputAttenuation, Index(unsigned(output)), attenuation);
}
bool TetrelUSB::GetOutputAttenuation(_TetrelMonitorOutput output, unsigned int* attenuation) {
    TETREL_GET_ONE(kOutputAttenuation, Index(unsigned(output)), attenuation);
}
// The output is the index and the state is the data byte, the same shape as the attenuation, dim
// and mono commands around it.
bool TetrelUSB::SetOutputMute(_TetrelMonitorOutput output, bool on) {
    return SetByte(kOutputMute, Index(unsigned(output)), on ? 1 : 0);
}
bool TetrelUSB::GetOutputMute(_TetrelMonitorOutput output, bool* on) {
    TETREL_GET_BOOL(kOutputMute, Index(unsigned(output)), on, false);
}
bool TetrelUSB::SetOutputDim(_TetrelMonitorOutput output, bool on) {
    return SetByte(kOutputDim, Index(unsigned(output)), on ? 1 : 0);
}
bool TetrelUSB::GetOutputDim(_TetrelMonitorOutput output, bool* on) {
    TETREL_GET_BOOL(kOutputDim, Index(unsigned(output)), on, false);
}
bool TetrelUSB::SetOutputSumToMono(_TetrelMonitorOutput output, bool on) {
    return SetByte(kOutputSumToMono, Index(unsigned(output)), on ? 1 : 0);
}
// Unlike mute and dim, this getter takes only the byte 1 as on.
bool TetrelUSB::GetOutputSumToMono(_TetrelMonitorOutput output, bool* on) {
    TETREL_GET_BOOL(kOutputSumToMono, Index(unsigned(output)), on, true);
}
bool TetrelUSB::SetSoftwareReturn(unsigned int ch, _TetrelSoftwareReturnSource source) {
    // The unsigned cast lets one comparison refuse negative values too, as they turn into very
    // large numbers.
    if (uint32_t(source) >= 4) return false;
    return SetByte(kSoftwareReturn, Index(ch), unsigned(source));
}
bool TetrelUSB::GetSoftwareReturn(unsigned int ch, _TetrelSoftwareReturnSource* source) {
    if (!source) return false;
    uint8_t b = 0;
    const bool ok = GetByte(kSoftwareReturn, Index(ch), &b);
    // The reply is not held to the setter's limit of 4, so a value read here is not necessarily
    // one SetSoftwareReturn would accept.
    if (ok) *source = _TetrelSoftwareReturnSource(b);
    return ok;
}
bool TetrelUSB::SetMainOutputMode(_TetrelMainOutChannelModes mode) {
    return SetByte(kMainOutputMode, 0, unsigned(mode));
}
bool TetrelUSB::GetMainOutputMode(_TetrelMainOutChannelModes* mode) {
    if (!mode) return false;
    uint8_t b = 0;
    const bool ok = GetByte(kMainOutputMode, 0, &b);
    if (ok) *mode = _TetrelMainOutChannelModes(b);
    return ok;
}
bool TetrelUSB::SetActiveSpeakerSet(unsigned int set) { return SetByte(kActiveSpeakerSet, 0, set); }
bool TetrelUSB::GetActiveSpeakerSet(unsigned int* set) { TETREL_GET_ONE(kActiveSpeakerSet, 0, set); }
// Here the output is the value being set, so it travels as the data byte with argument 0, not as
// the index that SetOutputMute and its neighbours use.
bool TetrelUSB::SetMonitorOutput(_TetrelMonitorOutput output) {
    return SetByte(kMonitorOutput, 0, unsigned(output));
}
bool TetrelUSB::GetMonitorOutput(_TetrelMonitorOutput* output) {
    if (!output) return false;
    uint8_t b = 0;
    const bool ok = GetByte(kMonitorOutput, 0, &b);
    if (ok) *output = _TetrelMonitorOutput(b);
    return ok;
}
// The destination pair is the index and the source is the data byte; swapping them would still
// compile down to a valid-looking request, so keep the order.
bool TetrelUSB::SetOutputRoute(_TetrelOutputPair pair, _TetrelRouteSource source) {
    return SetByte(kOutputRoute, Index(unsigned(pair)), unsigned(source));
}
bool TetrelUSB::GetOutputRoute(_TetrelOutputPair pair, _TetrelRouteSource* source) {
    uint8_t b = 0;
    const bool ok = GetByte(kOutputRoute, Index(unsigned(pair)), &b);
    if (ok && source) *source = _TetrelRouteSource(b);
    return ok;
}
bool TetrelUSB::SetOutputReferenceLevel(unsigned int ch, _TetrelOutputAnalogReferenceLevel level) {
    return SetByte(kOutputReferenceLevel, Index(ch), unsigned(level));
}
bool TetrelUSB::GetOutputReferenceLevel(unsigned int ch, _TetrelOutputAnalogReferenceLevel* level) {
    if (!level) return false;
    uint8_t b = 0;
    const bool ok = GetByte(kOutputReferenceLevel, Index(ch), &b);
    if (ok) *level = _TetrelOutputAnalogReferenceLevel(b);
    return ok;
}
bool TetrelUSB::SetHardwareMute(bool on) { return SetByte(kHardwareMute, 0, on ? 1 : 0); }
bool TetrelUSB::SetGlobalDACMute(bool on) { return SetByte(kGlobalDACMute, 0, on ? 1 : 0); }
// Takes a reference, so there is no null case to refuse. The caller's value is unchanged when the
// read fails.
bool TetrelUSB::GetDacType(_TetrelDacType& type) {
    uint8_t b = 0;
    const bool ok = GetByte(kDacType, 0, &b);
    if (ok) type = _TetrelDacType(b);
    return ok;
}

// --- Mixer ---

bool TetrelUSB::SetMixerCoefficients(unsigned int mixer, unsigned int part, const unsigned int* gains) {
    // Without the range check, different pairs would share an index: mixer 0 with part 2 would
    // land on mixer 1 part 0.
    if (mixer > 1 || part > 1 || !gains) return false;
    uint8_t data[28];
    // The caller must supply 14 readable gains. Each becomes two bytes, so 0x1234 is sent as 0x12
    // then 0x34, and bits above the low 16 are dropped.
    for (int i = 0; i < 14; ++i) {
        data[2 * i] = uint8_t(gains[i] >> 8);
        data[2 * i + 1] = uint8_t(gains[i]);
    }
    // Mixer and part combine into block numbers 0 to 3; mixer 1 part 0 is block 2.
    return Set(kMixerCoefficients, Index(mixer * 2 + part), data, sizeof data);
}
// Whole dB steps only: -12.5 dB truncates to -12 and is sent as 36, which the getter returns as
// -12. Anything at or below -48 dB is sent as 0.
bool TetrelUSB::SetMixerChannelFaderLevel(unsigned int mixer, unsigned int ch, double dB) {
    if (!std::isfinite(dB)) return false;
    return SetByte(kFaderLevel, ValueIndex(mixer, ch), ClampedByte(dB, 48));
}
bool TetrelUSB::GetMixerChannelFaderLevel(unsigned int mixer, unsigned int ch, double* dB) {
    if (!dB) return false;
    uint8_t b = 0;
    const bool ok = GetByte(kFaderLevel, ValueIndex(mixer, ch), &b);
    // Takes the setter's offset off again, so 48 reads as 0 dB and 0 as -48 dB.
    if (ok) *dB = double(b) - 48.0;
    return ok;
}
// Pan -1, 0 and 1 are sent as 0, 64 and 128. A value between steps loses its fraction: 0.3 gives
// 19.2, sent as 19 + 64 = 83.
bool TetrelUSB::SetMixerChannelPan(unsigned int mixer, unsigned int ch, double pan) {
    if (!std::isfinite(pan)) return false;
    return SetByte(kPan, ValueIndex(mixer, ch), ClampedByte(pan * 64.0, 64));
}
bool TetrelUSB::GetMixerChannelPan(unsigned int mixer, unsigned int ch, double* pan) {
    if (!pan) return false;
    uint8_t b = 0;
    const bool ok = GetByte(kPan, ValueIndex(mixer, ch), &b);
    // Inverse of the setter in steps of 1/64, so the 83 sent for 0.3 comes back as 0.296875.
    if (ok) *pan = (double(b) - 64.0) / 64.0;
    return ok;
}
bool TetrelUSB::SetMixerChannelSolo(unsigned int mixer, unsigned int ch, bool on) {
    return SetByte(kSolo, ValueIndex(mixer, ch), on ? 1 : 0);
}
bool TetrelUSB::GetMixerChannelSolo(unsigned int mixer, unsigned int ch, bool* on) {
    TETREL_GET_BOOL(kSolo, ValueIndex(mixer, ch), on, false);
}
bool TetrelUSB::SetMixerChannelMute(unsigned int mixer, unsigned int ch, bool on) {
    return SetByte(kMute, ValueIndex(mixer, ch), on ? 1 : 0);
}
bool TetrelUSB::GetMixerChannelMute(unsigned int mixer, unsigned int ch, bool* on) {
    TETREL_GET_BOOL(kMute, ValueIndex(mixer, ch), on, false);
}
// Exactly kLabelBytes are read from the pointer whatever the text's length, so a shorter label
// must be padded by the caller to the full 20 bytes.
bool TetrelUSB::SetMixerChannelLabel(unsigned int ch, const uint8_t* label) {
    if (!label) return false;
    return Set(kLabel, Index(ch), label, kLabelBytes);
}
bool TetrelUSB::GetMixerChannelLabel(unsigned int ch, uint8_t* label) {
    if (!label) return false;
    // Reading into a local buffer keeps the caller's label intact on failure. The destination
    // needs room for all 20 bytes, and no terminator is added after them.
    uint8_t b[kLabelBytes] = {};
    if (!Get(kLabel, Index(ch), b, sizeof b)) return false;
    std::memcpy(label, b, sizeof b);
    return true;
}

// --- Meters ---

bool TetrelUSB::GetMeterData(_TetrelMeters* meters) {
    if (!meters) return false;
    // The reply is 30 meter values of two bytes, high byte first: 0x01, 0x80 becomes 384. Nothing
    // in the caller's structure changes unless the whole read succeeds.
    uint8_t b[60] = {};
    if (!Get(kMeterData, 0, b, sizeof b)) return false;
    for (int i = 0; i < 30; ++i) meters->values[i] = (uint32_t(b[2 * i]) << 8) | b[2 * i + 1];
    return true;
}
bool TetrelUSB::SetMeterPeakHold(_TetrelMeterPeakHold mode) { return SetByte(kMeterPeakHold, 0, unsigned(mode)); }
bool TetrelUSB::GetMeterPeakHold(_TetrelMeterPeakHold* mode) {
    if (!mode) return false;
    uint8_t b = 0;
    const bool ok = GetByte(kMeterPeakHold, 0, &b);
    if (ok) *mode = _TetrelMeterPeakHold(b);
    return ok;
}
bool TetrelUSB::SetMeterOverHold(_TetrelMeterOverHold mode) { return SetByte(kMeterOverHold, 0, unsigned(mode)); }
bool TetrelUSB::GetMeterOverHold(_TetrelMeterOverHold* mode) {
    if (!mode) return false;
    uint8_t b = 0;
    const bool ok = GetByte(kMeterOverHold, 0, &b);
    if (ok) *mode = _TetrelMeterOverHold(b);
    return ok;
}
// The selector goes through Which, so every nonzero value enables or disables the same second
// target.
bool TetrelUSB::SetMeterEnable(unsigned int which, bool on) { return SetByte(kMeterEnable, Which(which), on ? 1 : 0); }
// The command has no setting to carry; the byte is a fixed 1.
bool TetrelUSB::ClearMeters() { return SetByte(kClearMeters, 0, 1); }
bool TetrelUSB::SetMeterDisplayMode(unsigned int which, _TetrelMeterScreenLayout layout, _TetrelMeterSource source,
                                    unsigned int argument) {
    // The byte order is the command's layout: screen layout, source, then argument, each cut to 8
    // bits.
    const uint8_t data[3] = {uint8_t(layout), uint8_t(source), uint8_t(argument)};
    return Set(kMeterDisplayMode, Which(which), data, sizeof data);
}
bool TetrelUSB::SetMeterUpdateLimit(unsigned int which, unsigned int limit) {
    return SetByte(kMeterUpdateLimit, Which(which), limit);
}
bool TetrelUSB::EnableMetering(bool on) { return SetByte(kEnableMetering, 0, on ? 1 : 0); }

// --- Front panel, display and identity ---

bool TetrelUSB::SetIdentify(bool on) { return SetByte(kIdentify, 0, on ? 1 : 0); }
// The pad travels as the first data byte with argument 0, whereas SetTouchPadAssignment puts it in
// the index.
bool TetrelUSB::SetLEDState(_TetrelTouchPad pad, unsigned int state) {
    const uint8_t data[2] = {uint8_t(pad), uint8_t(state)};
    return Set(kLEDState, 0, data, sizeof data);
}
bool TetrelUSB::SetLEDTransition(_TetrelTouchPad pad, unsigned int a, unsigned int b, unsigned int c) {
    // Only the last parameter is 16 bits wide and it goes high byte first, so 500 is sent as 0x01,
    // 0xF4. The two before it keep just their low 8 bits.
    const uint8_t data[5] = {uint8_t(pad), uint8_t(a), uint8_t(b), uint8_t(c >> 8), uint8_t(c)};
    return Set(kLEDTransition, 0, data, sizeof data);
}
bool TetrelUSB::SetTouchPadAssignment(_TetrelTouchPad pad, _TetrelTouchButtonFunction function) {
    return SetByte(kTouchPadAssignment, Index(unsigned(pad)), unsigned(function));
}
bool TetrelUSB::GetTouchPadAssignment(_TetrelTouchPad pad, _TetrelTouchButtonFunction* function) {
    uint8_t b = 0;
    const bool ok = GetByte(kTouchPadAssignment, Index(unsigned(pad)), &b);
    // The null test sits after the transfer, so a call without an output still shows whether the
    // unit answered.
    if (ok && function) *function = _TetrelTouchButtonFunction(b);
    return ok;
}
bool TetrelUSB::SetLockHomeScreen(bool on) { return SetByte(kLockHomeScreen, 0, on ? 1 : 0); }
bool TetrelUSB::GetLockHomeScreen(bool* on) { TETREL_GET_BOOL(kLockHomeScreen, 0, on, false); }
bool TetrelUSB::SetEncoderPushAssignment(_TetrelEncoderPushFunction function) {
    return SetByte(kEncoderPushAssignment, 0, unsigned(function));
}
bool TetrelUSB::GetEncoderPushAssignment(_TetrelEncoderPushFunction* function) {
    uint8_t b = 0;
    const bool ok = GetByte(kEncoderPushAssignment, 0, &b);
    if (ok && function) *function = _TetrelEncoderPushFunction(b);
    return ok;
}
bool TetrelUSB::SetDevicePrefix(char prefix) { return SetByte(kDevicePrefix, 0, uint8_t(prefix)); }
bool TetrelUSB::GetDevicePrefix(char* prefix) { TETREL_GET_ONE(kDevicePrefix, 0, prefix); }

// The rectangle occupies the argument and the first stretch of pixel data the payload.
// SendScreenData carries only the screen selector, so a picture split over several transfers has
// to begin with this call.
bool TetrelUSB::SendScreenDataStart(unsigned int selector, unsigned int x, unsigned int y, unsigned int width,
                                    unsigned int height, unsigned int length, const uint8_t* data) {
    // The length is checked before it is narrowed to 16 bits; 0x10000 would otherwise be sent as a
    // length of 0.
    if (!data || length > 0xFFFF) return false;
    return Set(kScreenDataStart, ScreenRectangle(selector, x, y, width, height), data, uint16_t(length));
}
bool TetrelUSB::SendScreenData(unsigned int selector, unsigned int length, const uint8_t* data) {
    if (!data || length > 0xFFFF) return false;
    return Set(kScreenData, Which(selector), data, uint16_t(length));
}
bool TetrelUSB::SendScreenFill(unsigned int selector, unsigned int x, unsigned int y, unsigned int width,
                               unsigned int height, uint16_t colour) {
    // The colour goes high byte first whatever the host's byte order: 0xF800 is sent as 0xF8,
    // 0x00.
    const uint8_t data[2] = {uint8_t(colour >> 8), uint8_t(colour)};
    return Set(kScreenFill, ScreenRectangle(selector, x, y, width, height), data, sizeof data);
}

// --- Status and device control ---

bool TetrelUSB::GetFirmwareVersion(_TetrelVersionInfoType which, uint8_t* a, uint8_t* b, uint8_t* c) {
    // All three outputs are required, and they are written together only after the full three-byte
    // reply has arrived.
    if (!a || !b || !c) return false;
    uint8_t v[3] = {};
    if (!Get(kFirmwareVersion, Index(unsigned(which)), v, sizeof v)) return false;
    *a = v[0];
    *b = v[1];
    *c = v[2];
    return true;
}
bool TetrelUSB::GetHardwareChanges(_TetrelHardwareChanges* changes) {
    if (!changes) return false;
    // The seven bytes are the state, the sample rate code, the clear-meters flag and a four-byte
    // change mask.
    uint8_t b[7] = {};
    if (!Get(kHardwareChanges, 0, b, sizeof b)) return false;
    changes->state = b[0];
    changes->sampleRate = b[1];
    changes->clearMeters = b[2] != 0;
    // The mask arrives low byte first, the opposite of the meter values and ReadP2P: bytes 1, 2,
    // 0, 0 give 0x0201. Widening each byte before the shift keeps a top byte of 0x80 or more from
    // overflowing a signed int.
    changes->changeMask = uint32_t(b[3]) | (uint32_t(b[4]) << 8) | (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 24);
    return true;
}
bool TetrelUSB::GetHardwareUniqueID(unsigned long long* id) {
    if (!id) return false;
    uint8_t b[8] = {};
    if (!Get(kUniqueID, 0, b, sizeof b)) return false;
    // Ties the destination's size to the eight-byte reply, so the copy can neither overrun the
    // identifier nor leave part of it unset.
    static_assert(sizeof(unsigned long long) == 8);
    std::memcpy(id, b, sizeof b);   // the unit's bytes in host order
    return true;
}
// The event number sits in the high half of the argument and there is no payload, so this calls
// Set directly with a null buffer and length 0.
bool TetrelUSB::SetSuspendEvent(_TetrelSuspendEvent event) {
    return Set(kSuspendEvent, ValueIndex(unsigned(event), 0), nullptr, 0);
}
bool TetrelUSB::DisableFeatureUnitInterruptEndpoint() { return SetByte(kDisableInterruptEndpoint, 0, 1); }
bool TetrelUSB::GetDFUResetState(bool* justUpdated) { TETREL_GET_BOOL(kDFUResetState, 0, justUpdated, true); }
// The constant uses both halves of the argument, so it is passed as it stands; Index would cut it
// to 0xDAEF and the request would differ.
bool TetrelUSB::ResetAll() { return SetByte(kResetAll, 0xBCFFDAEFu, 1); }
bool TetrelUSB::ReadP2P(unsigned int address, unsigned int* value) {
    if (!value) return false;
    // Zero first: a caller that ignores the result reads "nothing set", never a stale value.
    *value = 0;
    // The reply is four bytes, high byte first, assembled below. A local buffer means that a
    // failed read leaves the 0 already stored for the caller.
    uint8_t b[4] = {};
    if (!Get(kReadP2P, Index(address), b, sizeof b)) return false;
    *value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
    return true;
}
// Both ports are read from one word at address 7: bit 0 for port 0 and bit 4 for port 1. A value
// of 0x10 means that only port 1 is locked. Other port numbers give false, though the read has
// already been made by then.
bool TetrelUSB::ADATInputLocked(int port) {
    unsigned int value = 0;
    if (!ReadP2P(7, &value)) return false;  // unreadable counts as not locked
    if (port == 0) return (value & 0x01) != 0;
    if (port == 1) return (value & 0x10) != 0;
    return false;
}

// --- Debug and in-system update ---

bool TetrelUSB::DebugGetUserInput(_TetrelUserInputChanges* changes) {
    if (!changes) return false;
    // Twelve separate bytes are copied one for one, with no multi-byte values to assemble.
    uint8_t b[12] = {};
    if (!Get(kUserInput, 0, b, sizeof b)) return false;
    for (int i = 0; i < 12; ++i) changes->values[i] = b[i];
    return true;
}
bool TetrelUSB::DebugI2CWrite(unsigned int a, unsigned int b, unsigned int c, uint8_t d) {
    // On a write the third parameter leads the payload, ahead of the data byte, and the index
    // stays 0. The first two share the high half of the argument: 0x20 and 1 give 0x0120 there.
    // The first should stay below 256, since it is added and would carry into the second.
    const uint8_t data[2] = {uint8_t(c), d};
    return Set(kI2C, ValueIndex((b << 8) + a, 0), data, sizeof data);
}
bool TetrelUSB::DebugI2CRead(unsigned int a, unsigned int b, unsigned int c, uint8_t& out) {
    uint8_t v = 0;
    // On a read the payload is the reply, so the third parameter moves into the index; the high
    // half is built as in DebugI2CWrite.
    const bool ok = GetByte(kI2C, ValueIndex((b << 8) + a, c), &v);
    if (ok) out = v;
    return ok;
}
bool TetrelUSB::DebugCapSenseInit(unsigned int a, unsigned int b, unsigned int c, unsigned int d, const uint8_t* x,
                                  const uint8_t* y) {
    if (!x || !y) return false;
    // The block is 4 single bytes followed by two runs of 10, 24 in all. Both pointers must have
    // 10 readable bytes behind them, as no length is passed in.
    uint8_t data[24] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
    std::memcpy(data + 4, x, 10);
    std::memcpy(data + 14, y, 10);
    return Set(kCapSenseInit24, 0, data, sizeof data);
}
bool TetrelUSB::DebugCapSenseInit(unsigned int a, unsigned int b, unsigned int c, unsigned int d, unsigned int e,
                                  unsigned int f) {
    // This overload has its own request code and a six-byte payload, chosen by passing two numbers
    // in place of the two pointers.
    const uint8_t data[6] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d), uint8_t(e), uint8_t(f)};
    return Set(kCapSenseInit6, 0, data, sizeof data);
}
bool TetrelUSB::DebugGetCapSenseError(unsigned int& a, unsigned int& b, unsigned int& c) {
    uint8_t v[3] = {};
    // The three references are assigned only after a complete reply, so on failure they keep what
    // the caller had in them.
    if (!Get(kCapSenseError, 0, v, sizeof v)) return false;
    a = v[0];
    b = v[1];
    c = v[2];
    return true;
}
bool TetrelUSB::DebugiOSUpdateDownload(unsigned int block, const uint8_t* data, unsigned int length) {
    // An empty block is allowed, even with a null pointer, and goes out as a request with no
    // payload. A null pointer with a nonzero length is refused.
    if (length > kMaxDownloadBlock || (length != 0 && !data)) return false;
    // The block number goes in the high half of the argument, so block 3 gives 0x00030000, and it
    // wraps after 65535.
    const bool ok = Set(kUpdateDownload, ValueIndex(block, 0), data, uint16_t(length));
    if (!ok) std::fprintf(stderr, "eTetrelCommand_FirmwareUpdateWrite Failed\n");
    return ok;
}
bool TetrelUSB::DebugiOSUpdateVerifyLastUpdate(_TetrelFirmwareVerifyImageState* state, uint8_t* detail,
                                               unsigned int which) {
    uint8_t b[2] = {};
    if (!Get(kUpdateVerify, Index(which), b, sizeof b)) return false;
    // Each output is optional and tested on its own, so a caller wanting only the state can pass
    // null for the detail; the request is sent in either case.
    if (state) *state = _TetrelFirmwareVerifyImageState(b[0]);
    if (detail) *detail = b[1];
    return true;
}
// Like ClearMeters, a trigger with a fixed data byte of 1. True means that the transfer succeeded,
// not that the image is running.
bool TetrelUSB::DebugiOSUpdateBootIntoImage() { return SetByte(kUpdateBoot, 0, 1); }
bool TetrelUSB::DebugiOSUpdateSetUpdateType(_eTetrelFirmwareUpdateImageType type) {
    // A failure is also counted by Set, so it shows up in failedSets() as well as in the message
    // and the result.
    const bool ok = SetByte(kUpdateImageType, 0, unsigned(type));
    if (!ok) std::fprintf(stderr, "eTetrelCommand_FirmwareUpdateImageType Failed\n");
    return ok;
}
