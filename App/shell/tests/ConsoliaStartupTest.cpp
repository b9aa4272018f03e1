// Start-up, the main window and its tabs, the sidebar, the meter poll, unplugging and the about box,
// with the control panel in this process against the simulated unit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "App/Controllers/shared/OVMeterUpdateProtocol.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/shell/OVAboutBox.h"
#include "App/shell/OVApplicationShell.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testkit/ScriptedAlertPresenter.h"

using namespace std::chrono_literals;
using zarn::kit::Value;

namespace {

// A row that records what the meter poll gives it.
class RecordingRow : public OVViewController, public OVMeterRowProtocol {
public:
    explicit RecordingRow(std::shared_ptr<zarn::kit::Object> device) : m_device(std::move(device)) {}
    std::shared_ptr<zarn::kit::Object> getDevice() const override { return m_device; }
    std::shared_ptr<zarn::kit::Object> getMixer() const override { return mixer; }
    std::shared_ptr<zarn::kit::Object> mixer;
    void recallPeakLevelAtIndex(size_t i) override { recalls.push_back(i); }
    void setAnalogMeterValue(float level, size_t i) override {
        if (analog.size() <= i) analog.resize(i + 1, -999);
        analog[i] = level;
    }
    void setAnalogMeterOver(bool, size_t) override {}
    void setDigitalMeterValue(float, float, size_t pair) override { digitalPairs = std::max(digitalPairs, pair + 1); }
    void setDigitalMeterOver(bool, bool, size_t) override {}
    void setMasterMeterValue(float, size_t i) override { masters.push_back(i); }
    void setSoftwareReturnMeterValue(float, size_t i) override { returns.push_back(i); }
    void setMeterPeakHold(int mode) override { peakHold = mode; }
    void setMeterOverHold(int mode) override { overHold = mode; }
    void updateMeters() override { ++redraws; }

