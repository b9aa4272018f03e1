/*
 * Checks how system-style paths are translated to real ones, where the runtime folder comes from,
 * and which source supplies the bundle identifier. The path tests run tables of rows through Map
 * or MapPath and compare the results with expectations whose $R marker is filled in from a
 * temporary folder. Variables are set before the call that should see them, and the runtime-folder
 * and identifier tests then change one source at a time to show which one wins.
 */
#include "platform/system/Paths.h"
#include "platform/system/BundleIdentifier.h"

#include "EnvGuard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace zarn::paths {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    TempDir() {
        // mkdtemp writes the final name over the X characters, so it needs this writable copy, and
        // path can be taken only after it has run.
        std::string t = (fs::temp_directory_path() / "pathstest.XXXXXX").string();
        // ASSERT macros cannot be used in a constructor. Aborting keeps a test from running on
        // with an empty path.
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
    }
    // The tests declare their TempDir before their EnvGuard, so the guard is destroyed first and
    // the folder goes last.
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

struct MapCase {
    const char* name;
    const char* system;
    std::string want;    // "$R" stands for the root or home folder of the row's mode
    std::string folder;  // the system folder Map creates, "" for none
};

// Replaces only the first $R, so a row can hold one at most. With r "/tmp/a", "$R/var/run" becomes
// "/tmp/a/var/run"; text without the marker, as in the relative rows, comes back unchanged.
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
        // mkdtemp creates the root with mode 0700, so the 0755 check below would fail on it.
        if (!c.folder.empty() && c.folder != "$R") {  // the root itself is the test's own
            const std::string folder = expand(c.folder, root.path);
            struct stat st {};
            // Fatal on purpose: the mode checks that follow mean nothing if stat did not fill in
            // st.
            ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0755u);
        }
    }
    // The daemon's own socket folder is its business, not the mapping's.
    EXPECT_FALSE(fs::exists(root.path + "/var/run/com.zarn.hubrunner"));
    EXPECT_FALSE(fs::exists(root.path + "/Library/Appilcation Support/Zarn"));
}

// The rows go through MapPath, which hands the folder back, because Map would try to make folders
// such as /var/lib/zarn on the real machine.
TEST(Paths, WithoutZarnRootPathsGoWhereLinuxKeepsThem) {
    TempDir home;
    testing::EnvGuard env;
    env.set("ZARN_ROOT", std::nullopt);
    env.set("HOME", home.path);
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("XDG_CACHE_HOME", "");  // empty counts as unset
    // With this the three XDG variables cover unset, empty and set: the first two fall back to
    // .config and .cache under the home folder, while data is used as given.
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
        // A marker value, so that rows expecting "" prove MapPath clears the folder instead of
        // leaving it untouched.
        std::string folder = "unset";
        EXPECT_EQ(MapPath(c.system, &folder), expand(c.want, home.path));
        EXPECT_EQ(folder, expand(c.folder, home.path));
    }
    // Map makes the per-user folder (the only one of the rows inside the temporary home).
    EXPECT_EQ(Map("~/Library/Caches/model.store"), home.path + "/.cache/zarn/model.store");
    EXPECT_TRUE(fs::is_directory(home.path + "/.cache/zarn"));
    env.set("XDG_CONFIG_HOME", home.path + "/cfg");
    // A null folder pointer is accepted, and the new XDG_CONFIG_HOME takes effect at once, so the
    // earlier lookups must not have been cached.
    EXPECT_EQ(MapPath("~/Library/Preferences/p.plist", nullptr), home.path + "/cfg/zarn/p.plist");
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. Failure gives 0, which
// can never equal the 0700 the callers expect.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(RuntimeFolder, ComesFromZarnRootElseXdgElseTmpAndIsMadePrivate) {
    TempDir t;
    testing::EnvGuard env;
    // Both variables are set for the first call, so getting the ZARN_ROOT folder shows that it
    // takes precedence.
    env.set("ZARN_ROOT", t.path + "/root");
    env.set("XDG_RUNTIME_DIR", t.path + "/xdg");
    ::mkdir((t.path + "/root").c_str(), 0755);
    std::string error;
    EXPECT_EQ(RuntimeFolder(&error), t.path + "/root/run/user") << error;
    EXPECT_EQ(modeOf(t.path + "/root/run/user"), 0700u);

    // The xdg folder does not exist yet; the call itself has to make it, with mode 0700.
    env.set("ZARN_ROOT", std::nullopt);
    EXPECT_EQ(RuntimeFolder(&error), t.path + "/xdg") << error;
    EXPECT_EQ(modeOf(t.path + "/xdg"), 0700u);

    env.set("XDG_RUNTIME_DIR", "");
    const std::string tmp = "/tmp/zarn-" + std::to_string(::geteuid());
    // Must be noted before the call, which may create the folder. One that was already there may
    // be in use by this user's programs and is left in place.
    const bool existed = fs::exists(tmp);
    EXPECT_EQ(RuntimeFolder(&error), tmp) << error;
    if (!existed) fs::remove_all(tmp);
}

