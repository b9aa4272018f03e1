// The daemon-side object tree and its device and stream nodes, and the mic-gain queue.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonStatus.h"
#include "daemon/NonCADeviceObject.h"
#include "daemon/NonCAStreamObject.h"
#include "daemon/setMicGainQueue.h"
#include "platform/base/CoreAudioTypes.h"


namespace {
// Holds a copy of the payload, because the response it came from is freed when Get() returns.
struct Answer {
    uint32_t status;
    std::vector<uint8_t> data;
};

// Asks a node directly, without going through a lookup by ID. An empty optional means the node
// gave no response at all, which differs from a response with an error status or without data.
std::optional<Answer> Get(DaemonDeviceController& node, uint32_t selector, bool input = false, uint32_t element = 0,
                          bool info = false) {
    OrvaneDriverPlugInMessageGetProperty msg(0, selector, element, input, 4096, nullptr, 0, 0);
    // The same message type serves both questions; the identifier has to match the method called
    // below.
    if (info) msg.SetIdentifier(kOrvaneMessageGetPropertyInfo);
    // The node hands over ownership of the response, so it is wrapped at once and freed on each
    // return path.
    std::unique_ptr<OrvaneDriverPlugInMessageResponse> r(info ? node.GetPropertyInfo(&msg) : node.GetProperty(&msg));
    if (!r) return std::nullopt;
    const auto* d = static_cast<const uint8_t*>(r->GetData());
    return Answer{r->GetStatus(), d ? std::vector<uint8_t>(d, d + r->GetDataSize()) : std::vector<uint8_t>{}};
}

// Copies the bytes because a payload offset need not be aligned. The offset is not checked: the
// payload must hold at least at + 4 bytes, which is why tests assert the size first where they
// can.
uint32_t Word(const std::vector<uint8_t>& d, size_t at) {
    uint32_t v = 0;
    memcpy(&v, d.data() + at, 4);
    return v;
}

// Gives the device a UID, which its streams need to build theirs; a plain NonCADeviceObject has
// none here.
class NamedDevice : public NonCADeviceObject {
public:
    using NonCADeviceObject::NonCADeviceObject;
    CFStringRef DeviceUIDCFStringRef() override { return zarn::cf::MakeString("Dev"); }
};
}  // namespace

TEST(ObjectTree, IdsCountUpAndSkipZero) {
    // The counter is shared by all nodes, so the test sets it first and then relies on the order
    // of construction.
    NonCoreAudioObject::SetNextUniqueIDForTest(0xA0000079u);
    NonCADeviceObject a(static_cast<DeviceController*>(nullptr), false);
    NonCADeviceObject b(static_cast<DeviceController*>(nullptr), false);
    EXPECT_EQ(a.GetUniqueID(), 0xA0000079u);
    EXPECT_EQ(b.GetUniqueID(), 0xA000007Au);
    // The largest ID is still handed out. The next step would wrap to 0, which is skipped, so the
    // node after it gets 1.
    NonCoreAudioObject::SetNextUniqueIDForTest(0xFFFFFFFFu);
    NonCADeviceObject last(static_cast<DeviceController*>(nullptr), false);
    NonCADeviceObject wrapped(static_cast<DeviceController*>(nullptr), false);
    EXPECT_EQ(last.GetUniqueID(), 0xFFFFFFFFu);
    EXPECT_EQ(wrapped.GetUniqueID(), 1u);
    EXPECT_EQ(NonCoreAudioObject::NonCoreAudioObjectForID(b.GetUniqueID()), &b);
    EXPECT_EQ(NonCoreAudioObject::NonCoreAudioObjectForID(12345), nullptr);
    std::vector<UInt32> ids(4);
    // Four nodes are alive at this point, so four slots suffice and three are refused. The list is
    // not tied to one tree: a node left alive elsewhere would also need a slot and break this
    // check.
    EXPECT_TRUE(NonCoreAudioObject::AllNonCAObjects(ids.data(), 4));
    EXPECT_FALSE(NonCoreAudioObject::AllNonCAObjects(ids.data(), 3));
}

