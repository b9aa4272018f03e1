// The agent's application delegate.
#include "agent/ApplicationDelegate.h"

#include "App/Model/OVAudioModelVariant.h"
#include "App/Model/PersistenceSettingController.h"
#include "platform/appshell/Launcher.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

using namespace zarn::kit;

namespace traymate {

namespace {
AgentServices* g_services = nullptr;
}  // namespace

AgentServices* agentServices() { return g_services; }
void setAgentServices(AgentServices* services) { g_services = services; }

ApplicationDelegate::ApplicationDelegate(Options options) : m_options(std::move(options)) {
    m_midiDevices = m_options.midiDevices ? std::move(m_options.midiDevices) : std::make_unique<NullMidiDevices>();
    m_unaroKernel = m_options.unaroKernel ? std::move(m_options.unaroKernel) : std::make_unique<SystemUnaroKernel>();
    // What the main interface file makes with the delegate.
    m_popUpController = std::make_unique<PopUpController>();
    m_defaultInputOutputController = std::make_unique<DefaultInputOutputController>();
    m_webUpdateCheck = std::make_unique<WebUpdateCheck>();
    setAgentServices(this);
}

ApplicationDelegate::~ApplicationDelegate() {
    m_startTimer.invalidate();
    m_tokens.clear();
    m_systemModel.reset();
    zarn::model::resetModelVariant();
    m_trayIcon.reset();
    m_webUpdateCheck.reset();
    m_defaultInputOutputController.reset();
    m_popUpController.reset();
    if (g_services == this) g_services = nullptr;
}

void ApplicationDelegate::applicationWillFinishLaunching(Application&) {
    m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(
        std::string("ovDataModelDevicesChanged"), Value(), [this](const Notification&) { onDeviceListDidChange(); }));
    m_tokens.push_back(DistributedNotificationCenter::defaultCenter().observe(
        zarn::model::PersistenceSettingController::kReloadNotice, [this](const std::string&) { reloadPreferenceSettingsFromFile(); }));
}

void ApplicationDelegate::applicationDidFinishLaunching(Application& app) {
    m_trayIcon = std::make_unique<OrvaneSystemTrayIcon>();
    // The pop-up choice holds from the start; the rest waits for the model.
    reloadPreferenceSettingsFromFile();
    (void)m_webUpdateCheck->start([&app](std::function<void(std::stop_token)> work) {
        return app.runInBackground(std::move(work));
    });
    // The units settle meanwhile; the main loop stays free (a change or a stop request is taken).
    if (m_options.startDelaySeconds <= 0)
        startModel();
    else
        m_startTimer = Timer::once(m_options.startDelaySeconds, [this] { startModel(); });
}

void ApplicationDelegate::startModel() {
    if (m_systemModel || m_terminating) return;
    installAgentModelVariant();
    m_systemModel = std::make_unique<OVAudioSystemModel>();
    reloadPreferenceSettingsFromFile();
    m_warmStartRunning = true;
    m_systemModel->initSystemContext();
    m_warmStartRunning = false;
    tellDeviceCount();
    // A device list that moved while the first walk ran.
    if (m_warmStartPending) {
        m_warmStartPending = false;
        onDeviceListDidChange();
    }
}

void ApplicationDelegate::applicationWillTerminate(Application&) {
    m_terminating = true;
    m_startTimer.invalidate();
    m_tokens.clear();
    // The model's listeners go while the audio layer still runs.
    m_systemModel.reset();
    m_trayIcon.reset();
}

void ApplicationDelegate::reloadPreferenceSettingsFromFile() {
    auto& prefs = zarn::model::PersistenceSettingController::sharedManager();
    prefs.reloadPreferenceSettingsFromFile();
    const Value popUps = prefs.objectForKey("kEnablePopUp");
    m_popUpController->enablePopUp(popUps.isNilOrNull() ? true : popUps.boolValue());
    const Value autoLaunch = prefs.objectForKey("kAutoLaunchBrevant");
    if (!autoLaunch.isNilOrNull() && m_systemModel) m_systemModel->setAutoLaunchBrevant(autoLaunch.boolValue());
}

void ApplicationDelegate::onDeviceListDidChange() {
    // Before the model exists its first build reads the list anyway.
    if (!m_systemModel || m_terminating) {
        if (m_warmStartRunning) m_warmStartPending = true;
        return;
    }
    // A change told while a warm start runs is not lost: one more follows it.
    if (m_warmStartRunning) {
        m_warmStartPending = true;
        return;
    }
    do {
        m_warmStartPending = false;
        m_warmStartRunning = true;
        performWarmStart();
        m_warmStartRunning = false;
    } while (m_warmStartPending && m_systemModel && !m_terminating);
}

void ApplicationDelegate::performWarmStart() {
    ++m_warmStarts;
    m_systemModel->reset();
    tellDeviceCount();
}

void ApplicationDelegate::tellDeviceCount() {
    const size_t count = m_systemModel ? m_systemModel->allDevices().size() : 0;
    if (int(count) == m_toldDeviceCount) return;
    m_toldDeviceCount = int(count);
    Log::format("traymate: following %zu audio devices", count);
}

void ApplicationDelegate::update(const std::shared_ptr<OVAudioManagedObject>& object, const std::string& key,
                                 UInt32 channel) {
    m_popUpController->updatePopUp(object, key, channel);
}

void ApplicationDelegate::showSorvithFirstLaunchDialogIfNeeded() { m_popUpController->showSorvithFirstLaunchDialogIfNeeded(); }

void ApplicationDelegate::displayDefaultInputOutputPanel(const std::vector<std::shared_ptr<OVAudioDeviceModel>>& devices) {
    m_defaultInputOutputController->displayDefaultInputOutputPanel(devices);
}

void ApplicationDelegate::launchControlPanelNow() {
    const LaunchResult r = Launcher::activateOrLaunch("com.zarn.consolia");
    if (r.status == LaunchStatus::Launched || r.status == LaunchStatus::Activated) return;
    if (r.status == LaunchStatus::NotFound) Log::line("Cannot create path");
    Log::line("Cannot locate Brevant application, attempting to launch from default install location");
    const LaunchResult fallback = Launcher::launchApplicationAtPath("/Applications/Orvane Brevant.app");
    if (fallback.status != LaunchStatus::Launched)
        Log::format("Problem Opening Brevant with command: %s", "open /Applications/Orvane\\ Brevant.app");
}

void ApplicationDelegate::launchControlPanel() {
    if (m_options.launchControlPanel) {
        m_options.launchControlPanel();
        return;
    }
    // Telling a running panel may wait a moment: never on the main thread.
    Application* app = Application::shared();
    if (!app || !app->runInBackground([] { launchControlPanelNow(); })) launchControlPanelNow();
}

void ApplicationDelegate::endAgent(int status) {
    // Asked from deep inside a warm start (a unit's model is being deleted): the application ends
    // on the next turn, once the walk is over.
    MainThread::post([status] {
        if (Application* app = Application::shared()) {
            app->setExitStatus(status);
            app->terminate();
        }
    });
}

}  // namespace traymate
