// The control panel with two simulated units: the toolbar's monitor controls list both, follow the
// chosen one both ways and re-point every control when another is chosen or the chosen one leaves;
// the window's minimum width follows its outputs; the Output tab shows the selected unit's row,
// its header picture, and meters moved by the window's meter poll.
#include <gtest/gtest.h>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/ViewTesting.h"

#include "App/Controllers/output/OVOutputTabViewController.h"
#include "App/Controllers/toolbar/OVPeripheralViewController.h"
#include "App/Model/MeterHub.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/views/Event.h"

namespace {

using namespace std::chrono_literals;
using zarn::kit::Point;
using zarn::kit::View;

class OutputWindowTest : public ConsoliaAppTest {
protected:
    std::vector<std::string> simOptions() const override { return {"--units", "2"}; }
    OVPeripheralViewController& toolbar() { return *window().peripheralViewController(); }
    void choose(long index) {
        toolbar().devicePopup->selectItemAtIndex(index);
        toolbar().devicePopup->sendAction(toolbar().devicePopup->action(), toolbar().devicePopup->target());
    }
    Point centre(View& v) { return v.convertPointToView(Point{v.bounds().midX(), v.bounds().midY()}, nullptr); }
};

TEST_F(OutputWindowTest, TheToolbarFollowsTheChosenUnitAndTheOutputTabShowsTheSelectedOne) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(pumpUntil([&] { return toolbar().devicesCtrler()->objects().size() == 2; }, 60s));
    EXPECT_EQ(toolbar().devicePopup->numberOfItems(), 2u);
    // The unit's main output and headphones, no talkback: the box narrowed to them at the right
    // edge, the window's minimum 132 points below its own.
    EXPECT_EQ(toolbar().outputCount(), 2);
    EXPECT_FALSE(toolbar().isThereDeviceSpecificView());
    const auto box = window().peripheralViewBox();
    EXPECT_EQ(box->frame().width(), 3 * OVPeripheralViewController::kGroupWidth);
    EXPECT_EQ(box->frame().maxX(), box->superview()->frame().width() - 10);
    EXPECT_EQ(window().outputsMinimumSize().width, OVBrevantFullViewWindow::kDefinedMinimumSize.width - 132);
    EXPECT_EQ(toolbar().mainOutputLevel->intValue(), -20);

    // From the units: the chosen unit's knob and mute follow; the other unit's change does not
    // reach them, and nothing goes back to either unit.
    sim({"unit", "1", "log", "clear"});
    sim({"unit", "2", "log", "clear"});
    sim({"unit", "1", "knob", "main", "30"});
    sim({"unit", "1", "mute", "main"});
    sim({"unit", "2", "knob", "main", "10"});
    ASSERT_TRUE(pumpUntil([&] {
        return toolbar().mainOutputLevel->intValue() == -30 && toolbar().mainOutputMuteButton->integerValue() == 1;
    }));
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(toolbar().mainOutputLevel->intValue(), -30);
    EXPECT_TRUE(hostRequests("1").empty());
    EXPECT_TRUE(hostRequests("2").empty());

    // The second unit chosen: every control shows it and drives it alone.
    choose(1);
    EXPECT_EQ(toolbar().mainOutputLevel->intValue(), -10);
    EXPECT_EQ(toolbar().mainOutputMuteButton->integerValue(), 0);
    auto& win = *window().window();
    win.makeKeyAndOrderFront();
    zarn::kit::test::EventScript ev(win);
    const Point k = centre(*toolbar().mainOutputLevel);
    ev.mouseDown(k);
    for (int dy = 1; dy <= 3; ++dy) ev.mouseDrag(Point{k.x, k.y + dy});
    ev.mouseUp(Point{k.x, k.y + 3});
    EXPECT_TRUE(pumpUntil([&] { return stateLine("output main ", "2").rfind("output main attenuation 7 ", 0) == 0; }))
        << stateLine("output main ", "2");
    EXPECT_EQ(requests(51, "2"), (std::vector<std::string>{"0000 0000 09", "0000 0000 08", "0000 0000 07"}));
    EXPECT_TRUE(requests(51, "1").empty());
    // An Option-click on the headphones' mute mutes both of the unit's outputs.
    ev.click(centre(*toolbar().headphone1OutputMuteButton), zarn::kit::AlternateKeyMask);
    EXPECT_TRUE(pumpUntil([&] {
        return stateLine("output main ", "2").find(" mute 1 ") != std::string::npos &&
               stateLine("output hp ", "2").find(" mute 1 ") != std::string::npos;
    })) << stateLine("output main ", "2") << " / " << stateLine("output hp ", "2");
    EXPECT_TRUE(requests(53, "1").empty());

    // The Output tab: the selected unit's row with its picture, its meters fed by the window's
    // poll with one read of the unit's outputs per tick.
    window().performAction("selectOutputView:", nullptr);
    auto tab = std::dynamic_pointer_cast<OVOutputTabViewController>(window().tabViewController(1));
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->rows().size(), 1u);
    auto row = std::dynamic_pointer_cast<OVOutputTabRowViewController>(tab->rows()[0]);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->getDevice(), unit());
    EXPECT_FALSE(row->anchorDevice()->deviceImage->image().isNull());
    ASSERT_FALSE(row->analogOutputs().empty());
    ASSERT_NE(row->speakerOutputs(), nullptr);
    EXPECT_EQ(row->speakerOutputs()->mainOutputLevel->intValue(), -30);
    sim({"unit", "1", "meter", "18", "8192"});
    auto& meter = *row->analogOutputs()[0]->levelMeter;
    ASSERT_TRUE(pumpUntil([&] { return meter.soundLevelInDBFS() > -7; })) << meter.soundLevelInDBFS();
    EXPECT_NEAR(meter.soundLevelInDBFS(), -6.0, 0.1);
    EXPECT_EQ(zarn::model::MeterHub::shared().lastTick().groupsRead, 1u);

    // The chosen unit leaves: the toolbar lets it go and shows the one left.
    sim({"unit", "2", "unplug"});
    ASSERT_TRUE(pumpUntil([&] { return toolbar().devicesCtrler()->objects().size() == 1; }, 60s));
    ASSERT_TRUE(pumpUntil([&] { return toolbar().mainOutputLevel->intValue() == -30; }));
    EXPECT_EQ(toolbar().selectedDevice(), unit());
    EXPECT_EQ(toolbar().devicePopup->numberOfItems(), 1u);
}

}  // namespace
