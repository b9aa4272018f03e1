// Predicates over objects (key-value coding) and dictionaries, parsed from format strings such as
// "(modelUID == %@)" or "modelUID CONTAINS[cd] %@":
//
//   pred := or ; or := and ("OR"|"||" and)* ; and := not ("AND"|"&&" not)*
//   not  := ("NOT"|"!") not | "(" pred ")" | "TRUEPREDICATE" | "FALSEPREDICATE" | cmp
//   cmp  := expr op expr ; op := ("=="|"="|"!="|"<>"|"<"|"<="|">"|">="|"CONTAINS"|"BEGINSWITH"|
//                                 "ENDSWITH") ["[" c|d|cd "]"]
//   expr := keyPath | "%@" | number | 'string' | "string" | "nil" | "NULL" | "YES" | "NO" | "TRUE" | "FALSE"
//
// Keywords in any case. Nil and Null are one "no value": nil == nil holds and a value is != nil.
// Numbers compare numerically across kinds; two values of other differing kinds are neither equal
// nor ordered, so every comparison but != is false for them (!= is the negation of ==). [c] folds
// case, [d] Latin diacritics (Latin-1 and Latin Extended-A). CONTAINS on an array tests membership.
#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::kit {

class Object;

class Predicate {
public:
    enum class Status { Ok, Malformed };

    Predicate();  // FALSEPREDICATE
    // Parses `format`; each %@ takes the next of `args` as a constant. A malformed format (or too
    // few arguments) gives a Malformed predicate that evaluates false; the reason is logged once,
    // here.
    static Predicate parse(std::string_view format, std::vector<Value> args = {});

    [[nodiscard]] Status status() const { return m_status; }
    bool isValid() const { return m_status == Status::Ok; }
    // The reason a format was refused, with its offset; "" when valid.
    const std::string& error() const { return m_error; }
    const std::string& format() const { return m_format; }

    // Main thread (key-value coding). `target` is an Object or a Dict; key paths of anything else
    // are Nil.
    bool evaluate(const Value& target) const;
    bool evaluate(Object& object) const;
    bool evaluate(const Dict& dict) const;

    struct Node;

private:
    Status m_status = Status::Ok;
    std::string m_format;
    std::string m_error;
    std::shared_ptr<const Node> m_root;
};

// Text folding used by [c] and [d], exposed for tests and sort keys.
std::string foldCase(std::string_view s);
std::string foldDiacritics(std::string_view s);

}  // namespace zarn::kit
