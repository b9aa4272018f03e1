// The shared tip: made on first use, placed at the view's bottom-right corner and sized to its
// text while tips are on, left in place while they are off, released when they are turned off.
#include <gtest/gtest.h>

#include "App/controls/OVToolTip.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace zarn::kit;
using test::gray;
using test::rgb;

class OVToolTipTest : public testing::Test {
protected:
    void SetUp() override {
        OVToolTip::setHidden(true);
        window = std::make_shared<Window>(Rect{200, 300, 400, 300});
        knob = std::make_shared<View>(Rect{50, 40, 48, 48});
        window->contentView()->addSubview(knob);
        window->orderFront();
    }
    void TearDown() override { OVToolTip::setHidden(true); }

    // The knob's bottom-right corner on the screen.
    Point corner() const { return Point{200 + 50 + 48, 300 + 40}; }

    std::shared_ptr<Window> window;
    std::shared_ptr<View> knob;
};

TEST_F(OVToolTipTest, TipsAreOffAtStart) {
    EXPECT_TRUE(OVToolTip::isHidden());
    EXPECT_EQ(OVToolTip::sharedToolTip(), nullptr);
}

TEST_F(OVToolTipTest, WhileHiddenTheTipIsMadeAndTakesTheTextButDoesNotMove) {
    OVToolTip::setString("-12 dB", {1, 1}, knob.get());
    OVToolTip* tip = OVToolTip::sharedToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->textField()->stringValue(), "-12 dB");
    EXPECT_EQ(tip->window()->frame(), (Rect{100, 100, 50, 20}));
    EXPECT_FALSE(tip->window()->isVisible());
}

TEST_F(OVToolTipTest, ShowsAtTheViewsBottomRightCornerSizedToTheText) {
    OVToolTip::setHidden(false);
    OVToolTip::setString("-12 dB", {5, 5}, knob.get());
    OVToolTip* tip = OVToolTip::sharedToolTip();
    ASSERT_NE(tip, nullptr);
    const Size text = sizeWithAttributes("-12 dB", tip->textAttributes());
    const Rect f = tip->window()->frame();
    EXPECT_EQ(f.size, (Size{text.width + 10, text.height + 4}));
    EXPECT_EQ((Point{f.minX(), f.maxY()}), corner());  // top-left corner at the view's bottom-right
    EXPECT_TRUE(tip->window()->isVisible());
    EXPECT_EQ(tip->window()->level(), WindowLevel::Status);
    EXPECT_TRUE(test::toolkitWindowFlags(*tip->window()) & test::kFlagNoFocus);
}

TEST_F(OVToolTipTest, FollowsTheViewAndIgnoresThePoint) {
    OVToolTip::setHidden(false);
    OVToolTip::setString("0 dB", {0, 0}, knob.get());
    auto other = std::make_shared<View>(Rect{200, 150, 30, 20});
    window->contentView()->addSubview(other);
    OVToolTip::setString("-3 dB", {999, 999}, other.get());
    const Rect f = OVToolTip::sharedToolTip()->window()->frame();
    EXPECT_EQ((Point{f.minX(), f.maxY()}), (Point{200 + 230, 300 + 150}));
    EXPECT_EQ(OVToolTip::sharedToolTip()->textField()->stringValue(), "-3 dB");
}

TEST_F(OVToolTipTest, HidingReleasesTheTipAndTheNextStringMakesANewWindow) {
    OVToolTip::setHidden(false);
    OVToolTip::setString("1 dB", {}, knob.get());
    std::weak_ptr<Window> first = OVToolTip::sharedToolTip()->window();
    OVToolTip::setHidden(true);
    EXPECT_EQ(OVToolTip::sharedToolTip(), nullptr);
    EXPECT_TRUE(first.expired());
    OVToolTip::setString("2 dB", {}, knob.get());
    ASSERT_NE(OVToolTip::sharedToolTip(), nullptr);
    EXPECT_EQ(OVToolTip::sharedToolTip()->textField()->stringValue(), "2 dB");
}

TEST_F(OVToolTipTest, DrawsPaleYellowWithAFramedTextField) {
    OVToolTip::setHidden(false);
    OVToolTip::setString("-24 dB", {}, knob.get());
    Window& tipWindow = *OVToolTip::sharedToolTip()->window();
    const Rect f = tipWindow.frame();
    const test::PixelProbe probe = test::probeWindow(tipWindow);
    // The field lies 2 points low and grows with the window: its hairline frame runs at x 0.5
    // and at y = height - 2.5 (its top); the window shows above that.
    EXPECT_TRUE(probe.near(0.5, f.height() / 2, gray(236), 0));
    EXPECT_TRUE(probe.near(2.5, f.height() - 2.5, gray(236), 0));
    EXPECT_TRUE(probe.near(f.width() / 2, f.height() - 1.5, rgb(255, 250, 196), 1));
}

}  // namespace
