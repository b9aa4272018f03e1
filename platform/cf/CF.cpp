// The value types of CF.h: one C++ struct per type behind a common counted header.
#include "platform/cf/CF.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Numbering starts at 1 because CFGetTypeID answers 0 for null, so null matches none of these
// types.
enum TypeId : CFTypeID {
    kStringType = 1,
    kNumberType,
    kBooleanType,
    kDataType,
    kArrayType,
    kDictionaryType,
    kURLType,
};

}  // namespace

// Common header; every object starts with it (single inheritance, no virtual functions, so the
// object's address is its header's address).
struct ZarnCFObject {
    explicit ZarnCFObject(CFTypeID t, bool immortal = false) : type(t), immortal(immortal) {}
    // A new object starts with one reference, which belongs to whoever created it.
    std::atomic<long> refs{1};
    const CFTypeID type;
    // Retain and release skip an immortal object, so its count stays at 1 and it is not destroyed
    // through them.
    const bool immortal;
};

// Has no content: only its address is used, as the default allocator. The create functions here
// ignore the allocator they are given.
struct ZarnCFAllocator {};

// The text is fixed once the object exists. Callers of the constructor pass valid UTF-8, checked
// or repaired beforehand, and the length and conversion functions rely on that.
struct ZarnCFString : ZarnCFObject {
    explicit ZarnCFString(std::string s, bool immortal = false)
        : ZarnCFObject(kStringType, immortal), utf8(std::move(s)) {}
    std::string utf8;
};

// Holds a plain path, not an escaped URL. The bytes may come straight from the file system, so
// they need not be UTF-8.
struct ZarnCFURL : ZarnCFObject {
    explicit ZarnCFURL(std::string p) : ZarnCFObject(kURLType), path(std::move(p)) {}
    std::string path;
};

// kind says which one of i, u and d holds the value; the other two stay 0 and mean nothing.
struct ZarnCFNumber : ZarnCFObject {
    enum Kind { Signed, Unsigned, Real };
    ZarnCFNumber() : ZarnCFObject(kNumberType) {}
    Kind kind = Signed;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
};

// Made immortal by its constructor, which is why destroy() has no case for it.
struct ZarnCFBoolean : ZarnCFObject {
    explicit ZarnCFBoolean(bool v) : ZarnCFObject(kBooleanType, true), value(v) {}
    const bool value;
};

struct ZarnCFData : ZarnCFObject {
    // Mutability is fixed at creation and enforced by mutData(), not by the C++ type.
    explicit ZarnCFData(bool m) : ZarnCFObject(kDataType), isMutable(m) {}
    std::vector<UInt8> bytes;
    const bool isMutable;
};

// Owns one reference to each element. Whoever adds to values must bring a reference along, and the
// destructor gives them all back.
struct ZarnCFArray : ZarnCFObject {
    explicit ZarnCFArray(bool m) : ZarnCFObject(kArrayType), isMutable(m) {}
    ~ZarnCFArray() {
        for (CFTypeRef v : values) CFRelease(v);
    }
    std::vector<CFTypeRef> values;
    const bool isMutable;
};

namespace {
// Hash and equality go by value, so a lookup finds an entry through any key object of equal value.
// A key must therefore not change its value while it is in a dictionary, or its place in the index
// would be wrong.
struct KeyHash {
    size_t operator()(CFTypeRef k) const { return CFHash(k); }
};
struct KeyEq {
    bool operator()(CFTypeRef a, CFTypeRef b) const { return CFEqual(a, b); }
};
}  // namespace

// entries holds the pairs in insertion order and owns a reference to each key and value. index
// maps a key to its position in entries and borrows the same key pointer, so both must change
// together.
struct ZarnCFDictionary : ZarnCFObject {
    explicit ZarnCFDictionary(bool m) : ZarnCFObject(kDictionaryType), isMutable(m) {}
    ~ZarnCFDictionary() { clear(); }
    void clear() {
        for (auto& [k, v] : entries) {
            CFRelease(k);
            CFRelease(v);
        }
        entries.clear();
        index.clear();
    }
    // The pointer leads into entries and is good until the next set, remove or clear.
    const std::pair<CFTypeRef, CFTypeRef>* find(CFTypeRef key) const {
        auto it = index.find(key);
        return it == index.end() ? nullptr : &entries[it->second];
    }
    // Adds a pair at the end, or replaces the value of an equal key in place; a replaced entry
    // keeps its position and its original key object.
    void set(CFTypeRef key, CFTypeRef value) {
        auto it = index.find(key);
        // Retained before the old value is released: if both are the same object and this is its
        // last reference, the other order would destroy it.
        CFRetain(value);
        if (it != index.end()) {
            CFRelease(entries[it->second].second);
            entries[it->second].second = value;
            return;
        }
        // Only a new entry takes a reference to the key, because an existing one already has its
        // own.
        CFRetain(key);
        entries.emplace_back(key, value);
        index.emplace(key, entries.size() - 1);
    }
    // Keeps the order of the remaining pairs, at the cost of moving them and of a walk over the
    // whole index.
    void remove(CFTypeRef key) {
        auto it = index.find(key);
        if (it == index.end()) return;
        // The position and the pair are copied out first, since the two erasures below invalidate
        // the iterator and the slot.
        const size_t at = it->second;
        auto [k, v] = entries[at];
        index.erase(it);
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
        // Each later pair moved down one place. Removing position 1 of four turns positions 2 and
        // 3 into 1 and 2.
        for (auto& [ik, pos] : index)
            if (pos > at) --pos;
        // Released last, because the index may still need the key while its entry is being erased,
        // and this may be the key's final reference.
        CFRelease(k);
        CFRelease(v);
    }
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
    std::unordered_map<CFTypeRef, size_t, KeyHash, KeyEq> index;
    const bool isMutable;
};

