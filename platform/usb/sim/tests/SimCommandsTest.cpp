// unitsim's text commands: each acts on the unit as its name says; bad arguments are errors that
// change nothing.
#include "platform/usb/sim/SimCommands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace zarn::usb;
using namespace zarn::usb::sim;

namespace {

// One row of the table: the command text, whether it must be accepted, and a look at the bus
// afterwards. A null check leaves only the acceptance to test, which is how the refused rows and
// the Meter row use it.
struct CommandCase {
    const char* name;
    const char* line;
    bool ok;
    std::function<bool(SimUsbBus&)> check;
};

class SimCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SimCommands, Acts) {
    const auto& c = GetParam();
    // Two units, so that "unit 2" names a real one and "unit 3" is one past the end. A line
    // without that prefix acts on the first unit here, which is the one most checks read.
    SimUsbBus bus(2);
    const CommandResult r = runCommand(bus, c.line);
    EXPECT_EQ(r.ok, c.ok) << r.text;
    // The comparison is with a freshly built unit, so it relies on describe() giving the same text
    // for two units nobody has touched.
    if (!c.ok) {
        EXPECT_EQ(bus.unit(0)->describe(), SimUnit().describe()) << "a refused command changed the unit";
    }
    // A std::function made from nullptr is empty and tests false; calling it would throw, so the
    // test has to come first.
    if (c.check) {
        EXPECT_TRUE(c.check(bus)) << r.text;
    }
}

// Outputs go by word: main is outputs[0], hp is outputs[1]. Inputs count from 1 in the text and
// from 0 in the state, so "phantom 2" lands in inputs[1]. The first field becomes part of the
// test's name, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, SimCommands,
    ::testing::Values(
        CommandCase{"KnobMain", "knob main 30", true, [](SimUsbBus& b) { return b.unit(0)->state().outputs[0].attenuation == 30; }},
        CommandCase{"KnobPastRange", "knob main 65", false, nullptr},
        CommandCase{"GainUp", "gain 1 +3", true, [](SimUsbBus& b) { return b.unit(0)->state().inputs[0].micGain == 3; }},
        CommandCase{"GainInput5", "gain 5 +3", false, nullptr},
        CommandCase{"Phantom", "phantom 2", true, [](SimUsbBus& b) { return b.unit(0)->state().inputs[1].phantom == 1; }},
        CommandCase{"MuteHp", "mute hp", true, [](SimUsbBus& b) { return b.unit(0)->state().outputs[1].mute == 1; }},
        CommandCase{"MuteBadOutput", "mute side", false, nullptr},
        CommandCase{"SecondUnit", "unit 2 knob hp 10", true, [](SimUsbBus& b) {
            // 20 is the attenuation an untouched unit starts with, so the second half shows that
            // the first unit did not move.
            return b.unit(1)->state().outputs[1].attenuation == 10 && b.unit(0)->state().outputs[1].attenuation == 20; }},
        CommandCase{"NoThirdUnit", "unit 3 knob hp 10", false, nullptr},
        CommandCase{"Unplug", "unplug", true, [](SimUsbBus& b) { return !b.unit(0)->attachment(); }},
        CommandCase{"Firmware", "firmware 1.2.a", true, [](SimUsbBus& b) {
            // The parts are read as hex: "a" gives 10.
            return b.unit(0)->state().firmwareVersion == std::array<uint8_t, 3>{1, 2, 10}; }},
        CommandCase{"FirmwareBad", "firmware 1.2", false, nullptr},
        CommandCase{"OptionLenient", "option lenient on", true, [](SimUsbBus& b) { return b.unit(0)->options().lenient; }},
        CommandCase{"OptionUnknown", "option loud on", false, nullptr},
        CommandCase{"FailThenRequest", "fail 41 1", true, [](SimUsbBus& b) {
            // The operands run left to right: the first request uses up the single armed failure,
            // so the same request then goes through.
            return !runCommand(b, "request c0 41 0 0 7").ok && runCommand(b, "request c0 41 0 0 7").ok; }},
        CommandCase{"RequestSetLogged", "request 40 52 0 0 1e", true, [](SimUsbBus& b) {
            // The search text starts at the space before the type because a sequence number
            // precedes it. After the two zero words come the length, 1, and the data byte, 1e.
            auto log = runCommand(b, "log").text;
            return log.find(" 40 52 0000 0000 1 1e ok\n") != std::string::npos; }},
        CommandCase{"Meter", "meter 3 16383", true, nullptr},
        CommandCase{"MeterIndexPast", "meter 30 1", false, nullptr},
        CommandCase{"Empty", "", false, nullptr},
        CommandCase{"Unknown", "explode", false, nullptr}),
    [](const auto& i) { return std::string(i.param.name); });

