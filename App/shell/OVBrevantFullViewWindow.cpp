/*
 * Runs the panel's main window: the device sidebar on the left, and the toolbar, tab row and shown
 * tab on the right. init() has to come before window(), because it makes the controllers that the
 * loading steps use; the window itself is built on first request. A document's root device passes
 * through setRootDevice to the sidebar, and setupDocument then decides which tabs show and loads
 * one. A meter subscription plans and feeds the shown tab's rows in two halves. A lost daemon or a
 * running recall lays veils over the unit's controls.
 */
#include "App/shell/OVBrevantFullViewWindow.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/Controllers/shared/OVMeterUpdateProtocol.h"
#include "App/Controllers/mixer/OVMixerTabViewController.h"
#include "App/Controllers/output/OVOutputTabViewController.h"
#include "App/Controllers/routing/OVRoutingTabViewControllers.h"
#include "App/Controllers/settings/OVSettingsTabViewControllers.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVFlippedView.h"
#include "App/shell/OVApplicationDelegate.h"
#include "App/shell/OVDocument.h"
#include "App/shell/OVUnitVeilView.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/Font.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/appshell/Alert.h"
#include "platform/appshell/Application.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;

namespace {

struct TabInfo {
    const char* title;
    const char* action;
    // Given to the sidebar's setDeviceSelectionScope when the tab is selected, and to the
    // placeholder controller when a tab has no other.
    long scope;
};

// The position in this table is the tab ID used by documents, by the saved preference and by the
// numeric tests further down, such as t == 6 for the mixer. Reordering the entries means changing
// those too. The action string ties together the tab's button, its Window menu item and
// performAction.
constexpr TabInfo kTabs[OVBrevantFullViewWindow::kTabCount] = {
    {"Input", "selectInputView:", 0},
    {"Output", "selectOutputView:", 0},
    {"Device Settings", "selectDeviceSettingsView:", 0},
    {"Standalone Routing", "selectStandaloneRoutingView:", 0},
    {"Input Routing", "selectInputRoutingView:", 1},
    {"Output Routing", "selectOutputRoutingView:", 1},
    {"Mixer", "selectMixerView:", 1},
    {"System Setup", "selectSystemSetupView:", 2},
};

// The map is made on first use, so a factory can be registered before any window exists. init()
// reads it once for its window; a factory set after that does not change the tabs already made.
std::map<int, OVBrevantFullViewWindow::TabFactory>& tabFactories() {
    static std::map<int, OVBrevantFullViewWindow::TabFactory> f;
    return f;
}

// Takes a long because IDs also come from documents and preferences, where a stored number can be
// out of range. Test with this before indexing kTabs, m_tabs or m_tabButtons.
bool validTab(long t) { return t >= 0 && t < OVBrevantFullViewWindow::kTabCount; }

using ovsetup::objectKey;
using ovsetup::stringKey;

}  // namespace

// An empty factory removes the entry, and a window initialised afterwards gets the built-in
// controller for that tab again. IDs out of range are ignored.
void OVBrevantFullViewWindow::setTabFactory(int tabID, TabFactory factory) {
    if (!validTab(tabID)) return;
    if (factory)
        tabFactories()[tabID] = std::move(factory);
    else
        tabFactories().erase(tabID);
}

const char* OVBrevantFullViewWindow::tabTitle(int tabID) { return validTab(tabID) ? kTabs[tabID].title : ""; }
// The 0 for an invalid ID is also the real scope of the Input tab, so it cannot serve as an error
// sign.
long OVBrevantFullViewWindow::tabScope(int tabID) { return validTab(tabID) ? kTabs[tabID].scope : 0; }

KV_TABLE(OVBrevantFullViewWindow) { KV_GETTER(unitReachable, isUnitReachable); }

OVBrevantFullViewWindow::OVBrevantFullViewWindow() : m_recaller(std::make_shared<OVSetupRecaller>(*this)) {
    // -1 means the tab has had no position in the tab row yet; setupDocument numbers the tabs it
    // shows from 0.
    m_tabIndex.fill(-1);
}

OVBrevantFullViewWindow::~OVBrevantFullViewWindow() {
    // The subscription ends first so that no meter tick works on a window being torn down. The
    // delegate pointer is cleared because others may hold the Window longer than this object
    // lives.
    m_meterSubscription.reset();
    if (m_window) m_window->setDelegate(nullptr);
}

// Separate from the constructor because shared_from_this() works only once a shared_ptr owns the
// object. Call it before window() or setRootDevice().
void OVBrevantFullViewWindow::init() {
    // "Arial" and "Lucida Grande" are looked up where they are drawn and fall back to the kit's
    // DejaVu faces there: a machine without them is the normal case, not worth a line each start.
    m_system = OVViewController::create<OVSystemViewController>();
    for (int t = 0; t < kTabCount; ++t) {
        auto it = tabFactories().find(t);
        // A registered factory comes first, then the built-in controller for the ID, then a
        // placeholder. A factory that returns null therefore falls through to the built-in one and
        // leaves no empty slot.
        std::shared_ptr<OVTabViewController> tab = it != tabFactories().end() ? it->second() : nullptr;
        if (!tab && t == 0) tab = OVViewController::create<OVInputTabViewController>();
        if (!tab && t == 1) tab = OVViewController::create<OVOutputTabViewController>();
        if (!tab && t == 2) tab = OVViewController::create<OVDeviceSettingsTabViewController>();
        if (!tab && t == 3) tab = OVViewController::create<OVStandaloneRoutingTabViewController>();
        if (!tab && t == 4) tab = OVViewController::create<OVInputRoutingTabViewController>();
        if (!tab && t == 5) tab = OVViewController::create<OVOutputRoutingTabViewController>();
        if (!tab && t == 6) tab = OVViewController::create<OVMixerTabViewController>();
        if (!tab && t == 7) tab = OVViewController::create<OVSystemSetupTabViewController>();
        if (!tab) tab = OVViewController::create<OVPlaceholderTabViewController>(kTabs[t].scope);
        m_tabs[size_t(t)] = tab;
    }
    m_sidebar = OVViewController::create<OVSidebarViewController>();
    m_peripheral = OVViewController::create<OVPeripheralViewController>();
    // The handlers capture plain this together with a weak reference, and test the weak one first.
    // The controllers may be held elsewhere and call back after the window is gone.
    std::weak_ptr<Object> weak = shared_from_this();
    m_peripheral->setOutputCountHandler([this, weak](long n) {
        if (!weak.expired()) setMonitorOutputCount(n);
    });
    // With a delegate the change goes to the document controller; without one the window handles
    // it directly.
    m_sidebar->setSelectionChangedHandler([this, weak] {
        if (weak.expired()) return;
        if (auto* d = OVApplicationDelegate::shared())
            d->documentController().selectedDevicesChanged();
        else
            selectedDevicesChanged();
    });

    auto& nc = NotificationCenter::defaultCenter();
    auto on = [&](const char* name, NotificationCenter::Handler h) {
        // The handlers capture plain this, so the tokens are kept in a member and go away with the
        // window.
        m_tokens.push_back(nc.addObserver(std::string(name), Value(), std::move(h)));
    };
    on("ovBrevantUpdateWindowMinimumSize", [this](const Notification&) { updateWindowMinimumSize(); });
    on("ovOverClicked", [this](const Notification&) { selectClearMeters(); });
    // The click is posted on as "ovIdentify". A sender that is no device model is replaced by an
    // empty value, so receivers get either a device or nothing.
    on("ovIdentifyClicked", [](const Notification& n) {
        const bool device = n.object.isObject() && OVUtilities::isDeviceModel(n.object.asObject());
        NotificationCenter::defaultCenter().post("ovIdentify", device ? n.object : Value());
    });
    // The six hold notices share one handler. The flag selects peak hold (true) or over hold
    // (false); the number is the mode: 0 off, 1 two seconds, 2 infinite.
    on("ovMeterOverHoldOff", [this](const Notification& n) { onHoldNotice(n, false, 0); });
    on("ovMeterOverHold2Seconds", [this](const Notification& n) { onHoldNotice(n, false, 1); });
    on("ovMeterOverHoldInfinite", [this](const Notification& n) { onHoldNotice(n, false, 2); });
    on("ovMeterPeakHoldOff", [this](const Notification& n) { onHoldNotice(n, true, 0); });
    on("ovMeterPeakHold2Seconds", [this](const Notification& n) { onHoldNotice(n, true, 1); });
    on("ovMeterPeakHoldInfinite", [this](const Notification& n) { onHoldNotice(n, true, 2); });
    on("DocumentModified", [this](const Notification& n) { onDocumentModified(n); });
    m_timerInterval = 0.05;
}

