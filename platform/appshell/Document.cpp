// Document and DocumentController of Document.h.
#include "platform/appshell/Document.h"

#include "platform/appshell/FilePanel.h"
#include "platform/base/UniqueFd.h"
#include "platform/foundation/LoopBackend.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Alerts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::kit {
namespace {

// A path without a slash gives ".", and "/a" gives "/" rather than an empty string, so the result
// can always be followed by "/" and a name.
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path that ends in a slash gives an empty name, so a URL from a panel goes through
// normalizedURL first.
std::string lastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Uses the overload that reports through `ec` and then drops it: a failed cleanup neither throws
// nor changes the result of the save that called it.
void removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void showAlert(const std::string& message, const std::string& reason) {
    alerts::Alert alert;
    alert.level = kCFUserNotificationCautionAlertLevel;
    alert.header = message;
    alert.message = reason;
    alert.defaultButton = "OK";
    // Without a presenter the alert is dropped, and the caller goes on as if it had been shown.
    if (const std::shared_ptr<alerts::AlertPresenter> presenter = alerts::Presenter()) presenter->present(alert);
}

}  // namespace

// Works on the text only, so "/a/./b/../c.pkg/" becomes "/a/c.pkg". Symbolic links are not
// resolved: two paths that reach one file through a link stay different. A relative path depends
// on the current directory at the time of the call.
std::string normalizedURL(const std::string& url) {
    if (url.empty()) return url;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(url, ec);
    // Without an absolute form the path is normalised as it was given, so the function still
    // returns something usable.
    if (ec) p = url;
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool isFileLocked(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. If the open fails, for
    // example because the file is not readable, only the attribute test is skipped and access()
    // below decides.
    if (const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)); fd) {
        int flags = 0;  // the kernel reads and writes an int here, whatever the macro says
        // A file system without these attributes fails the ioctl, which counts as "not immutable"
        // and leaves the answer to the permission check.
        if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0) return true;
    }
    return ::access(path.c_str(), W_OK) != 0;
}

std::string Document::displayName() const {
    if (m_fileURL.empty()) return m_untitledName;
    std::string name = lastComponent(m_fileURL);
    const size_t dot = name.find_last_of('.');
    // Only the last extension goes: "report.v2.pkg" shows as "report.v2". A dot in first place is
    // part of the name, so ".notes" stays whole.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// The count is a signed distance from the last saved state. Undoing past a save takes it from 0 to
// -1, which still counts as edited, and one Done brings it back to 0.
void Document::updateChangeCount(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Done: ++m_changeCount; break;
    case ChangeKind::Undone: --m_changeCount; break;
    case ChangeKind::Cleared: m_changeCount = 0; break;
    }
    documentStateChanged();
}

bool Document::writeContents(const FileWrapper& wrapper, const std::string& path, std::string* error) {
    return wrapper.writeToURL(path, error);
}

// Everything that can fail early comes before the swap: the name check, making the wrapper, then
// writing into the temporary folder. `url` itself is touched only by the rename. The operation is
// unnamed because this version treats all of them alike; an override can tell them apart.
bool Document::writeSafelyToURL(const std::string& url, const std::string& type, SaveOperation, std::string* error) {
    std::string reason;
    const std::string name = lastComponent(url);
    if (url.empty() || !FileWrapper::isValidName(name)) {
        if (error) *error = "Cannot save to \"" + url + "\": not a file name";
        return false;
    }
    // Made before anything is created on disk, so a document that cannot give its contents leaves
    // nothing to clean up.
    const std::shared_ptr<FileWrapper> wrapper = fileWrapperOfType(type, &reason);
    if (!wrapper) {
        if (error) *error = reason.empty() ? "Cannot save " + url : reason;
        return false;
    }
    // The temporary is a sibling, so the final rename never crosses file systems.
    std::string staging = parentOf(url) + "/." + name + ".saving-XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so from here on `staging` names the
    // folder that was really created.
    if (!::mkdtemp(staging.data())) {
        if (error) *error = "Cannot save " + url + ": " + std::strerror(errno);
        return false;
    }
    // The contents get their final name inside the new, empty folder, so writeContents is given a
    // path that does not exist yet.
    const std::string fresh = staging + "/" + name;
    if (!writeContents(*wrapper, fresh, &reason)) {
        removeTree(staging);
        if (error) *error = "Cannot save " + url + ": " + reason;
        return false;
    }
    // A package is a folder, and rename cannot replace a folder that has contents: exchange the two
    // names in one step, then drop the old contents with the temporary.
    struct stat st {};
    // lstat rather than stat, since rename works on a link itself: a symbolic link at `url` counts
    // as existing even when its target is gone.
    const bool exists = ::lstat(url.c_str(), &st) == 0;
    // After an exchange `fresh` holds the old contents. With nothing at `url` there is nothing to
    // exchange, and a plain rename does.
    int rc = exists ? ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, url.c_str(), RENAME_EXCHANGE)
                    : ::rename(fresh.c_str(), url.c_str());
    // A folder is kept out of the fallback, so where exchange is not supported, saving over an
    // existing package fails with the error from renameat2.
    if (rc != 0 && exists && (errno == EINVAL || errno == ENOSYS) && !S_ISDIR(st.st_mode))
        rc = ::rename(fresh.c_str(), url.c_str());  // no exchange on this file system; a file still renames over a file
    // Kept now because removeTree makes system calls of its own that may overwrite errno before
    // the message is built.
    const int err = errno;
    // Runs on both outcomes: after a successful exchange it deletes the old contents, after a
    // failure the new ones.
    removeTree(staging);
    if (rc != 0) {
        if (error) *error = "Cannot save " + url + ": " + std::strerror(err);
        return false;
    }
    return true;
}

