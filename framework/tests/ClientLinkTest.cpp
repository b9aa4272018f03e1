// The client end of the message link against a scripted daemon.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "Software/Messaging/LinkThreads.h"
#include "Software/Messaging/OrvaneDriverPlugInDeviceRemovedMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/link/BrevantLinkPlugIn.h"
#include "framework/link/ClientBiDirLocalSocketConnection.h"
#include "framework/tests/FakeDaemon.h"
#include "tests/support/E2E.h"

namespace {

// Records the calls the link makes. The notice and shutdown calls come on the link's own threads,
// hence the mutex around the vectors and the atomic counter. The message stays the connection's,
// so its selector is copied out and the pointer is not kept.
struct Owner : BrevantLinkPlugIn {
    std::mutex m;
    std::vector<unsigned int> selectors;
    std::vector<std::thread::id> threads;
    std::atomic<int> shutdowns{0};
    void TriggerPropertyListener(OrvaneDriverPlugInPropertyChangeMessage* message) override {
        std::lock_guard lock(m);
        selectors.push_back(message->GetSelector());
        threads.push_back(std::this_thread::get_id());
    }
    void ShutDownConnection() override { shutdowns++; }
};

std::string tempSocketPath() {
    // Made once per process, so each call returns the same path; tests that need a name of their
    // own add a suffix.
    static zarn::e2e::TempRoot dir;   // removed at exit
    return dir.at("Socket");
}

bool waitFor(const std::function<bool()>& pred) {
    // Waits up to about 5 seconds, 500 pauses of 10 ms. The condition is evaluated once more at
    // the end, so it must be repeatable without side effects.
    for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
}

// Answers a get with the 4 bytes of the selector asked.
FakeAnswer echoSelector(const OrvaneDriverPlugInMessage& request) {
    // Any request other than a get receives the default answer.
    FakeAnswer a;
    if (request.GetIdentifier() == kOrvaneMessageGetProperty) {
        const auto& get = static_cast<const OrvaneDriverPlugInMessageGetProperty&>(request);
        const unsigned int s = get.GetSelector();
        a.data.resize(4);
        std::memcpy(a.data.data(), &s, 4);
    }
    return a;
}

// Connects and makes one request, so that the daemon has listed the connection; null when either
// fails.
std::unique_ptr<ClientBiDirLocalSocketConnection> connectAndAsk(BrevantLinkPlugIn* owner, const std::string& path) {
    std::unique_ptr<ClientBiDirLocalSocketConnection> c(
        ClientBiDirLocalSocketConnection::CreateNewClientBiDirLocalSocketConnection(owner, path.c_str()));
    if (!c) return nullptr;
    OrvaneDriverPlugInMessageGetProperty get(1, 0x52454141, 0, false, 4, nullptr, 0, 0);
    // Returning here also destroys the connection, so the caller gets either a link that has
    // answered or nothing.
    if (!c->SendRequest(&get)) return nullptr;
    return c;
}

struct PathCase {
    const char* name;
    size_t length;  // bytes before the NUL
    int error;
};
class ClientLinkPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ClientLinkPaths, LongPathsAreRefusedBeforeConnecting) {
    std::string path = "/tmp/";
    // The length counts the prefix and must be at least its 5 bytes, or the subtraction wraps. For
    // 103, 98 letters are added.
    path.append(GetParam().length - path.size(), 'p');
    Owner owner;
    int error = 0;
    const std::unique_ptr<ClientBiDirLocalSocketConnection> c =
        ClientBiDirLocalSocketConnection::CreateNewClientBiDirLocalSocketConnection(&owner, path.c_str(), &error);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(error, GetParam().error);
}

