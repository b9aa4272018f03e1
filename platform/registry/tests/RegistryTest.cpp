/*
 * Exercises an IOKit-style registry of audio entries: how they are published, read, retained,
 * removed and freed. The device tests build a TestAudioDevice, whose engine and stream entries go
 * away with it, and then read them back through the registry calls. The entry test creates and
 * removes bare entries by handle instead. Lookups such as FindEntries take no registry argument,
 * so the tests share one set of entries and each has to leave nothing published behind. The last
 * test depends on that when it expects no streams at the end.
 */
#include "platform/base/CoreAudioTypes.h"
#include "platform/registry/Registry.h"
#include "platform/testsupport/TestRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zarn::registry {
namespace {

// Returns -7 when the property is not a number. The callers expect 0, 1, 3 or at least 1, so a
// value of the wrong type fails their check instead of passing as a plausible 0.
int32_t readInt(io_object_t entry, CFStringRef key) {
    CFRef<CFTypeRef> v(IORegistryEntryCreateCFProperty(entry, key, kCFAllocatorDefault, 0));
    int32_t out = -7;
    if (CFGetTypeID(v.get()) == CFNumberGetTypeID()) CFNumberGetValue(static_cast<CFNumberRef>(v.get()), kCFNumberSInt32Type, &out);
    return out;
}

TEST(Registry, StreamEntriesOfTheTestDeviceReadAsTheStreamListReadsThem) {
    // The second stream starts at channel 3 and has 2 channels, so swapping the two fields would
    // show up below. The third has no format, for the missing-property check.
    testsupport::TestAudioDevice dev("Engine:1", {{true, 1, 12, kAudioFormatLinearPCM},
                                                  {false, 3, 2, kAudioFormatLinearPCM},
                                                  {false, 5, 2, 0, /*withFormat=*/false}});
    // Fatal, because the lines below index up to streams()[2].
    ASSERT_EQ(dev.streams().size(), 3u);
    EXPECT_EQ(Children(dev.engine()), dev.streams());
    EXPECT_EQ(readInt(dev.streams()[0], CFSTR("IOAudioStreamDirection")), 1);
    EXPECT_EQ(readInt(dev.streams()[1], CFSTR("IOAudioStreamDirection")), 0);
    EXPECT_EQ(readInt(dev.streams()[1], CFSTR("IOAudioStreamStartingChannelNumber")), 3);
    CFRef<CFTypeRef> format(IORegistryEntryCreateCFProperty(dev.streams()[1], CFSTR("IOAudioStreamFormat"), nullptr, 0));
    // The cast below is unchecked, so a value of another type has to end the test here.
    ASSERT_EQ(CFGetTypeID(format.get()), CFDictionaryGetTypeID());
    auto fmt = static_cast<CFDictionaryRef>(format.get());
    int32_t channels = 0, sampleFormat = 0;
    EXPECT_TRUE(CFNumberGetValue(cf::GetNumber(fmt, "IOAudioStreamNumChannels"), kCFNumberSInt32Type, &channels));
    EXPECT_TRUE(CFNumberGetValue(cf::GetNumber(fmt, "IOAudioStreamSampleFormat"), kCFNumberSInt32Type, &sampleFormat));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(sampleFormat, kAudioFormatLinearPCM);
    EXPECT_EQ(IORegistryEntryCreateCFProperty(dev.streams()[2], CFSTR("IOAudioStreamFormat"), nullptr, 0), nullptr);
    CFRef<CFTypeRef> uid(IORegistryEntryCreateCFProperty(dev.engine(), CFSTR("IOAudioEngineGlobalUniqueID"), nullptr, 0));
    EXPECT_EQ(cf::ToStdString(uid.get()), "Engine:1");

    io_object_t parent = 0;
    ASSERT_EQ(IORegistryEntryGetParentEntry(dev.streams()[0], kIOServicePlane, &parent), kSuccess);
    EXPECT_EQ(parent, dev.engine());
    // Balances the reference that the parent lookup handed out.
    EXPECT_EQ(IOObjectRelease(parent), kSuccess);
    io_name_t cls;
    ASSERT_EQ(IOObjectGetClass(dev.streams()[0], cls), kSuccess);
    EXPECT_STREQ(cls, "IOAudioStream");
    EXPECT_TRUE(IOObjectConformsTo(dev.engine(), "IOAudioEngine"));
    // The device is the top of its tree, so the lookup fails and there is no parent to release.
    EXPECT_EQ(IORegistryEntryGetParentEntry(dev.device(), kIOServicePlane, &parent), kNotFound);
}

TEST(Registry, EntriesLiveWhilePublishedOrReferenced) {
    const io_object_t a = CreateEntry(0, "IOAudioDevice", nullptr);
    const io_object_t b = CreateEntry(0, "IOAudioDevice", nullptr);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(CreateEntry(0xFFFFFF, "Orphan", nullptr), 0u);  // unknown parent

    // A release that no retain matched is tolerated and leaves a published entry alone.
    EXPECT_EQ(IOObjectRelease(a), kSuccess);
    EXPECT_EQ(IOObjectRelease(a), kSuccess);
    EXPECT_TRUE(IsPublished(a));
    EXPECT_EQ(IORegistryEntrySetCFProperty(a, CFSTR("k"), kCFBooleanTrue), kSuccess);

    // A held reference keeps a removed entry readable until its release.
    EXPECT_EQ(IOObjectRetain(a), kSuccess);
    // The two unmatched releases above must not have been counted. Had they taken the count to -2,
    // the retain would give -1 and this removal would free the entry.
    RemoveEntry(a);
    EXPECT_FALSE(IsPublished(a));
    EXPECT_TRUE(Exists(a));
    CFRef<CFTypeRef> v(IORegistryEntryCreateCFProperty(a, CFSTR("k"), nullptr, 0));
    // kCFBooleanTrue is a single shared object, so comparing pointers is enough.
    EXPECT_EQ(v.get(), kCFBooleanTrue);
    EXPECT_EQ(IOObjectRelease(a), kSuccess);
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(IOObjectRelease(a), kBadArgument);  // freed: an error, never a crash
    EXPECT_EQ(IOObjectRetain(a), kBadArgument);
    EXPECT_EQ(IORegistryEntryCreateCFProperty(a, CFSTR("k"), nullptr, 0), nullptr);

    // Without references, removal frees at once; handles are not reused.
    RemoveEntry(b);
    EXPECT_FALSE(Exists(b));
    const io_object_t c = CreateEntry(0, "IOAudioDevice", nullptr);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    RemoveEntry(c);
}

TEST(Registry, RemovingAParentRemovesItsChildrenAndCopiesAreIndependent) {
    auto dev = std::make_unique<testsupport::TestAudioDevice>();
    const io_object_t stream = dev->streams()[0];
    const io_object_t engine = dev->engine();
    // Only the stream is retained, not its engine, so after the device goes the two must differ:
    // engine freed, stream still readable.
    EXPECT_EQ(IOObjectRetain(stream), kSuccess);
    CFRef<CFTypeRef> before(IORegistryEntryCreateCFProperty(stream, CFSTR("IOAudioStreamFormat"), nullptr, 0));
    EXPECT_EQ(CFGetRetainCount(before.get()), 1);  // the caller's own copy

    CFRef<CFMutableDictionaryRef> all;
    {
        CFMutableDictionaryRef raw = nullptr;
        ASSERT_EQ(IORegistryEntryCreateCFProperties(stream, &raw, nullptr, 0), kSuccess);
        all.reset(raw);
    }
    cf::SetBool(all.get(), "Scribble", true);  // changes the copy, not the entry
    CFRef<CFTypeRef> scribble(IORegistryEntryCreateCFProperty(stream, CFSTR("Scribble"), nullptr, 0));
    EXPECT_FALSE(scribble);

    // Compared as a difference, so engines published elsewhere do not disturb the check.
    const size_t enginesBefore = FindEntries("IOAudioEngine").size();
    dev.reset();
    EXPECT_FALSE(Exists(engine));
    EXPECT_EQ(FindEntries("IOAudioEngine").size(), enginesBefore - 1);
    EXPECT_TRUE(Exists(stream));  // still referenced
    EXPECT_FALSE(IsPublished(stream));
    CFRef<CFTypeRef> after(IORegistryEntryCreateCFProperty(stream, CFSTR("IOAudioStreamFormat"), nullptr, 0));
    // The two reads return separate copies, hence CFEqual and not a pointer comparison.
    EXPECT_TRUE(CFEqual(before.get(), after.get()));
    EXPECT_EQ(IOObjectRelease(stream), kSuccess);
    EXPECT_FALSE(Exists(stream));
}

TEST(Registry, ConcurrentPublishReadAndRelease) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int k = 0; k < 200; ++k) {
                testsupport::TestAudioDevice dev;
                for (io_object_t s : dev.streams()) {
                    IOObjectRetain(s);
                    // A starting channel is at least 1 here, so readInt's -7 fails too.
                    EXPECT_GE(readInt(s, CFSTR("IOAudioStreamStartingChannelNumber")), 1);
                    IOObjectRelease(s);
                }
            }
        });
    // Must stay the last thread added: the joins below treat the last element as the reader that
    // runs until stop.
    threads.emplace_back([&] {
        while (!stop) {
            for (io_object_t s : FindEntries("IOAudioStream")) {
                // The entry may vanish between the listing and the read: no value, no crash.
                CFRef<CFTypeRef> v(IORegistryEntryCreateCFProperty(s, CFSTR("IOAudioStreamFormat"), nullptr, 0));
                (void)v;
            }
        }
    });
    // Joins threads 0 to 3, the publishers, and leaves out the reader at index 4. Joining it
    // before stop is set would hang.
    for (size_t k = 0; k + 1 < threads.size(); ++k) threads[k].join();
    stop = true;
    threads.back().join();
    EXPECT_TRUE(FindEntries("IOAudioStream").empty());
}

}  // namespace
}  // namespace zarn::registry
