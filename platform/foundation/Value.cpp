// Value and Dict: kinds, conversions, equality, text and the CF bridge.
#include "platform/foundation/Value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zarn::kit {

namespace {

// Implements a dynamically typed value and the insertion-ordered dictionary it can hold.
// Conversions from text share one scanner for a leading number, and numbers of different kinds are
// compared exactly, without passing integers through a double. Arrays, dictionaries and bytes sit
// behind shared pointers; the mutable accessors copy an array or dictionary that is shared before
// handing it out. Values nest, so text, equality and the conversions to and from CF types recurse
// through arrays and dictionaries.
constexpr size_t kIndexThreshold = 12;

// Shared empties that the accessors return by reference when a Value holds another kind, so
// callers need not test the kind first.
const std::string kEmptyString;
const Value::Bytes kEmptyBytes;
const Value::Array kEmptyArray;
const Dict kEmptyDict;
const std::shared_ptr<Object> kNoObject;
const Value kNil;

// Both powers of two are exact as doubles, while the largest int64 and uint64 are not and would
// round up to them. Range tests therefore use >= against these.
constexpr double kTwo63 = 9223372036854775808.0;   // 2^63
constexpr double kTwo64 = 18446744073709551616.0;  // 2^64

// Casting an out-of-range double to an integer is undefined behaviour, so both ends are tested
// before the cast. -2^63 itself fits and passes through.
int64_t saturateToInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= kTwo63) return std::numeric_limits<int64_t>::max();
    if (d < -kTwo63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);  // truncates towards zero; in range
}

int32_t saturateToInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Span of the longest numeric prefix after white space: [begin, end). `integer` is true when it
// has no fraction and no exponent.
std::string_view numericPrefix(std::string_view s, bool* integer) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t digitsStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    bool hasDigits = i > digitsStart;
    bool isInt = true;
    // A point counts only with a digit on at least one side: "5." and ".5" are taken whole, while
    // "." alone leaves the prefix empty.
    if (i < s.size() && s[i] == '.') {
        size_t j = i + 1;
        while (j < s.size() && isDigit(s[j])) ++j;
        if (hasDigits || j > i + 1) {
            hasDigits = true;
            isInt = false;
            i = j;
        }
    }
    if (!hasDigits) {
        // Text without a number reports integer as true, so a caller has to test for the empty
        // prefix before it relies on the flag.
        if (integer) *integer = true;
        return {};
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const size_t expDigits = j;
        while (j < s.size() && isDigit(s[j])) ++j;
        // An exponent without digits is left out of the prefix: "2e+" gives "2" and still counts
        // as an integer.
        if (j > expDigits) {
            isInt = false;
            i = j;
        }
    }
    if (integer) *integer = isInt;
    return s.substr(start, i - start);
}

// from_chars takes no leading '+'.
std::string_view dropPlus(std::string_view s) { return !s.empty() && s[0] == '+' ? s.substr(1) : s; }

// The integer prefix of a string, saturated to int64. `overflowNegative`/... handled by the sign.
int64_t stringToInt64(std::string_view s) {
    bool isInt = true;
    std::string_view p = numericPrefix(s, &isInt);
    if (p.empty()) return 0;
    // Whole numbers are parsed as integers because a double would lose digits above 2^53:
    // "9007199254740993" stays exact. A fraction or an exponent takes the way through a double, so
    // "1.5e3" gives 1500.
    if (isInt) {
        std::string_view q = dropPlus(p);
        int64_t v = 0;
        auto r = std::from_chars(q.data(), q.data() + q.size(), v);
        if (r.ec == std::errc::result_out_of_range)
            return q[0] == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        return v;
    }
    return saturateToInt64(parseNumberPrefix(p));
}

// Negative numbers wrap by way of int64, so -1.0 gives 2^64 - 1, whereas numbers from 2^64 up stop
// at the maximum. NaN gives 0.
uint64_t doubleToUInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d < 0) return static_cast<uint64_t>(saturateToInt64(d));
    if (d >= kTwo64) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(d);
}

