#include "App/shell/tests/ConsoliaAppSupport.h"

#include "platform/appshell/Document.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testkit/TestEnvironment.h"

using namespace std::chrono_literals;

void ConsoliaAppTest::SetUp() {
    PanelUnitFixture::SetUp();
    zarn::kit::UserDefaults::resetStandardForTesting();
    sleeper = std::make_unique<zarn::kit::RecordingSleeper>();
    pauses = std::make_unique<OVPause::Recording>();
}

void ConsoliaAppTest::TearDown() {
    quit();
    PanelUnitFixture::TearDown();
    zarn::kit::UserDefaults::resetStandardForTesting();
    sleeper.reset();
    pauses.reset();
}

void ConsoliaAppTest::launch() {
    if (!writes) writes = std::make_unique<zarn::model::QueuedWrites>();
    delegate = std::make_unique<OVApplicationDelegate>();
    delegate->launch();
    ASSERT_NO_FATAL_FAILURE(waitForTheWindowWithTheUnit(delegate->documentController()));
    ASSERT_TRUE(unit());
}

void ConsoliaAppTest::waitForTheWindowWithTheUnit(OVDocumentController& documents) {
    // Generous: a machine running the whole suite in parallel can take long to bring the unit up.
    constexpr auto kLaunchLimit = std::chrono::seconds(60);
    ASSERT_TRUE(pumpUntil([&] {
        return !documents.documents().empty() && window().isWindowLoaded() && window().window()->isVisible();
    }, kLaunchLimit));
    // The unit may come a moment after the model's first build: its arrival rebuilds the window.
    ASSERT_TRUE(pumpUntil([&] { return unit() && window().getCurrentTabID() >= 0; }, kLaunchLimit));
    // Notices of the arrival still on their way may rebuild it once more: let them settle.
    auto settled = documents.currentDocument();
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
        delegate->onWillTerminate();
        delegate.reset();
    }
    writes.reset();
    zarn::kit::test::processEvents();
}

std::shared_ptr<OVAudioDeviceModel> ConsoliaAppTest::unit() {
    auto all = window().sidebarViewController()->allDevices();
    if (!all || all->empty()) return nullptr;
    return std::dynamic_pointer_cast<OVAudioDeviceModel>(all->front());
}