namespace {

// The cast holds because every object begins with the common header.
const ZarnCFObject* obj(CFTypeRef cf) { return static_cast<const ZarnCFObject*>(cf); }

template <typename T>
const T* as(CFTypeRef cf, CFTypeID type) {
    // Gives null for a null object and for another type, so callers need one test for both. T must
    // be the struct that belongs to `type`; nothing here checks that pairing.
    return (cf && obj(cf)->type == type) ? static_cast<const T*>(cf) : nullptr;
}
template <typename T>
T* asMutable(CFTypeRef cf, CFTypeID type) {
    // Drops the const of the reference type; the mut functions below add the test that the object
    // was created mutable.
    return const_cast<T*>(as<T>(cf, type));
}

// These accessors are the type check of the public functions: a wrong or null argument turns into
// null here, and the caller then gives its neutral answer.
const ZarnCFString* str(CFTypeRef cf) { return as<ZarnCFString>(cf, kStringType); }
const ZarnCFNumber* num(CFTypeRef cf) { return as<ZarnCFNumber>(cf, kNumberType); }
const ZarnCFData* dat(CFTypeRef cf) { return as<ZarnCFData>(cf, kDataType); }
const ZarnCFArray* arr(CFTypeRef cf) { return as<ZarnCFArray>(cf, kArrayType); }
const ZarnCFDictionary* dict(CFTypeRef cf) { return as<ZarnCFDictionary>(cf, kDictionaryType); }
const ZarnCFURL* url(CFTypeRef cf) { return as<ZarnCFURL>(cf, kURLType); }
// An immutable object gives null as well, so a change asked of it does nothing instead of failing
// loudly. The same holds for arrays and dictionaries below.
ZarnCFData* mutData(CFTypeRef cf) {
    auto* d = asMutable<ZarnCFData>(cf, kDataType);
    return (d && d->isMutable) ? d : nullptr;
}
ZarnCFArray* mutArray(CFTypeRef cf) {
    auto* a = asMutable<ZarnCFArray>(cf, kArrayType);
    return (a && a->isMutable) ? a : nullptr;
}
ZarnCFDictionary* mutDict(CFTypeRef cf) {
    auto* d = asMutable<ZarnCFDictionary>(cf, kDictionaryType);
    return (d && d->isMutable) ? d : nullptr;
}

// ---- UTF-8 ----
// Decodes one code point; false on malformed input (overlong, surrogate, out of range).
bool decodeUtf8(const std::string& s, size_t& pos, uint32_t& cp) {
    // pos must be below s.size(). It moves only on success; after a failure cp may hold a partial
    // value.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    int n;
    uint32_t min;
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 1;
        cp = b0 & 0x1F;
        // The smallest value that needs this many bytes; anything below it is an overlong form.
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    // pos + n is the index of the last byte needed. For a three-byte lead at 0 in a two-byte
    // string, 0 + 2 >= 2 refuses it before any read past the end.
    if (pos + static_cast<size_t>(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
        const auto b = static_cast<unsigned char>(s[pos + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    pos += static_cast<size_t>(n) + 1;
    return true;
}

// The empty string is valid.
bool validUtf8(const std::string& s) {
    size_t pos = 0;
    uint32_t cp;
    while (pos < s.size())
        if (!decodeUtf8(s, pos, cp)) return false;
    return true;
}

// Picks the length by the value and writes the high bits first: 0xE9 becomes C3 A9. The value is
// not checked, so it must be a proper code point.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Bytes in `encoding` to UTF-8; false when they are not valid in it.
bool toUtf8(const char* bytes, size_t n, CFStringEncoding encoding, std::string& out) {
    out.clear();
    switch (encoding) {
    case kCFStringEncodingUTF8:
        // The bytes are copied first and checked afterwards, so out holds the bad bytes when the
        // answer is false.
        out.assign(bytes, n);
        return validUtf8(out);
    case kCFStringEncodingASCII:
        for (size_t k = 0; k < n; ++k) {
            // ASCII is already UTF-8, byte for byte, as long as the high bit is clear.
            if (static_cast<unsigned char>(bytes[k]) >= 0x80) return false;
            out += bytes[k];
        }
        return true;
    case kCFStringEncodingISOLatin1:
        // In Latin-1 the byte is the code point, so this cannot fail. That makes it the fallback
        // for bytes that are not UTF-8.
        for (size_t k = 0; k < n; ++k) appendUtf8(out, static_cast<unsigned char>(bytes[k]));
        return true;
    default:
        return false;
    }
}

// The reverse of toUtf8: false for an encoding it does not know and for a character that the
// encoding cannot hold. Nothing is replaced by a substitute.
bool fromUtf8(const std::string& s, CFStringEncoding encoding, std::string& out) {
    if (encoding == kCFStringEncodingUTF8) {
        out = s;
        return true;
    }
    // The first code point that no longer fits in the encoding; 0 marks an unknown encoding.
    const uint32_t limit = encoding == kCFStringEncodingASCII ? 0x80 : encoding == kCFStringEncodingISOLatin1 ? 0x100 : 0;
    if (!limit) return false;
    out.clear();
    size_t pos = 0;
    uint32_t cp;
    while (pos < s.size()) {
        // cp below the limit fits in one byte, so the cast below loses nothing.
        if (!decodeUtf8(s, pos, cp) || cp >= limit) return false;
        out += static_cast<char>(cp);
    }
    return true;
}

// Does not check the text: the caller passes valid UTF-8 and receives the first reference.
CFStringRef newString(std::string utf8) { return new ZarnCFString(std::move(utf8)); }

// The header has no virtual destructor, so the delete has to go through the concrete type. A new
// counted type needs a case here, or its objects would be leaked by the default.
void destroy(const ZarnCFObject* o) {
    switch (o->type) {
    case kStringType: delete static_cast<const ZarnCFString*>(o); break;
    case kNumberType: delete static_cast<const ZarnCFNumber*>(o); break;
    case kDataType: delete static_cast<const ZarnCFData*>(o); break;
    case kArrayType: delete static_cast<const ZarnCFArray*>(o); break;
    case kDictionaryType: delete static_cast<const ZarnCFDictionary*>(o); break;
    case kURLType: delete static_cast<const ZarnCFURL*>(o); break;
    default: break;  // booleans are immortal
    }
}

// ---- numbers ----
long double numericValue(const ZarnCFNumber* n) {
    // long double is used because a double cannot hold every 64-bit integer; where it has a 64-bit
    // mantissa, both integer kinds convert exactly.
    switch (n->kind) {
    case ZarnCFNumber::Signed: return static_cast<long double>(n->i);
    case ZarnCFNumber::Unsigned: return static_cast<long double>(n->u);
    case ZarnCFNumber::Real: return static_cast<long double>(n->d);
    }
    return 0;
}

// Orders two numbers by value whatever their kinds, as -1, 0 or 1. Integers are compared as
// integers; only a pair with a real in it goes through long double.
int compareNumbers(const ZarnCFNumber* a, const ZarnCFNumber* b) {
    if (a->kind == ZarnCFNumber::Signed && b->kind == ZarnCFNumber::Signed)
        return a->i < b->i ? -1 : a->i > b->i ? 1 : 0;
    if (a->kind == ZarnCFNumber::Unsigned && b->kind == ZarnCFNumber::Unsigned)
        return a->u < b->u ? -1 : a->u > b->u ? 1 : 0;
    if (a->kind != ZarnCFNumber::Real && b->kind != ZarnCFNumber::Real) {
        // One signed, one unsigned.
        const bool aSigned = a->kind == ZarnCFNumber::Signed;
        // A plain cast would make -1 equal to the largest unsigned value, so a negative s is
        // settled first, as the smaller. From 0 up the cast is exact.
        const int64_t s = aSigned ? a->i : b->i;
        const uint64_t u = aSigned ? b->u : a->u;
        int r = (s < 0 || static_cast<uint64_t>(s) < u) ? -1 : static_cast<uint64_t>(s) > u ? 1 : 0;
        // r was worked out as signed against unsigned, so it is turned round when b is the signed
        // one.
        return aSigned ? r : -r;
    }
    const long double x = numericValue(a), y = numericValue(b);
    // A NaN equals another NaN and sorts below everything else, which the plain comparisons under
    // this line would not give: they would report it equal to any number.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y) ? 0 : std::isnan(x) ? -1 : 1;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Numbers that compare equal across kinds need the same hash, so signed 5, unsigned 5 and 5.0 all
// use the key 5. Signed -1 and the largest unsigned value share a key too, which is merely a
// collision, since CFEqual tells them apart.
CFHashCode hashNumber(const ZarnCFNumber* n) {
    uint64_t key;
    switch (n->kind) {
    case ZarnCFNumber::Signed: key = static_cast<uint64_t>(n->i); break;
    case ZarnCFNumber::Unsigned: key = n->u; break;
    default: {
        const double d = n->d;
        // Only whole values from -2^63 up to but not including 2^64 can equal an integer kind.
        // Outside that range the casts below would be undefined, so the bits of the double serve
        // as the key.
        if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 18446744073709551616.0)
            key = d < 0 ? static_cast<uint64_t>(static_cast<int64_t>(d)) : static_cast<uint64_t>(d);
        else
            std::memcpy(&key, &d, sizeof key);
    }
    }
    return std::hash<uint64_t>{}(key);
}

// Width and signedness of the C integer that a number type stands for.
struct IntTarget {
    bool isSigned;
    int bits;
};

// Maps the type names to a width; long, long long and CFIndex count as 64 bits. False, with out
// untouched, for the float types and for unknown ones.
bool intTarget(CFNumberType t, IntTarget& out) {
    switch (t) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType: out = {true, 8}; return true;
    case kCFNumberSInt16Type:
    case kCFNumberShortType: out = {true, 16}; return true;
    case kCFNumberSInt32Type:
    case kCFNumberIntType: out = {true, 32}; return true;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType: out = {true, 64}; return true;
    case kCFNumberUInt8Type: out = {false, 8}; return true;
    case kCFNumberUInt16Type: out = {false, 16}; return true;
    case kCFNumberUInt32Type: out = {false, 32}; return true;
    case kCFNumberUInt64Type: out = {false, 64}; return true;
    default: return false;
    }
}

// is32 is set only when the answer is true.
bool isFloatTarget(CFNumberType t, bool& is32) {
    if (t == kCFNumberFloat32Type || t == kCFNumberFloatType) {
        is32 = true;
        return true;
    }
    if (t == kCFNumberFloat64Type || t == kCFNumberDoubleType) {
        is32 = false;
        return true;
    }
    return false;
}

// Stores the low t.bits of the value, so one that is too large wraps: 300 in 8 bits leaves 44.
// Signedness plays no part, as two's complement has the same low bits. memcpy puts no demand on
// the alignment of p.
void storeInt(void* p, IntTarget t, uint64_t bits) {
    switch (t.bits) {
    case 8: {
        uint8_t v = static_cast<uint8_t>(bits);
        std::memcpy(p, &v, 1);
        break;
    }
    case 16: {
        uint16_t v = static_cast<uint16_t>(bits);
        std::memcpy(p, &v, 2);
        break;
    }
    case 32: {
        uint32_t v = static_cast<uint32_t>(bits);
        std::memcpy(p, &v, 4);
        break;
    }
    default: std::memcpy(p, &bits, 8); break;
    }
}

// ---- description ----
void describe(CFTypeRef cf, std::string& out, int indent) {
    // Four spaces for each level. The opening bracket is written without it, because the caller
    // has already indented that line.
    const std::string pad(static_cast<size_t>(indent) * 4, ' ');
    if (!cf) {
        out += "(null)";
        return;
    }
    switch (CFGetTypeID(cf)) {
    case kStringType: {
        const std::string& s = str(cf)->utf8;
        // Starts false for the empty string, which is therefore quoted and stays visible as "".
        bool plain = !s.empty();
        // The cast to unsigned char is needed because isalnum is undefined for negative values,
        // which bytes above 0x7F may be as plain char.
        for (char c : s)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '/' || c == '-'))
                plain = false;
        if (plain) {
            out += s;
        } else {
            out += '"';
            for (char c : s) {
                // Escaping quotes and backslashes keeps the end of the quoted text unambiguous.
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            out += '"';
        }
        break;
    }
    case kNumberType: {
        const auto* n = num(cf);
        // Large enough for each form: a 64-bit integer takes at most 20 characters, and %.17g
        // about 24. Seventeen digits are enough to read the same double back.
        char buf[64];
        if (n->kind == ZarnCFNumber::Signed)
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n->i));
        else if (n->kind == ZarnCFNumber::Unsigned)
            std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n->u));
        else
            std::snprintf(buf, sizeof buf, "%.17g", n->d);
        out += buf;
        break;
    }
    case kBooleanType: out += CFBooleanGetValue(static_cast<CFBooleanRef>(cf)) ? "true" : "false"; break;
    case kDataType: {
        out += '<';
        // Two digits and the terminator need three bytes.
        char buf[4];
        for (UInt8 b : dat(cf)->bytes) {
            std::snprintf(buf, sizeof buf, "%02x", b);
            out += buf;
        }
        out += '>';
        break;
    }
    case kArrayType: {
        out += "(\n";
        for (CFTypeRef v : arr(cf)->values) {
            out += pad + "    ";
            // The element sits one level deeper, and its own closing bracket uses that deeper
            // indent.
            describe(v, out, indent + 1);
            out += ",\n";
        }
        out += pad + ")";
        break;
    }
    case kDictionaryType: {
        out += "{\n";
        // Pairs come out in the order in which they were first inserted.
        for (auto& [k, v] : dict(cf)->entries) {
            out += pad + "    ";
            describe(k, out, indent + 1);
            out += " = ";
            describe(v, out, indent + 1);
            out += ";\n";
        }
        out += pad + "}";
        break;
    }
    // The path is written as it is, without percent-escapes.
    case kURLType: out += "file://" + url(cf)->path; break;
    default: out += "<unknown>"; break;
    }
}

