#include "platform/foundation/Bundle.h"
#include "platform/base/ResourceFolder.h"
#include "platform/foundation/LogCapture.h"
#include "platform/system/BundleIdentifier.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;

const char* kHead = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";

class BundleTest : public ::testing::Test {
protected:
    BundleTest() {
        char t[] = "/tmp/kbdXXXXXX";
        dir = std::string(::mkdtemp(t)) + "/";
        put("Info.plist", std::string(kHead) +
                              "<dict><key>CFBundleIdentifier</key><string>com.zarn.test</string>"
                              "<key>CFBundleShortVersionString</key><string>1.2</string></dict></plist>");
        put("Keys.plist", std::string(kHead) + "<dict><key>mute</key><string>'mute'</string></dict></plist>");
        put("List.plist", std::string(kHead) + "<array><string>a</string><integer>-3</integer></array></plist>");
        put("Broken.plist", "<plist><dict><key>a</key>");
        put("Meter.tiff", "x");
        fs::create_directory(dir + "Folder.png");
    }
    ~BundleTest() override {
        Bundle::setMainForTesting(std::nullopt);
        fs::remove_all(dir);
    }
    void put(const std::string& name, const std::string& text) const { std::ofstream(dir + name) << text; }
    std::string dir;
};

TEST_F(BundleTest, ResourcePathsAreFilesOfTheFolderOnly) {
    Bundle b(dir.substr(0, dir.size() - 1));  // the slash is added
    EXPECT_EQ(b.resourcePath(), dir);
    EXPECT_TRUE(b.exists());
    struct Case {
        const char* name;
        const char* type;
        bool found;
    };
    for (const Case& c : {Case{"Meter", "tiff", true}, Case{"Meter.tiff", "", true}, Case{"Meter", "png", false},
                          Case{"Folder", "png", false}, Case{"", "tiff", false}, Case{"../Meter", "tiff", false},
                          Case{"..", "", false}, Case{".", "", false}, Case{"Info", "plist", true}}) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.type);
        const auto path = b.pathForResource(c.name, c.type);
        EXPECT_EQ(path.has_value(), c.found);
        if (path) {
            EXPECT_EQ(*path, dir + (*c.type ? std::string(c.name) + "." + c.type : std::string(c.name)));
        }
    }
    EXPECT_FALSE(Bundle(dir + "absent").exists());
}

TEST_F(BundleTest, InformationDictionaryAndPlistsAreReadOnceAndKept) {
    Bundle b(dir);
    EXPECT_EQ(b.bundleIdentifier(), "com.zarn.test");
    EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleShortVersionString"), Value("1.2"));
    EXPECT_TRUE(b.objectForInfoDictionaryKey("absent").isNil());

    const auto keys = b.dictionaryResource("Keys");
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->get("mute"), Value("'mute'"));
    EXPECT_EQ(b.dictionaryResource("Keys.plist"), keys);
    const auto list = b.arrayResource("List.plist");
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (Value::Array{"a", -3}));

    // Kept: later changes of the files are not seen.
    put("Keys.plist", std::string(kHead) + "<dict/></plist>");
    fs::remove(dir + "Info.plist");
    EXPECT_EQ(b.dictionaryResource("Keys"), keys);
    EXPECT_EQ(b.bundleIdentifier(), "com.zarn.test");

    // A missing or malformed plist, or another root, is nullopt with one log line, once.
    LogCapture log(true);
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(b.dictionaryResource("Broken"));
        EXPECT_FALSE(b.dictionaryResource("Missing"));
        EXPECT_FALSE(b.dictionaryResource("List"));
        EXPECT_FALSE(b.arrayResource("Keys"));
        EXPECT_FALSE(b.dictionaryResource("../Keys"));
    }
    EXPECT_EQ(log.lines().size(), 4u);
}

TEST_F(BundleTest, AFolderWithoutInformationIsQuiet) {
    LogCapture log(true);
    Bundle b(dir + "absent");
    EXPECT_TRUE(b.infoDictionary().empty());
    EXPECT_EQ(b.bundleIdentifier(), "");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BundleTest, MainFollowsTheEnvironmentTheExecutableAndTests) {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::string own = resources::FolderOf(std::string(exe, size_t(n)));

    const char* saved = std::getenv("ZARN_BUNDLE");
    const std::string savedValue = saved ? saved : "";
    ::unsetenv("ZARN_BUNDLE");
    Bundle::setMainForTesting(std::nullopt);
    EXPECT_EQ(Bundle::main().resourcePath(), own);
    ::setenv("ZARN_BUNDLE", "", 1);
    Bundle::setMainForTesting(std::nullopt);
    EXPECT_EQ(Bundle::main().resourcePath(), own);
    ::setenv("ZARN_BUNDLE", dir.substr(0, dir.size() - 1).c_str(), 1);
    Bundle::setMainForTesting(std::nullopt);
    EXPECT_EQ(Bundle::main().resourcePath(), dir);
    EXPECT_EQ(Bundle::main().bundleIdentifier(), "com.zarn.test");

    // Switching folders forgets what was cached for the old one.
    const std::string other = dir + "other/";
    fs::create_directory(other);
    std::ofstream(other + "Keys.plist") << kHead << "<dict><key>solo</key><true/></dict></plist>";
    Bundle::setMainForTesting(other);
    EXPECT_EQ(Bundle::main().resourcePath(), other);
    EXPECT_EQ(Bundle::main().bundleIdentifier(), "");
    ASSERT_TRUE(Bundle::main().dictionaryResource("Keys"));
    EXPECT_TRUE(Bundle::main().dictionaryResource("Keys")->contains("solo"));

    if (saved)
        ::setenv("ZARN_BUNDLE", savedValue.c_str(), 1);
    else
        ::unsetenv("ZARN_BUNDLE");
}

// A shell set up for one application (its ZARN_BUNDLE) starts the others too: each takes the folder
// only when it is its own, or names no application.
TEST_F(BundleTest, MainTakesNoOtherApplicationsFolderFromTheEnvironment) {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::string own = resources::FolderOf(std::string(exe, size_t(n)));
    const char* saved = std::getenv("ZARN_BUNDLE");
    const std::string savedValue = saved ? saved : "";
    const std::string plain = dir + "plain/";
    fs::create_directory(plain);
    ::setenv("ZARN_BUNDLE", dir.c_str(), 1);
    struct Case {
        const char* process;
        std::string named;
        std::string taken;
        bool told;
    };
    const Case cases[] = {
        {"com.zarn.test", dir, dir, false},          // its own
        {"", dir, dir, false},                       // a process that names itself nothing
        {"com.zarn.other", dir, own, true},          // another application's
        {"com.zarn.other", plain, plain, false},     // a folder that names no application
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.process) + " " + c.named);
        ::setenv("ZARN_BUNDLE", c.named.c_str(), 1);
        zarn::bundle::SetIdentifier(c.process);
        LogCapture log(true);
        Bundle::setMainForTesting(std::nullopt);
        EXPECT_EQ(Bundle::main().resourcePath(), c.taken);
        EXPECT_EQ(log.contains("ZARN_BUNDLE names the resources of com.zarn.test"), c.told);
    }
    zarn::bundle::SetIdentifier("");
    if (saved)
        ::setenv("ZARN_BUNDLE", savedValue.c_str(), 1);
    else
        ::unsetenv("ZARN_BUNDLE");
}

}  // namespace
}  // namespace zarn::kit
