// Predicate: tokenizer, recursive-descent parser and evaluation.
#include "platform/foundation/Predicate.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Object.h"
#include "platform/base/Utf8.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>

namespace zarn::kit {

// ---- folding --------------------------------------------------------------------------------------
namespace {

// Base letters of U+00C0 ... U+017F; 0 where there is none (×, ÷, Æ, ß, Œ, ĸ, ...). Letters with a
// stroke or a middle dot fold as well: someone typing "Lodz" means "Łódź".
constexpr char kLatinBase[] =
    "AAAAAA\0CEEEEIIII"   // C0-CF (Æ has no base letter)
    "DNOOOOO\0OUUUUY\0\0" // D0-DF (Ð folds like Đ; × Þ ß stay)
    "aaaaaa\0ceeeeiiii"   // E0-EF
    "dnooooo\0ouuuuy\0y"  // F0-FF
    "AaAaAaCcCcCcCcDd"    // 0100-010F
    "DdEeEeEeEeEeGgGg"    // 0110-011F
    "GgGgHhHhIiIiIiIi"    // 0120-012F
    "I\0\0\0JjKk\0LlLlLlL"  // 0130-013F (ı, Ĳ, ĳ and ĸ stay)
    "lLlNnNnNn\0\0\0OoOo"   // 0140-014F (ŉ Ŋ ŋ stay)
    "Oo\0\0RrRrRrSsSsSs"    // 0150-015F (Œ œ stay)
    "SsTtTtTtUuUuUuUu"    // 0160-016F
    "UuUuWwYyYZzZzZz\0";  // 0170-017F (ſ stays)
// 0x17F - 0xC0 is 191, which makes 192 entries, and the literal's closing NUL is the second one
// added.
static_assert(sizeof kLatinBase == 0x17F - 0xC0 + 2, "one entry per code point");

// The table starts at U+00C0, so Ł (U+0141) reads entry 0x141 - 0xC0 = 0x81, which is 'L'. A zero
// entry returns the code point itself, which keeps ß as ß.
char32_t baseLetter(char32_t cp) {
    if (cp >= 0xC0 && cp <= 0x17F) {
        const char b = kLatinBase[cp - 0xC0];
        return b ? char32_t(b) : cp;
    }
    return cp;
}

// Lets [d] treat a decomposed letter like a precomposed one: "e" followed by U+0301 loses the
// mark, and é becomes "e" through the table. Under [c] alone the two spellings stay different.
bool isCombiningMark(char32_t cp) { return cp >= 0x300 && cp <= 0x36F; }

// Covers ASCII, Latin-1 and Latin Extended-A without consulting the locale. Anything above U+017F
// comes back unchanged, so [c] does not fold Greek or Cyrillic.
char32_t lowerLetter(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp < 0xC0) return cp;
    if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 32;  // À-Þ except ×
    if (cp < 0x100) return cp;
    // Has to precede the pair rule below, where 0x130 | 1 would give U+0131, the dotless ı.
    if (cp == 0x130) return 'i';   // İ
    if (cp == 0x178) return 0xFF;  // Ÿ
    if (cp == 0x17F) return 's';   // ſ
    // Ā (U+0100) becomes 0x101, and a lowercase letter, already odd, is unchanged.
    if (cp < 0x138) return cp | 1;                               // pairs: even upper, odd lower
    // Here the parity is reversed: Ł (0x141) is odd and moves to 0x142, while ł (0x142) stays.
    // U+0138 and U+0149 lie between the ranges and have no pair, so they reach the final return.
    if (cp >= 0x139 && cp <= 0x148) return cp % 2 ? cp + 1 : cp;  // odd upper, even lower
    if (cp >= 0x14A && cp <= 0x177) return cp | 1;
    if (cp >= 0x179 && cp <= 0x17E) return cp % 2 ? cp + 1 : cp;
    return cp;
}

enum Fold : unsigned { kFoldCase = 1, kFoldDiacritics = 2 };

// Rebuilds the string one code point at a time; `how` is a set of Fold bits. With both bits "Łódź"
// turns into "lodz": each letter first loses its diacritic, then its case.
std::string fold(std::string_view s, unsigned how) {
    std::string out;
    out.reserve(s.size());
    for (size_t at = 0; at < s.size();) {
        // Kept because next() moves `at`, and the invalid branch needs the byte where the sequence
        // began.
        const size_t start = at;
        char32_t cp = utf8::next(s, at);
        if (cp == utf8::kInvalid) {  // bytes that are not UTF-8 are compared as they are
            out += s[start];
            continue;
        }
        if (how & kFoldDiacritics) {
            if (isCombiningMark(cp)) continue;
            cp = baseLetter(cp);
        }
        if (how & kFoldCase) cp = lowerLetter(cp);
        utf8::append(out, cp);
    }
    return out;
}

}  // namespace

