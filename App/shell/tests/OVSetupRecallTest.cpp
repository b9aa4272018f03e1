// The recall of a setup in its steps, over model objects of a store of their own and a recording
// hardware (no unit): the units' files are written off the main thread, in order, while the main
// loop runs; a refused file ends the recall and nothing after it is written; a cancelled recall
// ends with its reason, and a write still out keeps it until the answer is in. What it tells and
// asks goes to a recording display, as the window would show it; the recaller runs one recall at
// a time and refuses a setup it cannot apply before anything is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelHardware.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/shell/OVPause.h"
#include "App/shell/OVSetupRecall.h"
#include "App/shell/OVSetupRecaller.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/cf/CF.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/objstore/Context.h"
#include "platform/testkit/ScriptedAlertPresenter.h"
#include "platform/testkit/TestEnvironment.h"

using namespace std::chrono_literals;
using zarn::kit::Value;
namespace fs = std::filesystem;

namespace {

// Answers every write with the status set for its file, noting the thread and the file; a write
// may be held until the test lets it go. Reads find nothing.
class RecordingHardware final : public zarn::model::ModelHardware {
public:
    RecordingHardware() { zarn::model::setModelHardwareForTesting(this); }
    ~RecordingHardware() override { zarn::model::setModelHardwareForTesting(nullptr); }

    struct Written {
        std::thread::id thread;
        std::string file;
    };
    std::vector<Written> written() const {
        std::lock_guard lock(m_lock);
        return m_written;
    }
    void answer(const std::string& fileName, OSStatus status) {
        std::lock_guard lock(m_lock);
        m_status[fileName] = status;
    }
    // Writes wait until release() once this is set.
    void hold() {
        std::lock_guard lock(m_lock);
        m_held = true;
    }
    void release() {
        {
            std::lock_guard lock(m_lock);
            m_held = false;
        }
        m_wake.notify_all();
    }
    bool writing() const {
        std::lock_guard lock(m_lock);
        return m_waiting;
    }

    OSStatus set(UInt64, const AudioObjectPropertyAddress& a, UInt32, const void*, UInt32 size, const void* data) override {
        std::string file;
        if (a.mSelector != 0 && size == sizeof(CFStringRef)) {
            CFStringRef s = nullptr;
            std::memcpy(&s, data, sizeof s);
            file = zarn::cf::ToStdString(s);
        }
        std::unique_lock lock(m_lock);
        m_written.push_back({std::this_thread::get_id(), file});
        m_waiting = true;
        // Bounded: a test that forgets to let go fails instead of hanging.
        m_wake.wait_for(lock, 20s, [this] { return !m_held; });
        m_waiting = false;
        auto it = m_status.find(fs::path(file).filename().string());
        return it == m_status.end() ? 0 : it->second;
    }
    OSStatus getSize(UInt64, const AudioObjectPropertyAddress&, UInt32, const void*, UInt32*) override { return kWho; }
    OSStatus get(UInt64, const AudioObjectPropertyAddress&, UInt32, const void*, UInt32*, void*) override { return kWho; }
    OSStatus addListener(UInt64, const AudioObjectPropertyAddress&, OVAudioObjectPropertyListenerProc, void*) override { return 0; }
    OSStatus removeListener(UInt64, const AudioObjectPropertyAddress&, OVAudioObjectPropertyListenerProc, void*) override {
        return 0;
    }
    OSStatus caGetSize(AudioObjectID, const AudioObjectPropertyAddress&, UInt32, const void*, UInt32*) override { return kWho; }
    OSStatus caGet(AudioObjectID, const AudioObjectPropertyAddress&, UInt32, const void*, UInt32*, void*) override { return kWho; }
    OSStatus caSet(AudioObjectID, const AudioObjectPropertyAddress&, UInt32, const void*, UInt32, const void*) override {
        return kWho;
    }
    OSStatus caAddListener(AudioObjectID, const AudioObjectPropertyAddress&, AudioObjectPropertyListenerProc, void*) override {
        return 0;
    }
    OSStatus caRemoveListener(AudioObjectID, const AudioObjectPropertyAddress&, AudioObjectPropertyListenerProc, void*) override {
        return 0;
    }

private:
    static constexpr OSStatus kWho = OSStatus(kAudioHardwareUnknownPropertyError);
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Written> m_written;
    std::map<std::string, OSStatus> m_status;
    bool m_held = false, m_waiting = false;
};

// What the window would show of a recall: every call noted; the recall-not-supported question
// answered with `neverAgain`; `whileAsked` runs inside a question (the person still deciding).
class RecordingDisplay final : public OVSetupRecaller::Display {
public:
    std::vector<std::string> began, modesTold, unsupportedAsked;
    std::vector<double> fractions;
    int ended = 0;
    bool neverAgain = false;
    std::function<void()> whileAsked;

