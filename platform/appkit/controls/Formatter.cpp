// Formatters.
#include "platform/appkit/controls/Formatter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zarn::kit {

// Turns values into display text and typed text back into values; the base class passes plain
// strings through. Number display prints the magnitude, trims and pads its digits, then wraps them
// in text cut from the sign's pattern. Number reading recognises the special symbols first, then
// strict digits, and checks the range last. The keystroke check is looser, since unfinished text
// must be allowed to stand.
std::string Formatter::stringForObjectValue(const Value& v) const { return v.stringValue(); }

bool Formatter::getObjectValue(Value& out, const std::string& text, std::string*) const {
    out = Value(text);
    return true;
}

bool Formatter::isPartialStringValid(const std::string&, std::string*, std::string*) const { return true; }

namespace {

// The text before the first digit placeholder and after the last one of a pattern.
void affixes(const std::string& format, std::string& prefix, std::string& suffix) {
    // Everything between the first and last placeholder is dropped, so "#.# kg" gives an empty
    // prefix and the suffix " kg". A pattern without placeholders gives no affixes at all.
    const size_t first = format.find_first_of("#0");
    if (first == std::string::npos) {
        prefix = suffix = {};
        return;
    }
    const size_t last = format.find_last_of("#0");
    prefix = format.substr(0, first);
    suffix = format.substr(last + 1);
}

// The result is a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string NumberFormatter::stringForObjectValue(const Value& v) const {
    if (v.isNilOrNull() || v.isNotApplicable()) return {};
    if (!v.isNumber() && !v.isString()) return {};
    const double d = v.doubleValue();
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? kMinusInfinity : kPlusInfinity;
    // Only an exact zero takes the symbol; 0.001 goes on to be rounded and shows as digits.
    if (d == 0 && !m_zeroSymbol.empty()) return m_zeroSymbol;

    // A minimum above the maximum wins: minimum 2 with maximum 0 prints two digits. Without floats
    // both become 0.
    const int maxFrac = m_allowsFloats ? std::max(m_maxFrac, m_minFrac) : 0;
    const int minFrac = std::min(m_minFrac, maxFrac);
    char buf[512];
    // The sign is left off because the pattern supplies it. The largest double has 309 integer
    // digits, so with at most 15 fraction digits it fits the buffer.
    std::snprintf(buf, sizeof buf, "%.*f", maxFrac, std::fabs(d));
    std::string digits = buf;
    // Drop trailing fraction zeros down to the minimum.
    if (const size_t dot = digits.find('.'); dot != std::string::npos) {
        size_t keep = digits.size();
        while (keep > dot + 1 + static_cast<size_t>(minFrac) && digits[keep - 1] == '0') --keep;
        // With no fraction left the point goes too: "2.000" with minimum 0 is cut to "2." and then
        // to "2".
        if (keep == dot + 1) keep = dot;
        digits.resize(keep);
    }
    // Pad the integer part.
    const size_t intLen = std::min(digits.find('.'), digits.size());
    if (intLen < static_cast<size_t>(m_minInt)) digits.insert(0, static_cast<size_t>(m_minInt) - intLen, '0');
    // With no required integer digits "0.5" becomes ".5", while a lone "0" stays.
    if (intLen == 1 && digits[0] == '0' && m_minInt == 0 && digits.size() > 1) digits.erase(0, 1);

    // A value that rounds to zero shows without a sign.
    const bool negative = d < 0 && digits.find_first_not_of("0.") != std::string::npos;
    std::string prefix, suffix;
    if (negative) {
        // Without a negative pattern the minus goes before the positive prefix, so "$#" shows -5
        // as "-$5".
        if (!m_negativeFormat.empty()) {
            affixes(m_negativeFormat, prefix, suffix);
        } else {
            affixes(m_positiveFormat, prefix, suffix);
            prefix = "-" + prefix;
        }
    } else {
        affixes(m_positiveFormat, prefix, suffix);
    }
    return prefix + digits + suffix;
}

bool NumberFormatter::getObjectValue(Value& out, const std::string& text, std::string* error) const {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    const std::string_view s = trim(text);
    if (s.empty()) {
        out = Value();
        return true;
    }
    double d = 0;
    if (s == kMinusInfinity) {
        d = -INFINITY;
    } else if (s == kPlusInfinity || s == "∞") {
        d = INFINITY;
    } else if (!m_zeroSymbol.empty() && s == m_zeroSymbol) {
        d = 0;
    } else {
        // Optional sign, digits, one separator, digits; nothing else.
        size_t i = 0;
        if (s[i] == '-' || s[i] == '+') ++i;
        size_t digitsSeen = 0, dots = 0;
        for (; i < s.size(); ++i) {
            if (s[i] >= '0' && s[i] <= '9')
                ++digitsSeen;
            else if (s[i] == '.' && ++dots == 1)
                continue;
            else
                return fail("Invalid number");
        }
        // A sign or a point alone passes the loop but holds no number.
        if (digitsSeen == 0) return fail("Invalid number");
        if (dots && !m_allowsFloats) return fail("Floating point numbers are not allowed");
        // strtod needs terminated text, which a trimmed view does not promise, hence the copy.
        d = std::strtod(std::string(s).c_str(), nullptr);
    }
    // The limits apply to the infinities and the zero symbol as well, since all branches meet
    // here.
    if (!m_minimum.isNilOrNull() && d < m_minimum.doubleValue()) return fail("Minimum exceeded");
    if (!m_maximum.isNilOrNull() && d > m_maximum.doubleValue()) return fail("Maximum exceeded");
    if (!m_allowsFloats && std::isfinite(d))
        out = Value(static_cast<long long>(d));
    else
        out = Value(d);
    return true;
}

// Texts such as "", "-" and "." pass because more typing can complete them. The limits are left to
// getObjectValue, except for a minus sign that the minimum rules out.
bool NumberFormatter::isPartialStringValid(const std::string& partial, std::string*, std::string*) const {
    if (!m_partialValidation) return true;
    const std::string_view s = partial;
    size_t i = 0;
    if (i < s.size() && s[i] == '-') {
        if (!m_minimum.isNilOrNull() && m_minimum.doubleValue() >= 0) return false;
        ++i;
    }
    size_t dots = 0;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') continue;
        if (s[i] == '.' && m_allowsFloats && ++dots == 1) continue;
        return false;
    }
    return true;
}

}  // namespace zarn::kit
