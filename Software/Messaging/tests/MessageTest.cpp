// Message classes: packing, the factory, both byte orders, malformed payloads and the class/identifier pairs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Software/Messaging/tests/FrameTestSupport.h"
#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInDeviceRemovedMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"

namespace {

// Packs messages into byte vectors, checks or alters bytes at fixed offsets, and feeds them back
// through Transportable::Unpack. The helpers form a chain: this one copies out the packed block,
// asOtherOrder rewrites it as a sender of the opposite byte order would, and rebuild returns an
// object of a checked type. The parameterised fixture runs that chain in both byte orders, while
// the plain tests pin sizes, offsets, refusals and the identifier table. The offsets are literal
// numbers: a 12-byte header, a message header ending at 28, then the body, so a layout change must
// be carried through here by hand.
std::vector<uint8_t> packed(Transportable& t) {
    const LinkPayload block = t.AllocateAndPack();
    EXPECT_NE(block, nullptr);
    if (!block) return {};
    const auto* p = static_cast<const uint8_t*>(block.get());
    return std::vector<uint8_t>(p, p + t.GetTotalPackedSize());
}

// Copies with memcpy because an offset into a byte vector need not be aligned for a uint32_t. The
// value comes out in the host's byte order, and the caller must make sure that four bytes exist
// from the offset on.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
// Changes the vector in place and has no bounds check, so a caller that still needs the original
// bytes works on a copy.
void setU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// What a sender of the other byte order would have written: every u32 field reversed and its symbol.
std::vector<uint8_t> asOtherOrder(std::vector<uint8_t> b, const std::vector<size_t>& bodyWords) {
    // Words 0 and 4 belong to the 12-byte header. The words at 12, 16 and 20 exist only when the
    // 28-byte message header is present, so a bare transportable must skip them. The identifier at
    // 24 is a single byte and has no order to reverse.
    std::vector<size_t> words = {0, 4};
    if (b.size() >= 28) words.insert(words.end(), {12, 16, 20});
    words.insert(words.end(), bodyWords.begin(), bodyWords.end());
    // An offset must be listed once only: swapping a word twice restores it, and the payload would
    // then contradict its symbol.
    for (size_t at : words) setU32(b, at, __builtin_bswap32(u32At(b, at)));
    b[8] = static_cast<uint8_t>(Transportable::OtherOrderSymbol());
    return b;
}

// The dynamic_cast proves that the factory chose T or a class derived from it before the pointer
// is released and cast. On a refused payload or another type the result is null, and the
// unique_ptr t still frees whatever was built.
template <class T>
std::unique_ptr<T> rebuild(const std::vector<uint8_t>& b) {
    std::unique_ptr<Transportable> t = Transportable::Unpack(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()));
    if (!dynamic_cast<T*>(t.get())) return nullptr;
    return std::unique_ptr<T>(static_cast<T*>(t.release()));
}

// Uses EXPECT rather than ASSERT, so one run reports all the differing header fields.
// IsByteSwapped is left out because it depends on the sender's order and not on the message.
void expectHeader(const OrvaneDriverPlugInMessage& got, const OrvaneDriverPlugInMessage& want) {
    EXPECT_EQ(got.GetUniqueID(), want.GetUniqueID());
    EXPECT_EQ(got.GetPriority(), want.GetPriority());
    EXPECT_EQ(got.GetSenderPID(), want.GetSenderPID());
    EXPECT_EQ(got.GetIdentifier(), want.GetIdentifier());
    EXPECT_EQ(got.GetClassCode(), want.GetClassCode());
}

// The parameter is true when the payload should look as if it came from a sender of the other byte
// order. The expectations are the same for both values except for IsByteSwapped.
class MessageRoundTrip : public ::testing::TestWithParam<bool> {
protected:
    // Runs before each parameterised case, so initializeMessagingSystem is called many times in
    // one process and has to tolerate that.
    void SetUp() override { initializeMessagingSystem(); }
    // The payload as the chosen byte order's sender wrote it.
    std::vector<uint8_t> wire(Transportable& t, const std::vector<size_t>& bodyWords) {
        // The body offsets differ by message class, so each test passes its own list. A missing
        // offset leaves that word in host order, and the receiver then reverses a word that was
        // already right.
        auto b = packed(t);
        return GetParam() ? asOtherOrder(b, bodyWords) : b;
    }
};

}  // namespace

