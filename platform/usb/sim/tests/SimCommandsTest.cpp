// unitsim's text commands: each acts on the unit as its name says; bad arguments are errors that
// change nothing.
#include "platform/usb/sim/SimCommands.h"

#include <gtest/gtest.h>

using namespace zarn::usb;
using namespace zarn::usb::sim;

namespace {

struct CommandCase {
    const char* name;
    const char* line;
    bool ok;
    std::function<bool(SimUsbBus&)> check;
};

class SimCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SimCommands, Acts) {
    const auto& c = GetParam();
    SimUsbBus bus(2);
    const CommandResult r = runCommand(bus, c.line);
    EXPECT_EQ(r.ok, c.ok) << r.text;
    if (!c.ok) {
        EXPECT_EQ(bus.unit(0)->describe(), SimUnit().describe()) << "a refused command changed the unit";
    }
    if (c.check) {
        EXPECT_TRUE(c.check(bus)) << r.text;
    }
}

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
            return b.unit(1)->state().outputs[1].attenuation == 10 && b.unit(0)->state().outputs[1].attenuation == 20; }},
        CommandCase{"NoThirdUnit", "unit 3 knob hp 10", false, nullptr},
        CommandCase{"Unplug", "unplug", true, [](SimUsbBus& b) { return !b.unit(0)->attachment(); }},
        CommandCase{"Firmware", "firmware 1.2.a", true, [](SimUsbBus& b) {
            return b.unit(0)->state().firmwareVersion == std::array<uint8_t, 3>{1, 2, 10}; }},
        CommandCase{"FirmwareBad", "firmware 1.2", false, nullptr},
        CommandCase{"OptionLenient", "option lenient on", true, [](SimUsbBus& b) { return b.unit(0)->options().lenient; }},
        CommandCase{"OptionUnknown", "option loud on", false, nullptr},
        CommandCase{"FailThenRequest", "fail 41 1", true, [](SimUsbBus& b) {
            return !runCommand(b, "request c0 41 0 0 7").ok && runCommand(b, "request c0 41 0 0 7").ok; }},
        CommandCase{"RequestSetLogged", "request 40 52 0 0 1e", true, [](SimUsbBus& b) {
            auto log = runCommand(b, "log").text;
            return log.find(" 40 52 0000 0000 1 1e ok\n") != std::string::npos; }},
        CommandCase{"Meter", "meter 3 16383", true, nullptr},
        CommandCase{"MeterIndexPast", "meter 30 1", false, nullptr},
        CommandCase{"Empty", "", false, nullptr},
        CommandCase{"Unknown", "explode", false, nullptr}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(SimCommandsHelp, ListsEveryCommandWord) {
    SimUsbBus bus(1);
    const std::string help = runCommand(bus, "help").text;
    for (const char* w : {"state", "log", "knob", "gain", "type", "phantom", "mute", "speakers", "clearmeters", "rate",
                          "runstate", "boot", "meter", "meters", "over", "plug", "identity", "fail", "stall", "short",
                          "delay", "unplug-next", "latency", "option", "string", "screen", "request"})
        EXPECT_NE(help.find(w), std::string::npos) << w;
}

}  // namespace
