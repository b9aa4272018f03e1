/*
 * Runs notification centers over real datagram sockets in a throwaway root folder and checks what
 * is delivered, refused, dropped and cleaned up. The fixture points ZARN_ROOT at that folder
 * before a test builds its center, and the center's backend is tied to the fixture's loop. A post
 * reports a status first and the observers are heard once the loop runs, so the tests check the
 * status, pump the loop until the effect shows, and only then compare results. One test adds a
 * child process as a second listener.
 */
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/RunLoopBackend.h"
#include "platform/foundation/tests/ProcessHelper.h"
#include "platform/system/tests/EnvGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Status = DistributedNotificationCenter::Status;
// An upper limit on each wait, not a delay.
constexpr auto kPatience = 20s;

// A short ZARN_ROOT of its own (socket paths must stay under 108 bytes) and a private loop.
class DistributedNotices : public ::testing::Test {
protected:
    // mkdtemp fills in the X's in place, so the template has to be a writable array rather than a
    // literal.
    DistributedNotices() {
        char t[] = "/tmp/kdnXXXXXX";
        root = ::mkdtemp(t);
        env.set("ZARN_ROOT", root);
    }
    // Centers are locals of the test body, so they are gone before the folder is removed.
    ~DistributedNotices() override { fs::remove_all(root); }
    std::string noticeFolder() const { return root + "/run/user/com.zarn.notify"; }
    bool runUntil(const std::function<bool()>& pred) { return loop.runUntil(pred, kPatience); }
    // Gives an unwanted delivery a moment to show up before a test asserts that nothing more came.
    void runBriefly() { loop.runFor(RunLoop::Millis(30)); }

    std::string root;
    zarn::testing::EnvGuard env;
    RunLoop loop;
    // Built on loop, so it is declared after it and destroyed before it.
    RunLoopBackend backend{loop};
};

TEST_F(DistributedNotices, AnotherProcessHearsItAndThePosterHearsItself) {
    testing::Child b({"listen", "OrvaneReloadPreferenceSettings"});
    ASSERT_TRUE(b.started());
    // The child prints this only once it is observing, so the post below cannot go out too early.
    ASSERT_EQ(b.readLine(kPatience), "ready");

    DistributedNotificationCenter a(&backend);
    int heardHere = 0;
    auto obs = a.observe("OrvaneReloadPreferenceSettings", [&](const std::string&) { ++heardHere; });
    ASSERT_TRUE(bool(obs));
    // Exactly 0700: the mask keeps the nine permission bits, and group and others must have none.
    EXPECT_EQ(fs::status(noticeFolder()).permissions() & fs::perms::all, fs::perms::owner_all);

    EXPECT_EQ(a.post("OrvaneReloadPreferenceSettings"), Status::Ok);
    EXPECT_TRUE(runUntil([&] { return heardHere == 1; }));
    EXPECT_EQ(b.readLine(kPatience), "heard OrvaneReloadPreferenceSettings");
    // The child returns 0 only if its observer ran; giving up would return 3.
    EXPECT_EQ(b.wait(kPatience), 0);
    // B unlinked its socket as it exited; a center unlinks its own when destroyed.
    auto sockets = [&] {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(noticeFolder())) names.push_back(e.path().string());
        return names;
    };
    // Comparing the whole listing also shows that the folder holds nothing besides the socket.
    EXPECT_EQ(sockets(), std::vector<std::string>{a.socketPath()});
    std::string otherPath;
    {
        DistributedNotificationCenter other(&backend);
        // Declared after the center, so the token is released first and the center last.
        auto o = other.observe("x", [](const std::string&) {});
        otherPath = other.socketPath();
        EXPECT_EQ(sockets().size(), 2u);
    }
    EXPECT_FALSE(fs::exists(otherPath));
    EXPECT_EQ(sockets(), std::vector<std::string>{a.socketPath()});
}