TEST_P(MessageRoundTrip, Registration) {
    OrvaneDrivePlugInRegistrationMessage m(0x1234, "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001", "com.zarn.examples");
    // The three body words are the ID and the two text lengths. The texts follow at 40 as plain
    // bytes and are not swapped. The lengths count the NUL: the bundle identifier has 17
    // characters and reports 18.
    auto got = rebuild<OrvaneDrivePlugInRegistrationMessage>(wire(m, {28, 32, 36}));
    ASSERT_TRUE(got);
    expectHeader(*got, m);
    EXPECT_EQ(got->IsByteSwapped(), GetParam());
    EXPECT_EQ(got->GetID(), 0x1234u);
    EXPECT_STREQ(got->GetName(), "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001");
    EXPECT_STREQ(got->GetBundleID(), "com.zarn.examples");
    EXPECT_EQ(got->GetBundleIDLength(), 18u);
}

TEST_P(MessageRoundTrip, Response) {
    OrvaneDriverPlugInMessageGetProperty request(3, 0x52456D67, 2, true, 4, nullptr, 0, 0);
    const float value = -12.5f;
    // The response reads its identity from the request in its constructor. The four data bytes
    // start at 40, which is not in the swapped list, so the float must come back bit for bit.
    OrvaneDriverPlugInMessageResponse m(0x77686F3F, &request, 4, &value);
    auto got = rebuild<OrvaneDriverPlugInMessageResponse>(wire(m, {28, 32, 36}));
    ASSERT_TRUE(got);
    expectHeader(*got, m);
    EXPECT_EQ(got->GetStatus(), 0x77686F3Fu);
    EXPECT_EQ(got->GetRequestSenderPID(), request.GetSenderPID());
    ASSERT_EQ(got->GetDataSize(), 4u);
    EXPECT_EQ(std::memcmp(got->GetData(), &value, 4), 0);  // data bytes are opaque, never swapped
}

TEST_P(MessageRoundTrip, SetProperty) {
    const uint32_t input = 0xA1B2C3D4;
    const char data[] = "seven!";
    // sizeof data is 7, six characters and the NUL, which lets the received block be compared as a
    // C string. The input value has four different bytes, so an unwanted swap of this opaque block
    // would show in the memcmp.
    OrvaneDriverPlugInMessageSetProperty m(5, 0xF00, 0x52456D67, 3, true, 4, &input, sizeof data, data);
    auto got = rebuild<OrvaneDriverPlugInMessageSetProperty>(wire(m, {28, 32, 36, 40, 44, 48}));
    ASSERT_TRUE(got);
    expectHeader(*got, m);
    EXPECT_EQ(got->GetDeviceID(), 5u);
    EXPECT_EQ(got->GetObjectID(), 0xF00u);
    EXPECT_EQ(got->GetSelector(), 0x52456D67u);
    EXPECT_EQ(got->GetElement(), 3u);
    EXPECT_TRUE(got->IsInput());
    ASSERT_EQ(got->GetBrevantDatamInputSize(), 4u);
    EXPECT_EQ(std::memcmp(got->GetBrevantDatamInput(), &input, 4), 0);
    ASSERT_EQ(got->GetBrevantDatamDataSize(), sizeof data);
    EXPECT_STREQ(static_cast<const char*>(got->GetBrevantDatamData()), data);
}

TEST_P(MessageRoundTrip, GetPropertyWithQualifier) {
    const char qualifier[] = {1, 2, 3};
    // The size 872 is what the caller wants back, and only the three qualifier bytes travel with
    // the request. The element 0xFFFFFFFF reads the same in both byte orders, so it checks that
    // the full unsigned range survives.
    OrvaneDriverPlugInMessageGetProperty m(9, 0x52457377, 0xFFFFFFFF, false, 872, qualifier, 3, 0xF0001);
    auto got = rebuild<OrvaneDriverPlugInMessageGetProperty>(wire(m, {28, 32, 36, 40, 44, 48}));
    ASSERT_TRUE(got);
    expectHeader(*got, m);
    EXPECT_EQ(got->GetDeviceID(), 9u);
    EXPECT_EQ(got->GetObjectID(), 0xF0001u);
    EXPECT_EQ(got->GetSelector(), 0x52457377u);
    EXPECT_EQ(got->GetElement(), 0xFFFFFFFFu);
    EXPECT_FALSE(got->IsInput());
    EXPECT_EQ(got->GetDataSize(), 872u);
    ASSERT_EQ(got->GetQualifierSize(), 3u);
    EXPECT_EQ(std::memcmp(got->GetQualifier(), qualifier, 3), 0);
}

