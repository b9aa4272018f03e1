/*
 * Checks how a command line is read: --help and --version end the program with status 0 and print
 * on standard output, a usage error ends it with 2 and prints on standard error, and otherwise the
 * options and operands come back without an exit status. sample() builds the program description,
 * which the tests vary by operands, toolkit options or tolerance of unknown arguments. parse()
 * runs Parse on it with two memory streams and returns the result together with both texts, so a
 * test can also check that the other stream stayed empty.
 */
#include "platform/system/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace zarn::cli {
namespace {

// What one Parse printed on each stream, and what it returned.
struct Outcome {
    Parsed parsed;
    std::string out, err;
};

// Closing comes first: the buffer and size of an open_memstream stream are valid only after a
// flush or close. The buffer is malloc'd and belongs to the caller, so it is copied and then
// freed. The references let this function see the values that fclose stores.
std::string drain(std::FILE* f, char*& buffer, size_t& size) {
    std::fclose(f);
    std::string s(buffer, size);
    std::free(buffer);
    return s;
}

Outcome parse(const Program& p, std::initializer_list<const char*> args) {
    // argv[0] is the program's own name; the arguments under test start at index 1.
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), args);
    char* ob = nullptr;
    char* eb = nullptr;
    size_t os = 0, es = 0;
    std::FILE* out = open_memstream(&ob, &os);
    std::FILE* err = open_memstream(&eb, &es);
    Outcome r;
    r.parsed = Parse(p, int(argv.size()), argv.data(), out, err);
    r.out = drain(out, ob, os);
    r.err = drain(err, eb, es);
    return r;
}

Program sample(bool operands = false, bool toolkit = false) {
    Program p{"prog", "[-auto] [--socket PATH]", "Does what prog does.\n"};
    // The empty second field marks an option without a value; "PATH" names the value in the help
    // and in the missing-value message. The trailing true makes -auto match in any case, which
    // --socket does not.
    p.options = {{"-auto", "", "run unattended", true}, {"--socket", "PATH", "the socket to use"}};
    if (operands) {
        p.operands = "[FILE...]";
        p.operandsHelp = "files to open";
    }
    p.toolkitOptions = toolkit;
    return p;
}

