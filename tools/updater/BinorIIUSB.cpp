// The two-channel unit's vendor requests.
#include "tools/updater/BinorIIUSB.h"

#include <cstring>
#include <vector>

namespace {
// Turns each operation on the unit into one vendor request made of a command number, a value and
// an index packed into one word, and a short block of data. Setters go through Set, many of them
// by way of SetByte with the channel or output as index. Getters other than DebugI2cRead read into
// a zeroed local buffer and hand the result over only after the request succeeded, so a failure
// leaves the caller's data as it was. Arguments that a method refuses are caught before anything
// is sent.
uint16_t BigEndian16(const uint8_t* b) { return uint16_t((b[0] << 8) | b[1]); }
}  // namespace

bool BinorIIUSB::detectDeviceLocationIDs(unsigned int* locationIDs, unsigned int* count, unsigned int capacity) {
    if (!locationIDs || !count) return false;
    unsigned int first = 0, second = 0;
    // A failed search counts as nothing found, whatever it left in first, so the second search
    // then starts at the head of the array.
    if (!OrvUSB::detectDeviceLocationIDs(kBinorVendorID, kProductID, locationIDs, &first, nullptr, capacity)) first = 0;
    // The second list goes right behind the first and gets the room that is left: with a capacity
    // of 8 and 3 found, it starts at slot 3 with room for 5. This relies on the first search not
    // reporting more than capacity.
    if (!OrvUSB::detectDeviceLocationIDs(kBinorVendorID, kProductIDAlt, locationIDs + first, &second, nullptr,
                                         capacity - first))
        second = 0;
    *count = first + second;
    // Finding no unit is still true; the caller has to look at the count.
    return true;
}

// The value takes the upper 16 bits and the index the lower, so value 2 with index 1 becomes
// 0x00020001. The const_cast is there because the request call takes one non-const pointer for
// both directions.
bool BinorIIUSB::Set(uint8_t command, uint16_t value, uint16_t index, const void* data, uint16_t length) {
    return USBRequest(command, true, (uint32_t(value) << 16) | index, const_cast<void*>(data), length);
}

bool BinorIIUSB::Get(uint8_t command, uint16_t value, uint16_t index, void* data, uint16_t length) {
    return USBRequest(command, false, (uint32_t(value) << 16) | index, data, length);
}

bool BinorIIUSB::SetOutputAttenuation(unsigned int output, unsigned int value) {
    if (output > 4) return false;
    return SetByte(51, uint16_t(output), value);
}

// Shares command 51 with the overload above, so the index alone says what is addressed. The value
// is capped, not refused: 100 goes out as 64.
bool BinorIIUSB::SetOutputAttenuation(_BinorIIVolumeControl control, unsigned int value) {
    // The enum is 32 bits wide; without this check 0x10001 would be cut to 1 and change another
    // control.
    if (control > 0xFFFF) return false;
    return SetByte(51, uint16_t(control), value > kMaxAttenuation ? kMaxAttenuation : value);
}

bool BinorIIUSB::SetOutputMute(unsigned int output, unsigned int value) {
    if (output > 4) return false;
    return SetByte(53, uint16_t(output), value);
}

bool BinorIIUSB::SetMicInputGain(unsigned int input, unsigned int value) {
    if (input > 2) return false;
    return SetByte(52, uint16_t(input), value);
}

bool BinorIIUSB::SetInstrumentInputGain(unsigned int input, unsigned int value) {
    if (input > 2) return false;
    return SetByte(62, uint16_t(input), value);
}

// Each word is sent as 16 bits, high byte first, so 0x1234 becomes 0x12, 0x34 and the four words
// fill the eight bytes.
bool BinorIIUSB::SetMixerCoefficients(unsigned int mixer, const unsigned int words[4]) {
    if (mixer > 1 || !words) return false;
    uint8_t b[8];
    for (int i = 0; i < 4; ++i) {
        b[2 * i] = uint8_t(words[i] >> 8);
        b[2 * i + 1] = uint8_t(words[i]);
    }
    return Set(16, 0, uint16_t(mixer), b, sizeof b);
}

// A routing of 3 or more is sent as 0 instead of being refused.
bool BinorIIUSB::SetMixerInputRouting(unsigned int routing) { return SetByte(54, 0, routing < 3 ? routing : 0); }

// The first choice goes in the high nibble and the second in the low one: 2 and 3 give 0x23. A
// choice above 3 counts as 0 while the other is kept, so 5 and 3 give 0x03.
bool BinorIIUSB::SetOutputRouting(unsigned int a, unsigned int b) {
    return SetByte(55, 0, (a < 4 ? a << 4 : 0) + (b < 4 ? b : 0));
}

bool BinorIIUSB::SetMonitorSumToMono(unsigned int a, unsigned int b) {
    // Two nibbles of one byte.
    if (a > 15 || b > 15) return false;
    return SetByte(56, 0, (a << 4) | b);
}

