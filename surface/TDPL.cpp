// TDPL.h.
#include "surface/TDPL.h"

namespace TDPL {
namespace {

constexpr UTF32 kReplacement = 0xFFFD;
constexpr UTF32 kMaxBmp = 0xFFFF;
constexpr UTF32 kMaxLegal = 0x10FFFF;
constexpr UTF32 kHighFirst = 0xD800, kHighLast = 0xDBFF;
constexpr UTF32 kLowFirst = 0xDC00, kLowLast = 0xDFFF;

bool isSurrogate(UTF32 c) { return c >= kHighFirst && c <= kLowLast; }
bool isHigh(UTF32 c) { return c >= kHighFirst && c <= kHighLast; }
bool isLow(UTF32 c) { return c >= kLowFirst && c <= kLowLast; }

// Continuation bytes that follow a lead byte (0 for ASCII and for stray continuation bytes, which
// isLegalUTF8 then refuses; 4 and 5 for the obsolete long forms, refused the same way).
int trailingBytes(UTF8 lead) {
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

// Decodes a sequence already checked by isLegalUTF8.
UTF32 decodeUTF8(const UTF8* s, int extra) {
    static constexpr UTF8 kLeadMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
    UTF32 c = s[0] & kLeadMask[extra];
    for (int i = 1; i <= extra; ++i) c = (c << 6) | (s[i] & 0x3F);
    return c;
}

int utf8Length(UTF32 c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    return 4;
}

void encodeUTF8(UTF32 c, int length, UTF8* out) {
    static constexpr UTF8 kFirstMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    for (int i = length - 1; i > 0; --i) {
        out[i] = UTF8(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = UTF8(c | kFirstMark[length]);
}

// A UTF-32 value as it should be written: itself, U+FFFD (lenient) or refused (strict: false).
bool legalise(UTF32& c, ConversionFlags flags) {
    if (isSurrogate(c) || c > kMaxLegal) {
        if (flags == strictConversion) return false;
        c = kReplacement;
    }
    return true;
}

// One character read from UTF-16: its value and its length in units, or a result that ends the
// conversion. A lone surrogate is refused when strict and passed through as itself when lenient.
ConversionResult nextUTF16(const UTF16* s, const UTF16* end, ConversionFlags flags, UTF32& c, int& length) {
    c = s[0];
    length = 1;
    if (isHigh(c)) {
        if (end - s < 2) return sourceExhausted;  // the pair is cut off
        if (isLow(s[1])) {
            c = ((c - kHighFirst) << 10) + (s[1] - kLowFirst) + 0x10000;
            length = 2;
        } else if (flags == strictConversion) {
            return sourceIllegal;
        }
    } else if (isLow(c) && flags == strictConversion) {
        return sourceIllegal;
    }
    return conversionOK;
}

// Writes a legal value as one unit or a surrogate pair; false when the target has no room.
bool putUTF16(UTF32 c, UTF16*& t, const UTF16* end) {
    const int units = c > kMaxBmp ? 2 : 1;
    if (end - t < units) return false;
    if (units == 1) {
        *t++ = UTF16(c);
    } else {
        c -= 0x10000;
        *t++ = UTF16(kHighFirst + (c >> 10));
        *t++ = UTF16(kLowFirst + (c & 0x3FF));
    }
    return true;
}

}  // namespace

bool isLegalUTF8(const UTF8* source, int length) {
    if (length < 1 || length > 4) return false;
    const UTF8 lead = source[0];
    // Continuation bytes after the second are plain 0x80-0xBF.
    for (int i = length - 1; i >= 2; --i)
        if (source[i] < 0x80 || source[i] > 0xBF) return false;
    if (length >= 2) {
        const UTF8 second = source[1];
        // A continuation byte whatever the lead (ED and F4 included), within the lead's range.
        if (second < 0x80 || second > 0xBF) return false;
        switch (lead) {
            case 0xE0: if (second < 0xA0) return false; break;  // overlong
            case 0xED: if (second > 0x9F) return false; break;  // surrogates
            case 0xF0: if (second < 0x90) return false; break;  // overlong
            case 0xF4: if (second > 0x8F) return false; break;  // above U+10FFFF
            default: break;
        }
    }
    if (lead >= 0x80 && lead < 0xC2) return false;  // continuation byte or overlong two-byte lead
    if (lead > 0xF4) return false;
    if (trailingBytes(lead) + 1 != length) return false;
    return true;
}

bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd) {
    if (source >= sourceEnd) return false;
    const int length = trailingBytes(*source) + 1;
    if (length > sourceEnd - source) return false;
    return isLegalUTF8(source, length);
}

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF32* s = *sourceStart;
    UTF16* t = *targetStart;
    while (s < sourceEnd) {
        UTF32 c = *s;
        if (!legalise(c, flags)) {
            result = sourceIllegal;
            break;
        }
        if (!putUTF16(c, t, targetEnd)) {
            result = targetExhausted;
            break;
        }
        ++s;
    }
    *sourceStart = s;
    *targetStart = t;
    return result;
}

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF16* s = *sourceStart;
    UTF32* t = *targetStart;
    while (s < sourceEnd) {
        UTF32 c = 0;
        int length = 0;
        if ((result = nextUTF16(s, sourceEnd, flags, c, length)) != conversionOK) break;
        if (t >= targetEnd) {
            result = targetExhausted;
            break;
        }
        *t++ = c;
        s += length;
    }
    *sourceStart = s;
    *targetStart = t;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF16* s = *sourceStart;
    UTF8* t = *targetStart;
    while (s < sourceEnd) {
        UTF32 c = 0;
        int units = 0;
        if ((result = nextUTF16(s, sourceEnd, flags, c, units)) != conversionOK) break;
        // An unpaired surrogate copied through leniently is written as its three-byte form.
        const int length = utf8Length(c);
        if (targetEnd - t < length) {
            result = targetExhausted;
            break;
        }
        encodeUTF8(c, length, t);
        t += length;
        s += units;
    }
    *sourceStart = s;
    *targetStart = t;
    return result;
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF32* s = *sourceStart;
    UTF8* t = *targetStart;
    while (s < sourceEnd) {
        UTF32 c = *s;
        if (!legalise(c, flags)) {
            result = sourceIllegal;
            break;
        }
        const int length = utf8Length(c);
        if (targetEnd - t < length) {
            result = targetExhausted;
            break;
        }
        encodeUTF8(c, length, t);
        t += length;
        ++s;
    }
    *sourceStart = s;
    *targetStart = t;
    return result;
}

namespace {

// One decoded UTF-8 character for the two converters from UTF-8: its value, its byte length, or a
// result that ends the conversion (source left at the sequence's start).
ConversionResult nextUTF8(const UTF8* s, const UTF8* end, UTF32& c, int& length) {
    const int extra = trailingBytes(*s);
    if (extra >= end - s) return sourceExhausted;
    if (!isLegalUTF8(s, extra + 1)) return sourceIllegal;
    c = decodeUTF8(s, extra);
    length = extra + 1;
    return conversionOK;
}

}  // namespace

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF8* s = *sourceStart;
    UTF16* t = *targetStart;
    while (s < sourceEnd) {
        UTF32 c = 0;
        int length = 0;
        if ((result = nextUTF8(s, sourceEnd, c, length)) != conversionOK) break;
        if (!legalise(c, flags)) {
            result = sourceIllegal;
            break;
        }
        if (!putUTF16(c, t, targetEnd)) {
            result = targetExhausted;
            break;
        }
        s += length;
    }
    *sourceStart = s;
    *targetStart = t;
    return result;
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF8* s = *sourceStart;
    UTF32* t = *targetStart;
    while (s < sourceEnd) {
        UTF32 c = 0;
        int length = 0;
        if ((result = nextUTF8(s, sourceEnd, c, length)) != conversionOK) break;
        if (!legalise(c, flags)) {
            result = sourceIllegal;
            break;
        }
        if (t >= targetEnd) {
            result = targetExhausted;
            break;
        }
        *t++ = c;
        s += length;
    }
    *sourceStart = s;
    *targetStart = t;
    return result;
}

}  // namespace TDPL
