/*
 * Checks that one process at a time holds an application identifier and that later starts reach it
 * through a Unix socket. The claiming instance mostly lives in the test process, so the tests pump
 * the event loop while they wait; a blocking wait would keep it from answering. Where a second
 * process is needed, a stub program is started, and what it did is read back from the log file it
 * writes. The last test feeds the line reader directly, without a socket.
 */
#include "platform/appshell/qt/SingleInstance.h"

#include "platform/appshell/InstanceMessages.h"
#include "platform/appshell/Launcher.h"
#include "platform/foundation/LogCapture.h"
#include "platform/system/Paths.h"
#include "platform/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that does not exist yet gives no lines, so the log can be polled before the stub has
// created it. A last line without its newline is returned too.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

size_t countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    // rfind with position 0 can match only at the start, which makes it a prefix test; the result
    // adds 0 or 1.
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so the counter has to be static to give
    // each one a log of its own.
    SingleInstanceTest() {
        const std::optional<std::string> runtime = paths::RuntimeFolder();
        EXPECT_TRUE(runtime);
        log = *runtime + "/stub-" + std::to_string(++serial) + ".log";
    }
    // Kills and reaps the stubs still listed, so a failed test leaves no process behind. Code that
    // reaps a stub itself must take it off the list first, because the system may reuse its pid.
    ~SingleInstanceTest() override {
        for (pid_t p : children) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    }

    // Starts the stub with `id`; the test waits for it.
    pid_t startStub(const std::string& id) {
        const std::string program = STUB_PATH;
        // The pointers refer to strings that live until the spawn call has returned. The list has
        // to end with a null pointer.
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(id.c_str()),
                                const_cast<char*>(log.c_str()), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        // A failed start must stay out of the list: kill with pid -1 would signal every process
        // this user may signal.
        if (pid > 0) children.push_back(pid);
        return pid;
    }
    // Pumps our loop (the stub may be talking to us) until `pid` exits; its exit status, or -1.
    int waitExit(pid_t pid) {
        int status = 0;
        // With WNOHANG waitpid returns 0 while the child is running, so the loop goes on being
        // pumped between checks.
        const bool done = test::pumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20s);
        if (!done) return -1;
        std::erase(children, pid);
        // A stub ended by a signal has no exit status and gives -1, the same as a timeout.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool waitForLines(const std::string& prefix, size_t n) {
        // The count covers the whole log, so a caller waiting for a further line passes the
        // running total.
        return test::pumpUntil([&] { return countPrefix(readLines(log), prefix) >= n; }, 20s);
    }

    static inline int serial = 0;
    std::string log;
    std::vector<pid_t> children;
};

TEST_F(SingleInstanceTest, ASecondStartActivatesTheFirstAndExits) {
    SingleInstance first("com.zarn.kittest");
    int activations = 0;
    first.setActivationHandler([&] { ++activations; });
    // The claim has to come before the stub starts, or the stub could become the first instance.
    ASSERT_EQ(first.claim(), SingleInstance::Claim::First);
    EXPECT_TRUE(first.isClaimed());

    EXPECT_EQ(waitExit(startStub("com.zarn.kittest")), 0);
    EXPECT_EQ(countPrefix(readLines(log), "second"), 1u);
    EXPECT_TRUE(test::pumpUntil([&] { return activations == 1; }));

    // The launcher's activation reaches the same handler; nothing is started.
    EXPECT_EQ(Launcher::activateOrLaunch("com.zarn.kittest").status, LaunchStatus::Activated);
    EXPECT_TRUE(test::pumpUntil([&] { return activations == 2; }));

    // A peer sending garbage is dropped and the instance keeps working.
    LogCapture capture(true);
    {
        const std::optional<std::string> runtime = paths::RuntimeFolder();
        ASSERT_TRUE(runtime);
        const std::string socketPath = *runtime + "/com.zarn.kittest.instance";
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The extra byte copies the terminating zero of the path.
        std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Two kinds of junk in one write: "hello" is a complete line with an unknown message, and
        // the x characters run past the line limit without a newline. The first is ignored and the
        // second is reported as malformed.
        const std::string junk = "hello\n" + std::string(InstanceMessageReader::kMaximumLine + 100, 'x');
        ASSERT_EQ(::write(fd, junk.data(), junk.size()), ssize_t(junk.size()));
        EXPECT_TRUE(test::pumpUntil([&] { return capture.contains("malformed message"); }));
        ::close(fd);
    }
    EXPECT_TRUE(capture.contains("Ignoring instance message \"hello\""));
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(Launcher::activate("com.zarn.kittest"), LaunchStatus::Activated);
    EXPECT_TRUE(test::pumpUntil([&] { return activations == 3; }));
}

