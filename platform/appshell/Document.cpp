// Document and DocumentController of Document.h.
#include "platform/appshell/Document.h"

#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::kit {
namespace {

std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace

std::string Document::displayName() const {
    if (m_fileURL.empty()) return m_untitledName;
    std::string name = lastComponent(m_fileURL);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

void Document::updateChangeCount(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Done: ++m_changeCount; break;
    case ChangeKind::Undone: --m_changeCount; break;
    case ChangeKind::Cleared: m_changeCount = 0; break;
    }
}

bool Document::writeContents(const FileWrapper& wrapper, const std::string& path, std::string* error) {
    return wrapper.writeToURL(path, error);
}

bool Document::writeSafelyToURL(const std::string& url, const std::string& type, SaveOperation, std::string* error) {
    std::string reason;
    const std::string name = lastComponent(url);
    if (url.empty() || !FileWrapper::isValidName(name)) {
        if (error) *error = "Cannot save to \"" + url + "\": not a file name";
        return false;
    }
    const std::shared_ptr<FileWrapper> wrapper = fileWrapperOfType(type, &reason);
    if (!wrapper) {
        if (error) *error = reason.empty() ? "Cannot save " + url : reason;
        return false;
    }
    // The temporary is a sibling, so the final rename never crosses file systems.
    std::string staging = parentOf(url) + "/." + name + ".saving-XXXXXX";
    if (!::mkdtemp(staging.data())) {
        if (error) *error = "Cannot save " + url + ": " + std::strerror(errno);
        return false;
    }
    const std::string fresh = staging + "/" + name;
    if (!writeContents(*wrapper, fresh, &reason)) {
        removeTree(staging);
        if (error) *error = "Cannot save " + url + ": " + reason;
        return false;
    }
    // A package is a folder, and rename cannot replace a folder that has contents: exchange the two
    // names in one step, then drop the old contents with the temporary.
    struct stat st {};
    const bool exists = ::lstat(url.c_str(), &st) == 0;
    int rc = exists ? ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, url.c_str(), RENAME_EXCHANGE)
                    : ::rename(fresh.c_str(), url.c_str());
    if (rc != 0 && exists && (errno == EINVAL || errno == ENOSYS) && !S_ISDIR(st.st_mode))
        rc = ::rename(fresh.c_str(), url.c_str());  // no exchange on this file system; a file still renames over a file
    const int err = errno;
    removeTree(staging);
    if (rc != 0) {
        if (error) *error = "Cannot save " + url + ": " + std::strerror(err);
        return false;
    }
    return true;
}

bool Document::saveToURL(const std::string& url, const std::string& type, SaveOperation op, std::string* error) {
    if (!writeSafelyToURL(url, type, op, error)) return false;
    if (op == SaveOperation::Save || op == SaveOperation::SaveAs) {
        m_fileURL = url;
        m_fileType = type;
        m_changeCount = 0;
    }
    return true;
}

bool Document::readFromURL(const std::string& url, const std::string& type, std::string* error) {
    const std::shared_ptr<FileWrapper> wrapper = FileWrapper::readFromURL(url, error);
    if (!wrapper || !readFromFileWrapper(*wrapper, type, error)) return false;
    m_fileURL = url;
    m_fileType = type;
    return true;
}

bool Document::revertToContentsOfURL(const std::string& url, const std::string& type, std::string* error) {
    if (!readFromURL(url, type, error)) return false;
    m_changeCount = 0;
    return true;
}

DocumentController::DocumentController(UserDefaults* defaults) : m_defaults(defaults) {}

UserDefaults& DocumentController::defaults() const { return m_defaults ? *m_defaults : UserDefaults::standard(); }

std::string DocumentController::nextUntitledName() {
    ++m_untitledCount;
    return m_untitledCount == 1 ? "Untitled" : "Untitled " + std::to_string(m_untitledCount);
}

void DocumentController::addDocument(std::shared_ptr<Document> document) {
    if (document && std::find(m_documents.begin(), m_documents.end(), document) == m_documents.end())
        m_documents.push_back(std::move(document));
}

void DocumentController::removeDocument(const std::shared_ptr<Document>& document) {
    m_documents.erase(std::remove(m_documents.begin(), m_documents.end(), document), m_documents.end());
}

std::shared_ptr<Document> DocumentController::documentForURL(const std::string& url) const {
    for (const auto& d : m_documents)
        if (!url.empty() && d->fileURL() == url) return d;
    return nullptr;
}

std::vector<std::string> DocumentController::recentDocumentURLs() const {
    std::vector<std::string> out;
    const Value v = defaults().objectForKey(kRecentDocumentsKey);
    if (!v.isArray()) return out;
    for (const Value& e : v.asArray()) {
        if (!e.isString() || e.asString().empty()) continue;  // a hand-edited file may hold anything
        if (std::find(out.begin(), out.end(), e.asString()) != out.end()) continue;
        out.push_back(e.asString());
        if (out.size() == kMaximumRecentDocumentCount) break;
    }
    return out;
}

void DocumentController::noteNewRecentDocumentURL(const std::string& url) {
    if (url.empty()) return;
    std::vector<std::string> urls = recentDocumentURLs();
    urls.erase(std::remove(urls.begin(), urls.end(), url), urls.end());
    urls.insert(urls.begin(), url);
    if (urls.size() > kMaximumRecentDocumentCount) urls.resize(kMaximumRecentDocumentCount);
    Value::Array array;
    for (const std::string& u : urls) array.emplace_back(u);
    defaults().setObject(kRecentDocumentsKey, Value(std::move(array)));
}

void DocumentController::clearRecentDocuments() { defaults().removeObject(kRecentDocumentsKey); }

}  // namespace zarn::kit
