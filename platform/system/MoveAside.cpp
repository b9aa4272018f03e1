// Renames that never replace: renameat2's no-replace flag, or a new link where it is missing.
#include "platform/system/MoveAside.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace zarn::files {

bool MoveAside(const std::string& path, const std::string& suffix, std::string* keptAs) {
    // Enough for a file that keeps coming back broken; past it the file stays where it is.
    constexpr int kMostKept = 1000;
    for (int n = 1; n <= kMostKept; ++n) {
        const std::string aside = path + "." + suffix + (n == 1 ? std::string() : "." + std::to_string(n));
        int r = renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (r != 0 && errno == EINVAL) {
            // A file system without the no-replace rename: a new link never replaces either.
            r = link(path.c_str(), aside.c_str());
            if (r == 0 && unlink(path.c_str()) != 0) {
                const int e = errno;
                unlink(aside.c_str());
                errno = e;
                return false;
            }
        }
        if (r == 0) {
            if (keptAs) *keptAs = aside;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

}  // namespace zarn::files
