// Receive half of the message link: reads the byte stream on its own thread, finds frames, checks CRCs, hands payloads up.
#pragma once

#include "platform/base/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// StartRX and waitForShutDown may be called from any thread; RXThread and ReceiveEnded run on the
// receive thread only, HandleMessageReceived on it too unless the stream is shared (ReadableFd) or
// relayed (RelayFd), where it runs on whichever thread read the frame, one at a time. A length above 4088 (4084 with CRCs) can never
// be a frame: it is treated as a lost sync (the magic is dropped and the search goes on), so no
// length from the wire is ever trusted past the fixed buffer.
class MessageRX {
public:
    enum class ParseState { Seeking, MagicFound, ExpectHeaderCRC, Payload, ExpectPayloadCRC, Complete };

    MessageRX();
    virtual ~MessageRX();
    MessageRX(const MessageRX&) = delete;
    MessageRX& operator=(const MessageRX&) = delete;

    // Every complete frame's payload, read in place: the bytes stay valid during the call only.
    virtual void HandleMessageReceived(const void* payload, unsigned int size) = 0;
    // Supplied by the transport: bytes read (1 or more), or below 1 when the link failed or closed.
    [[nodiscard]] virtual int ReceiveData(void* buffer, int capacity) = 0;

    // False when the receive thread could not be started (no thread resources): the half is then
    // shut down and the owner must treat the link as failed.
    [[nodiscard]] bool StartRX();
    // Sets the shutdown flag and joins the receive thread. The transport must make a blocked
    // ReceiveData return first (shutdown of the socket). Safe to call more than once.
    void waitForShutDown();
    bool IsRXShutDown() const { return m_ShutDown.load(); }

    static bool IsMagicNumber(const void* at, bool* withCRC, bool* swapped);
    static void* ReceiveThread(void* self);

    // One thread's wait on a stream that several threads take turns reading: an epoll set of its
    // own holding the stream, registered exclusively, so that data that arrives wakes one of the
    // threads waiting and not those busy elsewhere; the stream's end (the peer leaving, or the
    // owner's shutdown of the socket, which is how the waits are stopped) wakes all. Without epoll
    // (no descriptor left) it polls the stream, and every waiter wakes.
    class RelayWait {
    public:
        explicit RelayWait(int streamFd);
        RelayWait(const RelayWait&) = delete;
        RelayWait& operator=(const RelayWait&) = delete;
        // True once the stream is readable or has ended; false on a failure.
        [[nodiscard]] bool wait();

    private:
        const int m_Stream;
        zarn::UniqueFd m_Epoll;
    };

protected:
    // The stream descriptor the transport reads, when a thread that waits for a response may read
    // it too (-1: only the receive thread reads). Called from StartRX on.
    virtual int ReadableFd() const { return -1; }
    // For a thread waiting for a response, with ReadableFd() set: it reads and parses the stream
    // itself while the receive thread gives way (the reply then wakes the waiter directly, not the
    // receive thread that would wake it), until done() holds, the deadline passes or the link ends.
    // Frames other than responses are handled as the receive thread would handle them.
    void ReadWhileWaiting(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
    // The stream that other threads of the owner may read too, each in a RelayWait of its own
    // (-1: only the receive thread reads). The receive thread then waits in a RelayWait as well and
    // calls AfterRelayRead after each read: a thread that stops to act on what it read (the
    // daemon's sets) leaves the stream to one that waits, with no wake-up to hand it over. Called
    // from StartRX on; not together with ReadableFd.
    virtual int RelayFd() const { return -1; }
    // RelayFd() as StartRX found it (-1 when not relayed).
    [[nodiscard]] int RelayedFd() const { return m_RelayFd.load(); }
    // Reads what the relayed stream holds now and parses it, one thread at a time (the frames are
    // handed up on the calling thread, in stream order): bytes read, 0 when there was nothing
    // (another thread took it), below 0 at the end of the stream, on a failure or once shut down.
    [[nodiscard]] int RelayRead();
    // On the receive thread after each read of a relayed stream, outside the read lock.
    virtual void AfterRelayRead() {}
    // Whether waiters read (ReadableFd() as StartRX found it: never a virtual call, so a waiter
    // that leaves while the object is being destroyed is safe).
    bool WaitersRead() const { return m_ReadFd.load() >= 0; }
    // After a response was put in its slot: wakes a waiter inside ReadWhileWaiting.
    void NotifyDelivered();
    void RXThread();
    // Called on the receive thread once it stops reading, before it ends.
    virtual void ReceiveEnded() {}
    // Parses what the buffer holds; for tests and the fuzz target, which feed bytes directly.
    void ParseHeld();
    void FeedForTest(const void* bytes, unsigned int size);

private:
    enum class Reader : uint8_t { None, Receiver, Caller };
    void Drop(uint32_t count);
    void SharedRXLoop(int fd);
    void RelayRXLoop(int fd);
    // Reads what the stream holds now into the buffer: see LinkSocketReceiveNoWait.
    int ReceiveNoWait(int fd);
    // Counts `n` bytes just read into the buffer and hands up the frames they complete.
    void TakeReceived(int n);
    void KickReceiver();   // under m_ReadMutex

    std::atomic<bool> m_ShutDown{false};
    ParseState m_State = ParseState::Seeking;
    bool m_FrameWithCRC = false;
    bool m_FrameSwapped = false;
    uint32_t m_Held = 0;
    unsigned char m_Buffer[4096];
    std::mutex m_JoinMutex;
    std::thread m_Thread;

    // Who reads the stream (and owns the buffer and parse state) when waiters may read.
    std::mutex m_ReadMutex;
    std::condition_variable m_CallerCv;   // waiters: the stream is free, a response came, the end
    std::condition_variable m_RxCv;       // the receive thread, parked while waiters read
    Reader m_Reader = Reader::None;
    int m_CallersWaiting = 0;
    bool m_Kicked = false;
    bool m_PeerGone = false;
    bool m_Ended = false;   // the receive thread has reported the end
    std::chrono::steady_clock::time_point m_LastCallerRead{};
    zarn::UniqueFd m_WakeFd;   // eventfd: takes the receive thread out of its poll
    std::atomic<int> m_ReadFd{-1};   // set once by StartRX, with m_WakeFd, before the thread starts
    // A relayed stream (set once by StartRX, before the thread starts), and the lock of whichever
    // thread reads it and owns the buffer and parse state.
    std::atomic<int> m_RelayFd{-1};
    std::mutex m_RelayMutex;
};
