// Send half of the message link: queues packed payloads by priority and writes each as one frame on its own thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "Software/Messaging/OwnedBytes.h"

// SendMessage may be called from any thread; TXThread runs on the send thread only. The queue holds
// at most kMaxQueuedFrames: a peer that stops reading cannot make its sender's memory grow without
// bound; past the limit a frame that outranks the newest lowest-priority frame replaces it (that one
// is dropped), any other is refused until the peer reads.
class MessageTX {
public:
    struct MemoryDescriptor {
        LinkPayload buffer;  // packed message; freed once written or discarded
        uint32_t size;       // payload length L
        int32_t priority;    // 0 or more; greater goes first
    };

    explicit MessageTX(bool withCRC);
    virtual ~MessageTX();
    MessageTX(const MessageTX&) = delete;
    MessageTX& operator=(const MessageTX&) = delete;

    // Supplied by the transport: bytes accepted (1 or more), or below 1 on failure.
    [[nodiscard]] virtual int TransmitData(void* data, int size) = 0;
    // A transport that can write without blocking offers it here: bytes accepted (0 when the peer
    // has no room now), or below 0 on failure. The default has no such write: every queued frame
    // then goes through the send thread.
    [[nodiscard]] virtual int TransmitDataNoWait(void* data, int size);
    [[nodiscard]] virtual bool CanTransmitNoWait() const { return false; }

    // False when the send thread could not be started (no thread resources): the half is then
    // marked failed, so nothing more is accepted, and the owner must treat the link as failed.
    [[nodiscard]] bool StartTX();
    // Queues one payload; false for a null buffer, size 0, a negative priority, a frame over 4096
    // bytes, or a send half that is shut down or has failed. The buffer is taken either way: a
    // refused one is freed.
    // When nothing is queued or being written and the transport can write without blocking, the
    // frame is written at once on the calling thread instead (no send-thread wake-up); what the
    // peer has no room for is handed to the send thread, so the caller never waits for the peer.
    [[nodiscard]] bool SendMessage(LinkPayload buffer, int size, int priority);
    // The same, except that when no thread is writing, the calling thread writes the frame at once,
    // together with what is queued (one batch, in priority order: queued frames of its priority or
    // more go first), and then may block until the peer reads. For requests and responses, whose
    // sender waits on this peer anyway; never for notices sent from threads that must not block.
    // A frame lost to a transport failure here counts as taken (it is freed).
    [[nodiscard]] bool SendMessageDirect(LinkPayload buffer, int size, int priority);
    // The same as SendMessageDirect, except that the calling thread never waits for the peer and
    // writes whether or not a DeferredWake lives: when no thread is writing, the frame (with what
    // is queued, in priority order) is written before this returns, as far as the peer has room;
    // the rest, or the whole frame while another thread writes, is left to the send thread. For an
    // answer that must be on its way before its caller lets the next one go.
    [[nodiscard]] bool SendMessageAtOnce(LinkPayload buffer, int size, int priority);
    // A payload the caller keeps (SendMessages copies what it queues).
    struct PayloadView {
        const void* data;
        uint32_t size;
        int32_t priority;
    };
    // Sends several payloads of one priority at once, in order; returns how many were taken (one
    // that SendMessage would refuse is skipped). When nothing is queued or being written they are
    // framed straight into one write on the calling thread, without waiting for the peer (what it
    // has no room for, and what does not fit one write, is finished by the send thread); else
    // copies are queued. A peer told of many changes is so woken once, and nothing is allocated.
    size_t SendMessages(const PayloadView* payloads, size_t count);
    // Queues copies of the payloads (after every frame already queued of their priority or more)
    // and neither writes nor wakes the send thread: the caller promises a FlushQueued soon. A
    // thread that tells many peers of a change so makes no system call for any of them. Returns
    // how many were taken.
    size_t QueueMessages(const PayloadView* payloads, size_t count);
    // Writes what is queued when no thread is writing and no DeferredWake is alive (whose owner
    // will take the frames along): at once without waiting for the peer when the transport can,
    // what it has no room for through the send thread; else wakes the send thread.
    void FlushQueued();
    // While one lives, frames queued on this half (by any thread) are neither written at once nor
    // wake the send thread: its owner promises a SendMessageDirect soon, which takes them along (a
    // worker's response carries the notices raised meanwhile, the response first). Whatever is
    // still queued when the last one ends is handed to the send thread then.
    class DeferredWake {
    public:
        explicit DeferredWake(MessageTX& tx);
        ~DeferredWake();
        DeferredWake(const DeferredWake&) = delete;
        DeferredWake& operator=(const DeferredWake&) = delete;

