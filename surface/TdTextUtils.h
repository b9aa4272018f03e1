// The wrapper's wide text type and its conversions from and to UTF-8, UTF-16 and UTF-32 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace NTandel {

// A wide (UTF-32) string that also builds from UTF-8, UTF-16 and UTF-32 text.
class tTdString : public std::wstring {
public:
    using std::wstring::wstring;
    tTdString() = default;
    tTdString(const std::wstring& s) : std::wstring(s) {}
    tTdString(std::wstring&& s) : std::wstring(std::move(s)) {}
    tTdString(const wchar_t* s) : std::wstring(s ? s : L"") {}
    tTdString(const char* utf8);
    tTdString(const unsigned short* utf16);
    tTdString(const unsigned int* utf32);

    std::string ToNarrow() const;       // UTF-8
    std::u16string ToShort() const;     // UTF-16
    explicit operator std::string() const { return ToNarrow(); }
};

// Conversions through a buffer of 4096 units of the target width, of which at most 4095 are filled:
// a longer result is cut at a whole character. All lenient (see TDPL.h); a source is read up to
// its terminating zero, or up to `length` units for the bounded forms, whichever comes first.
class TdTextUtils {
public:
    static constexpr size_t kMaxUnits = 4095;

    static tTdString NarrowTextToWideString(const char* utf8);
    static tTdString NarrowTextToWideString(const char* utf8, size_t length);
    static std::string WideTextToNarrowString(const wchar_t* wide);
    static std::string WideTextToNarrowString(const wchar_t* wide, size_t length);
    static tTdString ShortTextToWideString(const char16_t* utf16);
    static std::u16string WideTextToShortString(const wchar_t* wide);
    // UTF-32 to UTF-16 and back again (so surrogates and out-of-range values become U+FFFD).
    static tTdString Int32ArrayToTdString(const uint32_t* utf32);
};

}  // namespace NTandel
