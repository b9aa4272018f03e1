// FileWrapper of FileWrapper.h.
#include "platform/appshell/FileWrapper.h"

#include "platform/base/UniqueFd.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::kit {
namespace {

// Returns false in every case, so that callers can report and leave in one statement. The error
// number is a parameter because building the message could change errno.
bool fail(std::string* error, const std::string& what, const std::string& path, int err) {
    if (error) *error = what + " " + path + ": " + std::strerror(err);
    return false;
}

bool readAll(const std::string& path, std::string& out, std::string* error) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(error, "Cannot open", path, errno);
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the call before any byte arrived; nothing is lost by asking
            // again.
            if (errno == EINTR) continue;
            return fail(error, "Cannot read", path, errno);
        }
        out.append(buf, size_t(n));
    }
    return true;
}

bool writeAll(const std::string& path, const std::string& data, std::string* error) {
    // O_EXCL makes an existing file, or a link of that name, an error, so a write never replaces
    // anything.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) return fail(error, "Cannot create", path, errno);
    size_t done = 0;
    // write may take fewer bytes than offered; each round continues after those already taken.
    // Empty contents skip the loop and still create the file.
    while (done < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(error, "Cannot write", path, errno);
        done += size_t(n);
    }
    // A save renames this into place next: its bytes must be on disk before the name is.
    if (::fsync(fd.get()) != 0 || fd.close() != 0) return fail(error, "Cannot write", path, errno);
    return true;
}

}  // namespace

std::shared_ptr<FileWrapper> FileWrapper::regularFile(std::string contents) {
    auto w = std::make_shared<FileWrapper>();
    w->m_contents = std::move(contents);
    return w;
}

// Entries with an invalid name or a null child are left out without an error. The map is taken by
// value, so its children can be moved into the new wrapper.
std::shared_ptr<FileWrapper> FileWrapper::directory(Children children) {
    auto w = std::make_shared<FileWrapper>();
    w->m_directory = true;
    for (auto& [name, child] : children)
        if (isValidName(name) && child) w->m_children.emplace(name, std::move(child));
    return w;
}

bool FileWrapper::isValidName(const std::string& name) {
    // Names are joined to a folder's path with "/" in writeToURL: a slash or ".." would lead out
    // of that folder, and a NUL would cut the path short at c_str().
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::shared_ptr<FileWrapper> FileWrapper::readFromURL(const std::string& path, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        fail(error, "Cannot read", path, errno);
        return nullptr;
    }
    if (S_ISREG(st.st_mode)) {
        std::string contents;
        if (!readAll(path, contents, error)) return nullptr;
        return regularFile(std::move(contents));
    }
    // Refused before any open: opening a FIFO, for one, could block until a writer turns up.
    if (!S_ISDIR(st.st_mode)) {
        if (error) *error = "Cannot read " + path + ": neither a file nor a folder";
        return nullptr;
    }
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        fail(error, "Cannot read", path, errno);
        return nullptr;
    }
    auto w = directory();
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Following "." would read the same folder again without end, and ".." would climb out of
        // it.
        if (name == "." || name == "..") continue;
        std::shared_ptr<FileWrapper> child = readFromURL(path + "/" + name, error);
        // One unreadable entry fails the whole read, so no caller gets a tree with silent gaps.
        // The reason was already set by the inner call.
        if (!child) {
            ::closedir(dir);
            return nullptr;
        }
        w->m_children.emplace(name, std::move(child));
    }
    ::closedir(dir);
    return w;
}

bool FileWrapper::addFileWrapper(const std::string& name, std::shared_ptr<FileWrapper> child) {
    if (!m_directory || !child || !isValidName(name)) return false;
    m_children[name] = std::move(child);
    return true;
}

bool FileWrapper::removeFileWrapper(const std::string& name) { return m_children.erase(name) > 0; }

std::shared_ptr<FileWrapper> FileWrapper::copy() const {
    auto w = std::make_shared<FileWrapper>();
    w->m_directory = m_directory;
    w->m_contents = m_contents;
    // No null test is needed: directory(), addFileWrapper and readFromURL each keep null children
    // out of the map.
    for (const auto& [name, child] : m_children) w->m_children.emplace(name, child->copy());
    return w;
}

bool FileWrapper::writeToURL(const std::string& path, std::string* error) const {
    if (!m_directory) return writeAll(path, m_contents, error);
    // mkdir fails on an existing path, so two trees are never merged. The folder must exist before
    // its children are written into it.
    if (::mkdir(path.c_str(), 0755) != 0) return fail(error, "Cannot create", path, errno);
    for (const auto& [name, child] : m_children)
        if (!child->writeToURL(path + "/" + name, error)) return false;
    return true;
}

}  // namespace zarn::kit
