#include "platform/system/Paths.h"
#include "platform/system/BundleIdentifier.h"

#include "EnvGuard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace zarn::paths {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    TempDir() {
        std::string t = (fs::temp_directory_path() / "pathstest.XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

struct MapCase {
    const char* name;
    const char* system;
    std::string want;    // "$R" stands for the root or home folder of the row's mode
    std::string folder;  // the system folder Map creates, "" for none
};

std::string expand(std::string s, const std::string& r) {
    if (size_t at = s.find("$R"); at != std::string::npos) s.replace(at, 2, r);
    return s;
}

TEST(Paths, UnderZarnRootEverythingMovesAndItsSystemFolderIsMade) {
    TempDir root;
    testing::EnvGuard env;
    env.set("ZARN_ROOT", root.path);
    const MapCase rows[] = {
        {"Socket", "/var/run/com.zarn.hubrunner/Socket", "$R/var/run/com.zarn.hubrunner/Socket", "$R/var/run"},
        {"SocketFolder", "/var/run/com.zarn.hubrunner", "$R/var/run/com.zarn.hubrunner", "$R/var/run"},
        {"Settings", "/Library/Preferences/com.zarn.hubrunner.plist", "$R/Library/Preferences/com.zarn.hubrunner.plist",
         "$R/Library/Preferences"},
        {"UserPreferences", "~/Library/Preferences/com.zarn.traymate.plist",
         "$R/home/Library/Preferences/com.zarn.traymate.plist", "$R/home/Library/Preferences"},
        {"Marker", "/unloadSorvDaemonTemp", "$R/unloadSorvDaemonTemp", "$R"},
        {"DeepSupport", "/Library/Appilcation Support/Zarn/consolia.xml",
         "$R/Library/Appilcation Support/Zarn/consolia.xml", "$R/Library/Appilcation Support"},
        {"RelativeDot", "./hubrunnerConstants.plist", "./hubrunnerConstants.plist", ""},
        {"RelativeBare", "unloadOrvanePopupTemp", "unloadOrvanePopupTemp", ""},
        {"TildeUser", "~other/x", "~other/x", ""},  // not this user's home: left alone
    };
    for (const MapCase& c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Map(c.system), expand(c.want, root.path));
        if (!c.folder.empty() && c.folder != "$R") {  // the root itself is the test's own
            const std::string folder = expand(c.folder, root.path);
            struct stat st {};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0755u);
        }
    }
    // The daemon's own socket folder is its business, not the mapping's.
    EXPECT_FALSE(fs::exists(root.path + "/var/run/com.zarn.hubrunner"));
    EXPECT_FALSE(fs::exists(root.path + "/Library/Appilcation Support/Zarn"));
}

TEST(Paths, WithoutZarnRootPathsGoWhereLinuxKeepsThem) {
    TempDir home;
    testing::EnvGuard env;
    env.set("ZARN_ROOT", std::nullopt);
    env.set("HOME", home.path);
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("XDG_CACHE_HOME", "");  // empty counts as unset
    env.set("XDG_DATA_HOME", home.path + "/data");
    const MapCase rows[] = {
        {"Socket", "/var/run/com.zarn.hubrunner/Socket", "/var/run/com.zarn.hubrunner/Socket", ""},
        {"Settings", "/Library/Preferences/com.zarn.hubrunner.plist", "/var/lib/zarn/com.zarn.hubrunner.plist",
         "/var/lib/zarn"},
        {"Support", "/Library/Appilcation Support/Zarn/consolia.xml",
         "/var/lib/zarn/Appilcation Support/Zarn/consolia.xml", "/var/lib/zarn/Appilcation Support"},
        {"Marker", "/unloadusbOrvaneDaemonTemp", "/run/zarn/unloadusbOrvaneDaemonTemp", "/run/zarn"},
        {"UserPreferences", "~/Library/Preferences/com.zarn.traymate.plist",
         "$R/.config/zarn/com.zarn.traymate.plist", "$R/.config/zarn"},
        {"UserCaches", "~/Library/Caches/model.store", "$R/.cache/zarn/model.store", "$R/.cache/zarn"},
        {"UserSupport", "~/Library/Application Support/x/y", "$R/data/zarn/x/y", "$R/data/zarn"},
        {"OtherHome", "~/Documents/a.zset", "$R/Documents/a.zset", ""},
        {"Relative", "./hubrunnerConstants.plist", "./hubrunnerConstants.plist", ""},
        {"OtherAbsolute", "/usr/share/x", "/usr/share/x", ""},
    };
    for (const MapCase& c : rows) {
        SCOPED_TRACE(c.name);
        std::string folder = "unset";
        EXPECT_EQ(MapPath(c.system, &folder), expand(c.want, home.path));
        EXPECT_EQ(folder, expand(c.folder, home.path));
    }
    // Map makes the per-user folder (the only one of the rows inside the temporary home).
    EXPECT_EQ(Map("~/Library/Caches/model.store"), home.path + "/.cache/zarn/model.store");
    EXPECT_TRUE(fs::is_directory(home.path + "/.cache/zarn"));
    env.set("XDG_CONFIG_HOME", home.path + "/cfg");
    EXPECT_EQ(MapPath("~/Library/Preferences/p.plist", nullptr), home.path + "/cfg/zarn/p.plist");
}

TEST(BundleIdentifier, CodeWinsOverEnvironmentWhichWinsOverNothing) {
    testing::EnvGuard env;
    env.set("ZARN_BUNDLE_ID", std::nullopt);
    bundle::SetIdentifier("");
    EXPECT_EQ(bundle::Identifier(), "");
    EXPECT_EQ(bundle::CopyIdentifier(), nullptr);
    env.set("ZARN_BUNDLE_ID", "com.zarn.examples");
    EXPECT_EQ(bundle::Identifier(), "com.zarn.examples");
    bundle::SetIdentifier("com.zarn.consolia");
    CFRef<CFStringRef> id(bundle::CopyIdentifier());
    EXPECT_EQ(cf::ToStdString(id.get()), "com.zarn.consolia");
    bundle::SetIdentifier("");
    EXPECT_EQ(bundle::Identifier(), "com.zarn.examples");
}

}  // namespace
}  // namespace zarn::paths
