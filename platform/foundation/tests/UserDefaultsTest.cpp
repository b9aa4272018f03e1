/*
 * Checks a preferences store backed by a property-list file, using a temporary folder and a fake
 * clock with hand-driven timers. Values set in memory reach the file when the loop turns, on
 * synchronize or when the store is destroyed, and the tests read the file back separately to see
 * which of these has happened. They also cover registered fallback values, merging with changes
 * made to the file by others, and failures to write. The last test builds the shared standard
 * store under a temporary root.
 */
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/ManualTimers.h"
#include "platform/foundation/PlistFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/BundleIdentifier.h"
#include "platform/system/tests/EnvGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, with a path at which no file exists yet.
class UserDefaultsTest : public ::testing::Test {
protected:
    UserDefaultsTest() {
        // mkdtemp replaces the X characters in place, so it needs a writable array and not a
        // literal.
        char t[] = "/tmp/kudXXXXXX";
        dir = ::mkdtemp(t);
        path = dir + "/com.zarn.traymate.plist";
    }
    ~UserDefaultsTest() override { fs::remove_all(dir); }
    // A missing file gives nullopt, which doesn't compare equal to any Dict, even an empty one.
    std::optional<Dict> file() const { return fs::exists(path) ? PlistFile::readDict(path) : std::nullopt; }

    std::string dir, path;
    FakeClock clock;
    // Declared after clock because it is built from it.
    ManualTimers loop{clock};
};

TEST_F(UserDefaultsTest, StoredWinsOverRegisteredAndAbsentReadsAsNoAndZero) {
    UserDefaults d(path, &loop);
    d.registerDefaults({{"openMostRecentConfigurationFile", true}, {"meterHold", 2}, {"name", "x"}});
    EXPECT_TRUE(d.boolForKey("openMostRecentConfigurationFile"));
    EXPECT_EQ(d.integerForKey("meterHold"), 2);
    EXPECT_FALSE(d.boolForKey("absent"));
    EXPECT_EQ(d.integerForKey("absent"), 0);
    EXPECT_EQ(d.doubleForKey("absent"), 0.0);
    EXPECT_EQ(d.stringForKey("absent"), std::nullopt);
    EXPECT_TRUE(d.objectForKey("absent").isNil());

    // A stored false must hide the registered true, so the lookup has to go by presence and not by
    // truth.
    d.setBool("openMostRecentConfigurationFile", false);
    d.setInteger("meterHold", -1);
    EXPECT_FALSE(d.boolForKey("openMostRecentConfigurationFile"));
    EXPECT_EQ(d.integerForKey("meterHold"), -1);
    d.removeObject("meterHold");
    EXPECT_EQ(d.integerForKey("meterHold"), 2);  // back to the registered value
    // Registering again replaces the earlier fallback of 2 for this key.
    d.registerDefaults({{"meterHold", 1}});
    EXPECT_EQ(d.integerForKey("meterHold"), 1);
    loop.runPending();
    EXPECT_EQ(file(), (Dict{{"openMostRecentConfigurationFile", false}}));  // registered values are never written
}

TEST_F(UserDefaultsTest, SetsAreWrittenTogetherOnTheNextLoopTurn) {
    UserDefaults d(path, &loop);
    d.setInteger("a", 1);
    d.setInteger("b", 2);
    // The later value for a wins and b is kept, so a single turn writes a as 3 and b as 2.
    d.setInteger("a", 3);
    EXPECT_FALSE(fs::exists(path));  // nothing yet
    EXPECT_TRUE(d.hasPendingWrites());
    loop.runPending();
    EXPECT_FALSE(d.hasPendingWrites());
    EXPECT_EQ(file(), (Dict{{"a", 3}, {"b", 2}}));

    d.removeObject("a");
    // The removal has to reach the file as well; otherwise the old a would still be there.
    EXPECT_TRUE(d.synchronize());  // now, without the loop
    EXPECT_EQ(file(), (Dict{{"b", 2}}));
    loop.runPending();  // the scheduled turn finds nothing left
    EXPECT_EQ(file(), (Dict{{"b", 2}}));
}

