// A test client of the daemon's socket that speaks the link by hand: it frames packed messages
// itself (so tests can also send garbage), stamps each message with a chosen process ID (so one
// test process can stand in for several client processes), and sorts what comes back into
// responses and notices.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "tests/support/Bytes.h"

struct Notice {
    uint32_t deviceID;
    uint32_t selector;
    uint32_t channel;
    bool isInput;
};

struct Reply {
    uint32_t status = 0xFFFFFFFF;
    std::vector<uint8_t> data;
    uint32_t u32() const;  // first word of the data, 0 when shorter
};

class RawLinkClient {
public:
    explicit RawLinkClient(uint32_t pid);
    ~RawLinkClient();
    RawLinkClient(const RawLinkClient&) = delete;
    RawLinkClient& operator=(const RawLinkClient&) = delete;

    bool connect(const std::string& socketPath);
    void close();
    int fd() const { return m_Fd; }
    uint32_t pid() const { return m_Pid; }

    // Raw bytes on the socket.
    bool sendBytes(const void* bytes, size_t size);
    // One BVLK frame around the payload.
    bool sendFrame(const std::vector<uint8_t>& payload);
    // Packs the message, stamps this client's PID and sends it; returns its unique ID.
    uint32_t send(OrvaneDriverPlugInMessage& message);

    // Waits for the response to a request; notices that arrive meanwhile are kept.
    std::optional<Reply> awaitResponse(uint32_t uniqueID, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    std::optional<Reply> registerAs(const char* name, const char* bundleID, uint32_t id = 0,
                                    std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    std::optional<Reply> get(uint32_t selector, uint32_t dataSize, uint32_t deviceID = 0, uint32_t element = 0,
                             bool isInput = false, uint32_t objectID = 0);
    std::optional<Reply> getInfo(uint32_t selector, uint32_t deviceID = 0, uint32_t element = 0);
    std::optional<Reply> set(uint32_t selector, const std::vector<uint8_t>& input, uint32_t deviceID = 0,
                             uint32_t element = 0, bool isInput = false);
    std::optional<Reply> setU32(uint32_t selector, uint32_t value, uint32_t deviceID = 0);

    // The first notice of that selector (taken off the list), waiting up to the time-out.
    std::optional<Notice> awaitNotice(uint32_t selector, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // Whether a notice of that selector arrives within the time (for "none arrives" checks,
    // run after an event that is known to have been handled).
    bool noticeArrives(uint32_t selector, std::chrono::milliseconds within);
    // How many notices of that selector this client holds now (kept, or already on its socket),
    // reading without waiting; none is taken off the list.
    size_t heldNotices(uint32_t selector);
    // Forgets the notices kept so far (a client that only counts them); returns how many there were.
    size_t dropNotices();
    // True when the daemon closed the connection (end of file) within the time.
    bool closedByPeer(std::chrono::milliseconds within);

private:
    // Reads and sorts one message; false on time-out or a closed link.
    bool pump(std::chrono::milliseconds timeout);

    uint32_t m_Pid;
    int m_Fd = -1;
    bool m_Eof = false;
    std::vector<uint8_t> m_In;
    size_t m_InAt = 0;  // bytes of m_In already taken
    std::deque<Notice> m_Notices;
    std::deque<std::pair<uint32_t, Reply>> m_Replies;
};

// The payload of a message with this client's conventions (tests corrupt it before sending).
std::vector<uint8_t> PackMessage(OrvaneDriverPlugInMessage& message, uint32_t pid);
// `count` get requests of one selector for `wanted` bytes each, framed back to back, stamped with
// `pid` (a burst sent in one write).
std::vector<uint8_t> GetBurst(uint32_t pid, uint32_t deviceID, uint32_t selector, uint32_t wanted, int count);
// Waits until the daemon stops writing to a client that does not read (the bytes waiting on its
// socket stay the same for a while); false when that has not happened within the time.
bool WaitUntilStalled(const RawLinkClient& c, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A fresh process ID to stamp on a client that stands in for another process (unique within the
// test process).
uint32_t NextStandInPid();
