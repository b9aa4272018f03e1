/*
 * Answers questions about property selectors from one constant table sorted by selector code.
 * Apart from the sub-device check and one selector answered directly, a call goes through find, a
 * binary search, and then reads a flag bit or a field of the entry found. A selector without an
 * entry takes the same path and comes out as false or 0. Two checks at compile time guard the
 * order of the table and the ties between its flags, so an entry that breaks them stops the build.
 * Nothing is modified at run time, so calls need no order.
 */
#include "Software/Messaging/PropertyCatalogue.h"

#include <algorithm>
#include <iterator>

#include "platform/base/FourCC.h"

using zarn::fourcc;

namespace {

// The layout of the platform's value-translation record (an ID in, a name out): its size is the
// fallback size of a translation selector.
struct ValueTranslationRecord {
    // Only the size of this struct is used here. With 8-byte pointers each 32-bit size is followed
    // by 4 bytes of padding, which gives 8 + 4 + 4 + 8 + 4 + 4 = 32.
    void* mInputData;
    uint32_t mInputDataSize;
    void* mOutputData;
    uint32_t mOutputDataSize;
};

// What a selector is, one bit per question the catalogue answers.
enum Flag : uint16_t {
    S = 1 << 0,   // addressed to a stream
    C = 1 << 1,   // the value is one CFString reference
    // The entries with this bit also have D, though privateRulesHold does not demand it.
    M = 1 << 2,   // a write carries the two-part record
    // Independent of D: OVH5 and OVH6 carry this bit without it.
    I = 1 << 3,   // a read carries input (qualifier) data
    P = 1 << 4,   // private API
    D = 1 << 5,   // get and set travel as the two-part record
    T = 1 << 6,   // the value is a value-translation record
    X = 1 << 7,   // implemented
    Z = 1 << 8,   // the size is asked from the daemon
    W = 1 << 9,   // settable
    A = 1 << 10,  // picks one ID out of a list with a name-for-ID selector
};

// Table rows fill these fields by position, and fields left out are 0. A row with a list but no
// fixed size must therefore write the 0 out, as csrc does; without it the list code would land in
// size.
struct Entry {
    uint32_t selector;
    // Bits 0 to 10 are taken, so a new flag still fits in the 16 bits.
    uint16_t flags;
    // The largest size in the table is 872. A constant above 65535 would not compile, since the
    // braces refuse a narrowing conversion.
    uint16_t size = 0;   // fixed size; 0: a translation record's or a CFString reference's, or none
    uint32_t list = 0;   // the selector of the ID list
    uint32_t name = 0;   // the selector of an ID's name
};

// Every selector the catalogue knows, in ascending order of code; any other gets every default.
constexpr Entry kCatalogue[] = {
    {fourcc("OVG0"), P | D | X | W, 4},
    {fourcc("OVG1"), P | D | X | W, 228},
    {fourcc("OVG2"), W, 4},
    {fourcc("OVG4"), P | D | X | W, 4},
    {fourcc("OVG5"), P | D | X, 4},
    {fourcc("OVG6"), P | D | X, 16},
    {fourcc("OVG7"), P | D | X, 4},
    {fourcc("OVG8"), P | D | X | W, 48},
    {fourcc("OVG9"), P | D | X, 4},
    {fourcc("OVH0"), X},
    {fourcc("OVH1"), X},
    {fourcc("OVH2"), P | D | X, 4},
    {fourcc("OVH3"), P | D | X},
    {fourcc("OVH4"), C | P | D | X},
    {fourcc("OVH5"), I | P | X | W, 48},
    {fourcc("OVH6"), I | P | X | W, 48},
    {fourcc("OVH7"), P | X, 48},
    {fourcc("OVH8"), C | P | X},
    {fourcc("OVH9"), C | P | X},
    {fourcc("OVSo"), P | D | X | W, 4},
    {fourcc("OVSp"), P | X | W, 4},
    {fourcc("OVSv"), P | D | X | W, 4},
    {fourcc("OVmv"), P | X | W, 4},
    {fourcc("RECL"), S | C | P | X | W},
    {fourcc("REE1"), P | X | W, 4},
    {fourcc("REE2"), P | X | W, 4},
    {fourcc("REGE"), P | D | X, 4},
    {fourcc("REGH"), P | D | X, 4},
    {fourcc("REL0"), P | X | W, 4, fourcc("REL1"), fourcc("REL2")},
    {fourcc("REL1"), P | X | Z},
    {fourcc("REL2"), C | P | T | X},
    {fourcc("REL3"), P | T | X},
    {fourcc("REL4"), P | X | W, 4, fourcc("REL5"), fourcc("REL6")},
    {fourcc("REL5"), P | X | Z},
    {fourcc("REL6"), C | P | T | X},
    {fourcc("REL7"), P | T | X},
    {fourcc("REL8"), P | X | W, 4},
    {fourcc("REL9"), P | X | W, 4},
    {fourcc("RELA"), P | X | W, 4},
    {fourcc("RELB"), P | X | W, 4},
    {fourcc("RELC"), P | X | W, 4},
    {fourcc("RELD"), P | X | W, 4},
    {fourcc("REM1"), P | X | Z},
    {fourcc("REM2"), C | P | T | X},
    {fourcc("REMI"), P | D | X | W, 4},
    {fourcc("REML"), C | P | X | W},
    {fourcc("REMM"), P | X | Z},
    {fourcc("REMP"), P | X | Z},
    {fourcc("REMR"), S | P | D | X, 16},
    {fourcc("REMl"), M | P | D | X | W, 8},
    {fourcc("REMm"), M | P | D | X | W, 4},
    {fourcc("REMp"), M | P | D | X | W, 8},
    {fourcc("REMs"), M | P | D | X | W, 4},
    {fourcc("REOC"), P | D | X | W, 4, fourcc("REOD"), fourcc("REOE")},
    {fourcc("REOD"), P | X | Z},
    {fourcc("REOE"), C | P | T | X},
    {fourcc("REPN"), C | P | X},
    {fourcc("RERP"), C | P | X | W},
    {fourcc("RESP"), C | P | X | W},
    {fourcc("REbb"), P | D | X | W, 4},
    {fourcc("REca"), P | D | X | W, 4},
    {fourcc("REcd"), P | D | X | W, 4},
    {fourcc("REck"), P | D | X | W, 4},
    {fourcc("REco"), P | D | X | W, 4},
    {fourcc("REdS"), P | X | Z},
    {fourcc("REdT"), C | P | T | X},
    {fourcc("REda"), P | D | X | W, 4},
    {fourcc("REdr"), P | D | X | W, 4, fourcc("REdS"), fourcc("REdT")},
    {fourcc("REdt"), P | D | X, 4},
    {fourcc("REem"), P | D | X, 46},
    {fourcc("REff"), P | D | X | W, 4},
    {fourcc("REfs"), P | D | X | W, 4},
    {fourcc("REfw"), P | D | X, 4},
    {fourcc("REgQ"), P | X | Z},
    {fourcc("REgR"), C | P | T | X},
    {fourcc("REgm"), P | D | X | W, 4},
    {fourcc("REgp"), S | P | D | X | W, 4, fourcc("REgQ")},
    {fourcc("REgr"), S | P | D | X, 16},
    {fourcc("REh1"), P | D | X | W, 4},
    {fourcc("REh2"), P | D | X | W, 4},
    {fourcc("REhf"), S | P | D | X | W, 4},
    {fourcc("REhi"), P | D | X | W, 4},
    {fourcc("REid"), P | D | X | W, 4},
    {fourcc("REie"), P | T | X},
    {fourcc("REir"), P | D | X | W, 4},
    {fourcc("REit"), P | D | X | W, 4, fourcc("REiu")},
    {fourcc("REiu"), P | X | Z},
    {fourcc("REiv"), C | P | T | X | W},
    {fourcc("REl1"), P | D | X | W, 4},
    {fourcc("REl2"), P | D | X | W, 4},
    {fourcc("REl3"), P | D | X | W, 4},
    {fourcc("REle"), P | D | X | W, 4},
    {fourcc("RElg"), P | D | X | W, 4},
    {fourcc("RElm"), P | X | W | A, 4, fourcc("REls"), fourcc("REln")},
    {fourcc("REln"), C | P | T | X},
    {fourcc("REls"), P | X | Z, 4},
    {fourcc("REm1"), P | D | X | W, 4},
    {fourcc("REm2"), P | D | X | W, 4},
    {fourcc("REm3"), P | D | X | W, 4},
    {fourcc("REm4"), P | D | X | W, 4},
    {fourcc("REm5"), P | D | X | W, 4},
    {fourcc("REm6"), P | D | X | W, 4},
    {fourcc("REm7"), P | D | X | W, 4},
    {fourcc("REm8"), P | D | X | W, 4},
    {fourcc("REm9"), P | D | X | W, 4},
    {fourcc("REmI"), P | X | Z},
    {fourcc("REmP"), P | X | Z | W},
    {fourcc("REmc"), P | D | X | W, 4},
    {fourcc("REmd"), P | X | W | A, 4, fourcc("REms"), fourcc("REmn")},
    {fourcc("REme"), P | D | X | W, 4},
    {fourcc("REmg"), S | P | D | X | W, 4},
    {fourcc("REmi"), P | D | X | W | A, 4, fourcc("REM1"), fourcc("REM2")},
    {fourcc("REml"), P | D | X | W, 4},
    {fourcc("REmm"), P | D | X, 32},
    {fourcc("REmn"), C | P | T | X},
    {fourcc("REmo"), P | X | W | A, 4, fourcc("REos"), fourcc("REon")},
    {fourcc("REms"), P | X | Z},
    {fourcc("REoc"), P | D | X | W, 4},
    {fourcc("REoe"), P | D | X | W, 4},
    {fourcc("REog"), P | D | X | W, 4, fourcc("REoh"), fourcc("REoj")},
    {fourcc("REoh"), P | X | Z},
    {fourcc("REoi"), P | D | X | W, 4},
    {fourcc("REoj"), C | P | T | X},
    {fourcc("REon"), C | P | T | X},
    {fourcc("REoo"), P | D | X | W, 4},
    {fourcc("REor"), P | D | X, 16},
    {fourcc("REos"), P | X | Z},
    {fourcc("REpc"), P | D | X | W},
    {fourcc("REph"), S | P | D | X | W, 4},
    {fourcc("REpx"), C | P | X | W},
    {fourcc("RErM"), P | X | Z},
    {fourcc("RErN"), C | P | T | X},
    {fourcc("REre"), S | P | D | X | W, 4},
    {fourcc("RErl"), S | P | D | X | W, 4, fourcc("RErM"), fourcc("RErN")},
    {fourcc("RErs"), P | D | X | W, 4},
    {fourcc("RErt"), P | D | X | W, 72},
    {fourcc("REs0"), P | X | W | A, 4, fourcc("REs1"), fourcc("REs2")},
    {fourcc("REs1"), P | X | Z},
    {fourcc("REs2"), C | P | T | X},
    {fourcc("REs3"), C | P | X},
    {fourcc("REs4"), C | P | X},
    {fourcc("REs5"), P | X | W, 4},
    {fourcc("REs6"), P | X | W, 4},
    {fourcc("REs7"), P | X | W | A, 4, fourcc("REs8"), fourcc("REs9")},
    {fourcc("REs8"), P | X | Z},
    {fourcc("REs9"), C | P | T | X},
    {fourcc("REsA"), S | P | X | W, 16},
    {fourcc("REsB"), P | X | W | A, 4, fourcc("REsC"), fourcc("REsD")},
    {fourcc("REsC"), P | X | Z},
    {fourcc("REsD"), C | P | T | X},
    {fourcc("REsE"), P | X | W | A, 4, fourcc("REsF"), fourcc("REt0")},
    {fourcc("REsF"), P | X | Z},
    {fourcc("REsM"), P | X | Z},
    {fourcc("REsN"), C | P | T | X},
    {fourcc("REsR"), P | D | X | W, 4, fourcc("REsS"), fourcc("REsT")},
    {fourcc("REsS"), P | X | Z},
    {fourcc("REsT"), C | P | T | X},
    {fourcc("REsd"), P | X, 4},
    {fourcc("REsi"), P | X | Z, 4},
    {fourcc("REsl"), S | P | D | X | W, 4, fourcc("REsM"), fourcc("REsN")},
    {fourcc("REsm"), P | X | Z | W},
    {fourcc("REss"), P | D | X | W, 872},
    {fourcc("REt0"), C | P | T | X},
    {fourcc("REt1"), C | P | X},
    {fourcc("REt2"), P | X | W, 4},
    {fourcc("REt3"), P | X | W, 4},
    {fourcc("REtr"), P | X | W, 8},
    {fourcc("REtv"), S | P | D | X, 16},
    {fourcc("REtw"), C | P | X},
    {fourcc("REua"), P | D | X | W | A, 4, fourcc("REub"), fourcc("REuc")},
    {fourcc("REub"), P | X | Z},
    {fourcc("REuc"), C | P | T | X},
    {fourcc("REve"), P | D | X, 14},
    {fourcc("REwd"), P | D | X | W, 4},
    {fourcc("capp"), C},
    {fourcc("chnm"), S},
    {fourcc("csc#"), Z},
    {fourcc("cscn"), T},
    {fourcc("csrc"), A, 0, fourcc("csc#"), fourcc("lcsn")},
    {fourcc("hip#"), Z},
    {fourcc("hipl"), C | T},
    {fourcc("lccn"), C},
    {fourcc("lchn"), S | C},
    {fourcc("lcnl"), C},
    {fourcc("lcnn"), C},
    {fourcc("lcsn"), C | T},
    {fourcc("lmak"), C},
    {fourcc("lnam"), C},
    {fourcc("lscn"), C},
    {fourcc("mddc"), C},
    {fourcc("muid"), C},
    {fourcc("nsr#"), Z},
    {fourcc("oplg"), C},
    {fourcc("piid"), C},
    {fourcc("scin"), C},
    {fourcc("uid "), C},
    {fourcc("vold"), Z},
    {fourcc("volm"), Z},
};

// The comparison is strict, so a duplicate fails as well as a misplaced row. With a duplicate, the
// search would reach only the first of the two rows. Codes compare as numbers, and the table shows
// the resulting order: digits, then capitals, then small letters, as in REL9, RELA and later REbb.
constexpr bool sortedAndUnique() {
    for (size_t i = 1; i < std::size(kCatalogue); ++i)
        if (kCatalogue[i - 1].selector >= kCatalogue[i].selector) return false;
    return true;
}
static_assert(sortedAndUnique(), "the lookup is a binary search");

// The two-part record and the input data belong to the private API, and all of it is implemented.
constexpr bool privateRulesHold() {
    for (const Entry& e : kCatalogue) {
        if ((e.flags & (D | I | M)) && !(e.flags & P)) return false;
        if ((e.flags & P) && !(e.flags & X)) return false;
    }
    return true;
}
static_assert(privateRulesHold());

// Returns a pointer into the constant table, which stays good for the life of the program, or null
// for a selector with no entry.
const Entry* find(uint32_t selector) {
    // lower_bound gives the first entry whose code is not below the selector, which for an
    // unlisted selector is its next larger neighbour or the end. For example, OVG3 lands on OVG4.
    const Entry* e = std::lower_bound(std::begin(kCatalogue), std::end(kCatalogue), selector,
                                      [](const Entry& x, uint32_t s) { return x.selector < s; });
    // The end test must come first, because a selector above volm leaves nothing to dereference.
    // The equality test then turns a neighbour into null.
    return e != std::end(kCatalogue) && e->selector == selector ? e : nullptr;
}

// An unlisted selector gives false for every flag, so callers of this function cannot tell it from
// a listed selector without the bit.
bool has(uint32_t selector, Flag flag) {
    const Entry* e = find(selector);
    return e && (e->flags & flag);
}

}  // namespace