// ---- window ------------------------------------------------------------------------------------

const std::shared_ptr<Window>& OVBrevantFullViewWindow::window() {
    // buildWindow() sets m_window before windowDidLoad() runs, because setupDocument() returns at
    // once without a window. It also means that a nested call to window() during loading gets the
    // same window and does not build a second one.
    if (!m_window) {
        buildWindow();
        windowDidLoad();
        m_window->center();
        // A window larger than the screen goes to the screen's top-left corner.
        const Rect screen = Window::screenVisibleFrame();
        // For example, a frame of 1000 by 700 on a 900 by 800 screen at 0,0 is too wide and moves
        // to x 0, y 800 - 700 = 100. For a frame taller than the screen the difference is held at
        // 0, which gives the screen's own y.
        const Rect f = m_window->frame();
        if (f.origin.x < screen.origin.x || f.origin.y < screen.origin.y ||
            f.origin.x + f.size.width > screen.origin.x + screen.size.width ||
            f.origin.y + f.size.height > screen.origin.y + screen.size.height)
            m_window->setFrameOrigin(
                Point{screen.origin.x, screen.origin.y + std::max(0.0, screen.size.height - f.size.height)});
        // The callback is moved out of the member before it runs, so it is used up by this one
        // load. It comes after centring and finds the window filled and placed.
        if (auto loaded = std::move(m_onWindowLoaded)) loaded(m_window);
    }
    return m_window;
}

// Calls back at once when the window exists, otherwise when it has been built. There is one slot:
// a second call before that replaces the first callback.
void OVBrevantFullViewWindow::whenWindowLoaded(std::function<void(const std::shared_ptr<Window>&)> loaded) {
    if (m_window) {
        if (loaded) loaded(m_window);
        return;
    }
    m_onWindowLoaded = std::move(loaded);
}

// Makes the frame of empty boxes and buttons. The controllers' views go into the boxes in
// setupDocument(), which also spreads the tab buttons along their row.
void OVBrevantFullViewWindow::buildWindow() {
    const double w = 1000, h = 660;
    m_window = std::make_shared<Window>(Rect{0, 0, w, h}, TitledWindowMask | ClosableWindowMask |
                                                              MiniaturizableWindowMask | ResizableWindowMask);
    m_window->setContentMinSize(m_minSize);
    updateWindowTitle();
    m_window->setDelegate(this);
    auto content = std::make_shared<OVFlippedView>(Rect{0, 0, w, h});
    // The sidebar on the left of a hairline divider, everything else on the right.
    m_splitView = std::make_shared<SplitView>(Rect{0, 0, w, h});
    m_splitView->setDividerThickness(1);
    m_splitView->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    content->addSubview(m_splitView);
    auto box = [](Rect r, unsigned mask) {
        auto b = std::make_shared<Box>(r);
        b->setTitlePosition(TitlePosition::NoTitle);
        b->setBoxType(BoxType::Custom);
        b->setBorderType(BorderType::None);
        b->setContentViewMargins(Size{0, 0});
        b->setAutoresizingMask(mask);
        return b;
    };
    const double sidebar = kSidebarWidth, left = sidebar + m_splitView->dividerThickness();
    m_sidebarViewBox = box(Rect{0, 0, sidebar, h}, ViewHeightSizable);
    m_sidebarViewBox->setFillColor(Color::gray8(214));
    m_splitView->addSubview(m_sidebarViewBox);
    // The right side's views keep the window positions they had beside a 200-wide sidebar.
    auto right = std::make_shared<OVFlippedView>(Rect{left, 0, w - left, h});
    right->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    m_splitView->addSubview(right);
    // Takes positions in window coordinates and shifts them by -left, since the right-hand view
    // itself starts at left. With a 200-wide sidebar and the divider of 1, x 210 becomes 9.
    auto add = [&](std::shared_ptr<View> v, Rect inWindow, unsigned mask) {
        v->setFrame(inWindow.offsetBy(-left, 0));
        v->setAutoresizingMask(mask);
        right->addSubview(v);
    };
    m_systemViewBox = box({}, ViewNotSizable);
    add(m_systemViewBox, Rect{210, 6, 360, 44}, ViewNotSizable);
    m_peripheralViewBox = box({}, ViewMinXMargin);
    // As loaded: the pop-up and three outputs, 132 points each; the peripheral view narrows it to
    // the outputs of the chosen device, keeping its right edge.
    const double peripheralWidth = 4 * OVPeripheralViewController::kGroupWidth;
    // The right edge stays 10 points from the window's: with 132-point groups the box is 528 wide
    // and starts at 1000 - 10 - 528 = 462. The flexible left margin keeps that distance when the
    // window is resized.
    add(m_peripheralViewBox, Rect{w - 10 - peripheralWidth, 4, peripheralWidth, 50}, ViewMinXMargin);
    m_clearMetersButton = std::make_shared<Button>();
    m_clearMetersButton->setTitle("Clear Meters");
    m_clearMetersButton->setTarget(shared_from_this());
    m_clearMetersButton->setAction("selectClearMeters:");
    // At the end of the tab row (placed there with the tabs): the toolbar's right half holds the
    // monitor controls.
    add(m_clearMetersButton, Rect{880, 58, 110, 24}, ViewNotSizable);
    for (int t = 0; t < kTabCount; ++t) {
        // The width is estimated from the title's length, 7 points a character plus 24 of padding:
        // "Input" gets 59, "Standalone Routing" 150. The buttons all start at x 210 until
        // setupDocument() places them.
        const double bw = 24 + 7.0 * double(std::string(kTabs[t].title).size());
        auto b = std::make_shared<Button>();
        b->setButtonType(ButtonType::PushOnPushOff);
        b->setTitle(kTabs[t].title);
        b->setTarget(shared_from_this());
        b->setAction(kTabs[t].action);
        add(b, Rect{210, 58, bw, 24}, ViewNotSizable);
        m_tabButtons[size_t(t)] = b;
    }
    auto separator = [&] {
        auto s = box({}, ViewNotSizable);
        s->setBoxType(BoxType::Separator);
        add(s, Rect{0, 60, 1, 20}, ViewNotSizable);
        return s;
    };
    m_separator1 = separator();
    m_separator2 = separator();
    m_separator3 = separator();
    m_dynamicTabView = std::make_shared<OVFlippedView>();
    add(m_dynamicTabView, Rect{left, 90, w - left, h - 90}, ViewWidthSizable | ViewHeightSizable);
    // Over the controls that act on a unit, last so that they lie on top: shown while nothing
    // may act on it (updateUnitControls).
    m_tabVeil = std::make_shared<OVUnitVeilView>();
    add(m_tabVeil, Rect{left, 90, w - left, h - 90}, ViewWidthSizable | ViewHeightSizable);
    m_monitorVeil = std::make_shared<OVUnitVeilView>();
    // This frame is already in the right-hand view's coordinates, so left is added here to cancel
    // the shift that add() makes.
    add(m_monitorVeil, m_peripheralViewBox->frame().offsetBy(left, 0), ViewMinXMargin);
    m_tabVeil->setHidden(true);
    m_monitorVeil->setHidden(true);
    m_splitView->setDelegate(this);
    m_window->setContentView(content);
}