bool Document::saveToURL(const std::string& url, const std::string& type, SaveOperation op, std::string* error) {
    // The document's fields change only after the write has succeeded, which is what keeps its
    // URL, type and edited state intact on failure.
    if (!writeSafelyToURL(url, type, op, error)) return false;
    if (op == SaveOperation::Save || op == SaveOperation::SaveAs) {
        m_fileURL = url;
        m_fileType = type;
        m_changeCount = 0;
        documentStateChanged();
    }
    return true;
}

// Leaves the change count alone: a new document starts at 0, and revertToContentsOfURL clears it
// for one already in use.
bool Document::readFromURL(const std::string& url, const std::string& type, std::string* error) {
    const std::shared_ptr<FileWrapper> wrapper = FileWrapper::readFromURL(url, error);
    if (!wrapper || !readFromFileWrapper(*wrapper, type, error)) return false;
    m_fileURL = url;
    m_fileType = type;
    documentStateChanged();
    return true;
}

bool Document::revertToContentsOfURL(const std::string& url, const std::string& type, std::string* error) {
    if (!readFromURL(url, type, error)) return false;
    m_changeCount = 0;
    // readFromURL has already sent one notification, but with the old count still in place; this
    // one reports the document as unedited.
    documentStateChanged();
    return true;
}

// Empty when the document has no type and there is no controller to ask.
std::string Document::saveType() const {
    if (!m_fileType.empty() || !m_controller) return m_fileType;
    return m_controller->defaultType();
}

Document::~Document() {
    // A controller that outlives its document (a shared main window) must not keep a stale link.
    for (const auto& c : m_windowControllers)
        if (c->document() == this) c->setDocument(nullptr);
}

// Null and a controller already in the list are ignored, so closing or showing reaches each
// controller once.
void Document::addWindowController(const std::shared_ptr<DocumentWindowController>& controller) {
    if (!controller) return;
    if (std::find(m_windowControllers.begin(), m_windowControllers.end(), controller) != m_windowControllers.end())
        return;
    if (Document* other = controller->document(); other && other != this) other->removeWindowController(controller);
    m_windowControllers.push_back(controller);
    controller->setDocument(this);
}

void Document::removeWindowController(const std::shared_ptr<DocumentWindowController>& controller) {
    const auto it = std::find(m_windowControllers.begin(), m_windowControllers.end(), controller);
    if (it == m_windowControllers.end()) return;
    const std::shared_ptr<DocumentWindowController> keep = *it;  // `controller` may be a reference into the list
    m_windowControllers.erase(it);
    // The link is cleared only if it still names this document; a controller already pointed
    // elsewhere keeps its new one.
    if (keep->document() == this) keep->setDocument(nullptr);
}

void Document::showWindows() {
    // Loops over a copy, so a showWindow that adds or removes controllers cannot invalidate the
    // iteration.
    const auto all = m_windowControllers;
    for (const auto& c : all) c->showWindow();
}

void Document::close() {
    // A copy, because each pass shrinks the member list. If a controller removes itself during its
    // own close(), the removeWindowController that follows finds nothing and returns.
    const auto all = m_windowControllers;
    for (const auto& c : all) {
        c->close();
        removeWindowController(c);
    }
    if (!m_controller) return;
    // Holds this document until close() returns, whatever the controller drops.
    std::shared_ptr<Document> self;
    // removeDocument takes a shared_ptr, and the one that owns this document is found by comparing
    // addresses in the controller's list.
    for (const auto& d : m_controller->documents())
        if (d.get() == this) self = d;
    if (self) m_controller->removeDocument(self);
}

bool Document::saveDocument() {
    if (m_fileURL.empty()) return saveDocumentAs();
    std::string error;
    if (saveToURL(m_fileURL, saveType(), SaveOperation::Save, &error)) return true;
    presentError("The document \"" + displayName() + "\" could not be saved.", error);
    return false;
}

