// Answers the file dialogs a test opens, without real input: each dialog that shows takes the
// next queued answer (a path to choose, or a cancel). Works headless.
#pragma once

#include <functional>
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
    // The next dialog chooses the item `name` of the folder it shows as a person does: once the
    // item is listed, a double click on it in the dialog's view.
    void doubleClick(std::string name);

    // The next dialog is answered as a person types: `name` typed key by key into its name field,
    // then its default button clicked; a question the dialog then asks (replace a setup?) is
    // answered Yes. The button's title as it read just before the click is kept.
    void typeAndPress(std::string name);
    // The default button's titles read by typeAndPress, in order (mnemonic marks removed).
    const std::vector<std::string>& pressedButtonTitles() const;
    // Runs just before typeAndPress clicks the button, the dialog up with the name typed (a
    // screenshot, say).
    void setBeforePress(std::function<void()> fn);

    // The titles of the dialogs shown so far, and the folder each showed first.
    const std::vector<std::string>& shownTitles() const;
    const std::vector<std::string>& shownFolders() const;
    // Dialogs that found no answer (they were cancelled).
    size_t unanswered() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zarn::kit::test