TEST_F(UserDefaultsTest, KeysAnotherProcessWroteSurviveOurWrites) {
    ASSERT_TRUE(PlistFile::writeAtomic(path, Dict{{"kEnablePopUp", true}}));
    UserDefaults d(path, &loop);  // reads the file now
    EXPECT_TRUE(d.boolForKey("kEnablePopUp"));
    // The control panel changes the shared file after we read it.
    ASSERT_EQ(PlistFile::updateKey(path, "kAutoLaunchBrevant", Value(true)), PlistFile::Status::Ok);
    // Changes a key that d has already read as true, so its copy in memory is now out of date.
    ASSERT_EQ(PlistFile::updateKey(path, "kEnablePopUp", Value(false)), PlistFile::Status::Ok);
    // Only this key was set through d, so only it may be laid over the file's present contents.
    // Writing out the whole copy in memory would bring back the old kEnablePopUp and lose
    // kAutoLaunchBrevant.
    d.setInteger("lastCount", -7);
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(file(), (Dict{{"kEnablePopUp", false}, {"kAutoLaunchBrevant", true}, {"lastCount", -7}}));

    UserDefaults again(path, &loop);
    EXPECT_EQ(again.integerForKey("lastCount"), -7);  // signed values come back signed
}

TEST_F(UserDefaultsTest, PendingWritesSurviveDestructionAndFailuresAreReported) {
    {
        // The loop isn't run in this block, so the destructor has to do the writing.
        UserDefaults d(path, &loop);
        d.setObject("list", Value::Array{1, "two"});
    }
    EXPECT_EQ(file(), (Dict{{"list", Value::Array{1, "two"}}}));

    LogCapture log(true);
    // A regular file where a folder is needed makes the write fail whatever the user's permissions
    // are.
    std::ofstream(dir + "/plain") << "x";
    UserDefaults broken(dir + "/plain/prefs.plist", &loop);  // its folder is a file
    broken.setBool("k", true);
    EXPECT_FALSE(broken.synchronize());
    EXPECT_TRUE(broken.boolForKey("k"));  // still in memory
    EXPECT_FALSE(log.lines().empty());

    UserDefaults d(path, &loop);
    // The array holds a nil element, which makes the whole value unusable: it is refused with a
    // message and the key reads as nil.
    d.setObject("bad", Value::Array{Value()});  // no property-list form
    EXPECT_TRUE(d.objectForKey("bad").isNil());
    EXPECT_TRUE(log.contains("has no property-list form"));
}

TEST(UserDefaultsStandard, LivesInTheMappedPreferencesFolderOfTheBundleIdentifier) {
    char t[] = "/tmp/kusXXXXXX";
    const std::string root = ::mkdtemp(t);
    {
        zarn::testing::EnvGuard env;
        env.set("ZARN_ROOT", root);
        bundle::SetIdentifier("com.zarn.kittest");
        // The root and the identifier must be in place first, since the path of the standard store
        // is derived from them. Resetting drops an instance that earlier code may have created.
        UserDefaults::resetStandardForTesting();
        UserDefaults& d = UserDefaults::standard();
        EXPECT_EQ(d.path(), root + "/home/Library/Preferences/com.zarn.kittest.plist");
        EXPECT_EQ(&d, &UserDefaults::standard());
        d.setBool("k", true);
        EXPECT_TRUE(d.synchronize());
        EXPECT_EQ(PlistFile::readDict(d.path()), (Dict{{"k", true}}));
        // Keeps later tests from getting a store that points into this folder. The reference d
        // must not be used after this.
        UserDefaults::resetStandardForTesting();
        bundle::SetIdentifier("");
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace zarn::kit
