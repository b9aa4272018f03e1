/*
 * Brings the panel up inside a test process, waits until its window shows the unit, and takes it
 * down again. ConsoliaAppTest drives the application delegate directly, while
 * ConsoliaLaunchedAppTest runs a whole Application with its shell. Both share the queue of writes,
 * which is made before the panel starts and dropped in quit() after the panel has gone. The
 * remaining helpers resize, scroll and pick menu items in the window, or read values from the
 * unit's state.
 */
#include "App/shell/tests/ConsoliaAppSupport.h"

#include <sstream>

#include "App/shell/OVApplicationShell.h"
#include "platform/appshell/Application.h"
#include "platform/appshell/Document.h"
#include "platform/appshell/FilePanel.h"
#include "platform/appshell/qt/QtAlertPresenter.h"
#include "platform/appshell/qt/QtFilePanel.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Alerts.h"
#include "platform/testkit/MenuBarTesting.h"
#include "platform/testkit/TestEnvironment.h"

void ConsoliaAppTest::SetUp() {
    PanelUnitFixture::SetUp();
    zarn::kit::UserDefaults::resetStandardForTesting();
    sleeper = std::make_unique<zarn::kit::RecordingSleeper>();
    pauses = std::make_unique<OVPause::Recording>();
}

// The panel quits before the base fixture is torn down. A test that has already called quit() is
// fine, as the delegate is then null and is passed over.
void ConsoliaAppTest::TearDown() {
    quit();
    PanelUnitFixture::TearDown();
    zarn::kit::UserDefaults::resetStandardForTesting();
    sleeper.reset();
    pauses.reset();
}

void ConsoliaAppTest::launch() {
    // Kept when it exists; after a quit() it is null, so a second launch gets a fresh queue.
    if (!writes) writes = std::make_unique<zarn::model::QueuedWrites>();
    delegate = std::make_unique<OVApplicationDelegate>();
    delegate->launch();
    ASSERT_NO_FATAL_FAILURE(waitForTheWindowWithTheUnit(delegate->documentController()));
    ASSERT_TRUE(unit());
}

void ConsoliaAppTest::waitForTheWindowWithTheUnit(OVDocumentController& documents) {
    // Generous: a machine running the whole suite in parallel can take long to bring the unit up.
    constexpr auto kLaunchLimit = std::chrono::seconds(60);
    // Waits in stages: a document with a visible window, then a unit with a tab selected, then a
    // document that stays the same. Callers wrap this in ASSERT_NO_FATAL_FAILURE because a failed
    // ASSERT here returns from this function only.
    ASSERT_TRUE(pumpUntil([&] {
        return !documents.documents().empty() && window().isWindowLoaded() && window().window()->isVisible();
    }, kLaunchLimit));
    // The unit may come a moment after the model's first build: its arrival rebuilds the window.
    ASSERT_TRUE(pumpUntil([&] { return unit() && window().getCurrentTabID() >= 0; }, kLaunchLimit));
    // Notices of the arrival still on their way may rebuild it once more: let them settle.
    auto settled = documents.currentDocument();
    // Ends after ten polls of 50 ms in a row without a new document, about half a second. A change
    // starts the count again.
    for (int i = 0; i < 10; ++i) {
        pumpFor(50ms);
        if (documents.currentDocument() != settled) {
            settled = documents.currentDocument();
            i = 0;
        }
    }
}

void ConsoliaAppTest::quit() {
    if (delegate) {
        // Termination may still edit the unit, such as turning identify off, so the write queue
        // must outlive the delegate.
        delegate->onWillTerminate();
        delegate.reset();
    }
    writes.reset();
    zarn::kit::test::processEvents();
}

// Null when the sidebar lists nothing or its first device is not an OVAudioDeviceModel, so it can
// be polled while the unit is still on its way.
std::shared_ptr<OVAudioDeviceModel> ConsoliaAppTest::unit() {
    auto all = window().sidebarViewController()->allDevices();
    if (!all || all->empty()) return nullptr;
    return std::dynamic_pointer_cast<OVAudioDeviceModel>(all->front());
}

void ConsoliaAppTest::show() {
    ASSERT_NO_FATAL_FAILURE(launch());
    win().makeKeyAndOrderFront();
    pumpFor(300ms);
}

