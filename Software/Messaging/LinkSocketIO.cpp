/*
 * Wraps the POSIX socket calls so that a positive result is a byte count, possibly less than asked
 * for, and -1 is an end or a failure. In the NoWait forms 0 means nothing could move now. No state
 * is kept, so callers must continue partial transfers themselves.
 */
#include "Software/Messaging/LinkSocketIO.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/SocketRead.h"

int LinkSocketReceive(int fd, void* buffer, int capacity) {
    if (!buffer || capacity <= 0) return -1;
    const ssize_t n = zarn::receiveWhenReadable(fd, buffer, static_cast<size_t>(capacity));
    return n > 0 ? static_cast<int>(n) : -1;
}

int LinkSocketReceiveNoWait(int fd, void* buffer, int capacity) {
    if (!buffer || capacity <= 0) return -1;
    for (;;) {
        const ssize_t n = recv(fd, buffer, static_cast<size_t>(capacity), MSG_DONTWAIT);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // A recv result of 0 also lands here: the peer has closed, which must not look like the 0
        // for no bytes yet.
        return -1;
    }
}

int LinkSocketSend(int fd, const void* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    for (;;) {
        const ssize_t n = send(fd, buffer, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        return -1;
    }
}

int LinkSocketSendNoWait(int fd, const void* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    for (;;) {
        const ssize_t n = send(fd, buffer, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

bool LinkSocketLimitSendTime(int fd, std::chrono::milliseconds limit) {
    // A zero timeval would mean no time limit at all, so a zero limit is refused.
    if (fd < 0 || limit.count() <= 0) return false;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    // 1500 ms becomes 1 s and 500000 µs.
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) == 0;
}

void LinkSocketShutDown(int fd) {
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void LinkSocketClose(int fd) {
    if (fd < 0) return;
    // Shutting down first wakes threads blocked on the socket, which close alone does not do on
    // Linux.
    shutdown(fd, SHUT_RDWR);
    close(fd);  // never retried: on Linux the descriptor is gone even when close reports EINTR
}