    std::shared_ptr<zarn::kit::Object> m_device;
    std::vector<size_t> recalls, masters, returns;
    std::vector<float> analog;
    size_t digitalPairs = 0;
    int peakHold = -1, overHold = -1, redraws = 0;
};

// An Input tab of recording rows, one per selected device, built at each context.
class RecordingTab : public OVRowTabViewController, public OVMeterUpdateProtocol {
public:
    static constexpr const char* kNibName = "OVPlaceholderTabView";
    void setTabContext(DeviceArray devices) override {
        OVRowTabViewController::setTabContext(devices);
        rows().clear();
        if (!devices) return;
        for (const auto& d : *devices)
            if (d) rows().push_back(std::make_shared<RecordingRow>(d));
    }
    void updateMeters() override { ++ticks; }
    RecordingRow* row(size_t i) { return i < rows().size() ? dynamic_cast<RecordingRow*>(rows()[i].get()) : nullptr; }
    std::shared_ptr<OVViewController> rowRef(size_t i) { return i < rows().size() ? rows()[i] : nullptr; }
    int ticks = 0;
};

class StartupTest : public ConsoliaAppTest {
protected:
    void SetUp() override {
        ConsoliaAppTest::SetUp();
        OVBrevantFullViewWindow::setTabFactory(0, [this] {
            tab = OVViewController::create<RecordingTab>();
            return tab;
        });
        OVBrevantFullViewWindow::setTabFactory(6, [this] {
            mixerTab = OVViewController::create<RecordingTab>();
            return mixerTab;
        });
    }
    void TearDown() override {
        ConsoliaAppTest::TearDown();
        OVBrevantFullViewWindow::setTabFactory(0, nullptr);
        OVBrevantFullViewWindow::setTabFactory(6, nullptr);
    }
    std::shared_ptr<RecordingTab> tab, mixerTab;
};

TEST_F(StartupTest, OnTheMixerTabARowShowsItsMixersStripsReturnAndMaster) {
    ASSERT_NO_FATAL_FAILURE(launch());
    window().performAction("selectMixerView:", nullptr);
    ASSERT_TRUE(mixerTab);
    ASSERT_TRUE(pumpUntil([&] { return mixerTab->row(0) != nullptr; }));
    auto mixers = unit()->mixers();
    ASSERT_FALSE(mixers.empty());
    mixerTab->row(0)->mixer = mixers.front();
    ASSERT_TRUE(pumpUntil([&] {
        return !mixerTab->row(0)->analog.empty() && !mixerTab->row(0)->masters.empty();
    }, std::chrono::seconds(30)));
    RecordingRow* row = mixerTab->row(0);
    // The mixer's input strips are the row's analog meters; its return and master pairs have theirs.
    EXPECT_EQ(row->analog.size(), std::dynamic_pointer_cast<OVAudioMixerModel>(mixers.front())->mixerInputChannels().size());
    EXPECT_NE(std::find(row->masters.begin(), row->masters.end(), 1u), row->masters.end());
    EXPECT_NE(std::find(row->returns.begin(), row->returns.end(), 1u), row->returns.end());
    EXPECT_EQ(row->digitalPairs, 0u);
}

TEST_F(StartupTest, LaunchOpensTheWindowWithTheUnitAndItsTabs) {
    ASSERT_NO_FATAL_FAILURE(launch());
    // The splash stayed up for the launch's pause (a timer, not a sleep) and is gone.
    EXPECT_EQ(pauses->pauses(), std::vector<double>{OVApplicationDelegate::kSplashSeconds});
    EXPECT_TRUE(sleeper->sleeps().empty());
    EXPECT_FALSE(delegate->splashScreen().isVisible());
    // An untitled setup, shown under the application's name.
    ASSERT_EQ(delegate->documentController().documents().size(), 1u);
    EXPECT_TRUE(document()->fileURL().empty());
    EXPECT_EQ(document()->displayName(), "consolia");

    // The sidebar lists the unit, selected; the toolbar shows its system.
    auto sidebar = window().sidebarViewController();
    ASSERT_TRUE(unit());
    EXPECT_EQ(sidebar->outlineView()->numberOfRows(), 1u);
    ASSERT_TRUE(sidebar->selectedDevices());
    ASSERT_EQ(sidebar->selectedDevices()->size(), 1u);
    EXPECT_EQ(sidebar->selectedDevices()->front(), unit());
    EXPECT_EQ(window().systemViewController()->systemLabel->stringValue(), unit()->valueForKey("name").stringValue());
    EXPECT_TRUE(window().isBrevantSaveRecallAllowed());

    // The Window menu: its three items, then the unit's tabs with keys 1, 2, 3 ...
    const auto& menu = *delegate->windowMenu();
    std::vector<std::pair<std::string, std::string>> tabs;
    for (size_t i = 3; i < menu.numberOfItems(); ++i)
        tabs.emplace_back(menu.itemAtIndex(i)->title(), menu.itemAtIndex(i)->keyEquivalent());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Input", "1"}, {"Output", "2"}, {"Device Settings", "3"}, {"Output Routing", "4"}, {"Mixer", "5"},
        {"System Setup", "6"}};
    EXPECT_EQ(tabs, expected);
    EXPECT_EQ(window().tabIndex(6), 4);
    EXPECT_EQ(window().tabIndex(3), -1);
    EXPECT_TRUE(window().tabButton(3)->isHidden());
    EXPECT_FALSE(window().tabButton(6)->isHidden());

    // The first tab is shown, its button on, its meters polled; the selection reached it.
    EXPECT_EQ(window().getCurrentTabID(), 0);
    EXPECT_EQ(window().tabButton(0)->state(), 1);
    EXPECT_TRUE(window().isMeterTimerRunning());
    ASSERT_TRUE(tab);
    ASSERT_TRUE(tab->selectedDevices());
    EXPECT_EQ(tab->selectedDevices()->front(), unit());
    EXPECT_TRUE(window().clearMetersButton()->isEnabled());
    // Every file item is offered: the unit has a settings file name.
    for (const auto& item : delegate->fileMenu()->items()) EXPECT_FALSE(item->isHidden()) << item->title();
}

