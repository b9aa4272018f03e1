// Socket calls for the link's transports: receive and send that retry on EINTR, and shutdown before close.
#pragma once

#include <chrono>

// One receive: the byte count (1 or more), or -1 when the peer closed, the call failed, the buffer
// is null or the capacity is not positive. An interrupted call is retried, not taken as a failure.
[[nodiscard]] int LinkSocketReceive(int fd, void* buffer, int capacity);
// The same without waiting for bytes: 0 when none are there now.
[[nodiscard]] int LinkSocketReceiveNoWait(int fd, void* buffer, int capacity);
// One send without SIGPIPE: the byte count (0 or more), or -1 on failure or bad arguments.
// An interrupted call is retried.
[[nodiscard]] int LinkSocketSend(int fd, const void* buffer, int size);
// The same without waiting for room: 0 when the peer's buffer is full now.
[[nodiscard]] int LinkSocketSendNoWait(int fd, const void* buffer, int size);
// Bounds how long one send may wait without moving a byte: after `limit` a send on fd fails
// (EAGAIN) instead of blocking on a peer that stopped reading. False when the option cannot be set.
[[nodiscard]] bool LinkSocketLimitSendTime(int fd, std::chrono::milliseconds limit);
// Makes blocked receives and sends on fd return (shutdown of both directions); does not close.
void LinkSocketShutDown(int fd);
// Shuts fd down, then closes it; ignores a negative fd.
void LinkSocketClose(int fd);