// A precision that writes a number's integer digits out ("10", not "1e+01") as %.{max}g would.
int wholeDigits(double d, int precision, int max) {
    // For 1500 the shortest precision is 2, which %g would write as "1.5e+03"; the exponent 3 is
    // not below 2, so the precision becomes 4 and the text "1500". With max 17, 1e20 keeps
    // precision 1 and stays "1e+20". Below 1 there are no integer digits to write out.
    const double a = std::fabs(d);
    if (a < 1) return precision;
    const int exponent = static_cast<int>(std::floor(std::log10(a)));
    return exponent >= precision && exponent < max ? exponent + 1 : precision;
}

std::string formatFloat(float f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    char buf[64];
    // Looks for the fewest digits that read back as the same float; nine are enough for any float,
    // so the last step needs no test. 0.1f stops at one digit, "0.1", where nine would give
    // "0.100000001".
    int precision = 1;
    for (; precision < 9; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(f));
        float back = 0;
        std::from_chars(buf, buf + std::strlen(buf), back);
        if (back == f) break;
    }
    std::snprintf(buf, sizeof buf, "%.*g", wholeDigits(f, precision, 9), static_cast<double>(f));
    return buf;
}

// Exact comparison of two numbers of any kinds: -1, 0, 1, or nullopt for NaN.
struct Num {
    // k tells which of the three fields below holds the number.
    enum { I, U, D } k;
    int64_t i;
    uint64_t u;
    double d;
};

