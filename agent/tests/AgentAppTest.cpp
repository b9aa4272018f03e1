// The agent as the application runs it, in this process over a scripted tree: the launch and its
// preferences, the control panel's rewrite of them taking effect at once, a device-list change that
// comes during a warm start, and the one-channel unit's leaving ending the application (status 0).
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "agent/tests/AgentTestSupport.h"

#include "agent/ApplicationDelegate.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sleeper.h"
#include "platform/testkit/AppHarness.h"
#include "platform/testkit/TestEnvironment.h"

namespace traymate::testing {
namespace {

using zarn::kit::Value;
using zarn::kit::test::AppHarness;
using zarn::model::PersistenceSettingController;

constexpr UInt64 kUnit = 0x20, kSecond = 0x30;
constexpr const char* kTetrel = "AppleUSBAudioDevice:Tesmor | Tetrel";

class AgentApp : public AgentModelFixture {
protected:
    void launch() {
        ApplicationDelegate::Options o;
        o.startDelaySeconds = 0;
        o.launchControlPanel = [this] { ++launches; };
        auto kernel = std::make_unique<FakeUnaroKernel>();
        unaro = kernel.get();
        o.unaroKernel = std::move(kernel);
        delegate = std::make_shared<ApplicationDelegate>(std::move(o));
        harness.launch([this](zarn::kit::Application& app) { app.setDelegate(delegate); });
        ASSERT_NE(delegate->systemModel(), nullptr);
    }
    void TearDown() override {
        if (!harness.app().isTerminating()) harness.terminate();
        AgentModelFixture::TearDown();
    }

    AppHarness harness{AppHarness::Options{zarn::kit::ActivationPolicy::Accessory, {}, "com.zarn.traymate"}};
    std::shared_ptr<ApplicationDelegate> delegate;
    FakeUnaroKernel* unaro = nullptr;
    int launches = 0;
};

TEST_F(AgentApp, ThePanelsRewriteOfThePreferencesTakesEffectAtOnce) {
    system({kUnit});
    device(kUnit, kTetrel, "Tetrel");
    launch();
    // Nothing stored: pop-ups on, auto-launch off; the heartbeat runs.
    EXPECT_FALSE(delegate->popUpController().popUpView().doNotdraw());
    EXPECT_FALSE(delegate->systemModel()->autoLaunchBrevant());
    EXPECT_TRUE(delegate->systemModel()->isHeartbeatRunning());
    EXPECT_EQ(launches, 0);

    // The control panel, another process, writes both choices; its notice reaches the agent.
    auto panel = PersistenceSettingController::makeForTesting(PersistenceSettingController::sharedManager().path());
    ASSERT_TRUE(panel->setObject(Value(false), "kEnablePopUp"));
    ASSERT_TRUE(panel->setObject(Value(true), "kAutoLaunchBrevant"));
    ASSERT_TRUE(harness.pumpUntil([&] {
        return delegate->popUpController().popUpView().doNotdraw() && delegate->systemModel()->autoLaunchBrevant();
    }));
    hw.put(kUnit, kbREvantPropertyMainOutLevel, kGlob, 0, UInt32(20));
    hw.notify(kUnit, kbREvantPropertyMainOutLevel, kGlob, 0);
    EXPECT_FALSE(delegate->popUpController().popUpView().popUpWindow()->isVisible());

    // A second interface arrives: the panel is started once.
    device(kSecond, kTetrel, "Tetrel 2");
    system({kUnit, kSecond});
    hw.notify(kAudioObjectSystemObject, kAudioObjectPropertyOwnedObjects, kGlob, 0);
    EXPECT_EQ(launches, 1);
}

TEST_F(AgentApp, AListChangeDuringAWarmStartGetsOneMoreAfterIt) {
    system({kUnit});
    device(kUnit, kTetrel, "Tetrel");
    launch();
    const int before = delegate->warmStarts();
    // While the warm start reads the system's list, a second unit arrives and is told at once.
    bool told = false;
    hw.afterSizeRead = [&](const zarn::model::testing::Key& k) {
        if (told || k.id != kAudioObjectSystemObject || k.selector != kAudioObjectPropertyOwnedObjects) return;
        told = true;
        device(kSecond, kTetrel, "Tetrel 2");
        system({kUnit, kSecond});
        zarn::kit::NotificationCenter::defaultCenter().post("ovDataModelDevicesChanged");
    };
    zarn::kit::NotificationCenter::defaultCenter().post("ovDataModelDevicesChanged");
    EXPECT_TRUE(told);
    EXPECT_EQ(delegate->warmStarts(), before + 2);
    bool seen = false;
    for (const auto& d : delegate->systemModel()->allDevices()) seen |= d->audioObjectID() == kSecond;
    EXPECT_TRUE(seen);
}

TEST_F(AgentApp, TheOneChannelUnitLeavingEndsTheApplicationWithStatusZero) {
    zarn::kit::RecordingSleeper sleeper;
    system({kUnit});
    device(kUnit, "AppleUSBAudioDevice:Unaro", "Unaro");
    launch();
    ASSERT_EQ(unaro->engineStarted, 1);
    system({});
    hw.notify(kAudioObjectSystemObject, kAudioObjectPropertyOwnedObjects, kGlob, 0);
    ASSERT_TRUE(harness.pumpUntil([&] { return harness.app().isTerminating(); }));
    EXPECT_EQ(harness.app().exitStatus(), 0);
    EXPECT_EQ(unaro->engineStopped, 1);
}

}  // namespace
}  // namespace traymate::testing
