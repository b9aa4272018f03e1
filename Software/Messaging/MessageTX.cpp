/*
 * Frames outgoing payloads and writes them to the stream, on the calling thread when no other
 * write is under way or on a send thread that drains a priority queue. m_Writing is the token for
 * both the stream and the one frame buffer m_Frame: a thread takes it under m_Mutex, writes with
 * the mutex released, and gives it back through EndWrite. A no-wait write that stalls keeps the
 * token and passes the unsent range to TXThread. A failed write sets m_Failed, after which sends
 * are refused; waitForShutDown drops what is still queued and joins the thread.
 */
#include "Software/Messaging/MessageTX.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "Software/Messaging/LinkLog.h"
#include "Software/Messaging/LinkThreads.h"

#include "Software/Messaging/FrameFormat.h"

MessageTX::MessageTX(bool withCRC) : m_WithCRC(withCRC) {}

MessageTX::~MessageTX() {
    // The transport subclass stops the thread before it goes; this only catches an owner that did not.
    waitForShutDown();
}

bool MessageTX::StartTX() {
    std::lock_guard<std::mutex> join(m_JoinMutex);
    if (m_Thread.joinable()) return true;
    try {
        if (LinkThreadStartFailsForTest()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        m_Thread = std::thread([this] { TransmitThread(this); });
    } catch (const std::system_error& e) {
        LINK_DEBUG("MessageTX::StartTX cannot start the send thread: %s\n", e.what());
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Without a send thread nobody would drain the queue, so later sends are refused instead
        // of piling up.
        m_Failed = true;
        return false;
    }
    return true;
}

void* MessageTX::TransmitThread(void* self) {
    if (self) static_cast<MessageTX*>(self)->TXThread();
    return nullptr;
}

bool MessageTX::Accept(const void* buffer, int size, int priority) {
    if (!buffer || size <= 0 || priority < 0) {
        LINK_DEBUG("MessageTX::SendMessage Fatal Error pMsg:%p nMessageSize:%d nPriority:%d\n", buffer, size, priority);
        return false;
    }
    // Summed in 64 bits, since a size near INT_MAX plus the overhead would overflow an int. A 100
    // byte payload counts as 108, or 112 with CRCs.
    const uint64_t total = uint64_t(size) + 8 + (m_WithCRC ? 4 : 0);
    if (total > FrameFormat::kMaxFrameBytes) {
        LINK_DEBUG("Fatal error MessageTX::SendMessage nMessageSize=%d total size=%d (total size max=%d)\n", size,
                    static_cast<int>(total), static_cast<int>(FrameFormat::kMaxFrameBytes));
        return false;
    }
    return true;
}

// While at least one of these objects lives, ordinary sends queue their frames without waking the
// send thread, so a burst costs one wake-up when the last object goes.
MessageTX::DeferredWake::DeferredWake(MessageTX& tx) : m_TX(tx) {
    std::lock_guard<std::mutex> lock(m_TX.m_Mutex);
    ++m_TX.m_Deferring;
}

MessageTX::DeferredWake::~DeferredWake() {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_TX.m_Mutex);
        // The decrement stands first so that it runs whatever the other tests give. With a write
        // under way no wake is needed here, because EndWrite issues it.
        wake = --m_TX.m_Deferring == 0 && !m_TX.m_Queue.empty() && !m_TX.m_Writing;
    }
    if (wake) m_TX.m_Condition.notify_one();
}

uint64_t MessageTX::SendThreadParks() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Parks;
}

// Called with m_Mutex held. False means the frame was refused and is gone with its descriptor.
bool MessageTX::Insert(MemoryDescriptor&& d) {
    if (m_Queue.size() >= kMaxQueuedFrames) {
        // Full: a frame that ranks above the newest of the lowest priority takes its place, so a
        // response is not lost behind notices the peer has not read yet.
        auto last = std::prev(m_Queue.end());
        // Equal priority does not displace: with the queue full and 1 the lowest priority in it, a
        // new frame of 1 is refused and one of 2 evicts the newest 1.
        if (last->first >= d.priority) return false;
        m_Queue.erase(last);
    }
    const int32_t priority = d.priority;
    m_Queue.emplace(priority, std::move(d));
    return true;
}

