/*
 * Waits in poll until input arrives, then takes it with a recv that does not block, and goes back
 * to waiting if the input is gone by then.
 */
#include "platform/base/SocketRead.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace zarn {

ssize_t receiveWhenReadable(int fd, void* buffer, size_t capacity) {
    if (fd < 0) return -1;   // poll would wait forever on no descriptor
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        const ssize_t n = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
        // Another reader of the socket may have taken the data between poll and recv.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return n;
    }
}

}  // namespace zarn
