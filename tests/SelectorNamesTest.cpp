// One name per code: every four-character code the system knows (the link's selectors and classes,
// the audio layer's selectors, scopes, classes and statuses, the link's own statuses and frame
// marks) is spelled in code by its catalogue name, never as a literal. The catalogues spell each
// code once; a short list of tests checks codes against their bytes and spells them on purpose. A
// test may spell a code the system does not know (a selector no unit answers).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/SourceTree.h"

namespace {

namespace fs = std::filesystem;

// The files that define the names.
const std::set<std::string> kCatalogues = {
    "Software/Messaging/bREvantPrivateSelectors.h",  // the link's selectors and classes
    "Software/Messaging/PropertyCatalogue.cpp",      // what each selector is, by code
    "Software/Messaging/NameTables.cpp",             // each code's printed name
    "Software/Messaging/LinkStatus.h",               // the link's own statuses
    "Software/Messaging/FrameFormat.h",              // the frames' marks
    "platform/base/CoreAudioTypes.h",                // the audio layer's codes
    "platform/base/FourCC.h",                        // the conversion itself
};

// Tests that check codes against their bytes, so they spell the bytes (and this one).
const std::set<std::string> kWireTests = {
    // The catalogue against its reference table, which lists each code as the table writes it.
    "Software/Messaging/tests/CatalogueTest.cpp",
    // Each printed name against the code it stands for.
    "Software/Messaging/tests/NameTablesTest.cpp",
    // Messages rebuilt from their bytes at fixed offsets, byte orders swapped.
    "Software/Messaging/tests/MessageTest.cpp",
    // The conversion between four characters and a number.
    "platform/base/tests/FourCCTest.cpp",
    // A code's text in files ("'abcd'", Mac Roman) and back.
    "platform/foundation/tests/MacRomanTest.cpp",
    // This test: the scanner's own cases spell what it must catch.
    "tests/SelectorNamesTest.cpp",
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Token {
    enum Kind { Code, Comment, String, Char } kind;
    std::string text;
    size_t line;
};

// A C++ lexer good enough to tell code from comments, strings and character literals.
std::vector<Token> lex(const std::string& src) {
    std::vector<Token> out;
    size_t i = 0, line = 1, codeStart = 0, codeLine = 1;
    auto flush = [&](size_t end) {
        if (end > codeStart) out.push_back({Token::Code, src.substr(codeStart, end - codeStart), codeLine});
    };
    auto take = [&](Token::Kind kind, size_t end) {
        flush(i);
        out.push_back({kind, src.substr(i, end - i), line});
        for (size_t j = i; j < end; ++j) line += src[j] == '\n';
        i = end;
        codeStart = i;
        codeLine = line;
    };
    auto word = [&](size_t at) { return at < src.size() && (std::isalnum(uint8_t(src[at])) || src[at] == '_'); };
    while (i < src.size()) {
        const char c = src[i];
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            const size_t end = src.find('\n', i);
            take(Token::Comment, end == std::string::npos ? src.size() : end);
        } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            const size_t end = src.find("*/", i + 2);
            take(Token::Comment, end == std::string::npos ? src.size() : end + 2);
        } else if (c == 'R' && i + 1 < src.size() && src[i + 1] == '"' && !(i > 0 && word(i - 1))) {
            const size_t open = src.find('(', i + 2);
            const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
            const size_t end = open == std::string::npos ? std::string::npos : src.find(close, open);
            take(Token::String, end == std::string::npos ? src.size() : end + close.size());
        } else if (c == '\'' && i > 0 && std::isxdigit(uint8_t(src[i - 1])) && word(i + 1)) {
            ++i;  // a digit separator (1'000)
        } else if (c == '"' || c == '\'') {
            size_t j = i + 1;
            while (j < src.size() && src[j] != c && src[j] != '\n') j += src[j] == '\\' ? 2 : 1;
            take(c == '"' ? Token::String : Token::Char, std::min(j + 1, src.size()));
        } else {
            line += c == '\n';
            ++i;
        }
    }
    flush(src.size());
    return out;
}