// Two values that are neither below nor above each other count as equal. NaN would land there too,
// so the callers sort it out beforehand.
std::optional<int> cmp3(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Turning i into a double would round, making 2^53 + 1 equal to 2^53. Instead d is split: once it
// is known to lie within int64, its whole part converts exactly and is compared as an integer.
std::optional<int> compareIntDouble(int64_t i, double d) {
    if (std::isnan(d)) return std::nullopt;
    if (d >= kTwo63) return -1;
    if (d < -kTwo63) return 1;
    const double t = std::trunc(d);
    const int64_t ti = static_cast<int64_t>(t);
    if (i != ti) return cmp3(i, ti);
    // For i = -2 and d = -2.5 the whole part is -2 and the rest -0.5; 0.0 is above that, so the
    // result is 1.
    return cmp3(0.0, d - t);  // same integer part: the fraction decides
}

std::optional<int> compareUIntDouble(uint64_t u, double d) {
    if (std::isnan(d)) return std::nullopt;
    // Settles negatives before the cast to uint64, which is undefined for -1.0 and below. -0.0 is
    // not below 0 and ends up equal to 0.
    if (d < 0) return 1;
    if (d >= kTwo64) return -1;
    const double t = std::trunc(d);
    const uint64_t tu = static_cast<uint64_t>(t);
    if (u != tu) return cmp3(u, tu);
    return cmp3(0.0, d - t);
}

std::optional<int> compareNums(const Num& a, const Num& b) {
    switch (a.k) {
    case Num::I:
        switch (b.k) {
        case Num::I: return cmp3(a.i, b.i);
        // A negative signed number is below every unsigned one and is settled before the cast,
        // which would turn -1 into 2^64 - 1.
        case Num::U: return a.i < 0 ? -1 : cmp3(static_cast<uint64_t>(a.i), b.u);
        case Num::D: return compareIntDouble(a.i, b.d);
        }
        break;
    case Num::U:
        switch (b.k) {
        case Num::I: return b.i < 0 ? 1 : cmp3(a.u, static_cast<uint64_t>(b.i));
        case Num::U: return cmp3(a.u, b.u);
        case Num::D: return compareUIntDouble(a.u, b.d);
        }
        break;
    case Num::D:
        switch (b.k) {
        case Num::I: {
            // The helper takes the integer first, so the operands are swapped and the sign is
            // turned round afterwards; the nullopt for NaN is passed on.
            auto r = compareIntDouble(b.i, a.d);
            return r ? std::optional<int>(-*r) : std::nullopt;
        }
        case Num::U: {
            auto r = compareUIntDouble(b.u, a.d);
            return r ? std::optional<int>(-*r) : std::nullopt;
        }
        case Num::D:
            if (std::isnan(a.d) || std::isnan(b.d)) return std::nullopt;
            return cmp3(a.d, b.d);
        }
        break;
    }
    return std::nullopt;
}

std::string quoteString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Only quotes and backslashes are escaped; line breaks and other control characters go out
        // as they are.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

// ---- Dict ------------------------------------------------------------------------------------------

Dict::Dict(std::initializer_list<Entry> entries) {
    // Goes through set(), so a key given twice keeps its first position and takes its last value.
    for (const Entry& e : entries) set(e.first, e.second);
}

// The other overload changes nothing itself; the cast only lets both share one lookup.
const Value* Dict::find(std::string_view key) const { return const_cast<Dict*>(this)->find(key); }

Value* Dict::find(std::string_view key) {
    // An empty index means a dictionary small enough to search entry by entry. The pointer
    // returned leads into m_entries, so adding or erasing an entry can make it invalid.
    if (!m_index.empty()) {
        auto it = m_index.find(std::string(key));
        return it == m_index.end() ? nullptr : &m_entries[it->second].second;
    }
    for (Entry& e : m_entries)
        if (e.first == key) return &e.second;
    return nullptr;
}

// A missing key and a key stored with Nil look the same here; find() tells them apart.
const Value& Dict::get(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : kNil;
}

void Dict::set(std::string key, Value value) {
    // Replacing a value keeps the entry's position and needs no change to the index.
    if (Value* v = find(key)) {
        *v = std::move(value);
        return;
    }
    m_entries.emplace_back(std::move(key), std::move(value));
    // The key has been moved into the entry by now, so the index takes it from there. Up to 12
    // entries there is no index; the 13th builds it for all of them.
    if (!m_index.empty())
        m_index.emplace(m_entries.back().first, m_entries.size() - 1);
    else if (m_entries.size() > kIndexThreshold)
        reindex();
}

bool Dict::erase(std::string_view key) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.first == key; });
    if (it == m_entries.end()) return false;
    m_entries.erase(it);
    // The entries behind the erased one have moved down by one, so the positions in the index no
    // longer hold and it is rebuilt. Going from 13 entries to 12 leaves it empty.
    if (!m_index.empty()) reindex();
    return true;
}

void Dict::clear() {
    m_entries.clear();
    m_index.clear();
}

std::vector<std::string> Dict::keys() const {
    std::vector<std::string> out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries) out.push_back(e.first);
    return out;
}

// Keeps the rule that find() and set() depend on: the index is empty up to the threshold, and
// above it maps each key to its position in m_entries.
void Dict::reindex() {
    m_index.clear();
    if (m_entries.size() <= kIndexThreshold) return;
    m_index.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) m_index.emplace(m_entries[i].first, i);
}

bool Dict::operator==(const Dict& other) const {
    // Order does not matter. Keys are unique, so with equal sizes it is enough to find each entry
    // of one dictionary in the other.
    if (size() != other.size()) return false;
    for (const Entry& e : m_entries) {
        const Value* v = other.find(e.first);
        if (!v || !v->isEqual(e.second)) return false;
    }
    return true;
}

// ---- Value: construction and kinds -------------------------------------------------------------------

Value::Value(const char* s) {
    // A null pointer leaves the value Nil, which differs from the empty string.
    if (s) m_v = std::string(s);
}
Value::Value(Array a) : m_v(std::make_shared<Array>(std::move(a))) {}
Value::Value(zarn::kit::Dict d) : m_v(std::make_shared<zarn::kit::Dict>(std::move(d))) {}
Value::Value(std::shared_ptr<Object> o) {
    // A null pointer gives Nil rather than a value of kind Object with nothing in it.
    if (o) m_v = std::move(o);
}

