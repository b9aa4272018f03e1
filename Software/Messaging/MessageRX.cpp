#include "Software/Messaging/MessageRX.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "Software/Messaging/LinkLog.h"
#include "Software/Messaging/LinkThreads.h"

#include "Software/Messaging/FrameFormat.h"

namespace {
uint32_t ReadU32(const unsigned char* at, bool swapped) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return swapped ? __builtin_bswap32(v) : v;
}
uint16_t ReadU16(const unsigned char* at, bool swapped) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return swapped ? __builtin_bswap16(v) : v;
}
}  // namespace

MessageRX::MessageRX() = default;

MessageRX::~MessageRX() { waitForShutDown(); }

bool MessageRX::StartRX() {
    std::lock_guard<std::mutex> join(m_JoinMutex);
    if (m_Thread.joinable()) return true;
    try {
        if (LinkThreadStartFailsForTest()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        m_Thread = std::thread([this] { ReceiveThread(this); });
    } catch (const std::system_error& e) {
        LINK_DEBUG("MessageRX::StartRX cannot start the receive thread: %s\n", e.what());
        m_ShutDown = true;
        return false;
    }
    return true;
}

void* MessageRX::ReceiveThread(void* self) {
    if (self) static_cast<MessageRX*>(self)->RXThread();
    return nullptr;
}

void MessageRX::waitForShutDown() {
    m_ShutDown = true;
    std::lock_guard<std::mutex> join(m_JoinMutex);
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

bool MessageRX::IsMagicNumber(const void* at, bool* withCRC, bool* swapped) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    bool crc = false, swap = false, hit = true;
    switch (v) {
        case FrameFormat::kMagicPlain: break;
        case FrameFormat::kMagicCRC: crc = true; break;
        case FrameFormat::kMagicPlainSwapped: swap = true; break;
        case FrameFormat::kMagicCRCSwapped: crc = swap = true; break;
        default: hit = false;
    }
    if (withCRC) *withCRC = crc;
    if (swapped) *swapped = swap;
    return hit;
}

void MessageRX::Drop(uint32_t count) {
    count = std::min(count, m_Held);
    LINK_DEBUG("!!!! DROPPING %d BYTES !!!!!!!\n", static_cast<int>(count));
    std::memmove(m_Buffer, m_Buffer + count, m_Held - count);
    m_Held -= count;
    m_State = ParseState::Seeking;
}

void MessageRX::ParseHeld() {
    for (;;) {
        if (m_State == ParseState::Seeking) {
            if (m_Held < 4) return;
            uint32_t k = 0;
            bool hit = false;
            for (; k + 4 <= m_Held; ++k) {
                if (IsMagicNumber(m_Buffer + k, &m_FrameWithCRC, &m_FrameSwapped)) {
                    hit = true;
                    break;
                }
            }
            if (!hit) {
                if (m_Held > 4) {
                    const uint32_t n = m_Held - 3;
                    LINK_DEBUG("No sync symbol, seeking, dropping %d bytes\n", static_cast<int>(n));
                    Drop(n);
                }
                return;
            }
            if (k > 0) {
                LINK_DEBUG("RX Symbol not at buffer start, dropping %d bytes\n", static_cast<int>(k));
                Drop(k);
            }
            m_State = ParseState::MagicFound;
        }
        if (m_Held < 8) return;
        const uint32_t length = ReadU32(m_Buffer + 4, m_FrameSwapped);
        const uint32_t maxPayload = m_FrameWithCRC ? FrameFormat::kMaxPayloadCRC : FrameFormat::kMaxPayloadPlain;
        if (length > maxPayload) {
            // Not a frame this link can carry: a false magic or a hostile peer. Resynchronise.
            LINK_DEBUG("Frame length %u exceeds %u, dropping %d bytes\n", length, maxPayload, 4);
            Drop(4);
            continue;
        }
        uint32_t header = FrameFormat::kPlainHeaderBytes;
        if (m_FrameWithCRC) {
            m_State = ParseState::ExpectHeaderCRC;
            if (m_Held < FrameFormat::kCRCHeaderBytes) return;
            if (!FrameFormat::HeaderCRC(length).IsGood(ReadU16(m_Buffer + 8, m_FrameSwapped))) {
                LINK_DEBUG("HeaderCRC error, dropping %d bytes\n", 10);
                Drop(10);
                continue;
            }
            header = FrameFormat::kCRCHeaderBytes;
        }
        m_State = ParseState::Payload;
        const uint32_t frame = header + length + (m_FrameWithCRC ? 2 : 0);
        if (m_Held < header + length) return;
        if (m_FrameWithCRC) {
            m_State = ParseState::ExpectPayloadCRC;
            if (m_Held < frame) return;
            if (!FrameFormat::PayloadCRC(m_Buffer + header, length).IsGood(ReadU16(m_Buffer + header + length, m_FrameSwapped))) {
                LINK_DEBUG("Message CRC error!\n");
                LINK_DEBUG("Message CRC error dropping %d bytes\n", static_cast<int>(frame));
                Drop(frame);
                continue;
            }
        }
        m_State = ParseState::Complete;
        void* block = std::malloc(length ? length : 1);
        if (block) {
            std::memcpy(block, m_Buffer + header, length);
            HandleMessageReceived(block, length);
        }
        std::memmove(m_Buffer, m_Buffer + frame, m_Held - frame);
        m_Held -= frame;
        m_State = ParseState::Seeking;
        if (m_ShutDown) return;
    }
}

void MessageRX::FeedForTest(const void* bytes, unsigned int size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const uint32_t n = std::min<uint32_t>(size, sizeof(m_Buffer) - m_Held);
        std::memcpy(m_Buffer + m_Held, p, n);
        m_Held += n;
        p += n;
        size -= n;
        ParseHeld();
    }
}

void MessageRX::RXThread() {
    while (!m_ShutDown) {
        ParseHeld();
        if (m_ShutDown) break;
        // Never full here: a frame is at most 4096 bytes and a complete one has been removed.
        const int n = ReceiveData(m_Buffer + m_Held, static_cast<int>(sizeof(m_Buffer) - m_Held));
        if (n < 1) {
            m_ShutDown = true;
            break;
        }
        m_Held += std::min<uint32_t>(static_cast<uint32_t>(n), sizeof(m_Buffer) - m_Held);
    }
    ReceiveEnded();
}