bool Document::saveDocumentAs() {
    SavePanelRequest request;
    request.title = "Save As";
    request.nameFieldValue = displayName();
    request.requiredExtension = fileNameExtension();
    // True only when the controller's package extension is the very one required here; a document
    // without a controller is saved as a plain file as far as the panel knows.
    request.requiredExtensionIsPackage =
        m_controller && !request.requiredExtension.empty() && m_controller->packageExtension() == request.requiredExtension;
    if (!m_fileURL.empty()) request.directory = parentOf(m_fileURL);
    const std::optional<std::string> path = runSavePanel(request);
    // Cancelling returns false without an alert, unlike a failed save.
    if (!path) return false;
    // Normalised before it is stored, so that the recent list, which compares exact strings, does
    // not get the same file under two spellings.
    const std::string url = normalizedURL(*path);
    std::string error;
    if (!saveToURL(url, saveType(), SaveOperation::SaveAs, &error)) {
        presentError("The document \"" + displayName() + "\" could not be saved as \"" + lastComponent(url) + "\".",
                     error);
        return false;
    }
    if (m_controller) m_controller->noteNewRecentDocumentURL(url);
    return true;
}

bool Document::revertDocumentToSaved() {
    if (m_fileURL.empty()) return false;
    std::string error;
    if (revertToContentsOfURL(m_fileURL, m_fileType, &error)) return true;
    presentError("The document \"" + displayName() + "\" could not be reverted.", error);
    return false;
}

void Document::presentError(const std::string& message, const std::string& reason) { showAlert(message, reason); }

// Both pointers are borrowed and must outlive the controller. Null is kept as it is and resolved
// at each use by defaults() and loop().
DocumentController::DocumentController(UserDefaults* defaults, LoopBackend* loop) : m_defaults(defaults), m_loop(loop) {}

DocumentController::~DocumentController() {
    // Others may still hold these documents. Clearing the link keeps their later close() or
    // saveType() from following a pointer to a destroyed controller.
    for (const auto& d : m_documents) d->m_controller = nullptr;
}

UserDefaults& DocumentController::defaults() const { return m_defaults ? *m_defaults : UserDefaults::standard(); }

LoopBackend& DocumentController::loop() const { return m_loop ? *m_loop : LoopBackend::main(); }

std::string DocumentController::typeForContentsOfURL(const std::string&) const { return m_defaultType; }

std::shared_ptr<Document> DocumentController::makeDocument(const std::string& type, std::string* error) const {
    // A missing factory and a factory that returns null end in the same error.
    std::shared_ptr<Document> doc = m_factory ? m_factory(type) : nullptr;
    if (!doc && error) *error = "No document of type \"" + type + "\" can be made";
    return doc;
}

std::shared_ptr<Document> DocumentController::openUntitledDocumentAndDisplay(bool display, std::string* error) {
    std::shared_ptr<Document> doc = makeDocument(m_defaultType, error);
    if (!doc) return nullptr;
    doc->setFileType(m_defaultType);
    // Reached only once the document exists, so a failed attempt does not use up a number. Type,
    // name and controller are all set before makeWindowControllers, which may rely on them.
    doc->setUntitledName(nextUntitledName());
    addDocument(doc);
    doc->makeWindowControllers();
    if (display) doc->showWindows();
    return doc;
}

std::shared_ptr<Document> DocumentController::makeDocumentWithContentsOfURL(const std::string& url,
                                                                             const std::string& type,
                                                                             std::string* error) {
    std::shared_ptr<Document> doc = makeDocument(type, error);
    if (!doc) return nullptr;
    // Collected separately so that a read that fails without giving a reason still produces a
    // message.
    std::string reason;
    if (!doc->readFromURL(url, type, &reason)) {
        if (error) *error = reason.empty() ? "The file cannot be read as \"" + type + "\"" : reason;
        return nullptr;
    }
    return doc;
}

// All the work happens during the call; only the completion is posted. A failed read adds nothing
// to the documents or to the recent list.
void DocumentController::openDocument(const std::string& url, bool display, OpenCompletion completion) {
    const std::string path = normalizedURL(url);
    std::shared_ptr<Document> doc = documentForURL(path);
    const bool alreadyOpen = doc != nullptr;
    std::string error;
    if (doc) {
        // The open document is not read again, so its unsaved edits stay.
        if (display) doc->showWindows();
    } else if (path.empty()) {
        error = "No file given";
    } else {
        doc = makeDocumentWithContentsOfURL(path, typeForContentsOfURL(path), &error);
        if (doc) {
            addDocument(doc);
            noteNewRecentDocumentURL(path);
            doc->makeWindowControllers();
            if (display) doc->showWindows();
        } else if (error.empty()) {
            error = "The file cannot be read";
        }
    }
    if (!completion) return;
    // The caller's code after this call runs first, as with an opening that takes time.
    loop().post([completion = std::move(completion), doc, alreadyOpen, error] { completion(doc, alreadyOpen, error); });
}