Value Value::bytes(Bytes b) {
    Value v;
    v.m_v = std::make_shared<Bytes>(std::move(b));
    return v;
}

Value Value::bytes(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    // A null pointer gives empty bytes whatever length says, with no arithmetic on it.
    return bytes(Bytes(p, p + (p ? length : 0)));
}

Value::Kind Value::kind() const {
    // The numbers are the positions of the alternatives in the variant's declaration, so a change
    // of their order there has to be followed here.
    switch (m_v.index()) {
    case 0: return Kind::Nil;
    case 1: return Kind::Null;
    case 2: return Kind::NotApplicable;
    case 3: return Kind::Bool;
    case 4: return Kind::Int;
    case 5: return Kind::UInt;
    case 6: return Kind::Double;
    case 7: return Kind::String;
    case 8: return Kind::Bytes;
    case 9: return Kind::Array;
    case 10: return Kind::Dict;
    default: return Kind::Object;
    }
}

bool Value::isNumber() const {
    Kind k = kind();
    // Bool belongs to the numbers, which is why true equals 1 in isEqual() and can be ordered
    // against a Double.
    return k == Kind::Bool || k == Kind::Int || k == Kind::UInt || k == Kind::Double;
}

bool Value::isFloatMade() const {
    const Real* r = std::get_if<Real>(&m_v);
    return r && r->fromFloat;
}

// ---- conversions ------------------------------------------------------------------------------------

int64_t Value::integerValue() const {
    // Numbers beyond int64 stop at its ends, fractions are cut towards zero, and kinds other than
    // numbers and strings give 0.
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(m_v) ? 1 : 0;
    case Kind::Int: return std::get<int64_t>(m_v);
    case Kind::UInt: {
        uint64_t u = std::get<uint64_t>(m_v);
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                                : static_cast<int64_t>(u);
    }
    case Kind::Double: return saturateToInt64(std::get<Real>(m_v).d);
    case Kind::String: return stringToInt64(std::get<std::string>(m_v));
    default: return 0;
    }
}

int32_t Value::intValue() const {
    if (kind() == Kind::UInt) {
        uint64_t u = std::get<uint64_t>(m_v);
        return u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                                : static_cast<int32_t>(u);
    }
    // Limited in two steps: the string "3000000000" fits int64 and then stops at 2147483647.
    return saturateToInt32(integerValue());
}

// Unlike intValue(), this keeps the low 32 bits: Int -1 gives 4294967295 and Int 4294967296 gives
// 0.
uint32_t Value::unsignedIntValue() const {
    switch (kind()) {
    case Kind::UInt: return static_cast<uint32_t>(std::get<uint64_t>(m_v));
    case Kind::Int: return static_cast<uint32_t>(static_cast<uint64_t>(std::get<int64_t>(m_v)));
    default: return static_cast<uint32_t>(static_cast<uint64_t>(integerValue()));
    }
}

uint64_t Value::unsignedLongLongValue() const {
    switch (kind()) {
    case Kind::UInt: return std::get<uint64_t>(m_v);
    case Kind::Int: return static_cast<uint64_t>(std::get<int64_t>(m_v));
    case Kind::Double: return doubleToUInt64(std::get<Real>(m_v).d);
    case Kind::String: {
        bool isInt = true;
        std::string_view p = numericPrefix(std::get<std::string>(m_v), &isInt);
        if (p.empty()) return 0;
        if (isInt) {
            std::string_view q = dropPlus(p);
            // With a minus sign the text is read as int64 and wraps, so "-1" gives 2^64 - 1.
            // Without one the full unsigned range is open: "18446744073709551615" comes back
            // exact, and larger numbers stop there.
            if (q[0] == '-') return static_cast<uint64_t>(stringToInt64(q));
            uint64_t v = 0;
            auto r = std::from_chars(q.data(), q.data() + q.size(), v);
            return r.ec == std::errc::result_out_of_range ? std::numeric_limits<uint64_t>::max() : v;
        }
        return doubleToUInt64(parseNumberPrefix(p));
    }
    default: return static_cast<uint64_t>(integerValue());
    }
}

