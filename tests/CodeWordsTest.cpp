// The tree speaks as its own: no file (code, comments, tests, scripts, build files, the README)
// and no file name points to documents outside it, by numbered sections or by their names. The
// patterns are narrow enough to let ordinary English through ("part of", "Part of the ..." at the
// start of a sentence, a `spec` variable).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/SourceTree.h"

namespace {

namespace fs = std::filesystem;

struct Pattern {
    const char* what;
    std::regex re;
};

// Built from pieces, so that this file does not name what it looks for.
std::vector<Pattern> patterns() {
    const std::string section = std::string("Par") + "t";
    return {
        {"a numbered section", std::regex("\\b" + section + "s?\\s+[0-9]+\\.[0-9]+")},
        // Capitalised after a lower-case word ("the ...", "its own ..."), or possessive anywhere.
        {"a section named mid-sentence", std::regex("\\b[a-z]+\\s+" + section + "(s|'s|s')?\\b")},
        {"a section's possessive", std::regex("\\b" + section + "(s'|'s)")},
        {"the documents' name", std::regex(std::string("\\b[Ss]pecificat") + "ions?\\b")},
        {"the documents' short name", std::regex(std::string("\\b[Tt]he spe") + "cs?\\b")},
        {"a document file", std::regex(std::string("\\bpie") + "ce-?0[0-9]")},
    };
}

// A file's text; empty for a file that is not text.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    if (text.size() > (4u << 20) || text.find('\0') != std::string::npos) return {};
    return text;
}

// `text` with each line break, and the comment marks that open the next line, made one space, so
// that a phrase a comment wraps is seen whole.
std::string joined(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\n') {
            out += text[i++];
            continue;
        }
        ++i;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i < text.size() && text[i] == '*') ++i;
        while (i < text.size() && (text[i] == '/' || text[i] == '#')) ++i;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        out += ' ';
    }
    return out;
}

// The stretches of `text` around the words the patterns start from: a whole file is too much for
// the regular expressions to walk quickly.
std::vector<std::string> stretches(const std::string& text) {
    std::vector<std::string> out;
    const std::string keys[] = {std::string("Par") + "t", "pec", "iece"};
    for (const std::string& key : keys)
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            const size_t from = at > 120 ? at - 120 : 0;
            out.push_back(joined(std::string_view(text).substr(from, at - from + 60)));
        }
    return out;
}

TEST(CodeWordsTest, NoFileOrFileNamePointsOutsideTheTree) {
    const char* source = std::getenv("ZARN_SOURCE_DIR");
    ASSERT_TRUE(source) << "ZARN_SOURCE_DIR is set by CTest";
    const fs::path root(source);
    const auto checks = patterns();
    size_t files = 0;
    zarn::test::forEachTreeFile(root, [&](const fs::path& rel, const fs::path& path) {
        for (const Pattern& p : checks)
            EXPECT_FALSE(std::regex_search(rel.string(), p.re)) << rel.string() << ": its name has " << p.what;
        const std::string text = readText(path);
        if (text.empty()) return;
        ++files;
        for (const std::string& stretch : stretches(text))
            for (const Pattern& p : checks) {
                std::smatch m;
                if (std::regex_search(stretch, m, p.re))
                    ADD_FAILURE() << rel.string() << ": " << p.what << ": \"" << m.str() << "\"";
            }
    });
    EXPECT_GT(files, 100u) << "the source folder was not found whole";
}

// The patterns themselves: what they must catch, and the ordinary English they must let through.
TEST(CodeWordsTest, ThePatternsCatchReferencesAndLetEnglishThrough) {
    const auto checks = patterns();
    auto caught = [&](const std::string& text) {
        for (const Pattern& p : checks)
            if (std::regex_search(text, p.re)) return true;
        return false;
    };
    const std::string P = std::string("Par") + "t";
    const std::vector<std::string> references = {
        "as " + P + " 3.113 says",           "see " + P + "s 2.101",   "// the " + P + "'s init",
        "what the " + P + "s open",          "as its own " + P + " will build it", "the " + P + "s' forms",
        std::string("the speci") + "fication says", std::string("as the sp") + "ec says",
        std::string("pie") + "ce-01.md"};
    for (const std::string& bad : references)
        EXPECT_TRUE(caught(bad)) << bad;
    const std::vector<std::string> english = {"part of the unit",     P + " of the reason is", "the parts of a row",
                                              "OVInputRowParts",      "const DeviceSpec& spec",  "spec.uid = uid;",
                                              "a spectrum, a species", "a piece"};
    for (const std::string& fine : english)
        EXPECT_FALSE(caught(fine)) << fine;
}

}  // namespace
