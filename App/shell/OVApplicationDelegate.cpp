#include "App/shell/OVApplicationDelegate.h"

#include "App/Model/OVDeviceRules.h"
#include "App/Model/OVUtilities.h"
#include "App/Model/PersistenceSettingController.h"
#include "App/shell/OVTandelSurfaceController.h"
#include "App/shell/OVAboutBox.h"
#include "App/shell/OVBrevantFullViewWindow.h"
#include "App/shell/OVDocument.h"
#include "App/shell/OVPause.h"
#include "platform/appshell/Alert.h"
#include "platform/appshell/Document.h"
#include "platform/appshell/FilePanel.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include <filesystem>

using namespace zarn::kit;
using zarn::model::OVUtilities;

namespace {

OVApplicationDelegate* g_shared = nullptr;

// The menus' target: forwards the delegate's actions.
class DelegateActions : public Object, public ActionValidation {
public:
    explicit DelegateActions(OVApplicationDelegate& d) : m_d(d) {}
    bool respondsToAction(std::string_view) const override { return true; }
    // A setup is saved from the units: not while none is there to be reached (nothing would be
    // stored, yet the setup would be marked saved), nor while a setup is being recalled. It is
    // opened into them: not while they are there but cannot be reached, nor during a recall.
    bool validateMenuItem(const MenuItem& item) override {
        const std::string& action = item.action();
        if (action != "openDocument:" && action != "saveDocument:" && action != "saveDocumentAs:") return true;
        auto window = OVBrevantWindowFactory::mainWindow();
        return action == "openDocument:" ? window->canOpenSetup() : window->canActOnUnits();
    }
    bool performAction(std::string_view action, Object* sender) override {
        const auto* box = dynamic_cast<const Button*>(sender);
        if (action == "openBrevantWindow:") m_d.openBrevantWindow();
        else if (action == "showPreferences:") m_d.showPreferences();
        else if (action == "selectOpenMostRecentConfigurationFile:" && box) m_d.selectOpenMostRecentConfigurationFile(*box);
        else if (action == "selectLaunchBrevant2AutomaticallyWhenConnectingDevice:" && box)
            m_d.selectLaunchBrevant2AutomaticallyWhenConnectingDevice(*box);
        else if (action == "selectDisplayPopups:" && box) m_d.selectDisplayPopups(*box);
        else if (action == "selectRescan:") m_d.selectRescan();
        else if (action == "selectAboutBrevant:") m_d.selectAboutBrevant();
        else if (action == "openOrvaneSupportWebpage:") m_d.openOrvaneSupportWebpage();
        else if (action == "openDocument:") m_d.chooseAndOpenSetup();
        else if (action == "saveDocument:" || action == "saveDocumentAs:") {
            auto doc = m_d.documentController().currentDocument();
            if (!doc) return false;
            if (action == "saveDocument:") (void)doc->saveDocument();
            else (void)doc->saveDocumentAs();
        } else return false;
        return true;
    }

private:
    OVApplicationDelegate& m_d;
};

std::shared_ptr<Object>& actionTarget() {
    static std::shared_ptr<Object> t;
    return t;
}

}  // namespace

OVApplicationDelegate* OVApplicationDelegate::shared() { return g_shared; }

