// Frames: checksum vectors, parsing with resync, length bounds, and the send queue's priority order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "Software/Messaging/CRC.h"
#include "Software/Messaging/FrameFormat.h"
#include "Software/Messaging/MessageRX.h"
#include "Software/Messaging/MessageTX.h"
#include "Software/Messaging/tests/FrameTestSupport.h"

using frametest::bytes;
using frametest::concat;
using frametest::frame;

namespace {

class Collector : public MessageRX {
public:
    ~Collector() override { waitForShutDown(); }
    void HandleMessageReceived(const void* payload, unsigned int size) override {
        const auto* p = static_cast<const uint8_t*>(payload);
        got.emplace_back(p, p + size);
    }
    int ReceiveData(void*, int) override { return -1; }
    using MessageRX::FeedForTest;
    std::vector<std::vector<uint8_t>> got;
};

size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(CRC, KnownVectors) {
    unsigned int crc = 0;
    for (unsigned char c : std::string("123456789")) crc = CRC::CalcCrc8(crc, c);
    EXPECT_EQ(crc & 0xFFFF, 0x31C3u);

    CRC header = FrameFormat::HeaderCRC(28);
    EXPECT_EQ(header.GetCRC(), 0x7F30);
    EXPECT_EQ(header.AccumulatorB() & 0xFFFF, 0x4D29u);
    EXPECT_TRUE(header.IsGood(0x7F30));
    EXPECT_TRUE(header.IsGood(0x4D29));
    EXPECT_FALSE(header.IsGood(0x7F31));

    struct Case { const char* name; std::vector<uint8_t> payload; uint16_t want; };
    const Case cases[] = {
        {"abc", bytes("abc"), 0x8414},
        {"SignWidenedMiddleByte", {0x61, 0x80, 0x63}, 0x2E80},
        {"abcdWholeWord", bytes("abcd"), 0x40D7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameFormat::PayloadCRC(c.payload.data(), static_cast<uint32_t>(c.payload.size())).GetCRC(), c.want)
            << c.name;
    CRC reset = FrameFormat::HeaderCRC(28);
    reset.Reset();
    EXPECT_EQ(reset.GetCRC(), 0);
}

TEST(CRC, SixBytePayloadAddsSignWidenedTailWord) {
    // Two whole-word-less tail bytes: the tail word is b0<<24 | widen(b1)<<16.
    const std::vector<uint8_t> p = {1, 2, 3, 4, 0x10, 0x90};
    CRC manual;
    uint32_t w;
    std::memcpy(&w, p.data(), 4);
    manual.Add(w);
    manual.Add(0xFF900000u);  // widened 0x90 fills bits 31-16, hiding b0
    EXPECT_EQ(FrameFormat::PayloadCRC(p.data(), 6).GetCRC(), manual.GetCRC());
    CRC unwidened;
    unwidened.Add(w);
    unwidened.Add(0x10900000u);
    EXPECT_NE(FrameFormat::PayloadCRC(p.data(), 6).GetCRC(), unwidened.GetCRC());
}

struct ParseCase {
    const char* name;
    std::vector<std::vector<uint8_t>> reads;   // each element arrives in one read
    std::vector<std::vector<uint8_t>> want;    // payloads delivered, in order
    std::vector<std::pair<std::string, size_t>> reports;  // a printed line and how often it appears
};

class FrameParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FrameParse, DeliversExpectedPayloads) {
    const ParseCase& c = GetParam();
    // The same bytes with debug printing off and on: the same payloads; the reports only when on.
    for (const bool printing : {false, true}) {
        frametest::DebugPrinting debug(printing);
        Collector rx;
        ::testing::internal::CaptureStdout();
        for (const auto& r : c.reads) rx.FeedForTest(r.data(), static_cast<unsigned int>(r.size()));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(rx.got, c.want) << "printing " << printing;
        if (!printing) {
            EXPECT_EQ(out, "");
            continue;
        }
        for (const auto& [line, n] : c.reports) EXPECT_EQ(countOf(out, line), n) << line << "\nin:\n" << out;
    }
}


static std::vector<std::vector<uint8_t>> split1(const std::vector<uint8_t>& b) {
    std::vector<std::vector<uint8_t>> out;
    for (uint8_t x : b) out.push_back({x});
    return out;
}

static std::vector<uint8_t> payloadOf(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
    return p;
}

static std::vector<uint8_t> damagedPayloadCRC(const std::vector<uint8_t>& payload) {
    auto f = frame(payload, true);
    f.back() ^= 0x5A;
    f[f.size() - 2] ^= 0xA5;
    return f;
}

static std::vector<uint8_t> damagedHeaderCRC(const std::vector<uint8_t>& payload) {
    auto f = frame(payload, true);
    f[8] ^= 0x11;
    f[9] ^= 0x22;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameParse,
    ::testing::Values(
        ParseCase{"GarbageThenFrameInOneRead",
                  {concat({bytes("xxxxx"), frame(bytes("hello"))})},
                  {bytes("hello")},
                  {{"RX Symbol not at buffer start, dropping 5 bytes", 1}, {"No sync symbol", 0}}},
        ParseCase{"GarbageAloneCutToLastThree",
                  {bytes("xxxxx"), frame(bytes("hello"))},
                  {bytes("hello")},
                  {{"No sync symbol, seeking, dropping 2 bytes", 1},
                   {"RX Symbol not at buffer start, dropping 3 bytes", 1}}},
        ParseCase{"TwoFramesInOneRead",
                  {concat({frame(bytes("one")), frame(bytes("two!"), true)})},
                  {bytes("one"), bytes("two!")},
                  {{"DROPPING", 0}}},
        ParseCase{"FrameSplitIntoOneByteReads", split1(frame(payloadOf(300), true)), {payloadOf(300)}, {{"DROPPING", 0}}},
        ParseCase{"DamagedPayloadCRCDropsWholeFrame",
                  {concat({damagedPayloadCRC(bytes("bad!!")), frame(bytes("good"))})},
                  {bytes("good")},
                  {{"Message CRC error dropping 17 bytes", 1}}},
        ParseCase{"DamagedHeaderCRCDropsTenBytes",
                  {concat({damagedHeaderCRC(bytes("bad")), frame(bytes("good"))})},
                  {bytes("good")},
                  {{"HeaderCRC error, dropping 10 bytes", 1}}},
        ParseCase{"OtherByteOrderSenderPlain", {frame(payloadOf(28), false, true)}, {payloadOf(28)}, {{"DROPPING", 0}}},
        ParseCase{"OtherByteOrderSenderWithCRC", {frame(payloadOf(31), true, true)}, {payloadOf(31)}, {{"DROPPING", 0}}},
        ParseCase{"LargestPlainPayload", {frame(payloadOf(4088))}, {payloadOf(4088)}, {{"DROPPING", 0}}},
        ParseCase{"LargestCRCPayload", {frame(payloadOf(4084), true)}, {payloadOf(4084)}, {{"DROPPING", 0}}},
        // A length one past the limit, or one that would wrap 32-bit arithmetic, is a lost sync:
        // the magic is dropped and the next real frame still arrives.
        ParseCase{"LengthOnePastLimitResyncs",
                  {concat({frame({}, false, false, 4089), frame(bytes("next"))})},
                  {bytes("next")},
                  {{"Frame length 4089 exceeds 4088", 1}}},
        ParseCase{"CRCLengthOnePastLimitResyncs",
                  {concat({frame({}, true, false, 4085), frame(bytes("next"))})},
                  {bytes("next")},
                  {{"Frame length 4085 exceeds 4084", 1}}},
        ParseCase{"WrappingLengthResyncs",
                  {concat({frame({}, false, false, 0xFFFFFFFA), frame(bytes("next"))})},
                  {bytes("next")},
                  {{"exceeds 4088", 1}}}),
    [](const auto& i) { return std::string(i.param.name); });

namespace {

// A transport that records frames and can hold the send thread inside its first write.
class GatedTransport : public MessageTX {
public:
    explicit GatedTransport(bool withCRC) : MessageTX(withCRC) {}
    ~GatedTransport() override {
        open();
        waitForShutDown();
    }
    int TransmitData(void* data, int size) override {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return gateOpen || failNext; });
        if (failNext) return -1;
        auto* p = static_cast<uint8_t*>(data);
        wire.insert(wire.end(), p, p + size);
        ++writes;
        writers.push_back(std::this_thread::get_id());
        cv.notify_all();
        return size;
    }
    bool waitParked() {
        for (int i = 0; i < 10000; ++i) {
            if (SendThreadParks() > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return entered; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m);
        gateOpen = true;
        cv.notify_all();
    }
    void waitBytes(size_t n) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return wire.size() >= n; });
    }
    // False when fewer than n bytes arrived in a time that only a lost frame exceeds.
    bool waitBytesBounded(size_t n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return wire.size() >= n; });
    }
    // First byte of each payload on the wire so far.
    std::vector<uint8_t> tags() {
        std::lock_guard<std::mutex> lock(m);
        Collector rx;
        rx.FeedForTest(wire.data(), static_cast<unsigned int>(wire.size()));
        std::vector<uint8_t> order;
        for (const auto& p : rx.got) order.push_back(p[0]);
        return order;
    }
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, gateOpen = false, failNext = false;
    int writes = 0;
    std::vector<uint8_t> wire;
    std::vector<std::thread::id> writers;
};