std::string foldCase(std::string_view s) { return fold(s, kFoldCase); }
std::string foldDiacritics(std::string_view s) { return fold(s, kFoldDiacritics); }

// ---- syntax tree ----------------------------------------------------------------------------------
enum class Op { Eq, Ne, Lt, Le, Gt, Ge, Contains, BeginsWith, EndsWith };

// One side of a comparison. With isKeyPath set, keyPath is looked up in the target at each
// evaluation; otherwise constant was fixed when parsing.
struct Expr {
    bool isKeyPath = false;
    std::string keyPath;
    Value constant;
};

// Not uses one kid, And and Or use two, and Compare uses none but reads op, fold, lhs and rhs. The
// default kind is False, so a freshly made node is a predicate that evaluates false; the default
// constructor and failed parses rely on that. Nodes are const once linked, so copies of a
// Predicate can share a tree.
struct Predicate::Node {
    enum class Kind { True, False, Not, And, Or, Compare } kind = Kind::False;
    std::vector<std::shared_ptr<const Node>> kids;
    Op op = Op::Eq;
    unsigned fold = 0;
    Expr lhs, rhs;
};

// ---- parsing --------------------------------------------------------------------------------------
namespace {

using Node = Predicate::Node;
using NodePtr = std::shared_ptr<const Node>;

// Deeper nesting is refused: it would only serve to exhaust the stack.
constexpr int kMaxDepth = 100;

struct Token {
    enum class Kind { End, LParen, RParen, LBracket, RBracket, Op, Not, And, Or, Arg, Number, String, Word } kind;
    std::string text;  // Op: its spelling; Word: as written; String: unescaped
    Value number;
    size_t offset = 0;
};

// Thrown by the lexer and the parser and caught in Predicate::parse. It does not derive from
// std::exception, so a handler has to name this type.
class ParseError {
public:
    ParseError(std::string why, size_t at) : message(std::move(why) + " at offset " + std::to_string(at)) {}
    std::string message;
};

// ASCII only, whatever the locale: a key path with an accented letter is refused as an unexpected
// character, while quoted strings may hold any bytes.
bool isWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        char x = a[k], y = b[k];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Cuts tokens on demand. It holds only a view, so the format text must outlive it.
class Lexer {
public:
    explicit Lexer(std::string_view s) : m_s(s) {}