// The limit of 104 bytes includes the NUL. A path of 103 bytes just fits, so it goes through all
// five connection attempts, about half a second, and ends with ENOENT because nothing exists
// there. One of 104 bytes is refused before a socket is made.
INSTANTIATE_TEST_SUITE_P(Limits, ClientLinkPaths,
                         ::testing::Values(PathCase{"Length103NoSuchSocket", 103, ENOENT},
                                           PathCase{"Length104TooLong", 104, ENAMETOOLONG},
                                           PathCase{"Length300TooLong", 300, ENAMETOOLONG}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(ClientLink, MatchesResponsesToConcurrentRequests) {
    const std::string path = tempSocketPath();
    FakeDaemon daemon(path, echoSelector);
    Owner owner;
    std::unique_ptr<ClientBiDirLocalSocketConnection> c(
        ClientBiDirLocalSocketConnection::CreateNewClientBiDirLocalSocketConnection(&owner, path.c_str()));
    ASSERT_NE(c, nullptr);
    std::atomic<int> mismatches{0}, answered{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (unsigned i = 0; i < 50; ++i) {
                // Each request has a selector of its own, because i stays below 1000: thread 3
                // ends at 0x52450000 + 3049. An answer handed to the wrong waiter therefore shows
                // as a mismatch.
                const unsigned int selector = 0x52450000u + t * 1000 + i;
                OrvaneDriverPlugInMessageGetProperty get(1, selector, 0, false, 4, nullptr, 0, 0);
                const std::unique_ptr<OrvaneDriverPlugInMessageResponse> r = c->SendRequest(&get);
                // A missing answer is not a mismatch; it shows up as a total below 4 * 50 = 200.
                if (!r) continue;
                answered++;
                unsigned int got = 0;
                // An answer of the wrong size leaves got at 0, which equals none of the selectors
                // and so counts as a mismatch.
                if (r->GetDataSize() == 4) std::memcpy(&got, r->GetData(), 4);
                if (got != selector) mismatches++;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(answered.load(), 200);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(owner.shutdowns.load(), 0);
}

TEST(ClientLink, PropertyChangesReachTheOwnerOnItsOwnThread) {
    const std::string path = tempSocketPath();
    FakeDaemon daemon(path, echoSelector);
    // Declared before the connection, so it is destroyed after it: the link's threads may call the
    // owner until the connection's destructor has joined them.
    Owner owner;
    // The first request's response must not reach the owner.
    auto c = connectAndAsk(&owner, path);
    ASSERT_NE(c, nullptr);
    daemon.sendPropertyChange(0x5245626D, 3, true);
    daemon.sendPropertyChange(0x5245626E, 4, false);
    // The predicate takes the lock each time and lets it go between polls, so the property-change
    // thread can add its entries.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(owner.m);
        return owner.selectors.size() == 2;
    }));
    // Declared after the connection, so it is released first. Were it still held while the
    // destructor joins the property-change thread, a notice waiting for it would block the join
    // for good.
    std::lock_guard lock(owner.m);
    // The order must be the order of sending, since one queue and one thread carry the notices.
    EXPECT_EQ(owner.selectors, (std::vector<unsigned int>{0x5245626D, 0x5245626E}));
    for (auto t : owner.threads) EXPECT_NE(t, std::this_thread::get_id());
}

TEST(ClientLink, ConnectsToADaemonThatStartsDuringTheRetries) {
    const std::string path = tempSocketPath() + "-late";
    std::unique_ptr<FakeDaemon> daemon;
    std::thread starter([&] {
        // Attempts come roughly 100 ms apart, so those at 0 and 100 ms fail and the one at about
        // 200 ms finds the daemon.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        daemon = std::make_unique<FakeDaemon>(path, echoSelector);
    });
    Owner owner;
    // Starts at a value other than 0, so the check below proves that success writes the error too.
    int error = -1;
    std::unique_ptr<ClientBiDirLocalSocketConnection> c(
        ClientBiDirLocalSocketConnection::CreateNewClientBiDirLocalSocketConnection(&owner, path.c_str(), &error));
    // Joined before any assertion can leave the test: destroying a joinable thread ends the
    // process. It also makes the daemon pointer safe to read.
    starter.join();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(error, 0);
    c.reset();
}

TEST(ClientLink, OtherMessagesAreDroppedWithoutEffect) {
    const std::string path = tempSocketPath();
    FakeDaemon daemon(path, echoSelector);
    Owner owner;
    auto c = connectAndAsk(&owner, path);
    ASSERT_NE(c, nullptr);
    OrvaneDriverPlugInDeviceRemovedMessage removed;
    daemon.sendToClients(removed);
    // Serves as a marker. Messages are handled in the order they arrive, so once this notice
    // reaches the owner, the removal message before it has already been dealt with.
    daemon.sendPropertyChange(kbREvantPropertyMicGain, 1, false);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(owner.m);
        return !owner.selectors.empty();
    }));
    std::lock_guard lock(owner.m);
    EXPECT_EQ(owner.selectors, std::vector<unsigned int>{kbREvantPropertyMicGain});
    EXPECT_EQ(owner.shutdowns.load(), 0);
}

