// The file panel seam of FilePanel.h and its scripted presenter.
#include "platform/appshell/FilePanel.h"

#include "platform/foundation/Log.h"

namespace zarn::kit {
namespace {

std::shared_ptr<FilePanelPresenter>& sharedSlot() {
    static std::shared_ptr<FilePanelPresenter> presenter;
    return presenter;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void FilePanelPresenter::setShared(std::shared_ptr<FilePanelPresenter> presenter) { sharedSlot() = std::move(presenter); }

std::shared_ptr<FilePanelPresenter> FilePanelPresenter::shared() { return sharedSlot(); }

std::optional<std::vector<std::string>> runOpenPanel(const OpenPanelRequest& request) {
    const std::shared_ptr<FilePanelPresenter> presenter = FilePanelPresenter::shared();
    if (!presenter) {
        Log::format("No file panel available: open panel \"%s\" cancelled", request.title.c_str());
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> paths = presenter->runOpenPanel(request);
    if (paths && paths->empty()) return std::nullopt;
    return paths;
}

std::optional<std::string> runSavePanel(const SavePanelRequest& request) {
    const std::shared_ptr<FilePanelPresenter> presenter = FilePanelPresenter::shared();
    if (!presenter) {
        Log::format("No file panel available: save panel \"%s\" cancelled", request.title.c_str());
        return std::nullopt;
    }
    std::optional<std::string> path = presenter->runSavePanel(request);
    if (!path || path->empty()) return std::nullopt;
    if (!request.requiredExtension.empty() && !endsWith(*path, "." + request.requiredExtension))
        *path += "." + request.requiredExtension;
    return path;
}

std::optional<std::vector<std::string>> ScriptedFilePanel::runOpenPanel(const OpenPanelRequest& request) {
    m_openRequests.push_back(request);
    if (m_open.empty()) {
        Log::format("Scripted file panel: no answer for open panel \"%s\"; cancelled", request.title.c_str());
        return std::nullopt;
    }
    Answer answer = std::move(m_open.front());
    m_open.pop_front();
    if (!answer.chosen) return std::nullopt;
    return std::move(answer.paths);
}

std::optional<std::string> ScriptedFilePanel::runSavePanel(const SavePanelRequest& request) {
    m_saveRequests.push_back(request);
    if (m_save.empty()) {
        Log::format("Scripted file panel: no answer for save panel \"%s\"; cancelled", request.title.c_str());
        return std::nullopt;
    }
    Answer answer = std::move(m_save.front());
    m_save.pop_front();
    if (!answer.chosen || answer.paths.empty()) return std::nullopt;
    return std::move(answer.paths.front());
}

}  // namespace zarn::kit