// The info request has no class code of its own: it packs as a get, the factory builds the get
// class, and only the identifier tells the two apart. The data size of 12 comes from the
// constructor, since no argument supplies it.
TEST_P(MessageRoundTrip, GetPropertyInfoArrivesAsGetWithIdentifier7) {
    OrvaneDriverPlugInGetPropertyInfoMessage m(4, 0x5245736D, 0, true, 0);
    EXPECT_EQ(m.GetPriority(), 3u);
    auto got = rebuild<OrvaneDriverPlugInMessageGetProperty>(wire(m, {28, 32, 36, 40, 44, 48}));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->GetClassCode(), Transportable::kClassGetProperty);
    EXPECT_EQ(got->GetIdentifier(), kOrvaneMessageGetPropertyInfo);
    EXPECT_EQ(got->GetDataSize(), 12u);
    EXPECT_EQ(got->GetQualifierSize(), 0u);
    EXPECT_EQ(got->GetUniqueID(), m.GetUniqueID());
}

TEST_P(MessageRoundTrip, PropertyChangeAndDeviceRemoved) {
    OrvaneDriverPlugInPropertyChangeMessage change(7, 0x52457068, 4, true, true);
    auto c = rebuild<OrvaneDriverPlugInPropertyChangeMessage>(wire(change, {28, 32, 36, 40}));
    ASSERT_TRUE(c);
    expectHeader(*c, change);
    EXPECT_EQ(c->GetDeviceID(), 7u);
    EXPECT_EQ(c->GetSelector(), 0x52457068u);
    EXPECT_EQ(c->GetChannel(), 4u);
    // Both booleans were true, and each sets one of the two lowest bits: 1 + 2 = 3.
    EXPECT_EQ(c->GetFlags(), 3);

    OrvaneDriverPlugInDeviceRemovedMessage removed;
    // The four bytes all differ, so a missed or doubled swap would show up as 0x04030201.
    removed.SetDeviceID(0x01020304);
    auto r = rebuild<OrvaneDriverPlugInDeviceRemovedMessage>(wire(removed, {28}));
    ASSERT_TRUE(r);
    expectHeader(*r, removed);
    EXPECT_EQ(r->GetDeviceID(), 0x01020304u);
}

// The generator gives the two runs readable names. Google Test needs these to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ByteOrders, MessageRoundTrip, ::testing::Values(false, true),
                         [](const auto& i) { return std::string(i.param ? "OtherOrderSender" : "SameOrderSender"); });

// The fixed part takes 40 bytes and "daemon" with its NUL takes 7, which makes 47. A null bundle
// identifier has length 0 and adds not even a NUL, so the last byte of the payload is the one that
// ends the name.
TEST(MessageLayout, RegistrationOfDaemonPacksTo47Bytes) {
    OrvaneDrivePlugInRegistrationMessage m(0, "daemon", nullptr);
    auto b = packed(m);
    ASSERT_EQ(b.size(), 47u);
    EXPECT_EQ(u32At(b, 4), 3u);
    EXPECT_EQ(b[8], 'L');
    EXPECT_EQ(b[24], 1);  // identifier
    EXPECT_EQ(u32At(b, 32), 7u);
    EXPECT_EQ(u32At(b, 36), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 40)), "daemon");
    EXPECT_EQ(b.back(), 0);
    EXPECT_EQ(m.GetPriority(), 6u);
}

// The fixed part ends at 56 and four data bytes follow, giving 60. An absent input has size 0 and
// must come back as a null pointer, not as a pointer to the data behind it.
TEST(MessageLayout, SetPropertyWithDataOnly) {
    const uint32_t v = 1;
    OrvaneDriverPlugInMessageSetProperty m(1, 0x52456D67, 1, true, 0, nullptr, 4, &v);
    auto b = packed(m);
    ASSERT_EQ(b.size(), 60u);
    EXPECT_EQ(u32At(b, 44), 4u);  // mDataSize stands first
    EXPECT_EQ(u32At(b, 48), 0u);  // mInputSize
    EXPECT_EQ(b[52], 1);
    EXPECT_EQ(u32At(b, 56), 1u);
    auto got = rebuild<OrvaneDriverPlugInMessageSetProperty>(b);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->GetBrevantDatamInput(), nullptr);
    ASSERT_NE(got->GetBrevantDatamData(), nullptr);
    EXPECT_EQ(got->GetBrevantDatamDataSize(), 4u);
}

