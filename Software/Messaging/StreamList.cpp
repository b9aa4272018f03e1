/*
 * Reads the properties of audio stream entries from the I/O Registry once, when a stream is
 * entered, and answers later lookups from those stored records. Each StreamDescription owns one
 * reference to its registry entry and releases it when destroyed. The public methods take the
 * list's lock before they touch the vector, and FindLocked relies on its caller for that.
 */
#include "Software/Messaging/StreamList.h"

#include "platform/cf/CF.h"
#include "platform/registry/Registry.h"

namespace {

// The property as a 32-bit integer, or 0 when it is missing or not a number.
uint32_t NumberValue(CFTypeRef value) {
    // The type is checked before the cast, because a registry property can hold any property-list
    // type.
    if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return 0;
    SInt32 v = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &v);
    // A negative number keeps its bits, so a stored -1 comes back as 4294967295.
    return static_cast<uint32_t>(v);
}

uint32_t EntryNumber(unsigned int stream, const char* key) {
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    CFTypeRef value = IORegistryEntryCreateCFProperty(stream, name, kCFAllocatorDefault, 0);
    const uint32_t v = NumberValue(value);
    // The Create call hands over a reference, or null for a missing property, and CFRelease must
    // not be given null.
    if (value) CFRelease(value);
    CFRelease(name);
    return v;
}

}  // namespace

StreamList::StreamDescription::StreamDescription(unsigned int stream) : m_Stream(stream) {
    // Any non-zero direction counts as input; a missing one reads as 0 and so as output.
    m_Description.mIsInput = EntryNumber(stream, "IOAudioStreamDirection") != 0 ? 1 : 0;
    m_Description.mStartingChannel = EntryNumber(stream, "IOAudioStreamStartingChannelNumber");
    CFStringRef formatKey = CFStringCreateWithCString(kCFAllocatorDefault, "IOAudioStreamFormat", kCFStringEncodingUTF8);
    CFTypeRef format = IORegistryEntryCreateCFProperty(stream, formatKey, kCFAllocatorDefault, 0);
    CFRelease(formatKey);
    if (format && CFGetTypeID(format) == CFDictionaryGetTypeID()) {
        auto dict = static_cast<CFDictionaryRef>(format);
        CFStringRef channels = CFStringCreateWithCString(kCFAllocatorDefault, "IOAudioStreamNumChannels", kCFStringEncodingUTF8);
        CFStringRef sampleFormat = CFStringCreateWithCString(kCFAllocatorDefault, "IOAudioStreamSampleFormat", kCFStringEncodingUTF8);
        // Dictionary values are borrowed, so they are not released, and they must be read before
        // the dictionary is.
        m_Description.mChannelCount = NumberValue(CFDictionaryGetValue(dict, channels));
        m_Description.mSampleFormat = NumberValue(CFDictionaryGetValue(dict, sampleFormat));
        CFRelease(channels);
        CFRelease(sampleFormat);
    }
    if (format) CFRelease(format);
}

StreamList::StreamDescription::~StreamDescription() { IOObjectRelease(m_Stream); }

// The caller must hold m_Mutex. It is not recursive, so locking it here again would break
// GetDescription.
StreamList::Description* StreamList::FindLocked(unsigned int stream) {
    for (auto& entry : m_Streams)
        if (entry->GetIOStream() == stream) return entry->GetDescription();
    return nullptr;
}

StreamList::Description* StreamList::AddStream(unsigned int stream) {
    if (stream == 0) return nullptr;
    // Built before the lock is taken, so registry reads do not hold up other threads.
    auto entry = std::make_unique<StreamDescription>(stream);
    std::lock_guard<std::mutex> lock(m_Mutex);
    // No search for a duplicate is made here. Growth of the vector moves only the pointers, so
    // records handed out earlier keep their addresses.
    m_Streams.push_back(std::move(entry));
    return m_Streams.back()->GetDescription();
}

StreamList::Description* StreamList::GetExistingDescription(unsigned int stream) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return FindLocked(stream);
}

StreamList::Description* StreamList::GetDescription(unsigned int stream) {
    if (stream == 0) return nullptr;
    // One lock over lookup and insertion, so a stream is never entered twice; the registry's
    // calls never call back into the list.
    std::lock_guard<std::mutex> lock(m_Mutex);
    // On a hit no new entry is built, so the reference passed in is not taken over.
    if (Description* d = FindLocked(stream)) return d;
    m_Streams.push_back(std::make_unique<StreamDescription>(stream));
    return m_Streams.back()->GetDescription();
}

unsigned int StreamList::IOAudioStreamFor(unsigned int channel, bool isInput) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto& entry : m_Streams) {
        const Description* d = entry->GetDescription();
        if ((d->mIsInput != 0) != isInput) continue;
        const uint64_t start = d->mStartingChannel;
        // The sum is made in 64 bits: 4294967295 + 2 would wrap to 1 in 32 bits.
        const uint64_t end = start + d->mChannelCount;
        // Start 1 with count 2 holds channels 1 and 2, not 3; a count of 0 holds none.
        if (channel >= start && channel < end) return entry->GetIOStream();
    }
    return 0;
}
