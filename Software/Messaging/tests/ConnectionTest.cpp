// Request/response matching over a socket pair: waits, time-outs, notices, hostile peers and closing under waiters.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "Software/Messaging/tests/FrameTestSupport.h"
#include "Software/Messaging/tests/SocketLink.h"

namespace {

using namespace std::chrono_literals;
using Response = std::unique_ptr<OrvaneDriverPlugInMessageResponse>;

struct Pair {
    int a = -1, b = -1;
    Pair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            a = fds[0];
            b = fds[1];
        }
    }
};

class Connection : public ::testing::Test {
protected:
    void SetUp() override {
        initializeMessagingSystem();
        Pair p;
        ASSERT_GE(p.a, 0);
        client = std::make_unique<SocketLink>(p.a);
        server = std::make_unique<SocketLink>(p.b);
        client->Start();
        server->Start();
    }
    // The next request or notice the server received, waiting up to a few seconds.
    std::unique_ptr<OrvaneDriverPlugInMessage> nextAtServer() {
        for (int i = 0; i < 5; ++i)
            if (std::unique_ptr<OrvaneDriverPlugInMessage> m = server->incoming.WaitForNextMessageInList()) return m;
        return nullptr;
    }
    void answer(const OrvaneDriverPlugInMessage& request, uint32_t value) {
        OrvaneDriverPlugInMessageResponse response(0, &request, 4, &value);
        EXPECT_TRUE(server->SendMessage(&response));
    }
    static uint32_t valueOf(const Response& r) {
        uint32_t v = 0;
        if (r && r->GetDataSize() == 4) std::memcpy(&v, r->GetData(), 4);
        return v;
    }
    std::unique_ptr<SocketLink> client, server;
};

OrvaneDriverPlugInMessageGetProperty makeGet(uint32_t selector) {
    return OrvaneDriverPlugInMessageGetProperty(1, selector, 0, false, 4, nullptr, 0, 0);
}

}  // namespace

TEST_F(Connection, NoticeIsQueuedWithoutWaiting) {
    OrvaneDriverPlugInPropertyChangeMessage notice(3, kbREvantPropertyMicGain, 2, true, true);
    EXPECT_EQ(client->SendRequest(&notice), nullptr);  // needs no answer: not sent as a request
    EXPECT_TRUE(client->SendMessage(&notice));
    auto got = nextAtServer();
    ASSERT_TRUE(got);
    auto* change = dynamic_cast<OrvaneDriverPlugInPropertyChangeMessage*>(got.get());
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->GetSelector(), kbREvantPropertyMicGain);
    EXPECT_EQ(change->GetChannel(), 2u);
    EXPECT_TRUE(change->IsInput());
    EXPECT_TRUE(change->IsStreamProperty());
}

TEST_F(Connection, RequestGetsItsResponseWhileNoticesFlowBack) {
    std::thread responder([&] {
        auto request = nextAtServer();
        ASSERT_TRUE(request);
        // Notices go the other way while the request waits.
        for (uint32_t i = 0; i < 3; ++i) {
            OrvaneDriverPlugInPropertyChangeMessage notice(1, kbREvantPrivateProperty_SorvithCardType, i, false, false);
            (void)server->SendMessage(&notice);
        }
        std::this_thread::sleep_for(300ms);
        answer(*request, 0xC0FFEE);
    });
    auto get = makeGet(kbREvantPropertyMicGain);
    const Response response = client->SendRequest(&get);
    responder.join();
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetIdentifier(), kOrvaneMessageGetPropertyResponse);
    EXPECT_EQ(valueOf(response), 0xC0FFEEu);
    for (uint32_t i = 0; i < 3; ++i) {
        std::unique_ptr<OrvaneDriverPlugInMessage> m(client->incoming.WaitForNextMessageInList());
        ASSERT_TRUE(m);
        auto* change = dynamic_cast<OrvaneDriverPlugInPropertyChangeMessage*>(m.get());
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->GetChannel(), i);
    }
}