TEST_F(StartupTest, ThePreferredTabOpensFirstAndAnUnsupportedOneFallsBack) {
    struct Case {
        long stored;
        long shown;
    };
    for (const Case c : {Case{6, 6}, Case{3, 0}, Case{42, 0}}) {
        zarn::kit::UserDefaults::standard().setInteger("ovApplicationDelegatePreference_documentTabID", c.stored);
        ASSERT_NO_FATAL_FAILURE(launch());
        EXPECT_EQ(window().getCurrentTabID(), c.shown) << "stored " << c.stored;
        EXPECT_EQ(window().tabButton(int(c.shown))->state(), 1);
        quit();
        OVBrevantWindowFactory::resetForTesting();
    }
}

TEST_F(StartupTest, TabsStartAndStopTheMeterPollAndSetTheSidebarScope) {
    ASSERT_NO_FATAL_FAILURE(launch());
    struct Step {
        const char* action;
        long tab;
        bool meters;
        long scope;
    };
    const Step steps[] = {
        {"selectDeviceSettingsView:", 2, false, 0}, {"selectMixerView:", 6, true, 1},
        {"selectOutputView:", 1, true, 0},          {"selectSystemSetupView:", 7, false, 2},
        {"selectOutputRoutingView:", 5, false, 1},  {"selectInputView:", 0, true, 0},
    };
    for (const auto& s : steps) {
        // The Window menu's item of the tab does what its button does.
        auto item = delegate->windowMenu()->itemWithTitle(OVBrevantFullViewWindow::tabTitle(int(s.tab)));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->action(), s.action);
        ASSERT_TRUE(item->target()->performAction(item->action(), nullptr));
        EXPECT_EQ(window().getCurrentTabID(), s.tab);
        EXPECT_EQ(window().isMeterTimerRunning(), s.meters) << s.action;
        EXPECT_EQ(window().sidebarViewController()->deviceSelectionScope(), s.scope) << s.action;
        EXPECT_EQ(window().dynamicTabView()->subviews().size(), 1u);
        EXPECT_EQ(window().dynamicTabView()->subviews().front(), window().tabViewController(int(s.tab))->view());
        for (int t = 0; t < OVBrevantFullViewWindow::kTabCount; ++t)
            EXPECT_EQ(window().tabButton(t)->state(), t == s.tab ? 1 : 0);
    }
    // Closing the setup keeps the tab shown for the next window.
    window().performAction("selectMixerView:", nullptr);
    document()->close();
    EXPECT_EQ(zarn::kit::UserDefaults::standard().integerForKey("ovApplicationDelegatePreference_documentTabID"), 6);
    EXPECT_EQ(delegate->windowMenu()->itemAtIndex(3)->title(), "consolia");
    EXPECT_EQ(delegate->windowMenu()->itemAtIndex(3)->keyEquivalent(), "O");
}

TEST_F(StartupTest, TheMeterPollFeedsTheRowsAndRecallsPeaksAfterASwitch) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(tab);
    sim({"meters", "fixed"});
    sim({"meter", "0", "0x3000"});
    ASSERT_TRUE(pumpUntil([&] { return tab->row(0) && tab->ticks > 3 && !tab->row(0)->analog.empty(); }));
    RecordingRow* row = tab->row(0);
    const auto analog = unit()->channelsForKey("analogInChannels");
    ASSERT_FALSE(analog.empty());
    EXPECT_EQ(row->analog.size(), analog.size());
    // The first tick after the tab came raised the recall once for every analog meter.
    std::vector<size_t> once;
    for (size_t i = 0; i < analog.size(); ++i) once.push_back(i);
    EXPECT_EQ(row->recalls, once);
    EXPECT_EQ(row->digitalPairs, unit()->channelsForKey("digitalInChannels").size() / 2);

    // A selection change raises it again on the next tick only.
    window().selectedDevicesChanged();
    RecordingRow* fresh = tab->row(0);
    ASSERT_TRUE(fresh);
    const int ticks = tab->ticks;
    ASSERT_TRUE(pumpUntil([&] { return tab->ticks >= ticks + 3; }));
    EXPECT_EQ(fresh->recalls, once);

    // On a tab without meters no tick runs.
    window().performAction("selectDeviceSettingsView:", nullptr);
    const int stopped = tab->ticks;
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(tab->ticks, stopped);
}

