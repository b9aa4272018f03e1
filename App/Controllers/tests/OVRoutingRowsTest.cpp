// The routing rows and their column blocks on model objects over a scripted hardware: grid sizes
// from the channel lists (odd counts included), clicks written as routes, routes shown as checks
// (and cleared when gone), the mixer rows, the resets with their scope and fallbacks, live pair
// names and the identify button.
#include <gtest/gtest.h>

#include "App/Controllers/routing/OVRoutingTabRowViewController.h"
#include "App/Controllers/tests/RoutingModelFixture.h"
#include "App/Model/tests/GatedModelHardware.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/views/Window.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Timer.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace routingtest;
using RoutingRows = RoutingModel;

TEST_F(RoutingRows, InputRowGridClicksAndRefresh) {
    auto d = device(0x40);
    put(d, "busInChannels", channels(d, 8, true, "Software", 0));
    put(d, "analogInChannels", channels(d, 8, true, "Analog", 100));
    put(d, "digitalInChannels", channels(d, 2, true, "Digital", 200, 9));
    auto row = OVViewController::create<OVInputRoutingTabRowViewController>();
    row->setDevice(d);
    ASSERT_EQ(row->deviceColumns().size(), 1u);
    auto grid = row->deviceColumns()[0]->grid;
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 4u);
    EXPECT_EQ(grid->columnCount(), 5u);
    EXPECT_TRUE(grid->constrainedToRows());
    EXPECT_EQ(row->rowLabels()->rowMatrix->getLabelViews()[1]->label(), row->rowPairNames()[1]->channelPairName());
    EXPECT_EQ(row->anchorDevice()->systemDevice(), d);
    EXPECT_TRUE(row->anchorDevice()->isResetButtonShown());

    // (row 1, column 4): software input 2 from the first digital input. The row re-reads the routes
    // from the unit after the click.
    const Channels bus = d->channelsForKey("busInChannels");
    for (const auto& c : bus) unitRoutes(c, 0, 0);
    unitRoutes(bus[2], 0x40, 200);
    click(grid, 1, 4);
    const auto w = writesTo(kBrevantPropertyRouting);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].key.element, 3u);  // software input channel 2 (element 3)
    EXPECT_EQ(w[0].bytes, routeBytes(0x40, 200));
    EXPECT_EQ(gridChecks(*grid)[1], "00001");

    // The routes of the model come back as checks; a route to nothing clears its row.
    route(bus[0], 0x40, 102);
    route(bus[2], 0x40, 0);
    route(bus[6], 0x99, 100);  // another device's channel: no match on this model
    row->updateRoutingFromModel(false);
    EXPECT_EQ(gridChecks(*grid), (std::vector<std::string>{"01000", "00000", "00000", "00000"}));
}

TEST_F(RoutingRows, OddChannelCountsKeepColumnsOnTheirPairs) {
    auto d = device(0x41);
    put(d, "busInChannels", channels(d, 5, true, "Software", 0));  // an odd channel has no row
    put(d, "analogInChannels", channels(d, 3, true, "Analog", 100));
    put(d, "digitalInChannels", channels(d, 2, true, "Digital", 200, 9));
    auto row = OVViewController::create<OVInputRoutingTabRowViewController>();
    row->setDevice(d);
    auto block = row->deviceColumns().at(0);
    EXPECT_EQ(block->grid->rowCount(), 2u);
    EXPECT_EQ(block->grid->columnCount(), 2u);
    EXPECT_EQ(block->columnLabels->getLabelViews().size(), 2u);
    // Column 1 is the digital pair, for the click, the caption and the refresh alike.
    for (const auto& c : d->channelsForKey("busInChannels")) unitRoutes(c, 0, 0);
    unitRoutes(d->channelsForKey("busInChannels")[0], 0x41, 200);
    click(block->grid, 0, 1);
    EXPECT_EQ(gridChecks(*block->grid), (std::vector<std::string>{"01", "00"}));
    ASSERT_EQ(writesTo(kBrevantPropertyRouting).size(), 1u);
    EXPECT_EQ(writesTo(kBrevantPropertyRouting)[0].bytes, routeBytes(0x41, 200));
    EXPECT_EQ(block->channelPairNames[1]->channelLeftName(), "Digital 1");
    route(d->channelsForKey("busInChannels")[2], 0x41, 200);
    row->updateRoutingFromModel(false);
    EXPECT_EQ(gridChecks(*block->grid), (std::vector<std::string>{"01", "01"}));
}

