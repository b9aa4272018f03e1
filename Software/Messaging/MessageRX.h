// Receive half of the message link: reads the byte stream on its own thread, finds frames, checks CRCs, hands payloads up.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// StartRX and waitForShutDown may be called from any thread; RXThread, HandleMessageReceived and
// ReceiveEnded run on the receive thread only. A length above 4088 (4084 with CRCs) can never
// be a frame: it is treated as a lost sync (the magic is dropped and the search goes on), so no
// length from the wire is ever trusted past the fixed buffer.
class MessageRX {
public:
    enum class ParseState { Seeking, MagicFound, ExpectHeaderCRC, Payload, ExpectPayloadCRC, Complete };

    MessageRX();
    virtual ~MessageRX();
    MessageRX(const MessageRX&) = delete;
    MessageRX& operator=(const MessageRX&) = delete;

    // Takes ownership of the payload block (C allocator) of every complete frame.
    virtual void HandleMessageReceived(void* payload, unsigned int size) = 0;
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

protected:
    void RXThread();
    // Called on the receive thread once it stops reading, before it ends.
    virtual void ReceiveEnded() {}
    // Parses what the buffer holds; for tests and the fuzz target, which feed bytes directly.
    void ParseHeld();
    void FeedForTest(const void* bytes, unsigned int size);

private:
    void Drop(uint32_t count);

    std::atomic<bool> m_ShutDown{false};
    ParseState m_State = ParseState::Seeking;
    bool m_FrameWithCRC = false;
    bool m_FrameSwapped = false;
    uint32_t m_Held = 0;
    unsigned char m_Buffer[4096];
    std::mutex m_JoinMutex;
    std::thread m_Thread;
};