// Runs on the first load and again from setDocument(). The root device goes first, since
// setupDocument() picks tabs and controls by what the sidebar then holds. Without a document the
// root is null, which empties the device views.
void OVBrevantFullViewWindow::windowDidLoad() {
    auto doc = document();
    setRootDevice(doc ? doc->rootDevice() : nullptr);
    setupDocument();
}

void OVBrevantFullViewWindow::showWindow() {
    // A window already on the screen stays where it is: the documents that come and go with the
    // unit's arrivals (a firmware update replugs it several times) never pull the panel over the
    // application the user works in. Another start of the panel raises it (activate).
    if (window()->isVisible()) return;
    window()->makeKeyAndOrderFront();
}

void OVBrevantFullViewWindow::close() {
    if (m_window) m_window->close();
}

bool OVBrevantFullViewWindow::windowShouldClose(Window&) {
    // The menu bar lives in this window: once it is closed nothing could reach the panel, so
    // closing it quits, through the same terminate as Quit (identify lights turned off).
    if (auto* app = Application::shared(); app && !app->isTerminating()) {
        app->terminate();
        return false;
    }
    // Reached while the application is terminating or when there is none. Letting the close
    // through then keeps a shutdown under way from asking for another terminate().
    return true;
}

// ---- document ------------------------------------------------------------------------------------

void OVBrevantFullViewWindow::updateWindowTitle() {
    if (!m_window) return;
    const auto doc = document();
    // A document without a file counts as untitled: the window shows the bare program name and no
    // edited mark, whatever was changed.
    const bool titled = doc && !doc->fileURL().empty();
    m_window->setTitle(titled ? doc->displayName() + " \u2014 consolia" : std::string("consolia"));
    m_window->setDocumentEdited(titled && doc->isDocumentEdited());
}

// A name switches the window to its "Opening" look, and an empty name switches back. The calls
// have to come in pairs, because the first one takes the clock text off its binding.
void OVBrevantFullViewWindow::showOpeningSetup(const std::string& name) {
    if (!m_window) return;
    if (name.empty()) {
        updateWindowTitle();
        // Giving the system view its selection again replaces the opening message with the state
        // of the selected devices.
        m_system->setSelectedDevices(m_sidebar->selectedDevices());
        return;
    }
    const std::string opening = "Opening \u201c" + name + "\u201d\u2026";
    m_window->setTitle(opening + " \u2014 consolia");
    m_window->setDocumentEdited(false);
    if (m_system->clockStatus) {
        // Unbound first, since a change of the bound clock value would otherwise write over the
        // message.
        m_system->clockStatus->unbind("value");
        m_system->clockStatus->setStringValue(opening);
    }
    // Draws now, so that the message is on the screen before the caller goes on with its work.
    if (m_window->isVisible()) m_window->display();
}

// Before the window exists the document is just remembered, and window() loads it later. A null
// document updates the title but leaves the content as it is.
void OVBrevantFullViewWindow::setDocument(const std::shared_ptr<OVDocument>& document) {
    m_document = document;
    updateWindowTitle();
    if (document && m_window) windowDidLoad();
}

// The tab belongs to the document when there is one. The fallback member serves a window without a
// document, so the ID can change when a document arrives or leaves.
long OVBrevantFullViewWindow::getCurrentTabID() const {
    auto doc = document();
    return doc ? doc->getCurrentTabID() : m_fallbackTabID;
}

void OVBrevantFullViewWindow::setCurrentTabID(long tabID) {
    // meterGroups() compares this with the current tab to notice a change. Going from tab 0 to 6
    // stores 0 here, and the next tick sees 0 against 6 and sets its restart flag. Setting the
    // same tab again stores the same number, so selectTab() marks that case with
    // m_selectedDeviceChanged.
    m_previousTabID = getCurrentTabID();
    if (auto doc = document())
        doc->setCurrentTabID(tabID);
    else
        m_fallbackTabID = tabID;
}

// ---- content ------------------------------------------------------------------------------------

void OVBrevantFullViewWindow::setRootDevice(const std::shared_ptr<Object>& root) {
    // The devices a recall under way writes to are those of the model being replaced.
    if (root != m_rootDevice.lock()) m_recaller->unitsWentAway();
    // The order matters from here on. The sidebar needs the new root before it can make a default
    // selection, the system view takes that selection, and both the save and recall check and
    // watchDaemon() go through the sidebar's device list.
    m_rootDevice = root;
    m_sidebar->setRootDevice(root);
    m_sidebar->setDefaultSelection();
    m_system->setSelectedDevices(m_sidebar->selectedDevices());
    if (auto* d = OVApplicationDelegate::shared()) d->updateSaveRecallIsAllowed(isBrevantSaveRecallAllowed());
    watchDaemon();
}

// ---- the daemon ---------------------------------------------------------------------------------

void OVBrevantFullViewWindow::watchDaemon() {
    // Starts over for the new model: observers and lost units of the devices before are dropped,
    // then each unit found is asked afresh.
    m_daemonTokens.clear();
    m_daemonLost.clear();
    std::vector<std::shared_ptr<OVAudioDeviceModel>> units;
    if (auto all = m_sidebar->allDevices())
        for (const auto& o : *all) {
            auto device = std::dynamic_pointer_cast<OVAudioDeviceModel>(o);
            // The four-channel unit is the model the daemon serves; the others have drivers of
            // their own.
            const std::string model = device ? device->modelUID() : std::string();
            if (model == "AppleUSBAudioDevice:Tesmor | Tetrel" || model == "AppleUSBAudioDevice:Tetrel")
                units.push_back(device);
        }
    std::weak_ptr<Object> weakSelf = shared_from_this();
    for (const auto& unit : units) {
        // The observer holds the unit weakly, so that watching a unit does not keep it alive after
        // its model is gone.
        std::weak_ptr<OVAudioDeviceModel> weakUnit = unit;
        // The link's plug-in tells when the daemon goes: the unit's daemon-alive value is then
        // read again, and a daemon that is gone leaves it nil.
        m_daemonTokens.push_back(unit->observe("daemonAlive", {}, [this, weakSelf, weakUnit](const Change&) {
            auto unit = weakUnit.lock();
            if (!weakSelf.expired() && unit) daemonAliveChanged(unit);
        }));
        // The model sets the value itself when it is made: ask the daemon whether it is there.
        (void)unit->refreshFromHardware("daemonAlive");
        // Called directly as well, because a read that leaves the value as it was notifies no one.
        // If the observer has already run, this second call finds the unit's entry correct and
        // changes nothing in the list.
        daemonAliveChanged(unit);
    }
    // The lost list was emptied above. Without a unit this call is what takes back the stopped
    // message and ends a poll timer left from the units before.
    if (units.empty()) daemonAliveChanged(nullptr);
}