LinkPayload block(uint8_t tag, size_t n) {
    LinkPayload p(std::malloc(n));
    std::memset(p.get(), tag, n);
    return p;
}

}  // namespace

TEST(MessageTX, SendsByPriorityThenQueueOrder) {
    GatedTransport tx(false);
    ASSERT_TRUE(tx.StartTX());
    ASSERT_TRUE(tx.SendMessage(block(0xEE, 4), 4, 9));  // occupies the send thread
    tx.waitEntered();
    const std::pair<uint8_t, int> queued[] = {{1, 1}, {2, 5}, {3, 5}, {4, 3}};
    for (auto [tag, prio] : queued) ASSERT_TRUE(tx.SendMessage(block(tag, 4), 4, prio));
    tx.open();
    tx.waitBytes(5 * 12);
    Collector rx;
    rx.FeedForTest(tx.wire.data(), static_cast<unsigned int>(tx.wire.size()));
    std::vector<uint8_t> order;
    for (const auto& p : rx.got) order.push_back(p[0]);
    EXPECT_EQ(order, (std::vector<uint8_t>{0xEE, 2, 3, 4, 1}));
}

// A direct frame takes what its thread queued meanwhile along in the same write, in priority order:
// queued frames of its priority or more first, then itself, then the rest.
TEST(MessageTX, DirectFrameCarriesFramesItsThreadQueuedInPriorityOrder) {
    GatedTransport tx(false);
    tx.open();
    ASSERT_TRUE(tx.StartTX());
    ASSERT_TRUE(tx.waitParked());  // a send thread still starting would take the queued frames itself
    {
        MessageTX::DeferredWake defer(tx);
        const std::pair<uint8_t, int> queued[] = {{1, 1}, {2, 1}, {5, 5}, {6, 4}};
        for (auto [tag, prio] : queued) ASSERT_TRUE(tx.SendMessage(block(tag, 4), 4, prio));
        ASSERT_TRUE(tx.SendMessageDirect(block(4, 4), 4, 4));
    }
    ASSERT_TRUE(tx.waitBytesBounded(5 * 12));
    EXPECT_EQ(tx.tags(), (std::vector<uint8_t>{5, 6, 4, 1, 2}));
    std::lock_guard<std::mutex> lock(tx.m);
    EXPECT_EQ(tx.writes, 1);
    EXPECT_EQ(tx.writers.front(), std::this_thread::get_id());
}