TEST(ObjectTree, DeviceStreamsAndTheirAnswers) {
    // Two input channels and no output channels: the inputs become one stereo stream, and the
    // empty side gets no stream at all.
    NonCADeviceObject dev(2, 0, static_cast<DeviceController*>(nullptr), false);
    ASSERT_EQ(dev.inputStreams().size(), 1u);
    EXPECT_TRUE(dev.outputStreams().empty());
    NonCAStreamObject* in = dev.inputStreams().front();
    EXPECT_EQ(in->startChan(), 0);
    EXPECT_EQ(in->channels(), 2);

    auto slayIn = Get(dev, kAudioDevicePropertyStreamConfiguration, true);
    ASSERT_TRUE(slayIn);
    // The answer is an AudioBufferList: the buffer count at 0, padding up to 8, then one 16-byte
    // buffer that starts with its channel count.
    ASSERT_EQ(slayIn->data.size(), 24u);
    EXPECT_EQ(Word(slayIn->data, 0), 1u);
    EXPECT_EQ(Word(slayIn->data, 8), 2u);
    auto slayOut = Get(dev, kAudioDevicePropertyStreamConfiguration, false);
    ASSERT_TRUE(slayOut);
    // With no stream on that side just the 8-byte head remains, and its count is 0.
    EXPECT_EQ(slayOut->data.size(), 8u);
    EXPECT_EQ(Word(slayOut->data, 0), 0u);
    auto info = Get(dev, kAudioDevicePropertyStreamConfiguration, false, 0, true);
    ASSERT_TRUE(info);
    EXPECT_EQ(Word(info->data, 0), 0u);

    auto schn = Get(*in, kAudioStreamPropertyStartingChannel);
    // The property counts channels from 1, while startChan() counts from 0.
    EXPECT_EQ(Word(schn->data, 0), 1u);
    // CoreAudio uses 1 for an input stream and 0 for an output stream.
    EXPECT_EQ(Word(Get(*in, kAudioStreamPropertyDirection)->data, 0), 1u);
    EXPECT_EQ(Word(Get(*in, kAudioObjectPropertyClass)->data, 0), kbREvantPrivateClass_SubStream);
    EXPECT_EQ(Word(Get(dev, kAudioObjectPropertyClass)->data, 0), kbREvantPrivateClass_SubDevice);
}

// Fault: the sixth available rate is 192 kHz, not 19.2 kHz.
TEST(ObjectTree, AvailableFormatsListSixRates) {
    NonCADeviceObject dev(0, 4, static_cast<DeviceController*>(nullptr), false);
    auto r = Get(*dev.outputStreams().front(), kAudioStreamPropertyAvailablePhysicalFormats);
    ASSERT_TRUE(r);
    // Six AudioStreamRangedDescription records of 56 bytes: a 40-byte stream format followed by
    // the lowest and highest rate, 8 bytes each.
    ASSERT_EQ(r->data.size(), 336u);
    const double want[6] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    for (int i = 0; i < 6; ++i) {
        double rate, lo, hi;
        // Each entry stands for one fixed rate, so the rate in the format and both ends of its
        // range must agree.
        memcpy(&rate, r->data.data() + 56 * i, 8);
        memcpy(&lo, r->data.data() + 56 * i + 40, 8);
        memcpy(&hi, r->data.data() + 56 * i + 48, 8);
        EXPECT_EQ(rate, want[i]) << i;
        EXPECT_EQ(lo, want[i]) << i;
        EXPECT_EQ(hi, want[i]) << i;
        // In the stream format, channels per frame lie at offset 28 and bits per channel at 32.
        // The four channels come from the device's single output stream.
        EXPECT_EQ(Word(r->data, 56 * i + 28), 4u) << "channels per frame";
        EXPECT_EQ(Word(r->data, 56 * i + 32), 24u) << "bits per channel";
    }
}

