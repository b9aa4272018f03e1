// Settings and auto-launch files, and the constants file's version checks.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonConstants.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "platform/cf/PropertyList.h"

using namespace std::chrono_literals;
using zarn::e2e::readFile;
using zarn::e2e::writeFile;

namespace {
CFDictionaryRef Names(const char* first) {
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    zarn::CFRef<CFStringRef> s(zarn::cf::MakeString(first));
    CFArrayAppendValue(a, s.get());
    CFDictionarySetValue(d, CFSTR("INPUT_NAMES"), a);
    CFRelease(a);
    return d;
}

std::string InputName(TestController* u, UInt32 channel) {
    char buf[32] = {};
    u->getChannelName(channel, true, buf, sizeof(buf));
    return buf;
}
}  // namespace

class SettingsFileTest : public DaemonTest {};

TEST_F(SettingsFileTest, StoreKeepsOtherUnitsAndRecallGivesEachItsEntry) {
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    ASSERT_TRUE(writeFile(m_Server->settingsFilePath(),
                          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Absent-Unit</key><dict>"
                          "<key>TIME</key><string>x</string></dict></dict></plist>"));
    TestController* unit = addUnit("K1");
    zarn::CFRef<CFDictionaryRef> names(Names("Vocal"));
    unit->SetSettingsFromDictionary(names.get());
    unit->ApplySettingsToHardware(false);  // recall complete: it has settings to store
    storeRequestDescription sleep{1, nullptr};
    m_Server->storeSettings(&sleep);
    const std::string file = readFile(m_Server->settingsFilePath());
    EXPECT_NE(file.find("<key>Absent-Unit</key>"), std::string::npos) << file;
    EXPECT_NE(file.find("<key>TestUnit-K1</key>"), std::string::npos) << file;
    EXPECT_NE(file.find("<string>Vocal</string>"), std::string::npos) << file;

    // The same unit again gets its names back; a new one gets defaults.
    unit->setActive(false);
    m_Server->cleanUp(false);
    TestController* again = addUnit("K1");
    TestController* fresh = addUnit("K2");
    EXPECT_EQ(InputName(again, 1), "Vocal");
    EXPECT_EQ(InputName(again, 2), "In 2");
    EXPECT_EQ(InputName(fresh, 1), "In 1");
}

// The server's keys and each unit's entry carry the one daemon version.
TEST_F(SettingsFileTest, ServerAndUnitEntriesCarryTheDaemonVersion) {
    TestController* unit = addUnit("K1");
    unit->ApplySettingsToHardware(false);  // recall complete: it has settings to store
    storeRequestDescription sleep{1, nullptr};
    m_Server->storeSettings(&sleep);
    std::string error;
    zarn::CFRef<CFDictionaryRef> file(zarn::plist::ReadDictionaryFile(m_Server->settingsFilePath(), &error));
    ASSERT_TRUE(file) << error;
    const CFDictionaryRef entries[] = {file.get(), zarn::cf::GetDictionary(file.get(), "TestUnit-K1")};
    for (CFDictionaryRef d : entries) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(zarn::cf::ToStdString(zarn::cf::GetString(d, "DAEMON_VERSION_STRING")), "v1.22.28");
        const CFDictionaryRef version = zarn::cf::GetDictionary(d, "DAEMON_VERSION");
        ASSERT_NE(version, nullptr);
        int32_t triple[3] = {-1, -1, -1};
        const char* keys[] = {"MAJOR", "MINOR", "BUILD"};
        for (int i = 0; i < 3; ++i) {
            const CFNumberRef n = zarn::cf::GetNumber(version, keys[i]);
            ASSERT_NE(n, nullptr) << keys[i];
            CFNumberGetValue(n, kCFNumberSInt32Type, &triple[i]);
        }
        EXPECT_EQ(triple[0], 1);
        EXPECT_EQ(triple[1], 22);
        EXPECT_EQ(triple[2], 28);
    }
}

