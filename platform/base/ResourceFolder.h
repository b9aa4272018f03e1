// Where a program's resources are: "<program>.resources/" beside it in a build tree, or, installed
// ("<prefix>/bin/<program>"), "<prefix>/share/zarn/com.zarn.<program>/", so that the programs'
// folder holds programs only. Header-only: the build's image tool compiles it without the
// platform library.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace zarn::resources {

// For the program at the absolute path `program`; the folder ends in "/".
inline std::string FolderOf(const std::string& program) {
    const std::string beside = program + ".resources/";
    struct stat st {};
    if (::stat(beside.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return beside;
    const size_t slash = program.rfind('/');
    const std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    const std::string bin = slash == std::string::npos ? std::string(".") : program.substr(0, slash);
    const size_t up = bin.rfind('/');
    const std::string prefix = up == std::string::npos ? std::string("..") : bin.substr(0, up);
    return prefix + "/share/zarn/com.zarn." + name + "/";
}

// The running program's own folder, FolderOf(this program); nullopt when its path cannot be read.
inline std::optional<std::string> ProgramFolder() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    return FolderOf(std::string(buf, size_t(n)));
}

// $ZARN_BUNDLE when set and not empty, else ProgramFolder().
inline std::optional<std::string> OwnFolder() {
    if (const char* b = std::getenv("ZARN_BUNDLE"); b && *b) {
        std::string s = b;
        if (s.back() != '/') s += '/';
        return s;
    }
    return ProgramFolder();
}

}  // namespace zarn::resources