TEST(RuntimeFolder, RefusesWhatIsNotAPrivateFolderOfThisUser) {
    TempDir t;
    testing::EnvGuard env;
    env.set("ZARN_ROOT", std::nullopt);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    // chmod follows mkdir because the umask trims the mode given to mkdir but not the one given to
    // chmod; the "mode 0755" in the first reason depends on that.
    const std::vector<Case> cases = {
        {"OpenToOthers", [](const std::string& p) { ::mkdir(p.c_str(), 0700); ::chmod(p.c_str(), 0755); },
         "open to other users (mode 0755)"},
        {"GroupReadable", [](const std::string& p) { ::mkdir(p.c_str(), 0700); ::chmod(p.c_str(), 0740); },
         "open to other users"},
        {"AFile", [](const std::string& p) { std::fclose(std::fopen(p.c_str(), "w")); }, "not a folder"},
        {"ALinkToAPrivateFolder",
         [&](const std::string& p) {
             ::mkdir((t.path + "/real").c_str(), 0700);
             (void)::symlink((t.path + "/real").c_str(), p.c_str());
         },
         "not a folder"},
        {"ParentMissing", [](const std::string&) {}, "cannot be made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = t.path + "/" + c.name;
        // Two levels are absent here, so making the last folder alone cannot succeed.
        if (std::string(c.name) == "ParentMissing") path = t.path + "/no/such";
        c.make(path);
        env.set("XDG_RUNTIME_DIR", path);
        std::string error;
        EXPECT_EQ(RuntimeFolder(&error), std::nullopt);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // rfind with position 0 matches only at the start, so the message has to begin with the
        // offending path.
        EXPECT_EQ(error.rfind(path, 0), 0u) << error;
    }
    if (::geteuid() == 0) {  // only root can give a folder away
        const std::string theirs = t.path + "/theirs";
        ::mkdir(theirs.c_str(), 0700);
        // The mode stays 0700, which leaves ownership as the sole ground for refusal.
        ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
        env.set("XDG_RUNTIME_DIR", theirs);
        std::string error;
        EXPECT_EQ(RuntimeFolder(&error), std::nullopt);
        EXPECT_NE(error.find("owned by uid 4242"), std::string::npos) << error;
    }
}

TEST(BundleIdentifier, CodeWinsOverEnvironmentWhichWinsOverNothing) {
    testing::EnvGuard env;
    env.set("ZARN_BUNDLE_ID", std::nullopt);
    // An empty identifier withdraws the one set by code, so the lookup falls through to the
    // environment. The same call at the end brings the environment's value back.
    bundle::SetIdentifier("");
    EXPECT_EQ(bundle::Identifier(), "");
    // With no identifier at all, the copy is null and not an empty string.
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
