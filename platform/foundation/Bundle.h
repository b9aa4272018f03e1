// An application's resource folder: the authored property lists and generated images it carries,
// its information dictionary, and the property lists read from it, parsed once per process.
#pragma once

#include "platform/foundation/Value.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::kit {

// Thread-safe: the apps read resources on main, but loader threads may look paths up too.
class Bundle {
public:
    // A bundle over `folder` (a trailing "/" is added when missing). The folder need not exist.
    explicit Bundle(std::string folder);
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // The process's bundle: the folder set by setMainForTesting, else $ZARN_BUNDLE, else
    // "<executable dir>/<executable name>.resources/" when it exists (a build tree), else the
    // installed "<prefix>/share/zarn/com.zarn.<executable name>/" (resources::FolderOf).
    static Bundle& main();
    // Points main() at `folder` (nullopt: back to the rule above) and forgets what it cached.
    static void setMainForTesting(std::optional<std::string> folder);

    // The folder, ending in "/".
    std::string resourcePath() const;
    // Whether the folder exists (a process whose bundle cannot be found loads no resources).
    bool exists() const;

    // "<folder><name>.<type>" ("<folder><name>" when `type` is empty) when it is an existing
    // regular file. Names are plain file names: one with "/" or NUL, "." or ".." finds nothing.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;

    // The folder's "Info.plist", read once; empty when absent or unreadable.
    Dict infoDictionary() const;
    // A value of the information dictionary; Nil when absent.
    Value objectForInfoDictionaryKey(std::string_view key) const;
    // "CFBundleIdentifier" of the information dictionary, or "".
    std::string bundleIdentifier() const;

    // The dictionary (array) property list "<name>" of the folder ("<name>.plist" when `name` has
    // no ".plist"), parsed at the first request and kept; nullopt, with one log line at the first
    // request, when missing, malformed or of another root.
    std::optional<Dict> dictionaryResource(std::string_view name) const;
    std::optional<Value::Array> arrayResource(std::string_view name) const;

private:
    struct Cache;
    void reset(std::string folder);
    std::optional<Value> cachedPlist(std::string_view name, bool wantDict) const;

    mutable std::mutex m_lock;
    std::string m_folder;
    mutable std::shared_ptr<Cache> m_cache;
};

}  // namespace zarn::kit