OVApplicationDelegate::OVApplicationDelegate() {
    g_shared = this;
    // Each toolbar made from now on puts its chosen device on the control surfaces (when the
    // surface library is there; without it the bridge does nothing).
    OVPeripheralViewController::setSurfaceControllerFactory(OVTandelSurfaceController::factory());
    m_systemModel = std::make_unique<OVAudioSystemModel>();
    m_deviceDescriptions = Bundle::main().arrayResource("deviceDescriptionsZarn.plist");
    // The views ask the delegate which panes a device gets.
    zarn::model::OVDeviceRules::setSegmentQuery([this](const std::shared_ptr<Object>& device, int32_t segment,
                                                       int32_t tab) {
        return doesDeviceSupportSegmentOnTab(device, segment, tab);
    });
    if (auto prefs = Bundle::main().dictionaryResource("AppPreferences.plist"))
        UserDefaults::standard().registerDefaults(*prefs);
    m_documentController = std::make_unique<OVDocumentController>();
    m_aboutBox = std::make_shared<OVAboutBoxViewController>();
    m_splash = std::make_shared<OVSplashScreenViewController>();

    actionTarget() = std::make_shared<DelegateActions>(*this);
    m_mainMenu = std::make_shared<Menu>("consolia");
    auto item = m_mainMenu->addItem("About consolia", "selectAboutBrevant:");
    item->setTarget(actionTarget());
    item = m_mainMenu->addItem("Preferences...", "showPreferences:", ",");
    item->setTarget(actionTarget());
    m_mainMenu->addItem(MenuItem::separatorItem());
    // Untargeted: the application's own terminate, whose will-terminate turns identify off.
    m_mainMenu->addItem("Quit consolia", "terminate:", "q");
    m_preferences = OVPreferencesNib::load(actionTarget());
    m_fileMenu = std::make_shared<Menu>("File");
    // Ctrl+O, Ctrl+S and Ctrl+Shift+S: an upper-case key equivalent holds Shift.
    for (auto [title, action, key] : {std::tuple{"Open...", "openDocument:", "o"}, std::tuple{"Save", "saveDocument:", "s"},
                                      std::tuple{"Save As...", "saveDocumentAs:", "S"}, std::tuple{"Rescan", "selectRescan:", ""}}) {
        auto i = m_fileMenu->addItem(title, action, key);
        i->setTarget(actionTarget());
    }
    m_windowMenu = std::make_shared<Menu>("Window");
    m_windowMenu->addItem("Minimize", "performMiniaturize:", "m");
    m_windowMenu->addItem("Zoom", "performZoom:");
    m_windowMenu->addItem(MenuItem::separatorItem());
    m_helpMenu = std::make_shared<Menu>("Help");
    m_helpMenu->addItem("consolia Support", "openOrvaneSupportWebpage:")->setTarget(actionTarget());
}

OVApplicationDelegate::~OVApplicationDelegate() {
    zarn::model::OVDeviceRules::setSegmentQuery(nullptr);
    m_tokens.clear();
    if (m_documentController) m_documentController->closeAllDocuments();
    OVBrevantWindowFactory::resetForTesting();
    m_documentController.reset();
    m_rootDevice.reset();
    m_systemModel.reset();
    OVPeripheralViewController::setSurfaceControllerFactory(nullptr);
    actionTarget().reset();
    if (g_shared == this) g_shared = nullptr;
}

std::shared_ptr<OVAudioDeviceModel> OVApplicationDelegate::getRootDeviceFromSystemModel() {
    auto* context = m_systemModel->managedObjectContext();
    if (!context) return nullptr;
    auto found = context->fetch({"Device", [](ManagedObject& o) {
                                     auto* d = dynamic_cast<OVAudioDeviceModel*>(&o);
                                     return d && !d->owningObject();
                                 }, {}});
    if (!found.ok) {
        Log::format("Error while fetching\n%s", found.error.empty() ? "Unknown Error" : found.error.c_str());
        return nullptr;
    }
    return found.objects.empty() ? nullptr : std::dynamic_pointer_cast<OVAudioDeviceModel>(found.objects.front());
}

void OVApplicationDelegate::onWillFinishLaunching() {
    m_splash->showSplash([this] { onSplashScreenClosing(); });
    m_rootDevice = getRootDeviceFromSystemModel();
    m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(
        std::string("ovDataModelDevicesChanged"), Value(), [this](const Notification& n) {
            // One arrival is told by the audio layer's list and again by the framework's, often
            // after the warm start that the first notice began has read both: a notice of the
            // system object's lists that the last walk already saw rebuilds nothing (a rebuild
            // would also replace the open setup by an untitled one).
            auto object = std::dynamic_pointer_cast<OVAudioManagedObject>(n.object.asObject());
            if (object && object->audioObjectID() == kAudioObjectSystemObject && m_systemModel->walkIsCurrent()) return;
            onDeviceListDidChange();
        }));
    m_documentController->setRootContext(m_rootDevice);
    auto& shared = zarn::model::PersistenceSettingController::sharedManager();
    m_preferences.openMostRecentConfigurationFilePrefButton->setState(openMostRecentConfigurationFile() ? 1 : 0);
    // No stored choice leaves the box as the interface has it.
    const Value autoLaunch = shared.objectForKey("kAutoLaunchBrevant");
    if (!autoLaunch.isNilOrNull()) m_preferences.autoLaunchBrevantPrefButton->setState(autoLaunch.boolValue() ? 1 : 0);
    // Pop-ups are on until the user turns them off.
    const Value popUps = shared.objectForKey("kEnablePopUp");
    m_preferences.enablePopUpPrefButton->setState(popUps.isNilOrNull() || popUps.boolValue() ? 1 : 0);
    // The splash stays up its two seconds while the loop runs: it keeps drawing, and what comes
    // meanwhile (another start of the panel, the unit's arrival) waits for the first document.
    m_splashPauseOver = false;
    m_splashPause = OVPause::after(kSplashSeconds, [this] {
        m_splashPauseOver = true;
        if (m_launchFinished) m_splash->hideSplash();
    });
}

