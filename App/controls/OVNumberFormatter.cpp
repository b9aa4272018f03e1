#include "App/controls/OVNumberFormatter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/Utf8.h"

using zarn::kit::Value;

namespace {

// Code points of a UTF-8 text; each byte of a malformed or overlong sequence stands for itself,
// kept apart from real code points, so it is never legal ("\xC0\xB0" is not a '0').
std::vector<uint32_t> codePoints(const std::string& s) {
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < s.size()) {
        const size_t at = i;
        const char32_t cp = zarn::utf8::next(s, i);
        if (cp == zarn::utf8::kInvalid)
            out.push_back(0x80000000u | static_cast<unsigned char>(s[at]));
        else
            out.push_back(static_cast<uint32_t>(cp));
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

void OVNumberFormatter::setUpLevelReadout(bool withMinimum) {
    setLegalCharacters("1234567890.-");
    setZeroSymbol("0");
    setPositiveFormat("##.#");
    if (withMinimum) setMinimum(Value(-48.0));
    setMaximum(Value(6.0));
    setMinimumIntegerDigits(1);
    setMaximumIntegerDigits(2);
    setMinimumFractionDigits(0);
    setMaximumFractionDigits(0);
    setAllowsFloats(true);
}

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