TEST(MessageLayout, ResponseToGetTakesRequestIdentity) {
    OrvaneDriverPlugInMessageGetProperty get(1, 1, 0, false, 4, nullptr, 0, 0);
    auto b = packed(get);
    // Offset 12 holds the unique ID and 20 the sender's PID. Overwriting them makes the request
    // look as if another process had sent it, so the values 17 and 400 in the response can only
    // come from the request.
    setU32(b, 12, 17);
    setU32(b, 20, 400);
    auto request = rebuild<OrvaneDriverPlugInMessageGetProperty>(b);
    ASSERT_TRUE(request);
    OrvaneDriverPlugInMessageResponse r(0, request.get(), 0, nullptr);
    EXPECT_EQ(r.GetIdentifier(), kOrvaneMessageGetPropertyResponse);
    EXPECT_EQ(r.GetUniqueID(), 17u);
    EXPECT_EQ(r.GetRequestSenderPID(), 400u);
    EXPECT_EQ(r.GetPriority(), 5u);
    EXPECT_EQ(r.GetTotalPackedSize(), 40u);

    // Each kind of request maps to its own response identifier and priority, while both kinds of
    // get answer with priority 5.
    struct Case { _orvaneDriverPluginMessageIdentifiers request, response; unsigned int priority; };
    const Case cases[] = {{kOrvaneMessageRegistration, kOrvaneMessageRegistrationResponse, 7},
                          {kOrvaneMessageSetProperty, kOrvaneMessageSetPropertyResponse, 4},
                          {kOrvaneMessageGetPropertyInfo, kOrvaneMessageGetPropertyInfoResponse, 5}};
    for (const auto& c : cases) {
        OrvaneDriverPlugInMessage req(c.request);
        OrvaneDriverPlugInMessageResponse resp(0, &req, 0, nullptr);
        EXPECT_EQ(resp.GetIdentifier(), c.response);
        EXPECT_EQ(resp.GetPriority(), c.priority);
    }
    frametest::DebugPrinting debug(true);
    OrvaneDriverPlugInPropertyChangeMessage notice(1, 1, 1, false, false);
    ::testing::internal::CaptureStdout();
    // A property change is a notice with no matching response. The constructor prints a complaint
    // naming type 9 and leaves the object with the notice's own identifier.
    OrvaneDriverPlugInMessageResponse bad(0, &notice, 0, nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("orginal message of type:9"), std::string::npos);
    EXPECT_EQ(bad.GetIdentifier(), kOrvaneMessagePropertyChange);
}

// The IDs are compared as exact neighbours, so nothing may take an ID between these two
// constructions.
TEST(MessageLayout, ConsecutiveUniqueIds) {
    OrvaneDriverPlugInPropertyChangeMessage a(1, 1, 1, false, false);
    OrvaneDriverPlugInPropertyChangeMessage b(1, 1, 1, false, false);
    EXPECT_EQ(b.GetUniqueID(), a.GetUniqueID() + 1);
}

TEST(MessageLayout, NameWithoutNulIsTerminatedOnReceipt) {
    OrvaneDrivePlugInRegistrationMessage m(0, "abc", nullptr);
    auto b = packed(m);
    // The name occupies bytes 40 to 43 with a declared length of 4. With its NUL gone, the text
    // runs to the very end of the payload, so the receiver has to supply a terminator of its own.
    b[43] = 'd';  // the NUL of "abc" becomes a letter
    auto got = rebuild<OrvaneDrivePlugInRegistrationMessage>(b);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->GetName()), "abcd");
}