double Value::doubleValue() const {
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(m_v) ? 1.0 : 0.0;
    case Kind::Int: return static_cast<double>(std::get<int64_t>(m_v));
    case Kind::UInt: return static_cast<double>(std::get<uint64_t>(m_v));
    case Kind::Double: return std::get<Real>(m_v).d;
    case Kind::String: return parseNumberPrefix(std::get<std::string>(m_v));
    default: return 0.0;
    }
}

float Value::floatValue() const { return static_cast<float>(doubleValue()); }

bool Value::boolValue() const {
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(m_v);
    case Kind::Int: return std::get<int64_t>(m_v) != 0;
    case Kind::UInt: return std::get<uint64_t>(m_v) != 0;
    case Kind::Double: return std::get<Real>(m_v).d != 0.0;  // NaN counts as true, as any non-zero
    case Kind::String: {
        // Skips white space, one sign and leading zeros, and lets the next character decide: "007"
        // is true because of the 7, "-yes" because of the y, while "00", "no" and the empty string
        // are false.
        const std::string& s = std::get<std::string>(m_v);
        size_t i = 0;
        while (i < s.size() && isSpace(s[i])) ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        while (i < s.size() && s[i] == '0') ++i;
        if (i >= s.size()) return false;
        char c = s[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default: return false;
    }
}

std::string formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    // The same search as formatFloat(), with 17 digits as the number that restores any double.
    int precision = 1;
    for (; precision < 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        double back = 0;
        std::from_chars(buf, buf + std::strlen(buf), back);
        if (back == d) break;
    }
    std::snprintf(buf, sizeof buf, "%.*g", wholeDigits(d, precision, 17), d);
    return buf;
}

double parseNumberPrefix(std::string_view s, bool* isInteger) {
    std::string_view p = numericPrefix(s, isInteger);
    if (p.empty()) return 0.0;
    std::string_view q = dropPlus(p);
    double v = 0;
    auto r = std::from_chars(q.data(), q.data() + q.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero, with the sign of the text.
        const bool negative = q[0] == '-';
        size_t e = q.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < q.size() && q[e + 1] == '-';
        double mag = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -mag : mag;
    }
    return v;
}

// Unlike describe(), Nil gives empty text and a string comes without quotes, so this is the text
// to use as data.
std::string Value::stringValue() const {
    switch (kind()) {
    case Kind::Nil: return "";
    case Kind::Bool: return std::get<bool>(m_v) ? "1" : "0";
    case Kind::Int: return std::to_string(std::get<int64_t>(m_v));
    case Kind::UInt: return std::to_string(std::get<uint64_t>(m_v));
    case Kind::Double: {
        const Real& r = std::get<Real>(m_v);
        // A number made from a float goes back to float first, so 0.1f prints as "0.1"; its digits
        // as a double would be "0.10000000149011612".
        return r.fromFloat ? formatFloat(static_cast<float>(r.d)) : formatDouble(r.d);
    }
    case Kind::String: return std::get<std::string>(m_v);
    default: return describe();
    }
}

