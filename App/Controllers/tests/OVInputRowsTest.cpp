// The Input tab's rows over a scripted model: an odd number of digital inputs, input types copied
// by title between strips whose lists differ in order, and the copy made only by the user's
// Option-click (not at build, not when the unit changes a type).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/controls/OVIdentifyButton.h"
#include "App/Controllers/tests/RoutingModelFixture.h"
#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Event.h"
#include "platform/foundation/ValueTransformer.h"
#include "platform/testkit/NotificationRecorder.h"

namespace {

using namespace routingtest;

class InputRows : public RoutingModel {
protected:
    void SetUp() override {
        RoutingModel::SetUp();
        OVAnalogInputSidebarViewController::setResetConfirmer([] { return false; });
    }
    void TearDown() override {
        Event::setCurrent(Event(EventType::LeftMouseUp, Point{}, 0));
        OVAnalogInputSidebarViewController::setResetConfirmer(nullptr);
        RoutingModel::TearDown();
    }
    static void holdOption(bool held) {
        Event::setCurrent(Event(EventType::LeftMouseUp, Point{}, held ? uint64_t(AlternateKeyMask) : 0));
    }
    // The strip's input types, as titles and their option IDs.
    static void types(OVAnalogInputController& s, const std::vector<std::pair<std::string, long>>& items) {
        s.analogRefLevelPopup->removeAllItems();
        for (const auto& [title, tag] : items) {
            s.analogRefLevelPopup->addItemWithTitle(title);
            s.analogRefLevelPopup->itemAtIndex(long(s.analogRefLevelPopup->numberOfItems()) - 1)->setTag(tag);
        }
        s.analogRefLevelPopup->selectItemWithTag(s.channel()->valueForKey("refLevel").integerValue());
    }
};

TEST_F(InputRows, AnOddDigitalCountLeavesTheLastPairWithoutARightChannel) {
    auto d = device(7);
    put(d, "digitalInChannels", channels(d, 5, true, "A ADAT", 4));
    auto row = OVViewController::create<OVInputTabRowViewController>();
    row->setDevice(d);
    ASSERT_EQ(row->digitalInputs().size(), 3u);
    EXPECT_TRUE(row->analogInputs().empty());
    EXPECT_EQ(row->analogInputSidebar(), nullptr);
    auto& last = *row->digitalInputs()[2];
    EXPECT_NE(last.channelLeft(), nullptr);
    EXPECT_EQ(last.channelRight(), nullptr);
    EXPECT_EQ(last.channelLabel->stringValue(), "ADAT 5");
    EXPECT_EQ(row->digitalInputs()[0]->channelLabel->stringValue(), "ADAT 1/2");

    // Meters of the last pair: the left follows, the right stays at the floor; pairs past the
    // strips are ignored.
    row->setDigitalMeterValue(-6, -6, 2);
    row->setDigitalMeterOver(true, true, 2);
    row->setDigitalMeterValue(-6, -6, 3);
    EXPECT_EQ(last.leftLevelMeter->soundLevelInDBFS(), -6.0);
    EXPECT_TRUE(last.leftLevelMeter->over());
    EXPECT_EQ(last.rightLevelMeter->soundLevelInDBFS(), OVAudioMeterView::kFloorLevel);
    EXPECT_FALSE(last.rightLevelMeter->over());
    // Renaming a channel renames its pair.
    d->channelsForKey("digitalInChannels")[1]->setValue("elementName", Value("A SPDIF R"));
    EXPECT_EQ(row->digitalInputs()[0]->channelLabel->stringValue(), "ADAT 1/SPDIF R");
}

TEST_F(InputRows, AnInputTypeIsCopiedByTitleAndOnlyByTheUsersOptionClick) {
    auto d = device(7);
    Channels in = channels(d, 3, true, "A Mic", 0);
    for (const auto& c : in) c->setPrimitiveValue("refLevel", Value(0));
    put(d, "analogInChannels", in);
    holdOption(true);  // held all through the build
    auto row = OVViewController::create<OVInputTabRowViewController>();
    row->setDevice(d);
    ASSERT_EQ(row->analogInputs().size(), 3u);
    // Lists in different orders; the third strip has no "Mic".
    types(*row->analogInputs()[0], {{"+4 dBu", 0}, {"Mic", 3}, {"Inst", 4}});
    types(*row->analogInputs()[1], {{"Inst", 4}, {"Mic", 3}, {"+4 dBu", 0}});
    types(*row->analogInputs()[2], {{"+4 dBu", 0}, {"-10 dBV", 1}});
    for (const auto& c : in) EXPECT_EQ(c->valueForKey("refLevel").intValue(), 0);

    // The unit switches input 1 to Mic while Option happens to be down: that strip follows, no
    // other strip is touched.
    in[0]->setValue("refLevel", Value(3));
    EXPECT_EQ(row->analogInputs()[0]->analogRefLevelPopup->titleOfSelectedItem(), "Mic");
    EXPECT_TRUE(row->analogInputs()[0]->micPreMode);
    EXPECT_EQ(in[1]->valueForKey("refLevel").intValue(), 0);
    EXPECT_EQ(in[2]->valueForKey("refLevel").intValue(), 0);

    // The user Option-chooses "Inst" on input 1: input 2 gets its own "Inst" (ID 4, at its first
    // place), input 3, which has none, keeps its type.
    auto& popup = *row->analogInputs()[0]->analogRefLevelPopup;
    ASSERT_TRUE(popup.selectItemWithTitle("Inst"));
    popup.sendAction(popup.action(), popup.target());
    EXPECT_EQ(in[0]->valueForKey("refLevel").intValue(), 4);
    EXPECT_EQ(in[1]->valueForKey("refLevel").intValue(), 4);
    EXPECT_EQ(row->analogInputs()[1]->analogRefLevelPopup->titleOfSelectedItem(), "Inst");
    EXPECT_TRUE(row->analogInputs()[1]->micPreMode);
    EXPECT_EQ(in[2]->valueForKey("refLevel").intValue(), 0);

    // Without Option the choice stays with its strip.
    holdOption(false);
    ASSERT_TRUE(popup.selectItemWithTitle("+4 dBu"));
    popup.sendAction(popup.action(), popup.target());
    EXPECT_EQ(in[0]->valueForKey("refLevel").intValue(), 0);
    EXPECT_EQ(in[1]->valueForKey("refLevel").intValue(), 4);
    EXPECT_FALSE(row->analogInputs()[0]->micPreMode);
}

TEST_F(InputRows, TheSidebarShowsHidesAndResetsTheTrims) {
    auto d = device(7);
    d->setPrimitiveValue("deviceUID", Value("trims-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())));
    Channels in = channels(d, 2, true, "A Line", 0);
    for (const auto& c : in) {
        c->setPrimitiveValue("refLevel", Value(0));
        c->setPrimitiveValue("trim", Value(-1.5));
    }
    put(d, "analogInChannels", in);
    auto row = OVViewController::create<OVInputTabRowViewController>();
    row->setDevice(d);
    ASSERT_EQ(row->analogInputs().size(), 2u);
    auto& sidebar = *row->analogInputSidebar();
    auto& strip = *row->analogInputs()[0];
    ASSERT_FALSE(strip.micPreMode);
    // A device seen for the first time starts with its trims hidden.
    EXPECT_EQ(sidebar.showHideTrimsButton->title(), "Show\nTrims");
    EXPECT_FALSE(sidebar.showHideTrimsButton->isHidden());
    EXPECT_TRUE(strip.trimHidden);
    EXPECT_TRUE(strip.trimControl->isHidden());
    EXPECT_FALSE(strip.label0->isHidden());
    const double hiddenX = strip.levelMeter->frame().origin.x;

    // Shown: the slider, its field and the scale ends; the meter moves right to make room.
    sidebar.showHideTrimsButton->performClick();
    EXPECT_EQ(sidebar.showHideTrimsButton->title(), "Hide\nTrims");
    EXPECT_FALSE(strip.trimHidden);
    EXPECT_FALSE(strip.trimControl->isHidden());
    EXPECT_FALSE(strip.trimValue->isHidden());
    EXPECT_TRUE(strip.label0->isHidden());
    EXPECT_EQ(strip.levelMeter->frame().origin.x, hiddenX + 14);
    EXPECT_DOUBLE_EQ(std::strtod(strip.trimValue->stringValue().c_str(), nullptr), -1.5);
    // A second row of the same device remembers the choice.
    auto again = OVViewController::create<OVInputTabRowViewController>();
    again->setDevice(d);
    EXPECT_FALSE(again->analogInputs()[0]->trimHidden);

    // Reset asks first: refused, nothing changes; confirmed, every trim goes to 0.
    sidebar.resetTrimsButton->performClick();
    EXPECT_DOUBLE_EQ(in[1]->valueForKey("trim").doubleValue(), -1.5);
    OVAnalogInputSidebarViewController::setResetConfirmer([] { return true; });
    sidebar.resetTrimsButton->performClick();
    for (const auto& c : in) EXPECT_DOUBLE_EQ(c->valueForKey("trim").doubleValue(), 0.0);

    // Hidden again.
    sidebar.showHideTrimsButton->performClick();
    EXPECT_TRUE(strip.trimHidden);
    EXPECT_TRUE(strip.trimControl->isHidden());
    EXPECT_EQ(strip.levelMeter->frame().origin.x, hiddenX);
}

TEST_F(InputRows, TheHeaderIdentifiesTheUnitAndChoosesMixers) {
    auto d = device(7);
    d->setPrimitiveValue("identify", Value(1));
    auto anchor = OVViewController::create<OVAnchorDeviceViewController>();
    anchor->setDevice(d);
    ASSERT_NE(anchor->identificationButton, nullptr);
    EXPECT_TRUE(anchor->identificationButton->isEnabled());
    test::NotificationRecorder notices;
    anchor->identificationButton->performClick();
    EXPECT_EQ(d->valueForKey("identify").intValue(), 0);
    EXPECT_EQ(notices.count("ovIdentifyClicked"), 1u);
    auto without = device(8);
    auto other = OVViewController::create<OVAnchorDeviceViewController>();
    other->setDevice(without);
    EXPECT_FALSE(other->identificationButton->isEnabled());

    // Mixers 0 and 2: "Mixer 1" and "Mixer 3", tagged with their indexes; choosing one tells which.
    auto block = [](std::vector<uint32_t> indexes) { return Value::bytes(indexes.data(), indexes.size() * 4); };
    anchor->setMixerSubSelector(block({0, 2}));
    anchor->showSubSelector(true);
    EXPECT_FALSE(anchor->subSelector->isHidden());
    EXPECT_EQ(anchor->subSelector->itemTitles(), (std::vector<std::string>{"Mixer 1", "Mixer 3"}));
    anchor->subSelector->selectItemAtIndex(1);
    anchor->subSelector->sendAction(anchor->subSelector->action(), anchor->subSelector->target());
    ASSERT_EQ(notices.count(kOVAnchorSegmentViewMixerSelected), 1u);
    for (const auto& n : notices.notifications())
        if (n.name == kOVAnchorSegmentViewMixerSelected) {
            EXPECT_EQ(n.userInfo.get("CurrentMixerIndex").intValue(), 2);
            EXPECT_EQ(n.object, Value(std::static_pointer_cast<Object>(d)));
        }
    // One mixer: a device's is "Mixer", a system's "Mixer 1".
    anchor->setMixerSubSelector(block({0}));
    EXPECT_EQ(anchor->subSelector->itemTitles(), (std::vector<std::string>{"Mixer"}));
    auto system = OVViewController::create<OVAnchorSystemViewController>();
    system->setSystemDevice(d);
    system->setMixerSubSelector(block({0}));
    EXPECT_EQ(system->subSelector->itemTitles(), (std::vector<std::string>{"Mixer 1"}));
}

}  // namespace

namespace {

// The trim field's formatter follows the slider's range, row by row of its table; the reference
// level's titles map back to levels although bindings are told not to write through it.
TEST_F(InputRows, TheTrimFieldFormatsAsItsRangeSays) {
    auto d = device(9);
    Channels in = channels(d, 1, true, "A Line", 0);
    put(d, "analogInChannels", in);
    auto row = OVViewController::create<OVInputTabRowViewController>();
    row->setDevice(d);
    ASSERT_EQ(row->analogInputs().size(), 1u);
    auto& strip = *row->analogInputs()[0];
    ASSERT_TRUE(strip.trimControl && strip.trimValueFormatter);
    auto& f = *strip.trimValueFormatter;
    struct Case {
        double sliderMin;
        bool zeroTo25;
        double value;
        const char* shown;
        const char* zero;
        int maxInteger, maxFraction;
        const char* tooLong;   // a typed text the row refuses
        const char* negative;  // the 0..25 row leaves the one before
    };
    const Case cases[] = {
        {-12.0, false, -6.5, "-6.5", "0.0", 2, 1, "-12.55", "-#.#"},
        {-12.0, true, -6.5, "-6.5", "0.0", 2, 1, "-12.55", "-#.#"},  // the -12 row comes first
        {-64.0, false, -12.0, "-12", "0", 2, 0, "-12.5", "-##"},
        {-2.0, true, 13.0, "13", "0", 2, 0, "13.5", "-##"},
        {-2.0, false, 1.5, "1.5", "0.0", 1, 1, "1.55", "-#.#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        strip.trimControl->setMinValue(c.sliderMin);
        strip.trimRangeIs0To25 = c.zeroTo25;
        strip.setupTrimRanges();
        EXPECT_EQ(f.stringForObjectValue(Value(c.value)), c.shown);
        EXPECT_EQ(f.stringForObjectValue(Value(0)), c.zero);
        EXPECT_EQ(f.maximumIntegerDigits(), c.maxInteger);
        EXPECT_EQ(f.maximumFractionDigits(), c.maxFraction);
        EXPECT_EQ(f.allowsFloats(), c.maxFraction > 0);
        EXPECT_EQ(f.negativeFormat(), c.negative);
        std::string replaced, error;
        EXPECT_FALSE(f.isPartialStringValid(c.tooLong, &replaced, &error));
    }
    auto t = zarn::kit::ValueTransformer::named("AnalogRefLevelTransformer");
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->allowsReverse());
    EXPECT_EQ(t->transform(Value(3)), Value("N/A"));
    const std::pair<const char*, int> back[] = {{"+4 dBu", 0}, {"-10 dBV", 1}, {"Variable", 2}, {"N/A", 0}};
    for (const auto& [title, level] : back) EXPECT_EQ(t->reverse(Value(title)), Value(level)) << title;
}

}  // namespace