TEST_F(RoutingRows, ACardsPeripheralsShareOneSourcePerSoftwarePair) {
    // A card routes for the converters on its ports: one block per converter, in order.
    auto card = device(0xA0, "Sorvith 64 Card");
    auto port = device(0xA1, "Sorvith 64 Port");
    auto first = device(0xA2, "Sorvith Converter");
    auto second = device(0xA3, "Sorvith Converter");
    card->ownedObjects().push_back(port);
    port->ownedObjects().push_back(first);
    port->ownedObjects().push_back(second);
    const Channels bus = channels(card, 4, true, "Software", 0);
    put(card, "busInChannels", bus);
    for (const auto& p : {first, second}) {
        put(p, "analogInChannels", channels(p, 4, true, "Analog", 100));
        put(p, "digitalInChannels", Channels{});
    }
    auto row = OVViewController::create<OVInputRoutingTabRowViewController>();
    row->setDevice(card);
    ASSERT_EQ(row->deviceColumns().size(), 2u);
    EXPECT_EQ(row->deviceColumns()[0]->selectedDevice(), first);
    EXPECT_EQ(row->deviceColumns()[1]->selectedDevice(), second);
    EXPECT_FALSE(row->deviceColumns()[0]->headerLabel->isHidden());
    EXPECT_TRUE(row->deviceColumns()[1]->headerLabel->isHidden());
    auto a = row->deviceColumns()[0]->grid;
    auto b = row->deviceColumns()[1]->grid;
    // The blocks sit side by side, each at least 140 points wide.
    EXPECT_EQ(row->deviceColumns()[1]->view()->frame().minX(), 140);

    // Software pair 2 from the first converter, then from the second: the first's check goes.
    for (const auto& c : bus) unitRoutes(c, 0, 0);
    unitRoutes(bus[2], 0xA2, 102);
    click(a, 1, 1);
    EXPECT_EQ(gridChecks(*a), (std::vector<std::string>{"00", "01"}));
    unitRoutes(bus[2], 0xA3, 100);
    click(b, 1, 0);
    EXPECT_EQ(gridChecks(*a), (std::vector<std::string>{"00", "00"}));
    EXPECT_EQ(gridChecks(*b), (std::vector<std::string>{"00", "10"}));
    ASSERT_EQ(writesTo(kBrevantPropertyRouting).size(), 2u);
    EXPECT_EQ(writesTo(kBrevantPropertyRouting)[1].bytes, routeBytes(0xA3, 100));

    // Hovering a pair in one block lights that pair's row in the other; leaving puts all out.
    NotificationCenter::defaultCenter().post(kOVCellHighlighted, Value(at(a, 0, 1)));
    EXPECT_TRUE(b->cellAtDisplayRow(0, 0)->highlightOn());
    EXPECT_TRUE(b->cellAtDisplayRow(0, 1)->highlightOn());
    EXPECT_FALSE(b->cellAtDisplayRow(1, 0)->highlightOn());
    NotificationCenter::defaultCenter().post(kOVHighlightOff);
    EXPECT_FALSE(b->cellAtDisplayRow(0, 0)->highlightOn());
}

TEST_F(RoutingRows, AResetRowHearsNoMoreClicks) {
    auto a = device(0x51);
    put(a, "busInChannels", channels(a, 4, true, "Software", 0));
    put(a, "analogInChannels", channels(a, 4, true, "Analog", 100));
    auto row = OVViewController::create<OVInputRoutingTabRowViewController>();
    row->setDevice(a);
    ASSERT_EQ(row->deviceColumns().size(), 1u);
    row->reset();
    EXPECT_EQ(row->observedNoticeCount(), 0u);
    // A reset row hears no more clicks.
    const size_t before = hw.writes.size();
    click(row->deviceColumns()[0]->grid, 0, 0);
    EXPECT_EQ(hw.writes.size(), before);
}

