// The control panel in this process against the simulated unit: unitsim and hubrunner run as
// processes, the audio hardware layer, halgate and clientry in here, the delegate built and
// launched as the application does it, with sleeps recorded instead of slept.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/tests/PanelUnitFixture.h"
#include "App/shell/OVApplicationDelegate.h"
#include "App/shell/OVBrevantFullViewWindow.h"
#include "App/shell/OVDocument.h"
#include "platform/foundation/Sleeper.h"
#include "platform/system/tests/EnvGuard.h"
#include "tests/support/E2E.h"

class ConsoliaAppTest : public zarn::model::testing::PanelUnitFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // unitsim's options ("--units 2", ...).
    virtual std::vector<std::string> simOptions() const { return {}; }

    // Builds the delegate and runs the launch up to the first document's window.
    void launch();
    void quit();
    bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // One unitsim command; its output.
    std::string sim(const std::vector<std::string>& command);

    OVBrevantFullViewWindow& window() { return *OVBrevantWindowFactory::mainWindow(); }
    std::shared_ptr<OVAudioDeviceModel> unit();
    std::shared_ptr<OVDocument> document() { return delegate->documentController().currentDocument(); }

    std::unique_ptr<zarn::kit::RecordingSleeper> sleeper;
    std::unique_ptr<OVApplicationDelegate> delegate;
};
