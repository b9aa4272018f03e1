// The path mapping of Paths.h.
#include "platform/system/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::paths {

namespace {

// Empty parts are dropped, so "/var//run/" gives {"var", "run"} and "/" gives none. "." and ".."
// get no special treatment and stay as ordinary parts.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Appends parts[from] up to, not including, parts[to]. `to` may lie past the end, and a `from`
// past the end adds nothing, so callers need not check ranges. An empty base gets a slash first:
// "" with {"a"} gives "/a".
std::string join(const std::string& base, const std::vector<std::string>& parts, size_t from, size_t to) {
    std::string out = base;
    for (size_t k = from; k < to && k < parts.size(); ++k) {
        if (out.empty() || out.back() != '/') out += '/';
        out += parts[k];
    }
    return out;
}

// mkdir -p with 0755 for each missing level.
void makeFolders(const std::string& folder) {
    if (folder.empty()) return;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return;
    // A relative folder starts from an empty string, so its levels are made below the working
    // directory.
    std::string sofar = folder[0] == '/' ? "/" : "";
    for (const std::string& part : split(folder)) {
        if (!sofar.empty() && sofar.back() != '/') sofar += '/';
        sofar += part;
        // Only a level made here gets its mode set. One that exists already, or that another
        // process makes at the same moment, gives EEXIST and keeps the mode it has.
        if (::mkdir(sofar.c_str(), 0755) == 0)
            ::chmod(sofar.c_str(), 0755);  // whatever the umask
        else if (errno != EEXIST)
            return;
    }
}

// A variable set to the empty string counts as unset.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

struct Mapped {
    std::string path;
    std::string systemFolder;  // created when missing; empty for none
};

// With root "/t", "/var/run/d/sock" maps to "/t/var/run/d/sock" and names "/t/var/run" as the
// system folder: three folder levels are cut to two, so "d" is left to its owner. "/marker" has no
// folder level, which makes the root itself the system folder.
Mapped mapWithRoot(const std::string& root, const std::string& systemPath) {
    const bool home = systemPath[0] == '~';
    const std::string base = home ? join(root, {"home"}, 0, 1) : root;
    const std::vector<std::string> parts = split(home ? systemPath.substr(1) : systemPath);
    // The system folder: up to two folder levels ("var/run", "Library/Preferences").
    const size_t folders = parts.empty() ? 0 : parts.size() - 1;
    return {join(base, parts, 0, parts.size()), join(base, parts, 0, std::min<size_t>(folders, 2))};
}

Mapped mapForLinux(const std::string& systemPath) {
    if (systemPath[0] == '~') {
        const std::string homeDir = HomeFolder();
        const std::vector<std::string> parts = split(systemPath.substr(1));
        // Drops the first two parts, "Library" and its subfolder: "~/Library/Caches/a/b" becomes
        // "<cache folder>/zarn/a/b". The folder to create ends at "zarn", so "a" is not made.
        auto under = [&](const std::string& folder) {
            const std::string zarnFolder = join(folder, {"zarn"}, 0, 1);
            return Mapped{join(zarnFolder, parts, 2, parts.size()), zarnFolder};
        };
        // Three parts are needed so that something is left after the two dropped ones.
        // "~/Library/Caches" alone falls through to the plain home mapping.
        if (parts.size() >= 3 && parts[0] == "Library") {
            if (parts[1] == "Preferences") return under(envOr("XDG_CONFIG_HOME", homeDir + "/.config"));
            if (parts[1] == "Caches") return under(envOr("XDG_CACHE_HOME", homeDir + "/.cache"));
            if (parts[1] == "Application Support")
                return under(envOr("XDG_DATA_HOME", homeDir + "/.local/share"));
        }
        return {join(homeDir, parts, 0, parts.size()), ""};
    }
    const std::vector<std::string> parts = split(systemPath);
    // "/" alone has no parts and is returned unchanged at the end.
    if (parts.size() == 1) return {join("/run/zarn", parts, 0, 1), "/run/zarn"};
    if (parts.size() >= 3 && parts[0] == "Library") {
        if (parts[1] == "Preferences") return {join("/var/lib/zarn", parts, 2, parts.size()), "/var/lib/zarn"};
        // Other Library folders keep their own name: "/Library/Audio/x/y" becomes
        // "/var/lib/zarn/Audio/x/y", with "/var/lib/zarn/Audio" as the folder to create.
        return {join("/var/lib/zarn", parts, 1, parts.size()), join("/var/lib/zarn", parts, 1, 2)};
    }
    return {systemPath, ""};
}

}  // namespace

std::optional<std::string> Root() {
    const char* v = std::getenv("ZARN_ROOT");
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::string HomeFolder() {
    const char* h = std::getenv("HOME");
    if (h && *h) return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return "/";
}

bool EnsurePrivateFolder(const std::string& folder, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = folder + ": " + why;
        return false;
    };
    struct stat st {};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR check below.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) return fail(std::strerror(errno));
        if (::mkdir(folder.c_str(), 0700) == 0)
            ::chmod(folder.c_str(), 0700);  // whatever the umask
        else if (errno != EEXIST)
            return fail(std::string("cannot be made: ") + std::strerror(errno));
        // Read again after mkdir: when another process made the folder first, the checks below
        // must judge that one too.
        if (::lstat(folder.c_str(), &st) != 0) return fail(std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) return fail("not a folder");
    if (st.st_uid != ::geteuid())
        return fail("owned by uid " + std::to_string(st.st_uid) + ", not by this user (uid " +
                    std::to_string(::geteuid()) + ")");
    // 077 covers all group and other bits: 0700 passes, while 0750 leaves 050 and is refused.
    if (st.st_mode & 077) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return fail(std::string("open to other users (mode ") + mode + ")");
    }
    return true;
}

std::optional<std::string> RuntimeFolder(std::string* error) {
    std::string folder;
    if (const std::optional<std::string> root = Root()) {
        // EnsurePrivateFolder makes one level only, so the parent "run" must exist before it is
        // called.
        makeFolders(*root + "/run");
        folder = *root + "/run/user";
    } else {
        folder = envOr("XDG_RUNTIME_DIR", "/tmp/zarn-" + std::to_string(::geteuid()));
    }
    if (!EnsurePrivateFolder(folder, error)) return std::nullopt;
    return folder;
}

std::string MapPath(const std::string& systemPath, std::string* systemFolder) {
    // Cleared before the early returns, so an unmapped path reports no folder and Map then creates
    // nothing.
    if (systemFolder) systemFolder->clear();
    if (systemPath.empty()) return systemPath;
    const bool absolute = systemPath[0] == '/';
    // Only "~" alone or "~/..." means the home folder; "~ann/x" is returned as it is.
    const bool home = systemPath[0] == '~' && (systemPath.size() == 1 || systemPath[1] == '/');
    if (!absolute && !home) return systemPath;
    const std::optional<std::string> root = Root();
    const Mapped m = root ? mapWithRoot(*root, systemPath) : mapForLinux(systemPath);
    if (systemFolder) *systemFolder = m.systemFolder;
    return m.path;
}

std::string Map(const std::string& systemPath) {
    std::string folder;
    std::string mapped = MapPath(systemPath, &folder);
    makeFolders(folder);
    return mapped;
}

}  // namespace zarn::paths