// Alert icons are resources beside the daemon: the server's and the units' images, each resolved
// against the running executable's folder.
TEST_F(SettingsFileTest, AlertIconsAreResourcesOfTheRunningExecutable) {
    const std::string folder = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    zarn::CFRef<CFStringRef> server(m_Server->GetOrvaneIconRef());
    zarn::CFRef<CFStringRef> unit(addUnit("K1")->GetOrvaneIconRef());
    EXPECT_EQ(zarn::cf::ToStdString(server.get()), folder + "/../Resources/orvane_logo.png");
    EXPECT_EQ(zarn::cf::ToStdString(unit.get()), folder + "/../Resources/zarn_logo.png");
}

TEST_F(SettingsFileTest, UnreadableFileIsKeptAsideOnRecall) {
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    const std::string path = m_Server->settingsFilePath();
    ASSERT_TRUE(writeFile(path, "garbage that is no property list"));
    TestController* unit = addUnit("U1");
    EXPECT_EQ(readFile(path + ".unreadable"), "garbage that is no property list");
    EXPECT_EQ(InputName(unit, 1), "In 1");
    EXPECT_FALSE(m_Server->RecallSettings(unit));  // nothing readable now either
}

// Each file kept aside stays: a second broken file is numbered, not written over the first, and
// a document that is no settings dictionary is kept too before a store replaces it.
TEST_F(SettingsFileTest, EveryFileKeptAsideStays) {
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    const std::string path = m_Server->settingsFilePath();
    const std::string alPath = m_Server->autoLaunchFilePath();
    const std::string array = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>";
    ASSERT_TRUE(writeFile(path, "first broken file"));
    TestController* unit = addUnit("U1");
    ASSERT_TRUE(writeFile(path, "second broken file"));
    EXPECT_FALSE(m_Server->RecallSettings(unit));
    ASSERT_TRUE(writeFile(path, array));
    ASSERT_TRUE(writeFile(alPath, array));
    storeRequestDescription change{4, nullptr};
    m_Server->storeSettings(&change);
    EXPECT_EQ(readFile(path + ".unreadable"), "first broken file");
    EXPECT_EQ(readFile(path + ".unreadable.2"), "second broken file");
    EXPECT_EQ(readFile(path + ".unreadable.3"), array);
    EXPECT_EQ(readFile(alPath + ".unreadable"), array);
    EXPECT_NE(readFile(path).find("<key>DTPOPEN</key>"), std::string::npos);
    EXPECT_NE(readFile(alPath).find("<key>AutoLaunchBrevant2</key>"), std::string::npos);
}

// A settings file of exactly `size` bytes holding the pop-up choice off and other programs'
// padding (a valid file).
std::string SettingsFileOfSize(size_t size) {
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>DTPOPEN</key><false/>"
                             "<key>Padding</key><string>";
    const std::string tail = "</string></dict></plist>\n";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Every stored choice rewrites the whole settings file, so a larger file than the daemon reads
// would stall each set: one past the bound is kept aside as an unreadable file is, one at the
// bound is read.
TEST_F(SettingsFileTest, ASettingsFilePastTheBoundIsKeptAside) {
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    const std::string path = m_Server->settingsFilePath();
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past ? "one byte past the bound" : "at the bound");
        std::filesystem::remove(path + ".unreadable");
        const std::string file = SettingsFileOfSize(daemonplatform::kMaxPlistFileBytes + (past ? 1 : 0));
        ASSERT_TRUE(writeFile(path, file));
        DeviceController::SetPopUpEnable(true);
        m_Server->RecallServerSettings();
        EXPECT_EQ(DeviceController::GetPopUpEnable(), past);  // the file's "off" only when it was read
        EXPECT_EQ(std::filesystem::exists(path + ".unreadable"), past);
        EXPECT_EQ(readFile(past ? path + ".unreadable" : path), file);
    }
}

// A store never writes a settings file the daemon would not read back: the file stays as it was
// and the store reports the failure.
TEST_F(SettingsFileTest, AStoreNeverWritesAFilePastTheBound) {
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    const std::string path = m_Server->settingsFilePath();
    const std::string file = SettingsFileOfSize(daemonplatform::kMaxPlistFileBytes - 16);
    ASSERT_TRUE(writeFile(path, file));
    addUnit("BIG");  // its settings do not fit beside the padding
    storeRequestDescription change{4, nullptr};
    EXPECT_FALSE(m_Server->storeSettings(&change).settings);
    EXPECT_EQ(readFile(path), file);
}