// At launch the model has just been built: the first document comes when the splash closes, so
// that the most recent setup can be reopened. Later requests (another start of the panel, the
// Window menu's item) rebuild the model and open the window.
bool OVApplicationDelegate::applicationShouldOpenUntitledFile() {
    if (m_splash->isVisible()) return false;
    openBrevantWindow();
    return false;
}

bool OVApplicationDelegate::applicationOpenFile(const std::string& path) {
    if (m_splash->isVisible())
        m_launchFiles.push_back(path);
    else
        openSetup(path);
    return true;
}

void OVApplicationDelegate::openSetup(const std::string& path) {
    // The setup open already only comes forward, whatever the units can take meanwhile.
    if (auto open = m_documentController->openSetupDocument(path)) {
        open->showWindows();
        return;
    }
    // A setup opened with no document open would become the document without being recalled (and
    // the recall needs the window's device list): the untitled window first.
    if (m_documentController->documents().empty())
        (void)m_documentController->openUntitledDocumentAndDisplay(true, nullptr);
    std::string named = path;
    while (named.size() > 1 && named.back() == '/') named.pop_back();  // "Live.zsetup/" names "Live.zsetup"
    const std::string name = std::filesystem::path(named).filename().string();
    // Not while the units cannot take it: said so, nothing changes.
    auto window = OVBrevantWindowFactory::mainWindow();
    if (!window->canOpenSetup()) {
        const std::string why = window->isRecallingSetup()
                                    ? "Another setup is being recalled into the unit; open this one once it is done."
                                    : "The unit cannot be reached (hubrunner stopped): nothing can be recalled into it. "
                                      "Open the setup once the header says the unit is ready.";
        MainThread::performLater([name, why] {
            Alert alert = Alert::alertWithMessageText("The document \"" + name + "\" could not be opened.", "OK", "", "", why);
            (void)alert.runModal();
        });
        return;
    }
    m_documentController->openSetup(path, [name](std::shared_ptr<OVDocument> doc, const std::string& error) {
        if (doc || error.empty()) return;
        Log::format("consolia: the setup \"%s\" cannot be opened: %s", name.c_str(), error.c_str());
        Alert alert = Alert::alertWithMessageText("The document \"" + name + "\" could not be opened.", "OK", "", "",
                                                  error);
        (void)alert.runModal();
    });
}

void OVApplicationDelegate::chooseAndOpenSetup() {
    OpenPanelRequest request;
    request.title = "Open";
    request.allowedExtensions = {OVDocument::kPackageExtension};
    request.packageExtensions = {OVDocument::kPackageExtension};
    const std::optional<std::vector<std::string>> paths = runOpenPanel(request);
    if (!paths || paths->empty()) return;
    openSetup(paths->front());
}

bool OVApplicationDelegate::isSplashShown() const { return m_splash && m_splash->isVisible(); }

void OVApplicationDelegate::onDidFinishLaunching() {
    m_launchFinished = true;
    if (m_splashPauseOver) m_splash->hideSplash();
}

void OVApplicationDelegate::presentStoreProblem() {
    const std::string problem = m_systemModel->storeProblem();
    if (problem.empty() || m_storeProblemShown) return;
    m_storeProblemShown = true;
    // Once the application runs, over its window: an alert run during the launch would hold it up
    // before its loop, where neither Quit nor SIGTERM could end it.
    MainThread::post([problem] {
        Alert alert = Alert::alertWithMessageText("Failed to initialize the store", "OK", "", "", problem);
        alert.setAlertStyle(AlertStyle::Critical);
        (void)alert.runModal();
    });
}

void OVApplicationDelegate::onSplashScreenClosing() {
    presentStoreProblem();
    if (!m_launchFiles.empty()) {
        // The command line's setups, in its order; each replaces the one before.
        const auto files = std::move(m_launchFiles);
        m_launchFiles.clear();
        for (const std::string& f : files) openSetup(f);
        return;
    }
    if (!m_documentController->documents().empty()) return;
    const auto recent = m_documentController->recentDocumentURLs();
    if (openMostRecentConfigurationFile() && !recent.empty()) {
        m_documentController->openDocument(recent.front(), true,
                                           [this](std::shared_ptr<Document> doc, bool, const std::string& error) {
                                               if (doc && error.empty()) return;
                                               Log::format("consolia: the most recent setup cannot be opened: %s",
                                                           error.c_str());
                                               if (m_documentController->documents().empty())
                                                   (void)m_documentController->openUntitledDocumentAndDisplay(true, nullptr);
                                           });
        return;
    }
    (void)m_documentController->openUntitledDocumentAndDisplay(true, nullptr);
}