    void recallBegan(const std::string& setupName) override { began.push_back(setupName); }
    void recallProgressed(const OVSetupRecall::Progress& progress) override { fractions.push_back(progress.fraction); }
    void recallEnded() override { ++ended; }
    void tellModesChanged(const std::string& message, const std::string& text) override {
        modesTold.push_back(message + "\n" + text);
        if (whileAsked) whileAsked();
    }
    bool tellRecallUnsupported(const std::string& message) override {
        unsupportedAsked.push_back(message);
        if (whileAsked) whileAsked();
        return neverAgain;
    }
};

const std::string kSettings = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict/></plist>)";

class SetupRecallTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::kit::UserDefaults::resetStandardForTesting();
        fs::create_directories(package);
        for (const char* name : {"a.plist", "b.plist"}) {
            auto d = context.insertAs<OVAudioDeviceModel>("Device");
            d->setValue("name", Value(std::string("Unit ") + name));
            d->setValue("preferenceFileName", Value(name));
            d->setSystemDevice(d);
            units.push_back(d);
            std::ofstream(package + "/" + name) << kSettings;
        }
    }
    void TearDown() override {
        fs::remove_all(package);
        zarn::kit::UserDefaults::resetStandardForTesting();
    }

    std::shared_ptr<OVSetupRecall> recall() {
        auto list = std::make_shared<OVSetupRecall::Objects>(units.begin(), units.end());
        return std::make_shared<OVSetupRecall>(package, list, shown);
    }
    std::shared_ptr<const OVSetupRecall::Objects> peripherals() const {
        return std::make_shared<OVSetupRecall::Objects>(units.begin(), units.end());
    }
    struct Outcome {
        bool done = false, ok = false;
        std::string refusal;
        OVSetupRecall::Completion completion() {
            return [this](bool taken, const std::string& why) {
                done = true;
                ok = taken;
                refusal = why;
            };
        }
    };
    void start(OVSetupRecall& r, Outcome& out) {
        std::string refusal;
        ASSERT_TRUE(r.check(&refusal)) << refusal;
        r.start({}, [&out](bool ok, const std::string& why) {
            out.done = true;
            out.ok = ok;
            out.refusal = why;
        });
    }

    RecordingHardware hardware;
    zarn::kit::Context context{zarn::model::OVAudioModelSchema()};
    std::vector<std::shared_ptr<zarn::kit::Object>> units;
    const std::string package = ::testing::TempDir() + "/recall-steps.zsetup";
    OVPause::Recording pauses;
    // The recall shows nothing of its own: every question goes to the display.
    zarn::kit::test::ScopedAlertPresenter alerts;
    RecordingDisplay shown;
};

