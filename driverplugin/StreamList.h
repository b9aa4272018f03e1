// The plug-in's list of a unit's audio-stream registry entries, each with its direction, first
// channel, channel count and sample format, and the stream that carries a channel.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hal/RegistryHandle.h"

// Thread-safe: host threads add and read descriptions while the main queue looks streams up.
class StreamList {
public:
    struct Description {
        uint32_t mIsInput = 0;
        uint32_t mStartingChannel = 0;
        uint32_t mNumChannels = 0;
        uint32_t mSampleFormat = 0;
    };

    StreamList() = default;
    ~StreamList();
    StreamList(const StreamList&) = delete;
    StreamList& operator=(const StreamList&) = delete;

    // Reads the entry's registry properties (0 for each one missing) and keeps a reference to it.
    // False for the handle 0.
    bool AddStream(io_object_t stream);
    // The description, added on first use; false (and *out untouched) for the handle 0.
    bool GetDescription(io_object_t stream, Description* out);
    // The first stream of that direction whose channels contain `channel`, or 0.
    io_object_t IOAudioStreamFor(uint32_t channel, bool isInput) const;

private:
    struct Entry {
        io_object_t stream;
        Description description;
    };
    static Description Read(io_object_t stream);

    mutable std::mutex m_Mutex;
    std::vector<Entry> m_Entries;  // guarded by m_Mutex
};
