// UTF-8, UTF-16 and UTF-32 converters with the results and flags of the Unicode reference routines.
#pragma once

#include <cstdint>

namespace TDPL {

using UTF32 = uint32_t;
using UTF16 = uint16_t;
using UTF8 = uint8_t;

enum ConversionResult {
    conversionOK = 0,     // the whole source was converted
    sourceExhausted = 1,  // a sequence is cut off at the end of the source
    targetExhausted = 2,  // no room for the next character; the source stops at its start
    sourceIllegal = 3,    // an illegal sequence; the source stops at its start
};

enum ConversionFlags {
    strictConversion = 0,
    // Surrogates and values above U+10FFFF in UTF-32 or UTF-8 become U+FFFD; unpaired surrogates in
    // UTF-16 are copied through.
    lenientConversion = 1,
};

// Each converts from *sourceStart up to sourceEnd into *targetStart up to targetEnd and leaves both
// pointers after what it consumed and wrote. Nothing is read or written outside the two ranges.
ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags);

// Whether the sequence at source (its length taken from the lead byte) lies before sourceEnd and
// is well-formed UTF-8 (shortest form, no surrogates, at most U+10FFFF).
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);
// Whether the `length` bytes at source are one well-formed sequence.
bool isLegalUTF8(const UTF8* source, int length);

}  // namespace TDPL