TEST_F(Connection, WaitersReadingTheirOwnRepliesLoseNoNoticeAndTheReceiverTakesOverAfter) {
    // The server answers each request after a notice; the client sends request after request, so
    // its waiters read the stream, then stops: a last notice must still arrive, read by the
    // receive thread once the waiters are gone.
    constexpr uint32_t kRequests = 200;
    std::thread responder([&] {
        for (uint32_t i = 0; i < kRequests; ++i) {
            auto request = nextAtServer();
            ASSERT_TRUE(request);
            OrvaneDriverPlugInPropertyChangeMessage notice(1, kbREvantPrivateProperty_SorvithCardType, i, false, false);
            (void)server->SendMessage(&notice);
            answer(*request, i);
        }
        std::this_thread::sleep_for(50ms);
        OrvaneDriverPlugInPropertyChangeMessage last(1, kbREvantPrivateProperty_SorvithCardType, kRequests, false,
                                                     false);
        (void)server->SendMessage(&last);
    });
    for (uint32_t i = 0; i < kRequests; ++i) {
        auto get = makeGet(kbREvantPropertyMicGain);
        const Response response = client->SendRequest(&get);
        ASSERT_TRUE(response) << "request " << i;
        EXPECT_EQ(valueOf(response), i);
    }
    responder.join();
    for (uint32_t i = 0; i <= kRequests; ++i) {
        std::unique_ptr<OrvaneDriverPlugInMessage> m;
        for (int tries = 0; tries < 5 && !m; ++tries) m = client->incoming.WaitForNextMessageInList();
        ASSERT_TRUE(m) << "notice " << i;
        auto* change = dynamic_cast<OrvaneDriverPlugInPropertyChangeMessage*>(m.get());
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->GetChannel(), i);
    }
}

TEST_F(Connection, LateResponseTimesOutAndIsReportedUnknown) {
    frametest::DebugPrinting debug(true);
    auto get = makeGet(1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(client->SendRequest(&get), nullptr);
    auto request = nextAtServer();
    ASSERT_TRUE(request);
    answer(*request, 1);  // too late
    // A second round trip: the receiver handles frames in order, so the late one was seen first.
    std::thread responder([&] {
        auto second = nextAtServer();
        if (second) answer(*second, 2);
    });
    auto get2 = makeGet(2);
    const Response response = client->SendRequest(&get2);
    responder.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(valueOf(response), 2u);
    EXPECT_NE(out.find("Message response timed out"), std::string::npos);
    EXPECT_NE(out.find("Error a response was received for an unknown message!!!"), std::string::npos);
}

TEST_F(Connection, RegistrationWaitsLongerThanAGet) {
    std::thread responder([&] {
        auto request = nextAtServer();
        ASSERT_TRUE(request);
        std::this_thread::sleep_for(1500ms);  // past a get's time-out, well within a registration's
        answer(*request, 42);
    });
    OrvaneDrivePlugInRegistrationMessage reg(0, "daemon", "com.zarn.examples");
    const Response response = client->SendRegistrationMessage(&reg);
    responder.join();
    EXPECT_EQ(valueOf(response), 42u);
    EXPECT_EQ(response ? response->GetIdentifier() : 0, kOrvaneMessageRegistrationResponse);
    EXPECT_EQ(client->GetResponseTimeOut(), 1u);
}

TEST_F(Connection, ConcurrentWaitersReceiveTheirOwnResponses) {
    constexpr int kThreads = 4;
    std::vector<std::thread> senders;
    std::vector<uint32_t> got(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            auto get = makeGet(1000 + t);
            got[t] = valueOf(client->SendRequest(&get));
        });
    std::vector<std::unique_ptr<OrvaneDriverPlugInMessage>> requests;
    for (int t = 0; t < kThreads; ++t) {
        requests.push_back(nextAtServer());
        ASSERT_TRUE(requests.back());
    }
    // Answer in reverse arrival order, each with its own selector as the value.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        answer(**it, static_cast<OrvaneDriverPlugInMessageGetProperty&>(**it).GetSelector());
    for (auto& s : senders) s.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], static_cast<uint32_t>(1000 + t)) << "thread " << t;
}