// The characters of a literal's body with the simple escapes undone; empty when one is not simple.
std::string unescape(const std::string& body) {
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            out += body[i];
            continue;
        }
        if (++i >= body.size()) return {};
        switch (body[i]) {
            case '\\': case '\'': case '"': case '?': out += body[i]; break;
            case '0': out += '\0'; break;
            default: return {};
        }
    }
    return out;
}

// Every code the catalogues name.
std::set<std::string> knownCodes(const fs::path& root) {
    std::set<std::string> codes;
    const std::regex call("fourcc\\(\"([^\"]{4})\"\\)");
    const std::regex macro("ZARN_FOURCC\\('(.)', '(.)', '(.)', '(.)'\\)");
    const std::regex hex("\\bk\\w+ = 0x([0-9A-Fa-f]{8})\\b");
    for (const char* file : {"Software/Messaging/bREvantPrivateSelectors.h", "Software/Messaging/LinkStatus.h",
                             "platform/base/CoreAudioTypes.h", "Software/Messaging/FrameFormat.h"}) {
        const std::string text = readFile(root / file);
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) codes.insert((*it)[1]);
        for (std::sregex_iterator it(text.begin(), text.end(), macro), end; it != end; ++it)
            codes.insert((*it)[1].str() + (*it)[2].str() + (*it)[3].str() + (*it)[4].str());
        for (std::sregex_iterator it(text.begin(), text.end(), hex), end; it != end; ++it) {
            const uint32_t v = uint32_t(std::stoul((*it)[1], nullptr, 16));
            codes.insert(std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)});
        }
    }
    return codes;
}

struct Offence {
    size_t line;
    std::string what;
};

// The private selectors spelled as text: 'RE' or 'OV' and two more.
bool privateCode(const std::string& code) {
    return code.size() == 4 && (code.compare(0, 2, "RE") == 0 || code.compare(0, 2, "OV") == 0);
}

// Where `text` spells a code: a conversion of a string or of four characters (fourcc("abcd"), any
// fcc("abcd") or Code("abcd") helper, ZARN_FOURCC('a', 'b', 'c', 'd')), a multi-character literal
// 'abcd', a private selector as a string "REab", or a hexadecimal number whose bytes are a known code.
// A test may spell a code no catalogue knows.
std::vector<Offence> offences(const std::string& text, const std::set<std::string>& known, bool test) {
    std::vector<Offence> out;
    const auto tokens = lex(text);
    const std::regex converter("\\b(fourcc|fcc|Code)\\s*\\(\\s*$");
    const std::regex macro("\\bZARN_FOURCC\\s*\\(\\s*$");
    const std::regex hex("\\b0[xX]([0-9a-fA-F]{8})[uU]?\\b");
    auto report = [&](size_t line, const std::string& code, const std::string& how) {
        if (test && !known.count(code)) return;
        out.push_back({line, how + " spells '" + code + "'"});
    };
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        const bool afterCode = k > 0 && tokens[k - 1].kind == Token::Code;
        if (t.kind == Token::String && t.text.front() == '"') {
            const std::string body = unescape(t.text.substr(1, t.text.size() - 2));
            if (body.size() != 4) continue;
            if (afterCode && std::regex_search(tokens[k - 1].text, converter))
                report(t.line, body, "a conversion of a string");
            else if (privateCode(body) && known.count(body))
                report(t.line, body, "a string");
        } else if (t.kind == Token::Char) {
            const std::string body = unescape(t.text.substr(1, t.text.size() - 2));
            if (body.size() == 4) report(t.line, body, "a multi-character literal");
            if (body.size() == 1 && afterCode && std::regex_search(tokens[k - 1].text, macro) &&
                k + 6 < tokens.size()) {
                std::string code = body;
                for (size_t c = k + 2; c <= k + 6; c += 2)
                    if (tokens[c].kind == Token::Char)
                        code += unescape(tokens[c].text.substr(1, tokens[c].text.size() - 2));
                if (code.size() == 4) report(t.line, code, "ZARN_FOURCC");
            }
        } else if (t.kind == Token::Code) {
            for (std::sregex_iterator it(t.text.begin(), t.text.end(), hex), end; it != end; ++it) {
                const uint32_t v = uint32_t(std::stoul((*it)[1], nullptr, 16));
                const std::string code{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
                if (!known.count(code)) continue;  // a number
                const size_t line = t.line + size_t(std::count(t.text.begin(), t.text.begin() + it->position(), '\n'));
                out.push_back({line, "a number spells '" + code + "'"});
            }
        }
    }
    return out;
}

