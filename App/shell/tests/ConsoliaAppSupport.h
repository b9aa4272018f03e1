// The control panel in this process against the simulated unit: unitsim and hubrunner run as
// processes, the audio hardware layer, halgate and clientry in here on the toolkit's loop, the
// delegate built and launched as the application does it, with sleeps and pauses recorded instead
// of waited out.
#pragma once

#include <chrono>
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
#include "platform/foundation/Sleeper.h"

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

    std::unique_ptr<zarn::kit::RecordingSleeper> sleeper;
    std::unique_ptr<OVPause::Recording> pauses;
    // The edits' writer, as consolia runs it around the application.
    std::unique_ptr<zarn::model::QueuedWrites> writes;
    std::unique_ptr<OVApplicationDelegate> delegate;
};