// A later start hands over the files it was given, each before the activation, in its order;
// one that cannot go on a line is refused and nothing is sent.
TEST_F(SingleInstanceTest, ALaterStartHandsItsFilesOverBeforeTheActivation) {
    SingleInstance first("com.zarn.kitfiles");
    std::vector<std::string> events;
    first.setActivationHandler([&] { events.push_back("activate"); });
    first.setOpenHandler([&](const std::string& path) { events.push_back("open " + path); });
    ASSERT_EQ(first.claim(), SingleInstance::Claim::First);

    // The slash and the letters make kMaximumLine - 5 characters. That is the longest path
    // accepted here; one more letter is refused below.
    const std::string longest = "/" + std::string(InstanceMessageReader::kMaximumLine - 6, 'p');
    EXPECT_EQ(Launcher::activate("com.zarn.kitfiles", {"/setups/Live.zsetup", "/a b/Ü.zsetup", longest}),
              LaunchStatus::Activated);
    EXPECT_TRUE(test::pumpUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events, (std::vector<std::string>{"open /setups/Live.zsetup", "open /a b/Ü.zsetup", "open " + longest,
                                                "activate"}));

    events.clear();
    LogCapture capture(true);
    // A newline inside a path would end the line early and turn "activate" into a message of its
    // own. The other cases are a carriage return, a path one character too long and an empty path.
    for (const std::string& bad : {std::string("/a\nactivate"), std::string("/a\rb"), longest + "p", std::string()}) {
        EXPECT_EQ(Launcher::activate("com.zarn.kitfiles", {bad}), LaunchStatus::Refused) << bad;
    }
    EXPECT_EQ(capture.count("not a path on one line"), 4u);
    // A line naming no absolute path is not a file to open.
    EXPECT_EQ(Launcher::activate("com.zarn.kitfiles"), LaunchStatus::Activated);
    EXPECT_TRUE(test::pumpUntil([&] { return events.size() == 1; }));
    // The list was cleared before the refused calls, so a message sent by one of them would show
    // up here.
    EXPECT_EQ(events, std::vector<std::string>{"activate"});
}

TEST_F(SingleInstanceTest, LaunchingByIdentifierStartsOnceThenOnlyActivates) {
    const std::string id = "com.zarn.kitstub";
    const std::string entry = std::string(std::getenv("ZARN_ROOT")) + "/usr/share/applications/" + id + ".desktop";
    fs::create_directories(fs::path(entry).parent_path());
    // The Exec line passes the identifier and this test's log to the stub. The stream is a
    // temporary, so the file is closed and complete before the launcher reads it.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=" << STUB_PATH << " " << id << " " << log << " %U\n";

    const LaunchResult launched = Launcher::activateOrLaunch(id);
    ASSERT_EQ(launched.status, LaunchStatus::Launched);
    // Going on before the stub reports ready could find no instance to activate yet.
    ASSERT_TRUE(waitForLines("ready", 1));
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(Launcher::activateOrLaunch(id).status, LaunchStatus::Activated);
        EXPECT_TRUE(waitForLines("activated", size_t(i)));
    }
    // Still a single "ready" after three calls, so the later two did not start another stub.
    EXPECT_EQ(countPrefix(readLines(log), "ready"), 1u);
    ::kill(launched.pid, SIGTERM);  // the launcher's reaper collects it
    // A process that has ended keeps its /proc entry until its parent reaps it, so the entry going
    // away shows both.
    EXPECT_TRUE(test::pumpUntil([&] { return !fs::exists("/proc/" + std::to_string(launched.pid)); }, 20s));
}