const ZarnCFAllocator g_allocator{};
// The two boolean objects of the program; CFEqual relies on there being one object for each value.
const ZarnCFBoolean g_true(true);
const ZarnCFBoolean g_false(false);

}  // namespace

const CFAllocatorRef kCFAllocatorDefault = &g_allocator;
const CFBooleanRef kCFBooleanTrue = &g_true;
const CFBooleanRef kCFBooleanFalse = &g_false;
// The callback tables carry nothing: the create functions ignore them, and containers retain their
// contents and compare them by value whichever table is passed.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

// ---- any object --------------------------------------------------------------------------------
CFTypeRef CFRetain(CFTypeRef cf) {
    // Relaxed order is enough, as the caller already holds a reference and nothing is read on the
    // strength of the new count.
    if (cf && !obj(cf)->immortal) const_cast<ZarnCFObject*>(obj(cf))->refs.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

// Null and immortal objects are ignored, so callers may release either without a test.
void CFRelease(CFTypeRef cf) {
    if (!cf || obj(cf)->immortal) return;
    // fetch_sub gives the count before the subtraction, so 1 means that this was the last
    // reference. The acquire-release order makes the other threads' earlier work on the object
    // visible before it is destroyed.
    if (const_cast<ZarnCFObject*>(obj(cf))->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(obj(cf));
}

// A momentary value when other threads share the object. Null gives 0 and an immortal object the
// largest CFIndex.
CFIndex CFGetRetainCount(CFTypeRef cf) {
    if (!cf) return 0;
    if (obj(cf)->immortal) return std::numeric_limits<CFIndex>::max();
    return obj(cf)->refs.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? obj(cf)->type : 0; }

// Compares by value and, for containers, recursively. Different types are unequal, except that the
// number kinds share one type and compare by value.
Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    // Covers two nulls as well, so the next line has to deal with a single null only.
    if (a == b) return true;
    if (!a || !b || CFGetTypeID(a) != CFGetTypeID(b)) return false;
    switch (CFGetTypeID(a)) {
    case kStringType: return str(a)->utf8 == str(b)->utf8;
    case kURLType: return url(a)->path == url(b)->path;
    case kNumberType: return compareNumbers(num(a), num(b)) == 0;
    case kBooleanType: return false;  // the two booleans are distinct objects
    case kDataType: return dat(a)->bytes == dat(b)->bytes;
    case kArrayType: {
        const auto &x = arr(a)->values, &y = arr(b)->values;
        if (x.size() != y.size()) return false;
        // Array elements must match position by position.
        for (size_t k = 0; k < x.size(); ++k)
            if (!CFEqual(x[k], y[k])) return false;
        return true;
    }
    case kDictionaryType: {
        const auto *x = dict(a), *y = dict(b);
        if (x->entries.size() != y->entries.size()) return false;
        // Order does not count here. Keys are unique within a dictionary, so equal sizes and a
        // match in y for each key of x are enough, with no need for a second pass the other way.
        for (auto& [k, v] : x->entries) {
            auto* e = y->find(k);
            if (!e || !CFEqual(v, e->second)) return false;
        }
        return true;
    }
    }
    return false;
}

// Must agree with CFEqual: a change to equality for a type needs a matching change here, or
// dictionary lookups would miss equal keys.
CFHashCode CFHash(CFTypeRef cf) {
    switch (CFGetTypeID(cf)) {
    case 0: return 0;
    case kStringType: return std::hash<std::string>{}(str(cf)->utf8);
    case kURLType: return std::hash<std::string>{}(url(cf)->path);
    case kNumberType: return hashNumber(num(cf));
    case kBooleanType: return CFBooleanGetValue(static_cast<CFBooleanRef>(cf)) ? 1 : 2;
    case kDataType: {
        const auto& b = dat(cf)->bytes;
        // The bytes are viewed as characters so that the library's hash covers the contents,
        // without a copy.
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    // Containers hash to their element count. Equal ones have equal counts, so the rule holds, but
    // all arrays of one size collide when used as keys.
    case kArrayType: return arr(cf)->values.size();
    case kDictionaryType: return dict(cf)->entries.size();
    }
    return 0;
}

CFStringRef CFCopyDescription(CFTypeRef cf) {
    std::string out;
    describe(cf, out, 0);
    return newString(std::move(out));
}

CFTypeID CFStringGetTypeID() { return kStringType; }
CFTypeID CFNumberGetTypeID() { return kNumberType; }
CFTypeID CFBooleanGetTypeID() { return kBooleanType; }
CFTypeID CFDataGetTypeID() { return kDataType; }
CFTypeID CFArrayGetTypeID() { return kArrayType; }
CFTypeID CFDictionaryGetTypeID() { return kDictionaryType; }
CFTypeID CFURLGetTypeID() { return kURLType; }

// ---- strings -----------------------------------------------------------------------------------
CFStringEncoding CFStringGetSystemEncoding() { return kCFStringEncodingUTF8; }

// Null for a null pointer, an unknown encoding, or bytes that are not valid in the encoding. The
// caller owns the result.
CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    if (!cStr) return nullptr;
    std::string s;
    if (!toUtf8(cStr, std::strlen(cStr), encoding, s)) return nullptr;
    return newString(std::move(s));
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean) {
    // A null pointer is accepted with a length of 0 and gives an empty string.
    if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
    std::string s;
    // The length is explicit, so zero bytes inside the text are kept, unlike with a C string.
    if (!toUtf8(reinterpret_cast<const char*>(bytes), static_cast<size_t>(numBytes), encoding, s)) return nullptr;
    return newString(std::move(s));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef s) {
    // A string does not change after creation, so a copy is the same object with one more
    // reference. The caller releases it like a true copy.
    return str(s) ? static_cast<CFStringRef>(CFRetain(s)) : nullptr;
}

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format, va_list args) {
    if (!str(format)) return nullptr;
    va_list copy;
    // The text is formatted twice, once to measure and once to write. The first run uses up its
    // argument list, so it gets a copy and args stays fresh for the second.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, str(format)->utf8.c_str(), copy);
    va_end(copy);
    if (n < 0) return nullptr;
    // One extra byte for the terminator that vsnprintf writes; the resize below takes it off
    // again.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), str(format)->utf8.c_str(), args);
    out.resize(static_cast<size_t>(n));
    if (!validUtf8(out)) {
        // %s of non-UTF-8 bytes: keep the text readable rather than fail.
        std::string fixed;
        // Every byte becomes one character as in Latin-1, including the bytes of sequences that
        // were valid on their own.
        for (char c : out) appendUtf8(fixed, static_cast<unsigned char>(c));
        out.swap(fixed);
    }
    return newString(std::move(out));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef options, CFStringRef format, ...) {
    va_list args;
    va_start(args, format);
    CFStringRef s = CFStringCreateWithFormatAndArguments(alloc, options, format, args);
    va_end(args);
    return s;
}

