// The stream list against a test registry: descriptions read from entry properties, channel lookup and reference handling.
#include <gtest/gtest.h>

#include <string>

#include "Software/Messaging/StreamList.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/cf/CF.h"
#include "platform/registry/Registry.h"

namespace {

// Runs a stream list against entries made in a registry, and checks what it reads from them, how
// it finds a stream by channel and when it lets go of its references. The helpers build an entry's
// property dictionary, publish it and take one extra reference, which the list takes over when it
// is given the handle. The fixture remembers the handles it made and removes those entries after
// the test body, by which time the list, a local of that body, is gone.
void setNumber(CFMutableDictionaryRef d, const char* key, SInt32 value) {
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(d, k, n);
    CFRelease(n);
    CFRelease(k);
}

// A published stream entry; negative numbers leave that property out.
io_object_t makeStream(SInt32 direction, SInt32 start, SInt32 channels, SInt32 sampleFormat, bool withFormat = true) {
    CFMutableDictionaryRef props =
        CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (direction >= 0) setNumber(props, "IOAudioStreamDirection", direction);
    if (start >= 0) setNumber(props, "IOAudioStreamStartingChannelNumber", start);
    // The channel count and sample format sit in a nested dictionary, so leaving it out removes
    // both at once, whatever their arguments say.
    if (withFormat) {
        CFMutableDictionaryRef format = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                  &kCFTypeDictionaryValueCallBacks);
        if (channels >= 0) setNumber(format, "IOAudioStreamNumChannels", channels);
        if (sampleFormat >= 0) setNumber(format, "IOAudioStreamSampleFormat", sampleFormat);
        CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, "IOAudioStreamFormat", kCFStringEncodingUTF8);
        CFDictionarySetValue(props, k, format);
        CFRelease(k);
        CFRelease(format);
    }
    const io_object_t entry = zarn::registry::CreateEntry(0, "IOAudioStream", props);
    CFRelease(props);
    IOObjectRetain(entry);  // the list takes over this reference
    return entry;
}

class StreamListTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (io_object_t e : made) zarn::registry::RemoveEntry(e);
    }
    io_object_t stream(SInt32 direction, SInt32 start, SInt32 channels, SInt32 format = kAudioFormatLinearPCM,
                       bool withFormat = true) {
        made.push_back(makeStream(direction, start, channels, format, withFormat));
        return made.back();
    }
    std::vector<io_object_t> made;
};

}  // namespace

TEST_F(StreamListTest, DescribesStreamsFromRegistry) {
    StreamList list;
    const io_object_t in = stream(7, 1, 12, kAudioFormatLinearPCM);
    StreamList::Description* d = list.GetDescription(in);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mIsInput, 1u);  // any non-zero direction is input
    EXPECT_EQ(d->mStartingChannel, 1u);
    EXPECT_EQ(d->mChannelCount, 12u);
    EXPECT_EQ(d->mSampleFormat, kAudioFormatLinearPCM);
    EXPECT_EQ(list.GetDescription(in), d);  // one entry per handle
    EXPECT_EQ(list.GetExistingDescription(in), d);

    // With no properties at all the stream is still described, with zero in the four fields
    // checked, rather than refused.
    const io_object_t bare = stream(-1, -1, -1, -1, false);
    StreamList::Description* b = list.AddStream(bare);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mIsInput, 0u);
    EXPECT_EQ(b->mStartingChannel, 0u);
    EXPECT_EQ(b->mChannelCount, 0u);
    EXPECT_EQ(b->mSampleFormat, 0u);
    EXPECT_EQ(list.AddStream(0), nullptr);
    EXPECT_EQ(list.GetDescription(0), nullptr);
    // This lookup does not create: a handle that was not added gives null.
    EXPECT_EQ(list.GetExistingDescription(12345), nullptr);
}

TEST_F(StreamListTest, FindsStreamCarryingChannel) {
    StreamList list;
    // Channels count from the starting number: out1 carries 1 and 2, out2 carries 3 and 4.
    const io_object_t out1 = stream(0, 1, 2);
    const io_object_t out2 = stream(0, 3, 2);
    const io_object_t noFormat = stream(1, 1, -1, -1, false);
    list.GetDescription(out1);
    list.GetDescription(out2);
    list.GetDescription(noFormat);
    // Channels 0 and 5 lie just outside the outputs' range. Channel 3 exists as output but not as
    // input, so the direction must match as well; the input stream has a count of 0 and so carries
    // not even its starting channel.
    struct Case { unsigned int channel; bool input; io_object_t want; };
    const Case cases[] = {{1, false, out1}, {2, false, out1}, {3, false, out2}, {4, false, out2},
                          {5, false, 0},    {3, true, 0},     {1, true, 0 /* no format: count 0 */},
                          {0, false, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(list.IOAudioStreamFor(c.channel, c.input), c.want) << c.channel << (c.input ? " in" : " out");
}

TEST_F(StreamListTest, ReleasesItsReferencesWhenDestroyed) {
    const io_object_t s = stream(0, 1, 2);
    {
        StreamList list;
        list.GetDescription(s);
        zarn::registry::RemoveEntry(s);  // unpublished, still referenced by the list
        // The entry is already removed, so the fixture must not remove it a second time.
        made.clear();
        EXPECT_TRUE(zarn::registry::Exists(s));
    }
    // The list held the last reference, so destroying it ends the entry.
    EXPECT_FALSE(zarn::registry::Exists(s));
}
