// The reference-counted value types (strings, numbers, booleans, data, arrays, dictionaries) that
// cross the system's interfaces, with C-style functions under the names the system's code uses.
//
// Ownership: a function named ...Create... or ...Copy... returns an object the caller releases
// (CFRelease); a ...Get... function returns a borrowed object valid while its owner lives.
// Reference counts are atomic, so an object may be retained and released on any thread; a mutable
// container must not be changed on one thread while another reads it. Containers always retain
// their keys and values (the callbacks arguments are accepted and ignored). CFRelease(NULL) and
// CFRetain(NULL) do nothing. Mutating an immutable object does nothing.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// Fixed-width names used throughout the system's code.
typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef unsigned long CFOptionFlags;

struct ZarnCFObject;
struct ZarnCFAllocator;
typedef const void* CFTypeRef;
typedef CFTypeRef CFPropertyListRef;
typedef const ZarnCFAllocator* CFAllocatorRef;
typedef const struct ZarnCFString* CFStringRef;
typedef struct ZarnCFString* CFMutableStringRef;
typedef const struct ZarnCFNumber* CFNumberRef;
typedef const struct ZarnCFBoolean* CFBooleanRef;
typedef const struct ZarnCFData* CFDataRef;
typedef struct ZarnCFData* CFMutableDataRef;
typedef const struct ZarnCFArray* CFArrayRef;
typedef struct ZarnCFArray* CFMutableArrayRef;
typedef const struct ZarnCFDictionary* CFDictionaryRef;
typedef struct ZarnCFDictionary* CFMutableDictionaryRef;
typedef const struct ZarnCFURL* CFURLRef;

// There is one allocator; every allocator argument may be NULL or this.
extern const CFAllocatorRef kCFAllocatorDefault;

struct CFRange {
    CFIndex location;
    CFIndex length;
};
inline CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }

enum { kCFNotFound = -1 };

typedef CFIndex CFComparisonResult;
enum { kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1 };
enum { kCFCompareCaseInsensitive = 1 };  // ASCII letters only

// ---- any object --------------------------------------------------------------------------------
CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);  // for tests and diagnostics
CFTypeID CFGetTypeID(CFTypeRef cf);      // 0 for NULL
// Equal type and value (numbers compare by numeric value; containers deeply). NULLs are equal
// only to each other.
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
CFHashCode CFHash(CFTypeRef cf);
// A readable description of any object (containers in property-list-like text).
CFStringRef CFCopyDescription(CFTypeRef cf);

CFTypeID CFStringGetTypeID();
CFTypeID CFNumberGetTypeID();
CFTypeID CFBooleanGetTypeID();
CFTypeID CFDataGetTypeID();
CFTypeID CFArrayGetTypeID();
CFTypeID CFDictionaryGetTypeID();
CFTypeID CFURLGetTypeID();

// ---- strings (UTF-8 inside) --------------------------------------------------------------------
typedef UInt32 CFStringEncoding;
enum : CFStringEncoding {
    kCFStringEncodingUTF8 = 1,
    kCFStringEncodingASCII = 2,      // 7-bit only; other bytes fail
    kCFStringEncodingISOLatin1 = 3,  // one byte per character U+0000..U+00FF
};
// The encoding the system's "system encoding" means here.
CFStringEncoding CFStringGetSystemEncoding();

// NULL when `cStr` is NULL or not valid in `encoding`.
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef s);
// printf-style: `format` is a printf format (no object conversions); NULL on a format error.
CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...);
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                                 CFStringRef format, va_list args);
// Length in UTF-16 units, as the system counts characters.
CFIndex CFStringGetLength(CFStringRef s);
// Bytes `length` characters may need in `encoding`, plus nothing for the terminator.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Copies the text with a terminating NUL; false (buffer holds "" when bufferSize > 0) when it
// does not fit or cannot be converted.
Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
// The UTF-8 text itself (borrowed) for UTF-8; NULL for other encodings.
const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding encoding);
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFOptionFlags options);
Boolean CFStringHasPrefix(CFStringRef s, CFStringRef prefix);
Boolean CFStringHasSuffix(CFStringRef s, CFStringRef suffix);
SInt32 CFStringGetIntValue(CFStringRef s);  // leading decimal integer, 0 when none

// A constant string for a literal: never freed, retain and release do nothing.
CFStringRef ZarnCFConstantString(const char* literal);
#define CFSTR(literal) ZarnCFConstantString("" literal "")

// ---- numbers -----------------------------------------------------------------------------------
// Integers are kept as 64 bits with a signed flag, reals as a double.
typedef CFIndex CFNumberType;
enum : CFNumberType {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
    // Unsigned forms (stored unsigned, 64 bits).
    kCFNumberUInt8Type = 100,
    kCFNumberUInt16Type = 101,
    kCFNumberUInt32Type = 102,
    kCFNumberUInt64Type = 103,
};
// NULL for a NULL pointer or unknown type.
CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* valuePtr);
// Converts to `type`; returns false when the value was not exactly representable (the
// converted, possibly truncated value is still stored) or `number` is NULL.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);
// kCFNumberSInt64Type, kCFNumberUInt64Type or kCFNumberFloat64Type.
CFNumberType CFNumberGetType(CFNumberRef number);
Boolean CFNumberIsFloatType(CFNumberRef number);
Boolean ZarnCFNumberIsUnsigned(CFNumberRef number);
CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void* context);

// ---- booleans ----------------------------------------------------------------------------------
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
Boolean CFBooleanGetValue(CFBooleanRef b);