// Starts from well-formed payloads and damages them in one respect per case, so a refusal points
// at the check for that damage. The set payload is 56 fixed bytes plus 4 of input and 4 of data,
// 64 in all.
TEST(MessageFactory, RefusesMalformedPayloads) {
    const uint32_t v = 7;
    OrvaneDriverPlugInMessageSetProperty set(1, 1, 1, false, 4, &v, 4, &v);
    const auto setBytes = packed(set);
    OrvaneDrivePlugInRegistrationMessage reg(0, "x", "y");
    const auto regBytes = packed(reg);
    OrvaneDriverPlugInMessageResponse resp(0, &set, 4, &v);
    const auto respBytes = packed(resp);
    OrvaneDriverPlugInMessageGetProperty get(1, 1, 1, false, 4, &v, 4, 0);
    const auto getBytes = packed(get);

    // Takes the vector by value, so the shared base payloads stay intact and calls can be nested
    // to change two fields. In the wrap cases 0xFFFFFFFC + 8 becomes 4 in 32 bits, and 0xFFFFFFFF
    // + 3 becomes 2, both small enough to seem to fit.
    auto with = [](std::vector<uint8_t> b, size_t at, uint32_t value) {
        setU32(b, at, value);
        return b;
    };
    struct Case { const char* name; std::vector<uint8_t> bytes; };
    std::vector<uint8_t> classEight = setBytes;
    // The highest class code in the pair table further down is 7, so 8 is the first value beyond
    // it.
    setU32(classEight, 4, 8);
    std::vector<uint8_t> badSymbol = setBytes;
    badSymbol[8] = 'X';
    const Case cases[] = {
        {"Empty", {}},
        {"NineBytes", std::vector<uint8_t>(setBytes.begin(), setBytes.begin() + 9)},
        {"ClassCode8", classEight},
        {"UnknownByteOrderSymbol", badSymbol},
        {"SetInputSizePastPayload", with(setBytes, 48, 5)},
        {"SetDataSizePastPayload", with(setBytes, 44, 5)},
        // Sizes whose 32-bit sum wraps to something small must not pass the bound.
        {"SetSizesWrap32", with(with(setBytes, 48, 0xFFFFFFFC), 44, 0x8)},
        {"RegistrationLengthsWrap32", with(with(regBytes, 32, 0xFFFFFFFF), 36, 0x3)},
        {"ResponseDataSizePastPayload", with(respBytes, 36, 5)},
        {"ResponseHugeDataSize", with(respBytes, 36, 0xFFFFFFFF)},
        {"GetQualifierPastPayload", with(getBytes, 48, 5)},
        {"SetTruncatedBody", std::vector<uint8_t>(setBytes.begin(), setBytes.begin() + 55)},
        {"MessageHeaderTruncated", std::vector<uint8_t>(setBytes.begin(), setBytes.begin() + 27)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Transportable::Unpack(reinterpret_cast<const char*>(c.bytes.data()), static_cast<int>(c.bytes.size())),
                  nullptr)
            << c.name;
    }
    // A null pointer with a plausible length and a valid pointer with a negative length must both
    // be refused before any byte is read.
    EXPECT_EQ(Transportable::Unpack(nullptr, 100), nullptr);
    EXPECT_EQ(Transportable::Unpack(reinterpret_cast<const char*>(setBytes.data()), -1), nullptr);
}

// The plain header is 12 bytes and the message header brings it to 28. These are the smallest
// payloads of the two base classes, so the factory's lower size limits must still let them
// through.
TEST(MessageFactory, BareClassesRebuild) {
    Transportable bare;
    auto b = packed(bare);
    ASSERT_EQ(b.size(), 12u);
    std::unique_ptr<Transportable> t(Transportable::Unpack(reinterpret_cast<const char*>(b.data()), 12));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetClassCode(), 0u);
    OrvaneDriverPlugInMessage message;
    auto m = packed(message);
    ASSERT_EQ(m.size(), 28u);
    auto got = rebuild<OrvaneDriverPlugInMessage>(m);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->GetIdentifier(), kOrvaneMessageBare);
    EXPECT_EQ(got->GetPriority(), 0xFFFFFFFFu);
}

TEST(MessageClassCheck, AcceptsOnlyDefinedPairs) {
    // identifier -> the one class code it may arrive in
    const int want[12] = {-1, 3, 2, 5, 2, 4, 2, 4, 2, 6, 7, -1};
    // Runs past both ends of the valid range. Testing id < 12 first keeps the table from being
    // read out of bounds, and the -1 entries match no class because cls is never negative. Classes
    // 2 and 4 serve several identifiers, but an identifier has one class at most.
    for (unsigned int id = 0; id < 16; ++id)
        for (unsigned int cls = 0; cls < 10; ++cls)
            EXPECT_EQ(OrvaneMessageClassMatchesIdentifier(cls, id), id < 12 && want[id] == static_cast<int>(cls))
                << "identifier " << id << " class " << cls;
    // A response header glued to a bare message class: the factory builds it, the check refuses it.
    OrvaneDriverPlugInMessage bare(kOrvaneMessageSetPropertyResponse);
    // The class code selects the object that gets built, while the identifier is separate data in
    // the header. Code that casts by identifier therefore needs this check first, or it would
    // treat a bare message as a response.
    auto b = packed(bare);
    auto got = rebuild<OrvaneDriverPlugInMessage>(b);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->GetIdentifier(), kOrvaneMessageSetPropertyResponse);
    EXPECT_FALSE(OrvaneMessageClassMatchesIdentifier(got.get()));
    EXPECT_FALSE(OrvaneMessageClassMatchesIdentifier(nullptr));
}
