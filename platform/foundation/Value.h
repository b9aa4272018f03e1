// The kit's dynamic value: what key-value coding, bindings, notifications, defaults, predicates and
// the object store pass around.
//
// Numbers (Bool, Int, UInt, Double) compare numerically across kinds (1 == 1.0 == YES); strings,
// bytes and arrays by content; dictionaries by content regardless of order; objects by identity.
// Arrays, dictionaries and bytes share their storage between copies and copy on the first change,
// so passing a Value around is cheap. A Value may be handed to another thread; two threads must not
// use the same Value object at once without a lock (as for any standard container).
#pragma once

#include "platform/cf/CF.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace zarn::kit {

class Object;
class Value;
class Dict;

class Value {
public:
    enum class Kind { Nil, Null, NotApplicable, Bool, Int, UInt, Double, String, Bytes, Array, Dict, Object };
    using Array = std::vector<Value>;
    using Bytes = std::vector<uint8_t>;

    Value() = default;  // Nil
    Value(std::nullptr_t) {}
    Value(bool b) : m_v(b) {}
    Value(int i) : m_v(int64_t{i}) {}
    Value(long i) : m_v(int64_t{i}) {}
    Value(long long i) : m_v(int64_t{i}) {}
    Value(unsigned u) : m_v(uint64_t{u}) {}
    Value(unsigned long u) : m_v(uint64_t{u}) {}
    Value(unsigned long long u) : m_v(uint64_t{u}) {}
    Value(double d) : m_v(Real{d, false}) {}
    Value(float f) : m_v(Real{static_cast<double>(f), true}) {}
    Value(const char* s);  // null pointer -> Nil
    Value(char* s) : Value(static_cast<const char*>(s)) {}
    // Any other pointer would silently become a Bool.
    template <typename T>
    Value(T*) = delete;
    Value(std::string s) : m_v(std::move(s)) {}
    Value(std::string_view s) : m_v(std::string(s)) {}
    Value(Array a);
    Value(zarn::kit::Dict d);
    Value(std::shared_ptr<Object> o);  // null -> Nil
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>>>
    Value(std::shared_ptr<T> o) : Value(std::static_pointer_cast<Object>(std::move(o))) {}

    static Value null() { return Value(NullTag{}); }
    static Value notApplicable() { return Value(NATag{}); }
    static Value bytes(Bytes b);
    static Value bytes(const void* data, size_t length);

    Kind kind() const;
    bool isNil() const { return kind() == Kind::Nil; }
    bool isNull() const { return kind() == Kind::Null; }
    // Nil or Null: "no value" in either form.
    bool isNilOrNull() const { return isNil() || isNull(); }
    bool isNotApplicable() const { return kind() == Kind::NotApplicable; }
    bool isNumber() const;  // Bool, Int, UInt or Double
    bool isString() const { return kind() == Kind::String; }
    bool isBytes() const { return kind() == Kind::Bytes; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDict() const { return kind() == Kind::Dict; }
    bool isObject() const { return kind() == Kind::Object; }
    // A Double made from a float (the store's Float attributes, float setters).
    bool isFloatMade() const;

    // Numeric conversions. From a string: its longest numeric prefix in the C locale after leading
    // white space ("12abc" -> 12, "" -> 0); anything else that is not a number gives 0.
    // intValue/integerValue truncate towards zero and saturate; NaN gives 0.
    int32_t intValue() const;
    int64_t integerValue() const;
    // double -> int64 (truncated, saturated, NaN 0) -> low 32 bits; integers: their low 32 bits.
    uint32_t unsignedIntValue() const;
    // double -> uint64: negative values through int64 (two's complement), others truncated and
    // saturated; Int: two's complement.
    uint64_t unsignedLongLongValue() const;
    double doubleValue() const;
    float floatValue() const;
    // Numbers: non-zero. Strings: "Y", "y", "T", "t" or a non-zero digit first, after white space,
    // a sign and leading zeros. Everything else: false.
    bool boolValue() const;

    // Text for people and for bindings that show text: strings as they are, numbers as numbers
    // (Bool as "1"/"0", Double as the shortest of %.1g ... %.17g that reads back the same value,
    // a float-made one the shortest that reads back the same float), Nil "" ; others describe().
    std::string stringValue() const;
    // A readable description of any value (log lines, test failures).
    std::string describe() const;

    // Borrowed contents; an empty one of the type when the kind differs.
    const std::string& asString() const;
    const Bytes& asBytes() const;
    const Array& asArray() const;
    const zarn::kit::Dict& asDict() const;
    const std::shared_ptr<Object>& asObject() const;
    // Changeable contents; the value must be of that kind (Nil becomes an empty one).
    Array& mutableArray();
    zarn::kit::Dict& mutableDict();

    // Numbers compare numerically, strings by bytes, bytes lexicographically; nullopt when the two
    // cannot be ordered (kinds differ, NaN, or a kind without an order).
    std::optional<int> compare(const Value& other) const;

    bool isEqual(const Value& other) const;
    bool operator==(const Value& other) const { return isEqual(other); }

    // CF bridge. To CF: Nil, Null, NotApplicable and objects have no CF form, so the result is
    // null for them and for any container holding one. Int -> signed 64-bit number, UInt ->
    // unsigned 64-bit number, Double -> 64-bit float (32-bit when float-made).
    CFRef<CFTypeRef> toCF() const;
    // From CF: strings, numbers (signed, unsigned, real), booleans, data, arrays and dictionaries
    // with string keys (entries with other keys are left out); NULL and anything else give Nil.
    static Value fromCF(CFTypeRef cf);

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    struct NATag {
        bool operator==(const NATag&) const = default;
    };
    struct Real {
        double d;
        bool fromFloat;
    };
    using Storage = std::variant<std::monostate, NullTag, NATag, bool, int64_t, uint64_t, Real, std::string,
                                 std::shared_ptr<Bytes>, std::shared_ptr<Array>, std::shared_ptr<zarn::kit::Dict>,
                                 std::shared_ptr<Object>>;
    explicit Value(NullTag t) : m_v(t) {}
    explicit Value(NATag t) : m_v(t) {}

    Storage m_v;
};

// A dictionary with string keys that keeps insertion order (file order when read from a file).
// Setting an existing key replaces its value in place.
class Dict {
public:
    using Entry = std::pair<std::string, Value>;

    Dict() = default;
    Dict(std::initializer_list<Entry> entries);

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    // Null when absent.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The value, or Nil when absent.
    const Value& get(std::string_view key) const;
    void set(std::string key, Value value);
    bool erase(std::string_view key);
    void clear();
    std::vector<std::string> keys() const;

    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    const std::vector<Entry>& entries() const { return m_entries; }

    // Same keys with equal values; order is ignored.
    bool operator==(const Dict& other) const;

private:
    void reindex();
    std::vector<Entry> m_entries;
    // Built once the dictionary grows past a few entries, so big ones look keys up in O(1).
    std::unordered_map<std::string, size_t> m_index;
};

// Text of a double: the shortest "%.Ng" (N = 1 ... 17) that reads back exactly; "nan", "inf",
// "-inf" for the non-finite values.
std::string formatDouble(double d);
// The longest numeric prefix of `s` (after white space): sign, digits, a fraction and an exponent,
// read in the C locale. Nothing numeric gives 0. `isInteger` (may be null) tells whether the prefix
// had neither fraction nor exponent.
double parseNumberPrefix(std::string_view s, bool* isInteger = nullptr);

}  // namespace zarn::kit