TEST_F(Connection, PeerCloseWakesWaitersAndFailsLaterRequests) {
    std::atomic<bool> returned{false};
    Response response;
    std::thread waiter([&] {
        OrvaneDrivePlugInRegistrationMessage reg(0, "daemon", nullptr);
        response = client->SendRegistrationMessage(&reg);  // 10 s time-out: only the close can end it early
        returned = true;
    });
    ASSERT_TRUE(nextAtServer());
    server->Close();
    waiter.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(response, nullptr);
    // The receive thread noticed the close: a new request fails without waiting for its time-out.
    for (int i = 0; i < 500 && !client->IsLinkClosed(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(client->IsLinkClosed());
    auto get = makeGet(1);
    EXPECT_EQ(client->SendRequest(&get), nullptr);
}

TEST_F(Connection, DestroyingConnectionReleasesWaitersBeforeItGoes) {
    // Several senders blocked on requests nobody answers; deleting the connection must return
    // them all with no response, and only then free what they touch (checked under the sanitizers).
    constexpr int kThreads = 3;
    std::vector<std::thread> senders;
    std::atomic<int> nullResponses{0};
    SocketLink* raw = client.get();
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, raw] {
            auto get = makeGet(7);
            if (!raw->SendRegistrationMessage(&get)) ++nullResponses;
        });
    for (int t = 0; t < kThreads; ++t) ASSERT_TRUE(nextAtServer());
    client.reset();
    for (auto& s : senders) s.join();
    EXPECT_EQ(nullResponses.load(), kThreads);
}