// Keeps m_daemonLost, the units whose daemon does not answer, and derives everything else from it.
// A null unit means no unit changed: expired entries are dropped and the rest is brought up to
// date.
void OVBrevantFullViewWindow::daemonAliveChanged(const std::shared_ptr<OVAudioDeviceModel>& unit) {
    std::erase_if(m_daemonLost, [](const auto& w) { return w.expired(); });
    if (unit && !unit->isDeleted()) {
        // A nil value stands for no answer. Only a change acts on the list: a silent unit not yet
        // listed is added, an answering one that is listed is removed and read again. The other
        // two combinations leave it alone.
        const bool answers = !unit->valueForKey("daemonAlive").isNilOrNull();
        auto it = std::find_if(m_daemonLost.begin(), m_daemonLost.end(),
                               [&](const auto& w) { return w.lock() == unit; });
        if (!answers && it == m_daemonLost.end()) {
            m_daemonLost.push_back(unit);
        } else if (answers && it != m_daemonLost.end()) {
            // Removed before the unit is read again, since that can notify daemonAlive and come
            // back into this method. The nested call then finds the unit unlisted and does not
            // start another full read.
            m_daemonLost.erase(it);
            // Back: the notices of the gap are lost; the whole unit is read again.
            unit->removePropertyObservers(true);
            unit->reinitialize(true);
        }
    }
    m_system->setDaemonStopped(!m_daemonLost.empty());
    // The refused state is settled before the controls are updated, because the veil chooses its
    // text by m_userRefused.
    updateUserRefused();
    updateUnitControls();
    if (m_daemonLost.empty()) {
        // The poll runs only while a unit is lost. The isValid() test below keeps a second lost
        // unit from starting a second timer.
        m_daemonPoll.invalidate();
    } else if (!m_daemonPoll.isValid()) {
        std::weak_ptr<Object> weak = shared_from_this();
        m_daemonPoll = Timer::repeating(kDaemonPollSeconds, [weak] {
            if (auto self = std::static_pointer_cast<OVBrevantFullViewWindow>(weak.lock())) self->pollDaemon();
        });
    }
}

void OVBrevantFullViewWindow::pollDaemon() {
    // A read reconnects the unit's link once the daemon serves again; the observer does the rest.
    std::vector<std::shared_ptr<OVAudioDeviceModel>> lost;
    // Strong references are collected first. Each read below can run daemonAliveChanged(), which
    // adds to and erases from m_daemonLost and would invalidate a loop over it.
    for (const auto& w : m_daemonLost)
        if (auto unit = w.lock()) lost.push_back(unit);
    for (const auto& unit : lost) (void)unit->refreshFromHardware("daemonAlive");
    // The lost units no longer exist, so no observer will report them back; the null call clears
    // the list and stops this timer.
    if (lost.empty())
        daemonAliveChanged(nullptr);
    else
        updateUserRefused();  // a read that failed as before notifies no one
}

// Looks for a lost unit whose last daemon status says that this user is not permitted. One is
// enough, as the refusal concerns the user and not the unit.
void OVBrevantFullViewWindow::updateUserRefused() {
    bool refused = false;
    for (const auto& w : m_daemonLost) {
        auto unit = w.lock();
        if (unit && !unit->isDeleted() && unit->daemonStatus() == kOVAudioErrorUserNotPermitted) {
            refused = true;
            break;
        }
    }
    // The member is set before the controls are updated, since the veil's text depends on it. An
    // unchanged result skips that update, which matters because each poll comes through here.
    const bool changed = refused != m_userRefused;
    m_userRefused = refused;
    m_system->setUserRefused(refused);
    if (changed) updateUnitControls();
    // The explanation is given once, not at each poll. Without a window the flag stays unset, so a
    // later call can still show it.
    if (!refused || m_toldUserRefused || !m_window) return;
    m_toldUserRefused = true;
    // The user the daemon judges: the one this process acts as.
    std::string user = std::to_string(geteuid());
    // A user ID without a password entry leaves the bare number in the message.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) user = entry->pw_name;
    Alert alert = Alert::alertWithMessageText(
        kUserRefusedMessage, "OK", "", "",
        "hubrunner lets root, its own user, the user of this computer's active session and members of the group "
        "\u201Czarn\u201D control the units; it refuses the user \u201C" + user +
            "\u201D. To be allowed, join the group \u201Czarn\u201D, then log in again:\n\n    sudo adduser " + user +
            " zarn");
    alert.setAlertStyle(AlertStyle::Informational);
    // Shown as a sheet with an empty answer handler, so this method returns while it is up and
    // polling can go on.
    alert.beginSheetModalForWindow(m_window, [](long) {});
}

// Each device that is its own system device must name a preference file; members of another
// device's system are not asked. A missing list gives false, while an empty list gives true, as
// nothing in it objects.
bool OVBrevantFullViewWindow::isBrevantSaveRecallAllowed() const {
    auto all = m_sidebar->allDevices();
    if (!all) return false;
    for (const auto& d : *all) {
        if (objectKey(d, "systemDevice") == d && stringKey(d, "preferenceFileName").empty()) return false;
    }
    return true;
}

