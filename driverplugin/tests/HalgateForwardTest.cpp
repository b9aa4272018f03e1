// Request forwarding against scripted answers: the byte-order rule of replies from a peer of the
// other byte order, and the reply rules for strings, transport information and the mixer record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "driverplugin/TetrelPlugInClient.h"
#include "framework/OrvanePropertyTransport.h"
#include "platform/base/CoreAudioTypes.h"
#include "tests/support/Bytes.h"

namespace {

using halgate::kBadSize;
using halgate::kWhat;

// A response as it arrives from the link, possibly from a peer of the other byte order.
class Answer : public OrvaneDriverPlugInMessageResponse {
public:
    // An empty vector becomes a null pointer with size 0, so an answer without data carries no
    // pointer to read from.
    Answer(unsigned status, const OrvaneDriverPlugInMessage* request, const std::vector<uint8_t>& data, bool swapped)
        : OrvaneDriverPlugInMessageResponse(int(status), request, int(data.size()), data.empty() ? nullptr : data.data()) {
        // Only the flag is set here; the bytes stay as the test gave them. A test of the other
        // byte order must therefore pass bytes that are already reversed.
        m_ByteSwapped = swapped;
    }
};

// A client whose daemon is a script: one answer for every request, and the last request kept.
class ScriptedClient : public TetrelPlugInClient {
public:
    ScriptedClient() : TetrelPlugInClient(0x99, 0, nullptr, nullptr) {}
    // Stands in for the link: counts and records the request first, then builds the answer from
    // the fields below. A request that gets no answer is counted all the same.
    std::unique_ptr<OrvaneDriverPlugInMessageResponse> sendRequest(OrvaneDriverPlugInMessage& request) override {
        ++requests;
        lastIdentifier = request.GetIdentifier();
        // The identifier decides the downcast. Whatever is not a set is read as a get, so a
        // further message kind would need its own branch here.
        if (lastIdentifier == kOrvaneMessageSetProperty) {
            const auto& s = static_cast<const OrvaneDriverPlugInMessageSetProperty&>(request);
            const auto* in = static_cast<const uint8_t*>(s.GetBrevantDatamInput());
            // With a null input the range is empty, which clears lastInput instead of leaving the
            // bytes of an earlier set in it.
            lastInput.assign(in, in + (in ? s.GetBrevantDatamInputSize() : 0));
        } else {
            lastWanted = static_cast<const OrvaneDriverPlugInMessageGetProperty&>(request).GetDataSize();
        }
        // A null result plays the daemon that cannot be reached, as opposed to one that answers
        // with an error status.
        if (!respond) return nullptr;
        return std::make_unique<Answer>(status, &request, reply, swapped);
    }
    // These fields are read afresh at each request, so a test may change them between two calls on
    // the same client.
    bool respond = true;
    unsigned status = 0;
    bool swapped = false;
    std::vector<uint8_t> reply;