TEST_F(StartupTest, HoldModesReachTheRowsOfTheSelectedSystemOnMeterTabsOnly) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(tab && tab->row(0));
    auto& nc = zarn::kit::NotificationCenter::defaultCenter();
    // Not a device: nothing.
    nc.post("ovMeterPeakHold2Seconds", Value("x"));
    EXPECT_EQ(tab->row(0)->peakHold, -1);
    nc.post("ovMeterPeakHold2Seconds", Value(unit()));
    nc.post("ovMeterOverHoldInfinite", Value(unit()));
    EXPECT_EQ(tab->row(0)->peakHold, 1);
    EXPECT_EQ(tab->row(0)->overHold, 2);
    // On the Device Settings tab the window changes no row.
    window().performAction("selectDeviceSettingsView:", nullptr);
    window().performAction("selectInputView:", nullptr);
    // Kept alive: leaving the tab drops its rows.
    const std::shared_ptr<OVViewController> kept = tab->rowRef(0);
    RecordingRow* row = dynamic_cast<RecordingRow*>(kept.get());
    ASSERT_TRUE(row);
    window().performAction("selectDeviceSettingsView:", nullptr);
    nc.post("ovMeterPeakHoldOff", Value(unit()));
    EXPECT_EQ(row->peakHold, -1);
}

TEST_F(StartupTest, UnpluggingAndRepluggingRebuildTheWindow) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto sidebar = window().sidebarViewController();
    sim({"unplug"});
    ASSERT_TRUE(pumpUntil([&] { return sidebar->outlineView()->numberOfRows() == 0; }));
    // No unit: nothing to act on.
    EXPECT_FALSE(window().clearMetersButton()->isEnabled());
    EXPECT_FALSE(window().tabButton(0)->isEnabled());
    // The unit's tabs stay in sight, disabled: buttons and Window menu items alike.
    for (int t : {0, 1, 6}) {
        EXPECT_FALSE(window().tabButton(t)->isHidden()) << t;
        EXPECT_FALSE(window().tabButton(t)->isEnabled()) << t;
    }
    const auto inputItem = delegate->windowMenu()->itemWithTitle("Input");
    ASSERT_TRUE(inputItem);
    EXPECT_FALSE(window().validateMenuItem(*inputItem));
    EXPECT_EQ(window().systemViewController()->systemLabel->stringValue(), "No Zarn systems found");
    EXPECT_FALSE(window().isBrevantSaveRecallAllowed());
    for (const auto& item : delegate->fileMenu()->items())
        EXPECT_EQ(item->isHidden(), item->title() != "Rescan") << item->title();
    pumpUntil([] { return false; }, 200ms);
    sim({"plug"});
    ASSERT_TRUE(pumpUntil([&] { return sidebar->outlineView()->numberOfRows() == 1 && unit(); }, 30s));
    EXPECT_TRUE(window().clearMetersButton()->isEnabled());
    EXPECT_TRUE(window().window()->isVisible());
    ASSERT_TRUE(tab && tab->row(0));
    EXPECT_EQ(tab->row(0)->getDevice(), unit());
    const int ticks = tab->ticks;
    EXPECT_TRUE(pumpUntil([&] { return tab->ticks > ticks + 2; }));
}

// A caches folder that cannot hold the model's store (a plain file where a folder should be) is
// named to the user; without it the window could only say that no unit is found, one attached.
TEST_F(StartupTest, ACachesFolderThatCannotBeUsedIsNamed) {
    zarn::kit::test::ScopedAlertPresenter alerts;
    const std::string caches = m_Root.path() + "/home/Library/Caches";  // "~/Library/Caches" mapped
    std::filesystem::remove_all(caches);
    std::filesystem::create_directories(m_Root.path() + "/home/Library");
    { std::ofstream(caches) << "a file, not a folder"; }
    delegate = std::make_unique<OVApplicationDelegate>();
    delegate->launch();
    // Not during the launch, before the application's loop runs (nothing could end it there), but
    // over the window, once it is up.
    EXPECT_TRUE(alerts->shown().empty());
    ASSERT_TRUE(pumpUntil([&] { return !alerts->shown().empty(); }));
    EXPECT_TRUE(document());
    EXPECT_TRUE(window().window()->isVisible());
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].header, "Failed to initialize the store");
    EXPECT_NE(shown[0].message.find("The caches folder \"" + caches + "/"), std::string::npos) << shown[0].message;
    EXPECT_NE(shown[0].message.find("Not a directory"), std::string::npos) << shown[0].message;
    // Said once, not at every rebuild.
    delegate->selectRescan();
    EXPECT_EQ(alerts->shown().size(), 1u);
}

