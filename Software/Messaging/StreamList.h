// The registry entries of one audio device's streams, each with its direction, first channel, channel count and sample format, and the lookup of the stream that carries a channel.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Any thread; the list is guarded by its own lock. Description records stay valid while the list lives.
class StreamList {
public:
    // Each field is 0 when its registry property is missing.
    struct Description {
        uint32_t mIsInput;          // 1 for an input stream, 0 for an output stream
        uint32_t mStartingChannel;
        uint32_t mChannelCount;
        uint32_t mSampleFormat;
    };

    class StreamDescription {
    public:
        // Takes over the caller's reference to the entry and reads its properties.
        explicit StreamDescription(unsigned int stream);
        ~StreamDescription();
        StreamDescription(const StreamDescription&) = delete;
        StreamDescription& operator=(const StreamDescription&) = delete;

        Description* GetDescription() { return &m_Description; }
        bool IsInput() const { return m_Description.mIsInput != 0; }
        unsigned int GetIOStream() const { return m_Stream; }

    private:
        unsigned int m_Stream;
        Description m_Description{};
    };

    StreamList() = default;
    StreamList(const StreamList&) = delete;
    StreamList& operator=(const StreamList&) = delete;

    // A new entry for the stream (null for handle 0), appended; returns its record.
    Description* AddStream(unsigned int stream);
    Description* GetExistingDescription(unsigned int stream);
    // The existing record, else AddStream(stream).
    Description* GetDescription(unsigned int stream);
    // The first stream of that direction whose channels [start, start + count) hold the channel; 0 if none.
    unsigned int IOAudioStreamFor(unsigned int channel, bool isInput);

private:
    Description* FindLocked(unsigned int stream);

    std::mutex m_Mutex;
    std::vector<std::unique_ptr<StreamDescription>> m_Streams;
};
