// Installs this build into a temporary prefix and checks what lands there: the programs and
// libraries run from the prefix alone, the plug-in sits beside the audio layer's library, the
// install manifest names exactly the files in the prefix.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/ResourceFolder.h"
#include "platform/foundation/Bundle.h"
#include "tools/uninstaller/UnInstallerController.h"
#include "tools/updater/tests/ScriptedAlerts.h"

namespace fs = std::filesystem;

namespace {

std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    *status = pclose(p);
    return out;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Prefix {
    fs::path dir = [] {
        char tmpl[] = "/tmp/zarn-install-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return fs::path(d ? d : "");
    }();
    ~Prefix() {
        if (!dir.empty()) fs::remove_all(dir);
    }
};

// Where the build put its libraries folder relative to the prefix (lib, or lib/<triplet>).
fs::path FindFile(const fs::path& root, const std::string& name) {
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename() == name) return e.path();
    return {};
}

TEST(Install, IntoATemporaryPrefix) {
    const char* build = getenv("ZARN_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    Prefix prefix;
    ASSERT_FALSE(prefix.dir.empty());
    const fs::path root = prefix.dir / "usr";
    int status = 0;
    const std::string out =
        Shell(std::string(ZARN_CMAKE_COMMAND) + " --install " + build + " --prefix " + root.string(), &status);
    ASSERT_EQ(status, 0) << out;

    // Programs and libraries: the users' programs in bin, and nothing else there; the daemon alone
    // in sbin; the simulated unit beside our libraries.
    std::set<std::string> programs = {"flashpad", "purgekit"};
    for (const char* app : {"consolia", "traymate"})
        if (fs::exists(fs::path(build) / app)) programs.insert(app);
    std::set<std::string> inBin;
    for (const auto& e : fs::directory_iterator(root / "bin")) {
        inBin.insert(e.path().filename().string());
        EXPECT_TRUE(e.is_regular_file() && !e.is_symlink()) << e.path() << " is not a program";
        EXPECT_EQ(access(e.path().c_str(), X_OK), 0) << e.path();
    }
    EXPECT_EQ(inBin, programs);
    std::set<std::string> inSbin;
    for (const auto& e : fs::directory_iterator(root / "sbin")) inSbin.insert(e.path().filename().string());
    EXPECT_EQ(inSbin, std::set<std::string>{"hubrunner"});
    EXPECT_EQ(access((root / "sbin/hubrunner").c_str(), X_OK), 0);
    const fs::path platform = FindFile(root, "libzarn_platform.so");
    ASSERT_FALSE(platform.empty());
    const fs::path libdir = platform.parent_path();
    for (const char* lib : {"libzarn_hal.so", "libclientry.so", "halgate.so"})
        EXPECT_TRUE(fs::is_regular_file(libdir / lib)) << lib;
    EXPECT_EQ(access((libdir / "unitsim").c_str(), X_OK), 0);
    // A manual page for each program: the daemon's among the administrator's commands.
    programs.insert("unitsim");
    for (const std::string& program : programs)
        EXPECT_TRUE(fs::is_regular_file(root / "share/man/man1" / (program + ".1.gz"))) << program;
    EXPECT_TRUE(fs::is_regular_file(root / "share/man/man8/hubrunner.8.gz"));
    EXPECT_FALSE(fs::exists(root / "share/man/man1/hubrunner.1.gz"));

    // Each installed program and library finds our libraries inside the prefix, none in the build.
    std::vector<fs::path> elves = {root / "sbin/hubrunner", libdir / "unitsim", root / "bin/flashpad",
                                   root / "bin/purgekit", libdir / "libclientry.so", libdir / "halgate.so",
                                   libdir / "libzarn_hal.so"};
    // The control panel and the agent, in builds that have them, with their resources where the
    // installed program looks for them, and their icons in the theme.
    for (const char* app : {"consolia", "traymate"}) {
        if (!fs::exists(root / "bin" / app)) continue;
        elves.push_back(root / "bin" / app);
        const fs::path resources = root / "share/zarn" / (std::string("com.zarn.") + app);
        EXPECT_TRUE(fs::is_regular_file(resources / "Info.plist")) << app;
        EXPECT_EQ(zarn::resources::FolderOf((root / "bin" / app).string()), resources.string() + "/");
        EXPECT_TRUE(fs::is_regular_file(root / "share/icons/hicolor/48x48/apps" / (std::string("com.zarn.") + app + ".png")))
            << app;
    }
    for (const fs::path& elf : elves) {
        SCOPED_TRACE(elf.string());
        const std::string deps = Shell("ldd " + elf.string(), &status);
        ASSERT_EQ(status, 0) << deps;
        EXPECT_EQ(deps.find("not found"), std::string::npos) << deps;
        EXPECT_EQ(deps.find(build), std::string::npos) << deps;
        // Every library of ours it names resolves into the prefix's library folder.
        std::istringstream lines(deps);
        int ours = 0;
        for (std::string line; std::getline(lines, line);) {
            const auto arrow = line.find(" => ");
            if (line.find("libzarn_") == std::string::npos && line.find("libclientry") == std::string::npos) continue;
            ASSERT_NE(arrow, std::string::npos) << line;
            const std::string path = line.substr(arrow + 4, line.find(" (") - arrow - 4);
            EXPECT_EQ(fs::weakly_canonical(path).parent_path(), fs::weakly_canonical(libdir)) << line;
            ++ours;
        }
        EXPECT_GT(ours, 0) << deps;
    }
    // The simulated unit runs from the prefix: with no server at the socket it says so and fails.
    const std::string sim = Shell((libdir / "unitsim").string() + " --socket " + prefix.dir.string() + "/none.sock state",
                                &status);
    EXPECT_NE(status, 0) << sim;
    EXPECT_EQ(sim.find("error while loading shared libraries"), std::string::npos) << sim;

    // The updater finds its versions list and images where the install put them.
    const fs::path flashpad = root / "share/zarn/com.zarn.flashpad";
    EXPECT_EQ(zarn::resources::FolderOf((root / "bin/flashpad").string()), flashpad.string() + "/");
    EXPECT_TRUE(fs::is_regular_file(flashpad / "UpdateVersionsList.plist"));
    EXPECT_TRUE(fs::is_regular_file(flashpad / "TetrelFirmware.bin"));
    // The uninstaller finds its removal script the same way.
    EXPECT_EQ(zarn::resources::FolderOf((root / "bin/purgekit").string()),
              (root / "share/zarn/com.zarn.purgekit/").string());
    EXPECT_TRUE(fs::is_regular_file(root / "share/zarn/com.zarn.purgekit/TesmorTetrelUnInstall.sh"));

    // The udev rule for the unit's products, and the daemon's unit naming the installed daemon.
    const std::string rule = Slurp(root / "lib/udev/rules.d/60-zarn-tetrel.rules");
    EXPECT_NE(rule.find("ATTR{idVendor}==\"0b0f\", ATTR{idProduct}==\"2011|a011|2841\""), std::string::npos) << rule;
    const std::string unit = Slurp(root / "lib/systemd/system/hubrunner.service");
    EXPECT_NE(unit.find("ExecStart=" + (root / "sbin/hubrunner").string() + "\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Documentation=man:hubrunner(8)\n"), std::string::npos) << unit;

    // The applications' desktop entries and the agent's user unit, naming the installed programs;
    // the unit restarts the agent whenever it ends and passes the service manager's own check.
    for (const char* app : {"consolia", "traymate"}) {
        if (!fs::exists(root / "bin" / app)) continue;
        const std::string entry = Slurp(root / "share/applications" / (std::string("com.zarn.") + app + ".desktop"));
        EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find("\nExec=" + (root / "bin" / app).string() + "\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos) << entry;
    }
    if (fs::exists(root / "bin/traymate")) {
        // The autostart entry for the desktops that start no graphical-session.target, in the
        // prefix's configuration folder; skipped by desktops once its program is gone.
        const std::string autostart = Slurp(root / "etc/xdg/autostart/com.zarn.traymate.desktop");
        EXPECT_NE(autostart.find("\nExec=" + (root / "bin/traymate").string() + "\n"), std::string::npos) << autostart;
        EXPECT_NE(autostart.find("\nTryExec=" + (root / "bin/traymate").string() + "\n"), std::string::npos) << autostart;
        const fs::path userUnit = root / "lib/systemd/user/traymate.service";
        const std::string agentUnit = Slurp(userUnit);
        EXPECT_NE(agentUnit.find("ExecStart=" + (root / "bin/traymate").string() + "\n"), std::string::npos) << agentUnit;
        EXPECT_NE(agentUnit.find("\nRestart=always\n"), std::string::npos) << agentUnit;
        if (fs::exists("/usr/bin/systemd-analyze")) {
            const fs::path runtime = prefix.dir / "run";
            fs::create_directories(runtime);
            fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
            const std::string verify = Shell("XDG_RUNTIME_DIR=" + runtime.string() +
                                                 " /usr/bin/systemd-analyze verify --user " + userUnit.string(),
                                             &status);
            EXPECT_EQ(status, 0) << verify;
            EXPECT_EQ(verify, "") << "the service manager's check warns";
            fs::remove_all(runtime);
        }
    }

    // The manifest (what a removal goes by) names exactly the files in the prefix.
    std::set<std::string> manifest, present;
    std::ifstream in(fs::path(build) / "install_manifest.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) manifest.insert(line);
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_symlink() || !e.is_directory()) present.insert(e.path().string());
    EXPECT_EQ(manifest, present);
}

// The removal script for an install where systemd and udev look (/usr, /usr/local) stops and
// disables the daemon's unit before its program goes, disables the agent's user unit, and reloads
// both; for any other prefix (a
// test's) it leaves the machine's services alone. Written under DESTDIR, as a packager would.
TEST(Install, RemovalScriptStopsTheDaemonOnlyWhereSystemdLooks) {
    const char* source = getenv("ZARN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    struct Row {
        const char* prefix;
        bool services;
    };
    for (const Row& row : {Row{"/usr/local", true}, Row{"/usr", true}, Row{"/opt/zarn-test/usr", false}}) {
        SCOPED_TRACE(row.prefix);
        Prefix dest;
        ASSERT_FALSE(dest.dir.empty());
        const std::string p = row.prefix;
        std::string manifest;
        for (const char* f : {"/sbin/hubrunner", "/lib/systemd/system/hubrunner.service", "/lib/udev/rules.d/60-zarn-tetrel.rules",
                              "/lib/systemd/user/traymate.service"})
            manifest += (manifest.empty() ? "" : ";") + dest.dir.string() + p + f;
        int status = 0;
        const std::string out = Shell("DESTDIR=" + dest.dir.string() + " " + ZARN_CMAKE_COMMAND +
                                          " -DCMAKE_INSTALL_PREFIX=" + p + " '-DCMAKE_INSTALL_MANIFEST_FILES=" + manifest +
                                          "' -DZARN_REMOVAL_SCRIPT=share/zarn/com.zarn.purgekit/TesmorTetrelUnInstall.sh"
                                          " -DZARN_REMOVAL_STAGING=" + (dest.dir / "staged.sh").string() + " -P " +
                                          source + "/cmake/ZarnRemovalScript.cmake",
                                      &status);
        ASSERT_EQ(status, 0) << out;
        const std::string script = Slurp(dest.dir / ("." + p) / "share/zarn/com.zarn.purgekit/TesmorTetrelUnInstall.sh");
        ASSERT_NE(script.find("remove '" + p + "/sbin/hubrunner'"), std::string::npos) << script;
        const size_t stop = script.find("systemctl disable --now 'hubrunner.service'");
        EXPECT_EQ(stop != std::string::npos, row.services) << script;
        if (row.services) {
            EXPECT_LT(stop, script.find("remove '" + p + "/sbin/hubrunner'"));
        }
        EXPECT_EQ(script.find("systemctl daemon-reload") != std::string::npos, row.services);
        // No session starts the agent once it is gone.
        const size_t agent = script.find("systemctl --global disable 'traymate.service'");
        EXPECT_EQ(agent != std::string::npos, row.services) << script;
        if (row.services) {
            EXPECT_LT(agent, script.find("remove '" + p + "/lib/systemd/user/traymate.service'"));
        }
        EXPECT_EQ(script.find("udevadm control --reload") != std::string::npos, row.services);
    }
}

// Installed from the packages, the removal script hands the removal to dpkg: the package that
// holds it and, in the same call, the one that holds the daemon (the applications' package
// depends on the daemon's, which would stay otherwise). dpkg-query and dpkg are stand-ins that
// record their calls; the install's prefix does not exist, so nothing of this machine is touched
// should the script remove files itself.
TEST(Install, RemovalScriptRemovesBothPackages) {
    const char* source = getenv("ZARN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    Prefix dest;
    ASSERT_FALSE(dest.dir.empty());
    const std::string p = "/opt/zarn-test-absent/usr";
    int status = 0;
    const std::string out = Shell("DESTDIR=" + dest.dir.string() + " " + ZARN_CMAKE_COMMAND +
                                      " -DCMAKE_INSTALL_PREFIX=" + p + " '-DCMAKE_INSTALL_MANIFEST_FILES=" +
                                      dest.dir.string() + p + "/sbin/hubrunner'" +
                                      " -DZARN_REMOVAL_SCRIPT=share/zarn/com.zarn.purgekit/TesmorTetrelUnInstall.sh"
                                      " -DZARN_REMOVAL_ALSO=sbin/hubrunner -DZARN_REMOVAL_STAGING=" +
                                      (dest.dir / "staged.sh").string() + " -P " + source + "/cmake/ZarnRemovalScript.cmake",
                                  &status);
    ASSERT_EQ(status, 0) << out;
    const fs::path stubs = dest.dir / "stubs";
    const fs::path calls = dest.dir / "calls";
    fs::create_directories(stubs);
    // The script is the applications' package's; the daemon is the package DAEMON_OWNER names, or
    // no package's when it is empty.
    std::ofstream(stubs / "dpkg-query") << "#!/bin/sh\necho \"dpkg-query $*\" >>\"" << calls.string()
                                        << "\"\ncase $2 in\n*/TesmorTetrelUnInstall.sh) echo \"zarn: $2\" ;;\n"
                                           "*/sbin/hubrunner) [ -n \"$DAEMON_OWNER\" ] || exit 1; echo \"$DAEMON_OWNER: $2\" ;;\n"
                                           "*) exit 1 ;;\nesac\n";
    std::ofstream(stubs / "dpkg") << "#!/bin/sh\necho \"dpkg $*\" >>\"" << calls.string() << "\"\n[ -z \"$DPKG_FAILS\" ]\n";
    for (const char* tool : {"dpkg-query", "dpkg"})
        fs::permissions(stubs / tool, fs::perms::owner_all, fs::perm_options::replace);
    struct Row {
        const char* daemonOwner;
        bool dpkgFails;
        const char* removal;  // dpkg's call
        int status;
    };
    for (const Row& row : {Row{"zarn-daemon", false, "dpkg --remove zarn zarn-daemon", 0},
                           Row{"", false, "dpkg --remove zarn", 0}, Row{"zarn", false, "dpkg --remove zarn", 0},
                           Row{"zarn-daemon", true, "dpkg --remove zarn zarn-daemon", 1}}) {
        SCOPED_TRACE(std::string(row.daemonOwner) + (row.dpkgFails ? ", dpkg fails" : ""));
        fs::remove(calls);
        const std::string said = Shell(std::string("env -i PATH=") + stubs.string() + ":/usr/bin:/bin DAEMON_OWNER=" +
                                           row.daemonOwner + (row.dpkgFails ? " DPKG_FAILS=1" : "") + " /bin/sh " +
                                           (dest.dir / "staged.sh").string(),
                                       &status);
        ASSERT_TRUE(WIFEXITED(status)) << said;
        EXPECT_EQ(WEXITSTATUS(status), row.status) << said;
        EXPECT_EQ(Slurp(calls), "dpkg-query -S " + p + "/share/zarn/com.zarn.purgekit/TesmorTetrelUnInstall.sh\n" +
                                    "dpkg-query -S " + p + "/sbin/hubrunner\n" + row.removal + "\n");
        if (row.dpkgFails) {
            EXPECT_NE(said.find("The package manager could not remove zarn zarn-daemon"), std::string::npos) << said;
        }
    }
}

std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(e.path().string());
    return out;
}

struct Window : purgekit::UnInstallerWindow {
    bool closed = false;
    void setMessage(const std::string&, bool) override {}
    void highlightYesButton() override {}
    void bringToFront() override {}
    void closeConfirmationWindow() override { closed = true; }
};

// The uninstaller, answered Yes and then Restart, runs the removal script the install wrote:
// every installed file and our own folders go, files of others in the same folders stay.
TEST(Install, TheUninstallerRemovesWhatWasInstalled) {
    const char* build = getenv("ZARN_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    Prefix prefix;
    ASSERT_FALSE(prefix.dir.empty());
    const fs::path root = prefix.dir / "usr";
    // What is there before the install, and files of others beside ours.
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share/doc");
    std::ofstream(root / "bin/someone-else") << "x";
    std::ofstream(root / "share/doc/readme") << "x";
    const std::set<std::string> before = Tree(prefix.dir);
    int status = 0;
    const std::string out =
        Shell(std::string(ZARN_CMAKE_COMMAND) + " --install " + build + " --prefix " + root.string(), &status);
    ASSERT_EQ(status, 0) << out;
    const fs::path bundle = root / "share/zarn/com.zarn.purgekit";
    ASSERT_TRUE(fs::is_regular_file(bundle / "TesmorTetrelUnInstall.sh"));

    zarn::kit::Bundle::setMainForTesting(bundle.string());
    auto alerts = tooltest::ScriptedAlerts::Install();
    alerts->answer("Restart");
    Window window;
    int restarts = 0;
    std::optional<int> exitStatus;
    purgekit::UnInstallerSeams seams = purgekit::UnInstallerSeams::System(
        [&](int s) { exitStatus = s; }, [] { ADD_FAILURE() << "terminated instead of restarting"; });
    // The script and its folders belong to whoever ran the install (root in CI).
    seams.trustedOwner = [] { return ::geteuid(); };
    seams.hasRights = [] { return true; };
    seams.restart = [&] { ++restarts; };
    // The removal in this thread: no loop runs here to hear its end.
    seams.runOffMainThread = false;
    {
        purgekit::UnInstallerController controller(window, seams);
        controller.awakeFromNib();
        controller.YesConfirmationButtonPressed();
    }
    zarn::alerts::SetPresenter(nullptr);
    zarn::kit::Bundle::setMainForTesting(std::nullopt);

    EXPECT_TRUE(window.closed);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(alerts->headers(), std::vector<std::string>{"Restart now to complete the uninstallation"});
    // Left: what was there before, and the standard folders the install made (not ours).
    std::set<std::string> after = Tree(prefix.dir);
    for (const std::string& p : before) EXPECT_TRUE(after.erase(p)) << p << " was removed";
    for (const std::string& p : after) {
        EXPECT_TRUE(fs::is_directory(p)) << p << " is left";
        EXPECT_EQ(p.find("zarn", prefix.dir.string().size()), std::string::npos) << p << " is left";
    }
}

}  // namespace