// Counts UTF-16 units, not bytes or code points.
CFIndex CFStringGetLength(CFStringRef s) {
    if (!str(s)) return 0;
    const std::string& u = str(s)->utf8;
    CFIndex n = 0;
    size_t pos = 0;
    uint32_t cp;
    while (pos < u.size()) {
        if (!decodeUtf8(u, pos, cp)) break;  // never: validated on creation
        // A code point from 0x10000 up takes a surrogate pair in UTF-16. One of 0x61, one of
        // 0x20AC and one of 0x1F600 give 1 + 1 + 2 = 4, although they fill 8 bytes.
        n += cp >= 0x10000 ? 2 : 1;
    }
    return n;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    if (length < 0) return 0;
    // One UTF-16 unit needs at most three bytes of UTF-8; a surrogate pair needs four for its two
    // units. The terminator is not included, so a buffer for CFStringGetCString needs one byte
    // more.
    return encoding == kCFStringEncodingUTF8 ? length * 3 : length;
}

Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    if (!buffer || bufferSize <= 0) return false;
    // From here on a failure leaves an empty string in the buffer rather than old content.
    buffer[0] = '\0';
    if (!str(s)) return false;
    std::string out;
    if (!fromUtf8(str(s)->utf8, encoding, out)) return false;
    // The text must fit together with its terminator; it is refused rather than cut short.
    if (static_cast<uint64_t>(out.size()) + 1 > static_cast<uint64_t>(bufferSize)) return false;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
}

