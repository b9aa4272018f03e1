// A stream socket's read that waits for input without being woken by its own send space.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zarn {

// Reads what the socket holds, waiting in poll for it: the byte count, 0 at the end of the stream,
// below 0 on failure or a negative descriptor (an interrupted wait is retried). A reader asleep in
// a blocking recv is woken whenever its peer reads what this socket sent (the send space comes
// back), a wasted context switch per message; a wait in poll for input is not.
[[nodiscard]] ssize_t receiveWhenReadable(int fd, void* buffer, size_t capacity);

}  // namespace zarn
