#include "Software/Messaging/MessageRX.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "Software/Messaging/LinkLog.h"
#include "Software/Messaging/LinkSocketIO.h"
#include "Software/Messaging/LinkThreads.h"
#include "Software/Messaging/orvaneDriverPlugInMessageQueue.h"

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

MessageRX::~MessageRX() {
    waitForShutDown();
}

namespace {
// After a waiter read, the receive thread stays parked this long: a caller that sends request
// after request keeps reading its own replies without a hand-over each time. A notice that comes
// meanwhile waits at most this long for its reader.
constexpr auto kCallerGrace = std::chrono::milliseconds(2);
}  // namespace

bool MessageRX::StartRX() {
    std::lock_guard<std::mutex> join(m_JoinMutex);
    if (m_Thread.joinable()) return true;
    try {
        if (LinkThreadStartFailsForTest()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        if (const int fd = ReadableFd(); fd >= 0 && !m_WakeFd) {
            m_WakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
            if (m_WakeFd) m_ReadFd = fd;
        } else if (const int relay = RelayFd(); relay >= 0) {
            m_RelayFd = relay;
        }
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
    {
        std::unique_lock<std::mutex> lock(m_ReadMutex);
        KickReceiver();
        m_RxCv.notify_all();
        m_CallerCv.notify_all();
        // A waiter reading the stream leaves it before the transport may close the descriptor
        // (its poll is short and the transport has shut the socket down); none starts after.
        m_RxCv.wait(lock, [this] { return m_Reader != Reader::Caller; });
    }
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
    // The frames of one read wake each worker they feed once, after the last is parsed.
    orvaneDriverPlugInMessageQueue::BatchedWake batch;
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
        // Read in place: the buffer is this thread's until the handler returns.
        HandleMessageReceived(m_Buffer + header, length);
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

void MessageRX::KickReceiver() {
    if (m_Reader != Reader::Receiver || m_Kicked || !m_WakeFd) return;
    m_Kicked = true;
    const uint64_t one = 1;
    (void)!::write(m_WakeFd.get(), &one, sizeof one);
}

void MessageRX::NotifyDelivered() {
    // Through the mutex: a waiter between its check and its wait cannot miss this.
    { std::lock_guard<std::mutex> lock(m_ReadMutex); }
    m_CallerCv.notify_all();
}

void MessageRX::ReadWhileWaiting(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
    const int fd = m_ReadFd.load();
    std::unique_lock<std::mutex> lock(m_ReadMutex);
    ++m_CallersWaiting;
    for (;;) {
        if (done() || m_Ended) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        if (m_ShutDown || m_PeerGone) {
            // The receive thread reports the end (the link reads as closed once this returns).
            m_CallerCv.wait_until(lock, deadline);
            continue;
        }
        if (m_Reader == Reader::None && fd >= 0) {
            m_Reader = Reader::Caller;
            lock.unlock();
            bool gone = false;
            pollfd p{fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            // Bounded, so that a shutdown flag is seen even if the transport never wakes the poll.
            const int r = ::poll(&p, 1, int(std::clamp<long long>(left, 1, 100)));
            if (r > 0) {
                const int n = ReceiveNoWait(fd);
                if (n > 0) TakeReceived(n);
                gone = n < 0;
            } else if (r < 0 && errno != EINTR) {
                gone = true;
            }
            lock.lock();
            m_Reader = Reader::None;
            m_LastCallerRead = std::chrono::steady_clock::now();
            // The end of the stream is the receive thread's to report: it reads it again.
            if (gone) m_PeerGone = true;
            if (gone || m_ShutDown) m_RxCv.notify_all();   // the receive thread, or a shutdown waiting
            if (m_CallersWaiting > 1) m_CallerCv.notify_all();
            continue;
        }
        KickReceiver();
        m_CallerCv.wait_until(lock, deadline);
    }
    --m_CallersWaiting;
}

int MessageRX::ReceiveNoWait(int fd) {
    // Never full here: a complete frame has always been removed.
    return LinkSocketReceiveNoWait(fd, m_Buffer + m_Held, static_cast<int>(sizeof(m_Buffer) - m_Held));
}

void MessageRX::TakeReceived(int n) {
    m_Held += std::min<uint32_t>(static_cast<uint32_t>(n), sizeof(m_Buffer) - m_Held);
    ParseHeld();
}

void MessageRX::SharedRXLoop(int fd) {
    bool end = false;
    while (!m_ShutDown && !end) {
        {
            std::unique_lock<std::mutex> lock(m_ReadMutex);
            for (;;) {
                if (m_ShutDown) break;
                if (m_Reader == Reader::None && (m_PeerGone || m_CallersWaiting == 0)) {
                    const auto resume = m_LastCallerRead + kCallerGrace;
                    if (m_PeerGone || std::chrono::steady_clock::now() >= resume) break;
                    m_RxCv.wait_until(lock, resume);
                    continue;
                }
                // Waiters read; looked at again a grace later, so that the stream is read again
                // soon after the last waiter left.
                m_RxCv.wait_for(lock, kCallerGrace);
            }
            if (m_ShutDown) break;
            m_Reader = Reader::Receiver;
            m_Kicked = false;
        }
        ParseHeld();
        // What is there already is read without a poll: a busy stream costs one call a read.
        int n = ReceiveNoWait(fd);
        if (n == 0) {
            pollfd p[2] = {{fd, POLLIN, 0}, {m_WakeFd.get(), POLLIN, 0}};
            const int r = ::poll(p, 2, -1);
            if (r < 0 && errno != EINTR) n = -1;
            if (r > 0 && (p[1].revents & POLLIN)) {
                uint64_t count;
                (void)!::read(m_WakeFd.get(), &count, sizeof count);
            }
            if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) n = ReceiveNoWait(fd);
        }
        if (n > 0) {
            TakeReceived(n);
        } else if (n < 0) {
            // The end of the stream or a failure: the transport's own read reports it its way.
            const int last = ReceiveData(m_Buffer + m_Held, static_cast<int>(sizeof(m_Buffer) - m_Held));
            if (last < 1)
                end = true;
            else
                TakeReceived(last);
        }
        {
            std::lock_guard<std::mutex> lock(m_ReadMutex);
            m_Reader = Reader::None;
        }
        m_CallerCv.notify_all();
    }
}

MessageRX::RelayWait::RelayWait(int streamFd) : m_Stream(streamFd), m_Epoll(::epoll_create1(EPOLL_CLOEXEC)) {
    if (!m_Epoll) return;
    epoll_event stream{};
    stream.events = EPOLLIN | EPOLLEXCLUSIVE;
    stream.data.fd = streamFd;
    if (::epoll_ctl(m_Epoll.get(), EPOLL_CTL_ADD, streamFd, &stream) != 0) m_Epoll.reset();
}

bool MessageRX::RelayWait::wait() {
    for (;;) {
        int r;
        if (m_Epoll) {
            epoll_event ready;
            r = ::epoll_wait(m_Epoll.get(), &ready, 1, -1);
        } else {
            pollfd p{m_Stream, POLLIN, 0};
            r = ::poll(&p, 1, -1);
        }
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

int MessageRX::RelayRead() {
    const int fd = m_RelayFd.load();
    std::lock_guard<std::mutex> lock(m_RelayMutex);
    if (fd < 0 || m_ShutDown) return -1;
    const int n = ReceiveNoWait(fd);
    if (n > 0) TakeReceived(n);
    return n;
}

void MessageRX::RelayRXLoop(int fd) {
    RelayWait wait(fd);
    while (!m_ShutDown) {
        // A wait that fails ends the link the way the end of the stream does.
        if (!wait.wait()) ::shutdown(fd, SHUT_RDWR);
        if (m_ShutDown) break;
        if (RelayRead() < 0) {
            if (m_ShutDown) break;
            // The end of the stream or a failure: the transport's own read reports it its way
            // (at once: the stream has ended).
            std::lock_guard<std::mutex> lock(m_RelayMutex);
            const int last = ReceiveData(m_Buffer + m_Held, static_cast<int>(sizeof(m_Buffer) - m_Held));
            if (last < 1) break;
            TakeReceived(last);
        }
        AfterRelayRead();
    }
}

void MessageRX::RXThread() {
    if (const int fd = m_ReadFd.load(); fd >= 0) {
        SharedRXLoop(fd);
    } else if (const int relay = m_RelayFd.load(); relay >= 0) {
        RelayRXLoop(relay);
    } else {
        while (!m_ShutDown) {
            ParseHeld();
            if (m_ShutDown) break;
            // Never full here: a frame is at most 4096 bytes and a complete one has been removed.
            const int n = ReceiveData(m_Buffer + m_Held, static_cast<int>(sizeof(m_Buffer) - m_Held));
            if (n < 1) break;
            m_Held += std::min<uint32_t>(static_cast<uint32_t>(n), sizeof(m_Buffer) - m_Held);
        }
    }
    m_ShutDown = true;
    ReceiveEnded();
    {
        std::lock_guard<std::mutex> lock(m_ReadMutex);
        m_Ended = true;
    }
    m_CallerCv.notify_all();
}