TEST_F(StartupTest, TheAboutBoxListsTheVersionsOfTheUnitAndTheDaemon) {
    ASSERT_NO_FATAL_FAILURE(launch());
    delegate->selectAboutBrevant();
    auto& about = delegate->aboutBox();
    EXPECT_TRUE(about.panel()->isVisible());
    const std::string text = about.infoText();
    EXPECT_NE(text.find("Tesmor | Tetrel\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tXMOS Firmware\n\t\tversion: "), std::string::npos) << text;
    EXPECT_NE(text.find("hubrunner"), std::string::npos) << text;
    EXPECT_EQ(about.versionInfo().rfind("Version ", 0), 0u);
    about.hidePanel();
    EXPECT_FALSE(about.panel()->isVisible());
}

TEST(AboutBoxLayout, EntriesAreIndentedByTheirDepth) {
    using zarn::kit::Dict;
    const Value::Array entries = {Value(Dict{
        {"name", Value("Unit")},
        {"info", Value(Dict{{"name", Value("skipped")}, {"version", Value("1.2")}})},
        {"Children", Value(Value::Array{Value(Dict{
                         {"name", Value("Board")},
                         {"Children", Value(Value::Array{Value(
                                          Dict{{"name", Value("Chip")}, {"info", Value(Dict{{"rev", Value("3")}})}})})}})})}})};
    std::string text;
    OVAboutBoxViewController::layoutAboutText(entries, 0, text);
    EXPECT_EQ(text, "Unit\n\tversion: 1.2\n\tBoard\n\t\tChip\n\t\t\trev: 3\n");
}

TEST_F(StartupTest, PowerMessagesAreLogged) {
    ASSERT_NO_FATAL_FAILURE(launch());
    zarn::kit::LogCapture log;
    delegate->onPowerMessage(OVApplicationDelegate::kMessageSystemWillSleep, 0);
    delegate->onPowerMessage(OVApplicationDelegate::kMessageSystemHasPoweredOn, 0);
    delegate->onPowerMessage(0xE0000320, 0);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("kIOMessageSystemWillSleep"), std::string::npos);
    EXPECT_NE(lines[1].find("kIOMessageSystemHasPoweredOn"), std::string::npos);
}

// The panel's application follows sleep and wake from its own events FIFO, beside the daemon's.
TEST_F(StartupTest, SleepAndWakeOnThePanelsEventsAreLogged) {
    struct RestartMainQueue {
        ~RestartMainQueue() { zarn::kit::MainThread::restartForTesting(); }  // terminate stopped it
    } restart;
    const std::string fifo = m_Root.path() + "/var/run/consolia.events";
    zarn::kit::LogCapture log;
    const auto powerLines = [&] {
        std::vector<std::string> out;
        for (const auto& l : log.lines())
            if (l.find("kIOMessage") != std::string::npos) out.push_back(l);
        return out;
    };
    {
        zarn::kit::Application app;
        app.setDelegate(std::make_shared<OVApplicationShell>());
        ASSERT_TRUE(app.startPowerMessages("consolia"));
        int fd = -1;
        ASSERT_TRUE(pumpUntil([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
        const std::string text = "sleep\nwake\n";
        EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        ::close(fd);
        EXPECT_TRUE(pumpUntil([&] { return powerLines().size() >= 2; }));
        app.terminate();
        EXPECT_FALSE(std::filesystem::exists(fifo));
    }
    const auto lines = powerLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("kIOMessageSystemWillSleep"), std::string::npos);
    EXPECT_NE(lines[1].find("kIOMessageSystemHasPoweredOn"), std::string::npos);
    EXPECT_TRUE(sendEvent("wake"));  // the daemon still reads its own
}

}  // namespace