extern "C" {

// This function and the ten below it differ only in the bit they pass, and their meanings stand at
// Flag. A wrong letter would still compile, so check it against the name of the question.
ZARN_LINK_EXPORT bool brevantUtilIsStreamProperty(uint32_t selector) { return has(selector, S); }
ZARN_LINK_EXPORT bool brevantUtilIsCFStringProperty(uint32_t selector) { return has(selector, C); }
ZARN_LINK_EXPORT bool brevantPropertySetRequiresMData(uint32_t selector) { return has(selector, M); }
ZARN_LINK_EXPORT bool brevantPropertyGetRequiresInputData(uint32_t selector) { return has(selector, I); }
ZARN_LINK_EXPORT bool brevantUtilInbREvantAPI(uint32_t selector) { return has(selector, P); }
// True here means that the P and X questions are true as well, since privateRulesHold ties D to P
// and P to X.
ZARN_LINK_EXPORT bool brevantPropertyUsesBrevantData(uint32_t selector) { return has(selector, D); }
ZARN_LINK_EXPORT bool brevantUtilUsesAudioValueTranslation(uint32_t selector) { return has(selector, T); }
// Being listed is not enough: OVG2 has an entry with a size of 4 and can be set, yet gives false
// here.
ZARN_LINK_EXPORT bool brevantUtilIsImplemented(uint32_t selector) { return has(selector, X); }
// This bit does not rule out a fixed size. REL1 has the bit and a size of 0, while REls and REsi
// have the bit and a size of 4.
ZARN_LINK_EXPORT bool brevantUtilGetSizeInfoFromDaemon(uint32_t selector) { return has(selector, Z); }
ZARN_LINK_EXPORT bool brevantUtilCanBeSet(uint32_t selector) { return has(selector, W); }
// Reads the stored bit and does not look at the list and name fields. REL0 fills both fields and
// still gives false, so filling them in a new row does not change this answer.
ZARN_LINK_EXPORT bool brevantUtilHasArrayAndCFString(uint32_t selector) { return has(selector, A); }

// The order of the tests decides the result: a fixed size wins, then the translation record, then
// the string reference.
ZARN_LINK_EXPORT uint32_t brevantUtilGetPropertySize(uint32_t selector) {
    const Entry* e = find(selector);
    if (!e) return 0;
    if (e->size) return e->size;
    // Tested before C because an entry can have both. REL2 has C and T, so it gives the record's
    // 32 bytes on a 64-bit platform, not the 8 of a reference.
    if (e->flags & T) return sizeof(ValueTranslationRecord);
    // The size of the reference itself, never the length of the string: REPN gives 8 on a 64-bit
    // platform.
    if (e->flags & C) return sizeof(void*);
    // A listed selector can end here too, such as REL1, whose size is asked from the daemon, or
    // OVH3. A result of 0 therefore does not mean that the selector is unknown.
    return 0;
}

// Maps a selector that holds an ID to the one that lists the IDs: REL0 gives REL1. The result is 0
// both for an unlisted selector and for an entry without a list.
ZARN_LINK_EXPORT uint32_t brevantUtilArrayPropertyFor(uint32_t selector) {
    const Entry* e = find(selector);
    return e ? e->list : 0;
}

// The counterpart for names: REL0 gives REL2. An entry may have a list and no name, so REit gives
// REiu from the function above and 0 here.
ZARN_LINK_EXPORT uint32_t brevantUtilCFStringRefPropertyFor(uint32_t selector) {
    const Entry* e = find(selector);
    return e ? e->name : 0;
}

// Only 0 is accepted, and the catalogue is not consulted.
bool brevantUtilValidSubDeviceID(uint32_t subDeviceID) { return subDeviceID == 0; }

uint32_t brevantUtilGetTransportedPropertySize(uint32_t selector) {
    // REmc is answered before the table is searched. Its row holds 4 as well, but a new size in
    // that row would change brevantUtilGetPropertySize and leave this answer at 4.
    if (selector == fourcc("REmc")) return 4;
    return brevantUtilGetPropertySize(selector);
}

}  // extern "C"