TEST_F(RoutingRows, OutputRowMixerRowsAndClearedRoutes) {
    auto d = device(0x60, "AppleUSBAudioDevice:Tesmor | Tetrel");
    const UInt32 mixerIDs[2] = {0x70, 0x71};
    d->setPrimitiveValue("mixerIDs", Value::bytes(reinterpret_cast<const uint8_t*>(mixerIDs), 8));
    put(d, "busOutChannels", channels(d, 8, false, "Software", 1));  // 2 software pairs + 2 mixer masters
    put(d, "analogOutChannels", channels(d, 4, false, "Line", 300, 1));
    put(d, "digitalOutChannels", Channels{});
    put(d, "headphoneOutChannels", channels(d, 2, false, "Phones", 400, 5));
    auto row = OVViewController::create<OVOutputRoutingTabRowViewController>();
    row->setDevice(d);
    auto grid = row->deviceColumns().at(0)->grid;
    EXPECT_EQ(row->softwareRows(), 2u);
    EXPECT_EQ(row->mixerRows(), 2u);
    EXPECT_EQ(grid->rowCount(), 4u);
    EXPECT_EQ(grid->columnCount(), 3u);
    EXPECT_FALSE(grid->constrainedToRows());
    const auto& labels = row->rowLabels()->rowMatrix->getLabelViews();
    EXPECT_EQ(labels[2]->label(), "Mixer 1");
    EXPECT_EQ(labels[3]->label(), "Mixer 2");

    // Routes: column 0 from the second mixer's master, column 2 (phones) from software pair 1.
    const Channels line = d->channelsForKey("analogOutChannels");
    const Channels phones = d->channelsForKey("headphoneOutChannels");
    route(line[0], 0x60, 0x100000 | 0x2000 | (1 << 16));
    route(line[2], 0x60, 0x100000 | 3);
    route(phones[0], 0x60, 3);  // without bit 20 this model shows no route
    row->updateRoutingFromModel(false);
    EXPECT_EQ(gridChecks(*grid), (std::vector<std::string>{"000", "010", "000", "100"}));
    // A route that is gone clears its column.
    route(line[0], 0x60, 0);
    row->updateRoutingFromModel(false);
    EXPECT_EQ(gridChecks(*grid), (std::vector<std::string>{"000", "010", "000", "000"}));

    // One source may feed several outputs: a click on column 2 keeps column 1's check.
    click(grid, 1, 2);
    EXPECT_EQ(gridChecks(*grid), (std::vector<std::string>{"000", "011", "000", "000"}));
    const auto w = writesTo(kBrevantPropertyRouting);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].key.element, 5u);  // the phones' left channel
    EXPECT_EQ(w[0].bytes, routeBytes(0x60, 3));
}

TEST_F(RoutingRows, OneMixerIsLabelledMixerAndRowsBeyondTheBusRouteNothing) {
    auto d = device(0x61);
    const UInt32 mixerID = 0x70;
    d->setPrimitiveValue("mixerIDs", Value::bytes(reinterpret_cast<const uint8_t*>(&mixerID), 4));
    put(d, "busOutChannels", Channels{});
    put(d, "analogOutChannels", channels(d, 6, false, "Line", 300));
    auto row = OVViewController::create<OVOutputRoutingTabRowViewController>();
    row->setDevice(d);
    // Without software outputs the rows come from the hardware pairs: 3 pairs, one of them the mixer.
    EXPECT_EQ(row->softwareRows(), 2u);
    EXPECT_EQ(row->rowLabels()->rowMatrix->getLabelViews()[2]->label(), "Mixer");
    EXPECT_EQ(row->rowLabels()->rowMatrix->getLabelViews()[0]->label(), "");
    click(row->deviceColumns().at(0)->grid, 0, 0);
    EXPECT_TRUE(writesTo(kBrevantPropertyRouting).empty());
}