// Rebuilds what depends on the devices: the Window menu's tab items, the tab row, the shown tab,
// the boxes and the minimum size. It can run many times for one window, so each part replaces what
// the last run left.
void OVBrevantFullViewWindow::setupDocument() {
    auto* delegate = OVApplicationDelegate::shared();
    if (!m_window) return;
    // The row starts where the first button already stands. When shown, that button is placed
    // first and on its own spot, so repeated runs do not make the row drift.
    double x = m_tabButtons[0]->frame().origin.x, y = m_tabButtons[0]->frame().origin.y;
    if (delegate) {
        // The first three items of the Window menu are kept. What follows them are the tab items
        // of an earlier run, removed from the end so that they are not added twice.
        auto& menu = *delegate->windowMenu();
        while (menu.numberOfItems() >= 4) menu.removeItemAtIndex(menu.numberOfItems() - 1);
        m_clearMetersButton->setEnabled(true);
    }
    // Counts shown tabs, not tab IDs. If tabs 0, 2 and 7 are shown they get the positions 0, 1 and
    // 2 and the menu keys "1", "2" and "3".
    long p = -1;
    auto place = [&](const std::shared_ptr<View>& v) {
        v->setFrameOrigin(Point{x, y});
        x += v->frame().size.width + 9.0;
    };
    // Without a unit no tab is supported: the window keeps the tabs it showed for the last one,
    // their buttons and Window menu items disabled (below and by validation), not removed.
    std::array<bool, kTabCount> shown{};
    for (int t = 0; t < kTabCount; ++t) shown[size_t(t)] = delegate && delegate->isTabSupported(t);
    if (std::find(shown.begin(), shown.end(), true) == shown.end())
        shown = m_lastShownTabs;
    else
        m_lastShownTabs = shown;
    for (int t = 0; t < kTabCount; ++t) {
        auto& b = m_tabButtons[size_t(t)];
        const bool supported = shown[size_t(t)];
        if (supported) {
            m_tabIndex[size_t(t)] = ++p;
            auto item = delegate->windowMenu()->addItem(kTabs[t].title, kTabs[t].action, std::to_string(p + 1));
            item->setTarget(shared_from_this());
            place(b);
            b->setHidden(false);
            b->setEnabled(true);
        } else {
            b->setHidden(true);
        }
        if (t == 2) {
            // The first divider follows Device Settings and would have nothing to divide if none
            // of the three routing tabs came after it.
            const bool routing = shown[3] || shown[4] || shown[5];
            m_separator1->setHidden(!routing);
            if (routing) place(m_separator1);
        }
        if (t == 5) place(m_separator2);
        if (t == 6) {
            m_separator3->setHidden(!supported);
            if (supported) place(m_separator3);
        }
    }
    if (delegate) {
        // place() has already added 9 after the last item. Taking it off again makes the gap
        // before Clear Meters exactly kClearMetersGap.
        x += kClearMetersGap - 9.0;
        place(m_clearMetersButton);
    }
    // The tab is chosen in this order: the current one, the saved preference, Input, Device
    // Settings, none. With a saved 6, no supported current tab and a device without a mixer, the
    // result is 0 if Input is supported.
    long first = OVUtilities::getIntegerUserPreference("ovApplicationDelegatePreference_documentTabID", 0,
                                                       &UserDefaults::standard());
    // The range is tested before the cast, so a stored number too large for int32_t is never
    // narrowed into a valid ID.
    auto supported = [&](long t) { return delegate && validTab(t) && delegate->isTabSupported(int32_t(t)); };
    // A document that stays while its units are read again (a rescan) keeps its tab.
    if (supported(getCurrentTabID())) first = getCurrentTabID();
    if (!supported(first)) first = supported(0) ? 0 : supported(2) ? 2 : -1;
    if (validTab(first)) {
        // Loaded again even when it is the tab shown: its rows are those of the devices before.
        selectTab(int(first), true);
    } else {
        // Works on a copy of the list, because removing a view changes the list being walked.
        for (auto v : std::vector<std::shared_ptr<View>>(m_dynamicTabView->subviews())) v->removeFromSuperview();
    }
    const bool controls = m_sidebar->hasOrvaneDevices() && m_sidebar->hasOrvanePeripheralDevices();
    // Comes after the tab has been selected: the loop above enabled the buttons and selectTab()
    // pressed one, and this releases and disables them.
    if (!controls) disableControls();
    loadViewInBox(m_sidebar->view(), m_sidebarViewBox);
    loadViewInBox(m_system->view(), m_systemViewBox);
    loadViewInBox(m_peripheral->view(), m_peripheralViewBox);
    m_peripheral->setParentBox(m_peripheralViewBox);
    m_peripheral->setDevices(m_sidebar->allPeripherals());
    if (!controls) m_peripheral->disableControls();
    // Needs the tab row in place, since the minimum width is measured from the Clear Meters button
    // at its end.
    applyMinimumSize();
    // Last, because it copies the monitor box's frame for the veil and has the final say on the
    // Clear Meters button.
    updateUnitControls();
}

// ---- what may act on the units --------------------------------------------------------------------

bool OVBrevantFullViewWindow::isRecallingSetup() const { return m_recaller->isRecalling(); }

// m_unitReachable is also false when there is no unit at all, which is why the device test is
// needed. A setup can be opened without a unit, but not while one is connected and its daemon is
// lost, nor during another recall.
bool OVBrevantFullViewWindow::canOpenSetup() const {
    if (isRecallingSetup()) return false;
    return m_unitReachable || !(m_sidebar && m_sidebar->hasOrvaneDevices());
}

void OVBrevantFullViewWindow::setUnitReachable(bool reachable) {
    // An equal value returns before the key is touched, so repeated updates from the poll are not
    // taken for changes.
    if (reachable == m_unitReachable) return;
    KV_SETTER("unitReachable");
    m_unitReachable = reachable;
}

// Gives the heading the user can see at the moment. A hidden veil keeps its old text, so its
// visibility is tested first.
std::string OVBrevantFullViewWindow::unitVeilHeading() const {
    return m_tabVeil && !m_tabVeil->isHidden() ? m_tabVeil->heading() : std::string();
}

// The one place that decides whether the unit's controls may be used. Call it after a change to
// the lost units, the refused state or the recall. Reachability is brought up to date even before
// there is a window; the rest needs the views.
void OVBrevantFullViewWindow::updateUnitControls() {
    const bool units = m_sidebar && m_sidebar->hasOrvaneDevices();
    setUnitReachable(units && m_daemonLost.empty());
    if (!m_window) return;
    const bool recalling = isRecallingSetup();
    // Without a unit the tabs and the monitor controls are off already (disableControls).
    const bool veiled = units && (recalling || !m_unitReachable);
    if (veiled) {
        // A field being edited there would write its text to a unit that cannot take it.
        if (auto* field = dynamic_cast<TextField*>(m_window->firstResponder());
            field && field->isEditing() &&
            (field->isDescendantOf(m_dynamicTabView.get()) || field->isDescendantOf(m_peripheralViewBox.get())))
            field->abortEditing();
        // A recall takes precedence over a lost daemon, and a refused user over the general
        // stopped message. Just the recall has a fraction to show, so the other two clear the
        // progress.
        if (recalling) {
            m_tabVeil->setMessage("Recalling \u201c" + m_recaller->setupName() + "\u201d into the unit\u2026",
                                  "Its controls come back once the unit holds the setup.");
            m_tabVeil->setProgress(m_recaller->current()->progress().fraction);
        } else if (m_userRefused) {
            m_tabVeil->setMessage(kUserRefusedHeading,
                                  "hubrunner refuses this user. To be allowed, join the group \u201Czarn\u201D, then "
                                  "log in again.");
            m_tabVeil->setProgress(std::nullopt);
        } else {
            m_tabVeil->setMessage(kDaemonStoppedHeading,
                                  "Nothing here acts on the unit until hubrunner serves it again; its controls come "
                                  "back by themselves.");
            m_tabVeil->setProgress(std::nullopt);
        }
        // The peripheral view resizes its box for the chosen device, so the veil takes the box's
        // frame anew whenever it is needed.
        m_monitorVeil->setFrame(m_peripheralViewBox->frame());
    }
    m_tabVeil->setHidden(!veiled);
    m_monitorVeil->setHidden(!veiled);
    // Restricted to the case where the button would be in use at all. Otherwise lifting the veil
    // would enable a button that disableControls() had turned off.
    if (m_clearMetersButton && units && m_sidebar->hasOrvanePeripheralDevices())
        m_clearMetersButton->setEnabled(!veiled);
}

void OVBrevantFullViewWindow::selectTab(int t, bool reload) {
    if (!validTab(t)) return;
    // Must come before setCurrentTabID(), because it stores the scroll position of whichever tab
    // is current.
    retainScrollSettingForCurrentView();
    if (getCurrentTabID() != t || reload) {
        if (getCurrentTabID() == t) m_selectedDeviceChanged = true;  // the meters start afresh
        setCurrentTabID(t);
        if (tabRunsMeters(t))
            createMeterTimer();
        else
            disposeMeterTimer();
        // The scope is set before selectionForTab() is read, so the tab gets the selection that
        // holds under its own scope.
        m_sidebar->setDeviceSelectionScope(kTabs[t].scope);
        if (auto& tab = m_tabs[size_t(t)]) {
            // The view goes in before the context. Reloading the same tab makes loadTabView() drop
            // its rows, and setTabContext() then builds them for the present devices; the other
            // way round the new rows would be lost.
            if (m_window) loadTabView(tab->view());
            tab->setTabContext(selectionForTab());
        }
    }
    // Done even when the tab did not change: a click on the pressed button toggles it off, and
    // this presses it again.
    adjustTabButtons(m_tabButtons[size_t(t)].get());
}

