/*
 * Exercises system events from the parsing of one text line up to FIFOs served by a running
 * SystemEvents. The FIFO tests point ZARN_ROOT at a temporary folder, start a source on a RunLoop,
 * write lines as an outside process would, and run the loop until the handlers have filled a
 * vector. Handlers are expected on the loop's thread, while the console user is already updated
 * before the loop runs. Environment variables are set before each SystemEvents is constructed,
 * because the console user can be asked for without calling start.
 */
#include "platform/system/SystemEvents.h"

#include "platform/runloop/RunLoop.h"
#include "platform/system/Paths.h"

#include "EnvGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// An upper limit for waiting on a condition, not a fixed delay.
constexpr RunLoop::Millis kPatience = 20s;

struct TempDir {
    TempDir() {
        std::string t = (fs::temp_directory_path() / "eventstest.XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

// One line and its expected parse. The power field counts only for Power rows and the user fields
// only for Login rows; elsewhere they are fillers, like the Sleep in the Logout row.
struct LineCase {
    const char* name;
    const char* line;
    bool ok;
    EventKind kind;
    PowerEvent power;
    const char* user;
    uint32_t uid, gid;
};

class EventLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(EventLine, Parses) {
    const LineCase& c = GetParam();
    EventKind kind = EventKind::Logout;
    PowerEvent power = PowerEvent::Wake;
    // The marker name shows that a rejected line leaves the user alone: "login bob 1 2 3" must not
    // leave "bob" behind.
    ConsoleUser user{"untouched", 1, 1};
    ASSERT_EQ(ParseEventLine(c.line, &kind, &power, &user), c.ok);
    if (!c.ok) {
        EXPECT_EQ(user.name, "untouched");
        return;
    }
    EXPECT_EQ(kind, c.kind);
    if (kind == EventKind::Power) {
        EXPECT_EQ(power, c.power);
    }
    if (kind == EventKind::Login) {
        EXPECT_EQ(user.name, c.user);
        EXPECT_EQ(user.uid, c.uid);
        EXPECT_EQ(user.gid, c.gid);
    }
}

// The uid rows sit on both sides of the 32-bit limit: 4294967295 still fits, while 4294967296 cut
// to 32 bits would become 0, the uid of root, and so has to be rejected. The "\r" row lets lines
// with CR LF endings through.
INSTANTIATE_TEST_SUITE_P(
    Table, EventLine,
    ::testing::Values(LineCase{"Sleep", "sleep", true, EventKind::Power, PowerEvent::Sleep, "", 0, 0},
                      LineCase{"WakeCrLf", "wake\r", true, EventKind::Power, PowerEvent::Wake, "", 0, 0},
                      LineCase{"Restart", "restart", true, EventKind::Power, PowerEvent::Restart, "", 0, 0},
                      LineCase{"PowerOff", "poweroff", true, EventKind::Power, PowerEvent::PowerOff, "", 0, 0},
                      LineCase{"Logout", "logout", true, EventKind::Logout, PowerEvent::Sleep, "", 0, 0},
                      LineCase{"Login", "login alice 501 20", true, EventKind::Login, PowerEvent::Sleep, "alice", 501, 20},
                      LineCase{"LoginUidMax", "login bob 4294967295 0", true, EventKind::Login, PowerEvent::Sleep, "bob",
                               4294967295u, 0},
                      LineCase{"LoginUidPastMax", "login bob 4294967296 0", false, {}, {}, "", 0, 0},
                      LineCase{"LoginMissingGid", "login bob 1", false, {}, {}, "", 0, 0},
                      LineCase{"LoginExtraWord", "login bob 1 2 3", false, {}, {}, "", 0, 0},
                      LineCase{"LoginNegative", "login bob -1 2", false, {}, {}, "", 0, 0},
                      LineCase{"Uppercase", "SLEEP", false, {}, {}, "", 0, 0},
                      LineCase{"PowerWithArgument", "sleep now", false, {}, {}, "", 0, 0},
                      LineCase{"Empty", "", false, {}, {}, "", 0, 0}),
    [](const auto& i) { return std::string(i.param.name); });

void writeFifo(const std::string& path, const std::string& text) {
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody has it open for
    // reading, where a plain open would hang. The check below therefore also proves that the
    // source is listening.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    // A non-blocking write to a nearly full pipe may take only part of the text, hence the
    // comparison with the full size.
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
}

// A run folder of its own, no login manager, and nobody logged in until a "login" line.
struct FifoOnly : ::testing::Test {
    FifoOnly() {
        env.set("ZARN_ROOT", root.path);
        env.set("ZARN_CONSOLE_USER", "");
        env.set("DBUS_SYSTEM_BUS_ADDRESS", std::nullopt);
    }
    // Members are destroyed in reverse order, so the folder outlives the loop and the environment
    // guard. A SystemEvents local to a test body is gone before any of them.
    TempDir root;
    testing::EnvGuard env;
    RunLoop loop;
};

TEST_F(FifoOnly, FifoLinesBecomeEventsOnTheLoopInOrder) {
    std::vector<std::string> got;
    // Collected with |= so that a single handler call on the wrong thread is remembered until the
    // check at the end.
    bool offLoop = false;
    SystemEvents events;
    EXPECT_FALSE(events.consoleUser());  // set and empty: nobody at start
    const EventSources sources = events.start(
        loop,
        [&](PowerEvent p) {
            offLoop |= !loop.isLoopThread();
            // Indexed by the enumerator's value, so this relies on PowerEvent running from Sleep
            // at 0 through Wake and Restart to PowerOff at 3.
            const char* names[] = {"sleep", "wake", "restart", "poweroff"};
            got.push_back(names[int(p)]);
        },
        [&](const ConsoleUser& u) {
            offLoop |= !loop.isLoopThread();
            got.push_back("login " + u.name + " " + std::to_string(u.uid) + " " + std::to_string(u.gid));
        },
        [&] {
            offLoop |= !loop.isLoopThread();
            got.push_back("logout");
        });
    EXPECT_TRUE(sources.power);
    EXPECT_TRUE(sources.login);
    // The refused second start passes null handlers, and the events below must still reach the
    // first set.
    const EventSources again = events.start(loop, nullptr, nullptr, nullptr);  // once
    EXPECT_FALSE(again.power || again.login);
    const std::string fifo = root.path + "/var/run/hubrunner.events";
    EXPECT_EQ(events.eventsPath(), fifo);
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A login is visible before the loop runs: the daemon waits for a user before its loop starts.
    writeFifo(fifo, "login carol 1001 100\n");
    // Polls for at most 4000 times 5 ms, or 20 seconds, without running the loop. The handler call
    // for this login stays queued, which is why carol comes first in the expected list.
    for (int k = 0; k < 4000 && !events.consoleUser(); ++k) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(events.consoleUser());
    EXPECT_EQ(events.consoleUser()->name, "carol");

    // Bad lines in between are skipped, a line split over two writes is whole, an over-long line
    // is dropped without swallowing the next.
    writeFifo(fifo, "sleep\nbogus\nlogin alice 501 20\nwa");
    // Neither the 5000 x characters nor the empty line may produce an event, and "restart"
    // directly after the long line must still arrive.
    writeFifo(fifo, "ke\n" + std::string(5000, 'x') + "\nrestart\n\nlogout\npoweroff\n");
    const std::vector<std::string> want = {"login carol 1001 100", "sleep", "login alice 501 20", "wake",
                                           "restart", "logout", "poweroff"};
    EXPECT_TRUE(loop.runUntil([&] { return got.size() >= want.size(); }, kPatience));
    loop.runFor(20ms);  // nothing more may come
    EXPECT_EQ(got, want);
    EXPECT_FALSE(offLoop);
    EXPECT_FALSE(events.consoleUser());  // the last user event was a logout

    // Stopping removes the FIFO from disk and empties the reported path.
    events.stop();
    EXPECT_FALSE(fs::exists(fifo));
    EXPECT_EQ(events.eventsPath(), "");
}

// No ZARN_ROOT and no system bus (a container): a user counts as logged in, nothing delivers.
TEST(SystemEvents, LinuxDefaultsWithoutZarnRootOrBus) {
    TempDir dir;
    testing::EnvGuard env;
    env.set("ZARN_ROOT", std::nullopt);
    env.set("ZARN_CONSOLE_USER", std::nullopt);
    // Names a socket that does not exist, so connecting fails even on a machine that has a system
    // bus.
    env.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.path + "/no-bus");
    RunLoop loop;
    SystemEvents events;
    const EventSources sources = events.start(loop, nullptr, nullptr, nullptr);
    EXPECT_FALSE(sources.power);
    EXPECT_FALSE(sources.login);
    EXPECT_EQ(events.eventsPath(), "");
    ASSERT_TRUE(events.consoleUser());
    // An unset ZARN_CONSOLE_USER yields the user running the process, unlike the set but empty
    // value in FifoOnly, which yields nobody.
    EXPECT_EQ(events.consoleUser()->uid, ::getuid());
    events.stop();

    env.set("ZARN_CONSOLE_USER", "dave");
    // Never started: the name from the environment is available from construction.
    SystemEvents named;
    ASSERT_TRUE(named.consoleUser());
    EXPECT_EQ(named.consoleUser()->name, "dave");
}

// Another program's events (power only) beside the daemon's: each reads its own FIFO, and a
// login line means nothing to the one that does not follow the console user.
TEST_F(FifoOnly, ANamedPowerOnlySourceLeavesTheDaemonsFifoAlone) {
    std::vector<std::string> daemonGot, panelGot;
    const char* names[] = {"sleep", "wake", "restart", "poweroff"};
    SystemEvents daemon;
    EXPECT_TRUE(daemon.start(
                          loop, [&](PowerEvent p) { daemonGot.push_back(names[int(p)]); },
                          [&](const ConsoleUser& u) { daemonGot.push_back("login " + u.name); }, nullptr)
                    .login);
    SystemEvents::Options options;
    options.name = "consolia";
    options.consoleUser = false;
    // Held by pointer so that it can be destroyed in mid-test while the daemon's source keeps
    // running.
    auto panel = std::make_unique<SystemEvents>(options);
    const EventSources sources = panel->start(
        loop, [&](PowerEvent p) { panelGot.push_back(names[int(p)]); },
        [&](const ConsoleUser& u) { panelGot.push_back("login " + u.name); }, [&] { panelGot.push_back("logout"); });
    EXPECT_TRUE(sources.power);
    // False although a login handler is passed, since the option turns the console user off.
    EXPECT_FALSE(sources.login);
    const std::string daemonFifo = root.path + "/var/run/hubrunner.events";
    const std::string panelFifo = root.path + "/var/run/consolia.events";
    EXPECT_EQ(daemon.eventsPath(), daemonFifo);
    EXPECT_EQ(panel->eventsPath(), panelFifo);

    // Of these four lines only sleep and wake may get through. The login and logout handlers would
    // add entries too, so the exact comparison below shows they were not called.
    writeFifo(panelFifo, "login bob 1 2\nsleep\nlogout\nwake\n");
    writeFifo(daemonFifo, "restart\nlogin carol 3 4\n");
    // Waits for both lists because there is no set order between events from two separate FIFOs.
    EXPECT_TRUE(loop.runUntil([&] { return panelGot.size() >= 2 && daemonGot.size() >= 2; }, kPatience));
    loop.runFor(20ms);  // nothing more may come
    EXPECT_EQ(panelGot, (std::vector<std::string>{"sleep", "wake"}));
    EXPECT_EQ(daemonGot, (std::vector<std::string>{"restart", "login carol"}));
    EXPECT_FALSE(panel->consoleUser());  // still the set-and-empty default: the panel's lines changed nothing

    // Destroyed without a call to stop, it must still remove its own FIFO, and the daemon's has to
    // stay and go on delivering.
    panel.reset();
    EXPECT_FALSE(fs::exists(panelFifo));
    struct stat st {};
    ASSERT_EQ(::stat(daemonFifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    writeFifo(daemonFifo, "poweroff\n");
    EXPECT_TRUE(loop.runUntil([&] { return daemonGot.size() >= 3; }, kPatience));
    EXPECT_EQ(daemonGot.back(), "poweroff");
    daemon.stop();
}

// A name that would leave the run folder makes no FIFO anywhere.
TEST(SystemEvents, ANameWithASlashMakesNoFifo) {
    TempDir root;
    testing::EnvGuard env;
    env.set("ZARN_ROOT", root.path);
    env.set("DBUS_SYSTEM_BUS_ADDRESS", std::nullopt);
    // Under /var/run, "../escape" would resolve to /var/escape.events and "sub/name" would need a
    // folder called sub; the checks after the loop look for both. The empty name is refused as
    // well.
    for (const char* name : {"", "../escape", "sub/name"}) {
        SystemEvents::Options options;
        options.name = name;
        SystemEvents events(options);
        RunLoop loop;
        EXPECT_FALSE(events.start(loop, nullptr, nullptr, nullptr).power) << name;
        EXPECT_EQ(events.eventsPath(), "") << name;
    }
    EXPECT_FALSE(fs::exists(root.path + "/var/escape.events"));
    EXPECT_FALSE(fs::exists(root.path + "/var/run/sub"));
}

TEST(SystemEvents, StaleFifoIsReplacedButAnotherFileIsNot) {
    TempDir root;
    testing::EnvGuard env;
    env.set("ZARN_ROOT", root.path);
    env.set("DBUS_SYSTEM_BUS_ADDRESS", std::nullopt);
    // Map also creates the var/run folder under the new root, without which mkfifo would fail.
    const std::string fifo = paths::Map("/var/run/hubrunner.events");
    // Stands for a FIFO left behind by an earlier run; start has to succeed in spite of it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    RunLoop loop;
    {
        SystemEvents events;
        EXPECT_TRUE(events.start(loop, nullptr, nullptr, nullptr).power);
    }  // the destructor stops and removes it
    EXPECT_FALSE(fs::exists(fifo));
    { std::ofstream(fifo) << "not a fifo"; }
    SystemEvents events;
    const EventSources sources = events.start(loop, nullptr, nullptr, nullptr);
    // A regular file at the FIFO's path makes start report no sources, and the file must survive
    // the attempt.
    EXPECT_FALSE(sources.power || sources.login);
    EXPECT_TRUE(fs::is_regular_file(fifo));
}

}  // namespace
}  // namespace zarn