TEST_F(RoutingRows, ResetsWriteTheirScopeOrFallBack) {
    Assert::setPolicy(Assert::Policy::LogAndReturn);
    auto d = device(0x62);
    put(d, "busOutChannels", channels(d, 4, false, "Software", 1));
    put(d, "analogOutChannels", channels(d, 2, false, "Line", 300));
    auto routingOut = channels(d, 2, false, "Line", 300);
    put(d, "routingOutChannels", routingOut);
    auto row = OVViewController::create<OVOutputRoutingTabRowViewController>();
    row->setDevice(d);
    test::NotificationRecorder modified("DocumentModified");
    NotificationCenter::defaultCenter().post(kOVAnchorSegmentViewResetButtonClicked, Value(d));
    auto w = writesTo(kBrevantPropertyResetRouting);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].key.id, 0x62u);
    EXPECT_EQ(w[0].key.scope, kAudioObjectPropertyScopeOutput);
    EXPECT_EQ(w[0].key.element, 0u);
    EXPECT_EQ(w[0].bytes, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_FALSE(w[0].viaLayer);
    ASSERT_EQ(modified.notifications().size(), 1u);
    EXPECT_EQ(modified.notifications()[0].object, Value("ResetRouting"));
    // Another system's reset is not this row's.
    auto other = device(0x63);
    NotificationCenter::defaultCenter().post(kOVAnchorSegmentViewResetButtonClicked, Value(other));
    EXPECT_EQ(writesTo(kBrevantPropertyResetRouting).size(), 1u);

    // An input row without software inputs asks the device itself, through the audio layer.
    auto in = device(0x64);
    put(in, "busInChannels", Channels{});
    put(in, "analogInChannels", channels(in, 2, true, "Analog", 100));
    auto inRow = OVViewController::create<OVInputRoutingTabRowViewController>();
    inRow->setDevice(in);
    hw.writes.clear();
    inRow->onResetButtonClicked();
    w = writesTo(kBrevantPropertyResetRouting);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].viaLayer);
    EXPECT_EQ(w[0].key.id, 0x64u);
    EXPECT_EQ(w[0].key.scope, kAudioObjectPropertyScopeInput);

    // A standalone row without routing outputs writes nothing, and still refreshes.
    auto lone = device(0x65);
    put(lone, "routingOutChannels", Channels{});
    auto standalone = OVViewController::create<OVStandaloneRoutingTabRowViewController>();
    standalone->setDevice(lone);
    hw.writes.clear();
    standalone->onResetButtonClicked();
    EXPECT_TRUE(writesTo(kBrevantPropertyResetRouting).empty());
    Assert::setPolicy(Assert::Policy::Abort);
}

// With the model's writer, a reset goes out from its thread: the loop runs while the unit takes it,
// the row shows the routes as they were until the answer and the unit's routes after it. A reset
// the channel refuses falls back to the device in the same turn of the writer; one the device
// refuses too leaves the routes as the unit holds them.
TEST_F(RoutingRows, AResetGoesOutThroughTheWriterAndTheRowReadsTheUnitOnceAnswered) {
    zarn::model::testing::GatedHardware gated(hw);
    auto d = device(0x66);
    const Channels bus = channels(d, 4, true, "Software", 0);
    put(d, "busInChannels", bus);
    put(d, "analogInChannels", channels(d, 4, true, "Analog", 100));
    auto row = OVViewController::create<OVInputRoutingTabRowViewController>();
    row->setDevice(d);
    auto grid = row->deviceColumns().at(0)->grid;
    for (const auto& c : bus) unitRoutes(c, 0, 0);
    unitRoutes(bus[0], 0x66, 102);
    row->updateRoutingFromModel(true);
    ASSERT_EQ(gridChecks(*grid), (std::vector<std::string>{"01", "00"}));

    zarn::model::QueuedWrites queued;
    test::NotificationRecorder modified("DocumentModified");
    NotificationCenter::defaultCenter().post(kOVAnchorSegmentViewResetButtonClicked, Value(d));
    ASSERT_TRUE(gated.waitForWaitingSet());
    EXPECT_EQ(modified.count("DocumentModified"), 1u);
    int ticks = 0;
    Timer ticker = Timer::repeating(0.001, [&] { ++ticks; });
    EXPECT_TRUE(test::pumpUntil([&] { return ticks >= 3; }));
    ticker.invalidate();
    EXPECT_EQ(gated.waitingSets(), 1u);
    // The unit takes the reset: its factory routes, shown once it has answered.
    gated.locked([&] {
        unitRoutes(bus[0], 0x66, 100);
        unitRoutes(bus[2], 0x66, 102);
    });
    EXPECT_EQ(gridChecks(*grid), (std::vector<std::string>{"01", "00"}));
    gated.open();
    EXPECT_TRUE(test::pumpUntil([&] { return gridChecks(*grid) == std::vector<std::string>{"10", "01"}; }))
        << gridChecks(*grid)[0] << " " << gridChecks(*grid)[1];
    auto resets = gated.fullWrites();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].key.id, bus[0]->audioObjectID());
    EXPECT_EQ(resets[0].key.selector, kBrevantPropertyResetRouting);
    EXPECT_FALSE(resets[0].viaLayer);

    // Refused by the channel and by the device: both asked, in order, and the row shows what the
    // unit still routes.
    gated.locked([&] { hw.writeStatus = kAudioHardwareIllegalOperationError; });
    gated.locked([&] { unitRoutes(bus[0], 0x66, 102); });
    row->onResetButtonClicked();
    EXPECT_TRUE(test::pumpUntil([&] { return gridChecks(*grid) == std::vector<std::string>{"01", "01"}; }))
        << gridChecks(*grid)[0] << " " << gridChecks(*grid)[1];
    resets = gated.fullWrites();
    ASSERT_EQ(resets.size(), 3u);
    EXPECT_FALSE(resets[1].viaLayer);
    EXPECT_TRUE(resets[2].viaLayer);
    EXPECT_EQ(resets[2].key.id, 0x66u);
    EXPECT_EQ(resets[2].key.scope, kAudioObjectPropertyScopeInput);
    EXPECT_EQ(modified.count("DocumentModified"), 2u);
}

