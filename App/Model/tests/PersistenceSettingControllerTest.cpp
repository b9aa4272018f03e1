// The shared preferences store: the file's keys survive every writer, a write is announced to the
// other process, and a write that fails is logged and announced all the same.
#include "App/Model/PersistenceSettingController.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/PlistFile.h"
#include "platform/foundation/RunLoopBackend.h"
#include "platform/foundation/tests/ProcessHelper.h"
#include "platform/system/Paths.h"
#include "platform/system/tests/EnvGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zarn::model {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kit::Dict;
using kit::PlistFile;
using kit::Value;
using Child = kit::testing::Child;
constexpr auto kPatience = 20s;

// A short ZARN_ROOT of its own (the notice sockets live under it) and a private loop.
class SharedPreferences : public ::testing::Test {
protected:
    SharedPreferences() {
        char t[] = "/tmp/pscXXXXXX";
        root = ::mkdtemp(t);
        env.set("ZARN_ROOT", root);
        file = root + "/prefs.plist";
        center = std::make_unique<kit::DistributedNotificationCenter>(&backend);
    }
    ~SharedPreferences() override { fs::remove_all(root); }
    std::unique_ptr<PersistenceSettingController> store() {
        return PersistenceSettingController::makeForTesting(file, center.get());
    }
    Dict onFile() const { return PlistFile::readDict(file).value_or(Dict()); }

    std::string root, file;
    zarn::testing::EnvGuard env;
    RunLoop loop;
    kit::RunLoopBackend backend{loop};
    std::unique_ptr<kit::DistributedNotificationCenter> center;  // after ZARN_ROOT is set
};

TEST_F(SharedPreferences, FirstWriteCreatesTheFileAndUnknownKeysAreKept) {
    auto panel = store();
    EXPECT_TRUE(panel->objectForKey("kEnablePopUp").isNil());
    EXPECT_TRUE(panel->objectForKey("kAutoLaunchBrevant").isNil());
    ASSERT_TRUE(panel->setObject(Value(false), "kAutoLaunchBrevant"));
    EXPECT_EQ(onFile(), (Dict{{"kAutoLaunchBrevant", Value(false)}}));

    // A key written by some other writer, then a stale copy's write: both stay.
    ASSERT_EQ(PlistFile::updateKey(file, "POPUPFIRSTLAUNCH", Value("no")), PlistFile::Status::Ok);
    ASSERT_TRUE(panel->setObject(Value(true), "kEnablePopUp"));
    EXPECT_EQ(onFile(), (Dict{{"kAutoLaunchBrevant", Value(false)}, {"POPUPFIRSTLAUNCH", Value("no")},
                              {"kEnablePopUp", Value(true)}}));
    EXPECT_EQ(panel->objectForKey("POPUPFIRSTLAUNCH"), Value("no"));  // memory follows the file

    // storePreferences writes the keys held here and keeps the file's others.
    ASSERT_EQ(PlistFile::updateKey(file, "kWebUpdateCheckCount", Value(4)), PlistFile::Status::Ok);
    EXPECT_TRUE(panel->storePreferences());
    EXPECT_EQ(onFile().get("kWebUpdateCheckCount"), Value(4));
    // A nil value removes the key.
    ASSERT_TRUE(panel->setObject(Value(), "POPUPFIRSTLAUNCH"));
    EXPECT_FALSE(onFile().contains("POPUPFIRSTLAUNCH"));
}

