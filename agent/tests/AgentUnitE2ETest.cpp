// The overlay for changes made on the simulated unit's front panel: the main knob (size, place,
// lit segments, fade), a mic input's gain (its image and channel), and the pop-up choice written
// by the control panel stopping overlays at once.
// The testkit's probes before the support header: it brings a `testing` namespace of ours.
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/ViewTesting.h"

#include "App/Model/PersistenceSettingController.h"
#include "agent/tests/AgentUnitSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace traymate::testing {
namespace {

using zarn::kit::Value;

int litCount(const zarn::kit::test::PixelProbe& p) {
    int n = 0;
    for (int i = 0; i < 16; ++i) n += p.at(34 + 9.0 * i + 3.5, 32.5).r > 200;
    return n;
}

class AgentUnit : public AgentUnitFixture {};

TEST_F(AgentUnit, FrontPanelChangesShowTheOverlayUntilThePanelTurnsItOff) {
    launch();
    PopUpView& view = delegate->popUpController().popUpView();
    zarn::kit::Window& window = *view.popUpWindow();

    sim({"knob", "main", "30"});
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible() && unit()->valueForKey("mainOutLevel").intValue() == 30; }));
    EXPECT_EQ(view.popUpImageKey, "speaker");
    const double screenWidth = zarn::kit::Window::screenFrame().width();
    EXPECT_EQ(window.frame(), (zarn::kit::Rect{(screenWidth - 209) / 2, 140, 209, 206}));
    // The bars show the level within the unit's range (64 steps without one).
    double range = 64;
    const Value r = unit()->valueForKey("outputLevelRange");
    if (r.isBytes() && r.asBytes().size() >= 16) {
        double b[2];
        std::memcpy(b, r.asBytes().data(), 16);
        range = std::trunc(b[1] - b[0]);
    }
    EXPECT_DOUBLE_EQ(view.levelBars, 1 - 30 / range);
    EXPECT_EQ(litCount(zarn::kit::test::probeWindow(window)), PopUpView::litSegments(1 - 30 / range));
    // Held, then faded out and gone.
    ASSERT_TRUE(pumpUntil([&] { return !window.isVisible(); }, std::chrono::seconds(30)));
    EXPECT_EQ(window.alphaValue(), 0.0);

    // Input 1 as a mic: its gain shows the mic image and the channel's number.
    sim({"type", "1", "2"});
    sim({"gain", "1", "+6"});
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible() && view.popUpImageKey == "mic"; }));
    EXPECT_EQ(view.iconNumericIndex, std::optional<std::string>("1"));
    EXPECT_EQ(view.numericIconPosition, 1);
    ASSERT_TRUE(pumpUntil([&] { return !window.isVisible(); }, std::chrono::seconds(30)));

    // The control panel (another process) turns pop-ups off: the next change shows nothing.
    auto panel = zarn::model::PersistenceSettingController::makeForTesting(
        zarn::model::PersistenceSettingController::sharedManager().path());
    ASSERT_TRUE(panel->setObject(Value(false), "kEnablePopUp"));
    ASSERT_TRUE(pumpUntil([&] { return view.doNotdraw(); }));
    sim({"knob", "main", "12"});
    ASSERT_TRUE(pumpUntil([&] { return unit()->valueForKey("mainOutLevel").intValue() == 12; }));
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace traymate::testing