    Token next() {
        while (m_at < m_s.size() && (m_s[m_at] == ' ' || m_s[m_at] == '\t' || m_s[m_at] == '\n' || m_s[m_at] == '\r'))
            ++m_at;
        // The offset is taken after the blanks, so error messages point at the token itself. At
        // the end of the text each further call yields End again.
        Token t{Token::Kind::End, {}, {}, m_at};
        if (m_at >= m_s.size()) return t;
        const char c = m_s[m_at];
        auto two = [&](const char* op) { return m_s.substr(m_at, 2) == op; };
        auto take = [&](Token::Kind kind, size_t n) {
            t.kind = kind;
            t.text = std::string(m_s.substr(m_at, n));
            m_at += n;
            return t;
        };
        if (c == '(') return take(Token::Kind::LParen, 1);
        if (c == ')') return take(Token::Kind::RParen, 1);
        if (c == '[') return take(Token::Kind::LBracket, 1);
        if (c == ']') return take(Token::Kind::RBracket, 1);
        if (two("&&")) return take(Token::Kind::And, 2);
        if (two("||")) return take(Token::Kind::Or, 2);
        // Two-character operators are tried before their one-character prefixes: otherwise "<="
        // would split into "<" and "=", and "!=" would start with a Not.
        if (two("==") || two("!=") || two("<>") || two("<=") || two(">=")) return take(Token::Kind::Op, 2);
        if (c == '=' || c == '<' || c == '>') return take(Token::Kind::Op, 1);
        if (c == '!') return take(Token::Kind::Not, 1);
        if (two("%@")) return take(Token::Kind::Arg, 2);
        if (c == '\'' || c == '"') return string(t, c);
        // A sign or a dot starts a number only if the next character fits, which admits "-5", ".5"
        // and "-.5"; a lone "-" falls through to the error at the end.
        if (isDigit(c) || ((c == '-' || c == '+' || c == '.') && m_at + 1 < m_s.size() &&
                           (isDigit(m_s[m_at + 1]) || (m_s[m_at + 1] == '.' && c != '.'))))
            return number(t);
        if (isWordStart(c)) {
            size_t end = m_at;
            // A key path: words joined by single dots.
            for (;;) {
                while (end < m_s.size() && isWordChar(m_s[end])) ++end;
                if (end + 1 < m_s.size() && m_s[end] == '.' && isWordStart(m_s[end + 1])) {
                    ++end;
                    continue;
                }
                break;
            }
            // Reached when the dot is not followed by a letter or underscore, so "a..b" and "a.1"
            // are refused here too, with the offset of the dot.
            if (end < m_s.size() && m_s[end] == '.') throw ParseError("a key path cannot end with \".\"", end);
            t.kind = Token::Kind::Word;
            t.text = std::string(m_s.substr(m_at, end - m_at));
            m_at = end;
            // Keywords are matched against the whole word: "not.enabled" remains a key path, while
            // a bare "not" in any case is the operator.
            if (equalsNoCase(t.text, "AND")) t.kind = Token::Kind::And;
            else if (equalsNoCase(t.text, "OR")) t.kind = Token::Kind::Or;
            else if (equalsNoCase(t.text, "NOT")) t.kind = Token::Kind::Not;
            else if (equalsNoCase(t.text, "CONTAINS") || equalsNoCase(t.text, "BEGINSWITH") ||
                     equalsNoCase(t.text, "ENDSWITH"))
                t.kind = Token::Kind::Op;
            return t;
        }
        throw ParseError(std::string("unexpected character '") + c + "'", m_at);
    }

private:
    // Backslash escapes n, t, r and 0 become control characters; any other escaped character
    // stands for itself, so 'it\'s' gives it's. m_at moves only on success, which lets the error
    // report the opening quote.
    Token string(Token& t, char quote) {
        size_t at = m_at + 1;
        std::string out;
        while (at < m_s.size() && m_s[at] != quote) {
            char c = m_s[at++];
            if (c == '\\') {
                // A backslash as the last character leaves `at` at the end, so the check after the
                // loop reports an unterminated string.
                if (at >= m_s.size()) break;
                const char e = m_s[at++];
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == '0' ? '\0' : e;
            }
            out += c;
        }
        if (at >= m_s.size()) throw ParseError("unterminated string", m_at);
        m_at = at + 1;
        t.kind = Token::Kind::String;
        t.text = std::move(out);
        return t;
    }

