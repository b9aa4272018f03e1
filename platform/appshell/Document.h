// The document base and the document controller's plain part: safe saves of packages, the change
// count, untitled names and the recent documents list.
#pragma once

#include "platform/appshell/FileWrapper.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarn::kit {

class DocumentController;
class LoopBackend;
class UserDefaults;
class Document;

// What a document asks of its window controllers; the toolkit half's WindowController is one.
class DocumentWindowController {
public:
    virtual ~DocumentWindowController() = default;
    virtual Document* document() const = 0;
    // The document calls it when it adds or removes the controller.
    virtual void setDocument(Document* document) = 0;
    virtual void showWindow() = 0;
    virtual void close() = 0;
};

// True when the item at `path` is locked: its immutable attribute is set, or this process may not
// write it. False when nothing is there.
bool isFileLocked(const std::string& path);

// One spelling per file: absolute, normalised and without a trailing slash, so that "/a/b.pkg/"
// finds the document open for "/a/b.pkg". Empty stays empty.
std::string normalizedURL(const std::string& url);

enum class SaveOperation { Save, SaveAs, SaveTo, Autosave };
enum class ChangeKind { Done, Undone, Cleared };

// Main thread only.
class Document {
public:
    virtual ~Document();

    // The document's contents as a wrapper; nullptr with a reason in `error` when it cannot be made.
    virtual std::shared_ptr<FileWrapper> fileWrapperOfType(const std::string& type, std::string* error) = 0;
    // Takes the contents of a wrapper; false with a reason in `error`.
    virtual bool readFromFileWrapper(const FileWrapper& wrapper, const std::string& type, std::string* error) = 0;

    const std::string& fileURL() const { return m_fileURL; }
    void setFileURL(std::string url) {
        m_fileURL = std::move(url);
        documentStateChanged();
    }
    const std::string& fileType() const { return m_fileType; }
    void setFileType(std::string type) { m_fileType = std::move(type); }
    // The file's name without its extension, else the untitled name the controller gave.
    std::string displayName() const;
    void setUntitledName(std::string name) { m_untitledName = std::move(name); }

    void updateChangeCount(ChangeKind kind);
    bool isDocumentEdited() const { return m_changeCount != 0; }

    // Writes the contents into a sibling temporary, then puts it in place of `url` with one rename
    // (packages are folders). On failure the old file or package is left as it was, nothing
    // temporary remains, and `error` says why.
    virtual bool writeSafelyToURL(const std::string& url, const std::string& type, SaveOperation op,
                                  std::string* error);
    // writeSafelyToURL, then for Save and SaveAs the document is at `url` and no longer edited (SaveTo
    // and Autosave change neither). A failure leaves the document as it was, edited included.
    bool saveToURL(const std::string& url, const std::string& type, SaveOperation op, std::string* error);
    bool readFromURL(const std::string& url, const std::string& type, std::string* error);
    // Reads `url` again and clears the change count.
    bool revertToContentsOfURL(const std::string& url, const std::string& type, std::string* error);

    // ---- what the controller and the menu actions call ----
    // Makes the document's windows (once, after it was made or read).
    virtual void makeWindowControllers() {}
    // The document's window controllers, in the order added; it keeps them. Adding one gives it
    // this document (taking it from another document first); removing takes the document back.
    void addWindowController(const std::shared_ptr<DocumentWindowController>& controller);
    void removeWindowController(const std::shared_ptr<DocumentWindowController>& controller);
    const std::vector<std::shared_ptr<DocumentWindowController>>& windowControllers() const {
        return m_windowControllers;
    }
    // Brings the document's windows forward (each controller's showWindow).
    virtual void showWindows();
    // Closes the document's windows, lets go of their controllers and takes the document out of its
    // controller without asking anything; edits are dropped.
    virtual void close();
    // The controller holding the document (null when in none).
    DocumentController* documentController() const { return m_controller; }

    // The menu actions. Save: in place, or through the save panel for an untitled document. Save
    // As: through the save panel; the document moves to the new package, which goes to the recent
    // list. Revert: reads the file again (nothing for an untitled document). A failure is shown as
    // an alert and leaves the document as it was, edited included; false then, or when cancelled.
    bool saveDocument();
    bool saveDocumentAs();
    bool revertDocumentToSaved();
    // The extension the save panel requires ("" for none).
    virtual std::string fileNameExtension() const { return {}; }
    // Shows a failure to the user: an alert with `message` and `reason` through the alert presenter.
    virtual void presentError(const std::string& message, const std::string& reason);

protected:
    // Told after the document's file or its edited state changed (its windows' titles follow).
    virtual void documentStateChanged() {}
    // The writer seam: puts `wrapper` at `path` (which does not exist yet).
    virtual bool writeContents(const FileWrapper& wrapper, const std::string& path, std::string* error);

private:
    friend class DocumentController;
    // The type to save as: the document's own, else the controller's default.
    std::string saveType() const;