    private:
        MessageTX& m_TX;
    };
    // Frees every queued frame and joins the send thread. The transport must make a blocked
    // TransmitData return first (shutdown of the socket). Safe to call more than once.
    void waitForShutDown();

    static void* TransmitThread(void* self);

protected:
    void TXThread();
    // How often the send thread went to sleep for want of frames (tests wait for it to park).
    uint64_t SendThreadParks();

private:
    [[nodiscard]] bool Accept(const void* buffer, int size, int priority);
    // Under m_Mutex: queues a descriptor within the queue's bound; false when refused (the
    // descriptor keeps its buffer).
    [[nodiscard]] bool Insert(MemoryDescriptor&& d);
    // Under m_Mutex, by the holder of m_Writing: moves queued frames into m_Frame in priority order
    // while they fit one batch; `own`, when given, goes in after every queued frame of its priority
    // or more (*ownTaken tells whether it fitted). Returns the batch's length.
    uint32_t FillBatch(MemoryDescriptor* own, bool* ownTaken);
    // Frames a descriptor into m_Frame at `at` and frees its buffer; returns the new end.
    uint32_t BuildFrame(MemoryDescriptor* d, uint32_t at);
    uint32_t BuildFrame(const void* payload, uint32_t length, uint32_t at);
    // Under m_Mutex: queues a copy of the payload; false when refused.
    [[nodiscard]] bool InsertCopy(const PayloadView& p);
    // Ends a write by the holder of m_Writing: hands what is queued to the send thread.
    void EndWrite(bool ok);
    // By the holder of m_Writing: writes m_Frame[0, length) without waiting for the peer; what
    // does not go hands m_Writing and the rest to the send thread.
    void WriteNoWait(uint32_t length);
    [[nodiscard]] bool WriteAll(const unsigned char* data, uint32_t size);

    const bool m_WithCRC;
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_ShutDown = false;  // guarded by m_Mutex
    bool m_Failed = false;    // guarded by m_Mutex: the transport failed; nothing more is sent
    bool m_Writing = false;   // guarded by m_Mutex: one thread (send thread or a direct sender) writes
    int m_Deferring = 0;      // guarded by m_Mutex: DeferredWake objects alive
    // Guarded by m_Mutex: a no-wait write left m_Frame[m_HandOffAt, m_HandOffEnd) for the send
    // thread, which holds m_Writing on its behalf until it has written them.
    bool m_HandOff = false;
    uint32_t m_HandOffAt = 0, m_HandOffEnd = 0;
    uint64_t m_Parks = 0;     // guarded by m_Mutex
    // Greatest priority first; equal priorities keep their queuing order.
    std::multimap<int32_t, MemoryDescriptor, std::greater<int32_t>> m_Queue;
    std::mutex m_JoinMutex;
    std::thread m_Thread;
public:
    static constexpr size_t kMaxQueuedFrames = 4096;

private:
    // Several queued frames leave in one write, up to this many bytes.
    static constexpr uint32_t kBatchBytes = 16384;
    unsigned char m_Frame[kBatchBytes];  // touched only by the thread that holds m_Writing
};
