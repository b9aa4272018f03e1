// At start, and only when the user asked to be reminded (at one start in six), the versions of the
// installed components are compared with a versions list on the maker's web server, on a thread of
// its own; a panel names the products with an update.
#pragma once

#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Window.h"
#include "agent/VersionList.h"
#include "platform/appshell/HttpRequest.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace traymate {

// The built-in address of the versions list (the deployment chooses the server).
extern const char* const kDefaultVersionsListURL;

class WebUpdateCheck {
public:
    static constexpr const char* kRemindKey = "kRemindMeWebUpdatePeriodically";
    static constexpr const char* kCountKey = "kWebUpdateCheckCount";
    static constexpr const char* kCustomPathKey = "kCustomWebUpdatePath";

    // Runs `work` off the main thread (the application's own background work); empty: a plain
    // call (tests).
    using Background = std::function<bool(std::function<void(std::stop_token)>)>;

    WebUpdateCheck();
    ~WebUpdateCheck();
    WebUpdateCheck(const WebUpdateCheck&) = delete;
    WebUpdateCheck& operator=(const WebUpdateCheck&) = delete;

    // Called once at start: only when reminding is on, counts down the starts and, every sixth,
    // loads the components' directory and starts the check. True when a check was started.
    bool start(const Background& background);

    // The versions list from the web: a dictionary of dictionaries, every other value dropped
    // (nullopt for no answer, a refused one, or a body that is no dictionary).
    std::optional<zarn::kit::Dict> getVersionInformationFromWebsite(std::stop_token stop = {});
    static std::optional<zarn::kit::Dict> parseVersionList(const std::string& body) { return traymate::parseVersionList(body); }
    static Version getBundleversionFromPath(const std::string& path);
    static Version getVersionDataFromWebDictionary(const zarn::kit::Dict& web, const std::string& component,
                                                   const std::string& key) {
        return versionInList(web, component, key);
    }
    // The check itself (the background thread's body); the panel comes up on the main thread.
    void downloadThread(std::stop_token stop = {});
    // Main thread.
    void displayWebUpdateAlert(const std::vector<std::string>& updateList);
    void buttonPressed(int tag);

    zarn::kit::Panel& webUpdateCheckPanel() { return *m_panel; }
    zarn::kit::TextField& webUpdateCheckMessage() { return *m_message; }
    zarn::kit::Button& webUpdateCheckRemindButton() { return *m_remind; }
    zarn::kit::TextField& webUpdateCheckLink() { return *m_link; }
    bool downloadThreadInProgress() const { return m_inProgress; }

    // ---- tests ----
    void setVersionsListURLForTesting(std::string url) { m_urlForTesting = std::move(url); }
    void setTimeoutForTesting(double seconds) { m_timeoutSeconds = seconds; }
    void setStartDelayForTesting(double seconds) { m_startDelaySeconds = seconds; }
    void setBundleInformationDirectoryForTesting(zarn::kit::Dict d) { m_bundleInformationDirectory = std::move(d); }
    // Where an installed application's bundle is, by its identifier; the default asks the launcher
    // for its program and takes the resource folder beside it.
    void setBundlePathForIdentifier(std::function<std::string(const std::string&)> f) { m_bundlePathFor = std::move(f); }

private:
    std::shared_ptr<zarn::kit::Panel> m_panel;
    std::shared_ptr<zarn::kit::TextField> m_message, m_link;
    std::shared_ptr<zarn::kit::Button> m_remind;
    std::shared_ptr<zarn::kit::Object> m_actions;
    zarn::kit::Dict m_bundleInformationDirectory;
    std::vector<std::string> m_updateList;
    std::string m_urlForTesting;
    double m_timeoutSeconds = 20.0;
    double m_startDelaySeconds = 2.0;
    std::function<std::string(const std::string&)> m_bundlePathFor;
    bool m_inProgress = false;
    // Outlives the thread's hand-offs: a panel update posted after the check is gone does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace traymate