    std::string m_fileURL, m_fileType, m_untitledName = "Untitled";
    long m_changeCount = 0;
    DocumentController* m_controller = nullptr;
    std::vector<std::shared_ptr<DocumentWindowController>> m_windowControllers;
};

// Main thread only.
class DocumentController {
public:
    static constexpr size_t kMaximumRecentDocumentCount = 10;
    static constexpr const char* kRecentDocumentsKey = "ZarnRecentDocumentURLs";

    using DocumentFactory = std::function<std::shared_ptr<Document>(const std::string& type)>;
    // Called on the main loop's next turn: the document (null on failure), whether it was open
    // already, and the reason of a failure.
    using OpenCompletion =
        std::function<void(std::shared_ptr<Document> document, bool alreadyOpen, const std::string& error)>;

    // `defaults` null: UserDefaults::standard(); `loop` null: LoopBackend::main().
    explicit DocumentController(UserDefaults* defaults = nullptr, LoopBackend* loop = nullptr);
    virtual ~DocumentController();
    DocumentController(const DocumentController&) = delete;
    DocumentController& operator=(const DocumentController&) = delete;

    // What makes a document of a type; without one no document can be made.
    void setDocumentFactory(DocumentFactory factory) { m_factory = std::move(factory); }
    const std::string& defaultType() const { return m_defaultType; }
    void setDefaultType(std::string type) { m_defaultType = std::move(type); }
    // The type of the file at `url`: the default type.
    virtual std::string typeForContentsOfURL(const std::string& url) const;
    // The documents are packages (folders) named with this extension (without the dot): the
    // panels show and choose them as one item. "" (the default): the open panel chooses files
    // or folders.
    const std::string& packageExtension() const { return m_packageExtension; }
    void setPackageExtension(std::string extension) { m_packageExtension = std::move(extension); }

    // "Untitled", then "Untitled 2", "Untitled 3", ... for each new document of the process.
    std::string nextUntitledName();
    // Makes a document of the default type with the next untitled name, adds it, makes its windows
    // and, when `display`, shows them. Null with a reason in `error` (may be NULL).
    std::shared_ptr<Document> openUntitledDocumentAndDisplay(bool display, std::string* error);
    // A document read from `url`; not added. Null with a reason in `error` (may be NULL).
    virtual std::shared_ptr<Document> makeDocumentWithContentsOfURL(const std::string& url, const std::string& type,
                                                                    std::string* error);
    // The document open for `url` is shown (when `display`) and completes as already open. Otherwise
    // the file is read now into a new document, which is added, goes to the recent list, gets its
    // windows and is shown when `display`. The completion always runs on the next loop turn.
    void openDocument(const std::string& url, bool display, OpenCompletion completion);
    // The Open menu action: the open panel, then openDocument for each chosen file; a failure is
    // shown as an alert.
    void openDocumentFromPanel();
    // Closes every document without asking; edits are dropped.
    void closeAllDocuments();

    // Adding gives the document this controller; removing takes it back.
    void addDocument(std::shared_ptr<Document> document);
    void removeDocument(const std::shared_ptr<Document>& document);
    const std::vector<std::shared_ptr<Document>>& documents() const { return m_documents; }
    std::shared_ptr<Document> documentForURL(const std::string& url) const;

    // Most recent first, at most ten, each URL once.
    std::vector<std::string> recentDocumentURLs() const;
    void noteNewRecentDocumentURL(const std::string& url);
    void clearRecentDocuments();

private:
    UserDefaults& defaults() const;
    LoopBackend& loop() const;
    std::shared_ptr<Document> makeDocument(const std::string& type, std::string* error) const;

    UserDefaults* m_defaults;
    LoopBackend* m_loop;
    DocumentFactory m_factory;
    std::string m_defaultType;
    std::string m_packageExtension;
    int m_untitledCount = 0;
    std::vector<std::shared_ptr<Document>> m_documents;
};

}  // namespace zarn::kit
