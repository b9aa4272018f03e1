// The control panel's application delegate: owns the system model, runs the launch sequence with
// the splash screen, finds the root device that documents and the window show, rebuilds everything
// when the device list changes, keeps the preference check boxes, answers which tabs and segments a
// device supports, and follows power messages. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Model/OVAudioSystemModel.h"
#include "App/shell/OVPreferencesNib.h"
#include "platform/appkit/controls/Menu.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"

class OVAboutBoxViewController;
class OVSplashScreenViewController;
class OVDocumentController;

class OVApplicationDelegate {
public:
    static constexpr uint32_t kMessageSystemHasPoweredOn = 0xE0000300;
    static constexpr uint32_t kMessageSystemWillSleep = 0xE0000280;

    // The delegate of the running application (null before one is made and after it is gone).
    static OVApplicationDelegate* shared();

    // init: builds the model, observes nothing yet, loads the descriptions and the preferences.
    OVApplicationDelegate();
    ~OVApplicationDelegate();
    OVApplicationDelegate(const OVApplicationDelegate&) = delete;
    OVApplicationDelegate& operator=(const OVApplicationDelegate&) = delete;

    // The launch sequence, in the order the application runs it.
    void onWillFinishLaunching();
    bool applicationShouldOpenUntitledFile();
    // A setup named on the command line: opened once the launch is done (always taken).
    bool applicationOpenFile(const std::string& path);
    void onDidFinishLaunching();
    void onSplashScreenClosing();
    void onWillTerminate();
    // All of the above up to the first document, as the application shell runs them; `files` as
    // the command line names them.
    void launch(const std::vector<std::string>& files = {});
    // Opens a setup as File > Open does: the window up with the units first, then the setup
    // replaces its document and is recalled into them. A setup that cannot be opened is said so
    // in an alert and the window stays as it was; the setup open already only comes forward.
    void openSetup(const std::string& path);
    // File > Open: the open panel, then openSetup with the chosen setup.
    void chooseAndOpenSetup();
    // How long the splash shows at launch (a timer: the loop runs meanwhile).
    static constexpr double kSplashSeconds = 2.0;
    bool isSplashShown() const;
    // When the model has no store (its caches folder cannot be used, say), tells the user why,
    // once: otherwise the window would only say that no unit is found.
    void presentStoreProblem();

    std::shared_ptr<OVAudioDeviceModel> getRootDeviceFromSystemModel();
    std::shared_ptr<OVAudioDeviceModel> rootDevice() const { return m_rootDevice; }
    OVAudioSystemModel& systemModel() { return *m_systemModel; }
    OVDocumentController& documentController() { return *m_documentController; }

    // Menus.
    const std::shared_ptr<zarn::kit::Menu>& mainMenu() const { return m_mainMenu; }
    const std::shared_ptr<zarn::kit::Menu>& fileMenu() const { return m_fileMenu; }
    const std::shared_ptr<zarn::kit::Menu>& windowMenu() const { return m_windowMenu; }
    void createOpenBrevantMenu();
    void openBrevantWindow();
    void updateSaveRecallIsAllowed(bool allowed);
    void selectRescan();
    void selectAboutBrevant();

    // Preferences: the check boxes' actions store the box's state.
    bool openMostRecentConfigurationFile() const;
    void selectOpenMostRecentConfigurationFile(const zarn::kit::Button& box);
    void selectLaunchBrevant2AutomaticallyWhenConnectingDevice(const zarn::kit::Button& box);
    void selectDisplayPopups(const zarn::kit::Button& box);
    void showPreferences();
    const std::shared_ptr<zarn::kit::Window>& preferencesWindow() const { return m_preferences.window; }
    const std::shared_ptr<zarn::kit::Button>& openMostRecentConfigurationFilePrefButton() const {
        return m_preferences.openMostRecentConfigurationFilePrefButton;
    }
    const std::shared_ptr<zarn::kit::Button>& autoLaunchBrevantPrefButton() const {
        return m_preferences.autoLaunchBrevantPrefButton;
    }
    const std::shared_ptr<zarn::kit::Button>& enablePopUpPrefButton() const { return m_preferences.enablePopUpPrefButton; }

    // Device list changes.
    void onDeviceListDidChange();
    void performWarmStart();

    // Tabs and segments, by the device descriptions the delegate loaded (OVDeviceRules): none
    // loaded answers NO everywhere.
    bool isTabSupported(int32_t tab) const;
    bool tabIsSupportedByDevice(int32_t tab, const std::shared_ptr<zarn::kit::Object>& object) const;
    bool doesDeviceSupportSegmentOnTab(const std::shared_ptr<zarn::kit::Object>& device, int32_t segment,
                                       int32_t tab) const;
    std::vector<std::shared_ptr<zarn::kit::Object>> getPeripheralDevices(
        const std::shared_ptr<zarn::kit::Object>& device) const;
    const std::optional<zarn::kit::Value::Array>& deviceDescriptions() const { return m_deviceDescriptions; }

    // The model state of a setup document: the model store's text, then one
    // "<deviceMatchUID>...</deviceMatchUID>" per device of the root. nullopt when the store cannot
    // be saved or read, or is not ASCII text.
    std::optional<std::string> getCurrentDataModelState();
    // Restores the store part of a state (the text before its first device tag) in restore mode.
    bool setCurrentModelState(const std::string& data);

    // The maker's support page in the desktop's browser. The opener is a seam (tests record the
    // address); null restores the desktop's handler.
    static constexpr const char* kSupportPageURL = "https://www.zarn.com/support/";
    using URLOpener = std::function<bool(const std::string& url)>;
    static void setURLOpener(URLOpener opener);
    void openOrvaneSupportWebpage();
    const std::shared_ptr<zarn::kit::Menu>& helpMenu() const { return m_helpMenu; }

    void onPowerMessage(uint32_t messageType, intptr_t argument);

    OVAboutBoxViewController& aboutBox() { return *m_aboutBox; }
    OVSplashScreenViewController& splashScreen() { return *m_splash; }

private:
    std::unique_ptr<OVAudioSystemModel> m_systemModel;
    std::shared_ptr<OVAudioDeviceModel> m_rootDevice;
    std::unique_ptr<OVDocumentController> m_documentController;
    std::shared_ptr<OVAboutBoxViewController> m_aboutBox;
    std::shared_ptr<OVSplashScreenViewController> m_splash;
    std::shared_ptr<zarn::kit::Menu> m_mainMenu, m_fileMenu, m_windowMenu, m_helpMenu;
    std::optional<zarn::kit::Value::Array> m_deviceDescriptions;
    OVPreferencesNib m_preferences;
    std::vector<zarn::kit::ObservationToken> m_tokens;
    std::vector<std::string> m_launchFiles;  // named at launch, opened when the splash closes
    bool m_warmStartRunning = false;
    zarn::kit::Timer m_splashPause;
    bool m_splashPauseOver = true, m_launchFinished = false;
    bool m_storeProblemShown = false;
};
