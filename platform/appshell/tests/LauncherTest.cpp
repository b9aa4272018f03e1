/*
 * Runs Launcher against a throwaway folder that ZARN_ROOT names, so desktop entries, programs and
 * sockets are looked up there and not in the real system. The tests install small shell stubs,
 * start them through Launcher and learn what happened from a marker file the stubs write. Started
 * programs run on their own, so the tests poll for their effects with a deadline. The cases go
 * from identifier checks and Exec splitting, through the order in which commands are found, to
 * activation over a socket, reaping and web addresses.
 */
#include "platform/appshell/Launcher.h"

#include "platform/foundation/LogCapture.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/Paths.h"
#include "platform/system/tests/EnvGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LauncherTest : public ::testing::Test {
protected:
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
    // ZARN_ROOT is set here so that it is in place before a test body makes its first Launcher
    // call.
    LauncherTest() {
        char t[] = "/tmp/klaXXXXXX";
        root = ::mkdtemp(t);
        env.set("ZARN_ROOT", root);
        marker = root + "/marker";
    }
    ~LauncherTest() override { fs::remove_all(root); }

    // Creates missing parent folders and replaces earlier content, which lets a test rewrite a
    // stub in place. The stream is a temporary that closes at the end of its statement, so the
    // file is complete and no longer open for writing when a test runs it.
    void writeFile(const std::string& path, const std::string& text, bool executable = false) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
        if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    }
    // A desktop entry whose program appends "launched <number of its arguments>" to the marker file.
    void writeEntry(const std::string& folder, const std::string& id) {
        // The leading action group is a decoy: taking its Exec would run /bin/false and leave no
        // marker. The file holds \\$#, which the entry's string escape turns into \$# and the
        // quoting rule into $#, so the shell expands it. "stub" becomes $0 and is not counted:
        // with %U and %F dropped the line reads "launched 0", and with both passed on it would
        // read "launched 2".
        writeFile(root + folder + "/applications/" + id + ".desktop",
                  "[Desktop Action New]\nExec=/bin/false\n\n[Desktop Entry]\nType=Application\nName=Stub\n"
                  "Exec=/bin/sh -c \"echo launched \\\\$# >> " + marker + "\" stub %U %F\n");
    }
    // A marker that does not exist yet gives an empty list, so this can be polled before the stub
    // has written anything.
    std::vector<std::string> markerLines() const {
        std::ifstream in(marker);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // The condition is tested before the deadline, so it runs at least once. It is called again
    // every 5 ms and may do work of its own, such as draining the run loop.
    bool waitFor(const std::function<bool()>& done) const {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // A process that has exited but was not waited for keeps its /proc entry, so this turns true
    // only after reaping, not at exit.
    static bool gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

    testing::EnvGuard env;
    std::string root, marker;
};

TEST_F(LauncherTest, IdentifiersOutsideLettersDigitsDotAndDashAreRefused) {
    // With a real entry installed, an identifier wrongly cut down to "com.zarn.stub" would have
    // something to start and would leave the marker.
    writeEntry("/usr/share", "com.zarn.stub");
    const struct {
        const char* id;
        bool valid;
    } cases[] = {
        {"com.zarn.stub", true}, {"Com-Zarn.9", true},     {"", false},          {"com/zarn", false},
        {"../stub", false},      {"com.zarn stub", false}, {"com.zarn;x", false}, {"a\nb", false},
        {"com.zarn.stub\t", false}, {"*", false},
    };
    LogCapture log(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Launcher::isValidIdentifier(c.id), c.valid);
        // Valid identifiers stop here: launching "com.zarn.stub" would write the marker that must
        // be absent at the end.
        if (c.valid) continue;
        EXPECT_EQ(Launcher::launch(c.id).status, LaunchStatus::Refused);
        EXPECT_EQ(Launcher::activateOrLaunch(c.id).status, LaunchStatus::Refused);
        EXPECT_EQ(Launcher::commandFor(c.id), std::nullopt);
    }
    EXPECT_TRUE(log.contains("Refusing to launch \"com/zarn\""));
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(LauncherTest, ExecLinesSplitWithoutAShellAndLoseTheirFieldCodes) {
    using V = std::vector<std::string>;
    // A code standing alone vanishes with its argument, while one inside a word leaves the rest:
    // "--file=%f" becomes "--file=", and "100%%" becomes "100%". A quoted empty string stays as an
    // empty argument. Characters such as ; and $ come out as plain text. An unclosed quote, or a
    // line with no argument left, gives no command at all.
    const struct {
        const char* exec;
        std::optional<V> args;
    } cases[] = {
        {"consolia", V{"consolia"}},
        {"  /usr/bin/consolia   --flag  ", V{"/usr/bin/consolia", "--flag"}},
        {"consolia %U", V{"consolia"}},
        {"consolia %f %F %u %d %D %n %N %i %c %k %v %m", V{"consolia"}},
        {"consolia --file=%f 100%%", V{"consolia", "--file=", "100%"}},
        {"\"/opt/Orvane Brevant/consolia\" \"a \\\"b\\\"\"", V{"/opt/Orvane Brevant/consolia", "a \"b\""}},
        {"sh -c \"echo \\$HOME; rm x\"", V{"sh", "-c", "echo $HOME; rm x"}},
        {"a\"b c\"d", V{"ab cd"}},
        {"consolia \"\"", V{"consolia", ""}},
        {"consolia \"open", std::nullopt},
        {"%U", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(Launcher::splitExec(c.exec), c.args);
    }
}

// The steps build on each other: nothing installed, then the table's program, then a system entry,
// then a user entry. Each lookup must see the files as they are at that moment, so a remembered
// earlier answer would fail here.
TEST_F(LauncherTest, DesktopEntryFirstThenTheFixedTableThroughThePathMapping) {
    LogCapture log(true);
    EXPECT_EQ(Launcher::commandFor("com.zarn.consolia"), std::nullopt);  // nothing installed
    EXPECT_EQ(Launcher::launch("com.zarn.consolia").status, LaunchStatus::NotFound);
    EXPECT_EQ(Launcher::launchApplicationAtPath("/Applications/Other.app").status, LaunchStatus::NotFound);

    const std::string program = paths::MapPath("/usr/bin/consolia", nullptr);
    ASSERT_EQ(program, root + "/usr/bin/consolia");
    writeFile(program, "#!/bin/sh\necho table \"$#\" >> " + marker + "\n", true);
    EXPECT_EQ(Launcher::commandFor("com.zarn.consolia"), (std::vector<std::string>{program}));
    // The application path leads to the same program as the identifier com.zarn.consolia, and
    // "table 0" shows that it was started without arguments.
    const LaunchResult r = Launcher::launchApplicationAtPath("/Applications/Orvane Brevant.app");
    ASSERT_EQ(r.status, LaunchStatus::Launched);
    ASSERT_TRUE(waitFor([&] { return markerLines().size() == 1; }));
    EXPECT_EQ(markerLines()[0], "table 0");

    // A desktop entry wins over the table; the user's data folder over the system's.
    writeFile(root + "/usr/share/applications/com.zarn.consolia.desktop", "[Desktop Entry]\nExec=/bin/system\n");
    EXPECT_EQ(Launcher::commandFor("com.zarn.consolia"), (std::vector<std::string>{"/bin/system"}));
    writeFile(root + "/home/.local/share/applications/com.zarn.consolia.desktop", "[Desktop Entry]\nExec=/bin/user\n");
    EXPECT_EQ(Launcher::commandFor("com.zarn.consolia"), (std::vector<std::string>{"/bin/user"}));

    // An entry without Exec starts nothing and says so.
    writeFile(root + "/usr/share/applications/com.zarn.noexec.desktop", "[Desktop Entry]\nName=x\n");
    EXPECT_EQ(Launcher::launch("com.zarn.noexec").status, LaunchStatus::NotFound);
    EXPECT_TRUE(log.contains("No usable Exec line in " + root + "/usr/share/applications/com.zarn.noexec.desktop"));

    // A program that is not there: a failed start, reported.
    writeFile(root + "/usr/share/applications/com.zarn.missing.desktop", "[Desktop Entry]\nExec=" + root + "/nothing\n");
    // The failed start is known by the time launch returns, so the caller gets it as a status and
    // need not watch the process.
    EXPECT_EQ(Launcher::launch("com.zarn.missing").status, LaunchStatus::Failed);
    EXPECT_TRUE(log.contains("Cannot start " + root + "/nothing"));
}

// Installed together at any prefix, the applications find each other's entries in the prefix this
// program runs from, before the data folders.
TEST_F(LauncherTest, TheOwnPrefixsEntriesComeFirst) {
    // The prefix is the parent of the folder holding the test program: /x/bin/test gives /x/share.
    // That lies outside the temporary root, so the fixture's destructor does not clean it up and
    // the test has to.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    const fs::path share = exe.parent_path().parent_path() / "share";
    const fs::path entry = share / "applications/com.zarn.prefixtest.desktop";
    // Stops before an entry that is already there could be overwritten and later removed.
    ASSERT_FALSE(fs::exists(entry));
    // Must be read before writeFile, which creates the folder. Only a share folder made by this
    // test is removed whole at the end.
    const bool madeShare = !fs::exists(share);
    writeFile(entry.string(), "[Desktop Entry]\nExec=/opt/prefix/bin/prefixtest\n");
    writeFile(root + "/home/.local/share/applications/com.zarn.prefixtest.desktop", "[Desktop Entry]\nExec=/bin/user\n");
    // A mismatch here does not end the test, so the clean-up below still runs.
    EXPECT_EQ(Launcher::commandFor("com.zarn.prefixtest"), (std::vector<std::string>{"/opt/prefix/bin/prefixtest"}));
    fs::remove(entry);
    EXPECT_EQ(Launcher::commandFor("com.zarn.prefixtest"), (std::vector<std::string>{"/bin/user"}));
    if (madeShare) fs::remove_all(share);
}

TEST_F(LauncherTest, LaunchesOnceThenOnlyActivatesTheRunningInstance) {
    writeEntry("/usr/local/share", "com.zarn.stub");
    const LaunchResult first = Launcher::activateOrLaunch("com.zarn.stub");
    ASSERT_EQ(first.status, LaunchStatus::Launched);
    ASSERT_TRUE(waitFor([&] { return markerLines().size() == 1; }));
    EXPECT_EQ(markerLines()[0], "launched 0");  // field codes dropped, quoting kept

    // The stub now "runs": it listens on its instance socket.
    const std::optional<std::string> runtime = paths::RuntimeFolder();
    ASSERT_TRUE(runtime);
    const std::string socketPath = *runtime + "/com.zarn.stub.instance";
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, because the copy below includes the terminating zero.
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server, 4), 0);

    // The kernel completes a connection to a listening socket before accept is called, so this one
    // thread can play both sides. It also means that activation must not wait for a reply.
    EXPECT_EQ(Launcher::activateOrLaunch("com.zarn.stub").status, LaunchStatus::Activated);
    // Limits the wait to 10 seconds, where a bare accept would block for good if no connection
    // came.
    pollfd p{server, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    const int conn = ::accept(server, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    std::string got;
    char buf[64];
    // Reads until the other side closes, so the comparison covers everything sent and relies on
    // Launcher closing its end.
    for (ssize_t n; (n = ::read(conn, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    EXPECT_EQ(got, "activate\n");
    ::close(conn);
    EXPECT_EQ(markerLines().size(), 1u);  // not started again

    // Once the instance is gone (socket closed, file left behind), the next call starts it again.
    ::close(server);
    // Connecting to a socket file that nobody listens on is refused, so the file alone must not
    // count as a running instance.
    EXPECT_EQ(Launcher::activateOrLaunch("com.zarn.stub").status, LaunchStatus::Launched);
    EXPECT_TRUE(waitFor([&] { return markerLines().size() == 2; }));
}

TEST_F(LauncherTest, StartedProcessesAreReapedAndRunInTheirOwnSession) {
    writeFile(root + "/usr/share/applications/com.zarn.quick.desktop", "[Desktop Entry]\nExec=/bin/true\n");
    // The escapes reduce to $$, the shell's own process id. The sixth field of its stat line is
    // the session id, which goes to the marker.
    writeFile(root + "/usr/share/applications/com.zarn.session.desktop",
              "[Desktop Entry]\nExec=/bin/sh -c \"read p c s pp g sid rest < /proc/\\\\$\\\\$/stat; echo \\\\$sid > " +
                  marker + "; sleep 0.2\"\n");
    std::vector<pid_t> pids;
    for (int i = 0; i < 5; ++i) {
        const LaunchResult r = Launcher::launch("com.zarn.quick");
        ASSERT_EQ(r.status, LaunchStatus::Launched);
        pids.push_back(r.pid);
    }
    const LaunchResult s = Launcher::launch("com.zarn.session");
    ASSERT_EQ(s.status, LaunchStatus::Launched);
    pids.push_back(s.pid);
    // Without a reaper these would stay zombies of this process for good.
    for (const pid_t pid : pids) EXPECT_TRUE(waitFor([&] { return gone(pid); })) << pid;
    // Read only after the process is gone, so the number has been written in full.
    std::ifstream in(marker);
    pid_t sid = 0;
    in >> sid;
    // A session leader's id equals its process id, so this also shows that the reported pid is the
    // program's own and not that of a process in between.
    EXPECT_EQ(sid, s.pid);  // a session leader of its own
    EXPECT_NE(::getsid(0), s.pid);
}

TEST_F(LauncherTest, WebAddressesGoToTheDesktopsHandlerAndNothingElseDoes) {
    // The desktop's handler, as found on the path: records the address it was given.
    writeFile(root + "/bin/xdg-open", "#!/bin/sh\necho \"$@\" >> " + marker + "\n", true);
    const char* path = std::getenv("PATH");
    // The stub's folder comes first, so it is found ahead of an installed xdg-open. The new value
    // is built as a separate string before the variable that path points into is replaced.
    env.set("PATH", root + "/bin:" + (path ? path : "/usr/bin:/bin"));
    const LaunchResult r = Launcher::openURL("https://www.zarn.com/support/");
    ASSERT_EQ(r.status, LaunchStatus::Launched);
    EXPECT_TRUE(waitFor([&] { return markerLines() == std::vector<std::string>{"https://www.zarn.com/support/"}; }));
    EXPECT_TRUE(waitFor([&] { return gone(r.pid); }));
    LogCapture log(true);
    // Besides other schemes, this covers text that could pass for an option ("-v") and addresses
    // with a space or a line break inside.
    for (const char* url : {"file:///etc/passwd", "https://a b", "-v", "", "javascript:alert(1)", "https://x\n-y"})
        EXPECT_EQ(Launcher::openURL(url).status, LaunchStatus::Refused) << url;
    EXPECT_EQ(markerLines().size(), 1u);
}

// Whether the handler opened the address comes back to the main thread: it exits 0 when a
// browser took it, non-zero when none is set up (as xdg-open does).
TEST_F(LauncherTest, TheHandlersVerdictOnAWebAddressComesBack) {
    const char* path = std::getenv("PATH");
    env.set("PATH", root + "/bin:" + (path ? path : "/usr/bin:/bin"));
    for (const int code : {0, 3, 4}) {
        SCOPED_TRACE(code);
        writeFile(root + "/bin/xdg-open", "#!/bin/sh\nexit " + std::to_string(code) + "\n", true);
        std::optional<bool> told;
        ASSERT_EQ(Launcher::openURL("https://www.zarn.com/support/", [&](bool opened) { told = opened; }).status,
                  LaunchStatus::Launched);
        // The verdict is delivered through the main run loop, so without draining it here told
        // would stay empty until the deadline. Waiting also keeps told alive until the callback,
        // which holds a reference to it, has run.
        EXPECT_TRUE(waitFor([&] {
            RunLoop::main().drain();
            return told.has_value();
        }));
        // Comparing optionals tells a handler that reported failure (false) from a callback that
        // never came (empty): code 0 must give true, 3 and 4 false.
        EXPECT_EQ(told, std::optional<bool>(code == 0));
    }
}

}  // namespace
}  // namespace zarn::kit
