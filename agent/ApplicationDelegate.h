// The agent's application delegate: it builds the model a few seconds after launch, follows the
// device list with warm starts, applies the shared preferences whenever the control panel rewrites
// them, and gives the model and the controllers what they ask of the application.
#pragma once

#include "agent/AgentServices.h"
#include "agent/DefaultInputOutputController.h"
#include "agent/MidiDevices.h"
#include "agent/Model/AgentSystemModel.h"
#include "agent/PopUpController.h"
#include "agent/UnaroDelegate.h"
#include "agent/WebUpdateCheck.h"
#include "platform/appshell/Application.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace traymate {

class ApplicationDelegate : public zarn::kit::ApplicationDelegate, public AgentServices {
public:
    struct Options {
        // The wait between launch and the model's first build (the units settle meanwhile).
        double startDelaySeconds = 5.0;
        // The platform's pieces; null: the product's (none on Linux).
        std::unique_ptr<MidiDevices> midiDevices;
        std::unique_ptr<UnaroKernelInterface> unaroKernel;
        // How the control panel is started; empty: the launcher, off the main thread.
        std::function<void()> launchControlPanel;
    };

    ApplicationDelegate() : ApplicationDelegate(Options{}) {}
    explicit ApplicationDelegate(Options options);
    ~ApplicationDelegate() override;

    // ---- the application's steps ----
    void applicationWillFinishLaunching(zarn::kit::Application& app) override;
    bool applicationShouldOpenUntitledFile(zarn::kit::Application&) override { return false; }
    void applicationDidFinishLaunching(zarn::kit::Application& app) override;
    void applicationWillTerminate(zarn::kit::Application& app) override;

    // ---- preferences, device changes and the start ----
    // Re-reads the shared preferences and applies the pop-up and auto-launch choices.
    void reloadPreferenceSettingsFromFile();
    // A device-list change: a warm start, or, while one runs, one more after it.
    void onDeviceListDidChange();
    void performWarmStart();
    // What follows the wait after launch: the model, the preferences, the first build.
    void startModel();

    OVAudioSystemModel* systemModel() const { return m_systemModel.get(); }
    PopUpController& popUpController() { return *m_popUpController; }
    DefaultInputOutputController& defaultInputOutputController() { return *m_defaultInputOutputController; }
    WebUpdateCheck& webUpdateCheck() { return *m_webUpdateCheck; }
    OrvaneSystemTrayIcon* trayIcon() const { return m_trayIcon.get(); }
    int warmStarts() const { return m_warmStarts; }

    // ---- AgentServices ----
    void update(const std::shared_ptr<OVAudioManagedObject>& object, const std::string& key, UInt32 channel) override;
    void showSorvithFirstLaunchDialogIfNeeded() override;
    void displayDefaultInputOutputPanel(const std::vector<std::shared_ptr<OVAudioDeviceModel>>& devices) override;
    void launchControlPanel() override;
    MidiDevices& midiDevices() override { return *m_midiDevices; }
    UnaroKernelInterface& unaroKernel() override { return *m_unaroKernel; }
    void endAgent(int status) override;

    // Starts the control panel as the agent's auto-launch does (any thread): the launcher by
    // bundle identifier, else the fixed install location.
    static void launchControlPanelNow();

private:
    // One log line whenever the number of devices followed changes.
    void tellDeviceCount();

    Options m_options;
    std::unique_ptr<MidiDevices> m_midiDevices;
    std::unique_ptr<UnaroKernelInterface> m_unaroKernel;
    std::unique_ptr<PopUpController> m_popUpController;
    std::unique_ptr<DefaultInputOutputController> m_defaultInputOutputController;
    std::unique_ptr<WebUpdateCheck> m_webUpdateCheck;
    std::unique_ptr<OrvaneSystemTrayIcon> m_trayIcon;
    std::unique_ptr<OVAudioSystemModel> m_systemModel;
    std::vector<zarn::kit::ObservationToken> m_tokens;
    zarn::kit::Timer m_startTimer;
    bool m_warmStartRunning = false;
    bool m_warmStartPending = false;
    bool m_terminating = false;
    int m_warmStarts = 0;
    int m_toldDeviceCount = -1;
};

}  // namespace traymate