// What a deferring thread queued and did not send itself still leaves, on the send thread; so
// does a direct frame queued behind more higher-priority frames than one write carries.
TEST(MessageTX, FramesLeftByADeferringThreadReachTheSendThread) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, int>> queued;  // tag, priority; 4000-byte payloads
        bool direct;                                  // then a direct 4-byte frame, tag 9, priority 4
        std::vector<uint8_t> order;
    };
    const Case cases[] = {
        {"NoDirectFrame", {{1, 1}, {2, 1}}, false, {1, 2}},
        {"DirectBehindMoreThanABatch", {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 1}}, true, {1, 2, 3, 4, 5, 9, 6}},
    };
    for (const auto& c : cases) {
        GatedTransport tx(false);
        tx.open();
        ASSERT_TRUE(tx.StartTX());
        size_t bytes = 0;
        {
            MessageTX::DeferredWake defer(tx);
            for (auto [tag, prio] : c.queued) {
                ASSERT_TRUE(tx.SendMessage(block(tag, 4000), 4000, prio)) << c.name;
                bytes += 4008;
            }
            if (c.direct) {
                ASSERT_TRUE(tx.SendMessageDirect(block(9, 4), 4, 4)) << c.name;
                bytes += 12;
            }
        }
        ASSERT_TRUE(tx.waitBytesBounded(bytes)) << c.name;
        EXPECT_EQ(tx.tags(), c.order) << c.name;
    }
}

