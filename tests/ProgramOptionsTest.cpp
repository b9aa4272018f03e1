// Every program of the system, as built: "--help" and "--version" print on standard output and end
// with status 0 before anything starts (no daemon, no window toolkit, no file anywhere), and an
// option it does not know ends it with its usage on standard error and status 2 (the daemon names
// it and reads on).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/E2E.h"

namespace {

namespace fs = std::filesystem;
using zarn::e2e::Millis;
using zarn::e2e::Process;
using zarn::e2e::TempRoot;

std::vector<std::string> programs() {
    std::vector<std::string> names;
    std::istringstream list(ZARN_PROGRAMS);
    for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) names.push_back(name);
    return names;
}

// Everything found under `folder`, as paths relative to it.
std::vector<std::string> contents(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder)) found.push_back(fs::relative(e.path(), folder).string());
    return found;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

TEST(ProgramOptionsTest, EveryProgramAnswersHelpAndVersionAndRefusesUnknownOptions) {
    const std::vector<std::string> names = programs();
    ASSERT_GE(names.size(), 3u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string executable = zarn::e2e::findExecutable(name);
        TempRoot logs;
        // Where a program that started would leave its traces: the system's mapped paths, the
        // user's runtime folder (single-instance sockets, notices) and home.
        TempRoot root, runtime, home;
        ::chmod(runtime.path().c_str(), 0700);
        auto run = [&](std::vector<std::string> args) {
            zarn::e2e::SpawnOptions o;
            o.args = std::move(args);
            o.logDir = logs.path();
            o.env = {{"ZARN_ROOT", root.path()},
                     {"XDG_RUNTIME_DIR", runtime.path()},
                     {"HOME", home.path()},
                     {"ZARN_USB", "sim:" + root.at("no-simulator.sock")}};
            // No display: a program that started its window toolkit would fail at once.
            o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZARN_BUNDLE", "XDG_CONFIG_HOME",
                          "XDG_CACHE_HOME", "DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "BVLINK_LOGGING"};
            auto p = Process::spawn(executable, o);
            Outcome r;
            const auto status = p->waitExit(Millis(60000));
            r.status = status.value_or(-1);
            r.out = p->stdoutText();
            r.err = p->stderrText();
            return r;
        };

        const Outcome help = run({"--help"});
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out.rfind("usage: " + name, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");

        const Outcome version = run({"--version"});
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out, name + " " + ZARN_VERSION + "\n");
        EXPECT_EQ(version.err, "");

        if (name == "hubrunner") {
            // The daemon ends only with its own statuses: it names the option and reads on (here
            // to --version, so that it starts nothing; HubrunnerE2ETest runs it).
            const Outcome named = run({"--no-such-option", "--version"});
            EXPECT_EQ(named.status, 0) << named.err;
            EXPECT_EQ(named.out, name + " " + ZARN_VERSION + "\n");
            EXPECT_EQ(named.err, name + ": unknown option --no-such-option (ignored)\n");
        } else {
            const Outcome wrong = run({"--no-such-option"});
            EXPECT_EQ(wrong.status, 2) << wrong.out;
            EXPECT_EQ(wrong.out, "");
            EXPECT_NE(wrong.err.find(name + ": unknown option --no-such-option\n"), std::string::npos) << wrong.err;
            EXPECT_NE(wrong.err.find("usage: " + name), std::string::npos) << wrong.err;
        }

        for (const TempRoot* folder : {&root, &runtime, &home})
            EXPECT_EQ(contents(folder->path()), std::vector<std::string>{}) << "left in " << folder->path();
    }
}

}  // namespace
