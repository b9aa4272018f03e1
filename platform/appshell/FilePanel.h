// Open and save panels behind a seam: the applications install the toolkit's file dialogs, tests
// install a ScriptedFilePanel. Without a presenter every panel is cancelled, with a log line.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarn::kit {

struct OpenPanelRequest {
    std::string title;
    std::string directory;                       // where the panel starts; "" for its default
    std::vector<std::string> allowedExtensions;  // without the dot; empty: any
    // Folders whose names end in one of these (without the dot) are packages: shown and chosen
    // as one item, as files are, never entered.
    std::vector<std::string> packageExtensions;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
};

struct SavePanelRequest {
    std::string title;
    std::string directory;
    std::string nameFieldValue;     // the proposed file name
    std::string requiredExtension;  // without the dot; "" for none
    bool requiredExtensionIsPackage = false;  // what is saved is a folder, shown as one item
};

// Where a panel starts when its request names no folder: the folder of the last panel's choice,
// else the user's home folder (never the program's working folder). runOpenPanel and
// runSavePanel keep it in the user defaults ("ZarnLastPanelFolder").
std::string defaultPanelDirectory();

// Main thread only. A panel runs modally and returns the user's answer: nullopt when cancelled.
class FilePanelPresenter {
public:
    virtual ~FilePanelPresenter() = default;
    virtual std::optional<std::vector<std::string>> runOpenPanel(const OpenPanelRequest& request) = 0;
    virtual std::optional<std::string> runSavePanel(const SavePanelRequest& request) = 0;

    // Null restores "no presenter". The caller of a panel holds the presenter while it runs.
    static void setShared(std::shared_ptr<FilePanelPresenter> presenter);
    static std::shared_ptr<FilePanelPresenter> shared();
};

// Runs the installed presenter's panel; without one the panel is cancelled with a log line. A save
// answer gets the required extension when it lacks it. A request without a folder starts in
// defaultPanelDirectory(); a choice becomes the next default.
std::optional<std::vector<std::string>> runOpenPanel(const OpenPanelRequest& request);
std::optional<std::string> runSavePanel(const SavePanelRequest& request);

// Answers panels from queued answers and records every request. A panel with no answer queued is
// cancelled with a log line; it never blocks.
class ScriptedFilePanel final : public FilePanelPresenter {
public:
    void answerOpen(std::vector<std::string> paths) { m_open.push_back({true, std::move(paths)}); }
    void answerSave(std::string path) { m_save.push_back({true, {std::move(path)}}); }
    // Cancels the next panel of that kind.
    void cancelOpen() { m_open.push_back({false, {}}); }
    void cancelSave() { m_save.push_back({false, {}}); }

    std::optional<std::vector<std::string>> runOpenPanel(const OpenPanelRequest& request) override;
    std::optional<std::string> runSavePanel(const SavePanelRequest& request) override;

    const std::vector<OpenPanelRequest>& openRequests() const { return m_openRequests; }
    const std::vector<SavePanelRequest>& saveRequests() const { return m_saveRequests; }
    size_t pendingAnswers() const { return m_open.size() + m_save.size(); }

private:
    struct Answer {
        bool chosen;
        std::vector<std::string> paths;
    };
    std::deque<Answer> m_open, m_save;
    std::vector<OpenPanelRequest> m_openRequests;
    std::vector<SavePanelRequest> m_saveRequests;
};

}  // namespace zarn::kit