TEST_F(RoutingRows, StandaloneRowRoutesInputsAndMixersToOutputs) {
    auto d = device(0x80);
    put(d, "analogInChannels", channels(d, 4, true, "In", 10));
    put(d, "digitalInChannels", Channels{});
    put(d, "routingInChannels", channels(d, 4, true, "In", 10));
    put(d, "analogOutChannels", channels(d, 4, false, "Out", 20));
    put(d, "digitalOutChannels", Channels{});
    auto out = channels(d, 4, false, "Out", 20);
    put(d, "routingOutChannels", out);
    const UInt32 mixerID = 0x70;
    d->setPrimitiveValue("mixerIDs", Value::bytes(reinterpret_cast<const uint8_t*>(&mixerID), 4));
    auto row = OVViewController::create<OVStandaloneRoutingTabRowViewController>();
    row->setDevice(d);
    auto grid = row->deviceColumns().at(0)->grid;
    EXPECT_EQ(grid->rowCount(), 3u);
    EXPECT_EQ(grid->columnCount(), 2u);
    EXPECT_EQ(row->rowLabels()->rowMatrix->getLabelViews()[2]->label(), "Mixer 1");
    EXPECT_EQ(row->anchorDevice()->device(), d);

    click(grid, 1, 1);
    auto w = writesTo(kBrevantPropertyRouting);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].key.element, out[2]->audioObjectElement());
    EXPECT_EQ(w[0].bytes, routeBytes(0x80, 12));
    // The right channel of a pair matches its row; the last match wins; a route gone clears.
    route(out[0], 0x80, 13);
    route(out[2], 0, 12);
    row->updateRoutingFromModel(false);
    EXPECT_EQ(gridChecks(*grid), (std::vector<std::string>{"00", "10", "00"}));
    // A mixer row beyond the sources there are clicks into nothing.
    hw.writes.clear();
    click(grid, 2, 0);
    EXPECT_TRUE(writesTo(kBrevantPropertyRouting).empty());
}