// The default takes no bytes, which WriteNoWait treats as a stalled peer: the whole batch goes to
// the send thread.
int MessageTX::TransmitDataNoWait(void*, int) { return 0; }

// True means the frame was accepted, not that it was transmitted: an error in the direct write
// shows only in later calls, which m_Failed makes return false.
bool MessageTX::SendMessage(LinkPayload buffer, int size, int priority) {
    if (!Accept(buffer.get(), size, priority)) return false;
    MemoryDescriptor own{std::move(buffer), static_cast<uint32_t>(size), priority};
    bool wake;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_ShutDown || m_Failed) return false;
        // Writing here is allowed only with an empty queue; otherwise this frame would overtake
        // those queued before it.
        if (!m_Writing && m_Queue.empty() && m_Deferring == 0 && CanTransmitNoWait()) {
            m_Writing = true;
            const uint32_t length = FillBatch(&own, nullptr);  // alone, it always fits
            lock.unlock();
            WriteNoWait(length);
            return true;
        }
        if (!Insert(std::move(own))) return false;
        // A thread that is writing takes this frame when it is done; a deferring one soon will.
        wake = !m_Writing && m_Deferring == 0;
    }
    // Outside the lock: the send thread wakes once instead of waking to wait for it.
    if (wake) m_Condition.notify_one();
    return true;
}

bool MessageTX::InsertCopy(const PayloadView& p) {
    LinkPayload copy(p.size > 0 ? std::malloc(p.size) : nullptr);
    if (!copy) return false;
    std::memcpy(copy.get(), p.data, p.size);
    return Insert(MemoryDescriptor{std::move(copy), p.size, p.priority});
}

// Returns how many payloads were framed or queued. Refused ones are skipped without stopping the
// rest, so the count does not tell which they were.
size_t MessageTX::SendMessages(const PayloadView* payloads, size_t count) {
    const uint32_t overhead = m_WithCRC ? 12 : 8;
    size_t taken = 0;
    bool write = false, wake = false;
    uint32_t length = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_ShutDown || m_Failed) return 0;
        const bool direct = !m_Writing && m_Queue.empty() && m_Deferring == 0 && CanTransmitNoWait();
        for (size_t i = 0; i < count; ++i) {
            const PayloadView& p = payloads[i];
            if (!Accept(const_cast<void*>(p.data), int(p.size), p.priority)) continue;
            // Framed at once while the write has room and nothing was queued before it (same
            // priority, so the order holds); the rest waits in the queue behind.
            if (direct && m_Queue.empty() && length + p.size + overhead <= kBatchBytes) {
                length = BuildFrame(p.data, p.size, length);
                ++taken;
            } else {
                taken += InsertCopy(p) ? 1 : 0;
            }
        }
        // Frames were built into m_Frame before the token was taken; that works because m_Mutex
        // has been held since m_Writing was seen false. Payloads left in the queue need no wake
        // here, as EndWrite wakes the send thread for them.
        if (direct && length > 0) {
            m_Writing = write = true;
        } else if (taken > 0 && !m_Writing && m_Deferring == 0) {
            wake = true;
        }
    }
    if (write) WriteNoWait(length);
    if (wake) m_Condition.notify_one();
    return taken;
}

// Queues copies without waking anyone; the frames wait for FlushQueued, or for a later send or the
// end of a write to set the queue moving.
size_t MessageTX::QueueMessages(const PayloadView* payloads, size_t count) {
    size_t taken = 0;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_ShutDown || m_Failed) return 0;
    for (size_t i = 0; i < count; ++i) {
        const PayloadView& p = payloads[i];
        if (Accept(const_cast<void*>(p.data), int(p.size), p.priority)) taken += InsertCopy(p) ? 1 : 0;
    }
    return taken;
}