void OVApplicationDelegate::launch(const std::vector<std::string>& files) {
    onWillFinishLaunching();
    if (files.empty()) (void)applicationShouldOpenUntitledFile();
    for (const std::string& f : files) (void)applicationOpenFile(f);
    onDidFinishLaunching();
}

void OVApplicationDelegate::onWillTerminate() {
    // Identify lights are turned off on the way out.
    for (const auto& d : m_systemModel->allDevices()) {
        if (!d || d->isDeleted()) continue;
        if (!d->valueForKey("identify").isNilOrNull()) d->setValue("identify", Value(0));
    }
    UserDefaults::standard().synchronize();
}

void OVApplicationDelegate::createOpenBrevantMenu() {
    // "O" is Ctrl+Shift+O: File > Open... keeps Ctrl+O.
    auto item = m_windowMenu->addItem("consolia", "openBrevantWindow:", "O");
    item->setTarget(actionTarget());
}

void OVApplicationDelegate::openBrevantWindow() { onDeviceListDidChange(); }

void OVApplicationDelegate::updateSaveRecallIsAllowed(bool allowed) {
    for (const auto& item : m_fileMenu->items())
        if (item->title() != "Rescan") item->setHidden(!allowed);
}

void OVApplicationDelegate::selectRescan() {
    m_systemModel->reset();
    m_rootDevice = getRootDeviceFromSystemModel();
    m_documentController->resetWithRootContext(m_rootDevice, false);
}

void OVApplicationDelegate::selectAboutBrevant() { m_aboutBox->showPanel(m_rootDevice); }

bool OVApplicationDelegate::openMostRecentConfigurationFile() const {
    return UserDefaults::standard().boolForKey("openMostRecentConfigurationFile");
}

void OVApplicationDelegate::selectOpenMostRecentConfigurationFile(const Button& box) {
    UserDefaults::standard().setBool("openMostRecentConfigurationFile", box.state() == 1);
    (void)UserDefaults::standard().synchronize();
}

void OVApplicationDelegate::selectLaunchBrevant2AutomaticallyWhenConnectingDevice(const Button& box) {
    (void)zarn::model::PersistenceSettingController::sharedManager().setObject(Value(box.state() == 1),
                                                                              "kAutoLaunchBrevant");
}

void OVApplicationDelegate::selectDisplayPopups(const Button& box) {
    (void)zarn::model::PersistenceSettingController::sharedManager().setObject(Value(box.state() == 1), "kEnablePopUp");
}

void OVApplicationDelegate::showPreferences() { m_preferences.window->makeKeyAndOrderFront(); }

void OVApplicationDelegate::onDeviceListDidChange() {
    // Notices arrive on the main thread here; one that comes while a warm start runs is part of it.
    if (m_warmStartRunning) return;
    if (m_splash->isVisible()) {
        // Before the first document: the model follows the units; the document comes when the
        // splash closes.
        m_systemModel->reset();
        m_rootDevice = getRootDeviceFromSystemModel();
        m_documentController->setRootContext(m_rootDevice);
        return;
    }
    performWarmStart();
}

void OVApplicationDelegate::performWarmStart() {
    m_warmStartRunning = true;
    m_systemModel->reset();
    m_rootDevice = getRootDeviceFromSystemModel();
    m_documentController->resetWithRootContext(m_rootDevice, true);
    m_warmStartRunning = false;
}

bool OVApplicationDelegate::isTabSupported(int32_t tab) const {
    if (!m_rootDevice) return false;
    for (const auto& o : m_rootDevice->ownedObjects())
        if (tabIsSupportedByDevice(tab, o)) return true;
    return false;
}

void OVApplicationDelegate::onPowerMessage(uint32_t messageType, intptr_t) {
    // The change is always allowed at once; only the two states that matter are logged.
    if (messageType == kMessageSystemHasPoweredOn)
        Log::line("kIOMessageSystemHasPoweredOn");
    else if (messageType == kMessageSystemWillSleep)
        Log::line("kIOMessageSystemWillSleep");
}