std::shared_ptr<const OVBrevantFullViewWindow::Objects> OVBrevantFullViewWindow::selectionForTab() const {
    auto selection = m_sidebar->selectedDevices();
    // A selection whose first entry is null is passed on as no selection, so tabs need not deal
    // with it. An empty list goes through unchanged.
    if (selection && !selection->empty() && !selection->front()) return nullptr;
    return selection;
}

void OVBrevantFullViewWindow::loadTabView(const std::shared_ptr<View>& view) {
    // Walks a copy, since removal changes the list. isViewLoaded() is tested before view() so that
    // the search does not ask unloaded tabs for a view.
    for (auto old : std::vector<std::shared_ptr<View>>(m_dynamicTabView->subviews())) {
        // A row tab whose view leaves drops its rows; it builds them again with its next context.
        for (auto& tab : m_tabs)
            if (std::dynamic_pointer_cast<OVRowTabViewController>(tab) && tab->isViewLoaded() && tab->view() == old)
                tab->reset();
        old->removeFromSuperview();
    }
    if (!view) return;
    view->setFrame(Rect{0, 0, m_dynamicTabView->frame().size.width, m_dynamicTabView->frame().size.height});
    // The tab fills the area for as long as it is shown: a larger window shows more of its rows.
    view->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    m_dynamicTabView->addSubview(view);
}

void OVBrevantFullViewWindow::loadViewInBox(const std::shared_ptr<View>& view, const std::shared_ptr<Box>& box) {
    if (!box || !view) return;
    // Clearing the first responder ends an edit in progress while its field is still in the
    // window. If the field refuses, the old content stays, so the edit is not torn away.
    if (m_window && !m_window->makeFirstResponder(nullptr)) {
        Log::line("consolia: the window keeps its editing; the panel box is left as it was");
        return;
    }
    box->setContentView(view);
}

// With a button, that one is pressed and the others released. With null, every button is released
// and disabled, and no tab is marked in the menu.
void OVBrevantFullViewWindow::adjustTabButtons(const Button* button) {
    // Points into the action strings of kTabs, which last for the whole run. It stays empty when
    // no button is given. Menu items whose action is not a tab's are left alone below.
    std::string_view shownAction;
    for (int t = 0; t < kTabCount; ++t) {
        auto& b = m_tabButtons[size_t(t)];
        if (!b) continue;
        if (button) {
            b->setState(b.get() == button ? 1 : 0);
            if (b.get() == button) shownAction = kTabs[t].action;
        } else {
            b->setState(0);
            b->setEnabled(false);
        }
    }
    // The Window menu marks the tab shown, as the row of buttons does.
    if (auto* delegate = OVApplicationDelegate::shared())
        for (const auto& item : delegate->windowMenu()->items())
            if (std::any_of(std::begin(kTabs), std::end(kTabs), [&](const TabInfo& t) { return item->action() == t.action; }))
                item->setState(!shownAction.empty() && item->action() == shownAction ? MenuItem::On : MenuItem::Off);
}

void OVBrevantFullViewWindow::disableControls() {
    adjustTabButtons(nullptr);
    if (m_clearMetersButton) m_clearMetersButton->setEnabled(false);
}

void OVBrevantFullViewWindow::retainScrollSettingForCurrentView() {
    const long t = getCurrentTabID();
    // The listed IDs are those whose tab can be scrolled by rows. The test also keeps a current ID
    // out of range, such as -1, from indexing m_tabs.
    if (t == 0 || t == 1 || t == 3 || t == 4 || t == 5 || t == 6)
        if (auto tab = std::dynamic_pointer_cast<OVScrolledRowTabViewController>(m_tabs[size_t(t)]))
            tab->storeScrollPosition();
}

// Stored positions belong to the rows of the former selection and would point elsewhere among the
// new ones.
void OVBrevantFullViewWindow::invalidateScrollSettings() {
    for (int t : {1, 0, 6, 5, 4, 3})
        if (auto tab = std::dynamic_pointer_cast<OVScrolledRowTabViewController>(m_tabs[size_t(t)]))
            tab->resetScrollPosition();
}

void OVBrevantFullViewWindow::selectedDevicesChanged() {
    invalidateScrollSettings();
    const long t = getCurrentTabID();
    if (t >= 0 && validTab(t)) {
        if (auto& tab = m_tabs[size_t(t)]) {
            // Read once, before the scope calls below, so that the system view and the tab work
            // with the same selection.
            auto selection = selectionForTab();
            m_system->setSelectedDevices(selection);
            m_sidebar->setDeviceSelectionScope(tab->tabSelectionScope());
            m_sidebar->setDeviceSelectionScope(3);
            tab->setTabContext(selection);
        }
        // Makes the next meter tick start afresh for the new rows, though the tab has stayed the
        // same.
        m_selectedDeviceChanged = true;
    }
}

// ---- meters ------------------------------------------------------------------------------------

void OVBrevantFullViewWindow::createMeterTimer() {
    // One subscription serves all the metered tabs. Changing from one to another keeps it, as
    // meterGroups() looks up the current tab at each tick.
    if (m_meterSubscription.isActive()) return;
    std::weak_ptr<Object> weak = shared_from_this();
    // The first callback plans which groups are to be read, the second shows the values once they
    // have been read. Both hold the window weakly; after its end the first gives an empty plan and
    // the second does nothing.
    m_meterSubscription = zarn::model::MeterHub::shared().subscribe(
        [weak] {
            auto self = std::static_pointer_cast<OVBrevantFullViewWindow>(weak.lock());
            return self ? self->meterGroups() : std::vector<zarn::model::MeterGroup>{};
        },
        [weak] {
            if (auto self = std::static_pointer_cast<OVBrevantFullViewWindow>(weak.lock())) self->feedMeters();
        });
}

void OVBrevantFullViewWindow::disposeMeterTimer() { m_meterSubscription.reset(); }

// A whole tick in one call: plan, read each group, then show, in the same order as the
// subscription.
void OVBrevantFullViewWindow::onMeterThreadTimer() {
    for (const auto& g : meterGroups()) (void)zarn::model::MeterHub::readGroup(g);
    feedMeters();
}

std::vector<zarn::model::MeterGroup> OVBrevantFullViewWindow::meterGroups() {
    using zarn::model::MeterGroup;
    // The old plan is dropped before the first early return. A tick that plans nothing then leaves
    // no tab behind, and feedMeters() stops at once.
    m_meterRows.clear();
    m_meterTab.reset();
    std::vector<MeterGroup> groups;
    const long t = getCurrentTabID();
    if (!tabRunsMeters(int(t))) return groups;
    auto tab = std::dynamic_pointer_cast<OVRowTabViewController>(m_tabs[size_t(t)]);
    if (!tab || !dynamic_cast<OVMeterUpdateProtocol*>(tab.get())) return groups;
    // True for one tick after the tab or the selection changed; the two tests below use up their
    // marks. Those marks are untouched by the returns above, so a restart waits for a tick that
    // has a metered tab.
    bool flag = false;
    if (m_previousTabID != t) {
        m_previousTabID = t;
        flag = true;
    }
    if (m_selectedDeviceChanged) {
        m_selectedDeviceChanged = false;
        flag = true;
    }
    m_meterTab = tab;
    m_meterTabID = t;
    m_meterFlag = flag;
    for (const auto& rowController : tab->rows()) {
        if (dynamic_cast<OVBlankRowViewController*>(rowController.get())) continue;
        auto* row = dynamic_cast<OVMeterRowProtocol*>(rowController.get());
        if (!row) continue;
        auto device = std::dynamic_pointer_cast<OVAudioDeviceModel>(row->getDevice());
        if (!device || device->isDeleted()) continue;
        // The entry keeps the row controller alive, because its plain row pointer must remain
        // valid until feedMeters() uses it.
        MeterRow planned{rowController, row, device, nullptr};
        if (t == 6) {
            auto mixer = std::dynamic_pointer_cast<OVAudioMixerModel>(row->getMixer());
            const Value mask = device->valueForKey("mixersVisibleMask");
            const Value id = device->valueForKey("mixerID");
            // The ID is consulted only when the row names no mixer and the device has no
            // mixersVisibleMask.
            if (!mixer && mask.isNilOrNull() && !id.isNilOrNull()) {
                // The mixer with that ID, not the one at that position: IDs may have gaps.
                for (const auto& m : device->mixers()) {
                    auto mm = std::dynamic_pointer_cast<OVAudioMixerModel>(m);
                    if (mm && mm->mixerIndex() == id.unsignedIntValue()) mixer = mm;
                }
            }
            if (!mixer) continue;  // a row without a mixer has no meters to show
            planned.mixer = mixer;
            groups.push_back(MeterGroup::ofMixer(device, mixer, flag));
        } else {
            groups.push_back(t == 1 ? MeterGroup::outputs(device, flag) : MeterGroup::inputs(device, flag));
        }
        // Rows skipped above reach neither list, so the row at a given position belongs to the
        // group at that position.
        m_meterRows.push_back(std::move(planned));
    }
    return groups;
}