// Fault: a route record shorter than 16 bytes is refused, never read past.
TEST(ObjectTree, RouteSetChecksItsRecord) {
    NonCADeviceObject dev(2, 2, static_cast<DeviceController*>(nullptr), false);
    NonCAStreamObject* out = dev.outputStreams().front();
    // The sizes sit around the limit: nothing, one byte short and exactly 16. A missing record and
    // a short one must give different errors.
    struct Case {
        const char* name;
        std::vector<uint8_t> input;
        uint32_t status;
    } cases[] = {
        {"NoBlob", {}, orv::kNoObj},
        {"Short", std::vector<uint8_t>(15, 1), orv::kBadSize},
        {"Whole", std::vector<uint8_t>(16, 0), 0},
    };
    for (const auto& c : cases) {
        // An empty vector's data() need not be null, so null is passed explicitly to make the
        // message carry no record.
        OrvaneDriverPlugInMessageSetProperty msg(0, out->GetUniqueID(), kBrevantPropertyRouting, 1, false,
                                                 static_cast<unsigned>(c.input.size()),
                                                 c.input.empty() ? nullptr : c.input.data(), 0, nullptr);
        EXPECT_EQ(out->SetProperty(&msg), c.status) << c.name;
    }
}

TEST(ObjectTree, NameWithPrefixAndStreamUid) {
    NamedDevice dev(2, 2, static_cast<DeviceController*>(nullptr), false);
    dev.SetPeripheralName("Line");
    auto lnam = Get(dev, kAudioObjectPropertyName);
    ASSERT_TRUE(lnam);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lnam->data.data())), "Line");  // prefix '?'
    // Four letters and the terminating zero, which the string comparison above relies on.
    EXPECT_EQ(lnam->data.size(), 5u);
    zarn::CFRef<CFStringRef> uid(dev.outputStreams().front()->DeviceUIDCFStringRef());
    // The device's UID comes first, so streams of different devices cannot share a UID as long as
    // the device UIDs differ.
    EXPECT_EQ(zarn::cf::ToStdString(uid.get()), "Dev_OVcs_0_0_2_0");
    // Without a device UID the stream returns null instead of a partial string, and a device that
    // was never named gives no answer for its name.
    NonCADeviceObject anonymous(2, 0, static_cast<DeviceController*>(nullptr), false);
    EXPECT_EQ(anonymous.inputStreams().front()->DeviceUIDCFStringRef(), nullptr);
    EXPECT_EQ(Get(anonymous, kAudioObjectPropertyName), std::nullopt);
}

TEST(ObjectTree, SiblingStreamsSortInputFirstThenByChannel) {
    NonCADeviceObject dev(static_cast<DeviceController*>(nullptr), false);
    // The constructor already attaches a stream to the parent it is given. The three are made out
    // of order on purpose, so the sorted result cannot come from creation order.
    auto* in2 = new NonCAStreamObject(2, 2, true, &dev, 0);
    auto* out0 = new NonCAStreamObject(2, 0, false, &dev, 0);
    auto* in0 = new NonCAStreamObject(2, 0, true, &dev, 0);
    UInt32 ids[3] = {in2->GetUniqueID(), out0->GetUniqueID(), in0->GetUniqueID()};
    NonCoreAudioObject::SortArrayOfIDs(ids, 3);
    EXPECT_EQ(ids[0], in0->GetUniqueID());
    EXPECT_EQ(ids[1], in2->GetUniqueID());
    EXPECT_EQ(ids[2], out0->GetUniqueID());
    // Adding a child twice must not list it twice; the count stays at 3.
    dev.addChild(in0);  // already a child
    EXPECT_EQ(dev.children().size(), 3u);
    // Hidden children are not listed until revealed.
    EXPECT_EQ(dev.GetNumNonHiddenChildren(), 0);
    (void)dev.SetTreeHiden(false);  // what it shows is checked below
    EXPECT_EQ(dev.GetNumNonHiddenChildren(), 3);
    auto list = Get(dev, kbREvantPropertySubDeviceIDList);
    ASSERT_TRUE(list);
    // Three IDs of four bytes each. The first is in0, although it was created last, so the list is
    // sorted as well.
    ASSERT_EQ(list->data.size(), 12u);
    EXPECT_EQ(Word(list->data, 0), in0->GetUniqueID());
}

// ---- mic-gain queue -----------------------------------------------------------------------------

namespace {
// Records what the queue does to a device: `applied` keeps the order of calls, `gains` the
// resulting state. It has no lock of its own, so a test may read it only while no other thread is
// draining the queue.
class FakeMics : public DeviceWithMics {
public:
    int micCount() override { return 4; }
    void applyMicGain(int channel, signed char gain) override {
        applied.emplace_back(channel, gain);
        gains[channel] = gain;
        // Moves channel 1 without an entry in `applied`, like a device with linked channels; the
        // queue can notice it only through readMicGain().
        if (channel == 0 && linkTo1) gains[1] = gain;
    }
    int readMicGain(int channel) override { return gains[channel]; }
    void reportMicGainChange(int, int channel) override { reported.push_back(channel); }
    std::vector<std::pair<int, int>> applied;
    std::vector<int> reported;
    int gains[4] = {};
    bool linkTo1 = false;
};
}  // namespace

