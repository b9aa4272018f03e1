// Clients that misbehave on purpose (stop reading, flood, never register, open too many
// connections) against the in-process daemon: none of them may stall it or make it grow.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonStatus.h"
#include "daemon/tests/DaemonTestSupport.h"

using namespace std::chrono_literals;
using zarn::fourcc;
using zarn::e2e::eventually;

class ClientLimitsTest : public DaemonTest {
protected:
    // Some tests connect as another user, who must reach the socket.
    ClientLimitsTest() : DaemonTest(zarn::e2e::TempRoot::Reach::OtherUsers) {}
    void TearDown() override {
        ServerBiDirLocalSocketConnection::SetSendTimeLimit(ServerBiDirLocalSocketConnection::kSendTimeLimit);
        DaemonTest::TearDown();
    }
};

// Connection limits for one test, put back to the daemon's own at its end.
struct ConnectionLimits {
    ConnectionLimits(size_t perUser, size_t total) {
        ServerBiDirLocalSocketConnection::SetConnectionLimits(perUser, total);
    }
    ~ConnectionLimits() {
        ServerBiDirLocalSocketConnection::SetConnectionLimits(ServerBiDirLocalSocketConnection::kMaxConnectionsPerUser,
                                                              ServerBiDirLocalSocketConnection::kMaxConnections);
    }
    ConnectionLimits(const ConnectionLimits&) = delete;
    ConnectionLimits& operator=(const ConnectionLimits&) = delete;
};

// A client that stops reading leaves a worker blocked in a send: removing its unit, and shutting
// the daemon down, must still end at once (the socket is shut down before the workers are joined).
TEST_F(ClientLimitsTest, AClientThatStopsReadingStallsNeitherRemovalNorShutDown) {
    for (const bool removal : {true, false}) {
        SCOPED_TRACE(removal ? "unit removed" : "daemon shut down");
        TestController* unit = addUnit(removal ? "ST1" : "ST2");
        auto stalled = registered("direct", "com.zarn.examples", unit->GetDeviceControllerID());
        const auto burst = GetBurst(stalled->pid(), unit->GetDeviceControllerID(), fourcc("TBIG"), 4096, 200);
        ASSERT_TRUE(stalled->sendBytes(burst.data(), burst.size()));
        ASSERT_TRUE(WaitUntilStalled(*stalled));

        std::atomic<bool> done{false};
        std::thread teardown([&] {
            if (removal)
                m_Server->deviceWasRemoved(unit);
            else
                ServerBiDirLocalSocketConnection::ShutDownLocalSocketServer();
            done = true;
        });
        const bool quick = eventually([&] { return done.load(); }, 2s);
        stalled->close();  // frees a daemon that did wait, so the test ends either way
        teardown.join();
        EXPECT_TRUE(quick);
        if (!removal) {
            EXPECT_EQ(connectionCount(), 0u);
        }
    }
}

// A send that makes no progress for the time limit closes that client; the others are served.
TEST_F(ClientLimitsTest, ASendThatCannotProgressClosesTheClient) {
    ServerBiDirLocalSocketConnection::SetSendTimeLimit(300ms);
    TestController* unit = addUnit("SL1");
    auto good = registered("daemon", "com.zarn.examples");
    auto stalled = registered("direct", "com.zarn.examples", unit->GetDeviceControllerID());
    const auto burst = GetBurst(stalled->pid(), unit->GetDeviceControllerID(), fourcc("TBIG"), 4096, 200);
    ASSERT_TRUE(stalled->sendBytes(burst.data(), burst.size()));
    // Not read: only the daemon's own time limit can end it.
    EXPECT_TRUE(eventually([&] { return unit->clientCount() == 0; }, 5s));
    auto r = good->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
}

// Requests pile up while their answers cannot be sent: past the bound the client is closed, so
// one client cannot make the daemon grow without limit.
TEST_F(ClientLimitsTest, AClientPastTheRequestBoundIsClosed) {
    ServerBiDirLocalSocketConnection::SetSendTimeLimit(60s);  // only the bound may end it here
    auto good = registered("daemon", "com.zarn.examples");
    TestController* unit = addUnit("QB1");
    auto flood = registered("direct", "com.zarn.examples", unit->GetDeviceControllerID());
    const timeval limit{3, 0};
    ASSERT_EQ(setsockopt(flood->fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)), 0);
    const auto burst = GetBurst(flood->pid(), unit->GetDeviceControllerID(), fourcc("TBIG"), 4096, 5000);
    flood->sendBytes(burst.data(), burst.size());  // fails part-way once the daemon closes it
    EXPECT_TRUE(eventually([&] { return unit->clientCount() == 0; }, 3s));
    auto r = good->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
}

