/*
 * Keeps one retained handle and a cached description per audio stream, so that later lookups need
 * no registry access. Read builds the description without the lock; AddStream and GetDescription
 * store it under m_Mutex, and IOAudioStreamFor searches the stored copies.
 */
#include "driverplugin/StreamList.h"

#include "platform/cf/CF.h"

namespace {
// A null or non-number value gives 0; a negative one wraps, so -1 becomes 4294967295.
uint32_t NumberValue(CFTypeRef value) {
    int32_t n = 0;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &n);
    return uint32_t(n);
}
uint32_t Property(io_object_t entry, CFStringRef key) {
    CFTypeRef value = IORegistryEntryCreateCFProperty(entry, key, nullptr, 0);
    const uint32_t n = NumberValue(value);
    CFRelease(value);
    return n;
}
}  // namespace

StreamList::~StreamList() {
    for (const Entry& e : m_Entries) IOObjectRelease(e.stream);
}

StreamList::Description StreamList::Read(io_object_t stream) {
    Description d;
    d.mIsInput = Property(stream, CFSTR("IOAudioStreamDirection")) != 0 ? 1 : 0;
    d.mStartingChannel = Property(stream, CFSTR("IOAudioStreamStartingChannelNumber"));
    CFTypeRef format = IORegistryEntryCreateCFProperty(stream, CFSTR("IOAudioStreamFormat"), nullptr, 0);
    if (format && CFGetTypeID(format) == CFDictionaryGetTypeID()) {
        auto dict = static_cast<CFDictionaryRef>(format);
        // The dictionary lends these values, so they are converted before it is released and get
        // no release of their own.
        d.mNumChannels = NumberValue(CFDictionaryGetValue(dict, CFSTR("IOAudioStreamNumChannels")));
        d.mSampleFormat = NumberValue(CFDictionaryGetValue(dict, CFSTR("IOAudioStreamSampleFormat")));
    }
    CFRelease(format);
    return d;
}

bool StreamList::AddStream(io_object_t stream) {
    if (stream == 0) return false;
    const Description d = Read(stream);  // outside the lock: the registry has its own
    // This reference belongs to the new entry; the destructor gives it back.
    IOObjectRetain(stream);
    std::lock_guard lock(m_Mutex);
    m_Entries.push_back({stream, d});
    return true;
}

bool StreamList::GetDescription(io_object_t stream, Description* out) {
    if (stream == 0) return false;
    {
        std::lock_guard lock(m_Mutex);
        for (const Entry& e : m_Entries)
            if (e.stream == stream) {
                // Copied under the lock, because a push_back on another thread may move the
                // entries.
                if (out) *out = e.description;
                return true;
            }
    }
    const Description d = Read(stream);
    std::lock_guard lock(m_Mutex);
    for (const Entry& e : m_Entries)  // another thread may have added it meanwhile
        if (e.stream == stream) {
            if (out) *out = e.description;
            return true;
        }
    // Retained only after the second search also fails, so a lost race leaves no extra reference.
    IOObjectRetain(stream);
    m_Entries.push_back({stream, d});
    if (out) *out = d;
    return true;
}

io_object_t StreamList::IOAudioStreamFor(uint32_t channel, bool isInput) const {
    std::lock_guard lock(m_Mutex);
    for (const Entry& e : m_Entries) {
        const Description& d = e.description;
        if ((d.mIsInput != 0) != isInput) continue;
        // Summed in 64 bits so that a high first channel cannot wrap. First channel 3 with 2
        // channels gives end 5: channels 3 and 4 match, 5 does not.
        const uint64_t end = uint64_t(d.mStartingChannel) + d.mNumChannels;
        if (channel >= d.mStartingChannel && channel < end) return e.stream;
    }
    return 0;
}