// The pointer belongs to the string and is good for as long as the string lives. Other encodings
// give null because no converted copy is kept, so the caller has to go through CFStringGetCString.
const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding encoding) {
    if (!str(s) || encoding != kCFStringEncodingUTF8) return nullptr;
    return str(s)->utf8.c_str();
}

// Compares byte by byte, which for UTF-8 gives the same order as comparing code points.
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFOptionFlags options) {
    // Null or another type counts as the empty string. The conditional yields a temporary in
    // either case, and binding it to the reference keeps it alive to the end of the function.
    const std::string& x = str(a) ? str(a)->utf8 : std::string();
    const std::string& y = str(b) ? str(b)->utf8 : std::string();
    const size_t n = std::min(x.size(), y.size());
    for (size_t k = 0; k < n; ++k) {
        auto c = static_cast<unsigned char>(x[k]), d = static_cast<unsigned char>(y[k]);
        // Only the letters A to Z are folded, so accented letters still differ by case.
        if (options & kCFCompareCaseInsensitive) {
            if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
            if (d >= 'A' && d <= 'Z') d = static_cast<unsigned char>(d + 32);
        }
        if (c != d) return c < d ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
    // One text is the beginning of the other here, and the shorter sorts first.
    if (x.size() == y.size()) return kCFCompareEqualTo;
    return x.size() < y.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}

Boolean CFStringHasPrefix(CFStringRef s, CFStringRef prefix) {
    if (!str(s) || !str(prefix)) return false;
    // compare limits the piece to what s has, so a shorter s is simply unequal. An empty prefix
    // matches every string.
    return str(s)->utf8.compare(0, str(prefix)->utf8.size(), str(prefix)->utf8) == 0;
}

Boolean CFStringHasSuffix(CFStringRef s, CFStringRef suffix) {
    if (!str(s) || !str(suffix)) return false;
    const std::string &x = str(s)->utf8, &y = str(suffix)->utf8;
    // The size test comes first because the subtraction would wrap around for a longer suffix.
    return x.size() >= y.size() && x.compare(x.size() - y.size(), y.size(), y) == 0;
}

// Reads a leading decimal number and ignores what follows: "12abc" gives 12, and text without a
// number gives 0.
SInt32 CFStringGetIntValue(CFStringRef s) {
    if (!str(s)) return 0;
    const char* p = str(s)->utf8.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    // Parsed in a wider type so that a value outside 32 bits can be clamped to the nearest limit
    // below; strtoll itself stops at the limits of long long.
    const long long v = std::strtoll(p, &end, 10);
    if (end == p) return 0;
    if (v > std::numeric_limits<SInt32>::max()) return std::numeric_limits<SInt32>::max();
    if (v < std::numeric_limits<SInt32>::min()) return std::numeric_limits<SInt32>::min();
    return static_cast<SInt32>(v);
}

// Gives the same immortal object for the same text each time, so repeated uses create nothing new
// and the result needs no release. A null literal shares the object of "".
CFStringRef ZarnCFConstantString(const char* literal) {
    static std::mutex lock;
    static auto* table = new std::map<std::string, ZarnCFString*, std::less<>>();  // never freed: constants live forever
    if (!literal) literal = "";
    // Held over both lookup and insertion, so that two threads asking for a new text cannot create
    // it twice.
    std::lock_guard<std::mutex> g(lock);
    auto it = table->find(std::string_view(literal));
    if (it != table->end()) return it->second;
    std::string s;
    // Bytes that are not UTF-8 are read as Latin-1 instead, so that a constant always yields a
    // string.
    if (!toUtf8(literal, std::strlen(literal), kCFStringEncodingUTF8, s))
        toUtf8(literal, std::strlen(literal), kCFStringEncodingISOLatin1, s);
    auto* created = new ZarnCFString(std::move(s), true);
    // The key is the literal as passed, not the converted text, so that the next lookup with the
    // same bytes finds it.
    table->emplace(literal, created);
    return created;
}

// ---- numbers -----------------------------------------------------------------------------------
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
    if (!valuePtr) return nullptr;
    // Held by a unique_ptr so that an unknown type frees it on the early return.
    auto n = std::make_unique<ZarnCFNumber>();
    IntTarget t;
    bool is32;
    if (intTarget(type, t)) {
        // valuePtr must point to a value of exactly the named type. Narrow values are widened to
        // 64 bits with their sign, so the original width is not remembered.
        if (t.isSigned) {
            n->kind = ZarnCFNumber::Signed;
            switch (t.bits) {
            case 8: n->i = *static_cast<const int8_t*>(valuePtr); break;
            case 16: n->i = *static_cast<const int16_t*>(valuePtr); break;
            case 32: n->i = *static_cast<const int32_t*>(valuePtr); break;
            default: n->i = *static_cast<const int64_t*>(valuePtr); break;
            }
        } else {
            n->kind = ZarnCFNumber::Unsigned;
            switch (t.bits) {
            case 8: n->u = *static_cast<const uint8_t*>(valuePtr); break;
            case 16: n->u = *static_cast<const uint16_t*>(valuePtr); break;
            case 32: n->u = *static_cast<const uint32_t*>(valuePtr); break;
            default: n->u = *static_cast<const uint64_t*>(valuePtr); break;
            }
        }
    } else if (isFloatTarget(type, is32)) {
        n->kind = ZarnCFNumber::Real;
        // A float widens to double without loss.
        n->d = is32 ? static_cast<double>(*static_cast<const float*>(valuePtr)) : *static_cast<const double*>(valuePtr);
    } else {
        return nullptr;
    }
    return n.release();
}