    Token number(Token& t) {
        size_t end = m_at;
        if (m_s[end] == '-' || m_s[end] == '+') ++end;
        bool integer = true;
        if (m_s.substr(end, 2) == "0x" || m_s.substr(end, 2) == "0X") {
            size_t k = end + 2;
            while (k < m_s.size() && std::isxdigit(static_cast<unsigned char>(m_s[k]))) ++k;
            if (k == end + 2) throw ParseError("a hexadecimal number needs digits", m_at);
            end = k;
        } else {
            while (end < m_s.size() && isDigit(m_s[end])) ++end;
            if (end < m_s.size() && m_s[end] == '.') {
                integer = false;
                ++end;
                while (end < m_s.size() && isDigit(m_s[end])) ++end;
            }
            if (end < m_s.size() && (m_s[end] == 'e' || m_s[end] == 'E')) {
                size_t k = end + 1;
                if (k < m_s.size() && (m_s[k] == '-' || m_s[k] == '+')) ++k;
                // An exponent is consumed only when it has digits. "1e5" is taken whole and is a
                // double; "1e" stops before the "e" and is then refused as malformed.
                if (k < m_s.size() && isDigit(m_s[k])) {
                    integer = false;
                    end = k;
                    while (end < m_s.size() && isDigit(m_s[end])) ++end;
                }
            }
        }
        // Refuses a number that runs into more text, such as "12abc" or "1.2.3", instead of
        // splitting it into two tokens.
        if (end < m_s.size() && (isWordChar(m_s[end]) || m_s[end] == '.'))
            throw ParseError("malformed number", m_at);
        // The strto functions need a terminating NUL, which a view into the format does not
        // guarantee.
        const std::string text(m_s.substr(m_at, end - m_at));
        // strtoll() reports overflow through errno but does not clear it on success, so an older
        // error would be taken for an overflow.
        errno = 0;
        if (integer) {
            char* stop = nullptr;
            const long long v = std::strtoll(text.c_str(), &stop, 0);
            // Picks the first form that holds the integer: signed, then unsigned, then double.
            // 9223372036854775808 is one too large for signed and becomes unsigned;
            // 18446744073709551616 exceeds both and becomes a double.
            if (errno == 0) {
                t.number = Value(v);
            } else if (text[0] != '-') {
                // Still ERANGE from the signed attempt; left so, every number that fits unsigned
                // would become a double.
                errno = 0;
                const unsigned long long u = std::strtoull(text.c_str(), &stop, 0);
                t.number = errno == 0 ? Value(u) : Value(std::strtod(text.c_str(), nullptr));
            } else {
                // A negative number skips the unsigned attempt, because strtoull() accepts a minus
                // sign and wraps the value around.
                t.number = Value(std::strtod(text.c_str(), nullptr));
            }
        } else {
            t.number = Value(std::strtod(text.c_str(), nullptr));
        }
        t.kind = Token::Kind::Number;
        t.text = text;
        m_at = end;
        return t;
    }

    std::string_view m_s;
    size_t m_at = 0;
};

// Recursive descent with one token of lookahead. Each rule starts with m_tok on its first token
// and leaves it on the first one it does not use. The constructor already reads a token and so can
// throw ParseError.
class Parser {
public:
    Parser(std::string_view s, std::vector<Value> args) : m_lex(s), m_args(std::move(args)) { advance(); }

    NodePtr parseAll() {
        NodePtr root = orExpr(0);
        // A complete predicate followed by more text, as in "a == 1 b", is an error, not a
        // predicate with an ignored tail.
        if (m_tok.kind != Token::Kind::End) throw ParseError("unexpected \"" + m_tok.text + "\"", m_tok.offset);
        return root;
    }

private:
    void advance() { m_tok = m_lex.next(); }

    static NodePtr combine(Node::Kind kind, NodePtr a, NodePtr b) {
        auto n = std::make_shared<Node>();
        n->kind = kind;
        n->kids = {std::move(a), std::move(b)};
        return n;
    }

    // Operands come from andExpr, so AND binds tighter: "a == 1 OR b == 2 AND c == 3" becomes
    // Or(a, And(b, c)). Chains group to the left.
    NodePtr orExpr(int depth) {
        NodePtr left = andExpr(depth);
        while (m_tok.kind == Token::Kind::Or) {
            advance();
            left = combine(Node::Kind::Or, left, andExpr(depth));
        }
        return left;
    }