TEST(CommandLineTest, HelpAndVersionPrintOnStandardOutputAndEndWithZero) {
    const Program p = sample();
    // With -auto first, a known option before --help does not keep the help from printing. The
    // --bogus behind it goes unreported, because reading stops at --help.
    for (const char* first : {"--help", "-auto"}) {
        const Outcome help = parse(p, {first, "--help", "--bogus"});
        ASSERT_EQ(help.parsed.exitStatus, std::optional<int>(0)) << first;
        // rfind(text, 0) == 0 means "starts with": the search may match at position 0 and nowhere
        // later.
        EXPECT_EQ(help.out.rfind("usage: prog [-auto] [--socket PATH]\nDoes what prog does.\n", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("  --socket PATH  the socket to use\n"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
    }
    const Outcome version = parse(p, {"--version"});
    ASSERT_EQ(version.parsed.exitStatus, std::optional<int>(0));
    // An empty version would still satisfy the comparison below, as "prog " and a newline.
    ASSERT_FALSE(Version().empty());
    EXPECT_EQ(version.out, "prog " + std::string(Version()) + "\n");
    EXPECT_EQ(version.err, "");
}

TEST(CommandLineTest, UsageErrorsPrintTheUsageOnStandardErrorAndEndWithTwo) {
    struct Case {
        std::initializer_list<const char*> args;
        bool operands;
        const char* why;
    };
    // The last two rows accept operands, yet an unknown word with a leading dash is still an error
    // and does not become an operand. -platform is refused there because the sample leaves
    // toolkitOptions off.
    const Case cases[] = {
        {{"--bogus"}, false, "prog: unknown option --bogus\n"},
        {{"-logging"}, false, "prog: unknown option -logging\n"},
        {{"--socket"}, false, "prog: missing PATH after --socket\n"},
        {{"setup.plist"}, false, "prog: unexpected argument \"setup.plist\"\n"},
        {{"--bogus", "--help"}, false, "prog: unknown option --bogus\n"},  // read in order
        {{"-platform", "offscreen"}, true, "prog: unknown option -platform\n"},
        {{"-x"}, true, "prog: unknown option -x\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = parse(sample(c.operands), c.args);
        EXPECT_EQ(r.parsed.exitStatus, std::optional<int>(2)) << c.why;
        EXPECT_EQ(r.err, std::string(c.why) + "usage: prog [-auto] [--socket PATH]\nTry \"prog --help\" for more.\n");
        EXPECT_EQ(r.out, "");
    }
}

// A program that ignores what it cannot use names each such argument and reads on: its known
// options still count wherever they stand, and --help and --version still end it with 0.
TEST(CommandLineTest, AProgramThatIgnoresUnknownArgumentsNamesThemAndReadsOn) {
    Program p = sample();
    p.ignoresUnknown = true;
    // Two arguments are skipped with a message, and -auto between them still counts. --socket
    // stands last without its PATH, so it is reported and treated as not given.
    const Outcome r = parse(p, {"-x", "-auto", "stray", "--socket"});
    EXPECT_FALSE(r.parsed.exitStatus);
    EXPECT_TRUE(r.parsed.has("-auto"));
    EXPECT_FALSE(r.parsed.has("--socket"));
    EXPECT_EQ(r.err, "prog: unknown option -x (ignored)\n"
                     "prog: unexpected argument \"stray\" (ignored)\n"
                     "prog: missing PATH after --socket (ignored)\n");
    EXPECT_EQ(r.out, "");

    const Outcome help = parse(p, {"-x", "--help"});
    EXPECT_EQ(help.parsed.exitStatus, std::optional<int>(0));
    EXPECT_EQ(help.out.rfind("usage: prog", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "prog: unknown option -x (ignored)\n");
    EXPECT_EQ(parse(p, {"--bogus", "--version"}).parsed.exitStatus, std::optional<int>(0));
}

TEST(CommandLineTest, OptionsValuesAndOperands) {
    // -AUTO matches -auto, --socket takes /tmp/s, and a.plist is the first operand. The "--" ends
    // the options and is dropped itself, so -b.plist and --help become operands and no help is
    // printed.
    const Outcome r = parse(sample(true), {"-AUTO", "--socket", "/tmp/s", "a.plist", "--", "-b.plist", "--help"});
    ASSERT_FALSE(r.parsed.exitStatus);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_TRUE(r.parsed.has("-auto"));  // this one ignores case
    EXPECT_EQ(r.parsed.value("--socket"), std::optional<std::string>("/tmp/s"));
    // An option given without a value yields an empty string; nullopt is kept for an option that
    // was not given, as the last check of this test shows.
    EXPECT_EQ(r.parsed.value("-auto"), std::optional<std::string>(""));
    EXPECT_EQ(r.parsed.operands, (std::vector<std::string>{"a.plist", "-b.plist", "--help"}));
    EXPECT_EQ(parse(sample(), {"--SOCKET", "x"}).parsed.exitStatus, std::optional<int>(2));  // this one does not

    const Outcome none = parse(sample(), {});
    EXPECT_FALSE(none.parsed.exitStatus);
    EXPECT_TRUE(none.parsed.options.empty());
    EXPECT_FALSE(none.parsed.has("-auto"));
    EXPECT_FALSE(none.parsed.value("--socket"));
}

TEST(CommandLineTest, TheToolkitsOptionsPassWhereTheProgramHasAWindow) {
    // -platform and --style each swallow the argument after them, while -reverse takes none;
    // otherwise offscreen, Fusion or a missing doc.plist would show in the operands. None of the
    // three is listed among the program's own options.
    const Outcome r = parse(sample(true, true), {"-platform", "offscreen", "--style", "Fusion", "-reverse", "doc.plist"});
    ASSERT_FALSE(r.parsed.exitStatus) << r.err;
    EXPECT_TRUE(r.parsed.options.empty());
    EXPECT_EQ(r.parsed.operands, std::vector<std::string>{"doc.plist"});
    // A toolkit option that needs a value is still a usage error when it stands last.
    const Outcome missing = parse(sample(true, true), {"-display"});
    EXPECT_EQ(missing.parsed.exitStatus, std::optional<int>(2));
    EXPECT_EQ(missing.err.rfind("prog: missing value after -display\n", 0), 0u) << missing.err;
}

}  // namespace
}  // namespace zarn::cli