TEST_F(SingleInstanceTest, TheLockOfAnInstanceThatDiedIsTakenOver) {
    const pid_t stub = startStub("com.zarn.kitdead");
    ASSERT_TRUE(waitForLines("ready", 1));
    ::kill(stub, SIGKILL);
    ::waitpid(stub, nullptr, 0);
    // SIGKILL gives the stub no chance to clean up, so whatever it held on disk is still there for
    // the next claim. It was reaped by hand, so the destructor must not signal its pid.
    std::erase(children, stub);

    SingleInstance next("com.zarn.kitdead");
    int activations = 0;
    next.setActivationHandler([&] { ++activations; });
    ASSERT_EQ(next.claim(), SingleInstance::Claim::First);
    EXPECT_EQ(Launcher::activate("com.zarn.kitdead"), LaunchStatus::Activated);
    EXPECT_TRUE(test::pumpUntil([&] { return activations == 1; }));
}

TEST_F(SingleInstanceTest, IdentifiersWithASeparatorOrASpaceAreRefused) {
    LogCapture capture(true);
    for (const char* id : {"com.zarn/evil", "com zarn", "../x", ""}) {
        SingleInstance instance(id);
        EXPECT_EQ(instance.claim(), SingleInstance::Claim::Failed) << id;
        EXPECT_FALSE(instance.isClaimed());
        EXPECT_EQ(Launcher::activateOrLaunch(id).status, LaunchStatus::Refused) << id;
    }
    // Four identifiers, each refused once by claim and once by the launcher, give eight messages.
    EXPECT_EQ(capture.count("not a bundle identifier"), 8u);
}

TEST(InstanceMessageReaderTest, LinesAreSplitAndOverlongOrNulInputIsBad) {
    struct Outcome {
        std::vector<std::string> lines;
        bool bad;
    };
    // Each call starts with a fresh reader and collects the lines of all its chunks; the bad flag
    // is read after the last one.
    auto feed = [](std::initializer_list<std::string_view> chunks) {
        InstanceMessageReader reader;
        Outcome out;
        for (const std::string_view chunk : chunks) reader.feed(chunk, out.lines);
        out.bad = reader.isBad();
        return out;
    };
    using Lines = std::vector<std::string>;
    const std::string longest(InstanceMessageReader::kMaximumLine, 'a'), tooLong(InstanceMessageReader::kMaximumLine + 1, 'a');
    const std::string longestLine = longest + "\n";

    Outcome o = feed({"activate\n"});
    EXPECT_EQ(o.lines, Lines{"activate"});
    o = feed({"acti", "vate\r\nactivate\n", "part"});  // split anywhere; a partial line waits
    // The "\r" before the newline is dropped, and "part" is neither returned nor counted as bad.
    EXPECT_EQ(o.lines, (Lines{"activate", "activate"}));
    EXPECT_FALSE(o.bad);
    o = feed({"\n\n"});
    EXPECT_EQ(o.lines, (Lines{"", ""}));
    o = feed({longestLine});
    EXPECT_EQ(o.lines, Lines{longest});
    EXPECT_FALSE(o.bad);
    // The first chunk has no newline; its length alone makes the reader bad, and the valid line
    // after it is not returned.
    o = feed({tooLong, "activate\n"});  // bad stays bad
    EXPECT_TRUE(o.lines.empty());
    EXPECT_TRUE(o.bad);
    // The length is given because a view made from the bare literal would stop at the zero byte,
    // after "a". The line completed before the bad chunk is kept.
    o = feed({"ok\n", std::string_view("a\0b\n", 4)});
    EXPECT_EQ(o.lines, Lines{"ok"});
    EXPECT_TRUE(o.bad);
}

}  // namespace
}  // namespace zarn::kit
