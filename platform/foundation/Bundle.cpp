// Bundle.h.
#include "platform/foundation/Bundle.h"

#include "platform/base/ResourceFolder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlistFile.h"
#include "platform/system/BundleIdentifier.h"

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace zarn::kit {

namespace {

constexpr std::string_view kPlistSuffix = ".plist";

// "a" becomes "a/", "a/" stays, and an empty string becomes "/", the root.
std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string besideExecutable() {
    // No executable path: a folder that will not exist.
    return resources::ProgramFolder().value_or("./.resources/");
}

std::string defaultFolder() {
    const char* b = std::getenv("ZARN_BUNDLE");
    // Set but empty counts as unset; withSlash would otherwise turn it into the root folder.
    if (!b || !*b) return besideExecutable();
    const std::string named = withSlash(b);
    // A shell set up for one application starts the others too: a folder whose information
    // dictionary names another application than this process is that application's, not ours.
    const std::string self = zarn::bundle::Identifier();
    // Without an identifier of its own the process has nothing to compare, and takes the named
    // folder as it is.
    if (!self.empty()) {
        std::optional<Dict> info;
        struct stat st;
        if (::stat((named + "Info.plist").c_str(), &st) == 0 && S_ISREG(st.st_mode)) info = PlistFile::readDict(named + "Info.plist");
        const Value theirs = info ? info->get("CFBundleIdentifier") : Value();
        // Only a non-empty string that differs turns the folder down. A missing Info.plist, or one
        // without a usable identifier, still leaves it in use.
        if (theirs.isString() && !theirs.asString().empty() && theirs.asString() != self) {
            const std::string own = besideExecutable();
            Log::format("ZARN_BUNDLE names the resources of %s (%s); %s takes its own: %s", theirs.asString().c_str(),
                        named.c_str(), self.c_str(), own.c_str());
            return own;
        }
    }
    return named;
}

// Keeps a name inside the folder: no separator and no dot entries. A NUL would end the path early
// at c_str(), so a different file from the one named would be opened.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// stat follows symbolic links, so a link to a regular file counts.
bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// What has been read from one folder, with its own lock so that file reading does not hold the
// bundle's. A change of folder replaces the whole object.
struct Bundle::Cache {
    std::mutex lock;
    // Kept apart from `info`, because an empty dictionary is also the answer for a missing file.
    bool infoRead = false;
    Dict info;
    // Keyed by file name, then by root kind (true: dictionary).
    std::map<std::pair<std::string, bool>, std::optional<Value>> plists;
};

Bundle::Bundle(std::string folder) : m_folder(withSlash(std::move(folder))), m_cache(std::make_shared<Cache>()) {}

// Built at the first call, which is when ZARN_BUNDLE is read. The object stays the same
// afterwards, so references to it remain valid when the folder changes.
Bundle& Bundle::main() {
    static Bundle bundle(defaultFolder());
    return bundle;
}

void Bundle::setMainForTesting(std::optional<std::string> folder) {
    main().reset(folder ? withSlash(std::move(*folder)) : defaultFolder());
}

// Stores the folder as given and adds no "/". Folder and cache change under one lock, so a reader
// that copies both gets a pair that belongs together.
void Bundle::reset(std::string folder) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_folder = std::move(folder);
    m_cache = std::make_shared<Cache>();  // readers still holding the old cache finish with it
}

std::string Bundle::resourcePath() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_folder;
}

bool Bundle::exists() const {
    struct stat st;
    return ::stat(resourcePath().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
    std::string file(name);
    if (!type.empty()) (file += '.') += type;
    // Both checks are needed: an empty name with type "plist" would pass as ".plist", and name "a"
    // with type "b/c" looks plain until it is joined.
    if (!isPlainName(name) || !isPlainName(file)) return std::nullopt;
    std::string path = resourcePath() + file;
    if (!isRegularFile(path)) return std::nullopt;
    return path;
}

// Takes folder and cache together under m_lock, then reads under the cache's lock. A second thread
// waits there and finds the result instead of parsing the file again.
Dict Bundle::infoDictionary() const {
    std::shared_ptr<Cache> cache;
    std::string folder;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        cache = m_cache;
        folder = m_folder;
    }
    std::lock_guard<std::mutex> hold(cache->lock);
    if (!cache->infoRead) {
        // Set before the attempt, so a file that cannot be read is not tried again.
        cache->infoRead = true;
        // A bundle without an information dictionary is normal (test folders): no log line.
        if (isRegularFile(folder + "Info.plist"))
            if (auto info = PlistFile::readDict(folder + "Info.plist")) cache->info = std::move(*info);
    }
    return cache->info;
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const { return infoDictionary().get(key); }

std::string Bundle::bundleIdentifier() const {
    const Value id = objectForInfoDictionaryKey("CFBundleIdentifier");
    return id.isString() ? id.asString() : std::string();
}

// "Presets" and "Presets.plist" both become "Presets.plist" and share one entry. Checking `name`
// alone is enough, as the suffix adds no separator.
std::optional<Value> Bundle::cachedPlist(std::string_view name, bool wantDict) const {
    std::string file(name);
    if (file.size() < kPlistSuffix.size() || file.compare(file.size() - kPlistSuffix.size(), kPlistSuffix.size(), kPlistSuffix) != 0)
        file += kPlistSuffix;
    if (!isPlainName(name)) return std::nullopt;
    std::shared_ptr<Cache> cache;
    std::string folder;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        cache = m_cache;
        folder = m_folder;
    }
    std::lock_guard<std::mutex> hold(cache->lock);
    // The wanted root is part of the key: a file asked for as a dictionary and as an array has two
    // entries, since at least one of the two reads must fail.
    const auto key = std::make_pair(file, wantDict);
    // The entry may be nullopt, a remembered failure, which is returned without touching the disk.
    if (auto it = cache->plists.find(key); it != cache->plists.end()) return it->second;
    std::optional<Value> value;
    if (wantDict) {
        if (auto d = PlistFile::readDict(folder + file)) value = Value(std::move(*d));
    } else {
        if (auto a = PlistFile::readArray(folder + file)) value = Value(std::move(*a));
    }
    // Failures are stored too, so a missing file costs one attempt until the cache is replaced.
    cache->plists.emplace(key, value);
    return value;
}

std::optional<Dict> Bundle::dictionaryResource(std::string_view name) const {
    auto v = cachedPlist(name, true);
    if (!v) return std::nullopt;
    return v->asDict();
}

std::optional<Value::Array> Bundle::arrayResource(std::string_view name) const {
    auto v = cachedPlist(name, false);
    if (!v) return std::nullopt;
    return v->asArray();
}

}  // namespace zarn::kit
