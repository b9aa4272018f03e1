#include "Software/Messaging/MessageTX.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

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
        std::printf("MessageTX::StartTX cannot start the send thread: %s\n", e.what());
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Failed = true;
        return false;
    }
    return true;
}

void* MessageTX::TransmitThread(void* self) {
    if (self) static_cast<MessageTX*>(self)->TXThread();
    return nullptr;
}

bool MessageTX::Accept(void* buffer, int size, int priority) {
    if (!buffer || size <= 0 || priority < 0) {
        std::printf("MessageTX::SendMessage Fatal Error pMsg:%p nMessageSize:%d nPriority:%d\n", buffer, size, priority);
        return false;
    }
    const uint64_t total = uint64_t(size) + 8 + (m_WithCRC ? 4 : 0);
    if (total > FrameFormat::kMaxFrameBytes) {
        std::printf("Fatal error MessageTX::SendMessage nMessageSize=%d total size=%d (total size max=%d)\n", size,
                    static_cast<int>(total), static_cast<int>(FrameFormat::kMaxFrameBytes));
        return false;
    }
    return true;
}

bool MessageTX::Enqueue(void* buffer, int size, int priority, bool allowDirect, bool& direct) {
    direct = false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_ShutDown || m_Failed) return false;
    if (allowDirect && m_Queue.empty() && !m_Writing) {
        m_Writing = true;
        direct = true;
        return true;
    }
    if (m_Queue.size() >= kMaxQueuedFrames) {
        // Full: a frame that ranks above the newest of the lowest priority takes its place, so a
        // response is not lost behind notices the peer has not read yet.
        auto last = std::prev(m_Queue.end());
        if (last->first >= priority) return false;
        std::free(last->second->buffer);
        delete last->second;
        m_Queue.erase(last);
    }
    m_Queue.emplace(priority, new MemoryDescriptor{buffer, static_cast<uint32_t>(size), priority});
    m_Condition.notify_one();
    return true;
}

bool MessageTX::SendMessage(void* buffer, int size, int priority) {
    if (!Accept(buffer, size, priority)) return false;
    bool direct;
    return Enqueue(buffer, size, priority, false, direct);
}

bool MessageTX::SendMessageDirect(void* buffer, int size, int priority) {
    if (!Accept(buffer, size, priority)) return false;
    bool direct;
    if (!Enqueue(buffer, size, priority, true, direct)) return false;
    if (!direct) return true;
    MemoryDescriptor d{buffer, static_cast<uint32_t>(size), priority};
    const bool ok = WriteFrame(&d);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Writing = false;
    if (!ok) m_Failed = true;
    m_Condition.notify_all();  // frames queued meanwhile are the send thread's again
    return true;
}

void MessageTX::waitForShutDown() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_ShutDown = true;
        for (auto& [priority, d] : m_Queue) {
            std::free(d->buffer);
            delete d;
        }
        m_Queue.clear();
        m_Condition.notify_all();
    }
    std::lock_guard<std::mutex> join(m_JoinMutex);
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

bool MessageTX::WriteAll(const unsigned char* data, uint32_t size) {
    while (size > 0) {
        int n = TransmitData(const_cast<unsigned char*>(data), static_cast<int>(size));
        if (n < 1) {
            const int err = errno;
            std::printf("MessageTX::TXThread ERROR:\n%s\n", std::strerror(err));
            return false;
        }
        if (static_cast<uint32_t>(n) > size) n = static_cast<int>(size);
        data += n;
        size -= static_cast<uint32_t>(n);
    }
    return true;
}

uint32_t MessageTX::BuildFrame(MemoryDescriptor* d, uint32_t at) {
    const uint32_t length = d->size;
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
    std::memcpy(m_Frame + at, d->buffer, length);
    at += length;
    if (m_WithCRC) {
        const uint16_t p = FrameFormat::PayloadCRC(d->buffer, length).GetCRC();
        std::memcpy(m_Frame + at, &p, 2);
        at += 2;
    }
    std::free(d->buffer);
    d->buffer = nullptr;
    return at;
}

bool MessageTX::WriteFrame(MemoryDescriptor* d) { return WriteAll(m_Frame, BuildFrame(d, 0)); }

void MessageTX::TXThread() {
    const uint32_t overhead = m_WithCRC ? 12 : 8;
    for (;;) {
        uint32_t at = 0;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Condition.wait(lock, [this] { return m_ShutDown || m_Failed || (!m_Queue.empty() && !m_Writing); });
            if (m_ShutDown || m_Failed) return;
            // Take frames in priority order while they fit one batch (the first always fits).
            while (!m_Queue.empty()) {
                auto first = m_Queue.begin();
                if (at + first->second->size + overhead > kBatchBytes) break;
                at = BuildFrame(first->second, at);
                delete first->second;
                m_Queue.erase(first);
            }
            m_Writing = true;
        }
        const bool ok = WriteAll(m_Frame, at);
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Writing = false;
        if (!ok) {
            m_Failed = true;
            return;
        }
    }
}
