// Socket calls for the link's transports: receive and send that retry on EINTR, and shutdown before close.
#pragma once

// One receive: the byte count (1 or more), or -1 when the peer closed, the call failed, the buffer
// is null or the capacity is not positive. An interrupted call is retried, not taken as a failure.
int LinkSocketReceive(int fd, void* buffer, int capacity);
// One send without SIGPIPE: the byte count (0 or more), or -1 on failure or bad arguments.
// An interrupted call is retried.
int LinkSocketSend(int fd, const void* buffer, int size);
// Makes blocked receives and sends on fd return (shutdown of both directions); does not close.
void LinkSocketShutDown(int fd);
// Shuts fd down, then closes it; ignores a negative fd.
void LinkSocketClose(int fd);
