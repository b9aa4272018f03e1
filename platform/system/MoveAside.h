// Keeping a damaged file out of the way without losing it: it is renamed beside itself, never over
// another file kept the same way.
#pragma once

#include <string>

namespace zarn::files {

// Moves the file at `path` to "<path>.<suffix>", or "<path>.<suffix>.2", ".3", ... whichever is
// free: an earlier file kept aside is never replaced. False (errno set) when it stays where it is.
[[nodiscard]] bool MoveAside(const std::string& path, const std::string& suffix, std::string* keptAs);

}  // namespace zarn::files