TEST_F(RoutingRows, ColumnCaptionsFollowRenamedChannelsAndIdentifyFlips) {
    auto d = device(0x90);
    put(d, "busInChannels", channels(d, 2, true, "Software", 0));
    put(d, "analogInChannels", channels(d, 8, true, "Analog", 100));
    put(d, "digitalInChannels", channels(d, 2, true, "S/PDIF", 200, 9));
    auto row = OVViewController::create<OVInputRoutingTabRowViewController>();
    row->setDevice(d);
    auto block = row->deviceColumns().at(0);
    ASSERT_EQ(block->columnLabels->getLabelViews().size(), 5u);
    const auto& caption = block->columnLabels->getLabelViews()[4];
    const std::string before = caption->label();
    d->channelsForKey("digitalInChannels")[1]->setValue("elementName", Value("Vox R"));
    EXPECT_NE(caption->label(), before);
    EXPECT_EQ(caption->label(), block->channelPairNames[4]->channelPairNameWithoutPrefix());
    EXPECT_EQ(block->headerLabel->label(), "Hardware Inputs");
    EXPECT_FALSE(block->headerLabel->isHidden());

    // No identify attribute: a disabled button. With one, a click flips it and is announced.
    EXPECT_FALSE(block->identificationButton->isEnabled());
    d->setPrimitiveValue("identify", Value(0));
    block->setDevice(d);
    EXPECT_TRUE(block->identificationButton->isEnabled());
    test::NotificationRecorder identify(kOVIdentifyClicked);
    block->identificationButton->performClick();
    EXPECT_EQ(d->valueForKey("identify").intValue(), 1);
    EXPECT_EQ(identify.count(kOVIdentifyClicked, d.get()), 1u);
}

TEST_F(RoutingRows, LabelColumnAndBlockGeometry) {
    // The row-label column for 4 rows grows by 4 x 20 + 2 points; its dark box is 88 high.
    auto labels = OVViewController::create<OVRoutingGridRowLabelSegmentViewController>();
    const double loaded = labels->view()->frame().height();
    labels->headerLabel = "Software Inputs";
    labels->configureWithRows(4, 1, false);
    EXPECT_EQ(labels->view()->frame().height(), loaded + 82);
    EXPECT_EQ(labels->backgroundBox->frame().height(), 88);
    EXPECT_EQ(labels->headerBox->label(), "Software Inputs");
    EXPECT_EQ(labels->rowMatrix->getLabelViews().size(), 4u);

    // A device with a single output channel: no columns and no header bar.
    auto d = device(0x91);
    put(d, "analogOutChannels", channels(d, 1, false, "Line", 300));
    auto block = OVViewController::create<OVOutputRoutingDeviceColumnViewController>();
    block->setDevice(d);
    EXPECT_EQ(block->headerBar, nullptr);
    EXPECT_TRUE(block->columnLabels->getLabelViews().empty());
    EXPECT_TRUE(block->channelPairNames.empty());
    EXPECT_TRUE(block->deviceImage->image().isNull());  // no description of this model
}

TEST_F(RoutingRows, BindingThePairAgainKeepsItsBindings) {
    auto d = device(0x92);
    const Channels c = channels(d, 2, true, "Analog", 100);
    auto names = std::make_shared<OVChannelPairNameController>();
    names->bindToLeftChannel(c[0], c[1]);
    const BindingInfo* left = names->infoForBinding("channelLeftName");
    ASSERT_NE(left, nullptr);
    names->bindToLeftChannel(c[0], c[1]);
    EXPECT_EQ(names->infoForBinding("channelLeftName"), left);
    // A rename of the right channel reaches the pair's name and its observers.
    int heard = 0;
    auto token = names->observe("channelPairName", ObserveOptions{}, [&](const Change&) { ++heard; });
    c[1]->setValue("elementName", Value("Vox"));
    EXPECT_EQ(names->channelRightName(), "Vox");
    EXPECT_GE(heard, 1);
    // Detached by a null channel.
    names->bindToLeftChannel(c[0], nullptr);
    EXPECT_EQ(names->infoForBinding("channelLeftName"), nullptr);
}

TEST(ChannelPairNameFormat, WidensLongNamesAtTheirSlashes) {
    OVChannelPairNameFormatTransformer t;
    EXPECT_EQ(*t.transform(Value("Analog 1/2")), Value("Analog 1/2"));
    EXPECT_EQ(*t.transform(Value("Monitor L/M")), Value("Monitor L/  M"));
    EXPECT_EQ(*t.transform(Value("Mains A/Left")), Value("Mains A/  Left"));
    EXPECT_EQ(*t.transform(Value(42)), Value(42));
    EXPECT_TRUE(t.transform(Value())->isNil());
}

}  // namespace
