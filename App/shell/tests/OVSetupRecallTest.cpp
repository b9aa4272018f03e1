// The recall of a setup in its steps, over model objects of a store of their own and a recording
// hardware (no unit): the units' files are written off the main thread, in order, while the main
// loop runs; a refused file ends the recall and nothing after it is written; a cancelled recall
// ends with its reason, and a write still out keeps it until the answer is in.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelHardware.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/shell/OVPause.h"
#include "App/shell/OVSetupRecall.h"
#include "platform/base/FourCC.h"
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
    static constexpr OSStatus kWho = OSStatus(zarn::fourcc("who?"));
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Written> m_written;
    std::map<std::string, OSStatus> m_status;
    bool m_held = false, m_waiting = false;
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
        return std::make_shared<OVSetupRecall>(package, list);
    }
    struct Outcome {
        bool done = false, ok = false;
        std::string refusal;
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
    zarn::kit::test::ScopedAlertPresenter alerts;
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
    EXPECT_EQ(r->progress().fraction, 1.0);
}

TEST_F(SetupRecallTest, AUnitThatRefusesItsFileEndsTheRecallAndNothingAfterItIsWritten) {
    hardware.answer("a.plist", OSStatus(zarn::fourcc("nope")));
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

}  // namespace