TEST_F(SetupRecallTest, EachUnitsFileIsWrittenOffTheMainThreadInOrderWhileTheLoopRuns) {
    auto r = recall();
    EXPECT_EQ(r->recalledDevices().size(), 0u);
    Outcome out;
    int ticks = 0;
    zarn::kit::Timer ticker = zarn::kit::Timer::repeating(0.01, [&] { ++ticks; });
    hardware.hold();
    ASSERT_NO_FATAL_FAILURE(start(*r, out));
    EXPECT_EQ(r->recalledDevices().size(), 2u);
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return hardware.writing(); }));
    // The first unit's server is at work: the main loop runs on meanwhile.
    const int before = ticks;
    EXPECT_TRUE(zarn::kit::test::pumpUntil([&] { return ticks > before; }));
    EXPECT_TRUE(r->isRunning());
    EXPECT_EQ(r->progress().step, OVSetupRecall::Step::Applying);
    hardware.release();
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return out.done; }));
    EXPECT_TRUE(out.ok) << out.refusal;
    const auto written = hardware.written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].file, package + "/a.plist");
    EXPECT_EQ(written[1].file, package + "/b.plist");
    for (const auto& w : written) EXPECT_NE(w.thread, std::this_thread::get_id());
    // Nothing missing: the units' settling pause, waited on the loop.
    EXPECT_EQ(pauses.pauses(), std::vector<double>{OVSetupRecall::kSettleSeconds});
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_TRUE(shown.modesTold.empty());
    EXPECT_TRUE(shown.unsupportedAsked.empty());
    EXPECT_EQ(r->progress().fraction, 1.0);
}

TEST_F(SetupRecallTest, AUnitThatRefusesItsFileEndsTheRecallAndNothingAfterItIsWritten) {
    hardware.answer("a.plist", OSStatus(kAudioHardwareIllegalOperationError));
    auto r = recall();
    Outcome out;
    ASSERT_NO_FATAL_FAILURE(start(*r, out));
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return out.done; }));
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.refusal.find("\"a.plist\""), std::string::npos) << out.refusal;
    EXPECT_NE(out.refusal.find("the unit refused it"), std::string::npos) << out.refusal;
    EXPECT_EQ(hardware.written().size(), 1u);
    EXPECT_TRUE(pauses.pauses().empty());
}

TEST_F(SetupRecallTest, AFileThatIsNoSettingsFileRefusesTheSetupBeforeAnyWrite) {
    std::ofstream(package + "/b.plist", std::ios::trunc) << "not a property list";
    auto r = recall();
    std::string refusal;
    EXPECT_FALSE(r->check(&refusal));
    EXPECT_NE(refusal.find("\"b.plist\""), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("cannot be read as a property list"), std::string::npos) << refusal;
    EXPECT_TRUE(hardware.written().empty());
}

// The units went away in the middle: the recall ends with the reason at once; the write that was
// out still ends in its own time, and no other follows it.
TEST_F(SetupRecallTest, ACancelledRecallEndsAtOnceAndKeepsItselfUntilItsWriteIsAnswered) {
    auto r = recall();
    Outcome out;
    hardware.hold();
    ASSERT_NO_FATAL_FAILURE(start(*r, out));
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return hardware.writing(); }));
    r->cancel("gone");
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return out.done; }));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.refusal, "gone");
    EXPECT_FALSE(r->isRunning());
    EXPECT_TRUE(r->isWriting());
    bool idle = false;
    r->whenIdle([&] { idle = true; });
    zarn::kit::test::pumpUntil([] { return false; }, 100ms);
    EXPECT_FALSE(idle);
    hardware.release();
    EXPECT_TRUE(zarn::kit::test::pumpUntil([&] { return idle; }));
    zarn::kit::test::pumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(hardware.written().size(), 1u);
    EXPECT_TRUE(pauses.pauses().empty());
}

// A unit whose settings file the package lacks: the recall applies the others, then tells so
// instead of pausing, and reads again only the units it recalled.
TEST_F(SetupRecallTest, AUnitsFileMissingFromTheSetupIsToldInsteadOfThePause) {
    fs::remove(package + "/b.plist");
    auto r = recall();
    Outcome out;
    ASSERT_NO_FATAL_FAILURE(start(*r, out));
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return out.done; }));
    EXPECT_TRUE(out.ok) << out.refusal;
    ASSERT_EQ(hardware.written().size(), 1u);
    EXPECT_EQ(hardware.written()[0].file, package + "/a.plist");
    EXPECT_EQ(r->recalledDevices(), OVSetupRecall::Objects{units[0]});
    ASSERT_EQ(shown.modesTold.size(), 1u);
    EXPECT_EQ(shown.modesTold[0].rfind("The audio interface mode of one or more Sorvith I/Os has changed", 0), 0u)
        << shown.modesTold[0];
    EXPECT_NE(shown.modesTold[0].find("No settings were found in this file"), std::string::npos) << shown.modesTold[0];
    EXPECT_TRUE(pauses.pauses().empty());
    EXPECT_TRUE(alerts->shown().empty());
}