    NodePtr andExpr(int depth) {
        NodePtr left = notExpr(depth);
        while (m_tok.kind == Token::Kind::And) {
            advance();
            left = combine(Node::Kind::And, left, notExpr(depth));
        }
        return left;
    }

    // Both NOT and an opening parenthesis add one to the depth, so 100 nested parentheses pass and
    // the 101st is refused. NOT covers only the next operand: in "NOT a == 1 AND b == 2" it
    // negates just the first comparison.
    NodePtr notExpr(int depth) {
        if (depth > kMaxDepth) throw ParseError("nested too deeply", m_tok.offset);
        if (m_tok.kind == Token::Kind::Not) {
            advance();
            auto n = std::make_shared<Node>();
            n->kind = Node::Kind::Not;
            n->kids = {notExpr(depth + 1)};
            return n;
        }
        // A parenthesis opens a predicate and not a value, so "(a) == 1" fails at ")" for want of
        // an operator. Grouping leaves no node of its own; it only shapes the tree.
        if (m_tok.kind == Token::Kind::LParen) {
            advance();
            NodePtr inner = orExpr(depth + 1);
            if (m_tok.kind != Token::Kind::RParen) throw ParseError("expected \")\"", m_tok.offset);
            advance();
            return inner;
        }
        // Taken before comparison(), since expression() refuses these two words as values.
        if (m_tok.kind == Token::Kind::Word &&
            (equalsNoCase(m_tok.text, "TRUEPREDICATE") || equalsNoCase(m_tok.text, "FALSEPREDICATE"))) {
            auto n = std::make_shared<Node>();
            n->kind = equalsNoCase(m_tok.text, "TRUEPREDICATE") ? Node::Kind::True : Node::Kind::False;
            advance();
            return n;
        }
        return comparison();
    }

    NodePtr comparison() {
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Compare;
        n->lhs = expression();
        if (m_tok.kind != Token::Kind::Op) throw ParseError("expected an operator", m_tok.offset);
        n->op = opFor(m_tok.text);
        advance();
        // The option is accepted after any operator. "[cd]" arrives as a single word and is read
        // letter by letter, so order and repetition do not matter; "[]" is refused.
        if (m_tok.kind == Token::Kind::LBracket) {
            advance();
            if (m_tok.kind != Token::Kind::Word) throw ParseError("expected c, d or cd", m_tok.offset);
            for (char c : m_tok.text) {
                if (c == 'c' || c == 'C')
                    n->fold |= kFoldCase;
                else if (c == 'd' || c == 'D')
                    n->fold |= kFoldDiacritics;
                else
                    throw ParseError("unknown option \"" + m_tok.text + "\"", m_tok.offset);
            }
            advance();
            if (m_tok.kind != Token::Kind::RBracket) throw ParseError("expected \"]\"", m_tok.offset);
            advance();
        }
        n->rhs = expression();
        return n;
    }

    static Op opFor(const std::string& s) {
        if (s == "==" || s == "=") return Op::Eq;
        if (s == "!=" || s == "<>") return Op::Ne;
        if (s == "<") return Op::Lt;
        if (s == "<=") return Op::Le;
        if (s == ">") return Op::Gt;
        if (s == ">=") return Op::Ge;
        if (equalsNoCase(s, "CONTAINS")) return Op::Contains;
        if (equalsNoCase(s, "BEGINSWITH")) return Op::BeginsWith;
        // The lexer emits Op only for the spellings handled here, which leaves ENDSWITH. An
        // operator added to the lexer needs its own line above, or it would silently act as
        // ENDSWITH.
        return Op::EndsWith;
    }

