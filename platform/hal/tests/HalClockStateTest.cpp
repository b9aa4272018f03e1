// A unit's sample rate is one value for the machine: the host answers the rates a device offers,
// refuses others, keeps a change in the clock state file, starts a device from what the file holds,
// and follows a change made by another process. The clock source is the unit's: its plug-in
// answers it, and the host keeps one for the machine the same way only for a plug-in (or a device
// without one) that does not.
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/hal/ClockState.h"
#include "platform/hal/tests/HalTestSupport.h"
#include "platform/hal/tests/TestPlugIn.h"
#include "platform/system/Paths.h"
#include "tests/support/E2E.h"

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zarn::hal::test {
namespace {

class ClockStateTest : public HalFixture {
protected:
    static void SetUpTestSuite() {
        // One runtime folder for the whole run: the host listens for the notice in it once.
        s_root = new e2e::TempRoot();
        ::setenv("ZARN_ROOT", s_root->path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        host().reset();
        delete s_root;
        s_root = nullptr;
    }
    void SetUp() override {
        HalFixture::SetUp();
        std::error_code ec;
        if (auto p = clockstate::Path()) std::filesystem::remove(*p, ec);
    }
    static DeviceSpec spec(const std::string& uid) {
        DeviceSpec s;
        s.name = "Unit";
        s.uid = uid;
        s.availableSampleRates = {44100.0, 48000.0, 96000.0};
        s.clockSources = {{0, "Internal"}, {1, "Optical"}};
        s.machineWideClock = true;
        return s;
    }
    static Float64 rateOf(AudioObjectID dev) {
        Float64 r = 0;
        UInt32 size = sizeof r;
        EXPECT_EQ(AudioObjectGetPropertyData(dev, addr(kAudioDevicePropertyNominalSampleRate), 0, nullptr, &size, &r), 0);
        return r;
    }
    static UInt32 sourceOf(AudioObjectID dev) {
        UInt32 s = 99;
        EXPECT_EQ(getU32(dev, addr(kAudioDevicePropertyClockSource), s), 0);
        return s;
    }
    static OSStatus setRate(AudioObjectID dev, Float64 rate) {
        return AudioObjectSetPropertyData(dev, addr(kAudioDevicePropertyNominalSampleRate), 0, nullptr, sizeof rate, &rate);
    }
    static OSStatus setSource(AudioObjectID dev, UInt32 source) {
        return AudioObjectSetPropertyData(dev, addr(kAudioDevicePropertyClockSource), 0, nullptr, sizeof source, &source);
    }
    static std::string nameOf(AudioObjectID dev, UInt32 id, OSStatus* status = nullptr) {
        CFStringRef name = nullptr;
        AudioValueTranslation t{&id, sizeof id, &name, sizeof name};
        UInt32 size = sizeof t;
        const OSStatus st = AudioObjectGetPropertyData(dev, addr(kAudioDevicePropertyClockSourceNameForIDCFString), 0,
                                                       nullptr, &size, &t);
        if (status) *status = st;
        CFRef<CFStringRef> owned(name);
        return st == 0 ? cf::ToStdString(name) : std::string();
    }
    static e2e::TempRoot* s_root;
};
e2e::TempRoot* ClockStateTest::s_root = nullptr;

TEST_F(ClockStateTest, RatesAndSourcesAreAnsweredAndOnlyThoseAreTaken) {
    const AudioObjectID dev = host().addDevice(spec("clock-A"));
    // The offered rates as ranges of one rate each.
    UInt32 size = 0;
    ASSERT_EQ(AudioObjectGetPropertyDataSize(dev, addr(kAudioDevicePropertyAvailableNominalSampleRates), 0, nullptr, &size), 0);
    ASSERT_EQ(size, 3 * sizeof(AudioValueRange));
    AudioValueRange ranges[3] = {};
    ASSERT_EQ(AudioObjectGetPropertyData(dev, addr(kAudioDevicePropertyAvailableNominalSampleRates), 0, nullptr, &size, ranges), 0);
    EXPECT_EQ(ranges[1].mMinimum, 48000.0);
    EXPECT_EQ(ranges[1].mMaximum, 48000.0);
    EXPECT_EQ(getIds(dev, addr(kAudioDevicePropertyClockSources)), (std::vector<AudioObjectID>{0, 1}));
    EXPECT_EQ(nameOf(dev, 1), "Optical");
    OSStatus st = 0;
    EXPECT_EQ(nameOf(dev, 7, &st), "");
    EXPECT_EQ(st, kAudioHardwareIllegalOperationError);
    // A translation record of the wrong size is refused.
    UInt32 id = 0, small = 4;
    EXPECT_EQ(AudioObjectGetPropertyData(dev, addr(kAudioDevicePropertyClockSourceNameForIDCFString), 0, nullptr, &small, &id),
              kAudioHardwareBadPropertySizeError);

    Recorder rec;
    ASSERT_EQ(rec.listen(dev, addr(kAudioDevicePropertyNominalSampleRate)), 0);
    ASSERT_EQ(rec.listen(dev, addr(kAudioDevicePropertyClockSource)), 0);
    EXPECT_EQ(setRate(dev, 96000.0), 0);
    EXPECT_EQ(rateOf(dev), 96000.0);
    EXPECT_EQ(setRate(dev, 32000.0), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(setRate(dev, std::nan("")), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(setSource(dev, 5), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(setSource(dev, 1), 0);
    EXPECT_EQ(setSource(dev, 1), 0);  // the same again: no notice
    ASSERT_TRUE(idle());
    EXPECT_EQ(rateOf(dev), 96000.0);
    EXPECT_EQ(sourceOf(dev), 1u);
    EXPECT_EQ(rec.count(dev, kAudioDevicePropertyNominalSampleRate), 1u);
    EXPECT_EQ(rec.count(dev, kAudioDevicePropertyClockSource), 1u);
    // Kept for the machine.
    const auto stored = clockstate::Read();
    ASSERT_EQ(stored.count("clock-A"), 1u);
    EXPECT_EQ(stored.at("clock-A"), (ClockState{96000.0, 1}));
}

TEST_F(ClockStateTest, TheClockSourceIsAskedOfThePlugInAndTheMachinesOnlyWhenItDoesNotAnswer) {
    DeviceSpec unit = spec("clock-P");
    unit.plugInPath = ZARN_TEST_PLUGIN;
    const AudioObjectID dev = host().addDevice(unit);
    ASSERT_TRUE(host().plugInOpen(dev));
    TestPlugInControl* ctl = LoadedTestPlugInControl(ZARN_TEST_PLUGIN);
    ASSERT_NE(ctl, nullptr);
    ctl->reset();
    auto calls = [&](const char* entry, UInt32 selector) {
        size_t n = 0;
        TestPlugInCall c;
        for (size_t i = 0; i < ctl->callCount(); ++i)
            if (ctl->call(i, &c) && std::strcmp(c.entry, entry) == 0 && c.selector == selector) ++n;
        return n;
    };
    const UInt32 optical = 1;
    const UInt32 sources[] = {0, 1, 2};
    ctl->answer(kAudioDevicePropertyClockSource, 0, &optical, sizeof optical, true);
    ctl->answer(kAudioDevicePropertyClockSources, 0, sources, sizeof sources, false);

    // The unit's source and list, as its plug-in answers them; a set goes to the plug-in, and so
    // does the clock record's, which comes back into it as a set of the source.
    EXPECT_EQ(sourceOf(dev), 1u);
    EXPECT_EQ(getIds(dev, addr(kAudioDevicePropertyClockSources)), (std::vector<AudioObjectID>{0, 1, 2}));
    EXPECT_EQ(setSource(dev, 2), 0);
    EXPECT_EQ(calls("DeviceSetProperty", kAudioDevicePropertyClockSource), 1u);
    const UInt32 internal = 0;
    const auto reck = addr(kbREVantPropertyClockSource, kAudioObjectPropertyScopeOutput, 0);
    EXPECT_EQ(AudioObjectSetPropertyData(dev, reck, 0, nullptr, sizeof internal, &internal), 0);
    EXPECT_EQ(calls("DeviceSetProperty", kAudioDevicePropertyClockSource), 2u);
    // The machine kept no source of its own for it.
    EXPECT_EQ(clockstate::Read().count("clock-P"), 0u);
    // The rate stays the machine's: the plug-in is not asked.
    EXPECT_EQ(setRate(dev, 48000.0), 0);
    EXPECT_EQ(rateOf(dev), 48000.0);
    EXPECT_EQ(calls("DeviceSetProperty", kAudioDevicePropertyNominalSampleRate), 0u);
    EXPECT_EQ(calls("DeviceGetProperty", kAudioDevicePropertyNominalSampleRate), 0u);
    EXPECT_EQ(clockstate::Read().at("clock-P"), (ClockState{48000.0, 0}));

    // A plug-in that does not answer the clock source leaves it to the machine's value.
    ctl->reset();
    EXPECT_EQ(sourceOf(dev), 0u);
    EXPECT_EQ(getIds(dev, addr(kAudioDevicePropertyClockSources)), (std::vector<AudioObjectID>{0, 1}));
    EXPECT_EQ(nameOf(dev, 1), "Optical");
    EXPECT_EQ(setSource(dev, 1), 0);
    EXPECT_EQ(setSource(dev, 5), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(calls("DeviceSetProperty", kAudioDevicePropertyClockSource), 2u);
    EXPECT_EQ(sourceOf(dev), 1u);
    EXPECT_EQ(clockstate::Read().at("clock-P"), (ClockState{48000.0, 1}));
    // An error of the plug-in is its answer, not a reason to ask the machine.
    ctl->answer(kAudioDevicePropertyClockSource, kAudioHardwareUnspecifiedError, nullptr, 0, true);
    UInt32 value = 0;
    EXPECT_EQ(getU32(dev, addr(kAudioDevicePropertyClockSource), value), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(setSource(dev, 0), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(clockstate::Read().at("clock-P"), (ClockState{48000.0, 1}));
    ctl->reset();
}

// Each change posts a notice this process hears too; following it must not put back a value the
// next change has already replaced.
TEST_F(ClockStateTest, ChangesInQuickSuccessionAreEachToldOnceAndNoneIsUndone) {
    const AudioObjectID dev = host().addDevice(spec("clock-E"));
    Recorder rec;
    ASSERT_EQ(rec.listen(dev, addr(kAudioDevicePropertyNominalSampleRate)), 0);
    ASSERT_EQ(rec.listen(dev, addr(kAudioDevicePropertyClockSource)), 0);
    constexpr size_t kRounds = 60;
    for (size_t i = 0; i < kRounds; ++i) {
        ASSERT_EQ(setRate(dev, i % 2 ? 48000.0 : 96000.0), 0);
        ASSERT_EQ(setSource(dev, UInt32((i + 1) % 2)), 0);
    }
    // Time for this process's own notices to be heard; one heard later finds the last change's file.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.count(dev, kAudioDevicePropertyNominalSampleRate), kRounds);
    EXPECT_EQ(rec.count(dev, kAudioDevicePropertyClockSource), kRounds);
    EXPECT_EQ(rateOf(dev), 48000.0);
    EXPECT_EQ(sourceOf(dev), 0u);
}

TEST_F(ClockStateTest, ADeviceStartsFromWhatTheMachineKeptAndIgnoresWhatItDoesNotOffer) {
    std::string error;
    ASSERT_TRUE(clockstate::Write("clock-B", ClockState{48000.0, 1}, &error)) << error;
    ASSERT_TRUE(clockstate::Write("clock-C", ClockState{22050.0, 9}, &error)) << error;
    const AudioObjectID b = host().addDevice(spec("clock-B"));
    EXPECT_EQ(rateOf(b), 48000.0);
    EXPECT_EQ(sourceOf(b), 1u);
    const AudioObjectID c = host().addDevice(spec("clock-C"));
    EXPECT_EQ(rateOf(c), 44100.0);
    EXPECT_EQ(sourceOf(c), 0u);
    // A device that is not machine-wide keeps its own values.
    DeviceSpec local = spec("clock-B");
    local.machineWideClock = false;
    const AudioObjectID d = host().addDevice(local);
    EXPECT_EQ(rateOf(d), 44100.0);
    EXPECT_EQ(setRate(d, 96000.0), 0);
    EXPECT_EQ(clockstate::Read().at("clock-B"), (ClockState{48000.0, 1}));
}

TEST_F(ClockStateTest, AChangeInAnotherProcessReachesThisOneAndNeitherLosesTheOthersDevice) {
    const AudioObjectID dev = host().addDevice(spec("clock-D"));
    ASSERT_EQ(setRate(dev, 96000.0), 0);
    Recorder rec;
    ASSERT_EQ(rec.listen(dev, addr(kAudioDevicePropertyNominalSampleRate)), 0);
    ASSERT_EQ(rec.listen(dev, addr(kAudioDevicePropertyClockSource)), 0);
    e2e::SpawnOptions o;
    o.args = {"clock-D", "48000", "1"};
    o.logDir = s_root->at("logs");
    auto other = e2e::Process::spawn(HAL_CLOCK_HELPER, o);
    const auto status = other->waitExit(60s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << other->stdoutText() << other->stderrText();
    // The notice comes on the host's own thread.
    for (int i = 0; i < 1000 && (rateOf(dev) != 48000.0 || sourceOf(dev) != 1); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(rateOf(dev), 48000.0);
    EXPECT_EQ(sourceOf(dev), 1u);
    ASSERT_TRUE(idle());
    EXPECT_GE(rec.count(dev, kAudioDevicePropertyNominalSampleRate), 1u);
    EXPECT_GE(rec.count(dev, kAudioDevicePropertyClockSource), 1u);

    // Another device of the other process, and this one's: both stay in the file.
    o.args = {"clock-E", "96000", "1"};
    auto third = e2e::Process::spawn(HAL_CLOCK_HELPER, o);
    const auto thirdStatus = third->waitExit(60s);
    ASSERT_TRUE(thirdStatus.has_value());
    EXPECT_EQ(*thirdStatus, 0) << third->stderrText();
    ASSERT_EQ(setRate(dev, 44100.0), 0);
    const auto stored = clockstate::Read();
    EXPECT_EQ(stored.count("clock-D"), 1u);
    EXPECT_EQ(stored.count("clock-E"), 1u);
    EXPECT_EQ(stored.at("clock-D").nominalSampleRate, 44100.0);
}

TEST_F(ClockStateTest, AChangeThatCannotBeKeptIsRefusedAndLeavesEverythingAsItWas) {
    const AudioObjectID dev = host().addDevice(spec("clock-F"));
    ASSERT_EQ(setRate(dev, 48000.0), 0);
    const std::string path = *clockstate::Path();
    const std::string before = [&] {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The file's place taken by a folder: the write fails (as root too).
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(setRate(dev, 96000.0), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(rateOf(dev), 48000.0);
    EXPECT_EQ(setSource(dev, 1), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(sourceOf(dev), 0u);
    std::filesystem::remove(path);
    // A malformed file is not overwritten either.
    { std::ofstream(path) << "<plist><dict><key>"; }
    EXPECT_EQ(setRate(dev, 96000.0), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(rateOf(dev), 48000.0);
    std::filesystem::remove(path);
    EXPECT_EQ(setRate(dev, 96000.0), 0);
    EXPECT_FALSE(before.empty());
}

}  // namespace
}  // namespace zarn::hal::test