// A device that cannot recall is asked about on each recall until the person says never again for
// its model; declining keeps the question coming.
TEST_F(SetupRecallTest, DevicesThatCannotRecallAreAskedAboutUntilThePersonSaysNever) {
    auto converter = context.insertAs<OVAudioDeviceModel>("Device");
    converter->setValue("name", Value("Converter"));
    converter->setValue("modelUID", Value("Zarn:Converter"));
    converter->setSystemDevice(converter);
    units.push_back(converter);
    const char* preference = "DoNotShowRecallUnsupportedDialogForModelUID_Zarn:Converter";
    struct Round {
        bool neverAgain;
        size_t askedAfter;
        long preferenceAfter;
    };
    for (const Round& round : {Round{false, 1, 0}, Round{true, 2, 1}, Round{false, 2, 1}}) {
        SCOPED_TRACE(shown.unsupportedAsked.size());
        shown.neverAgain = round.neverAgain;
        auto r = recall();
        Outcome out;
        ASSERT_NO_FATAL_FAILURE(start(*r, out));
        ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return out.done; }));
        EXPECT_TRUE(out.ok) << out.refusal;
        EXPECT_EQ(shown.unsupportedAsked.size(), round.askedAfter);
        EXPECT_EQ(zarn::kit::UserDefaults::standard().integerForKey(preference), round.preferenceAfter);
    }
    ASSERT_FALSE(shown.unsupportedAsked.empty());
    EXPECT_EQ(shown.unsupportedAsked[0], "Recall is not supported for the following device(s):\n* Converter");
    EXPECT_TRUE(shown.modesTold.empty());
    EXPECT_TRUE(alerts->shown().empty());
}

// The recaller shows a recall from its start to its end: began at once (the controls veiled), the
// progress while it runs, ended once; the completion comes on a later turn, never inside the call.
TEST_F(SetupRecallTest, TheRecallerShowsARecallFromItsStartToItsEnd) {
    auto recaller = std::make_shared<OVSetupRecaller>(shown);
    Outcome out;
    recaller->recall(package, peripherals(), out.completion());
    EXPECT_EQ(shown.began, std::vector<std::string>{"recall-steps"});
    EXPECT_EQ(recaller->setupName(), "recall-steps");
    EXPECT_TRUE(recaller->isRecalling());
    EXPECT_FALSE(out.done);
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return out.done; }));
    EXPECT_TRUE(out.ok) << out.refusal;
    EXPECT_FALSE(recaller->isRecalling());
    EXPECT_FALSE(recaller->current());
    EXPECT_EQ(shown.ended, 1);
    ASSERT_FALSE(shown.fractions.empty());
    EXPECT_TRUE(std::is_sorted(shown.fractions.begin(), shown.fractions.end()));
    EXPECT_EQ(hardware.written().size(), 2u);
}

// One recall at a time: another asked for meanwhile is refused and nothing of it is shown; no
// setup at all is taken at once.
TEST_F(SetupRecallTest, TheRecallerRunsOneRecallAtATime) {
    auto recaller = std::make_shared<OVSetupRecaller>(shown);
    Outcome first, second, none;
    hardware.hold();
    recaller->recall(package, peripherals(), first.completion());
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return hardware.writing(); }));
    recaller->recall(package, peripherals(), second.completion());
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return second.done; }));
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.refusal, OVSetupRecaller::kAnotherRecallRefusal);
    EXPECT_EQ(shown.began.size(), 1u);
    EXPECT_TRUE(recaller->isRecalling());
    hardware.release();
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return first.done; }));
    EXPECT_TRUE(first.ok) << first.refusal;
    EXPECT_EQ(hardware.written().size(), 2u);

    recaller->recall("", peripherals(), none.completion());
    EXPECT_FALSE(none.done);
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return none.done; }));
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(shown.began.size(), 1u);
    EXPECT_EQ(shown.ended, 1);
}

