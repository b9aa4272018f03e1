#include "App/controls/OVNumberFormatter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using zarn::kit::Value;

namespace {

// Code points of a UTF-8 text; a malformed byte stands for itself (it is then never legal
// unless the same byte is in the legal set).
std::vector<uint32_t> codePoints(const std::string& s) {
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (b >= 0xF8 || (b >= 0x80 && b < 0xC0)) extra = 0;
        uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = i + static_cast<size_t>(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            out.push_back(0x80000000u | b);  // a lone byte, kept apart from real code points
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// Whether every character of `text` is one of `legal`. Trimming the illegal characters off the
// ends alone would let "1a1" through, so the whole text is checked.
bool allLegal(const std::string& text, const std::string& legal) {
    const std::vector<uint32_t> l = codePoints(legal);
    for (uint32_t c : codePoints(text)) {
        bool found = false;
        for (uint32_t x : l) found = found || x == c;
        if (!found) return false;
    }
    return true;
}

}  // namespace

OVNumberFormatter::OVNumberFormatter() { setPartialStringValidationEnabled(true); }

void OVNumberFormatter::awakeFromNib() { setPartialStringValidationEnabled(true); }

bool OVNumberFormatter::isPartialStringValid(const std::string& partial, std::string* newString,
                                             std::string* error) const {
    (void)newString;
    (void)error;
    if (!allLegal(partial, m_legalCharacters)) return false;
    const double v = Value(partial).doubleValue();
    if (!maximum().isNilOrNull() && v > maximum().doubleValue()) return false;
    if (!minimum().isNilOrNull() && v < minimum().doubleValue()) return false;
    char text[512];
    std::snprintf(text, sizeof text, "%.1f", v);
    return std::strtod(text, nullptr) == v;
}