void MessageTX::FlushQueued() {
    uint32_t length;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Returning early strands nothing: a writer wakes the send thread in EndWrite, and the
        // last DeferredWake does so in its destructor.
        if (m_ShutDown || m_Failed || m_Writing || m_Deferring > 0 || m_Queue.empty()) return;
        if (!CanTransmitNoWait()) {
            m_Condition.notify_one();
            return;
        }
        m_Writing = true;
        length = FillBatch(nullptr, nullptr);  // the first frame always fits
    }
    // What does not fit this batch is handed to the send thread when it ends.
    WriteNoWait(length);
}

// Writes on the calling thread and may block there until the peer reads. It ignores deferral, and
// takes queued frames of the same or higher priority along ahead of its own.
bool MessageTX::SendMessageDirect(LinkPayload buffer, int size, int priority) {
    if (!Accept(buffer.get(), size, priority)) return false;
    MemoryDescriptor own{std::move(buffer), static_cast<uint32_t>(size), priority};
    bool taken = true;
    uint32_t length;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_ShutDown || m_Failed) return false;
        if (m_Writing) return Insert(std::move(own));  // the writer takes it next
        m_Writing = true;
        bool ownTaken = false;
        length = FillBatch(&own, &ownTaken);
        // More of a higher priority than one batch holds was queued: this frame waits its turn.
        if (!ownTaken) taken = Insert(std::move(own));
    }
    EndWrite(WriteAll(m_Frame, length));
    return taken;
}

// Like SendMessageDirect, it goes ahead despite a deferral, but it does not wait for the peer:
// what cannot be written now is left to the send thread.
bool MessageTX::SendMessageAtOnce(LinkPayload buffer, int size, int priority) {
    if (!Accept(buffer.get(), size, priority)) return false;
    MemoryDescriptor own{std::move(buffer), static_cast<uint32_t>(size), priority};
    bool taken = true;
    uint32_t length;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_ShutDown || m_Failed) return false;
        if (m_Writing || !CanTransmitNoWait()) {
            if (!Insert(std::move(own))) return false;
            // The writer takes it when it is done; else the send thread, deferred or not.
            if (!m_Writing) m_Condition.notify_one();
            return true;
        }
        m_Writing = true;
        bool ownTaken = false;
        length = FillBatch(&own, &ownTaken);
        if (!ownTaken) taken = Insert(std::move(own));
    }
    WriteNoWait(length);
    return taken;
}

// The caller must hold the m_Writing token but not m_Mutex, which is locked again here and in
// EndWrite.
void MessageTX::WriteNoWait(uint32_t length) {
    uint32_t at = 0;
    while (at < length) {
        const int n = TransmitDataNoWait(m_Frame + at, static_cast<int>(length - at));
        if (n < 0) {
            LINK_DEBUG("MessageTX::SendMessage ERROR:\n%s\n", std::strerror(errno));
            EndWrite(false);
            return;
        }
        if (n == 0) break;
        at += std::min(static_cast<uint32_t>(n), length - at);
    }
    if (at == length) {
        EndWrite(true);
        return;
    }
    // The peer is not reading: the send thread finishes the frame (and may wait for it).
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // m_Writing stays set, so nobody can reuse m_Frame or put bytes into the middle of a
        // frame. If 120 of 300 bytes went out, the send thread continues with bytes 120 to 299.
        m_HandOff = true;
        m_HandOffAt = at;
        m_HandOffEnd = length;
    }
    m_Condition.notify_one();
}

void MessageTX::EndWrite(bool ok) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Writing = false;
        if (!ok) {
            m_Failed = true;
            // Wakes the send thread so that it sees m_Failed and ends.
            m_Condition.notify_all();
            return;
        }
        wake = !m_Queue.empty() && !m_ShutDown;
    }
    if (wake) m_Condition.notify_one();
}

void MessageTX::waitForShutDown() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_ShutDown = true;
        m_Queue.clear();
        m_Condition.notify_all();
    }
    std::lock_guard<std::mutex> join(m_JoinMutex);
    // A thread cannot join itself, hence the id check. For other callers the join lasts until a
    // TransmitData call in progress returns, since WriteAll does not look at m_ShutDown.
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