void DocumentController::openDocumentFromPanel() {
    OpenPanelRequest request;
    request.title = "Open";
    if (!m_packageExtension.empty()) {
        request.allowedExtensions = {m_packageExtension};
        request.packageExtensions = {m_packageExtension};
    } else {
        request.canChooseDirectories = true;  // a package is a folder
    }
    const std::optional<std::vector<std::string>> paths = runOpenPanel(request);
    if (!paths) return;
    for (const std::string& path : *paths) {
        // The name is captured by value because the completion runs after `paths` is gone. Each
        // file has its own completion, so one failure does not stop the others.
        openDocument(path, true, [name = lastComponent(normalizedURL(path))](std::shared_ptr<Document> doc, bool,
                                                                             const std::string& error) {
            if (!doc) showAlert("The document \"" + name + "\" could not be opened.", error);
        });
    }
}

void DocumentController::closeAllDocuments() {
    // A copy, since closing a document takes it out of m_documents during the loop.
    const std::vector<std::shared_ptr<Document>> all = m_documents;
    for (const auto& d : all) {
        d->close();
        removeDocument(d);  // also when an override of close() kept it
    }
}

std::string DocumentController::nextUntitledName() {
    // The count only goes up: closing "Untitled 2" does not free the number, and the next document
    // is "Untitled 3".
    ++m_untitledCount;
    return m_untitledCount == 1 ? "Untitled" : "Untitled " + std::to_string(m_untitledCount);
}

void DocumentController::addDocument(std::shared_ptr<Document> document) {
    if (!document || std::find(m_documents.begin(), m_documents.end(), document) != m_documents.end()) return;
    // A document belongs to one controller at a time. The removal clears m_controller, so it must
    // come before the assignment below; the by-value parameter keeps the document alive in
    // between.
    if (document->m_controller && document->m_controller != this) document->m_controller->removeDocument(document);
    document->m_controller = this;
    m_documents.push_back(std::move(document));
}

void DocumentController::removeDocument(const std::shared_ptr<Document>& document) {
    const auto it = std::find(m_documents.begin(), m_documents.end(), document);
    if (it == m_documents.end()) return;
    const std::shared_ptr<Document> keep = *it;  // `document` may be a reference into the list
    m_documents.erase(it);
    keep->m_controller = nullptr;
}

std::shared_ptr<Document> DocumentController::documentForURL(const std::string& url) const {
    if (url.empty()) return nullptr;
    const std::string path = normalizedURL(url);
    // Both sides are normalised because setFileURL and readFromURL store the URL as given.
    for (const auto& d : m_documents)
        if (!d->fileURL().empty() && normalizedURL(d->fileURL()) == path) return d;
    return nullptr;
}

std::vector<std::string> DocumentController::recentDocumentURLs() const {
    std::vector<std::string> out;
    const Value v = defaults().objectForKey(kRecentDocumentsKey);
    // Anything but an array reads as an empty list.
    if (!v.isArray()) return out;
    for (const Value& e : v.asArray()) {
        if (!e.isString() || e.asString().empty()) continue;  // a hand-edited file may hold anything
        // The first occurrence wins, which keeps the most recent place. Skipped entries do not
        // count towards the limit checked below.
        if (std::find(out.begin(), out.end(), e.asString()) != out.end()) continue;
        out.push_back(e.asString());
        if (out.size() == kMaximumRecentDocumentCount) break;
    }
    return out;
}

void DocumentController::noteNewRecentDocumentURL(const std::string& url) {
    if (url.empty()) return;
    std::vector<std::string> urls = recentDocumentURLs();
    // Removing the URL before inserting it moves it to the front: noting C in A, B, C gives C, A,
    // B. A new URL on a full list makes eleven, and the oldest is cut.
    urls.erase(std::remove(urls.begin(), urls.end(), url), urls.end());
    urls.insert(urls.begin(), url);
    if (urls.size() > kMaximumRecentDocumentCount) urls.resize(kMaximumRecentDocumentCount);
    Value::Array array;
    for (const std::string& u : urls) array.emplace_back(u);
    // Stores the whole list as recentDocumentURLs cleaned it, so invalid or repeated entries
    // disappear from the defaults here.
    defaults().setObject(kRecentDocumentsKey, Value(std::move(array)));
}

void DocumentController::clearRecentDocuments() { defaults().removeObject(kRecentDocumentsKey); }

}  // namespace zarn::kit
