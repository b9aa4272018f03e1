// Answers the file dialogs a test opens, without real input: each dialog that shows takes the
// next queued answer (a path to choose, or a cancel). Works headless.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zarn::kit::test {

class FileDialogScript {
public:
    FileDialogScript();  // starts watching the application's file dialogs
    ~FileDialogScript();
    FileDialogScript(const FileDialogScript&) = delete;
    FileDialogScript& operator=(const FileDialogScript&) = delete;

    // The next dialog chooses `path` (typed into its name field, then accepted).
    void choose(std::string path);
    // The next dialog is cancelled.
    void cancel();

    // The titles of the dialogs shown so far.
    const std::vector<std::string>& shownTitles() const;
    // Dialogs that found no answer (they were cancelled).
    size_t unanswered() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zarn::kit::test