namespace {

// A hostile or confused peer that writes raw frames on the other end.
class RawPeer : public ::testing::Test {
protected:
    void SetUp() override {
        initializeMessagingSystem();
        Pair p;
        ASSERT_GE(p.a, 0);
        client = std::make_unique<SocketLink>(p.a);
        client->Start();
        peer = p.b;
    }
    void TearDown() override {
        client.reset();
        LinkSocketClose(peer);
    }
    void write(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads one frame the client sent and rebuilds its message.
    std::unique_ptr<OrvaneDriverPlugInMessage> readRequest() {
        uint8_t header[8];
        if (::recv(peer, header, 8, MSG_WAITALL) != 8) return nullptr;
        uint32_t length;
        std::memcpy(&length, header + 4, 4);
        std::vector<char> payload(length);
        if (::recv(peer, payload.data(), length, MSG_WAITALL) != static_cast<ssize_t>(length)) return nullptr;
        return std::unique_ptr<OrvaneDriverPlugInMessage>(static_cast<OrvaneDriverPlugInMessage*>(
            Transportable::Unpack(payload.data(), static_cast<int>(length)).release()));
    }
    // A get of selector 5 sent by the client on a thread of its own, which waits for the response
    // (into *response); sent as a registration message when asked.
    std::thread sendGet(Response* response, bool asRegistration = false) {
        return std::thread([this, response, asRegistration] {
            auto get = makeGet(5);
            *response = asRegistration ? client->SendRegistrationMessage(&get) : client->SendRequest(&get);
        });
    }
    static std::vector<uint8_t> packedOf(Transportable& t) {
        const LinkPayload b = t.AllocateAndPack();
        const auto* bytes = static_cast<const uint8_t*>(b.get());
        return std::vector<uint8_t>(bytes, bytes + t.GetTotalPackedSize());
    }
    std::unique_ptr<SocketLink> client;
    int peer = -1;
};

}  // namespace

TEST_F(RawPeer, ResponseAfterGarbageAndOversizedLengthStillArrives) {
    Response response;
    std::thread sender = sendGet(&response, true);
    auto request = readRequest();
    ASSERT_TRUE(request);
    const uint32_t v = 99;
    OrvaneDriverPlugInMessageResponse answerMsg(0, request.get(), 4, &v);
    ::testing::internal::CaptureStdout();
    write(frametest::concat({frametest::bytes("junk"), frametest::frame({}, false, false, 0xFFFFFFF8),
                             frametest::frame(packedOf(answerMsg))}));
    sender.join();
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(response, nullptr);
    uint32_t got = 0;
    std::memcpy(&got, response->GetData(), 4);
    EXPECT_EQ(got, 99u);
}

TEST_F(RawPeer, MismatchedClassAndIdentifierIsDropped) {
    Response response;
    std::thread sender = sendGet(&response);
    auto request = readRequest();
    ASSERT_TRUE(request);
    // A bare message claiming to be the get's response (identifier 6, class 1): were it taken as a
    // response it would be read past its end.
    frametest::DebugPrinting debug(true);
    OrvaneDriverPlugInMessage fake(kOrvaneMessageGetPropertyResponse);
    auto bytes = packedOf(fake);
    const uint32_t uid = request->GetUniqueID();
    std::memcpy(bytes.data() + 12, &uid, 4);
    ::testing::internal::CaptureStdout();
    write(frametest::frame(bytes));
    sender.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(response, nullptr);
    EXPECT_NE(out.find("Dropping message of class 1 with identifier 6"), std::string::npos);
}

// Without debug printing the link reports nothing, whatever the peer sends: it runs inside other
// programs, and a peer sending garbage must not fill their output.
TEST_F(RawPeer, WithoutDebugPrintingNothingIsPrinted) {
    frametest::DebugPrinting debug(false);
    ::testing::internal::CaptureStdout();
    Response response;
    std::thread sender = sendGet(&response);  // times out
    auto request = readRequest();
    ASSERT_TRUE(request);
    const uint32_t v = 1;
    OrvaneDriverPlugInMessageResponse stranger(0, request.get(), 4, &v);
    auto forOther = packedOf(stranger);
    const uint32_t otherPid = GetOrvaneDriverPlugInMessageSystemPID() + 1;
    std::memcpy(forOther.data() + 32, &otherPid, 4);
    OrvaneDriverPlugInMessage bare(kOrvaneMessageGetPropertyResponse);
    write(frametest::concat({frametest::bytes("junk"), frametest::frame({}, false, false, 0xFFFFFFF8),
                             frametest::frame(packedOf(bare)), frametest::frame(forOther)}));
    sender.join();
    // A late answer to the timed-out request, and a round trip to know it was handled.
    OrvaneDriverPlugInMessageResponse late(0, request.get(), 4, &v);
    write(frametest::frame(packedOf(late)));
    std::thread again([&] {
        auto get = makeGet(6);
        (void)client->SendRequest(&get);
    });
    auto second = readRequest();
    ASSERT_TRUE(second);
    OrvaneDriverPlugInMessageResponse answer(0, second.get(), 4, &v);
    write(frametest::frame(packedOf(answer)));
    again.join();
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(RawPeer, ResponseForAnotherProcessIsNotDelivered) {
    Response response;
    std::thread sender = sendGet(&response);
    auto request = readRequest();
    ASSERT_TRUE(request);
    const uint32_t v = 1;
    OrvaneDriverPlugInMessageResponse answerMsg(0, request.get(), 4, &v);
    auto bytes = packedOf(answerMsg);
    frametest::DebugPrinting debug(true);
    const uint32_t otherPid = GetOrvaneDriverPlugInMessageSystemPID() + 1;
    std::memcpy(bytes.data() + 32, &otherPid, 4);
    ::testing::internal::CaptureStdout();
    write(frametest::frame(bytes));
    sender.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(response, nullptr);
    EXPECT_NE(out.find("unknown message"), std::string::npos);
}

namespace {
// A connection whose receive side never runs: only its destructor can release a waiting sender.
class SendOnlyLink : public BiDirConnection {
public:
    explicit SendOnlyLink(int fd) : BiDirConnection(false), m_fd(fd) {}
    ~SendOnlyLink() override {
        LinkSocketShutDown(m_fd);
        MessageTX::waitForShutDown();
    }
    void Start() { ASSERT_TRUE(StartTX()); }
    int ReceiveData(void*, int) override { return -1; }
    int TransmitData(void* data, int size) override { return LinkSocketSend(m_fd, data, size); }

private:
    int m_fd;
};
}  // namespace

TEST(ConnectionDestructor, WakesWaitersAndWaitsForThemToLeave) {
    initializeMessagingSystem();
    Pair p;
    ASSERT_GE(p.a, 0);
    auto link = std::make_unique<SendOnlyLink>(p.a);
    link->Start();
    SendOnlyLink* raw = link.get();
    constexpr int kThreads = 3;
    std::atomic<int> nullResponses{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, raw] {
            OrvaneDrivePlugInRegistrationMessage reg(0, "daemon", nullptr);
            if (!raw->SendRegistrationMessage(&reg)) ++nullResponses;  // 10 s unless the destructor ends it
        });
    // Each request is registered before its frame is written: once all frames arrived, all wait.
    const size_t frameBytes = 8 + 47;
    std::vector<char> sink(frameBytes * kThreads);
    ASSERT_EQ(recv(p.b, sink.data(), sink.size(), MSG_WAITALL), static_cast<ssize_t>(sink.size()));
    link.reset();  // must release all three before anything they touch is freed
    for (auto& s : senders) s.join();
    EXPECT_EQ(nullResponses.load(), kThreads);
    LinkSocketClose(p.a);
    LinkSocketClose(p.b);
}

TEST_F(Connection, InterruptedCallsAreRetriedNotTakenAsClosedLink) {
    // A handler installed without SA_RESTART makes blocked recv/send calls fail with EINTR.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    std::atomic<bool> stop{false};
    std::thread interrupter([&] {
        while (!stop) {
            kill(getpid(), SIGUSR1);
            std::this_thread::sleep_for(200us);
        }
    });
    std::thread responder([&] {
        for (int i = 0; i < 50; ++i) {
            auto request = nextAtServer();
            if (!request) return;
            answer(*request, static_cast<uint32_t>(i));
        }
    });
    int answered = 0;
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(1ms);  // let the receive threads block, to be interrupted
        auto get = makeGet(1);
        if (valueOf(client->SendRequest(&get)) == static_cast<uint32_t>(i)) ++answered;
    }
    stop = true;
    interrupter.join();
    responder.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(answered, 50);
    EXPECT_FALSE(client->IsLinkClosed());
    EXPECT_FALSE(server->IsLinkClosed());
}