std::string Value::describe() const {
    switch (kind()) {
    case Kind::Nil: return "(nil)";
    case Kind::Null: return "<null>";
    case Kind::NotApplicable: return "<not applicable>";
    case Kind::Bool:
    case Kind::Int:
    case Kind::UInt:
    // stringValue() sends the kinds it does not handle here, and these four are ones it does
    // handle, so the two do not call each other without end.
    case Kind::Double: return stringValue();
    case Kind::String: return quoteString(std::get<std::string>(m_v));
    case Kind::Bytes: {
        static const char kHex[] = "0123456789abcdef";
        std::string out = "<";
        const Bytes& b = *std::get<std::shared_ptr<Bytes>>(m_v);
        for (size_t i = 0; i < b.size(); ++i) {
            // A space parts groups of four bytes: the bytes 1 to 5 give <01020304 05>.
            if (i && i % 4 == 0) out += ' ';
            out += kHex[b[i] >> 4];
            out += kHex[b[i] & 15];
        }
        return out + ">";
    }
    case Kind::Array: {
        std::string out = "(";
        const Array& a = *std::get<std::shared_ptr<Array>>(m_v);
        for (size_t i = 0; i < a.size(); ++i) out += (i ? ", " : "") + a[i].describe();
        return out + ")";
    }
    case Kind::Dict: {
        std::string out = "{";
        bool first = true;
        for (const auto& [k, v] : *std::get<std::shared_ptr<zarn::kit::Dict>>(m_v)) {
            out += (first ? "" : "; ") + quoteString(k) + " = " + v.describe();
            first = false;
        }
        return out + "}";
    }
    case Kind::Object: {
        char buf[40];
        // Shows only the address, so the text of an object differs between runs.
        std::snprintf(buf, sizeof buf, "<object %p>", static_cast<const void*>(asObject().get()));
        return buf;
    }
    }
    return "";
}

// ---- contents -----------------------------------------------------------------------------------------

const std::string& Value::asString() const {
    const std::string* s = std::get_if<std::string>(&m_v);
    return s ? *s : kEmptyString;
}

const Value::Bytes& Value::asBytes() const {
    const auto* p = std::get_if<std::shared_ptr<Bytes>>(&m_v);
    return p ? **p : kEmptyBytes;
}

const Value::Array& Value::asArray() const {
    const auto* p = std::get_if<std::shared_ptr<Array>>(&m_v);
    return p ? **p : kEmptyArray;
}

const Dict& Value::asDict() const {
    const auto* p = std::get_if<std::shared_ptr<zarn::kit::Dict>>(&m_v);
    return p ? **p : kEmptyDict;
}

const std::shared_ptr<Object>& Value::asObject() const {
    const auto* p = std::get_if<std::shared_ptr<Object>>(&m_v);
    return p ? *p : kNoObject;
}

Value::Array& Value::mutableArray() {
    // Nil turns into an empty array. For other kinds that are not arrays, std::get below throws
    // std::bad_variant_access.
    if (isNil()) m_v = std::make_shared<Array>();
    auto& p = std::get<std::shared_ptr<Array>>(m_v);
    // Copy on write: other Values that share this array keep the old contents. A sole owner writes
    // in place.
    if (p.use_count() > 1) p = std::make_shared<Array>(*p);
    return *p;
}

Dict& Value::mutableDict() {
    if (isNil()) m_v = std::make_shared<zarn::kit::Dict>();
    auto& p = std::get<std::shared_ptr<zarn::kit::Dict>>(m_v);
    // Ownership is tested only at this call, so fetch the reference anew after copying the Value;
    // writing through an old one would also change a copy that shares the storage.
    if (p.use_count() > 1) p = std::make_shared<zarn::kit::Dict>(*p);
    return *p;
}

// ---- equality and order ---------------------------------------------------------------------------------

namespace {
std::optional<Num> asNum(const Value& v) {
    switch (v.kind()) {
    // A Bool takes part as the integer 1 or 0, so it needs no cases of its own in compareNums().
    case Value::Kind::Bool: return Num{Num::I, v.boolValue() ? 1 : 0, 0, 0};
    case Value::Kind::Int: return Num{Num::I, v.integerValue(), 0, 0};
    case Value::Kind::UInt: return Num{Num::U, 0, v.unsignedLongLongValue(), 0};
    case Value::Kind::Double: return Num{Num::D, 0, 0, v.doubleValue()};
    default: return std::nullopt;
    }
}
}  // namespace