TEST(MessageTX, RefusesBadArgumentsAndOversizedFrames) {
    GatedTransport plain(false), crc(true);
    struct Case { const char* name; MessageTX* tx; int size; int priority; bool ok; };
    const Case cases[] = {
        {"PlainAtLimit", &plain, 4088, 1, true},    {"PlainOnePast", &plain, 4089, 1, false},
        {"CRCAtLimit", &crc, 4084, 1, true},        {"CRC4088Refused", &crc, 4088, 1, false},
        {"ZeroSize", &plain, 0, 1, false},          {"NegativePriority", &plain, 4, -1, false},
    };
    ::testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        // Taken either way: a refused buffer is freed (the leak checker sees one that is not).
        EXPECT_EQ(c.tx->SendMessage(block(1, c.size > 0 ? c.size : 1), c.size, c.priority), c.ok) << c.name;
    }
    EXPECT_FALSE(plain.SendMessage(nullptr, 4, 1));
    ::testing::internal::GetCapturedStdout();
}

TEST(MessageTX, TransportFailureEndsThreadAndRefusesLaterFrames) {
    frametest::DebugPrinting debug(true);
    GatedTransport tx(false);
    tx.failNext = true;
    ASSERT_TRUE(tx.StartTX());
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(tx.SendMessage(block(1, 4), 4, 1));
    // Once the thread has failed, nothing more is queued (nothing would ever send it).
    bool refused = false;
    for (int i = 0; i < 2000 && !refused; ++i) {
        if (!tx.SendMessage(block(2, 4), 4, 1)) {
            refused = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(refused);
    EXPECT_NE(out.find("MessageTX::TXThread ERROR:"), std::string::npos);
}

TEST(MessageTX, QueueOfAPeerThatStopsReadingIsBounded) {
    GatedTransport tx(false);
    ASSERT_TRUE(tx.StartTX());
    ASSERT_TRUE(tx.SendMessage(block(0xEE, 4), 4, 9));  // the send thread blocks in the transport
    tx.waitEntered();
    for (size_t i = 0; i < MessageTX::kMaxQueuedFrames; ++i) ASSERT_TRUE(tx.SendMessage(block(1, 4), 4, 1)) << i;
    EXPECT_FALSE(tx.SendMessage(block(2, 4), 4, 1));  // refused (and freed)
    // A frame that outranks the queued ones (a response behind notices) still gets in; the newest
    // low-priority frame makes room.
    ASSERT_TRUE(tx.SendMessage(block(0x55, 4), 4, 5));
    // Once the peer reads again, everything queued leaves and the queue takes frames again.
    tx.open();
    tx.waitBytes((MessageTX::kMaxQueuedFrames + 1) * 12);
    EXPECT_TRUE(tx.SendMessage(block(3, 4), 4, 1));
    tx.waitBytes((MessageTX::kMaxQueuedFrames + 2) * 12);
    std::lock_guard<std::mutex> lock(tx.m);
    ASSERT_GE(tx.wire.size(), 3 * 12u);
    EXPECT_EQ(tx.wire[8], 0xEE);   // the frame being written when the queue filled
    EXPECT_EQ(tx.wire[20], 0x55);  // then the higher-priority frame, ahead of every notice
    EXPECT_EQ(tx.wire[32], 1);
}

TEST(MessageTX, FramesWithCRCsParseBack) {
    GatedTransport tx(true);
    tx.open();
    ASSERT_TRUE(tx.StartTX());
    const std::vector<size_t> sizes = {1, 2, 3, 4, 5, 6, 7, 64, 4084};
    size_t expectBytes = 0;
    for (size_t n : sizes) {
        LinkPayload b(std::malloc(n));
        for (size_t i = 0; i < n; ++i) static_cast<uint8_t*>(b.get())[i] = static_cast<uint8_t>(0x80 + i * 13);
        ASSERT_TRUE(tx.SendMessage(std::move(b), static_cast<int>(n), 1));
        expectBytes += n + 12;
    }
    tx.waitBytes(expectBytes);
    Collector rx;
    ::testing::internal::CaptureStdout();
    rx.FeedForTest(tx.wire.data(), static_cast<unsigned int>(tx.wire.size()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("error"), std::string::npos);
    ASSERT_EQ(rx.got.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        ASSERT_EQ(rx.got[i].size(), sizes[i]);
        for (size_t k = 0; k < sizes[i]; ++k) ASSERT_EQ(rx.got[i][k], static_cast<uint8_t>(0x80 + k * 13));
    }
}

namespace {

// A transport that can also write without waiting, with room for `room` bytes (then 0 per call).
class NoWaitTransport : public GatedTransport {
public:
    NoWaitTransport() : GatedTransport(false) {}
    bool CanTransmitNoWait() const override { return true; }
    int TransmitDataNoWait(void* data, int size) override {
        std::lock_guard<std::mutex> lock(m);
        if (noWaitFails) return -1;
        const int n = std::min(room, size);
        auto* p = static_cast<uint8_t*>(data);
        wire.insert(wire.end(), p, p + n);
        room -= n;
        noWaitWriters.push_back(std::this_thread::get_id());
        cv.notify_all();
        return n;
    }
    int room = 1 << 20;
    bool noWaitFails = false;
    std::vector<std::thread::id> noWaitWriters;
};

}  // namespace

// A frame for an idle peer is written by the sender itself; what the peer has no room for is left
// to the send thread, so the sender never waits, and frames stay whole and in order.
TEST(MessageTX, IdleQueueWritesWithoutWaitingAndHandsTheRestToTheSendThread) {
    struct Case {
        const char* name;
        int room;                  // bytes the peer takes without waiting
        bool sendThreadWrites;     // whether the send thread had to finish
    };
    const Case cases[] = {{"RoomForAll", 1 << 20, false}, {"RoomForPartOfTheFirst", 5, true}, {"NoRoom", 0, true}};
    for (const auto& c : cases) {
        NoWaitTransport tx;
        tx.room = c.room;
        ASSERT_TRUE(tx.StartTX());
        ASSERT_TRUE(tx.waitParked()) << c.name;
        // The send thread's own writes wait at the gate: the sender must return regardless.
        ASSERT_TRUE(tx.SendMessage(block(1, 4), 4, 1)) << c.name;
        ASSERT_TRUE(tx.SendMessage(block(2, 4), 4, 1)) << c.name;
        if (c.sendThreadWrites) {
            tx.waitEntered();
            tx.open();
        }
        ASSERT_TRUE(tx.waitBytesBounded(2 * 12)) << c.name;
        EXPECT_EQ(tx.tags(), (std::vector<uint8_t>{1, 2})) << c.name;
        std::lock_guard<std::mutex> lock(tx.m);
        EXPECT_EQ(tx.writes > 0, c.sendThreadWrites) << c.name;
        ASSERT_FALSE(tx.noWaitWriters.empty()) << c.name;
        EXPECT_EQ(tx.noWaitWriters.front(), std::this_thread::get_id()) << c.name;
    }
}

TEST(MessageTX, FailedWriteWithoutWaitingEndsTheLink) {
    frametest::DebugPrinting debug(true);
    NoWaitTransport tx;
    tx.noWaitFails = true;
    tx.open();
    ASSERT_TRUE(tx.StartTX());
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(tx.SendMessage(block(1, 4), 4, 1));  // taken, and lost with the link
    EXPECT_FALSE(tx.SendMessage(block(2, 4), 4, 1));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("MessageTX::SendMessage ERROR"), std::string::npos);
    std::lock_guard<std::mutex> lock(tx.m);
    EXPECT_TRUE(tx.wire.empty());
}

// Several frames for an idle peer leave in one write on the calling thread; what does not fit one
// write, or what the peer has no room for, is finished by the send thread, in order; frames the
// queue refuses are skipped.
TEST(MessageTX, SeveralFramesLeaveInOneWriteAndTheRestReachesTheSendThread) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint32_t>> frames;  // tag, payload size
        int room;
        int noWaitWrites;       // writes made by the caller
        bool sendThreadWrites;  // whether the send thread had to finish
    };
    const Case cases[] = {
        {"SmallFrames", {{1, 40}, {2, 40}, {3, 40}}, 1 << 20, 1, false},
        {"MoreThanOneWrite", {{1, 4000}, {2, 4000}, {3, 4000}, {4, 4000}, {5, 4000}}, 1 << 20, 1, true},
        {"NoRoom", {{1, 40}, {2, 40}}, 0, 1, true},
        {"RefusedFrameSkipped", {{1, 40}, {2, 5000}, {3, 40}}, 1 << 20, 1, false},
    };
    for (const auto& c : cases) {
        NoWaitTransport tx;
        tx.room = c.room;
        ASSERT_TRUE(tx.StartTX());
        ASSERT_TRUE(tx.waitParked()) << c.name;
        std::vector<std::vector<uint8_t>> bytes;
        std::vector<MessageTX::PayloadView> views;
        size_t wire = 0;
        std::vector<uint8_t> order;
        for (auto [tag, size] : c.frames) bytes.emplace_back(size, tag);
        for (const auto& b : bytes) {
            views.push_back({b.data(), uint32_t(b.size()), 1});
            if (b.size() > 4088) continue;
            wire += b.size() + 8;
            order.push_back(b[0]);
        }
        EXPECT_EQ(tx.SendMessages(views.data(), views.size()), order.size()) << c.name;
        bytes.clear();  // the caller keeps its buffers: nothing may point into them any more
        if (c.sendThreadWrites) {
            tx.waitEntered();
            tx.open();
        }
        ASSERT_TRUE(tx.waitBytesBounded(wire)) << c.name;
        EXPECT_EQ(tx.tags(), order) << c.name;
        std::lock_guard<std::mutex> lock(tx.m);
        EXPECT_EQ(int(tx.noWaitWriters.size()), c.noWaitWrites) << c.name;
        EXPECT_EQ(tx.writes > 0, c.sendThreadWrites) << c.name;
        for (const auto& id : tx.noWaitWriters) EXPECT_EQ(id, std::this_thread::get_id()) << c.name;
    }
}

