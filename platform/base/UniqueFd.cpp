/*
 * Swaps the held descriptor out before closing it, so the owner no longer names a closed one.
 */
#include "platform/base/UniqueFd.h"

#include <unistd.h>

namespace zarn {

void UniqueFd::reset(int fd) {
    const int old = std::exchange(m_Fd, fd);
    // Resetting to the descriptor already held leaves it open.
    if (old >= 0 && old != fd) ::close(old);
}

int UniqueFd::close() {
    const int old = std::exchange(m_Fd, -1);
    return old >= 0 ? ::close(old) : 0;
}

}  // namespace zarn