TEST_F(SettingsFileTest, UnchangedAutoLaunchNeitherNotifiesNorWrites) {
    auto watcher = registered("daemon", "com.zarn.examples");
    addUnit("A1");
    watcher->awaitNotice(kbREvantPrivateProperty_EnablePopUp);
    EXPECT_TRUE(m_Server->SetAutoLaunchBrevant(true));
    watcher->awaitNotice(kbREvantPrivateProperty_AutoLaunchBrevant);
    std::filesystem::remove(m_Server->autoLaunchFilePath());
    EXPECT_TRUE(m_Server->SetAutoLaunchBrevant(true));
    EXPECT_FALSE(watcher->noticeArrives(kbREvantPrivateProperty_AutoLaunchBrevant, 300ms));
    EXPECT_FALSE(std::filesystem::exists(m_Server->autoLaunchFilePath()));
    EXPECT_TRUE(m_Server->SetAutoLaunchBrevant(false));
    EXPECT_TRUE(watcher->awaitNotice(kbREvantPrivateProperty_AutoLaunchBrevant));
    EXPECT_NE(readFile(m_Server->autoLaunchFilePath()).find("<false/>"), std::string::npos);
}

// The daemon's two files are its own and the control group's to read (0640), whatever mode an
// earlier file had; the group is given only when there is one (and only root can give it).
TEST_F(SettingsFileTest, TheDaemonsFilesAreReadOnlyByItAndTheControlGroup) {
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    const std::string files[2] = {m_Server->settingsFilePath(), m_Server->autoLaunchFilePath()};
    ASSERT_TRUE(writeFile(files[0], "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"));
    ASSERT_EQ(chmod(files[0].c_str(), 0666), 0);
    const gid_t group = UnusedGroupID();
    for (const bool withGroup : {false, true}) {
        SCOPED_TRACE(withGroup ? "with the group" : "without the group");
        m_Server->controlGroup = withGroup ? int64_t(group) : -1;
        storeRequestDescription change{4, nullptr};
        const auto stored = m_Server->storeSettings(&change);
        ASSERT_TRUE(stored.settings && stored.autoLaunch);
        for (const std::string& f : files) {
            struct stat st {};
            ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
            EXPECT_EQ(st.st_mode & 07777, 0640u) << f;
            EXPECT_EQ(st.st_uid, geteuid()) << f;
            EXPECT_EQ(st.st_gid, withGroup && geteuid() == 0 ? group : getegid()) << f;
        }
    }
}

