// The control panel in this process against the simulated unit: unitsim and hubrunner run as
// processes, the audio hardware layer, halgate and clientry in here on the toolkit's loop, the
// delegate built and launched as the application does it, with sleeps and pauses recorded instead
// of waited out.
#pragma once

#include <gtest/gtest.h>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/ViewTesting.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/tests/ToolkitLoop.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelHardware.h"
#include "App/shell/OVApplicationDelegate.h"
#include "App/shell/OVBrevantFullViewWindow.h"
#include "App/shell/OVDocument.h"
#include "App/shell/OVPause.h"
#include "platform/appkit/views/ScrollView.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Sleeper.h"

class OVApplicationShell;
namespace zarn::kit {
class Application;
}

// The names the panel's tests use throughout.
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace kit = zarn::kit;
namespace ktest = zarn::kit::test;
using kit::Point;
using kit::Rect;
using kit::View;

class ConsoliaAppTest : public zarn::model::testing::PanelUnitFixture {
protected:
    explicit ConsoliaAppTest(zarn::e2e::TempRoot::Reach reach = zarn::e2e::TempRoot::Reach::Owner)
        : PanelUnitFixture(reach) {}
    zarn::model::testing::MainLoop mainLoop() const override { return zarn::model::testing::toolkitLoop(); }
    void SetUp() override;
    void TearDown() override;

    // Builds the delegate and runs the launch up to the first document's window.
    void launch();
    // Waits for the first document's window with the unit in its sidebar, and lets the notices of
    // the unit's arrival still on their way settle.
    void waitForTheWindowWithTheUnit(OVDocumentController& documents);
    void quit();
    bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        return PanelUnitFixture::pumpUntil(pred, timeout);
    }

    OVBrevantFullViewWindow& window() { return *OVBrevantWindowFactory::mainWindow(); }
    std::shared_ptr<OVAudioDeviceModel> unit();
    std::shared_ptr<OVDocument> document() { return delegate->documentController().currentDocument(); }

    // Launches (as launch()), brings the window to the front and gives it a moment to draw.
    void show();

    // ---- the window as a person sizes and uses it ----
    kit::Window& win() { return *window().window(); }
    kit::Size content() { return win().contentView()->frame().size; }
    // The smallest size the window allows (the toolkit holds a resize to its minimum), and what a
    // window manager does to a maximised window (the screen's whole usable part); each given
    // m_resizeSettle to settle.
    void toSmallest();
    void maximise();
    // Runs `fn` at each of the two sizes a person tries, "smallest" then "maximised", the window
    // sized so first; stops at a fatal failure.
    void atBothSizes(const std::function<void(const std::string& size)>& fn);
    std::chrono::milliseconds m_resizeSettle{200};

    // The tab `id` shown with a click on its button; expects it of type Tab and with rows.
    template <class Tab>
    std::shared_ptr<Tab> showTab(int id) {
        ktest::EventScript ev(win());
        ev.click(centre(*window().tabButton(id)));
        auto tab = std::dynamic_pointer_cast<Tab>(window().tabViewController(id));
        EXPECT_TRUE(tab);
        EXPECT_TRUE(pumpUntil([&] { return tab && !tab->rows().empty(); }));
        return tab;
    }

    static Rect inWindow(const View& v) { return v.convertRectToView(v.bounds(), nullptr); }
    static Point centre(const View& v) {
        return v.convertPointToView(Point{v.bounds().midX(), v.bounds().midY()}, nullptr);
    }
    // Shown whole: nothing of the view is cut by the views around it or the window's edges.
    static bool shownWhole(const View& v) { return !v.isHiddenOrHasHiddenAncestor() && v.visibleRect() == v.bounds(); }
    bool insideContent(const Rect& r) { return Rect{{0, 0}, content()}.containsRect(r); }
    // Pages a row area to the right with clicks on its bar's track until `target` shows whole
    // (left of the corner the vertical bar lies over).
    bool scrollToShow(kit::ScrollView& area, const View& target);

    // The number after `word` in the line of the unit's state that starts with `start` ("input 1
    // type 2 mic 0 ..."); -1 when there is none.
    long unitValue(const std::string& start, const std::string& word);

    std::unique_ptr<kit::RecordingSleeper> sleeper;
    std::unique_ptr<OVPause::Recording> pauses;
    // The edits' writer, as consolia runs it around the application.
    std::unique_ptr<zarn::model::QueuedWrites> writes;
    std::unique_ptr<OVApplicationDelegate> delegate;
};

// The panel as its main runs it: the application object with the panel's delegate, launched, and
// the presenters of the real file dialog and message box installed for the test when asked for.
class ConsoliaLaunchedAppTest : public ConsoliaAppTest {
protected:
    struct Presenters {
        bool filePanel = false;
        bool alerts = false;
    };
    explicit ConsoliaLaunchedAppTest(Presenters presenters) : m_presenters(presenters) {}
    void SetUp() override;
    void TearDown() override;

    // What the program's main does, up to the launch's end: the application with the panel's
    // delegate, launched with `files`; with `signalHandlers`, SIGTERM ends it.
    void startApplication(const std::vector<std::string>& files = {}, bool signalHandlers = false);
    // What the program's main does: the application launched, its window with the unit up and key.
    void launchApplication();

    std::shared_ptr<OVDocument> current();
    // Chooses the bar's menu `menu`'s item with the pointer.
    void choose(const std::string& menu, const std::string& item);

    std::unique_ptr<kit::Application> app;
    std::shared_ptr<OVApplicationShell> shell;

private:
    Presenters m_presenters;
};