// A package whose unit file is no settings file is refused before anything is shown or written.
TEST_F(SetupRecallTest, TheRecallerRefusesAnUnreadableSetupBeforeShowingOrWritingAnything) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
        const char* why;
    };
    const Case cases[] = {
        {"text", [](const std::string& f) { std::ofstream(f, std::ios::trunc) << "not a property list"; },
         "cannot be read as a property list"},
        {"folder",
         [](const std::string& f) {
             fs::remove(f);
             fs::create_directories(f);
         },
         "it is not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil(package + "/b.plist");
        auto recaller = std::make_shared<OVSetupRecaller>(shown);
        Outcome out;
        recaller->recall(package, peripherals(), out.completion());
        EXPECT_FALSE(recaller->isRecalling());
        ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return out.done; }));
        EXPECT_FALSE(out.ok);
        EXPECT_NE(out.refusal.find("\"b.plist\""), std::string::npos) << out.refusal;
        EXPECT_NE(out.refusal.find(c.why), std::string::npos) << out.refusal;
        fs::remove_all(package + "/b.plist");
    }
    EXPECT_TRUE(shown.began.empty());
    EXPECT_EQ(shown.ended, 0);
    EXPECT_TRUE(hardware.written().empty());
}

// The units go away (a warm start) while a unit takes its file: the recall ends at once with the
// reason, the controls come back, and the recaller keeps the recall until the unit answers (let go
// of earlier, it would wait for the answer on the main thread); no other file is written.
TEST_F(SetupRecallTest, UnitsGoneWhileAFileIsAppliedEndTheRecallWhichIsKeptUntilTheUnitAnswers) {
    auto recaller = std::make_shared<OVSetupRecaller>(shown);
    Outcome out;
    hardware.hold();
    recaller->recall(package, peripherals(), out.completion());
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return hardware.writing(); }));
    std::weak_ptr<OVSetupRecall> recall = recaller->current();
    recaller->unitsWentAway();
    EXPECT_FALSE(recaller->isRecalling());
    EXPECT_EQ(shown.ended, 1);
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return out.done; }));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.refusal, OVSetupRecaller::kUnitsGoneRefusal);
    EXPECT_EQ(recaller->endingCount(), 1u);
    EXPECT_FALSE(recall.expired());
    hardware.release();
    EXPECT_TRUE(zarn::kit::test::pumpUntil([&] { return recaller->endingCount() == 0; }));
    EXPECT_TRUE(recall.expired());
    zarn::kit::test::pumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(hardware.written().size(), 1u);
    EXPECT_EQ(shown.ended, 1);
}

// The units go away while the person reads a question: the recall ends with the reason, asks
// nothing more and reads no unit again.
TEST_F(SetupRecallTest, UnitsGoneWhileAQuestionIsUpEndTheRecallThere) {
    fs::remove(package + "/b.plist");
    auto converter = context.insertAs<OVAudioDeviceModel>("Device");
    converter->setValue("name", Value("Converter"));
    converter->setSystemDevice(converter);
    units.push_back(converter);
    auto recaller = std::make_shared<OVSetupRecaller>(shown);
    shown.whileAsked = [&] { recaller->unitsWentAway(); };
    Outcome out;
    recaller->recall(package, peripherals(), out.completion());
    ASSERT_TRUE(zarn::kit::test::pumpUntil([&] { return out.done; }));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.refusal, OVSetupRecaller::kUnitsGoneRefusal);
    EXPECT_EQ(shown.modesTold.size(), 1u);
    EXPECT_TRUE(shown.unsupportedAsked.empty());
    EXPECT_EQ(shown.ended, 1);
    EXPECT_FALSE(recaller->isRecalling());
}

}  // namespace