    Expr expression() {
        Expr e;
        switch (m_tok.kind) {
        case Token::Kind::Arg:
            // Arguments are handed out in order of appearance: in "a == %@ AND b == %@" the first
            // goes with a. A quoted '%@' is a plain string and takes none.
            if (m_nextArg >= m_args.size()) throw ParseError("no argument for %@", m_tok.offset);
            e.constant = m_args[m_nextArg++];
            break;
        case Token::Kind::Number: e.constant = m_tok.number; break;
        case Token::Kind::String: e.constant = Value(m_tok.text); break;
        case Token::Kind::Word:
            // These literal words win over key paths, so a key named "no" or "null" cannot be read
            // by a single-word path.
            if (equalsNoCase(m_tok.text, "nil") || equalsNoCase(m_tok.text, "NULL")) {
                e.constant = Value();
            } else if (equalsNoCase(m_tok.text, "YES") || equalsNoCase(m_tok.text, "TRUE")) {
                e.constant = Value(true);
            } else if (equalsNoCase(m_tok.text, "NO") || equalsNoCase(m_tok.text, "FALSE")) {
                e.constant = Value(false);
            } else if (equalsNoCase(m_tok.text, "TRUEPREDICATE") || equalsNoCase(m_tok.text, "FALSEPREDICATE")) {
                throw ParseError("\"" + m_tok.text + "\" is not a value", m_tok.offset);
            } else {
                e.isKeyPath = true;
                e.keyPath = m_tok.text;
            }
            break;
        case Token::Kind::End: throw ParseError("unexpected end", m_tok.offset);
        default: throw ParseError("expected a value, found \"" + m_tok.text + "\"", m_tok.offset);
        }
        advance();
        return e;
    }

    Lexer m_lex;
    Token m_tok{Token::Kind::End, {}, {}, 0};
    std::vector<Value> m_args;
    size_t m_nextArg = 0;
};

// ---- evaluation -----------------------------------------------------------------------------------

Value hop(const Value& v, std::string_view path) {
    if (path.empty()) return v;
    switch (v.kind()) {
    // An object receives the whole remaining path and resolves the further steps itself.
    case Value::Kind::Object: return v.asObject()->valueForKeyPath(path);
    case Value::Kind::Dict: {
        const size_t dot = path.find('.');
        // Without a dot, substr(0, npos) is the whole path, so the same lookup serves the last
        // step and the steps before it.
        const Value& next = v.asDict().get(path.substr(0, dot));
        return dot == std::string_view::npos ? next : hop(next, path.substr(dot + 1));
    }
    case Value::Kind::Array: {
        Value::Array out;
        // The path is applied to each element, so the result keeps the array's length and order;
        // an element that is a plain number or string contributes Nil.
        for (const Value& e : v.asArray()) out.push_back(hop(e, path));
        return Value(std::move(out));
    }
    default: return {};
    }
}

// What key paths are read from: an object (key-value coding), a dictionary or any value.
struct Target {
    // The evaluate() overloads set exactly one of these three; lookup() dereferences value when
    // the other two are null. All are borrowed for the length of one evaluation.
    Object* object = nullptr;
    const Dict* dict = nullptr;
    const Value* value = nullptr;