// Connections past the limit of their user, or of all users together, are closed at once; the
// ones already open are served, and a place that frees up is taken again.
TEST_F(ClientLimitsTest, ConnectionsPastTheUserAndTotalLimitsAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to open connections as another user";
    const ConnectionLimits limits(3, 5);
    std::vector<std::unique_ptr<RawLinkClient>> mine;
    for (int i = 0; i < 3; ++i) mine.push_back(registered("daemon", "com.zarn.examples"));
    auto extra = client();
    EXPECT_TRUE(extra->closedByPeer(3s)) << "a fourth connection of one user";

    // Another user may still open two, which fills the daemon: its third is refused too.
    ASSERT_EQ(chmod(m_Root.path().c_str(), 0755), 0);  // the other user must reach the socket
    m_Server->consoleUser = 65534;                     // and may use the units
    OrvaneDrivePlugInRegistrationMessage reg(0, "daemon", "com.zarn.examples");
    std::vector<uint8_t> frame = {0x4B, 0x4C, 0x56, 0x42, 0, 0, 0, 0};
    const std::vector<uint8_t> payload = PackMessage(reg, ms_NextPid++);
    const uint32_t length = static_cast<uint32_t>(payload.size());
    memcpy(frame.data() + 4, &length, 4);
    frame.insert(frame.end(), payload.begin(), payload.end());
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls from here: the parent has threads.
        char answered[3] = {'?', '?', '?'};
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int fds[3];
        for (int i = 0; i < 3; ++i) {
            fds[i] = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            memcpy(addr.sun_path, m_Socket.c_str(), m_Socket.size() + 1);
            if (connect(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(3);
            send(fds[i], frame.data(), frame.size(), MSG_NOSIGNAL);
            pollfd p{fds[i], POLLIN, 0};
            char byte;
            // 'y': the registration was answered; 'n': the daemon closed the connection.
            answered[i] = poll(&p, 1, 3000) == 1 && recv(fds[i], &byte, 1, 0) == 1 ? 'y' : 'n';
        }
        if (write(report[1], answered, 3) != 3) _exit(4);
        _exit(0);
    }
    close(report[1]);
    char answered[4] = {};
    EXPECT_EQ(read(report[0], answered, 3), 3);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_STREQ(answered, "yyn");

    // The clients already open are served; once one leaves, its user may connect again.
    auto r = mine[0]->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
    mine.pop_back();
    EXPECT_TRUE(eventually([&] {
        auto again = client();
        auto reg = again->registerAs("daemon", "com.zarn.examples", 0, 1000ms);
        return reg && reg->status == 0;
    }));
}

// A user who keeps connecting at the limit while its older connections go (time-outs free places
// and new ones take them) is told of once, not once a refusal: the log must not fill.
TEST_F(ClientLimitsTest, RefusalsWhilePlacesComeAndGoAreReportedOnce) {
    const ConnectionLimits limits(2, 100);
    std::vector<std::unique_ptr<RawLinkClient>> mine;
    for (int i = 0; i < 2; ++i) mine.push_back(registered("daemon", "com.zarn.examples"));
    ::testing::internal::CaptureStdout();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        auto extra = client();
        EXPECT_TRUE(extra->closedByPeer(3s)) << "a connection past the limit";
        mine.erase(mine.begin());
        EXPECT_TRUE(eventually([&] {
            auto again = client();
            auto reg = again->registerAs("daemon", "com.zarn.examples", 0, 1000ms);
            if (!reg || reg->status != 0) return false;
            mine.push_back(std::move(again));
            return true;
        }));
    }
    const std::string log = ::testing::internal::GetCapturedStdout();
    size_t reports = 0;
    for (size_t at = log.find("refusing connections"); at != std::string::npos; at = log.find("refusing connections", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << log;
}

// A connection that is not linked within the registration time limit is closed: one that never
// registers, and one whose registration found no unit. A linked one stays.
TEST_F(ClientLimitsTest, ConnectionsThatDoNotRegisterInTimeAreClosed) {
    ServerBiDirLocalSocketConnection::SetRegistrationTimeLimit(300ms);
    struct Limit {
        ~Limit() { ServerBiDirLocalSocketConnection::SetRegistrationTimeLimit(ServerBiDirLocalSocketConnection::kRegistrationTimeLimit); }
    } restore;
    auto linked = registered("daemon", "com.zarn.examples");
    auto silent = client();
    auto unlinked = client();
    auto r = unlinked->registerAs("direct", "com.zarn.examples", 99999);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, orv::kWhat);
    EXPECT_TRUE(silent->closedByPeer(5s));
    EXPECT_TRUE(unlinked->closedByPeer(5s));
    EXPECT_FALSE(linked->closedByPeer(500ms));
    auto g = linked->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->status, 0u);
}