bool MessageTX::WriteAll(const unsigned char* data, uint32_t size) {
    while (size > 0) {
        int n = TransmitData(const_cast<unsigned char*>(data), static_cast<int>(size));
        // Zero counts as a failure here, unlike in WriteNoWait, where it means the peer has no
        // room yet.
        if (n < 1) {
            const int err = errno;
            LINK_DEBUG("MessageTX::TXThread ERROR:\n%s\n", std::strerror(err));
            return false;
        }
        if (static_cast<uint32_t>(n) > size) n = static_cast<int>(size);
        data += n;
        size -= static_cast<uint32_t>(n);
    }
    return true;
}

uint32_t MessageTX::BuildFrame(MemoryDescriptor* d, uint32_t at) {
    at = BuildFrame(d->buffer.get(), d->size, at);
    d->buffer.reset();
    return at;
}

// Writes one frame at offset at and returns the offset just past it; the caller has checked the
// room. With CRCs, a 5 byte payload at 0 gives magic 0-3, length 4-7, header CRC 8-9, payload
// 10-14, payload CRC 15-16, and returns 17. Numbers go out in host byte order; the receiver
// recognises a swapped magic and swaps back.
uint32_t MessageTX::BuildFrame(const void* payload, uint32_t length, uint32_t at) {
    const uint32_t magic = m_WithCRC ? FrameFormat::kMagicCRC : FrameFormat::kMagicPlain;
    std::memcpy(m_Frame + at, &magic, 4);
    at += 4;
    std::memcpy(m_Frame + at, &length, 4);
    at += 4;
    if (m_WithCRC) {
        const uint16_t h = FrameFormat::HeaderCRC(length).GetCRC();
        std::memcpy(m_Frame + at, &h, 2);
        at += 2;
    }
    std::memcpy(m_Frame + at, payload, length);
    at += length;
    if (m_WithCRC) {
        const uint16_t p = FrameFormat::PayloadCRC(payload, length).GetCRC();
        std::memcpy(m_Frame + at, &p, 2);
        at += 2;
    }
    return at;
}

// Called with m_Mutex held and m_Writing just taken. Packs frames from the start of m_Frame in
// priority order, merging the caller's own frame, if given, into the queue's order.
uint32_t MessageTX::FillBatch(MemoryDescriptor* own, bool* ownTaken) {
    const uint32_t overhead = m_WithCRC ? 12 : 8;
    uint32_t at = 0;
    bool ownDone = own == nullptr;
    for (;;) {
        const bool queued = !m_Queue.empty();
        // Strictly lower, so frames of equal priority that were queued earlier go first: with 7, 5
        // and 3 queued, an own frame of 5 goes out after the queued 5 and before the 3.
        if (!ownDone && (!queued || m_Queue.begin()->first < own->priority)) {
            if (at + own->size + overhead > kBatchBytes) break;
            at = BuildFrame(own, at);
            ownDone = true;
            continue;
        }
        if (!queued) break;
        auto first = m_Queue.begin();
        // Stops at the first frame that does not fit instead of trying a smaller one behind it,
        // which would break the order.
        if (at + first->second.size + overhead > kBatchBytes) break;
        at = BuildFrame(&first->second, at);
        m_Queue.erase(first);
    }
    if (ownTaken) *ownTaken = own && ownDone;
    return at;
}

void MessageTX::TXThread() {
    for (;;) {
        uint32_t start, length;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Condition.wait(lock, [this] {
                // Queued frames alone are not enough while another thread writes, because m_Frame
                // is in use; a hand-off passes because its token is meant for this thread.
                const bool go = m_ShutDown || m_Failed || m_HandOff || (!m_Queue.empty() && !m_Writing);
                if (!go) ++m_Parks;
                return go;
            });
            // Tested before the hand-off, so a shutdown or failure abandons the rest of a partly
            // written batch.
            if (m_ShutDown || m_Failed) return;
            if (m_HandOff) {
                // m_Writing is already held for this thread by the no-wait write that left these.
                m_HandOff = false;
                start = m_HandOffAt;
                length = m_HandOffEnd;
            } else {
                m_Writing = true;
                start = 0;
                length = FillBatch(nullptr, nullptr);  // the first frame always fits
            }
        }
        const bool ok = WriteAll(m_Frame + start, length - start);
        EndWrite(ok);
        if (!ok) return;
    }
}
