// TdTextUtils.h.
#include "surface/TdTextUtils.h"

#include "surface/TDPL.h"

#include <cstring>
#include <vector>

namespace NTandel {
namespace {

// Wide strings are reinterpreted in place as TDPL::UTF32 and decoded units are cast back to
// wchar_t one for one, so a platform with a two-byte wchar_t must fail to build here.
static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32");

// The limit is tested before s[n] is read, so a bounded source needs no terminator; with SIZE_MAX
// the terminating zero is the only stop.
template <typename C>
size_t measure(const C* s, size_t limit) {
    size_t n = 0;
    while (n < limit && s[n] != 0) ++n;
    return n;
}

// Runs one TDPL converter into a buffer of at most kMaxUnits units (fewer when `length` source
// units cannot fill it: one source unit gives at most `perUnit` target units) and returns them.
template <typename To, typename From, typename Convert>
std::basic_string<To> convert(const From* source, size_t length, size_t perUnit, Convert fn) {
    if (!source || length == 0) return {};
    // Comparing first keeps length * perUnit from overflowing. Three source units at 4 each give
    // room for 12; 2000 give 8000, which the next line cuts to 4095.
    const size_t room = length >= TdTextUtils::kMaxUnits ? TdTextUtils::kMaxUnits : length * perUnit;
    std::vector<To> buffer(room < TdTextUtils::kMaxUnits ? room : TdTextUtils::kMaxUnits);
    const From* s = source;
    To* t = buffer.data();
    // The converter advances t past what it wrote, and nothing else is taken from the call, so if
    // it stops early the text converted so far is returned.
    fn(&s, source + length, &t, buffer.data() + buffer.size(), TDPL::lenientConversion);
    return std::basic_string<To>(buffer.data(), size_t(t - buffer.data()));
}

tTdString fromUtf32Units(const std::basic_string<TDPL::UTF32>& units) {
    tTdString out;
    out.resize(units.size());
    for (size_t i = 0; i < units.size(); ++i) out[i] = wchar_t(units[i]);
    return out;
}

}  // namespace

tTdString TdTextUtils::NarrowTextToWideString(const char* utf8) {
    return utf8 ? NarrowTextToWideString(utf8, std::strlen(utf8)) : tTdString();
}

// A zero byte inside `length` ends the text. One unit per byte is enough room, since a UTF-8
// character takes at least one byte.
tTdString TdTextUtils::NarrowTextToWideString(const char* utf8, size_t length) {
    if (!utf8) return {};
    const auto* s = reinterpret_cast<const TDPL::UTF8*>(utf8);
    return fromUtf32Units(convert<TDPL::UTF32>(s, measure(s, length), 1, TDPL::ConvertUTF8toUTF32));
}

std::string TdTextUtils::WideTextToNarrowString(const wchar_t* wide) {
    return wide ? WideTextToNarrowString(wide, SIZE_MAX) : std::string();
}

std::string TdTextUtils::WideTextToNarrowString(const wchar_t* wide, size_t length) {
    if (!wide) return {};
    const auto* s = reinterpret_cast<const TDPL::UTF32*>(wide);
    const auto bytes = convert<TDPL::UTF8>(s, measure(s, length), 4, TDPL::ConvertUTF32toUTF8);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

tTdString TdTextUtils::ShortTextToWideString(const char16_t* utf16) {
    if (!utf16) return {};
    const auto* s = reinterpret_cast<const TDPL::UTF16*>(utf16);
    return fromUtf32Units(convert<TDPL::UTF32>(s, measure(s, SIZE_MAX), 1, TDPL::ConvertUTF16toUTF32));
}

// Two units per character leave room for a surrogate pair: U+1F600 becomes D83D DE00.
std::u16string TdTextUtils::WideTextToShortString(const wchar_t* wide) {
    if (!wide) return {};
    const auto* s = reinterpret_cast<const TDPL::UTF32*>(wide);
    const auto units = convert<TDPL::UTF16>(s, measure(s, SIZE_MAX), 2, TDPL::ConvertUTF32toUTF16);
    return std::u16string(reinterpret_cast<const char16_t*>(units.data()), units.size());
}

// The unit limit applies to the UTF-16 stage too, so characters that need surrogate pairs count
// twice and at most 2047 of them come through.
tTdString TdTextUtils::Int32ArrayToTdString(const uint32_t* utf32) {
    if (!utf32) return {};
    const auto units = convert<TDPL::UTF16>(utf32, measure(utf32, SIZE_MAX), 2, TDPL::ConvertUTF32toUTF16);
    return fromUtf32Units(convert<TDPL::UTF32>(units.data(), units.size(), 1, TDPL::ConvertUTF16toUTF32));
}

tTdString::tTdString(const char* utf8) : std::wstring(TdTextUtils::NarrowTextToWideString(utf8)) {}

tTdString::tTdString(const unsigned short* utf16)
    : std::wstring(TdTextUtils::ShortTextToWideString(reinterpret_cast<const char16_t*>(utf16))) {}

tTdString::tTdString(const unsigned int* utf32) : std::wstring(TdTextUtils::Int32ArrayToTdString(utf32)) {}

// Passing size() only bounds the scan: a string holding a, zero, b still yields just "a".
std::string tTdString::ToNarrow() const { return TdTextUtils::WideTextToNarrowString(c_str(), size()); }

std::u16string tTdString::ToShort() const { return TdTextUtils::WideTextToShortString(c_str()); }

}  // namespace NTandel
