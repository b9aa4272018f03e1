// The document base and the document controller's plain part: safe saves of packages, the change
// count, untitled names and the recent documents list.
#pragma once

#include "platform/appshell/FileWrapper.h"

#include <memory>
#include <string>
#include <vector>

namespace zarn::kit {

class UserDefaults;

enum class SaveOperation { Save, SaveAs, SaveTo, Autosave };
enum class ChangeKind { Done, Undone, Cleared };

// Main thread only.
class Document {
public:
    virtual ~Document() = default;

    // The document's contents as a wrapper; nullptr with a reason in `error` when it cannot be made.
    virtual std::shared_ptr<FileWrapper> fileWrapperOfType(const std::string& type, std::string* error) = 0;
    // Takes the contents of a wrapper; false with a reason in `error`.
    virtual bool readFromFileWrapper(const FileWrapper& wrapper, const std::string& type, std::string* error) = 0;

    const std::string& fileURL() const { return m_fileURL; }
    void setFileURL(std::string url) { m_fileURL = std::move(url); }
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
    bool writeSafelyToURL(const std::string& url, const std::string& type, SaveOperation op, std::string* error);
    // writeSafelyToURL, then for Save and SaveAs the document is at `url` and no longer edited (SaveTo
    // and Autosave change neither). A failure leaves the document as it was, edited included.
    bool saveToURL(const std::string& url, const std::string& type, SaveOperation op, std::string* error);
    bool readFromURL(const std::string& url, const std::string& type, std::string* error);
    // Reads `url` again and clears the change count.
    bool revertToContentsOfURL(const std::string& url, const std::string& type, std::string* error);

protected:
    // The writer seam: puts `wrapper` at `path` (which does not exist yet).
    virtual bool writeContents(const FileWrapper& wrapper, const std::string& path, std::string* error);

private:
    std::string m_fileURL, m_fileType, m_untitledName = "Untitled";
    long m_changeCount = 0;
};

// Main thread only.
class DocumentController {
public:
    static constexpr size_t kMaximumRecentDocumentCount = 10;
    static constexpr const char* kRecentDocumentsKey = "ZarnRecentDocumentURLs";

    // `defaults` null: UserDefaults::standard().
    explicit DocumentController(UserDefaults* defaults = nullptr);

    // "Untitled", then "Untitled 2", "Untitled 3", ... for each new document of the process.
    std::string nextUntitledName();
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
    UserDefaults* m_defaults;
    int m_untitledCount = 0;
    std::vector<std::shared_ptr<Document>> m_documents;
};

}  // namespace zarn::kit