// Callers count channels from 1 and the request from 0, so channel 2 goes out as index 1. Refusing
// 0 also keeps the subtraction from wrapping to 0xFFFF. The other per-channel setters follow the
// same rule.
bool BinorIIUSB::SetPhaseInvert(unsigned int channel, bool on) {
    if (channel < 1 || channel > 2) return false;
    return SetByte(19, uint16_t(channel - 1), on);
}

bool BinorIIUSB::SetSoftLimit(unsigned int channel, bool on) {
    if (channel < 1 || channel > 2) return false;
    return SetByte(17, uint16_t(channel - 1), on);
}

bool BinorIIUSB::SetPhantomPower(unsigned int channel, bool on) {
    if (channel < 1 || channel > 2) return false;
    return SetByte(21, uint16_t(channel - 1), on);
}

bool BinorIIUSB::SetInputType(unsigned int channel, unsigned int level) {
    if (channel < 1 || channel > 2) return false;
    return SetByte(22, uint16_t(channel - 1), level);
}

bool BinorIIUSB::SetOutputReferenceLevel(unsigned int channel, unsigned int level) {
    if (channel < 1 || channel > 2) return false;
    return SetByte(24, uint16_t(channel - 1), level);
}

bool BinorIIUSB::SetMeterPeakHold(unsigned int mode) { return SetByte(31, 0, mode); }
bool BinorIIUSB::SetMeterOverHold(unsigned int mode) { return SetByte(32, 0, mode); }
bool BinorIIUSB::SetMeterEnable(bool on) { return SetByte(37, 0, on); }
bool BinorIIUSB::SetIdentify(bool on) { return SetByte(38, 0, on); }
bool BinorIIUSB::ClearMeters() { return SetByte(39, 0, 1); }

bool BinorIIUSB::SetMeterDisplayMode(unsigned int layout, unsigned int channel) {
    const uint8_t b[2] = {uint8_t(layout), uint8_t(channel)};
    return Set(42, 0, 0, b, 2);
}

bool BinorIIUSB::SetMeterUpdateLimit(unsigned int limit) { return SetByte(43, 0, limit); }
bool BinorIIUSB::SetCapSenseThreshold(unsigned int threshold) { return SetByte(57, 0, threshold); }

// The event travels in the request's value field, so there is no data block and the pointer may be
// null.
bool BinorIIUSB::SetSuspendEvent(unsigned int event) {
    if (event > 0xFFFF) return false;
    return Set(59, uint16_t(event), 0, nullptr, 0);
}

bool BinorIIUSB::SetHardwareMute(bool on) { return SetByte(61, 0, on); }

bool BinorIIUSB::SetSessionToken(uint16_t token) {
    const uint8_t b[2] = {uint8_t(token >> 8), uint8_t(token)};
    return Set(63, 0, 0, b, 2);
}

// Uses the same command number as SetSessionToken; only the direction differs. Both put the high
// byte first, so a token reads back as it was written.
bool BinorIIUSB::GetSessionToken(uint16_t* token) {
    if (!token) return false;
    uint8_t b[2] = {};
    if (!Get(63, 0, 0, b, 2)) return false;
    *token = BigEndian16(b);
    return true;
}

bool BinorIIUSB::SetGlobalDACMute(bool on) { return SetByte(171, 0, on); }
bool BinorIIUSB::SetLocalControlEnable(bool on) { return SetByte(173, 0, on); }

// The bytes go out as they lie in memory and GetHardwareUniqueID copies them back the same way,
// though under command 49 instead of 50.
bool BinorIIUSB::SetHardwareUniqueID(uint64_t id) {
    uint8_t b[8];
    std::memcpy(b, &id, sizeof b);
    return Set(50, 0, 0, b, sizeof b);
}

bool BinorIIUSB::GetHardwareUniqueID(uint64_t* id) {
    if (!id) return false;
    uint8_t b[8] = {};
    if (!Get(49, 0, 0, b, sizeof b)) return false;
    std::memcpy(id, b, sizeof b);
    return true;
}

bool BinorIIUSB::GetVersionInfo(unsigned int type, uint8_t info[3]) {
    if (!info || type > 0xFFFF) return false;
    uint8_t b[3] = {};
    if (!Get(40, 0, uint16_t(type), b, 3)) return false;
    std::memcpy(info, b, 3);
    return true;
}

// The array parameter is only a pointer, so the caller must provide room for all ten values, 20
// bytes.
bool BinorIIUSB::GetMeterData(uint16_t values[kMeterValues]) {
    if (!values) return false;
    uint8_t b[2 * kMeterValues] = {};
    if (!Get(20, 0, 0, b, sizeof b)) return false;
    std::memcpy(values, b, sizeof b);
    return true;
}

bool BinorIIUSB::GetHardwareChanges(_BinorIIHardwareChanges* changes) {
    if (!changes) return false;
    uint8_t b[29] = {};
    if (!Get(41, 0, 0, b, sizeof b)) return false;
    for (int i = 0; i < 6; ++i) changes->changes[i] = b[i];
    // The levels start behind the six change bytes, two bytes each: level 3 comes from bytes 12
    // and 13, and the last ends at byte 25, just before the flag.
    for (int i = 0; i < 10; ++i) changes->levels[i] = BigEndian16(b + 6 + 2 * i);
    changes->flag = b[26] != 0;
    changes->value = BigEndian16(b + 27);
    return true;
}