    Value lookup(std::string_view path) const {
        if (object) return object->valueForKeyPath(path);
        if (dict) {
            const size_t dot = path.find('.');
            const Value& first = dict->get(path.substr(0, dot));
            return dot == std::string_view::npos ? first : hop(first, path.substr(dot + 1));
        }
        return hop(*value, path);
    }
};

Value resolve(const Expr& e, const Target& target) { return e.isKeyPath ? target.lookup(e.keyPath) : e.constant; }

bool equalValues(const Value& a, const Value& b, unsigned how) {
    // Comes first so that Nil and Null match each other and nothing else, whatever the fold
    // options.
    if (a.isNilOrNull() || b.isNilOrNull()) return a.isNilOrNull() && b.isNilOrNull();
    if (how && a.isString() && b.isString()) return fold(a.asString(), how) == fold(b.asString(), how);
    return a.isEqual(b);
}

bool compare(Op op, const Value& a, const Value& b, unsigned how) {
    switch (op) {
    case Op::Eq: return equalValues(a, b, how);
    case Op::Ne: return !equalValues(a, b, how);
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge: {
        // Stays empty when the two values have no order. All four operators are then false, so a
        // false "<" does not imply a true ">=".
        std::optional<int> c;
        if (how && a.isString() && b.isString())
            c = Value(fold(a.asString(), how)).compare(Value(fold(b.asString(), how)));
        else
            c = a.compare(b);
        if (!c) return false;
        return op == Op::Lt ? *c < 0 : op == Op::Le ? *c <= 0 : op == Op::Gt ? *c > 0 : *c >= 0;
    }
    case Op::Contains:
        if (a.isArray()) {
            // Elements are matched with the same rule as ==, so [cd] applies to string elements as
            // well.
            for (const Value& e : a.asArray())
                if (equalValues(e, b, how)) return true;
            return false;
        }
        [[fallthrough]];
    case Op::BeginsWith:
    case Op::EndsWith: {
        // CONTAINS also ends up here when the left side is not an array. An empty right-hand
        // string matches any string with all three operators.
        if (!a.isString() || !b.isString()) return false;
        const std::string s = how ? fold(a.asString(), how) : a.asString();
        const std::string p = how ? fold(b.asString(), how) : b.asString();
        if (op == Op::Contains) return s.find(p) != std::string::npos;
        // Needed before the ENDSWITH branch, where the size difference would wrap around and make
        // std::string::compare throw.
        if (p.size() > s.size()) return false;
        return op == Op::BeginsWith ? s.compare(0, p.size(), p) == 0 : s.compare(s.size() - p.size(), p.size(), p) == 0;
    }
    }
    return false;
}

bool evaluateNode(const Node& n, const Target& target) {
    switch (n.kind) {
    case Node::Kind::True: return true;
    case Node::Kind::False: return false;
    case Node::Kind::Not: return !evaluateNode(*n.kids[0], target);
    // The right side is skipped once the left decides, so in "a != nil AND a.b == 1" the path a.b
    // is not read for a missing a.
    case Node::Kind::And: return evaluateNode(*n.kids[0], target) && evaluateNode(*n.kids[1], target);
    case Node::Kind::Or: return evaluateNode(*n.kids[0], target) || evaluateNode(*n.kids[1], target);
    case Node::Kind::Compare: return compare(n.op, resolve(n.lhs, target), resolve(n.rhs, target), n.fold);
    }
    return false;
}

}  // namespace

// A default predicate evaluates false yet counts as valid; only a failed parse sets Malformed.
Predicate::Predicate() : m_format("FALSEPREDICATE"), m_root(std::make_shared<Node>()) {}

Predicate Predicate::parse(std::string_view format, std::vector<Value> args) {
    Predicate p;
    p.m_format = std::string(format);
    // The parser is built inside the try block because its constructor reads the first token. Its
    // views point into the caller's format, which outlives it here.
    try {
        Parser parser(format, std::move(args));
        p.m_root = parser.parseAll();
    } catch (const ParseError& e) {
        p.m_status = Status::Malformed;
        p.m_error = e.message;
        p.m_root = std::make_shared<Node>();  // evaluates false
        Log::format("Unable to parse the format string \"%s\": %s", p.m_format.c_str(), p.m_error.c_str());
    }
    return p;
}

// Objects and dictionaries are unpacked so that lookup() can address them directly. Any other kind
// goes through hop(): for an array a key path gives the list of its elements' values, for a number
// or a string it gives Nil.
bool Predicate::evaluate(const Value& target) const {
    Target t;
    if (target.isObject())
        t.object = target.asObject().get();
    else if (target.isDict())
        t.dict = &target.asDict();
    else
        t.value = &target;
    return evaluateNode(*m_root, t);
}

bool Predicate::evaluate(Object& object) const {
    Target t;
    t.object = &object;
    return evaluateNode(*m_root, t);
}

// Works on the caller's dictionary in place, without wrapping it in a Value first.
bool Predicate::evaluate(const Dict& dict) const {
    Target t;
    t.dict = &dict;
    return evaluateNode(*m_root, t);
}

}  // namespace zarn::kit
