// Reading the updater's versions list.
#include "tools/updater/UpdateVersions.h"

namespace {

// Gives -1 for a character that is no hexadecimal digit, which is how the callers find the end of
// a number.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A hexadecimal number at the start of `text` (an optional "0x"), at most one byte; the digits
// used are taken off `text`.
std::optional<uint8_t> TakeByte(std::string_view& text) {
    // The prefix is dropped only when a digit follows. From "0x1F" this leaves "1F", but a bare
    // "0x" is read as 0 with the "x" left over.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && text.size() > 2 &&
        HexDigit(text[2]) >= 0)
        text.remove_prefix(2);
    unsigned value = 0;
    size_t n = 0;
    while (n < text.size() && HexDigit(text[n]) >= 0) {
        value = value * 16 + unsigned(HexDigit(text[n]));
        // Testing inside the loop keeps a long run of digits from overflowing `value`. "1FF" goes
        // 1, 31, 511 and is refused at the third digit.
        if (value > 0xFF) return std::nullopt;
        ++n;
    }
    if (n == 0) return std::nullopt;
    text.remove_prefix(n);
    return uint8_t(value);
}

// `out` is written only on success, and `why` names the key that failed.
bool Name(const zarn::kit::Dict& list, const char* key, std::string* out, std::string* why) {
    const zarn::kit::Value* v = list.find(key);
    // Resource names are plain file names.
    if (!v || !v->isString() || v->asString().empty() || v->asString().find('/') != std::string::npos) {
        if (why) *why = std::string("no usable \"") + key + "\"";
        return false;
    }
    *out = v->asString();
    return true;
}

}  // namespace

// Three hexadecimal bytes with one separating character between them: "1.2.10" gives 1, 2 and 16.
// "1.2" fails for want of a third part, and "1..2" because no digit follows the first separator.
std::optional<std::array<uint8_t, 3>> UpdateVersions::ParseFirmwareVersion(std::string_view text) {
    std::array<uint8_t, 3> out{};
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (text.empty() || HexDigit(text[0]) >= 0) return std::nullopt;
            text.remove_prefix(1);
        }
        const auto b = TakeByte(text);
        if (!b) return std::nullopt;
        out[i] = *b;
    }
    // Anything after the third byte makes the whole text invalid.
    if (!text.empty()) return std::nullopt;
    return out;
}

// The digits are hexadecimal here too, so "10" means 16, and the whole text must be used up.
std::optional<uint8_t> UpdateVersions::ParseFPGAVersion(std::string_view text) {
    const auto b = TakeByte(text);
    if (!b || !text.empty()) return std::nullopt;
    return b;
}

// Returns a list only when all five keys are usable. The versions must be strings; a number in the
// list is refused.
std::optional<UpdateVersions> UpdateVersions::FromDict(const zarn::kit::Dict& list, std::string* why) {
    UpdateVersions v;
    const zarn::kit::Value* xmos = list.find("xmos_version");
    const zarn::kit::Value* fpga = list.find("fpga_version");
    const auto x = xmos && xmos->isString() ? ParseFirmwareVersion(xmos->asString()) : std::nullopt;
    if (!x) {
        if (why) *why = "no usable \"xmos_version\"";
        return std::nullopt;
    }
    const auto f = fpga && fpga->isString() ? ParseFPGAVersion(fpga->asString()) : std::nullopt;
    if (!f) {
        if (why) *why = "no usable \"fpga_version\"";
        return std::nullopt;
    }
    v.xmos = *x;
    v.fpga = *f;
    // The chain stops at the first unusable name, so `why` tells of that one and is not
    // overwritten by a later key.
    if (!Name(list, "xmos_filename", &v.xmosFile, why) ||
        !Name(list, "resource_data_filename", &v.resourceDataFile, why) ||
        !Name(list, "fpga_filename", &v.fpgaFile, why))
        return std::nullopt;
    return v;
}