// Converts to the requested type and tells whether the value survived unchanged. The converted
// value is stored even when it did not: 300 read as an 8-bit integer stores 44 and returns false.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
    const ZarnCFNumber* n = num(number);
    if (!n || !valuePtr) return false;
    IntTarget t;
    bool is32;
    if (isFloatTarget(type, is32)) {
        const long double v = numericValue(n);
        if (is32) {
            const float f = static_cast<float>(v);
            std::memcpy(valuePtr, &f, sizeof f);
            // Converting back shows whether rounding changed anything: 0.5 survives as a float,
            // the double nearest 0.1 does not. NaN is let through explicitly because it never
            // equals itself.
            return std::isnan(v) || static_cast<long double>(f) == v;
        }
        const double d = static_cast<double>(v);
        std::memcpy(valuePtr, &d, sizeof d);
        return std::isnan(v) || static_cast<long double>(d) == v;
    }
    if (!intTarget(type, t)) return false;
    // The value as (negative flag, magnitude bits) so every comparison is exact.
    bool exact = true;
    bool negative = false;
    uint64_t bits = 0;
    switch (n->kind) {
    case ZarnCFNumber::Signed:
        negative = n->i < 0;
        // A negative value keeps its two's complement pattern, whose low bits are right for every
        // narrower width; the flag remembers the sign.
        bits = static_cast<uint64_t>(n->i);
        break;
    case ZarnCFNumber::Unsigned: bits = n->u; break;
    case ZarnCFNumber::Real: {
        double d = n->d;
        // An integer cannot express NaN, so 0 is stored and reported as inexact.
        if (std::isnan(d)) {
            exact = false;
            d = 0;
        }
        // Fractions are cut toward zero, so -2.7 becomes -2, and the result is marked inexact.
        const double tr = std::trunc(d);
        if (tr != d) exact = false;
        // Values beyond the 64-bit ranges are pinned to the nearest limit first, because
        // converting them directly would be undefined.
        if (tr < -9223372036854775808.0) {
            negative = true;
            bits = static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
            exact = false;
        } else if (tr >= 18446744073709551616.0) {
            bits = std::numeric_limits<uint64_t>::max();
            exact = false;
        } else if (tr < 0) {
            negative = true;
            // A negative double goes through int64_t, since converting it straight to an unsigned
            // type is undefined.
            bits = static_cast<uint64_t>(static_cast<int64_t>(tr));
        } else {
            bits = static_cast<uint64_t>(tr);
        }
        break;
    }
    }
    if (t.isSigned) {
        // For 8 bits this is 128 - 1 = 127, and min becomes -128. The 64-bit case is separate
        // because shifting 1 into the sign and subtracting would overflow.
        const int64_t max = t.bits == 64 ? std::numeric_limits<int64_t>::max() : (int64_t{1} << (t.bits - 1)) - 1;
        const int64_t min = -max - 1;
        if (negative) {
            // bits holds the pattern of a negative int64_t here, so the cast brings the true value
            // back.
            if (static_cast<int64_t>(bits) < min) exact = false;
        } else if (bits > static_cast<uint64_t>(max)) {
            exact = false;
        }
    } else {
        // Shifting by 64 would be undefined, hence the separate case for the full width.
        const uint64_t max = t.bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << t.bits) - 1;
        if (negative || bits > max) exact = false;
    }
    storeInt(valuePtr, t, bits);
    return exact;
}

// Names the stored kind, not the type given at creation: a number made from an 8-bit integer
// reports the signed 64-bit type. Null or another type gives 0.
CFNumberType CFNumberGetType(CFNumberRef number) {
    const ZarnCFNumber* n = num(number);
    if (!n) return 0;
    return n->kind == ZarnCFNumber::Real ? kCFNumberFloat64Type
           : n->kind == ZarnCFNumber::Unsigned ? kCFNumberUInt64Type
                                               : kCFNumberSInt64Type;
}

Boolean CFNumberIsFloatType(CFNumberRef number) { return num(number) && num(number)->kind == ZarnCFNumber::Real; }

Boolean ZarnCFNumberIsUnsigned(CFNumberRef number) {
    return num(number) && num(number)->kind == ZarnCFNumber::Unsigned;
}

CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void*) {
    // A missing number sorts before any number, and two missing ones are equal.
    if (!num(a) || !num(b)) return num(a) ? kCFCompareGreaterThan : num(b) ? kCFCompareLessThan : kCFCompareEqualTo;
    return compareNumbers(num(a), num(b));
}

// ---- booleans ----------------------------------------------------------------------------------
Boolean CFBooleanGetValue(CFBooleanRef b) {
    // Null and objects of another type read as false.
    auto* o = as<ZarnCFBoolean>(b, kBooleanType);
    return o && o->value;
}

// ---- data --------------------------------------------------------------------------------------
CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    // A null pointer is accepted with a length of 0 and gives empty data.
    if (length < 0 || (!bytes && length > 0)) return nullptr;
    auto* d = new ZarnCFData(false);
    d->bytes.assign(bytes, bytes + length);
    return d;
}

CFDataRef CFDataCreateCopy(CFAllocatorRef a, CFDataRef data) {
    if (!dat(data)) return nullptr;
    // Unlike a string, data is really copied: the source may be mutable, and the copy must not
    // follow its changes.
    return CFDataCreate(a, dat(data)->bytes.data(), static_cast<CFIndex>(dat(data)->bytes.size()));
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
    auto* d = new ZarnCFData(true);
    // The capacity is a hint and no limit on growth. Values of 2^30 and above are ignored, so that
    // a wild hint does not reserve that much memory.
    if (capacity > 0 && capacity < (CFIndex{1} << 30)) d->bytes.reserve(static_cast<size_t>(capacity));
    return d;
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef data) {
    auto* d = new ZarnCFData(true);
    // Without valid source data the result is an empty mutable object rather than null.
    if (dat(data)) d->bytes = dat(data)->bytes;
    return d;
}

CFIndex CFDataGetLength(CFDataRef data) { return dat(data) ? static_cast<CFIndex>(dat(data)->bytes.size()) : 0; }
// The pointer leads into the object's own storage, so appending, resizing or the final release
// invalidates it. The mutable variant below has the same limit.
const UInt8* CFDataGetBytePtr(CFDataRef data) { return dat(data) ? dat(data)->bytes.data() : nullptr; }
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data) { return mutData(data) ? mutData(data)->bytes.data() : nullptr; }

// Copies what the range and the data have in common: from 10 bytes, location 8 with length 5
// copies 2. The count is not reported, so the caller has to compare with the length itself.
void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer) {
    if (!dat(data) || !buffer || range.location < 0 || range.length <= 0) return;
    const auto& b = dat(data)->bytes;
    const uint64_t start = static_cast<uint64_t>(range.location);
    // Keeps the subtraction below from wrapping around.
    if (start >= b.size()) return;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(range.length), b.size() - start);
    std::memcpy(buffer, b.data() + start, n);
}

void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length) {
    if (!mutData(data) || !bytes || length <= 0) return;
    // The bytes must not lie inside this same data object, because the insertion may move its
    // storage.
    mutData(data)->bytes.insert(mutData(data)->bytes.end(), bytes, bytes + length);
}

void CFDataSetLength(CFMutableDataRef data, CFIndex length) {
    if (!mutData(data) || length < 0) return;
    // Growing fills the new bytes with zeros; shrinking cuts off the end.
    mutData(data)->bytes.resize(static_cast<size_t>(length), 0);
}

