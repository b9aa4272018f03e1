// The web update check.
#include "agent/WebUpdateCheck.h"

#include "App/Model/PersistenceSettingController.h"
#include "agent/AgentViews.h"
#include "platform/appshell/Application.h"
#include "platform/appshell/Launcher.h"
#include "platform/base/ResourceFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PlistFile.h"

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstdio>
#include <mutex>

using namespace zarn::kit;

namespace traymate {

// Compares the versions of installed components with a list fetched over HTTP and shows a panel
// naming the outdated products. A start must first pass two stored preferences, the reminder
// switch and a countdown, before the check is handed to the background. There the list is fetched
// and the components' bundles are read; the outcome then goes to the main thread, which clears the
// in-progress flag and may open the panel. The panel's OK button stores the reminder choice that
// the next start reads.
const char* const kDefaultVersionsListURL = "http://updates.zarn.example/software_update/OrvaneSoftwareVersions.plist";

namespace {

// Bridges the panel's button to the check. It holds a plain reference, so it must not be used
// after the WebUpdateCheck that owns it is gone.
class Actions : public Object {
public:
    explicit Actions(WebUpdateCheck& c) : m_c(c) {}
    bool performAction(std::string_view action, Object* sender) override {
        if (action != "buttonPressed:") return false;
        const auto* view = dynamic_cast<const View*>(sender);
        m_c.buttonPressed(view ? view->tag() : 0);
        return true;
    }

private:
    WebUpdateCheck& m_c;
};

// Empty when the launcher has no command for the identifier; getBundleversionFromPath turns that
// into 0.0.0, which the check reads as not installed.
std::string defaultBundlePath(const std::string& identifier) {
    const auto command = Launcher::commandFor(identifier);
    if (!command || command->empty()) return {};
    return zarn::resources::FolderOf(command->front());
}

}  // namespace

WebUpdateCheck::WebUpdateCheck() : m_actions(std::make_shared<Actions>(*this)), m_bundlePathFor(defaultBundlePath) {
    const Rect frame{0, 0, 440, 150};
    m_panel = std::make_shared<Panel>(frame, TitledWindowMask | ClosableWindowMask);
    m_panel->setTitle("Software update");
    auto content = std::make_shared<FlippedView>(frame);
    m_message = std::make_shared<WrappingLabel>(Rect{20, 16, 400, 44});
    m_link = std::make_shared<TextField>(Rect{20, 60, 400, 20});
    for (const auto& f : {m_message, m_link}) {
        f->setEditable(false);
        f->setBezeled(false);
        f->setDrawsBackground(false);
        content->addSubview(f);
    }
    // No target is set on the switch: flipping it stores nothing until OK calls buttonPressed,
    // which reads its state.
    m_remind = std::make_shared<Button>(Rect{20, 88, 300, 20});
    m_remind->setButtonType(ButtonType::Switch);
    m_remind->setTitle("Remind me about updates");
    content->addSubview(m_remind);
    auto ok = std::make_shared<Button>(Rect{340, 114, 80, 24});
    ok->setTitle("OK");
    ok->setTag(0);
    ok->setTarget(m_actions);
    ok->setAction("buttonPressed:");
    content->addSubview(ok);
    m_panel->setContentView(content);
    m_panel->center();
}

WebUpdateCheck::~WebUpdateCheck() {
    *m_alive = false;
    m_panel->orderOut();
}

bool WebUpdateCheck::start(const Background& background) {
    auto& prefs = zarn::model::PersistenceSettingController::sharedManager();
    const Value remind = prefs.objectForKey(kRemindKey);
    if (remind.isNilOrNull() || !remind.boolValue()) return false;
    const Value count = prefs.objectForKey(kCountKey);
    // A check stores 5, so the next five starts count it down to 0 and stop here; the sixth finds
    // 0 and checks. With no count stored, the check runs at once.
    if (!count.isNilOrNull() && count.intValue() != 0) {
        (void)prefs.setObject(Value(count.intValue() - 1), kCountKey);
        return false;
    }
    (void)prefs.setObject(Value(5), kCountKey);
    if (m_bundleInformationDirectory.empty()) {
        if (auto d = Bundle::main().dictionaryResource("BundleInformationDirectory.plist")) m_bundleInformationDirectory = *d;
    }
    m_updateList.clear();
    // Set before the work begins: a plain call on the main thread finishes, and clears the flag,
    // before it returns.
    m_inProgress = true;
    if (!background) {
        downloadThread();
        return true;
    }
    // When the work is refused the countdown already stands at 5, so five starts pass before
    // another try.
    if (!background([this](std::stop_token stop) { downloadThread(stop); })) {
        m_inProgress = false;
        return false;
    }
    return true;
}

std::optional<Dict> WebUpdateCheck::getVersionInformationFromWebsite(std::stop_token stop) {
    if (m_startDelaySeconds > 0) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        (void)cv.wait_for(lock, stop, std::chrono::duration<double>(m_startDelaySeconds), [] { return false; });
        if (stop.stop_requested()) return std::nullopt;
    }
    // A test address wins over the stored one, and a non-empty stored string over the built-in
    // address.
    std::string url = m_urlForTesting.empty() ? kDefaultVersionsListURL : m_urlForTesting;
    const Value custom = zarn::model::PersistenceSettingController::sharedManager().objectForKey(kCustomPathKey);
    if (m_urlForTesting.empty() && custom.isString() && !custom.asString().empty()) url = custom.asString();
    HttpRequest::Options options;
    options.timeoutSeconds = m_timeoutSeconds;
    const HttpResponse r = HttpRequest::get(url, options, stop);
    if (!r.ok()) {
        if (r.outcome == HttpResponse::Outcome::NetworkError || r.outcome == HttpResponse::Outcome::TimedOut ||
            r.outcome == HttpResponse::Outcome::BadUrl)
            std::printf("Synchronous request for version file failed\n");
        Log::format("The versions list at %s was not taken: %s (%s)", url.c_str(), HttpRequest::outcomeName(r.outcome),
                    r.error.c_str());
        return std::nullopt;
    }
    return parseVersionList(r.body);
}

