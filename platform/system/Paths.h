// One mapping for every fixed path of the system, so a test can move them all under ZARN_ROOT
// and a Linux install puts them where Linux expects them.
//
// With ZARN_ROOT set (non-empty):
//   "/<a>/<b>..."         -> "$ZARN_ROOT/<a>/<b>..."          (marker files "/<f>" -> "$ZARN_ROOT/<f>")
//   "~/<rest>"            -> "$ZARN_ROOT/home/<rest>"
// Without it:
//   "/var/run/..." and "/run/..."          unchanged
//   "/Library/Preferences/<f>"             -> "/var/lib/zarn/<f>"
//   "/Library/<folder>/<rest>"             -> "/var/lib/zarn/<folder>/<rest>"
//   "/<f>" (one component)                 -> "/run/zarn/<f>"
//   "~/Library/Preferences/<f>"            -> "${XDG_CONFIG_HOME:-~/.config}/zarn/<f>"
//   "~/Library/Caches/<f>"                 -> "${XDG_CACHE_HOME:-~/.cache}/zarn/<f>"
//   "~/Library/Application Support/<f>"    -> "${XDG_DATA_HOME:-~/.local/share}/zarn/<f>"
//   "~/<rest>"                             -> "$HOME/<rest>"
//   any other absolute path                unchanged
// Relative paths ("./hubrunnerConstants.plist") are returned as they are, in both modes.
//
// Map also creates the mapped system folder that holds the path (mode 0755, with its missing
// parents) when it is missing: "$ZARN_ROOT/var/run", "$ZARN_ROOT/Library/Preferences", the root
// itself for marker files, "/var/lib/zarn", "~/.config/zarn"... Folders below it (such as the
// daemon's socket folder) are left to their owners. A folder that cannot be made is not an error
// here: the caller's open or create reports it.
#pragma once

#include <optional>
#include <string>

namespace zarn::paths {

// Thread-safe; reads the environment on every call.
std::string Map(const std::string& systemPath);

// The mapping alone: creates nothing. `systemFolder` (may be NULL) receives the folder Map would
// create, or "" for none.
std::string MapPath(const std::string& systemPath, std::string* systemFolder);

// ZARN_ROOT when set and non-empty.
std::optional<std::string> Root();

// The user's home folder: $HOME, else the password database, else "/".
std::string HomeFolder();

// The user's runtime folder, for sockets, locks and instance files: "$ZARN_ROOT/run/user" when
// ZARN_ROOT is set, else $XDG_RUNTIME_DIR, else "/tmp/zarn-<uid>". Made with mode 0700 when missing.
// nullopt, with a one-line reason in `error` (may be NULL), when it cannot be made or is not a
// folder of this user closed to everyone else: the caller then fails closed.
std::optional<std::string> RuntimeFolder(std::string* error = nullptr);

// Makes `folder` (its parent must exist) with mode 0700 when missing, then checks that it is a real
// folder (not a link), owned by this user, with no access for group or others. False with a
// one-line reason in `error` (may be NULL) otherwise.
[[nodiscard]] bool EnsurePrivateFolder(const std::string& folder, std::string* error = nullptr);

}  // namespace zarn::paths