TEST_F(DistributedNotices, ObserversByNameInOrderWithRemovalDuringDelivery) {
    DistributedNotificationCenter c(&backend);
    std::vector<std::string> seen;
    // Declared ahead of the first observer so its callback can capture it; it is filled in before
    // anything is posted.
    ObservationToken second;
    auto first = c.observe("ping", [&](const std::string& n) {
        seen.push_back("first " + n);
        second.reset();  // before its turn: skipped for this notice already
    });
    second = c.observe("ping", [&](const std::string&) { seen.push_back("second"); });
    auto other = c.observe("pong", [&](const std::string& n) { seen.push_back("other " + n); });
    // The exception must end up in the log and must not keep the observer registered after it from
    // running.
    auto thrower = c.observe("pong", [](const std::string&) { throw std::runtime_error("bad observer"); });
    auto last = c.observe("pong", [&](const std::string&) { seen.push_back("last"); });
    LogCapture log(true);

    std::thread poster([&] { EXPECT_EQ(c.post("ping"), Status::Ok); });  // posts come from any thread
    poster.join();
    // One entry, not two: the second observer was released while the first was running.
    ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(c.post("pong"), Status::Ok);
    ASSERT_TRUE(runUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"first ping", "other pong", "last"}));
    EXPECT_TRUE(log.contains("bad observer"));

    first.reset();
    // Assigning an empty token has to end the observation just as reset() does.
    other = {};
    EXPECT_EQ(c.post("ping"), Status::Ok);
    EXPECT_EQ(c.post("pong"), Status::Ok);
    // Of the four observers that recorded something or could have, only "last" is still
    // registered, so two posts add one entry: 3 becomes 4.
    ASSERT_TRUE(runUntil([&] { return seen.size() == 4; }));
    // The wait above stops at the fourth entry; a stray fifth would appear during this extra run.
    runBriefly();
    EXPECT_EQ(seen.back(), "last");
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(DistributedNotices, NamesThatCannotTravelAreRefused) {
    LogCapture log(true);
    DistributedNotificationCenter c(&backend);
    struct Case {
        const char* name;
        // A std::string carries its length, which the case with an embedded NUL needs.
        std::string notice;
        Status want;
    };
    // The limit counts bytes: 255 pass and 256 do not. C3 A9 is a valid two-byte UTF-8 sequence,
    // while a lone E9 followed by "g" is not.
    const std::vector<Case> cases = {
        {"Empty", "", Status::BadName},
        {"At255Bytes", std::string(255, 'n'), Status::Ok},
        {"At256Bytes", std::string(256, 'n'), Status::BadName},
        {"Utf8", "R\xC3\xA9glages", Status::Ok},
        {"NotUtf8", "R\xE9glages", Status::BadName},
        {"HoldsANul", std::string("a\0b", 3), Status::BadName},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(c.post(k.notice), k.want);
        // The receiving side must accept exactly the names the sending side accepts.
        EXPECT_EQ(DistributedNotificationCenter::parseNotice(k.notice.data(), k.notice.size()).has_value(),
                  k.want == Status::Ok);
    }
    // One line for each of the four BadName cases; the accepted names add none.
    EXPECT_EQ(log.count("refused to post"), 4u);
}

TEST_F(DistributedNotices, StaleSocketsAreUnlinkedAndAFullQueueIsSkippedWithALine) {
    LogCapture log(true);
    DistributedNotificationCenter c(&backend);
    int heard = 0;
    auto obs = c.observe("n", [&](const std::string&) { ++heard; });
    ASSERT_TRUE(bool(obs));

    // Plays another process's socket. The descriptor is returned so the caller chooses whether the
    // socket stays open.
    auto bindAt = [](const std::string& path) {
        const int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return s;
    };
    // Closing a bound socket leaves its file behind, so this path exists with nobody receiving on
    // it.
    const std::string stale = noticeFolder() + "/1-dead.sock";
    ::close(bindAt(stale));  // its process died without unlinking
    const std::string full = noticeFolder() + "/2-busy.sock";
    const int busy = bindAt(full);  // never read

    bool dropped = false;
    // The count only stops the loop if no drop is ever logged; normally the first drop ends it.
    for (int k = 0; k < 100000 && !dropped; ++k) {
        ASSERT_EQ(c.post("n"), Status::Ok);  // never blocks on the busy reader
        dropped = log.contains("dropped for " + full);
        if (k % 64 == 0) loop.drain(), runBriefly();  // our own socket keeps reading
    }
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(full));  // a full queue is not a dead process
    EXPECT_TRUE(runUntil([&] { return heard > 0; }));
    ::close(busy);
}

TEST_F(DistributedNotices, ASocketPathTooLongOrAnOpenFolderIsRefusedClearly) {
    LogCapture log(true);
    // The root is 14 characters, so this folder's path has 105, and "/run/user/com.zarn.notify"
    // brings it to 130 before any socket name is added.
    const std::string deep = root + "/" + std::string(90, 'd');
    ASSERT_TRUE(fs::create_directory(deep));
    env.set("ZARN_ROOT", deep);
    DistributedNotificationCenter c(&backend);
    auto obs = c.observe("n", [](const std::string&) {});
    EXPECT_FALSE(bool(obs));
    EXPECT_TRUE(log.contains("more than the 107 the system accepts")) << (log.lines().empty() ? "" : log.lines()[0]);

    // The same center is used again, so it must pick up the changed root and not hold on to its
    // earlier failure.
    env.set("ZARN_ROOT", root);
    fs::create_directories(root + "/run/user");
    ::chmod((root + "/run/user").c_str(), 0755);
    auto again = c.observe("n", [](const std::string&) {});
    EXPECT_FALSE(bool(again));
    EXPECT_EQ(c.post("n"), Status::NoFolder);
    EXPECT_TRUE(log.contains("open to other users"));

    ::chmod((root + "/run/user").c_str(), 0700);  // put right: a later observe binds
    auto third = c.observe("n", [](const std::string&) {});
    EXPECT_TRUE(bool(third));
}

}  // namespace
}  // namespace zarn::kit