    // Written by sendRequest. lastInput changes only with a set and lastWanted only with a get, so
    // each may be older than the last request.
    int requests = 0;
    unsigned lastIdentifier = 0;
    uint32_t lastWanted = 0;
    std::vector<uint8_t> lastInput;
};

// Gives a value's bytes in reverse: on a little-endian host UInt32(1) is 01 00 00 00 and comes out
// as 00 00 00 01.
template <typename T>
std::vector<uint8_t> Swapped(T v) {
    auto b = Bytes(v);
    std::reverse(b.begin(), b.end());
    return b;
}

struct OrderCase {
    const char* name;
    UInt32 selector;
    std::vector<uint8_t> reply;
    bool swapped;
    std::vector<uint8_t> want;  // the caller's 4 bytes afterwards
};

// GoogleTest calls this to print a parameter; without it a failure would show the raw bytes of the
// struct.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class ReplyByteOrder : public ::testing::TestWithParam<OrderCase> {};

// Only the mute flag and the decibel volume are turned round; any other value is passed on as it
// came (and the mismatch printed), never half-converted.
TEST_P(ReplyByteOrder, OnlyMuteAndDecibelVolumeAreSwapped) {
    const OrderCase& c = GetParam();
    ScriptedClient client;
    client.reply = c.reply;
    client.swapped = c.swapped;
    // The filler matches none of the expected values, so a reply that was accepted but never
    // stored shows up as EE bytes.
    uint8_t value[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(client.getProperty(0, false, c.selector, value, sizeof value, nullptr, 0), 0);
    EXPECT_EQ(std::vector<uint8_t>(value, value + 4), c.want);
}

// For a kept value the caller sees the peer's bytes: 20 arrives as 00 00 00 14 and stays so, which
// a little-endian host reads as 0x14000000.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyByteOrder,
    ::testing::Values(OrderCase{"MuteSwapped", kAudioDevicePropertyMute, Swapped(UInt32(1)), true, Bytes(UInt32(1))},
                      OrderCase{"MuteNative", kAudioDevicePropertyMute, Bytes(UInt32(1)), false, Bytes(UInt32(1))},
                      OrderCase{"DecibelsSwapped", kAudioDevicePropertyVolumeDecibels, Swapped(-16.0f), true,
                                Bytes(-16.0f)},
                      OrderCase{"LevelSwappedIsKept", kbREvantPropertyMainOutLevel, Swapped(UInt32(20)), true,
                                Swapped(UInt32(20))},
                      OrderCase{"LatencySwappedIsKept", kbREvantPropertyChannelLatency, Swapped(UInt32(64)), true,
                                Swapped(UInt32(64))}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(HalgateForward, StringRepliesStoreAStringOnlyWhenThereIsText) {
    ScriptedClient client;
    // An empty answer stores nothing and passes on the daemon's status.
    client.status = 0;
    // A marker, not a real string: it may be compared but never dereferenced or released. It must
    // survive all three calls below.
    CFStringRef slot = reinterpret_cast<CFStringRef>(uintptr_t(0x1234));
    EXPECT_EQ(client.getProperty(0, false, kBrevantPropertyPrefix, &slot, sizeof slot, nullptr, 0), 0);
    EXPECT_EQ(slot, reinterpret_cast<CFStringRef>(uintptr_t(0x1234)));
    client.status = UInt32(kAudioHardwareIllegalOperationError);
    // This reply does have text, but the error status wins: the status is returned and no string
    // is made from the text.
    client.reply = {'X', 0};
    EXPECT_EQ(client.getProperty(0, false, kBrevantPropertyPrefix, &slot, sizeof slot, nullptr, 0),
              OSStatus(kAudioHardwareIllegalOperationError));
    EXPECT_EQ(slot, reinterpret_cast<CFStringRef>(uintptr_t(0x1234)));
    // No daemon: 'what', nothing stored.
    client.respond = false;
    EXPECT_EQ(client.getProperty(0, false, kBrevantPropertyPrefix, &slot, sizeof slot, nullptr, 0), kWhat);
    EXPECT_EQ(slot, reinterpret_cast<CFStringRef>(uintptr_t(0x1234)));
}

TEST(HalgateForward, TransportInformationIsCopiedOnlyIntoATwelveByteBuffer) {
    ScriptedClient client;
    client.reply = Bytes(std::array<UInt32, 3>{4, 1, 1});
    UInt32 info[3] = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};
    _OrvanePropertyTransport t{};
    t.mSubObjectID = 2;
    t.mAddress = {kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeOutput, 0};
    t.mData = info;
    // Four bytes too few for the 12-byte reply. The call still returns 0, and both words keep
    // their filler, so not even the first 8 bytes are copied.
    t.mDataSize = 8;
    EXPECT_EQ(client.getProperty(0, false, kbREvantPrivateProperty_PropertyTransportInfo, nullptr, 0, &t, sizeof t), 0);
    EXPECT_EQ(info[0], 0xEEEEEEEEu);
    EXPECT_EQ(info[1], 0xEEEEEEEEu);
    t.mDataSize = 12;
    // Now the buffer fits, but an error status also keeps the reply out of it.
    client.status = UInt32(kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(client.getProperty(0, false, kbREvantPrivateProperty_PropertyTransportInfo, nullptr, 0, &t, sizeof t),
              OSStatus(kAudioHardwareUnknownPropertyError));
    EXPECT_EQ(info[0], 0xEEEEEEEEu);
    client.status = 0;
    ASSERT_EQ(client.getProperty(0, false, kbREvantPrivateProperty_PropertyTransportInfo, nullptr, 0, &t, sizeof t), 0);
    EXPECT_EQ(info[0], 4u);
    EXPECT_EQ(info[2], 1u);
    // A caller's record shorter than the transport record is refused before anything is sent.
    const int before = client.requests;
    // The last argument is the size of the caller's record, here one byte short. The unchanged
    // request count shows that the refusal came before sendRequest.
    EXPECT_EQ(client.getProperty(0, false, kbREvantPrivateProperty_PropertyTransportInfo, nullptr, 0, &t,
                                 sizeof t - 1), kBadSize);
    EXPECT_EQ(client.requests, before);
}

TEST(HalgateForward, OnlyAWholeMixerRecordIsReLaid) {
    ScriptedClient client;
    // 228 bytes is the whole record; 227 is one short and must go out exactly as it came in.
    for (const UInt32 size : {227u, 228u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> record(size, 0);
        // Setting the low bit gives 1 for index 0, 97 for 96 and 133 for 132. The highest index,
        // 227, still fits a byte.
        for (UInt32 i = 0; i < size; ++i) record[i] = uint8_t(i | 1);  // every byte non-zero
        _bREvantData set{0, size, record.data(), 0, nullptr};
        ASSERT_EQ(client.setProperty(0, false, kbREvantPrivateProperty_MixerModelData, &set, 0), 0);
        ASSERT_EQ(client.lastInput.size(), size);
        if (size == 227) {
            EXPECT_EQ(client.lastInput, record);
        } else {
            // The source byte at 96 holds 97, so finding 1 here shows that a flag is reduced to 0
            // or 1, not just moved.
            EXPECT_EQ(client.lastInput[188], 1);       // a flag byte from plug-in offset 96
            EXPECT_EQ(client.lastInput[116], record[132]);
            // Four bytes at 112 to 115 must form a 32-bit 1 in host order, although the source
            // byte is some other non-zero number.
            EXPECT_EQ(Bytes(UInt32(1)), std::vector<uint8_t>(client.lastInput.begin() + 112, client.lastInput.begin() + 116));
        }
    }
}

}  // namespace
