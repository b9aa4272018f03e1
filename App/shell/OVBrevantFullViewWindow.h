// The control panel's one main window controller: the device sidebar, the system toolbar, the row
// of tab buttons and the eight tabs (one shown at a time), the meter poll of the meter tabs, the
// actions and notices of the window, and what it shows of a setup's recall (the recall itself is
// the recaller's). Made once by the window factory and attached to whatever setup document is
// open. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/toolbar/OVPeripheralViewController.h"
#include "App/Controllers/sidebar/OVSidebarViewController.h"
#include "App/Controllers/toolbar/OVSystemViewController.h"
#include "App/Controllers/shared/OVTabViewController.h"
#include "App/shell/OVSetupRecaller.h"
#include "App/shell/OVSidebarSplitViewDelegate.h"
#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/SplitView.h"
#include "platform/appkit/views/Window.h"
#include "platform/appshell/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "App/Model/MeterHub.h"

class OVDocument;

class OVBrevantFullViewWindow : public zarn::kit::Object,
                                public zarn::kit::WindowDelegate,
                                public zarn::kit::ActionValidation,
                                public OVSidebarSplitViewDelegate,
                                public OVSetupRecaller::Display {
    KV_CLASS(OVBrevantFullViewWindow, zarn::kit::Object)
public:
    static constexpr int kTabCount = 8;
    using TabFactory = std::function<std::shared_ptr<OVTabViewController>()>;
    using Objects = std::vector<std::shared_ptr<zarn::kit::Object>>;

    // The tab controller classes: a tab without a factory gets an empty placeholder view with its
    // sidebar scope. Registered by the tabs' own code before the window is made.
    static void setTabFactory(int tabID, TabFactory factory);
    static const char* tabTitle(int tabID);
    static long tabScope(int tabID);
    static bool tabRunsMeters(int tabID) { return tabID == 0 || tabID == 1 || tabID == 6; }

    OVBrevantFullViewWindow();
    ~OVBrevantFullViewWindow() override;
    // Second phase of construction: the controllers and the notice observers.
    void init();

    // ---- window life ----
    // Loads the window when first asked for (then windowDidLoad runs).
    const std::shared_ptr<zarn::kit::Window>& window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    // Calls `loaded` with the window once it is made (at once when it is).
    void whenWindowLoaded(std::function<void(const std::shared_ptr<zarn::kit::Window>&)> loaded);
    void windowDidLoad();
    void showWindow();
    void close();
    bool windowShouldClose(zarn::kit::Window& window) override;

    // ---- document ----
    void setDocument(const std::shared_ptr<OVDocument>& document);
    std::shared_ptr<OVDocument> document() const { return m_document.lock(); }
    long getCurrentTabID() const;
    void setCurrentTabID(long tabID);
    long previousTabID() const { return m_previousTabID; }

    // ---- content ----
    void setRootDevice(const std::shared_ptr<zarn::kit::Object>& root);
    std::shared_ptr<zarn::kit::Object> rootDevice() const { return m_rootDevice.lock(); }
    bool isBrevantSaveRecallAllowed() const;
    void setupDocument();
    // Shows the tab; one already shown is loaded again only when `reload` (its devices changed).
    void selectTab(int tabID, bool reload = false);
    void selectedDevicesChanged();
    void disableControls();
    void adjustTabButtons(const zarn::kit::Button* button);
    void retainScrollSettingForCurrentView();
    void invalidateScrollSettings();
    long tabIndex(int tabID) const { return m_tabIndex[size_t(tabID)]; }

    // ---- meters ----
    void createMeterTimer();
    void disposeMeterTimer();
    bool isMeterTimerRunning() const { return m_meterSubscription.isActive(); }
    // One tick at once: the groups of the rows shown, read, then fed to the rows.
    void onMeterThreadTimer();
    // A tick's two halves on the shared meter poll: the groups to read, then the rows' values.
    std::vector<zarn::model::MeterGroup> meterGroups();
    void feedMeters();
    double timerIntervalInSeconds() const { return m_timerInterval; }

    // ---- actions and notices ----
    void selectClearMeters();
    void updateWindowMinimumSize();
    // The minimum the window holds the user to: the monitor outputs' rule below, widened to what
    // the header needs.
    zarn::kit::Size windowMinimumSize() const { return m_minSize; }
    // The minimum by the monitor outputs alone: the defined one, narrowed for fewer outputs.
    zarn::kit::Size outputsMinimumSize() const { return m_outputsMinSize; }
    // The window width at which the header shows whole beside the sidebar as the window opens
    // it: the system's texts beside the monitor controls, the tab row with Clear Meters at its end.
    double headerMinimumWidth() const;
    // The minimum the window is defined with.
    static constexpr zarn::kit::Size kDefinedMinimumSize{1000, 560};
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;
    bool validateAction(std::string_view action) const;
    // The menu items of the window's actions: the tabs and resets need a unit with its devices.
    bool respondsToAction(std::string_view action) const override;
    bool validateMenuItem(const zarn::kit::MenuItem& item) override;

    // ---- the daemon ----
    // Whether a unit's daemon went away and has not answered since (the header says so); while it
    // is gone the window asks it again every kDaemonPollSeconds, and once it answers the unit's
    // model is read afresh, so that whatever changed meanwhile shows.
    bool isDaemonLost() const { return !m_daemonLost.empty(); }
    static constexpr double kDaemonPollSeconds = 1.0;
    // Whether a unit's daemon runs but refuses this user (the header says so, and an alert says
    // once in the panel's run who may control the units and how to be let in).
    bool isUserRefused() const { return m_userRefused; }
    static constexpr const char* kUserRefusedMessage = "This user may not control the units";

    // ---- what may act on the units ----
    // The panel reaches its units: there is one, and its daemon answers. Observable as
    // "unitReachable". While it is false, and while a setup is being recalled, the controls that
    // act on a unit take no input: a veil lies over the tab area and the monitor controls, saying
    // why; Clear Meters, Open, Save and Save As are off. They come back with the unit.
    bool isUnitReachable() const { return m_unitReachable; }
    bool isRecallingSetup() const;
    bool canActOnUnits() const { return m_unitReachable && !isRecallingSetup(); }
    // A setup may be opened: not while a recall runs, nor while units are there that cannot be
    // reached (with none at all a setup opens with nothing to recall, as at launch).
    bool canOpenSetup() const;
    // The word over the tab area ("" while it is hidden), and the veil itself (tests look at it).
    std::string unitVeilHeading() const;
    const std::shared_ptr<class OVUnitVeilView>& tabVeil() const { return m_tabVeil; }
    const std::shared_ptr<class OVUnitVeilView>& monitorVeil() const { return m_monitorVeil; }
    static constexpr const char* kDaemonStoppedHeading = "The unit cannot be reached: hubrunner stopped";
    static constexpr const char* kUserRefusedHeading = "This user may not control the unit";

    // ---- setups ----
    // The recall of a setup into the units of the sidebar, while the window keeps drawing and
    // answering: the title, the header and a veil over the controls show its progress, and `done`
    // runs on a later turn of the main loop (OVSetupRecaller::recall says when it is refused).
    using RecallCompletion = OVSetupRecaller::Completion;
    void recallBrevantPreferenceFile(const std::string& packagePath, RecallCompletion done = {});
    // The recall under way (null when none).
    const std::shared_ptr<OVSetupRecall>& setupRecall() const { return m_recaller->current(); }
    // What the window shows of a recall and asks for it.
    void recallBegan(const std::string& setupName) override;
    void recallProgressed(const OVSetupRecall::Progress& progress) override;
    void recallEnded() override;
    void tellModesChanged(const std::string& message, const std::string& text) override;
    bool tellRecallUnsupported(const std::string& message) override;
    // The title names the setup (the panel's name for an untitled one) and shows unsaved changes.
    void updateWindowTitle();
    // While a setup is being opened (its recall, the units' pause, the re-read take seconds): the
    // title and the header's status say so, drawn at once; an empty name puts both back.
    void showOpeningSetup(const std::string& name);

    // ---- parts ----
    const std::shared_ptr<OVSidebarViewController>& sidebarViewController() const { return m_sidebar; }
    const std::shared_ptr<OVSystemViewController>& systemViewController() const { return m_system; }
    const std::shared_ptr<OVPeripheralViewController>& peripheralViewController() const { return m_peripheral; }
    const std::shared_ptr<zarn::kit::Box>& peripheralViewBox() const { return m_peripheralViewBox; }
    const std::shared_ptr<OVTabViewController>& tabViewController(int tabID) const { return m_tabs[size_t(tabID)]; }
    const std::shared_ptr<zarn::kit::Button>& tabButton(int tabID) const { return m_tabButtons[size_t(tabID)]; }
    const std::shared_ptr<zarn::kit::Button>& clearMetersButton() const { return m_clearMetersButton; }
    const std::shared_ptr<zarn::kit::View>& dynamicTabView() const { return m_dynamicTabView; }
    const std::shared_ptr<zarn::kit::SplitView>& splitView() const { return m_splitView; }
    const std::shared_ptr<zarn::kit::Box>& sidebarViewBox() const { return m_sidebarViewBox; }
    // The number of monitor outputs the toolbar shows (the peripheral view tells it).
    void setMonitorOutputCount(long n) { m_monitorOutputCount = n; }

private:
    // The sidebar's width as the window opens; the space between the header's groups and at its
    // right edge; the space before Clear Meters at the end of the tab row.
    static constexpr double kSidebarWidth = 200;
    static constexpr double kHeaderGap = 10;
    static constexpr double kHeaderMargin = 10;
    static constexpr double kClearMetersGap = 20;

    void buildWindow();
    void loadTabView(const std::shared_ptr<zarn::kit::View>& view);
    void loadViewInBox(const std::shared_ptr<zarn::kit::View>& view, const std::shared_ptr<zarn::kit::Box>& box);
    // The window's minimum from the outputs' rule and the header's need.
    void applyMinimumSize();
    // Follows the daemon of each unit the sidebar lists (the units it serves).
    void watchDaemon();
    void daemonAliveChanged(const std::shared_ptr<class OVAudioDeviceModel>& device);
    void pollDaemon();
    // Shows or hides the veils and turns Clear Meters on or off by canActOnUnits().
    void updateUnitControls();
    void setUnitReachable(bool reachable);
    // Asks the daemons of the units that do not answer whether they refuse this user.
    void updateUserRefused();
    void onHoldNotice(const zarn::kit::Notification& n, bool peak, int mode);
    void onDocumentModified(const zarn::kit::Notification& n);
    std::shared_ptr<const Objects> selectionForTab() const;

    zarn::kit::WeakRef<zarn::kit::Object> m_rootDevice;
    std::weak_ptr<OVDocument> m_document;
    long m_fallbackTabID = -1;  // the current tab while no document is attached
    std::array<long, kTabCount> m_tabIndex{};
    // The tabs the window last showed for a unit: with none attached they stay, disabled.
    std::array<bool, kTabCount> m_lastShownTabs{};
    long m_previousTabID = -1;
    bool m_selectedDeviceChanged = false;
    std::shared_ptr<OVSystemViewController> m_system;
    std::array<std::shared_ptr<OVTabViewController>, kTabCount> m_tabs;
    std::shared_ptr<OVSidebarViewController> m_sidebar;
    std::shared_ptr<OVPeripheralViewController> m_peripheral;
    zarn::model::MeterHub::Subscription m_meterSubscription;
    struct MeterRow {
        std::shared_ptr<OVViewController> controller;  // kept while the tick runs
        class OVMeterRowProtocol* row = nullptr;
        std::shared_ptr<class OVAudioDeviceModel> device;
        std::shared_ptr<class OVAudioMixerModel> mixer;
    };
    std::vector<MeterRow> m_meterRows;
    std::shared_ptr<OVTabViewController> m_meterTab;
    long m_meterTabID = -1;
    bool m_meterFlag = false;
    double m_timerInterval = 0.05;
    long m_monitorOutputCount = 0;
    zarn::kit::Size m_minSize = kDefinedMinimumSize;
    zarn::kit::Size m_outputsMinSize = kDefinedMinimumSize;

    std::shared_ptr<zarn::kit::Window> m_window;
    std::shared_ptr<zarn::kit::SplitView> m_splitView;
    std::shared_ptr<zarn::kit::Button> m_clearMetersButton;
    std::shared_ptr<zarn::kit::Box> m_sidebarViewBox, m_systemViewBox, m_peripheralViewBox;
    std::array<std::shared_ptr<zarn::kit::Button>, kTabCount> m_tabButtons;
    std::shared_ptr<zarn::kit::Box> m_separator1, m_separator2, m_separator3;
    std::shared_ptr<zarn::kit::View> m_dynamicTabView;
    std::vector<zarn::kit::ObservationToken> m_tokens;
    std::vector<zarn::kit::ObservationToken> m_daemonTokens;
    std::vector<std::weak_ptr<class OVAudioDeviceModel>> m_daemonLost;
    zarn::kit::Timer m_daemonPoll;
    bool m_unitReachable = false;
    std::shared_ptr<class OVUnitVeilView> m_tabVeil, m_monitorVeil;
    std::shared_ptr<OVSetupRecaller> m_recaller;
    std::function<void(const std::shared_ptr<zarn::kit::Window>&)> m_onWindowLoaded;
    bool m_userRefused = false;
    bool m_toldUserRefused = false;  // the alert was shown in this run
};
