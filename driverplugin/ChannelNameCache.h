// The plug-in's channel-name handler: the names, category names and number names of a unit's
// channels, fetched from the daemon on first use and kept until a change makes them stale.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class daemonCommunication;

// The interface the daemon client talks to. Every operation may run on any thread.
class ChannelNameHandler {
public:
    explicit ChannelNameHandler(daemonCommunication* owner) : m_Owner(owner) {}
    virtual ~ChannelNameHandler() = default;

    virtual bool isHandledExplicitly(bool isInput, int channel);
    // Told of every property change before the host hears of it.
    virtual void devicePropertyChanged(bool isInput, int channel, uint32_t selector);
    // Lengths include the NUL; 0 when the name cannot be had.
    virtual uint32_t getNameLength(bool isInput, int channel) = 0;
    virtual uint32_t getCategoryLength(bool isInput, int channel) = 0;
    virtual uint32_t getNumberNameLength(bool isInput, int channel) = 0;
    // Copy the text (NUL-terminated, cut to fit `size`) and return 0, or the status of the failed
    // fetch with `text` set to the empty string (when size > 0).
    virtual int32_t getChannelName(bool isInput, int channel, char* text, int size) = 0;
    virtual int32_t getChannelCategoryName(bool isInput, int channel, char* text, int size) = 0;
    virtual int32_t getChannelNumberString(bool isInput, int channel, char* text, int size) = 0;
    virtual void channelNameChanged(int channel, bool isInput) = 0;
    virtual void channelCategoryChanged(int channel, bool isInput) = 0;
    virtual void channelNumberChanged(int channel, bool isInput) = 0;
    virtual int32_t setChannelName(bool isInput, int channel, const char* text) = 0;
    // Every entry becomes stale (after a set of this process, whose notices it never hears).
    virtual void invalidateAll() = 0;

protected:
    daemonCommunication* const m_Owner;  // not owned
};

// Names are at most 29 characters (30 bytes with the NUL). A miss creates the entry and fetches
// it; a fetch runs without the lock, and its result is kept only when no change came meanwhile.
class ChannelNameCache : public ChannelNameHandler {
public:
    static constexpr uint32_t kMaxLength = 30;   // with the NUL
    // What a fetch asks of the daemon: a name's bytes with its NUL. A longer name than a name may
    // be (kMaxLength) is cut here, not refused.
    static constexpr uint32_t kFetchSize = 34;

    explicit ChannelNameCache(daemonCommunication* owner) : ChannelNameHandler(owner) {}

    uint32_t getNameLength(bool isInput, int channel) override;
    uint32_t getCategoryLength(bool isInput, int channel) override;
    uint32_t getNumberNameLength(bool isInput, int channel) override;
    int32_t getChannelName(bool isInput, int channel, char* text, int size) override;
    int32_t getChannelCategoryName(bool isInput, int channel, char* text, int size) override;
    int32_t getChannelNumberString(bool isInput, int channel, char* text, int size) override;
    void channelNameChanged(int channel, bool isInput) override;
    void channelCategoryChanged(int channel, bool isInput) override;
    void channelNumberChanged(int channel, bool isInput) override;
    int32_t setChannelName(bool isInput, int channel, const char* text) override;
    void invalidateAll() override;

    enum Kind { kName = 0, kCategory = 1, kNumberName = 2 };
    // The cached text of an entry, when it is valid (for tests and diagnostics).
    bool peek(Kind kind, bool isInput, int channel, std::string* text) const;

private:
    struct Entry {
        std::string text;
        bool valid = false;
        uint32_t length = 0;      // text length + 1 once valid
        uint64_t generation = 0;  // bumped by every invalidation
    };
    using Map = std::map<int, Entry>;

    static uint32_t SelectorFor(Kind kind);
    Map& mapFor(Kind kind, bool isInput) { return m_Maps[kind][isInput ? 1 : 0]; }
    // Fetches when the entry is missing or stale: 0, or the fetch's status. Channel 0 or below: 'unop'.
    int32_t refresh(Kind kind, bool isInput, int channel, std::string* text);
    void invalidate(Kind kind, bool isInput, int channel);

    mutable std::mutex m_Mutex;
    Map m_Maps[3][2];  // [kind][isInput], guarded by m_Mutex
};