void ConsoliaAppTest::toSmallest() {
    // Asks for 1 by 1 and relies on the window's minimum size to stop it.
    ktest::resizeFromToolkit(win(), 1, 1);
    pumpFor(m_resizeSettle);
}

void ConsoliaAppTest::maximise() {
    win().setFrame(kit::Window::screenVisibleFrame());
    pumpFor(m_resizeSettle);
}

void ConsoliaAppTest::atBothSizes(const std::function<void(const std::string& size)>& fn) {
    for (const std::string size : {"smallest", "maximised"}) {
        SCOPED_TRACE(size);
        if (size == "smallest")
            toSmallest();
        else
            maximise();
        fn(size);
        // A fatal failure inside fn leaves only fn, so it is checked here to keep the second size
        // from running.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Clicks the scroller's track near its right end until the target shows whole, at most 30 times.
// With a bar ending at x 600 and 15 high, the click lands at 555. Gives false when the bar is
// missing or lies outside the content.
bool ConsoliaAppTest::scrollToShow(kit::ScrollView& area, const View& target) {
    for (int i = 0; i < 30 && !shownWhole(target); ++i) {
        const Rect bar = ktest::scrollerFrameInWindow(area, true);
        if (bar.isEmpty() || !insideContent(bar)) return false;
        ktest::EventScript ev(win());
        ev.click(Point{bar.maxX() - 3 * bar.height(), bar.midY()});
        pumpFor(50ms);
    }
    return shownWhole(target);
}

// Reads the number after a word: in "gain 12 mute 0", "mute" gives 0. A word that is absent or
// last gives -1, which cannot be told from a stored -1.
long ConsoliaAppTest::unitValue(const std::string& start, const std::string& word) {
    std::istringstream in(stateLine(start));
    for (std::string w; in >> w;)
        if (w == word && (in >> w)) return std::stol(w);
    return -1;
}

void ConsoliaLaunchedAppTest::SetUp() {
    ConsoliaAppTest::SetUp();
    if (m_presenters.filePanel) kit::FilePanelPresenter::setShared(kit::qt::makeFilePanelPresenter());
    if (m_presenters.alerts) zarn::alerts::SetPresenter(kit::qt::makeAlertPresenter());
}

void ConsoliaLaunchedAppTest::TearDown() {
    // A test may have ended the application itself, so it is terminated only if that has not
    // begun. The application goes before the shell that is its delegate.
    if (app && !app->isTerminating()) app->terminate();
    app.reset();
    shell.reset();
    if (m_presenters.alerts) zarn::alerts::SetPresenter(nullptr);
    if (m_presenters.filePanel) kit::FilePanelPresenter::setShared(nullptr);
    kit::MainThread::restartForTesting();
    ConsoliaAppTest::TearDown();
}

void ConsoliaLaunchedAppTest::startApplication(const std::vector<std::string>& files, bool signalHandlers) {
    // The edits reach the units from the model's writer, as in consolia's main.
    if (!writes) writes = std::make_unique<zarn::model::QueuedWrites>();
    app = std::make_unique<kit::Application>();
    shell = std::make_shared<OVApplicationShell>();
    app->setDelegate(shell);
    // Installed before the launch, which may already show an alert that a test answers with a
    // signal.
    if (signalHandlers) app->installSignalHandlers();
    app->finishLaunching(files);
}

void ConsoliaLaunchedAppTest::launchApplication() {
    startApplication();
    ASSERT_NO_FATAL_FAILURE(waitForTheWindowWithTheUnit(shell->delegate().documentController()));
    win().makeKeyAndOrderFront();
    // Typed keys go to the key window, so tests start only once this one is it.
    ASSERT_TRUE(pumpUntil([&] { return win().isKeyWindow(); }));
}

std::shared_ptr<OVDocument> ConsoliaLaunchedAppTest::current() {
    return shell->delegate().documentController().currentDocument();
}

void ConsoliaLaunchedAppTest::choose(const std::string& menu, const std::string& item) {
    // The menu must be open first, since the item is looked for among those shown.
    ASSERT_TRUE(ktest::openMenuBarMenu(win(), menu));
    ASSERT_TRUE(ktest::clickShownMenuItem(item));
}