// ---- data --------------------------------------------------------------------------------------
CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
CFDataRef CFDataCreateCopy(CFAllocatorRef alloc, CFDataRef data);
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);
CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity, CFDataRef data);
CFIndex CFDataGetLength(CFDataRef data);
const UInt8* CFDataGetBytePtr(CFDataRef data);
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data);
// Copies the bytes of `range`, clipped to the data.
void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer);
void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length);
void CFDataSetLength(CFMutableDataRef data, CFIndex length);  // new bytes are zero

// ---- arrays ------------------------------------------------------------------------------------
struct CFArrayCallBacks {
    CFIndex version;
};
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
CFArrayRef CFArrayCreateCopy(CFAllocatorRef alloc, CFArrayRef array);
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity, const CFArrayCallBacks* callBacks);
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity, CFArrayRef array);
CFIndex CFArrayGetCount(CFArrayRef array);
// NULL when the index is out of range.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void* value);
CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef array, CFRange range, const void* value);
// NULL values are not stored; out-of-range indices change nothing.
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value);
void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index);
void CFArrayRemoveAllValues(CFMutableArrayRef array);

// ---- dictionaries ------------------------------------------------------------------------------
// Keys compare with CFEqual/CFHash. Iteration follows insertion order.
struct CFDictionaryKeyCallBacks {
    CFIndex version;
};
struct CFDictionaryValueCallBacks {
    CFIndex version;
};
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
typedef void (*CFDictionaryApplierFunction)(const void* key, const void* value, void* context);

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);
CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef alloc, CFDictionaryRef dict);
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks);
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity, CFDictionaryRef dict);
CFIndex CFDictionaryGetCount(CFDictionaryRef dict);
// Borrowed; NULL when absent (or dict/key is NULL).
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key);
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value);
Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void* key);
// Fills `keys` and `values` (either may be NULL) with borrowed pointers, insertion order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values);
void CFDictionaryApplyFunction(CFDictionaryRef dict, CFDictionaryApplierFunction applier, void* context);
// Set: add or replace. Add: only when absent. Replace: only when present. NULL keys or values
// are not stored.
void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value);
void CFDictionaryAddValue(CFMutableDictionaryRef dict, const void* key, const void* value);
void CFDictionaryReplaceValue(CFMutableDictionaryRef dict, const void* key, const void* value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key);
void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict);

// ---- file URLs ---------------------------------------------------------------------------------
// A URL here is a file path (icons, settings files); it is not a property-list value.
typedef CFIndex CFURLPathStyle;
enum : CFURLPathStyle { kCFURLPOSIXPathStyle = 0 };
// NULL for a NULL or empty path.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory);
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory);
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle);
// Copies the path with a terminating NUL; false when it does not fit.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer, CFIndex maxBufLen);

// ---- property lists ----------------------------------------------------------------------------
typedef CFOptionFlags CFPropertyListMutabilityOptions;
enum : CFOptionFlags {
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2,
};
// A deep copy; containers (and data, with ...AndLeaves) mutable as asked. NULL for NULL.
CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef alloc, CFPropertyListRef plist,
                                               CFOptionFlags mutabilityOption);

// ---- C++ helpers for our own code ---------------------------------------------------------------
namespace zarn {

// Owns one reference. Adopts on construction (for Create/Copy results); CFRef<T>::retain() takes
// a new reference to a borrowed object.
template <typename T>
class CFRef {
public:
    CFRef() = default;
    explicit CFRef(T adopted) : m_ref(adopted) {}
    static CFRef retain(T borrowed) { return CFRef(borrowed ? static_cast<T>(CFRetain(borrowed)) : nullptr); }
    CFRef(const CFRef& o) : m_ref(o.m_ref) {
        if (m_ref) CFRetain(m_ref);
    }
    CFRef(CFRef&& o) noexcept : m_ref(std::exchange(o.m_ref, nullptr)) {}
    CFRef& operator=(CFRef o) noexcept {
        std::swap(m_ref, o.m_ref);
        return *this;
    }
    ~CFRef() {
        if (m_ref) CFRelease(m_ref);
    }
    T get() const { return m_ref; }
    explicit operator bool() const { return m_ref != nullptr; }
    // Gives up ownership: the caller now releases.
    [[nodiscard]] T release() { return std::exchange(m_ref, nullptr); }
    void reset(T adopted = nullptr) { CFRef(adopted).swap(*this); }
    void swap(CFRef& o) noexcept { std::swap(m_ref, o.m_ref); }

private:
    T m_ref = nullptr;
};

namespace cf {
// New string from UTF-8 text (caller releases); never NULL.
CFStringRef MakeString(std::string_view utf8);
// The string's UTF-8 text; "" for NULL or a non-string.
std::string ToStdString(CFTypeRef s);
// CFCopyDescription as text; "(null)" for NULL.
std::string Describe(CFTypeRef cf);
// A borrowed value of the given type from a dictionary, or NULL when absent or of another type.
CFStringRef GetString(CFDictionaryRef d, const char* key);
CFNumberRef GetNumber(CFDictionaryRef d, const char* key);
CFDictionaryRef GetDictionary(CFDictionaryRef d, const char* key);
CFArrayRef GetArray(CFDictionaryRef d, const char* key);
// Convenience setters (the value is created, stored and released).
void SetInt32(CFMutableDictionaryRef d, const char* key, int32_t v);
void SetInt64(CFMutableDictionaryRef d, const char* key, int64_t v);
void SetDouble(CFMutableDictionaryRef d, const char* key, double v);
void SetBool(CFMutableDictionaryRef d, const char* key, bool v);
void SetString(CFMutableDictionaryRef d, const char* key, std::string_view utf8);
}  // namespace cf

}  // namespace zarn