TEST(ClientLink, PeerCloseTellsTheOwnerOnceAndTearsDownCleanly) {
    const std::string path = tempSocketPath();
    auto daemon = std::make_unique<FakeDaemon>(path, echoSelector);
    Owner owner;
    auto c = connectAndAsk(&owner, path);
    ASSERT_NE(c, nullptr);
    // Destroying the daemon closes its end, so the client's receive fails and starts the thread
    // that tells the owner.
    daemon.reset();
    ASSERT_TRUE(waitFor([&] { return owner.shutdowns.load() >= 1; }));
    // A request on the dead link ends without an answer and without a second report.
    OrvaneDriverPlugInMessageGetProperty get(1, 0x52454141, 0, false, 4, nullptr, 0, 0);
    EXPECT_EQ(c->SendRequest(&get), nullptr);
    c.reset();
    // Read after the connection is gone: its destructor joins the shutdown thread, so a late
    // second report would have been counted.
    EXPECT_EQ(owner.shutdowns.load(), 1);
}

TEST(ClientLink, ADetachedOwnerIsNeverCalledAgain) {
    const std::string path = tempSocketPath();
    auto daemon = std::make_unique<FakeDaemon>(path, echoSelector);
    auto owner = std::make_unique<Owner>();
    auto c = connectAndAsk(owner.get(), path);
    ASSERT_NE(c, nullptr);
    // Must come before the owner is freed; it also waits for a call into the owner that is still
    // running.
    c->DetachOwner();
    owner.reset();  // freed: a later call would be a use after free (ASan)
    daemon->sendPropertyChange(kbREvantPropertyMicGain, 1, false);
    daemon.reset();
    // The peer close and the change are seen and go nowhere; the link still tears down cleanly.
    ASSERT_TRUE(waitFor([&] { return c->IsLinkClosed(); }));
    c.reset();
}

TEST(ClientLink, BadTransportArgumentsFailWithoutShuttingDown) {
    const std::string path = tempSocketPath();
    FakeDaemon daemon(path, echoSelector);
    Owner owner;
    std::unique_ptr<ClientBiDirLocalSocketConnection> c(
        ClientBiDirLocalSocketConnection::CreateNewClientBiDirLocalSocketConnection(&owner, path.c_str()));
    ASSERT_NE(c, nullptr);
    char buffer[4];
    // Both calls return before they touch the socket, so they neither take bytes from the receive
    // thread nor start a shutdown.
    EXPECT_EQ(c->ReceiveData(nullptr, 10), -1);
    EXPECT_EQ(c->TransmitData(buffer, 0), -1);
    // A report would come on another thread, so it is given some time to appear before its absence
    // is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(owner.shutdowns.load(), 0);
}

}  // namespace

// A listening socket nobody accepts on: connects succeed (backlog) and no other link thread
// starts in the process, so the thread-start plan applies to the client alone.
TEST(ClientLink, ALinkWhoseThreadsCannotStartIsRefused) {
    const std::string path = tempSocketPath() + "-nothreads";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The last byte is left out of the copy and stays 0 from the initialisation, so the path is
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ::unlink(path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Nothing accepts, so each connect takes a place in the backlog. The test makes four, three
    // refused links and a working one, which fit in 8.
    ASSERT_EQ(::listen(listener, 8), 0);
    // The client's property-change thread starts first, then the send and the receive thread:
    // each in turn fails after those before it started.
    for (unsigned plan : {0b1u, 0b10u, 0b100u}) {
        // Bit n makes the start number n fail, counted from 0. With 0b100 the property-change and
        // send threads are already running when the receive thread fails, so the destructor has to
        // stop both.
        LinkThreadStartFailuresForTest() = plan;
        Owner owner;
        int error = 0;
        std::unique_ptr<ClientBiDirLocalSocketConnection> c(
            ClientBiDirLocalSocketConnection::CreateNewClientBiDirLocalSocketConnection(&owner, path.c_str(), &error));
        EXPECT_EQ(c, nullptr) << plan;
        // A link without its threads is given up at once, not retried, so each round connects just
        // once.
        EXPECT_EQ(error, EAGAIN) << plan;
        // Zero means the plan is used up, and no failure is left for the next link.
        EXPECT_EQ(LinkThreadStartFailuresForTest().load(), 0u) << plan;
    }
    Owner owner;
    std::unique_ptr<ClientBiDirLocalSocketConnection> c(
        ClientBiDirLocalSocketConnection::CreateNewClientBiDirLocalSocketConnection(&owner, path.c_str()));
    // With no failures planned, the same path and listener give a working link, so the refusals
    // came from the thread starts alone.
    EXPECT_NE(c, nullptr);
    c.reset();
    ::close(listener);
    ::unlink(path.c_str());
}