std::optional<int> Value::compare(const Value& other) const {
    // The dereferences hold because asNum() gives a number for each kind that isNumber() accepts.
    // The result is nullopt when either side is NaN.
    if (isNumber() && other.isNumber()) return compareNums(*asNum(*this), *asNum(other));
    if (kind() != other.kind()) return std::nullopt;
    switch (kind()) {
    case Kind::String: {
        // Plain byte order without regard to language, so "Z" comes before "a".
        int c = asString().compare(other.asString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Kind::Bytes: {
        const Bytes& a = asBytes();
        const Bytes& b = other.asBytes();
        // Bytes compare as unsigned numbers, and where one sequence begins the other the shorter
        // comes first: <01> is below <0100>.
        if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())) return -1;
        if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end())) return 1;
        return 0;
    }
    default: return std::nullopt;
    }
}

bool Value::isEqual(const Value& other) const {
    if (isNumber() && other.isNumber()) {
        // Numbers are equal by value across kinds, so Int 1 equals Double 1.0. NaN equals nothing,
        // itself included.
        auto c = compareNums(*asNum(*this), *asNum(other));
        return c && *c == 0;
    }
    if (kind() != other.kind()) return false;
    switch (kind()) {
    case Kind::Nil:
    case Kind::Null:
    case Kind::NotApplicable: return true;
    case Kind::String: return asString() == other.asString();
    case Kind::Bytes: return asBytes() == other.asBytes();
    case Kind::Array: {
        const Array& a = asArray();
        const Array& b = other.asArray();
        // Shared storage counts as equal without a look inside, which saves the walk. It also
        // means that an array containing NaN equals itself.
        if (&a == &b) return true;
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!a[i].isEqual(b[i])) return false;
        return true;
    }
    case Kind::Dict: return &asDict() == &other.asDict() || asDict() == other.asDict();
    // Objects are equal only when both values point to the same one; their contents are not
    // compared.
    case Kind::Object: return asObject() == other.asObject();
    default: return false;
    }
}

// ---- CF bridge ----------------------------------------------------------------------------------------------

CFRef<CFTypeRef> Value::toCF() const {
    // Nil, Null, NotApplicable and Object have no CF form and give an empty reference, which
    // callers have to test for.
    switch (kind()) {
    // The Boolean constants belong to CoreFoundation and are retained here, whereas the Create
    // functions below return references the caller already owns.
    case Kind::Bool: return CFRef<CFTypeRef>::retain(std::get<bool>(m_v) ? kCFBooleanTrue : kCFBooleanFalse);
    case Kind::Int: {
        int64_t i = std::get<int64_t>(m_v);
        return CFRef<CFTypeRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &i));
    }
    case Kind::UInt: {
        uint64_t u = std::get<uint64_t>(m_v);
        return CFRef<CFTypeRef>(CFNumberCreate(nullptr, kCFNumberUInt64Type, &u));
    }
    case Kind::Double: {
        const Real& r = std::get<Real>(m_v);
        // A number made from a float is stored in 32 bits, the precision it came with.
        if (r.fromFloat) {
            float f = static_cast<float>(r.d);
            return CFRef<CFTypeRef>(CFNumberCreate(nullptr, kCFNumberFloat32Type, &f));
        }
        return CFRef<CFTypeRef>(CFNumberCreate(nullptr, kCFNumberFloat64Type, &r.d));
    }
    case Kind::String: return CFRef<CFTypeRef>(cf::MakeString(asString()));
    case Kind::Bytes: {
        const Bytes& b = asBytes();
        return CFRef<CFTypeRef>(CFDataCreate(nullptr, b.data(), static_cast<CFIndex>(b.size())));
    }
    case Kind::Array: {
        CFRef<CFMutableArrayRef> out(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        for (const Value& v : asArray()) {
            CFRef<CFTypeRef> e = v.toCF();
            // One element without a CF form makes the whole array fail; leaving it out would shift
            // the positions of those behind it. The partly built array is released on return.
            if (!e) return {};
            // The array's callbacks retain the element, so e may release its own reference at the
            // end of each round.
            CFArrayAppendValue(out.get(), e.get());
        }
        return CFRef<CFTypeRef>(out.release());
    }
    case Kind::Dict: {
        CFRef<CFMutableDictionaryRef> out(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                    &kCFTypeDictionaryValueCallBacks));
        for (const auto& [k, v] : asDict()) {
            CFRef<CFTypeRef> e = v.toCF();
            // A value without a CF form fails the whole dictionary, as in arrays, so nothing is
            // dropped unnoticed.
            if (!e) return {};
            CFRef<CFStringRef> key(cf::MakeString(k));
            CFDictionarySetValue(out.get(), key.get(), e.get());
        }
        return CFRef<CFTypeRef>(out.release());
    }
    default: return {};
    }
}