// While a worker defers, frames that other threads queue on its half (single or several) are
// neither written nor handed to the send thread: they leave after its direct frame, in one write.
TEST(MessageTX, FramesOfOtherThreadsWaitForTheDeferringWorkersDirectFrame) {
    NoWaitTransport tx;
    tx.open();
    ASSERT_TRUE(tx.StartTX());
    ASSERT_TRUE(tx.waitParked());
    {
        MessageTX::DeferredWake defer(tx);
        std::thread other([&] {
            ASSERT_TRUE(tx.SendMessage(block(1, 4), 4, 1));
            const std::vector<uint8_t> two(4, 2), three(4, 3);
            const MessageTX::PayloadView views[] = {{two.data(), 4, 1}, {three.data(), 4, 1}};
            EXPECT_EQ(tx.SendMessages(views, 2), 2u);
        });
        other.join();
        {
            std::lock_guard<std::mutex> lock(tx.m);
            EXPECT_TRUE(tx.wire.empty());
        }
        ASSERT_TRUE(tx.SendMessageDirect(block(9, 4), 4, 4));
    }
    ASSERT_TRUE(tx.waitBytesBounded(4 * 12));
    EXPECT_EQ(tx.tags(), (std::vector<uint8_t>{9, 1, 2, 3}));
    std::lock_guard<std::mutex> lock(tx.m);
    EXPECT_EQ(tx.writes, 1);
    EXPECT_TRUE(tx.noWaitWriters.empty());
}

