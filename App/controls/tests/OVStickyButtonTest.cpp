// The sticky image buttons draw the bitmap of their state stretched over their bounds (nothing when
// mixed, the ordinary button when the bitmap is missing) and are flipped while disabled; the insert
// pop-up logs each item it validates.
#include <gtest/gtest.h>

#include "App/controls/OVStickyButton.h"
#include "App/controls/tests/ControlTestSupport.h"
#include "platform/appkit/controls/Menu.h"
#include "platform/foundation/LogCapture.h"
#include "platform/testkit/MenuScript.h"

namespace ovtest {
namespace {

using test::gray;
using test::rgb;

class Sticky : public ControlWindow {
protected:
    std::shared_ptr<OVStickyButton> makeButton(const char* stem) {
        auto b = add(std::make_shared<OVStickyButton>(Rect{40, 40, 48, 36}));  // twice the bitmaps' size
        b->setButtonType(ButtonType::PushOnPushOff);
        b->cell()->setImage(Image::named(stem));
        return b;
    }
};

TEST_F(Sticky, DrawsTheBitmapOfItsStateStretched) {
    auto b = makeButton("Solo");
    struct Case {
        const char* name;
        int state;
        bool enabled;
        Rgba8 body;  // the bitmap's body at its (2, 9), here (5, 18)
    };
    const Case cases[] = {
        {"off", OffState, true, gray(221)},
        {"on", OnState, true, rgb(245, 205, 40)},
        {"disabled", OnState, false, gray(232)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b->setState(c.state);
        b->setEnabled(c.enabled);
        EXPECT_EQ(b->isFlipped(), !c.enabled);
        const test::PixelProbe p = test::probeView(*b);
        EXPECT_TRUE(p.near(5.5, 18.5, c.body, 8));
        EXPECT_TRUE(p.near(0.5, 18.5, gray(224), 3));  // the bitmap's outer column
    }
    // A click toggles it.
    b->setEnabled(true);
    b->setState(OffState);
    test::EventScript ev(*window);
    ev.click(centre(*b));
    EXPECT_EQ(b->state(), OnState);
    EXPECT_TRUE(test::probeView(*b).near(5.5, 18.5, rgb(245, 205, 40), 8));
}

TEST_F(Sticky, FollowsItsModelAndWritesClicksBack) {
    auto b = makeButton("Phantom_Power");
    b->bind("value", model, "mute");
    model->setMute(1);
    EXPECT_EQ(b->state(), OnState);
    EXPECT_TRUE(target->actions.empty());
    EXPECT_EQ(model->writeLog, (std::vector<long>{1}));
    test::EventScript ev(*window);
    ev.click(centre(*b));
    EXPECT_EQ(b->state(), OffState);
    EXPECT_EQ(model->writeLog, (std::vector<long>{1, 0}));
    EXPECT_EQ(target->actions.size(), 1u);
}

TEST_F(Sticky, MixedDrawsNothingAndAMissingBitmapDrawsTheButton) {
    auto b = makeButton("Solo");
    b->setState(MixedState);
    const test::PixelProbe mixed = test::probeView(*b);
    const Rgba8 background = mixed.at(24.5, 18.5);
    for (Point q : {Point{5.5, 18.5}, Point{24.5, 5.5}, Point{0.5, 0.5}}) EXPECT_EQ(mixed.at(q), background);

    // "Rotary_Knob_Dot" exists, "Rotary_Knob_Dot_On" does not.
    auto dot = makeButton("Rotary_Knob_Dot");
    dot->setFrameOrigin(Point{140, 40});
    EXPECT_TRUE(test::probeView(*dot).near(2.5, 2.5, gray(40), 3));  // stretched over everything
    dot->setState(OnState);
    const test::PixelProbe fallback = test::probeView(*dot);
    EXPECT_FALSE(fallback.near(2.5, 2.5, gray(40), 20));
    int dark = 0;  // the button's own drawing shows the image at its size in the middle
    for (double y = 15.5; y < 21; ++y)
        for (double x = 20.5; x < 28; ++x) dark += fallback.at(x, y).r < 60;
    EXPECT_GT(dark, 0);
}

TEST_F(Sticky, InsertPopUpLogsEachValidationWhenClicked) {
    // Made as the insert rows make it; the menu opened with a click on the window, as a user does.
    auto popup = add(std::make_shared<myPopUp>(Rect{20, 20, 100, 20}));
    popup->addItemsWithTitles({"None", "Insert 1"});
    window->orderFront();
    LogCapture log(true);
    test::MenuScript menus;
    menus.choosePath({"Insert 1"});
    test::EventScript(*window).click(centre(*popup));
    EXPECT_TRUE(menus.failures().empty());
    EXPECT_EQ(log.count("Check"), 2u) << "one line for each item validated";
    EXPECT_EQ(popup->indexOfSelectedItem(), 1);
    EXPECT_EQ(target->actions.size(), 1u);
}

}  // namespace
}  // namespace ovtest
