#include "Software/Messaging/LinkSocketIO.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

int LinkSocketReceive(int fd, void* buffer, int capacity) {
    if (!buffer || capacity <= 0) return -1;
    for (;;) {
        const ssize_t n = recv(fd, buffer, static_cast<size_t>(capacity), 0);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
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

void LinkSocketShutDown(int fd) {
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void LinkSocketClose(int fd) {
    if (fd < 0) return;
    shutdown(fd, SHUT_RDWR);
    close(fd);  // never retried: on Linux the descriptor is gone even when close reports EINTR
}
