// The file panel seam of FilePanel.h and its scripted presenter.
#include "platform/appshell/FilePanel.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zarn::kit {
namespace {

// Returned by reference so that setShared and shared work on the same slot; being a function-local
// static, it is constructed on first use, whatever the order in which other globals start.
std::shared_ptr<FilePanelPresenter>& sharedSlot() {
    static std::shared_ptr<FilePanelPresenter> presenter;
    return presenter;
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The size test must come first: with a shorter s the unsigned subtraction would wrap round.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

constexpr const char* kLastFolderKey = "ZarnLastPanelFolder";

// Trailing slashes go first, since parent_path of "/home/a/Pkg/" is "/home/a/Pkg", the chosen
// folder itself; stripped, it gives "/home/a". The loop stops at one character, so "/" survives.
void rememberFolderOf(std::string chosen) {
    while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
    const std::filesystem::path parent = std::filesystem::path(chosen).lexically_normal().parent_path();
    // A relative choice is not stored, as its meaning would change with the working folder.
    if (!parent.empty() && parent.is_absolute()) UserDefaults::standard().setObject(kLastFolderKey, Value(parent.string()));
}

}  // namespace

void FilePanelPresenter::setShared(std::shared_ptr<FilePanelPresenter> presenter) { sharedSlot() = std::move(presenter); }

std::shared_ptr<FilePanelPresenter> FilePanelPresenter::shared() { return sharedSlot(); }

std::string defaultPanelDirectory() {
    const Value last = UserDefaults::standard().objectForKey(kLastFolderKey);
    std::error_code ec;
    // The remembered folder may have been deleted or unmounted since; the error_code overload then
    // yields false instead of throwing, and the home folder is tried next.
    if (last.isString() && !last.asString().empty() && std::filesystem::is_directory(last.asString(), ec))
        return last.asString();
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // The user database covers a start with HOME unset or empty.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::optional<std::vector<std::string>> runOpenPanel(const OpenPanelRequest& asked) {
    const std::shared_ptr<FilePanelPresenter> presenter = FilePanelPresenter::shared();
    if (!presenter) {
        Log::format("No file panel available: open panel \"%s\" cancelled", asked.title.c_str());
        return std::nullopt;
    }
    // Copied because the caller's request is const and the starting folder may have to be filled
    // in.
    OpenPanelRequest request = asked;
    if (request.directory.empty()) request.directory = defaultPanelDirectory();
    std::optional<std::vector<std::string>> paths = presenter->runOpenPanel(request);
    // An empty list counts as cancelled, so a caller that gets a value can rely on at least one
    // path, as front() below does.
    if (paths && paths->empty()) return std::nullopt;
    if (paths) rememberFolderOf(paths->front());
    return paths;
}

std::optional<std::string> runSavePanel(const SavePanelRequest& asked) {
    const std::shared_ptr<FilePanelPresenter> presenter = FilePanelPresenter::shared();
    if (!presenter) {
        Log::format("No file panel available: save panel \"%s\" cancelled", asked.title.c_str());
        return std::nullopt;
    }
    SavePanelRequest request = asked;
    if (request.directory.empty()) request.directory = defaultPanelDirectory();
    std::optional<std::string> path = presenter->runSavePanel(request);
    if (!path || path->empty()) return std::nullopt;
    // With "txt" required, "notes" becomes "notes.txt" and "notes.txt" stays as it is. The dot is
    // part of the comparison, so "mytxt" becomes "mytxt.txt".
    if (!request.requiredExtension.empty() && !endsWith(*path, "." + request.requiredExtension))
        *path += "." + request.requiredExtension;
    rememberFolderOf(*path);
    return path;
}

std::optional<std::vector<std::string>> ScriptedFilePanel::runOpenPanel(const OpenPanelRequest& request) {
    // Recorded before the queue is looked at, so requests that end up cancelled are listed too.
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
    // The path list is tested before front() is used; a queued "" passes here and is turned into a
    // cancel by the free runSavePanel.
    if (!answer.chosen || answer.paths.empty()) return std::nullopt;
    return std::move(answer.paths.front());
}

}  // namespace zarn::kit