// Frames only queued make no write and wake no thread until they are flushed; the flush writes
// them on the calling thread in one write (what the peer has no room for goes through the send
// thread) or leaves them to a deferring worker's direct frame; a frame sent before the flush
// follows them.
TEST(MessageTX, QueuedFramesWaitForTheFlushAndKeepTheirOrder) {
    struct Case {
        const char* name;
        int room;               // bytes the peer takes without waiting
        bool deferring;         // a worker's DeferredWake is alive during the flush
        bool sendFirst;         // one more frame sent (not queued) instead of the flush
        std::vector<uint8_t> order;
        int noWaitWrites;       // writes by the flushing thread
        bool sendThreadWrites;  // whether the send thread had to write
    };
    const Case cases[] = {
        {"Idle", 1 << 20, false, false, {1, 2, 3}, 1, false},
        {"NoRoom", 0, false, false, {1, 2, 3}, 1, true},
        {"SentFrameFollows", 1 << 20, false, true, {1, 2, 3, 4}, 0, true},
        {"DeferringWorkerTakesThem", 1 << 20, true, false, {9, 1, 2, 3}, 0, true},
    };
    for (const auto& c : cases) {
        NoWaitTransport tx;
        tx.room = c.room;
        ASSERT_TRUE(tx.StartTX());
        ASSERT_TRUE(tx.waitParked()) << c.name;
        std::vector<std::vector<uint8_t>> bytes = {std::vector<uint8_t>(40, 1), std::vector<uint8_t>(40, 2),
                                                   std::vector<uint8_t>(40, 3)};
        std::vector<MessageTX::PayloadView> views;
        for (const auto& b : bytes) views.push_back({b.data(), uint32_t(b.size()), 1});
        EXPECT_EQ(tx.QueueMessages(views.data(), views.size()), 3u) << c.name;
        bytes.clear();  // copies were queued
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            std::lock_guard<std::mutex> lock(tx.m);
            EXPECT_TRUE(tx.wire.empty()) << c.name;
            EXPECT_FALSE(tx.entered) << c.name << ": the send thread was woken";
        }
        if (c.deferring) {
            MessageTX::DeferredWake defer(tx);
            tx.FlushQueued();
            {
                std::lock_guard<std::mutex> lock(tx.m);
                EXPECT_TRUE(tx.wire.empty()) << c.name;
            }
            tx.open();
            ASSERT_TRUE(tx.SendMessageDirect(block(9, 40), 40, 4)) << c.name;
        } else {
            if (c.sendFirst)
                ASSERT_TRUE(tx.SendMessage(block(4, 40), 40, 1)) << c.name;
            else
                tx.FlushQueued();
            if (c.sendThreadWrites) {
                tx.waitEntered();
                tx.open();
            }
        }
        ASSERT_TRUE(tx.waitBytesBounded(c.order.size() * 48)) << c.name;
        EXPECT_EQ(tx.tags(), c.order) << c.name;
        std::lock_guard<std::mutex> lock(tx.m);
        EXPECT_EQ(int(tx.noWaitWriters.size()), c.noWaitWrites) << c.name;
        EXPECT_EQ(tx.writes > 0, c.sendThreadWrites) << c.name;
        for (const auto& id : tx.noWaitWriters) EXPECT_EQ(id, std::this_thread::get_id()) << c.name;
    }
}