// ---- arrays ------------------------------------------------------------------------------------
CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks*) {
    auto* a = new ZarnCFArray(false);
    for (CFIndex k = 0; values && k < numValues; ++k)
        if (values[k]) a->values.push_back(CFRetain(values[k]));
    return a;
}

// A shallow copy: the new array holds its own references to the same elements. Without a valid
// source it is empty.
CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef array) {
    auto* a = new ZarnCFArray(false);
    if (arr(array))
        for (CFTypeRef v : arr(array)->values) a->values.push_back(CFRetain(v));
    return a;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks*) {
    return new ZarnCFArray(true);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef array) {
    auto* a = new ZarnCFArray(true);
    if (arr(array))
        for (CFTypeRef v : arr(array)->values) a->values.push_back(CFRetain(v));
    return a;
}

CFIndex CFArrayGetCount(CFArrayRef array) { return arr(array) ? static_cast<CFIndex>(arr(array)->values.size()) : 0; }

// The element is lent, not handed over: a caller that keeps it beyond the array's next change must
// retain it.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    if (!arr(array) || index < 0 || static_cast<size_t>(index) >= arr(array)->values.size()) return nullptr;
    return arr(array)->values[static_cast<size_t>(index)];
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef array, CFRange range, const void* value) {
    if (!arr(array) || range.location < 0 || range.length < 0) return kCFNotFound;
    const auto& v = arr(array)->values;
    // Two non-negative 64-bit lengths cannot overflow an unsigned sum, so a very long range simply
    // ends at the last element. A start past the end gives an empty loop.
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(range.location) + static_cast<uint64_t>(range.length),
                                            v.size());
    for (uint64_t k = static_cast<uint64_t>(range.location); k < end; ++k)
        if (CFEqual(v[k], value)) return static_cast<CFIndex>(k);
    return kCFNotFound;
}

Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void* value) {
    return CFArrayGetFirstIndexOfValue(array, range, value) != kCFNotFound;
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
    // A null value or an immutable array makes this a silent no-op.
    if (mutArray(array) && value) mutArray(array)->values.push_back(CFRetain(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value) {
    auto* a = mutArray(array);
    // An index equal to the count is allowed and appends; anything above it is ignored.
    if (!a || !value || index < 0 || static_cast<size_t>(index) > a->values.size()) return;
    a->values.insert(a->values.begin() + index, CFRetain(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value) {
    auto* a = mutArray(array);
    if (!a || !value || index < 0 || static_cast<size_t>(index) > a->values.size()) return;
    // Setting one place past the end grows the array by one.
    if (static_cast<size_t>(index) == a->values.size()) {
        a->values.push_back(CFRetain(value));
        return;
    }
    // Retained first, in case value is the very object being replaced and the array holds its last
    // reference.
    CFRetain(value);
    CFRelease(a->values[static_cast<size_t>(index)]);
    a->values[static_cast<size_t>(index)] = value;
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index) {
    auto* a = mutArray(array);
    if (!a || index < 0 || static_cast<size_t>(index) >= a->values.size()) return;
    // The pointer is saved before the slot disappears, and the release comes once the array no
    // longer refers to the element.
    CFTypeRef v = a->values[static_cast<size_t>(index)];
    a->values.erase(a->values.begin() + index);
    CFRelease(v);
}

void CFArrayRemoveAllValues(CFMutableArrayRef array) {
    auto* a = mutArray(array);
    if (!a) return;
    std::vector<CFTypeRef> old;
    // The array is already empty when the releases start, so it does not hold pointers to
    // destroyed elements meanwhile.
    old.swap(a->values);
    for (CFTypeRef v : old) CFRelease(v);
}

// ---- dictionaries ------------------------------------------------------------------------------
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks*, const CFDictionaryValueCallBacks*) {
    auto* d = new ZarnCFDictionary(false);
    for (CFIndex k = 0; keys && values && k < numValues; ++k)
        if (keys[k] && values[k]) d->set(keys[k], values[k]);
    return d;
}

// Copies the pairs through set(), which rebuilds the index and takes new references; keys and
// values themselves are shared with the source.
CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef source) {
    auto* d = new ZarnCFDictionary(false);
    if (dict(source))
        for (auto& [k, v] : dict(source)->entries) d->set(k, v);
    return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*) {
    return new ZarnCFDictionary(true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef source) {
    auto* d = new ZarnCFDictionary(true);
    if (dict(source))
        for (auto& [k, v] : dict(source)->entries) d->set(k, v);
    return d;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef d) { return dict(d) ? static_cast<CFIndex>(dict(d)->entries.size()) : 0; }

// The value is lent, as with arrays. Null can only mean that the key is absent, because null
// values are not stored.
const void* CFDictionaryGetValue(CFDictionaryRef d, const void* key) {
    if (!dict(d) || !key) return nullptr;
    auto* e = dict(d)->find(key);
    return e ? e->second : nullptr;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef d, const void* key, const void** value) {
    const void* v = CFDictionaryGetValue(d, key);
    // When the key is absent, the caller's variable keeps its old content.
    if (v && value) *value = v;
    return v != nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef d, const void* key) { return CFDictionaryGetValue(d, key) != nullptr; }

// Each non-null array must have room for CFDictionaryGetCount entries. A key and its value land at
// the same index, and both are lent without a retain.
void CFDictionaryGetKeysAndValues(CFDictionaryRef d, const void** keys, const void** values) {
    if (!dict(d)) return;
    size_t k = 0;
    for (auto& [key, value] : dict(d)->entries) {
        if (keys) keys[k] = key;
        if (values) values[k] = value;
        ++k;
    }
}

void CFDictionaryApplyFunction(CFDictionaryRef d, CFDictionaryApplierFunction applier, void* context) {
    if (!dict(d) || !applier) return;
    // A retained snapshot: the applier may change the dictionary (or drop what it held).
    auto entries = dict(d)->entries;
    // The vector copy holds bare pointers, so every pair gets its own reference before the first
    // call; a call may remove pairs that are still to come.
    for (auto& [k, v] : entries) {
        CFRetain(k);
        CFRetain(v);
    }
    // Visits the pairs as they were at the start: later removals are still visited, additions are
    // not.
    for (auto& [k, v] : entries) applier(k, v, context);
    for (auto& [k, v] : entries) {
        CFRelease(k);
        CFRelease(v);
    }
}

void CFDictionarySetValue(CFMutableDictionaryRef d, const void* key, const void* value) {
    if (mutDict(d) && key && value) mutDict(d)->set(key, value);
}

void CFDictionaryAddValue(CFMutableDictionaryRef d, const void* key, const void* value) {
    // Leaves an existing value alone; this is the difference from CFDictionarySetValue.
    if (mutDict(d) && key && value && !mutDict(d)->find(key)) mutDict(d)->set(key, value);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef d, const void* key, const void* value) {
    // The opposite condition: changes an existing key and adds nothing.
    if (mutDict(d) && key && value && mutDict(d)->find(key)) mutDict(d)->set(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef d, const void* key) {
    if (mutDict(d) && key) mutDict(d)->remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef d) {
    if (mutDict(d)) mutDict(d)->clear();
}

// ---- file URLs ---------------------------------------------------------------------------------
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle, Boolean) {
    // An empty path gives no URL. The path style and the directory flag are ignored, and the path
    // is stored as it stands.
    if (!str(filePath) || str(filePath)->utf8.empty()) return nullptr;
    return new ZarnCFURL(str(filePath)->utf8);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen, Boolean) {
    if (!buffer || bufLen <= 0) return nullptr;
    // Copied with its length first, because the buffer need not end in a NUL while the copy does;
    // strlen on the copy then cannot run on.
    std::string p(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bufLen));
    p.resize(std::strlen(p.c_str()));  // a NUL ends the path
    if (p.empty()) return nullptr;
    return new ZarnCFURL(std::move(p));
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef u, CFURLPathStyle) {
    // Goes through MakeString because a path built from raw bytes may not be UTF-8; in that case
    // the string differs from the path, and the exact bytes come from
    // CFURLGetFileSystemRepresentation.
    return url(u) ? zarn::cf::MakeString(url(u)->path) : nullptr;
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef u, Boolean, UInt8* buffer, CFIndex maxBufLen) {
    if (!url(u) || !buffer || maxBufLen <= 0) return false;
    const std::string& p = url(u)->path;
    // Path and terminator must both fit; otherwise the buffer is left untouched.
    if (static_cast<uint64_t>(p.size()) + 1 > static_cast<uint64_t>(maxBufLen)) return false;
    std::memcpy(buffer, p.c_str(), p.size() + 1);
    return true;
}

// ---- property lists ----------------------------------------------------------------------------
CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef alloc, CFPropertyListRef plist, CFOptionFlags option) {
    // Applies to arrays and dictionaries at every level, since the option is passed down
    // unchanged.
    const bool mutableContainers = option != kCFPropertyListImmutable;
    switch (CFGetTypeID(plist)) {
    case 0: return nullptr;
    case kDataType:
        // Data counts as a leaf, so it becomes mutable only under the widest option.
        return option == kCFPropertyListMutableContainersAndLeaves
                   ? static_cast<CFPropertyListRef>(CFDataCreateMutableCopy(alloc, 0, dat(plist)))
                   : static_cast<CFPropertyListRef>(CFDataCreateCopy(alloc, dat(plist)));
    case kArrayType: {
        auto* a = new ZarnCFArray(mutableContainers);
        // The copy arrives with a reference of its own, which the array takes over, so there is no
        // retain here.
        for (CFTypeRef v : arr(plist)->values) a->values.push_back(CFPropertyListCreateDeepCopy(alloc, v, option));
        return a;
    }
    case kDictionaryType: {
        auto* d = new ZarnCFDictionary(mutableContainers);
        for (auto& [k, v] : dict(plist)->entries) {
            CFTypeRef copy = CFPropertyListCreateDeepCopy(alloc, v, option);
            // set() takes a second reference to the copy, so the first is released below, or the
            // copy would leak. The key is shared, not copied.
            d->set(k, copy);
            CFRelease(copy);
        }
        return d;
    }
    // URLs come here too and are shared like the other immutable values.
    default: return CFRetain(plist);  // strings, numbers and booleans are immutable
    }
}

// ---- C++ helpers -------------------------------------------------------------------------------
namespace zarn::cf {

// Always yields a string: text that is not valid UTF-8 is read as Latin-1 throughout, so a lone E9
// byte becomes C3 A9. The caller owns the result.
CFStringRef MakeString(std::string_view utf8) {
    std::string s(utf8);
    if (!validUtf8(s)) {
        std::string fixed;
        for (char c : s) appendUtf8(fixed, static_cast<unsigned char>(c));
        s.swap(fixed);
    }
    return newString(std::move(s));
}

// Null and other types give an empty string, so the result does not tell them from an empty one.
std::string ToStdString(CFTypeRef s) { return str(s) ? str(s)->utf8 : std::string(); }

std::string Describe(CFTypeRef cf) {
    std::string out;
    describe(cf, out, 0);
    return out;
}

namespace {
// Looks up by a freshly made key, which works because dictionaries compare keys by value. The
// result is lent by the dictionary.
CFTypeRef getTyped(CFDictionaryRef d, const char* key, CFTypeID type) {
    if (!key) return nullptr;
    CFRef<CFStringRef> k(MakeString(key));
    CFTypeRef v = CFDictionaryGetValue(d, k.get());
    // A missing key gives a null v, whose type 0 matches none of the requested types, so one test
    // covers both missing and wrong type.
    return CFGetTypeID(v) == type ? v : nullptr;
}
// A null key is stored as the empty key, whereas the lookup above refuses null.
void setValue(CFMutableDictionaryRef d, const char* key, CFTypeRef value) {
    CFRef<CFStringRef> k(MakeString(key ? key : ""));
    CFDictionarySetValue(d, k.get(), value);
}
}  // namespace

// This getter and the three below return a lent object, or null when the key is missing or its
// value has another type.
CFStringRef GetString(CFDictionaryRef d, const char* key) {
    return static_cast<CFStringRef>(getTyped(d, key, kStringType));
}
CFNumberRef GetNumber(CFDictionaryRef d, const char* key) {
    return static_cast<CFNumberRef>(getTyped(d, key, kNumberType));
}
CFDictionaryRef GetDictionary(CFDictionaryRef d, const char* key) {
    return static_cast<CFDictionaryRef>(getTyped(d, key, kDictionaryType));
}
CFArrayRef GetArray(CFDictionaryRef d, const char* key) { return static_cast<CFArrayRef>(getTyped(d, key, kArrayType)); }

// The value is widened to the signed 64-bit kind when stored, so it reads back the same as one set
// by SetInt64.
void SetInt32(CFMutableDictionaryRef d, const char* key, int32_t v) {
    CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt32Type, &v));
    setValue(d, key, n.get());
}
void SetInt64(CFMutableDictionaryRef d, const char* key, int64_t v) {
    CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt64Type, &v));
    setValue(d, key, n.get());
}
void SetDouble(CFMutableDictionaryRef d, const char* key, double v) {
    CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberFloat64Type, &v));
    setValue(d, key, n.get());
}
// Nothing is created here, as the two boolean objects are immortal and shared.
void SetBool(CFMutableDictionaryRef d, const char* key, bool v) { setValue(d, key, v ? kCFBooleanTrue : kCFBooleanFalse); }
// Text that is not valid UTF-8 is converted by MakeString rather than refused.
void SetString(CFMutableDictionaryRef d, const char* key, std::string_view utf8) {
    CFRef<CFStringRef> s(MakeString(utf8));
    setValue(d, key, s.get());
}

}  // namespace zarn::cf