// The command words the help lists: each line's first word, and the word after each " | ".
std::set<std::string> helpedWords(const std::string& help) {
    std::set<std::string> words;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Indented continuation lines and the line about the prefix do not open with a command
        // word, so they are left out.
        if (line.empty() || line[0] == ' ' || line.rfind("Prefix ", 0) == 0) continue;
        // Keeps the usage column, which ends at the first double space. Without one, find gives
        // npos and substr keeps the whole line.
        std::istringstream in(line.substr(0, line.find("  ")));
        std::string w, before;
        for (bool first = true; in >> w; first = false) {
            // For a usage such as "a|b x | c y" the first token is split into a and b, x is passed
            // over, and c is taken because a lone bar came before it.
            if (first || before == "|") {
                std::istringstream alternatives(w);
                for (std::string alt; std::getline(alternatives, alt, '|');) words.insert(alt);
            }
            before = w;
        }
    }
    return words;
}

// Help and commands agree: every word the help lists runs in an example form, with bad arguments
// it answers its usage rather than "unknown command", and words it does not list are unknown.
TEST(SimCommandsHelp, EveryListedCommandRunsAndNoOtherDoes) {
    // The lines run on one shared bus in the alphabetical order of the word set, so each has to
    // succeed in the state the earlier ones leave; "request", for instance, runs before "unplug".
    // A command added to the help needs an entry here.
    const std::map<std::string, std::string> examples = {
        {"help", "help"}, {"units", "units"}, {"state", "state"}, {"log", "log clear"}, {"knob", "knob hp 3"},
        {"gain", "gain 2 -1"}, {"type", "type 1 3"}, {"phantom", "phantom 1"}, {"mute", "mute main"},
        {"dim", "dim hp"}, {"sum", "sum main"}, {"speakers", "speakers"}, {"clearmeters", "clearmeters"},
        {"rate", "rate 2"}, {"runstate", "runstate 1"}, {"boot", "boot 1 1"}, {"resume", "resume"},
        {"suspends", "suspends"}, {"meter", "meter 0 5"}, {"meters", "meters ramp"}, {"over", "over 2"},
        {"plug", "plug"}, {"unplug", "unplug"}, {"identity", "identity pid=0x2011 serial=none"},
        {"hold", "hold off"}, {"firmware", "firmware 1.0.0"}, {"fpga", "fpga 2.0.1"}, {"dfureset", "dfureset 1"},
        {"dfuerror", "dfuerror 3 4"}, {"dfu", "dfu"}, {"fail", "fail 41 2 0"}, {"stall", "stall 41 1"},
        {"short", "short 41 2 1 0"}, {"delay", "delay 41 10 2"}, {"unplug-next", "unplug-next 20"},
        {"latency", "latency 0.5"}, {"faults", "faults clear"}, {"option", "option dfudelay 5"},
        {"string", "string 1 2"}, {"stallint", "stallint"}, {"coefficients", "coefficients 2 1"},
        {"screen", "screen 1"}, {"reset", "reset"}, {"request", "request c0 40 0 0 3"}};
    SimUsbBus bus(1);
    const std::string help = runCommand(bus, "help").text;
    EXPECT_EQ(help, commandHelp());
    const std::set<std::string> words = helpedWords(help);
    // Finds examples the help does not list; the loop below finds listed words that have no
    // example.
    for (const auto& [word, line] : examples) EXPECT_TRUE(words.count(word)) << "not in the help: " << word;
    for (const std::string& word : words) {
        SCOPED_TRACE(word);
        const auto example = examples.find(word);
        ASSERT_NE(example, examples.end()) << "a listed command without an example here";
        const CommandResult r = runCommand(bus, example->second);
        EXPECT_TRUE(r.ok) << r.text;
        if (word == "help" || word == "units" || word == "identity") continue;   // take any arguments
        // Six surplus words are wrong both for a command without arguments and for one that
        // expects a number first.
        const CommandResult bad = runCommand(bus, word + " x y z w v u");
        EXPECT_FALSE(bad.ok);
        EXPECT_EQ(bad.text.find("unknown command"), std::string::npos) << bad.text;
        EXPECT_NE(bad.text.find(word), std::string::npos) << bad.text;
    }
    // Near misses: a longer word, the prefix word, a capital letter, a whole group of alternatives
    // and the bar itself. They show that words are matched whole and by case.
    for (const char* other : {"explode", "logs", "unit", "Knob", "mute|dim|sum", "|"}) {
        const CommandResult r = runCommand(bus, std::string(other) + " 1 1");
        EXPECT_FALSE(r.ok) << other;
    }
    EXPECT_NE(runCommand(bus, "explode").text.find("unknown command: explode"), std::string::npos);
}

// The help's two columns: each text starts at one column, continuation lines under it.
TEST(SimCommandsHelp, TextsStartAtOneColumn) {
    std::istringstream lines(commandHelp());
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        if (line.rfind("Prefix ", 0) == 0) continue;
        // On a continuation line the text is the first non-space; otherwise it follows the first
        // double space, and the search below runs from there over the padding. An empty line gives
        // npos and is skipped.
        const size_t text = line[0] == ' ' ? line.find_first_not_of(' ') : line.find("  ");
        if (text == std::string::npos) continue;   // a usage too long for its column, its text below
        EXPECT_EQ(line.find_first_not_of(' ', text), 35u) << line;
    }
    // Keeps a missing or cut-off help from passing with nothing checked. The skipped lines count
    // too, since continue still runs ++count.
    EXPECT_GT(count, 40u);
}

}  // namespace