TEST(MicGainQueue, CoalescesAndAppliesNewestFirst) {
    FakeMics mics;
    setMicGainQueue q(&mics);
    // Three requests for one channel merge into the newest, so channel 1 reaches the device once,
    // with 30, and never passes through 10 or 20.
    q.setMicGain(1, 10, 0);
    q.setMicGain(1, 20, 0);
    q.setMicGain(1, 30, 0);
    q.setMicGain(2, 5, 0);
    int g = 0;
    EXPECT_TRUE(q.GetGainInQueue(1, 0, &g));
    EXPECT_EQ(g, 30);
    // The second argument has to match as well as the channel: with 7 in place of 0 the pending
    // gain is not found.
    EXPECT_FALSE(q.GetGainInQueue(1, 7, &g));
    EXPECT_TRUE(q.updateActualGains());
    ASSERT_EQ(mics.applied.size(), 2u);
    // Channel 2 was asked for last and is applied first.
    EXPECT_EQ(mics.applied[0], std::make_pair(2, 5));
    EXPECT_EQ(mics.applied[1], std::make_pair(1, 30));
    EXPECT_FALSE(q.updateActualGains());  // empty, no guard: returns at once
}

TEST(MicGainQueue, GainIsSignedEightBitsAndLinkedRequestsAreDropped) {
    FakeMics mics;
    mics.linkTo1 = true;
    setMicGainQueue q(&mics);
    q.setMicGain(1, 30, 0);
    q.setMicGain(0, 30, 0);  // newer: applied first, moves channel 1 to the same gain
    EXPECT_TRUE(q.updateActualGains());
    ASSERT_EQ(mics.applied.size(), 1u);
    EXPECT_EQ(mics.applied[0], std::make_pair(0, 30));
    // Channel 1 is reported once although no gain was applied to it directly: its own request was
    // dropped because channel 0 had already brought it to 30.
    EXPECT_EQ(std::count(mics.reported.begin(), mics.reported.end(), 1), 1);
    EXPECT_EQ(q.pendingCount(), 0u);
    q.setMicGain(2, 200, 0);
    EXPECT_TRUE(q.updateActualGains());
    // The gain is narrowed to a signed byte: 200 - 256 = -56.
    EXPECT_EQ(mics.applied.back(), std::make_pair(2, -56));
}

TEST(MicGainQueue, GuardWaitsForTheDrainerToPark) {
    FakeMics mics;
    setMicGainQueue q(&mics);
    std::atomic<bool> stop{false};
    // Stands in for a worker that keeps draining. The queue and the device are declared before it
    // and so outlive it, provided it is joined before the test returns.
    std::thread drainer([&] {
        while (!stop) {
            (void)q.updateActualGains();  // racing a reader on purpose; its result is not the point
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    q.setMicGain(3, 7, 1);
    {
        // The drainer is parked holding the queue: the holder works on the device alone.
        setMicGainQueue::AtomicMicGainQueue guard(&q);
        // Reading without a lock is fine here because the drainer is parked. The request was
        // applied exactly once, whether the drainer reached it before the guard was asked for or
        // while the guard was waiting.
        EXPECT_EQ(mics.gains[3], 7);  // drained before the guard returned
        EXPECT_EQ(mics.applied.size(), 1u);
    }
    EXPECT_EQ(q.pendingCount(), 0u);
    // Comes after the guard's scope has ended: joining while the guard still held the drainer
    // parked would never return.
    stop = true;
    drainer.join();
}

TEST(MicGainQueue, WithoutADeviceNothingIsTouched) {
    setMicGainQueue q(nullptr);
    q.setMicGain(0, 1, 0);
    EXPECT_FALSE(q.updateActualGains());
    // The request is kept, not dropped, when there is no device to apply it to.
    EXPECT_EQ(q.pendingCount(), 1u);
}