void OVBrevantFullViewWindow::feedMeters() {
    // The plan is taken out of the members and so is used once. The local copies keep the tab and
    // its rows alive even if a meter call leads to a rebuild of the tab.
    auto tab = std::move(m_meterTab);
    auto rows = std::move(m_meterRows);
    m_meterRows.clear();
    auto* protocol = dynamic_cast<OVMeterUpdateProtocol*>(tab.get());
    // The tab changed between the halves of the tick: its rows are not the ones planned.
    if (!protocol || getCurrentTabID() != m_meterTabID) return;
    const long t = m_meterTabID;
    const bool flag = m_meterFlag;
    for (const auto& planned : rows) {
        OVMeterRowProtocol* row = planned.row;
        const auto& device = planned.device;
        // Tested again because the device can be deleted between planning and showing.
        if (device->isDeleted()) continue;
        std::vector<std::shared_ptr<OVAudioChannelModel>> analog, digital;
        if (t == 6) {
            const auto& mixer = planned.mixer;
            for (const auto& mc : mixer->mixerInputChannels())
                if (auto c = mc ? mc->channel() : nullptr) analog.push_back(c);
            auto strip = [&](const std::shared_ptr<OVAudioMultiChannelMixerStripModel>& s, bool master) {
                if (!s) return;
                const auto channels = s->mixerChannels();
                // A strip shows at most two channels, and a mono one ends after the first. A
                // missing channel is skipped without moving the other to its index.
                for (size_t i = 0; i < 2 && i < channels.size(); ++i) {
                    auto c = channels[i] ? channels[i]->channel() : nullptr;
                    if (!c) continue;
                    if (master) {
                        // On a restart tick the remembered level is recalled before the new value
                        // is written, so that the new value is the last one set.
                        if (flag) row->recallMasterFaderPeakLevelAtIndex(i);
                        row->setMasterMeterOver(c->isOver(), i);
                        row->setMasterMeterValue(c->peakValue(), i);
                    } else {
                        if (flag) row->recallSoftwareReturnFallbackAtIndex(i);
                        row->setSoftwareReturnMeterOver(c->isOver(), i);
                        row->setSoftwareReturnMeterValue(c->peakValue(), i);
                    }
                }
            };
            // A mixer whose device hides the software return has none.
            if (auto ret = mixer->softwareReturn()) strip(ret->multiMixerChannels(), false);
            if (auto master = mixer->master()) strip(master->multiMixerChannels(), true);
        } else if (t == 1) {
            analog = device->channelsForKey("analogOutChannels");
            digital = device->channelsForKey("digitalOutChannels");
        } else {
            analog = device->channelsForKey("analogInChannels");
            digital = device->channelsForKey("digitalInChannels");
        }
        for (size_t i = 0; i < analog.size(); ++i) {
            const auto& c = analog[i];
            if (!c) continue;
            if (flag) row->recallPeakLevelAtIndex(i);
            row->setAnalogMeterValue(c->peakValue(), i);
            row->setAnalogMeterOver(c->isOver(), i);
        }
        // A trailing channel without a partner has no pair meter to go to.
        for (size_t k = 0; 2 * k + 1 < digital.size(); ++k) {
            // Digital channels are shown in pairs: 2k is the left, 2k + 1 the right, and k the
            // meter's index. With five channels, k = 0 takes 0 and 1, k = 1 takes 2 and 3, and k =
            // 2 ends the loop because 5 < 5 is false.
            const auto& l = digital[2 * k];
            const auto& r = digital[2 * k + 1];
            if (!l || !r) continue;
            row->setDigitalMeterValue(l->peakValue(), r->peakValue(), k);
            row->setDigitalMeterOver(l->isOver(), r->isOver(), k);
        }
    }
    // Called once after the rows have their values, so the tab is brought up to date once a tick
    // and not once a channel.
    protocol->updateMeters();
}

// ---- actions and notices ---------------------------------------------------------------------

void OVBrevantFullViewWindow::selectClearMeters() {
    // Posted before the selection is looked at, so the meters on the screen are cleared even with
    // nothing selected. The system devices are told afterwards.
    NotificationCenter::defaultCenter().post("ovClearMeters", Value(shared_from_this()));
    auto selection = m_sidebar->selectedDevices();
    if (!selection || selection->empty()) return;
    // The selection can hold null entries; they are left out before the list goes to OVUtilities.
    Objects present;
    for (const auto& d : *selection)
        if (d) present.push_back(d);
    auto systems = OVUtilities::getSystemDevices(present);
    if (!systems) return;
    for (const auto& s : *systems) {
        if (!s) continue;
        // Written to each system device rather than to each selected device, so a system with
        // several selected members is cleared by one pair of writes.
        s->setValue("globalPeaksClear", Value(1));
        s->setValue("globalOversClear", Value(1));
    }
}

// Applies a hold mode to the rows on the screen. The notice must name a device model that is the
// system device of something selected; other notices are ignored.
void OVBrevantFullViewWindow::onHoldNotice(const Notification& n, bool peak, int mode) {
    if (!n.object.isObject() || !OVUtilities::isDeviceModel(n.object.asObject())) return;
    const auto device = n.object.asObject();
    auto selection = m_sidebar->selectedDevices();
    if (!selection) return;
    Objects present;
    for (const auto& d : *selection)
        if (d) present.push_back(d);
    auto systems = OVUtilities::getSystemDevices(present);
    if (!systems || std::find(systems->begin(), systems->end(), device) == systems->end()) return;
    const long t = getCurrentTabID();
    // The input, output and mixer tabs are the ones whose rows take a hold mode. The test also
    // makes the index below valid.
    if (t != 0 && t != 1 && t != 6) return;
    auto tab = std::dynamic_pointer_cast<OVRowTabViewController>(m_tabs[size_t(t)]);
    if (!tab) return;
    auto members = OVUtilities::getDevicesForSystem(device, present);
    if (!members) return;
    for (const auto& member : *members) {
        for (const auto& rc : tab->rows()) {
            auto* row = dynamic_cast<OVMeterRowProtocol*>(rc.get());
            // The search goes on after a match, because one device can have several rows.
            if (!row || row->getDevice() != member) continue;
            if (peak)
                row->setMeterPeakHold(mode);
            else
                row->setMeterOverHold(mode);
        }
    }
}