bool isSource(const fs::path& p) {
    const std::string e = p.extension().string();
    return e == ".cpp" || e == ".h" || e == ".c" || e == ".cc" || e == ".hpp";
}

bool isTest(const fs::path& rel) {
    for (const auto& part : rel)
        if (part == "tests" || part == "fuzz") return true;
    return false;
}

TEST(SelectorNamesTest, CodeSpellsNoCodeOutsideTheCatalogues) {
    const char* source = std::getenv("ZARN_SOURCE_DIR");
    ASSERT_TRUE(source) << "ZARN_SOURCE_DIR is set by CTest";
    const fs::path root(source);
    const auto known = knownCodes(root);
    ASSERT_GT(known.size(), 100u) << "the catalogues were not read";
    size_t files = 0;
    zarn::test::forEachTreeFile(root, [&](const fs::path& rel, const fs::path& path) {
        const std::string name = rel.generic_string();
        if (!isSource(rel) || kCatalogues.count(name) || kWireTests.count(name)) return;
        ++files;
        for (const Offence& o : offences(readFile(path), known, isTest(rel)))
            ADD_FAILURE() << name << ":" << o.line << ": " << o.what << "; use its catalogue name";
    });
    EXPECT_GT(files, 500u) << "the source folder was not found whole";
    for (const auto& listed : {kCatalogues, kWireTests})
        for (const std::string& f : listed) EXPECT_TRUE(fs::is_regular_file(root / f)) << f << " is listed but gone";
}

// The scanner on small texts: what it must catch, and what it must let through.
TEST(SelectorNamesTest, TheScannerCatchesEachSpellingAndNothingElse) {
    const std::set<std::string> known = {"REl3", "vold", "who?", "BVLK"};
    struct Case {
        const char* text;
        bool test;
        size_t caught;
    };
    const Case cases[] = {
        {"auto a = zarn::fourcc(\"REl3\");", false, 1},
        {"auto a = fourcc(\"REzz\");", false, 1},  // unknown, but not in a test
        {"auto a = fourcc(\"REzz\");", true, 0},   // a test's own code
        {"auto a = fourcc(\"REl3\");", true, 1},
        {"auto a = Code(\"vold\"), b = fcc(\"who\\?\");", true, 2},
        {"constexpr UInt32 k = ZARN_FOURCC('v', 'o', 'l', 'd');", false, 1},
        {"if (s == 'who?') return;", false, 1},
        {"put(id, \"REl3\", 1);", true, 1},
        {"keys({{\"mainOutLevel\", \"'REl3'\"}});", true, 0},  // a key's text, as the key files hold it
        {"frame.magic = 0x42564C4B;", true, 1},
        {"uint32_t v = 0x12345678 + 1'000'000;", false, 0},
        {"// fourcc(\"REl3\") and 'who?' in a comment\n/* ZARN_FOURCC('v', 'o', 'l', 'd') */", false, 0},
        {"const char* s = \"fourcc(\\\"REl3\\\")\";", false, 0},
        {"const char* s = R\"(fourcc(\"REl3\"))\";", false, 0},
        {"auto a = kbREvantPropertyMainOutLevel; char c = 'x';", false, 0},
        {"\n\nauto a =\n    fourcc(\"REl3\");", false, 1},
    };
    for (const Case& c : cases) {
        const auto found = offences(c.text, known, c.test);
        EXPECT_EQ(found.size(), c.caught) << c.text;
    }
    // The line named is the literal's own.
    const auto found = offences("int a;\n// 'vold'\nauto b =\n  fourcc(\"vold\");\n", known, false);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].line, 4u);
}

}  // namespace