namespace {
long VoluntarySwitches(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}
}  // namespace

// A thread waiting for input sleeps through its peer reading what the same socket sent: a receive
// thread woken by each frame a client reads costs a context switch per notice for nothing.
TEST(LinkSocketReceive, SleepsWhileThePeerReadsWhatThisSocketSent) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::atomic<pid_t> tid{0};
    std::atomic<int> received{0};
    std::thread reader([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        char byte;
        received = LinkSocketReceive(sv[0], &byte, 1);
    });
    while (tid == 0) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);   // asleep in its wait
    constexpr int kFrames = 200;
    const long before = VoluntarySwitches(tid);
    for (int i = 0; i < kFrames; ++i) {
        char frame[64] = {};
        ASSERT_EQ(LinkSocketSend(sv[0], frame, sizeof frame), int(sizeof frame));
        ASSERT_EQ(LinkSocketReceive(sv[1], frame, sizeof frame), int(sizeof frame));
    }
    const long after = VoluntarySwitches(tid);
    char one = 1;
    ASSERT_EQ(LinkSocketSend(sv[1], &one, 1), 1);
    reader.join();
    EXPECT_EQ(received.load(), 1);
    ASSERT_GE(before, 0);
    EXPECT_LT(after - before, kFrames / 4) << "the waiting reader was woken by the peer's reads";
    LinkSocketClose(sv[0]);
    LinkSocketClose(sv[1]);
}