// An answered choice is in its file: one equal to what the daemon holds but that its file does not
// hold yet (no file, the key missing, or a value of another type) is stored all the same, once.
TEST_F(SettingsFileTest, AnUnchangedChoiceIsStoredWhenItsFileDoesNotHoldIt) {
    auto c = registered("daemon", "com.zarn.examples");
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    const std::string path = m_Server->autoLaunchFilePath();
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file
    } cases[] = {
        {"no file", nullptr},
        {"no key", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Other</key><true/></dict></plist>"},
        {"a string", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>AutoLaunchBrevant2</key>"
                     "<string>no</string></dict></plist>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove(path);
        if (k.file) {
            ASSERT_TRUE(writeFile(path, k.file));
        }
        m_Server->RecallServerSettings();  // what a start reads
        const uint32_t now = c->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->u32();
        ASSERT_EQ(c->setU32(kbREvantPrivateProperty_AutoLaunchBrevant, now)->status, 0u);
        EXPECT_EQ(StoredFlag(path, "AutoLaunchBrevant2"), std::optional<bool>(now != 0)) << readFile(path);
        if (k.file && std::string(k.file).find("Other") != std::string::npos) {
            EXPECT_EQ(StoredFlag(path, "Other"), std::optional<bool>(true));
        }
        // Held now: the same choice again writes nothing.
        std::filesystem::remove(path);
        ASSERT_EQ(c->setU32(kbREvantPrivateProperty_AutoLaunchBrevant, now)->status, 0u);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// The auto-launch file may hold other programs' keys: one that cannot be read is kept aside
// before a new one is written.
TEST_F(SettingsFileTest, UnreadableAutoLaunchFileIsKeptAsideOnStore) {
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    const std::string path = m_Server->autoLaunchFilePath();
    const std::string corrupt = "<?xml version=\"1.0\"?><plist><dict><key>Other</key><string>kept";
    ASSERT_TRUE(writeFile(path, corrupt));
    EXPECT_TRUE(m_Server->SetAutoLaunchBrevant(!m_Server->AutoLaunchBrevant()));  // a change: both files are stored
    EXPECT_EQ(readFile(path + ".unreadable"), corrupt);
    const std::string now = readFile(path);
    EXPECT_NE(now.find("<key>AutoLaunchBrevant2</key>"), std::string::npos) << now;
}

TEST_F(SettingsFileTest, MissingAutoLaunchKeyMeansOff) {
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    EXPECT_TRUE(m_Server->SetAutoLaunchBrevant(true));
    ASSERT_TRUE(writeFile(m_Server->autoLaunchFilePath(),
                          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Other</key><true/></dict></plist>"));
    addUnit("M1");
    EXPECT_FALSE(m_Server->AutoLaunchBrevant());
}

// Names from a settings dictionary: a short array sets only what it holds, an empty string
// restores the default, a long name is cut to the stored 29 characters, a non-string is skipped.
TEST_F(SettingsFileTest, ChannelNamesFromADictionary) {
    TestController* unit = addUnit("N2");
    auto dict = [](std::vector<CFTypeRef> inputs) {
        zarn::CFRef<CFMutableDictionaryRef> d(
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        zarn::CFRef<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        for (CFTypeRef v : inputs) CFArrayAppendValue(a.get(), v);
        CFDictionarySetValue(d.get(), CFSTR("INPUT_NAMES"), a.get());
        return d;
    };
    zarn::CFRef<CFStringRef> vocal(zarn::cf::MakeString("Vocal"));
    zarn::CFRef<CFStringRef> drums(zarn::cf::MakeString("Drums"));
    zarn::CFRef<CFStringRef> empty(zarn::cf::MakeString(""));
    zarn::CFRef<CFStringRef> longName(zarn::cf::MakeString(std::string(40, 'x')));
    unit->SetSettingsFromDictionary(dict({vocal.get(), drums.get(), longName.get(), kCFBooleanTrue}).get());
    unit->SetSettingsFromDictionary(dict({empty.get()}).get());
    EXPECT_EQ(InputName(unit, 1), "In 1");
    EXPECT_EQ(InputName(unit, 2), "Drums");
    EXPECT_EQ(InputName(unit, 3), std::string(29, 'x'));
    EXPECT_EQ(InputName(unit, 4), "In 4");
    // A stored name answers all three name calls; the output side is untouched.
    char category[32] = {}, number[32] = {}, output[32] = {};
    EXPECT_EQ(unit->getChannelCategoryName(2, true, category, sizeof(category)), 0u);
    EXPECT_EQ(unit->getChannelNumberName(2, true, number, sizeof(number)), 0u);
    EXPECT_EQ(unit->getChannelName(1, false, output, sizeof(output)), 0u);
    EXPECT_STREQ(category, "Drums");
    EXPECT_STREQ(number, "Drums");
    EXPECT_STREQ(output, "Out 1");
    // And they are stored as they are now.
    zarn::CFRef<CFMutableDictionaryRef> out(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    unit->AddSettings(out.get());
    CFArrayRef names = zarn::cf::GetArray(out.get(), "INPUT_NAMES");
    ASSERT_TRUE(names);
    ASSERT_EQ(CFArrayGetCount(names), 4);
    EXPECT_EQ(zarn::cf::ToStdString(CFArrayGetValueAtIndex(names, 0)), "");
    EXPECT_EQ(zarn::cf::ToStdString(CFArrayGetValueAtIndex(names, 1)), "Drums");
}

// ---- constants ----------------------------------------------------------------------------------

namespace {
zarn::CFRef<CFDictionaryRef> Constants(const std::string& body) {
    const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
    return zarn::CFRef<CFDictionaryRef>(static_cast<CFDictionaryRef>(
        zarn::plist::CreateFromXML(xml.data(), xml.size(), kCFPropertyListImmutable, nullptr, nullptr)));
}
const std::string kXmos =
    "<key>Versions</key><dict><key>Tetrel</key><dict><key>XMOS</key><dict><key>MAJOR</key><integer>1</integer>"
    "<key>MINOR</key><integer>2</integer><key>BUILD</key><integer>3</integer></dict><key>Name</key><string>x</string>"
    "</dict><key>Brevant</key><dict><key>App</key><dict><key>MAJOR</key><integer>2</integer></dict></dict></dict>";
}  // namespace

TEST(DaemonConstants, UpdateDecisions) {
    struct Case {
        const char* name;
        std::string extra;
        versionData installed;
        const char* path;
        bool update;
    } cases[] = {
        {"Equal", "", {1, 2, 3}, "Versions/Tetrel/XMOS", false},
        {"InstalledNewer", "", {1, 2, 4}, "Versions/Tetrel/XMOS", true},
        {"InstalledNewerAllowed", "<key>AllowNewerVersions</key><true/>", {1, 2, 4}, "Versions/Tetrel/XMOS", false},
        {"InstalledOlderAllowed", "<key>AllowNewerVersions</key><true/>", {1, 2, 2}, "Versions/Tetrel/XMOS", true},
        {"AppNeverDowngrades", "", {3, 0, 0}, "Versions/Brevant/App", false},
        {"AppOlder", "", {1, 9, 9}, "Versions/Brevant/App", true},
        {"Disabled", "<key>DisableVersionChecking</key><true/>", {9, 9, 9}, "Versions/Tetrel/XMOS", false},
        {"MiddleIsString", "", {0, 0, 0}, "Versions/Tetrel/Name/X", false},
    };
    for (const auto& c : cases) {
        auto constants = Constants(kXmos + c.extra);
        ASSERT_TRUE(constants) << c.name;
        zarn::CFRef<CFStringRef> path(zarn::cf::MakeString(c.path));
        EXPECT_EQ(NeedsUpdateIn(constants.get(), c.installed, path.get()), c.update) << c.name;
    }
    auto constants = Constants(kXmos);
    zarn::CFRef<CFStringRef> bad(zarn::cf::MakeString("Versions/Tetrel/Name/X"));
    EXPECT_EQ(CreateDictWithPlistPathIn(constants.get(), bad.get()), nullptr);
}

// Fault: without a constants file nothing is known, so no unit is called outdated.
TEST_F(SettingsFileTest, NoConstantsFileMeansNoUpdate) {
    zarn::CFRef<CFStringRef> path(zarn::cf::MakeString("Versions/Tetrel/XMOS"));
    zarn::CFRef<CFDictionaryRef> constants(m_Server->CreateDictionaryFromConstantsFile());
    EXPECT_EQ(constants.get(), nullptr);
    EXPECT_FALSE(NeedsUpdateIn(constants.get(), versionData(1, 0, 0), path.get()));
    const versionData v = GetDaemonConstantVersionData(constants.get(), path.get());
    EXPECT_EQ(v, versionData(0, 0, 0));
}

TEST(DaemonConstants, BundleVersionText) {
    struct Case {
        const char* name;
        const char* text;
        versionData want;
    } cases[] = {
        {"MajorMinorBuild", "3.12.7", {3, 12, 0}},  {"MajorOnly", "4", {4, 0, 0}},
        {"Empty", "", {0, 0, 0}},                  {"NotANumber", "x.y", {0, 0, 0}},
        {"TrailingText", "2b.5rc1", {2, 5, 0}},    {"EmptyMinor", "7..9", {7, 0, 0}},
        {"AtTheLimit", "2147483647.1", {INT32_MAX, 1, 0}},
        {"PastTheLimit", "99999999999999999999.1", {INT32_MAX, 1, 0}},
        {"NegativePastTheLimit", "-99999999999.-2", {INT32_MIN, -2, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseBundleVersionText(c.text), c.want) << c.name;
}

TEST(DaemonConstants, VersionOrdering) {
    EXPECT_TRUE(versionData(2, 0, 0) > versionData(1, 9, 9));
    EXPECT_TRUE(versionData(1, 3, 0) > versionData(1, 2, 9));
    EXPECT_TRUE(versionData(1, 2, 4) > versionData(1, 2, 3));
    EXPECT_FALSE(versionData(1, 2, 3) > versionData(1, 2, 3));
    EXPECT_NE(versionData(), versionData(0, 0, 0));
    EXPECT_EQ(versionData().major, -1);
}