Version WebUpdateCheck::getBundleversionFromPath(const std::string& path) {
    if (path.empty()) return {};
    Bundle bundle(path);
    if (!bundle.exists()) return {};
    const Value v = bundle.objectForInfoDictionaryKey("CFBundleVersion");
    return v.isString() ? Version::parse(v.asString()) : Version{};
}

// The outcome is gathered in locals and copied into the members by finish, which runs on the main
// thread. A failed fetch goes the same way, so the in-progress flag is cleared then too.
void WebUpdateCheck::downloadThread(std::stop_token stop) {
    const std::optional<Dict> web = getVersionInformationFromWebsite(stop);
    std::vector<std::string> updates;
    bool found = false;
    if (!web) {
        std::printf("Unable to retrieve version info from the website\n");
    } else {
        for (const auto& [component, entry] : m_bundleInformationDirectory) {
            // After a stop request the remaining entries are skipped, but finish is still handed
            // on.
            if (!entry.isDict() || stop.stop_requested()) continue;
            const Dict& info = entry.asDict();
            auto compare = [&, &component = component](const std::string& key, const std::string& bundlePath) {
                const Version installed = getBundleversionFromPath(bundlePath);
                if (installed.isZero()) return;  // not installed
                // Only a strictly newer listed version counts: installed 1.2.3 against a listed
                // 1.2.3 is up to date, against 1.2.4 it is not.
                if (!(installed < getVersionDataFromWebDictionary(*web, component, key))) return;
                found = true;
                // A component that is no product sets found without being named, and one with
                // several outdated keys is named once. If no product is outdated, the list stays
                // empty and the panel is not shown.
                if (info.get("IsAProduct").boolValue() &&
                    std::find(updates.begin(), updates.end(), component) == updates.end())
                    updates.push_back(component);
            };
            if (info.get("BundlePaths").isDict())
                for (const auto& [key, path] : info.get("BundlePaths").asDict())
                    if (path.isString()) compare(key, path.asString());
            if (info.get("Identifiers").isDict())
                for (const auto& [key, id] : info.get("Identifiers").asDict())
                    if (id.isString() && Launcher::isValidIdentifier(id.asString()))
                        compare(key, m_bundlePathFor ? m_bundlePathFor(id.asString()) : std::string());
        }
    }
    // A shared copy would keep the flag alive; the weak one expires when the check's own m_alive
    // is destroyed, and finish then leaves the members untouched.
    std::weak_ptr<bool> alive = m_alive;
    auto finish = [this, alive, found, updates] {
        if (alive.expired()) return;
        m_inProgress = false;
        m_updateList = updates;
        if (found) displayWebUpdateAlert(updates);
    };
    if (MainThread::isMainThread())
        finish();
    else
        MainThread::post(finish);
}

void WebUpdateCheck::displayWebUpdateAlert(const std::vector<std::string>& updateList) {
    if (updateList.empty()) return;
    std::string message = "An update is available for " + updateList.front();
    for (size_t i = 1; i < updateList.size(); ++i) message = message + ", " + updateList[i];
    m_message->setStringValue(message);
    // Read afresh at each showing, so a flip that was not confirmed with OK does not linger.
    const Value remind = zarn::model::PersistenceSettingController::sharedManager().objectForKey(kRemindKey);
    m_remind->setState(!remind.isNilOrNull() && remind.boolValue() ? 1 : 0);
    m_link->setHidden(true);
    m_panel->makeKeyAndOrderFront();
    if (Application* app = Application::shared()) app->activateIgnoringOtherApps(true);
}

// The choice is stored whatever the tag; only 0 closes the panel. With the switch off, later
// starts return before they touch the countdown.
void WebUpdateCheck::buttonPressed(int tag) {
    (void)zarn::model::PersistenceSettingController::sharedManager().setObject(Value(m_remind->state() == 1), kRemindKey);
    if (tag == 0) m_panel->orderOut();
}

}  // namespace traymate