bool BinorIIUSB::GetUserInputChanges(_BinorIIUserInputChanges* changes) {
    if (!changes) return false;
    uint8_t b[5] = {};
    if (!Get(48, 0, 0, b, sizeof b)) return false;
    for (int i = 0; i < 5; ++i) changes->fields[i] = b[i];
    return true;
}

bool BinorIIUSB::GetExternalPowerActive(bool* on) {
    if (!on) return false;
    uint8_t b = 0;
    if (!Get(58, 0, 0, &b, 1)) return false;
    *on = b != 0;
    return true;
}

// The reply counts steps of 0.04, so a raw 25 gives 1.0.
bool BinorIIUSB::GetCurrentDraw(double* amps) {
    if (!amps) return false;
    uint8_t b[2] = {};
    if (!Get(64, 0, 0, b, 2)) return false;
    *amps = BigEndian16(b) * 0.04;
    return true;
}

bool BinorIIUSB::GetEncoderPressHoldState(bool* on) {
    if (!on) return false;
    uint8_t b = 0;
    if (!Get(65, 0, 0, &b, 1)) return false;
    *on = b != 0;
    return true;
}

// Packs the first corner into value and the last, inclusive corner into index. For x 10, y 20,
// width 30 and height 40 the last corner is 39, 59, giving 0x0A14 and 0x273B.
bool BinorIIUSB::ScreenRect(unsigned int x, unsigned int y, unsigned int width, unsigned int height,
                            uint16_t* value, uint16_t* index) const {
    // A width of 0 at x 5 would otherwise put the last column at 4, before the first.
    if (width == 0 || height == 0) return false;
    // The sum is made in 64 bits so that a huge width cannot wrap round and pass the check. Width
    // 256 at x 0 ends at 255 and is accepted; 257 is not.
    const uint64_t lastX = uint64_t(x) + width - 1;
    const uint64_t lastY = uint64_t(y) + height - 1;
    if (lastX > 0xFF || lastY > 0xFF) return false;
    *value = uint16_t((x << 8) | y);
    *index = uint16_t((lastX << 8) | lastY);
    return true;
}

bool BinorIIUSB::SendScreenDataStart(unsigned int x, unsigned int y, unsigned int width, unsigned int height,
                                     uint16_t length, const uint8_t* data) {
    uint16_t value = 0, index = 0;
    if (!ScreenRect(x, y, width, height, &value, &index)) return false;
    return Set(33, value, index, data, length);
}

// Carries no rectangle, so it depends on an earlier SendScreenDataStart having given one.
bool BinorIIUSB::SendScreenData(uint16_t length, const uint8_t* data) { return Set(34, 0, 0, data, length); }

bool BinorIIUSB::SendScreenFill(unsigned int x, unsigned int y, unsigned int width, unsigned int height,
                                uint16_t colour) {
    uint16_t value = 0, index = 0;
    if (!ScreenRect(x, y, width, height, &value, &index)) return false;
    const uint8_t b[2] = {uint8_t(colour >> 8), uint8_t(colour)};
    return Set(35, value, index, b, 2);
}

bool BinorIIUSB::SetDebugHardwarePinState(unsigned int pin, bool on) {
    if (pin > 0xFFFF) return false;
    return SetByte(161, uint16_t(pin), on ? 1 : 0);
}

// The bus is the high byte of the value and the address the low one: bus 1, address 0x48 gives
// 0x0148.
bool BinorIIUSB::DebugI2cWrite(unsigned int bus, unsigned int address, uint8_t reg, uint8_t value) {
    if (bus > 0xFF || address > 0xFF) return false;
    const uint8_t b[2] = {reg, value};
    return Set(162, uint16_t((bus << 8) | address), 0, b, 2);
}

// The data block comes from the unit here, so the register number moves to the index, cut to its
// low byte. The reply goes straight into the caller's buffer, which must hold length bytes.
bool BinorIIUSB::DebugI2cRead(unsigned int bus, unsigned int address, unsigned int reg, uint16_t length,
                              uint8_t* data) {
    if (length == 0 || !data || bus > 0xFF || address > 0xFF) return false;
    return Get(162, uint16_t((bus << 8) | address), uint16_t(reg & 0xFF), data, length);
}

bool BinorIIUSB::DebugEnableUserInputPoll(bool on) { return SetByte(165, 0, on); }
bool BinorIIUSB::ResetFromDFU_v0_1_31_AndOlder() { return SetByte(167, 2, 0); }

bool BinorIIUSB::DebugCapSenseInit(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t v[4] = {a, b, c, d};
    return Set(178, 0, 0, v, 4);
}

bool BinorIIUSB::DebugGetCapSenseError(unsigned int* a, unsigned int* b) {
    if (!a || !b) return false;
    uint8_t v[2] = {};
    if (!Get(180, 0, 0, v, 2)) return false;
    *a = v[0];
    *b = v[1];
    return true;
}
