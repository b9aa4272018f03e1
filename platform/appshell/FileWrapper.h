// A file or a folder tree held in memory: what a document reads from and writes to its package.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace zarn::kit {

class FileWrapper {
public:
    using Children = std::map<std::string, std::shared_ptr<FileWrapper>>;

    static std::shared_ptr<FileWrapper> regularFile(std::string contents);
    static std::shared_ptr<FileWrapper> directory(Children children = {});
    // The file or folder at `path`, folders read recursively (links are followed; other kinds of
    // file are an error). nullptr with a one-line reason in `error` (may be NULL).
    static std::shared_ptr<FileWrapper> readFromURL(const std::string& path, std::string* error = nullptr);

    bool isDirectory() const { return m_directory; }
    bool isRegularFile() const { return !m_directory; }
    // Regular files only ("" for a folder).
    const std::string& regularFileContents() const { return m_contents; }
    // Folders only (empty for a file).
    const Children& fileWrappers() const { return m_children; }

    // Folders only. A name is one path component: not empty, no "/", not "." or ".."; false otherwise
    // (and for a file wrapper). An existing child of that name is replaced.
    bool addFileWrapper(const std::string& name, std::shared_ptr<FileWrapper> child);
    bool removeFileWrapper(const std::string& name);

    // A deep copy: changing it never changes this one.
    std::shared_ptr<FileWrapper> copy() const;

    // Writes the tree at `path`, which must not exist. Not atomic: a failure may leave part of it
    // written (documents write into a sibling temporary and rename). False with a reason in `error`.
    bool writeToURL(const std::string& path, std::string* error = nullptr) const;

    static bool isValidName(const std::string& name);

private:
    bool m_directory = false;
    std::string m_contents;
    Children m_children;
};

}  // namespace zarn::kit