TEST_F(SharedPreferences, FailedWriteIsLoggedAndStillAnnounced) {
    std::ofstream(root + "/notafolder") << "x";
    auto panel = PersistenceSettingController::makeForTesting(root + "/notafolder/prefs.plist", center.get());
    std::vector<std::string> heard;
    auto obs = center->observe(PersistenceSettingController::kReloadNotice, [&](const std::string& n) { heard.push_back(n); });
    auto sentinel = center->observe("sentinel", [&](const std::string& n) { heard.push_back(n); });
    ASSERT_TRUE(obs && sentinel);

    kit::LogCapture log(true);
    EXPECT_FALSE(panel->setObject(Value(true), "kEnablePopUp"));
    EXPECT_TRUE(log.contains("Could not store the preference kEnablePopUp"));
    EXPECT_EQ(panel->objectForKey("kEnablePopUp"), Value(true));  // this process keeps the choice
    // Notices arrive in posting order: the reload notice comes before the sentinel.
    ASSERT_EQ(center->post("sentinel"), kit::DistributedNotificationCenter::Status::Ok);
    ASSERT_TRUE(loop.runUntil([&] { return heard.size() == 2; }, kPatience));
    EXPECT_EQ(heard, (std::vector<std::string>{PersistenceSettingController::kReloadNotice, "sentinel"}));
}

// The panel writes, the agent hears it and reloads, the agent writes, and the panel's next write
// from its stale copy keeps the agent's key.
TEST_F(SharedPreferences, AnotherProcessSeesTheKeyAfterTheNoticeAndNeitherLosesTheOthersKeys) {
    ASSERT_EQ(PlistFile::updateKey(file, "kUnknownKey", Value("kept")), PlistFile::Status::Ok);
    auto panel = store();
    Child agent({"agent", file, "kWebUpdateCheckCount", "3"});
    ASSERT_TRUE(agent.started());
    ASSERT_EQ(agent.readLine(kPatience), "ready");

    ASSERT_TRUE(panel->setObject(Value(false), "kEnablePopUp"));
    EXPECT_EQ(agent.readLine(kPatience), "kEnablePopUp=0");
    EXPECT_EQ(agent.readLine(kPatience), "done");
    EXPECT_EQ(agent.wait(kPatience), 0);

    EXPECT_TRUE(panel->objectForKey("kWebUpdateCheckCount").isNil());  // the panel does not listen
    ASSERT_TRUE(panel->setObject(Value(true), "kAutoLaunchBrevant"));
    EXPECT_EQ(onFile(), (Dict{{"kUnknownKey", Value("kept")}, {"kEnablePopUp", Value(false)},
                              {"kWebUpdateCheckCount", Value(3)}, {"kAutoLaunchBrevant", Value(true)}}));
    EXPECT_EQ(panel->objectForKey("kWebUpdateCheckCount"), Value(3));
}

TEST_F(SharedPreferences, TwoProcessesWritingAtOnceKeepEveryKey) {
    constexpr int kKeys = 40;
    Child agent({"hammer", file, "agent", std::to_string(kKeys)});
    ASSERT_TRUE(agent.started());
    auto panel = store();
    for (int k = 0; k < kKeys; ++k) ASSERT_TRUE(panel->setObject(Value(-k), "panel" + std::to_string(k)));
    ASSERT_EQ(agent.wait(kPatience), 0);
    const Dict d = onFile();
    EXPECT_EQ(d.size(), size_t(2 * kKeys));
    for (int k = 0; k < kKeys; ++k) {
        EXPECT_EQ(d.get("panel" + std::to_string(k)), Value(-k)) << k;
        EXPECT_EQ(d.get("agent" + std::to_string(k)), Value(k)) << k;
    }
}

TEST(SharedPreferencesFile, IsTheAgentsPreferencesFileThroughThePathMapping) {
    char t[] = "/tmp/pscXXXXXX";
    const std::string root = ::mkdtemp(t);
    zarn::testing::EnvGuard env;
    env.set("ZARN_ROOT", root);
    EXPECT_EQ(PersistenceSettingController::sharedManager().path(),
              paths::Map("~/Library/Preferences/com.zarn.traymate.plist"));
    EXPECT_EQ(&PersistenceSettingController::sharedManager(), &PersistenceSettingController::sharedManager());
    fs::remove_all(root);
}

}  // namespace
}  // namespace zarn::model