Value Value::fromCF(CFTypeRef cf) {
    // A null reference gives Nil, as does a type that none of the tests below knows, such as a
    // CFDate.
    if (!cf) return {};
    const CFTypeID t = CFGetTypeID(cf);
    if (t == CFStringGetTypeID()) return Value(cf::ToStdString(cf));
    if (t == CFBooleanGetTypeID()) return Value(CFBooleanGetValue(static_cast<CFBooleanRef>(cf)) != 0);
    if (t == CFNumberGetTypeID()) {
        auto n = static_cast<CFNumberRef>(cf);
        if (CFNumberIsFloatType(n)) {
            // 32-bit numbers are read as doubles too, which loses nothing.
            double d = 0;
            CFNumberGetValue(n, kCFNumberFloat64Type, &d);
            return Value(d);
        }
        // Read apart from the signed numbers because values above 2^63 - 1 do not fit the int64
        // below.
        if (ZarnCFNumberIsUnsigned(n)) {
            uint64_t u = 0;
            CFNumberGetValue(n, kCFNumberUInt64Type, &u);
            return Value(static_cast<unsigned long long>(u));
        }
        int64_t i = 0;
        CFNumberGetValue(n, kCFNumberSInt64Type, &i);
        return Value(static_cast<long long>(i));
    }
    if (t == CFDataGetTypeID()) {
        auto d = static_cast<CFDataRef>(cf);
        return bytes(CFDataGetBytePtr(d), static_cast<size_t>(CFDataGetLength(d)));
    }
    if (t == CFArrayGetTypeID()) {
        auto a = static_cast<CFArrayRef>(cf);
        Array out;
        const CFIndex n = CFArrayGetCount(a);
        out.reserve(static_cast<size_t>(n));
        // An element of an unknown type becomes Nil but keeps its place, so positions match those
        // in the CF array.
        for (CFIndex i = 0; i < n; ++i) out.push_back(fromCF(CFArrayGetValueAtIndex(a, i)));
        return Value(std::move(out));
    }
    if (t == CFDictionaryGetTypeID()) {
        auto d = static_cast<CFDictionaryRef>(cf);
        const CFIndex n = CFDictionaryGetCount(d);
        std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
        // Fills both arrays in step, so keys[i] belongs to values[i]. CF dictionaries keep no
        // order, so the order a Dict had before toCF() may not return.
        CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
        zarn::kit::Dict out;
        for (CFIndex i = 0; i < n; ++i) {
            // Dict keys are strings, so entries with keys of another type are left out.
            if (CFGetTypeID(keys[i]) != CFStringGetTypeID()) continue;
            out.set(cf::ToStdString(keys[i]), fromCF(values[i]));
        }
        return Value(std::move(out));
    }
    return {};
}

}  // namespace zarn::kit
