// The identify button: a completed click flips it and sends the action, the model's "identify"
// and "prefix" reach it without an action; its border, ring, centre and prefix drawn off, lit and
// disabled. The routing headphone control takes its own cell.
#include <gtest/gtest.h>

#include "App/controls/OVIdentifyButton.h"
#include "App/controls/tests/ControlTestSupport.h"

namespace ovtest {
namespace {

using test::gray;
using test::rgb;

class Identify : public ControlWindow {
protected:
    std::shared_ptr<OVIdentifyButton> makeButton() { return add(std::make_shared<OVIdentifyButton>(Rect{40, 40, 20, 20})); }
};

TEST_F(Identify, AClickFlipsItAndSendsItsAction) {
    auto b = makeButton();
    EXPECT_FALSE(b->buttonState());
    EXPECT_EQ(b->devicePrefix(), std::optional<std::string>("A"));
    test::EventScript ev(*window);
    ev.click(centre(*b));
    EXPECT_TRUE(b->buttonState());
    ev.click(centre(*b));
    EXPECT_FALSE(b->buttonState());
    EXPECT_EQ(target->actions.size(), 2u);
    // A press that leaves before the release changes nothing.
    ev.mouseDown(centre(*b));
    ev.mouseDrag(Point{300, 250});
    ev.mouseUp(Point{300, 250});
    EXPECT_FALSE(b->buttonState());
    EXPECT_EQ(target->actions.size(), 2u);
}

TEST_F(Identify, FollowsTheModelWithoutAnAction) {
    auto b = makeButton();
    model->setPrefix("C");
    b->bind("buttonState", model, "identify");
    b->bind("devicePrefix", model, "prefix");
    EXPECT_EQ(b->devicePrefix(), std::optional<std::string>("C"));
    model->setIdentify(true);
    EXPECT_TRUE(b->buttonState());
    model->setIdentify(false);
    EXPECT_FALSE(b->buttonState());
    model->setPrefix("AB");
    EXPECT_EQ(b->devicePrefix(), std::optional<std::string>("AB"));
    EXPECT_TRUE(target->actions.empty());
    EXPECT_EQ(model->writes, 2);  // the model's own two sets
}

// White prefix pixels in the middle of a drawn button.
int whitePixels(const test::PixelProbe& p) {
    int n = 0;
    for (double y = 4.5; y < 16; ++y)
        for (double x = 4.5; x < 16; ++x) n += p.at(x, y).r > 245 && p.at(x, y).b > 245;
    return n;
}

TEST_F(Identify, DrawsBorderRingCentreAndPrefix) {
    // The centre (inset 3) has its upper gradient from y 17 down to y 10; (4.5, 15.5) is 0.21 of it.
    struct Case {
        const char* name;
        bool on, enabled;
        Rgba8 border, upperCentre;
    };
    const Case cases[] = {
        {"off", false, true, rgb(162, 163, 165), rgb(190, 191, 194)},
        {"lit", true, true, rgb(162, 163, 165), rgb(107, 112, 108)},
        {"disabled", true, false, rgb(233, 233, 233), rgb(197, 198, 200)},  // half-clear border on white
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = makeButton();
        b->setButtonState(c.on);
        b->setEnabled(c.enabled);
        const test::PixelProbe p = test::probeView(*b);
        EXPECT_TRUE(test::probeWindow(*window).near(40.5, 50.5, c.border, 4));
        EXPECT_TRUE(p.near(2.5, 10.5, rgb(198, 199, 192), 3));  // the light ring
        EXPECT_TRUE(p.near(4.5, 15.5, c.upperCentre, 4));
        if (c.on && c.enabled) {
            EXPECT_GT(whitePixels(p), 5);
        }
        b->removeFromSuperview();
    }
    // Without a prefix nothing is written.
    auto b = makeButton();
    b->setButtonState(true);
    b->setDevicePrefix(std::nullopt);
    EXPECT_EQ(whitePixels(test::probeView(*b)), 0);
    // Two letters stay centred: as many white pixels left of the middle as right of it, near enough.
    b->setDevicePrefix("AB");
    const test::PixelProbe p = test::probeView(*b);
    int left = 0, right = 0;
    for (double y = 4.5; y < 16; ++y)
        for (double x = 3.5; x < 17; ++x)
            if (p.at(x, y).r > 200 && p.at(x, y).b > 200) (x < 10 ? left : right)++;
    EXPECT_GT(left, 5);
    EXPECT_GT(right, 5);
    EXPECT_LT(std::abs(left - right), (left + right) / 3);
}

TEST_F(Identify, RoutingHeadphoneControlHasItsOwnCell) {
    auto h = std::make_shared<OVRoutingHeadphoneControl>(Rect{0, 0, 20, 20});
    EXPECT_NE(dynamic_cast<OVRoutingHeadphoneCell*>(h->cell()), nullptr);
    EXPECT_TRUE(h->acceptsFirstResponder());
    EXPECT_TRUE(h->acceptsFirstMouse(nullptr));
}

}  // namespace
}  // namespace ovtest