void OVBrevantFullViewWindow::updateWindowMinimumSize() {
    const long n = m_monitorOutputCount;
    auto peripherals = m_sidebar->allPeripherals();
    // Without peripherals the last minimum is kept, so the window's limit does not jump while a
    // unit is away.
    if (!peripherals || peripherals->empty()) return;
    // From the window's own minimum each time, so repeated notices never shrink it further.
    Size size = kDefinedMinimumSize;
    // The defined minimum has room for three outputs of 132 points. Two outputs need 132 less, one
    // or none 264 less, and three or more the full width.
    if (n == 2)
        size.width -= 132.0;
    else if (n <= 1)
        size.width -= 264.0;
    // Kept apart from m_minSize, which can be wider because of the header. Mixing the two would
    // stop the minimum from shrinking when the header gets narrower.
    m_outputsMinSize = size;
    applyMinimumSize();
}

// The width at which neither the toolbar nor the tab row is cut off. Without a window it is 0,
// which leaves the decision to the outputs' minimum.
double OVBrevantFullViewWindow::headerMinimumWidth() const {
    if (!m_window) return 0;
    // The monitor controls' box as the peripheral view lays it out for its device (the window
    // hears of a new count before the box has its new width): the pop-up and a group per output.
    double monitors = m_peripheralViewBox->frame().width();
    if (m_peripheral->selectedDevice()) {
        // The count is held between 0 and 3 and the pop-up adds one group: with 132-point groups,
        // two outputs give 396, and five count as three and give 528.
        monitors = OVPeripheralViewController::kGroupWidth * double(1 + std::clamp(m_peripheral->outputCount(), 0L, 3L));
        if (m_peripheral->isThereDeviceSpecificView() && m_peripheral->deviceSpecificView)
            monitors += m_peripheral->deviceSpecificView->frame().width();
    }
    // The right side's own coordinates: the system box and the tab row start 9 past the sidebar.
    const double texts = m_systemViewBox->frame().maxX() + kHeaderGap + monitors + kHeaderMargin;
    const double tabRow = m_clearMetersButton->frame().maxX() + kHeaderMargin;
    // Both rows were measured from the right-hand view's edge, so the sidebar and the divider are
    // added to get the width of the whole window.
    return kSidebarWidth + m_splitView->dividerThickness() + std::max(texts, tabRow);
}

void OVBrevantFullViewWindow::applyMinimumSize() {
    // The larger width wins and the header's is rounded up, so a need of 911.2 becomes 912 and
    // nothing is cut by a fraction. The height comes from the outputs' minimum alone.
    m_minSize = Size{std::max(m_outputsMinSize.width, std::ceil(headerMinimumWidth())), m_outputsMinSize.height};
    if (m_window) m_window->setContentMinSize(m_minSize);
}

void OVBrevantFullViewWindow::onDocumentModified(const Notification& n) {
    auto doc = document();
    // Edits are counted only for a setup that has a file, in step with the title, which shows no
    // edited mark for an untitled one.
    if (!doc || doc->fileURL().empty()) return;
    static const std::set<std::string> kNotEdits = {
        "recallPreferenceFile", "storePreferenceFile", "loopSyncEnable", "loopSyncMasterID", "clockSourceID",
        "nominalSampleRate", "sorvithVBusChannels", "identify", "globalOversClear", "globalPeaksClear"};
    // The notice carries the changed key as its object. An object that is not a string gives an
    // empty key, which is not in the set above and so counts as an edit.
    const std::string key = n.object.isString() ? n.object.asString() : std::string();
    if (kNotEdits.count(key)) return;
    doc->updateChangeCount(ChangeKind::Done);
}

bool OVBrevantFullViewWindow::validateAction(std::string_view action) const {
    // The transparent comparison lets a string_view be looked up without making a string. An
    // action missing from this set is refused whatever devices are present.
    static const std::set<std::string, std::less<>> kActions = {
        "selectInputView:",      "selectOutputView:",     "selectDeviceSettingsView:", "selectStandaloneRoutingView:",
        "selectMixerView:",      "selectInputRoutingView:", "selectOutputRoutingView:", "selectSystemSetupView:",
        "selectResetSorvithClocking:", "selectResetRouting:", "selectResetMixer:", "selectResetMixerLabels:"};
    if (!kActions.count(action)) return false;
    // The same condition as in setupDocument(), so menu items and tab buttons are enabled and
    // disabled together.
    return m_sidebar->hasOrvaneDevices() && m_sidebar->hasOrvanePeripheralDevices();
}

// Has to name the same actions as performAction(). Tab actions come from kTabs in both, so a new
// table entry reaches them together.
bool OVBrevantFullViewWindow::respondsToAction(std::string_view action) const {
    for (const auto& t : kTabs)
        if (action == t.action) return true;
    return action == "selectClearMeters:";
}

bool OVBrevantFullViewWindow::validateMenuItem(const MenuItem& item) { return validateAction(item.action()); }

bool OVBrevantFullViewWindow::performAction(std::string_view action, Object*) {
    for (int t = 0; t < kTabCount; ++t) {
        if (action == kTabs[t].action) {
            // Without the reload argument, choosing the tab already shown keeps its rows and just
            // puts the button states right.
            selectTab(t);
            return true;
        }
    }
    if (action == "selectClearMeters:") {
        selectClearMeters();
        return true;
    }
    return false;
}

// ---- setups ------------------------------------------------------------------------------------

void OVBrevantFullViewWindow::recallBrevantPreferenceFile(const std::string& packagePath, RecallCompletion done) {
    // The recall is given all the peripherals, not just the ones selected in the sidebar. The
    // completion is moved into the recaller, which is responsible for calling it.
    m_recaller->recall(packagePath, m_sidebar->allPeripherals(), std::move(done));
}

void OVBrevantFullViewWindow::recallBegan(const std::string& setupName) {
    // The title and the clock text change first, then the veil comes down with the setup's name on
    // it.
    showOpeningSetup(setupName);
    updateUnitControls();
}

void OVBrevantFullViewWindow::recallProgressed(const OVSetupRecall::Progress& progress) {
    // Moves the progress alone, without a full updateUnitControls() for each step. There is no
    // veil when the window has not been built.
    if (m_tabVeil) m_tabVeil->setProgress(progress.fraction);
}

void OVBrevantFullViewWindow::recallEnded() {
    // The empty name puts the title and the clock text back. The veil lifts in the next call only
    // if the recaller no longer reports a recall by then, so it must have ended its own state
    // before calling here.
    showOpeningSetup({});
    updateUnitControls();
}

void OVBrevantFullViewWindow::tellModesChanged(const std::string& message, const std::string& text) {
    // The alert runs the loop while it is up: the window keeps drawing behind it.
    Alert alert = Alert::alertWithMessageText(message, "OK", "", "", text);
    alert.setAlertStyle(AlertStyle::Informational);
    alert.setMinimumWidth(700);
    (void)alert.runModal();
}

// Waits for the user's answer and returns the state of the dialog's check box. The local reference
// keeps the dialog alive after it has closed, so the box can still be read.
bool OVBrevantFullViewWindow::tellRecallUnsupported(const std::string& message) {
    auto dialog = std::make_shared<OVRecallNotSupportedDialogController>();
    dialog->setMessage(message);
    dialog->runModal();
    if (dialog->window()) dialog->window()->orderOut();
    return dialog->checkBox();
}
