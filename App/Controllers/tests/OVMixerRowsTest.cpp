// The Mixer tab over a scripted model: rows from a visibility mask or a mixer list (by mixer
// index, not position), the mask's changes rebuilding once on the next loop turn and never under
// the pane's own click, the header's mixer chooser re-pointing the strips, blank rows, the
// visibility pane, the Option-click copies, the strips' bindings, meters and output label, and the
// window's pixels after meter ticks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Controllers/shared/OVIOStripControllers.h"
#include "App/Controllers/mixer/OVMixerTabViewController.h"
#include "App/Controllers/tests/RoutingModelFixture.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVBox.h"
#include "App/controls/OVIdentifyButton.h"
#include "App/controls/OVSegmentView.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"
#include "platform/base/FourCC.h"
#include "platform/foundation/Clock.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace routingtest;
using namespace std::chrono_literals;
using zarn::model::OVUtilities;
using Mixers = std::vector<std::shared_ptr<OVAudioMixerModel>>;

constexpr const char* kMixing = "AppleUSBAudioDevice:Mixing";
constexpr const char* kPlain = "AppleUSBAudioDevice:Plain";

Value block(std::vector<uint32_t> indexes) { return Value::bytes(indexes.data(), indexes.size() * 4); }

class MixerRows : public RoutingModel {
protected:
    void SetUp() override {
        RoutingModel::SetUp();
        zarn::model::testing::setKeyTablesForTesting(
            {{"modelUID", "'muid'"},        {"identify", "'REid'"},          {"prefix", "'REpx'"},
             {"routing", "'REsA'"},         {"mixerLevel", "'REMl'"},        {"mixerMute", "'REMm'"},
             {"mixerSolo", "'REMs'"},       {"mixerPan", "'REMp'"},          {"mixerLevelRange", "'REMR'"},
             {"mixerSoftwareReturnID", "'REsR'"}, {"mixerSoftwareReturnIDs", "'REsS'"},
             {"mixersVisibleMask", "'OVmv'"}, {"mixerIDs", "'REmI'"},         {"mixerID", "'REmx'"}});
        Value::Array descriptions;
        Dict mixing;
        mixing.set("modelUID", Value(kMixing));
        mixing.set("hasMixer", Value("TRUEPREDICATE"));
        mixing.set("hasOutputRouting", Value("TRUEPREDICATE"));
        descriptions.push_back(Value(mixing));
        Dict plain;
        plain.set("modelUID", Value(kPlain));
        descriptions.push_back(Value(plain));
        OVUtilities::setDeviceDescriptionsForTesting(descriptions);
        window = std::make_shared<Window>(Rect{0, 0, 1400, 700}, BorderlessWindowMask);
    }
    void TearDown() override {
        Event::setCurrent(Event(EventType::LeftMouseUp, Point{}, 0));
        if (tab) tab->reset();
        tab.reset();
        window->orderOut();
        window.reset();
        OVUtilities::setDeviceDescriptionsForTesting(std::nullopt);
        RoutingModel::TearDown();
    }
    static void holdOption(bool held) {
        Event::setCurrent(Event(EventType::LeftMouseUp, Point{}, held ? uint64_t(AlternateKeyMask) : 0));
    }

    // A routing device with `inputs` analog inputs and one mixer per index, every mixer channel
    // answering a level, mute, solo, pan and level range.
    std::shared_ptr<OVAudioDeviceModel> mixing(UInt64 id, std::vector<UInt32> indexes, int inputs = 4,
                                               const char* uid = kMixing) {
        auto d = device(id, uid);
        d->setRoutingDevice(d);
        d->setSystemDevice(d);
        put(d, "analogInChannels", channels(d, inputs, true, "Mic", 1));
        for (UInt32 m : indexes) {
            auto word = [m](UInt32 w) { return w | (m << 16); };
            std::vector<UInt32> words;
            for (int i = 1; i <= inputs; ++i) words.push_back(word(UInt32(i)));
            for (UInt32 w : {0x1001u, 0x1002u, 0x2001u, 0x2002u}) words.push_back(word(w));
            double range[2] = {-48.0, 6.0};
            std::vector<uint8_t> rangeBytes(16);
            std::memcpy(rangeBytes.data(), range, 16);
            for (UInt32 w : words) {
                hw.put<Float64>(id, kBrevantPropertyMixerLevel, kGlob, w, -10.0 - double(m));
                hw.put<UInt8>(id, kBrevantPropertyMixerMute, kGlob, w, 0);
                hw.put<UInt8>(id, kBrevantPropertyMixerSolo, kGlob, w, 0);
                if ((w & 0xF000) == 0) hw.put<Float64>(id, kBrevantPropertyMixerPan, kGlob, w, 0.0);
                hw.putBytes(id, kbREvantPropertyMixerChannelLevelRange, kGlob, w, rangeBytes);
            }
            auto mixer = context->insertAs<OVAudioMixerModel>("Mixer");
            d->addObject("mixerSet", mixer);
            zarn::model::OVAudioInitMixer(mixer, m);
        }
        d->setPrimitiveValue("mixerIDs", block(indexes));
        return d;
    }
    Mixers mixersOf(const std::shared_ptr<OVAudioDeviceModel>& d) {
        Mixers out;
        for (const auto& m : d->mixers()) out.push_back(std::dynamic_pointer_cast<OVAudioMixerModel>(m));
        return out;
    }
    void show(std::vector<std::shared_ptr<Object>> devices) {
        if (!tab) {
            tab = OVViewController::create<OVMixerTabViewController>();
            tab->view()->setFrame(window->contentView()->bounds());
            window->contentView()->addSubview(tab->view());
        }
        tab->setTabContext(std::make_shared<const std::vector<std::shared_ptr<Object>>>(std::move(devices)));
    }
    std::shared_ptr<OVMixerTabRowViewController> row(size_t i) {
        return std::dynamic_pointer_cast<OVMixerTabRowViewController>(tab->rows().at(i));
    }
    static std::string subLabel(const OVMixerTabRowViewController& r) {
        return r.anchorSystem()->isSubLabelShown() ? r.anchorSystem()->subLabel->stringValue() : std::string("(hidden)");
    }
    // A press on a fader's knob moved to `value` dB and released there, as a user drags it.
    void drag(OVFaderControl& f, double value) {
        auto at = [&f](double v) {
            // The fader keeps whole dB, cut toward zero: aim inside the value's step.
            v += v < 0 ? -0.4 : 0.4;
            const double t = (v - f.minValue()) / (f.maxValue() - f.minValue());
            return f.convertPointToView(Point{f.bounds().midX(), 10 + (1 - t) * (f.bounds().height() - 20)}, nullptr);
        };
        window->display();  // the slider takes its track from its last drawing
        test::EventScript ev(*window);
        ev.mouseDown(at(f.doubleValue()));
        ev.mouseDrag(at(value));
        ev.mouseUp(at(value));
    }
    // The next main-loop turns.
    static void turn() { test::pumpUntil([] { return false; }, 20ms); }
    std::vector<uint64_t> maskWrites() const {
        std::vector<uint64_t> out;
        for (const auto& w : hw.writes) {
            if (w.key.selector != kbREvantPrivateProperty_MixersVisibleMask) continue;
            uint32_t v = 0;
            std::memcpy(&v, w.bytes.data(), std::min<size_t>(4, w.bytes.size()));
            out.push_back(v);
        }
        return out;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<OVMixerTabViewController> tab;
};

// Built a second time under a display server for the window's pixels only.
#if !defined(MIXER_ROWS_WINDOWED)
TEST_F(MixerRows, TheMaskChoosesTheRowsAndItsChangesRebuildOnceOnTheNextTurn) {
    hw.put<UInt32>(7, kbREvantPrivateProperty_MixersVisibleMask, kGlob, 0, 0);
    auto d = mixing(7, {0, 1, 2});
    // An empty mask is written back as 1: mixer 1 alone.
    ASSERT_EQ(d->valueForKey("mixersVisibleMask"), Value(0));
    show({d});
    EXPECT_EQ(maskWrites(), std::vector<uint64_t>{1});
    ASSERT_EQ(tab->rows().size(), 1u);
    EXPECT_FALSE(tab->isRefreshScheduled());  // its own write-back is part of the rebuild
    EXPECT_EQ(row(0)->selectedMixer(), mixersOf(d)[0]);

    // The unit changes the mask twice, ending at 0b101: mixers 1 and 3. Nothing changes inside
    // the observation; one rebuild on the next turn takes every change made before it.
    const auto before = tab->rows();
    for (UInt32 mask : {3u, 5u}) {
        hw.put<UInt32>(7, kbREvantPrivateProperty_MixersVisibleMask, kGlob, 0, mask);
        hw.notify(7, kbREvantPrivateProperty_MixersVisibleMask, kGlob, 0);
    }
    ASSERT_EQ(d->valueForKey("mixersVisibleMask"), Value(5));
    EXPECT_EQ(tab->rows(), before);
    EXPECT_TRUE(tab->isRefreshScheduled());
    turn();
    EXPECT_FALSE(tab->isRefreshScheduled());
    ASSERT_EQ(tab->rows().size(), 2u);
    auto first = row(0), second = row(1);
    EXPECT_EQ(first->selectedMixer(), mixersOf(d)[0]);
    EXPECT_EQ(second->selectedMixer(), mixersOf(d)[2]);
    EXPECT_EQ(subLabel(*first), "Mixer 1");
    EXPECT_EQ(subLabel(*second), "Mixer 3");
    // The first row: the device's picture and identify button, the visibility pane; the second:
    // neither, a 75 x 270 spacer where the pane would be.
    auto anchor = std::dynamic_pointer_cast<OVAnchorDeviceViewController>(first->anchorSystem());
    ASSERT_NE(anchor, nullptr);
    EXPECT_FALSE(anchor->identificationButton->isHidden());
    EXPECT_TRUE(std::dynamic_pointer_cast<OVAnchorDeviceViewController>(second->anchorSystem())->identificationButton->isHidden());
    EXPECT_FALSE(anchor->isResetButtonShown());
    ASSERT_NE(first->mixerVisibilityViewController(), nullptr);
    EXPECT_EQ(first->visibilitySpacer(), nullptr);
    EXPECT_EQ(second->mixerVisibilityViewController(), nullptr);
    ASSERT_NE(second->visibilitySpacer(), nullptr);
    EXPECT_EQ(second->visibilitySpacer()->frame(), (Rect{0, 0, 75, 270}));
    // Each row: the pane or spacer, four inputs, the return and the master, side by side.
    EXPECT_EQ(first->channelStrips().size(), 4u);
    EXPECT_EQ(first->channelStrips()[0]->view()->frame().origin.x, 75.0);
    EXPECT_NE(first->softwareReturn(), nullptr);
    EXPECT_NE(first->master(), nullptr);
    EXPECT_EQ(second->view()->frame().origin.y, first->anchorSystem()->view()->frame().height());
    EXPECT_EQ(first->view()->frame().width(), second->view()->frame().width());
    EXPECT_EQ(maskWrites(), std::vector<uint64_t>{1});  // the tab itself wrote nothing more
    if (const char* dir = std::getenv("ZARN_SHOTS"); dir && *dir) {
        EXPECT_TRUE(test::renderToImage(*window).writePng(std::string(dir) + "/mixer-rows.png"));
    }
}

TEST_F(MixerRows, ThePanesClickRebuildsTheTabAfterItsActionAndKeepsOneMixerVisible) {
    auto d = mixing(7, {0, 1, 2});
    d->setPrimitiveValue("mixersVisibleMask", Value(1));
    show({d});
    window->makeKeyAndOrderFront();
    auto pane = row(0)->mixerVisibilityViewController();
    ASSERT_NE(pane, nullptr);
    auto& matrix = *pane->mibMixersVisibleMatrix;
    // Three mixers: three active check boxes, the rest transparent.
    EXPECT_EQ(pane->numberOfMixers(), 3u);
    for (size_t r = 0; r < matrix.numberOfRows(); ++r) {
        auto cell = std::dynamic_pointer_cast<OVMixerVisibilityCell>(matrix.cellAtRow(r, 0));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->isTransparent(), r >= 3) << r;
        if (r < 3) {
            EXPECT_EQ(cell->state(), r == 0 ? OnState : OffState) << r;
        }
    }
    test::EventScript ev(*window);
    auto clickIn = [&](Matrix& m, size_t r) {
        const Rect f = m.cellFrameAtRow(r, 0);
        ev.click(m.convertPointToView(Point{f.midX(), f.midY()}, nullptr));
    };
    auto click = [&](size_t r) { clickIn(matrix, r); };
    // Unticking the only visible mixer ticks it again and writes nothing.
    click(0);
    EXPECT_EQ(matrix.cellAtRow(0, 0)->state(), OnState);
    EXPECT_TRUE(maskWrites().empty());
    EXPECT_FALSE(tab->isRefreshScheduled());
    // A transparent row takes no click.
    click(5);
    EXPECT_TRUE(maskWrites().empty());
    // Ticking mixer 3: the mask gains bit 2; the row holding the pane goes on the next turn, after
    // the pane's action has returned.
    const auto paneRow = row(0);
    matrix.cellAtRow(2, 0)->setState(OnState);
    matrix.selectCellAtRow(2, 0);
    pane->clickedVisibilityButton(matrix);
    EXPECT_EQ(maskWrites(), std::vector<uint64_t>{5});
    EXPECT_EQ(row(0), paneRow);
    EXPECT_TRUE(tab->isRefreshScheduled());
    turn();
    ASSERT_EQ(tab->rows().size(), 2u);
    EXPECT_NE(row(0), paneRow);
    EXPECT_EQ(row(1)->selectedMixer(), mixersOf(d)[2]);
    // The new row's pane: unticking mixer 1 leaves mixer 3 alone.
    auto newPane = row(0)->mixerVisibilityViewController();
    ASSERT_NE(newPane, nullptr);
    EXPECT_EQ(newPane->mibMixersVisibleMatrix->cellAtRow(2, 0)->state(), OnState);
    clickIn(*newPane->mibMixersVisibleMatrix, 0);
    EXPECT_EQ(maskWrites().back(), 4u);
    turn();
    ASSERT_EQ(tab->rows().size(), 1u);
    EXPECT_EQ(row(0)->selectedMixer(), mixersOf(d)[2]);
    EXPECT_EQ(subLabel(*row(0)), "Mixer 3");
    EXPECT_NE(row(0)->mixerVisibilityViewController(), nullptr);
}

TEST_F(MixerRows, TheClickWritesOnlyTheLowWordOfTheMask) {
    // A stand-in device whose mask keeps 64 bits.
    struct Device : Object {
        Dict values;
        Value valueForUndefinedKey(std::string_view key) override { return values.get(std::string(key)); }
        void setValueForUndefinedKey(std::string_view key, const Value& v) override {
            willChange(key);
            values.set(std::string(key), v);
            didChange(key);
        }
    };
    auto d = std::make_shared<Device>();
    d->values.set("mixerIDs", block({0, 1, 2}));
    d->values.set("mixersVisibleMask", Value(uint64_t{1} << 40 | 1u));
    auto pane = OVViewController::create<OVMixerVisibilityViewController>(std::static_pointer_cast<Object>(d));
    auto& matrix = *pane->mibMixersVisibleMatrix;
    EXPECT_EQ(matrix.cellAtRow(0, 0)->state(), OnState);
    matrix.cellAtRow(2, 0)->setState(OnState);
    matrix.selectCellAtRow(2, 0);
    pane->clickedVisibilityButton(matrix);
    EXPECT_EQ(d->values.get("mixersVisibleMask").unsignedLongLongValue(), 5u);
    // A device without mixer IDs: no mixers, every row transparent.
    auto none = std::make_shared<Device>();
    auto empty = OVViewController::create<OVMixerVisibilityViewController>(std::static_pointer_cast<Object>(none));
    EXPECT_EQ(empty->numberOfMixers(), 0u);
    auto cell = std::dynamic_pointer_cast<OVMixerVisibilityCell>(empty->mibMixersVisibleMatrix->cellAtRow(0, 0));
    EXPECT_FALSE(cell->isTransparent());  // "changes nothing": the view definition's cells stay
}

TEST_F(MixerRows, OnlyTheShownSelectionsMasksAreFollowed) {
    auto a = mixing(7, {0, 1});
    a->setPrimitiveValue("mixersVisibleMask", Value(1));
    auto b = mixing(8, {0, 1});
    b->setPrimitiveValue("mixersVisibleMask", Value(1));
    const size_t idle = a->observationCount();
    show({a});
    EXPECT_GT(a->observationCount(), idle);
    show({b});
    show({b});
    EXPECT_EQ(a->observationCount(), idle);
    a->setValue("mixersVisibleMask", Value(3));
    EXPECT_FALSE(tab->isRefreshScheduled());
    // The same selection shown again follows its device once.
    b->setValue("mixersVisibleMask", Value(3));
    EXPECT_TRUE(tab->isRefreshScheduled());
    turn();
    EXPECT_EQ(tab->rows().size(), 2u);
}

TEST_F(MixerRows, AMixerListGivesRowsByIndexAndTheChooserRepointsTheFirstRow) {
    // Mixer indexes 0 and 2: rows show the mixers of those indexes (there is no third mixer).
    auto d = mixing(7, {0, 2});
    d->setPrimitiveValue("mixerID", Value(0));
    show({d});
    ASSERT_EQ(tab->rows().size(), 2u);
    auto first = row(0), second = row(1);
    const Mixers mixers = mixersOf(d);
    EXPECT_EQ(first->selectedMixer(), mixers[0]);
    EXPECT_EQ(second->selectedMixer(), mixers[1]);
    EXPECT_EQ(second->selectedMixer()->mixerIndex(), 2u);
    EXPECT_EQ(subLabel(*second), "Mixer 3");
    EXPECT_EQ(first->mixerVisibilityViewController(), nullptr);
    auto anchor = first->anchorSystem();
    ASSERT_FALSE(anchor->subSelector->isHidden());
    EXPECT_FALSE(anchor->isSubLabelShown());
    EXPECT_EQ(anchor->subSelector->itemTitles(), (std::vector<std::string>{"Mixer 1", "Mixer 3"}));
    EXPECT_TRUE(second->anchorSystem()->subSelector->isHidden());

    // Choosing "Mixer 3" re-points the first row's strips, return and master; no view is added.
    const auto strips = first->channelStrips();
    const size_t views = first->view()->subviews().size();
    anchor->subSelector->selectItemAtIndex(1);
    anchor->subSelector->sendAction(anchor->subSelector->action(), anchor->subSelector->target());
    EXPECT_EQ(first->selectedMixer(), mixers[1]);
    EXPECT_EQ(first->channelStrips(), strips);
    EXPECT_EQ(first->view()->subviews().size(), views);
    const auto inputs = mixers[1]->mixerInputChannels();
    for (size_t k = 0; k < strips.size(); ++k) EXPECT_EQ(strips[k]->mixerChannel(), inputs[k]) << k;
    EXPECT_EQ(first->softwareReturn()->selectedMixer(), mixers[1]);
    EXPECT_EQ(first->master()->selectedMixer(), mixers[1]);
    EXPECT_EQ(first->channelStrips()[0]->fader->doubleValue(), -12.0);
    EXPECT_EQ(hw.writesTo(zarn::fourcc("REmx")), 1u);  // the chooser wrote the device's mixer ID
    // After a rebuild the chooser is still heard.
    show({d});
    row(0)->anchorSystem()->subSelector->selectItemAtIndex(1);
    row(0)->anchorSystem()->subSelector->sendAction("selectMixer:", row(0)->anchorSystem()->subSelector->target());
    EXPECT_EQ(row(0)->selectedMixer(), mixers[1]);

    // Without a mixer ID: a sub-label on each row, no chooser.
    auto plainIDs = mixing(9, {0, 1});
    show({plainIDs});
    ASSERT_EQ(tab->rows().size(), 2u);
    EXPECT_EQ(subLabel(*row(0)), "Mixer 1");
    EXPECT_EQ(subLabel(*row(1)), "Mixer 2");
    EXPECT_TRUE(row(0)->anchorSystem()->subSelector->isHidden());
}

TEST_F(MixerRows, HeadersBlankRowsAndMeters) {
    // A peripheral routed by a mixing device: the mixing device gets a system header.
    auto r = mixing(7, {0});
    auto peripheral = device(8, kPlain);
    peripheral->setRoutingDevice(r);
    // A routing device without the tab: a blank row showing its routing device.
    auto plain = device(9, kPlain);
    plain->setRoutingDevice(plain);
    show({peripheral, plain});
    ASSERT_EQ(tab->rows().size(), 2u);
    auto mixerRow = row(0);
    ASSERT_NE(mixerRow, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<OVAnchorSystemViewController>(mixerRow->anchorSystem()), nullptr);
    auto blank = std::dynamic_pointer_cast<OVDeviceBlankRowViewController>(tab->rows()[1]);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->selectedDevice(), plain);

    // Meters by index: inputs below the strip count; the return's and master's 0 and 1 only.
    auto& strip = *mixerRow->channelStrips()[2];
    mixerRow->setAnalogMeterValue(-6.0f, 2);
    mixerRow->setAnalogMeterOver(true, 2);
    mixerRow->setAnalogMeterValue(-6.0f, 4);  // past the strips: ignored
    EXPECT_NEAR(strip.levelMeter->soundLevelInDBFS(), -6.0, 0.01);
    EXPECT_TRUE(strip.levelMeter->over());
    auto& ret = *mixerRow->softwareReturn();
    auto& master = *mixerRow->master();
    mixerRow->setSoftwareReturnMeterValue(-12.0f, 1);
    mixerRow->setMasterMeterValue(-3.0f, 0);
    mixerRow->setMasterMeterOver(true, 1);
    mixerRow->setSoftwareReturnMeterValue(-1.0f, 2);
    mixerRow->setMasterMeterValue(-1.0f, 2);
    EXPECT_NEAR(ret.softwareReturnRightLevel->soundLevelInDBFS(), -12.0, 0.01);
    EXPECT_EQ(ret.softwareReturnLeftLevel->soundLevelInDBFS(), OVAudioMeterView::kFloorLevel);
    EXPECT_NEAR(master.masterLeftLevel->soundLevelInDBFS(), -3.0, 0.01);
    EXPECT_EQ(master.masterRightLevel->soundLevelInDBFS(), OVAudioMeterView::kFloorLevel);
    EXPECT_TRUE(master.masterRightLevel->over());
    mixerRow->recallMasterFaderPeakLevelAtIndex(1);
    EXPECT_TRUE(master.masterRightLevel->ignoreFallback());

    // Hold modes reach every meter of the row, the return's and the master's too; over mode 0
    // switches the short over hold off.
    mixerRow->setMeterPeakHold(2);
    mixerRow->setMeterOverHold(0);
    for (OVAudioMeterView* m : {strip.levelMeter.get(), ret.softwareReturnRightLevel.get(), master.masterLeftLevel.get()}) {
        EXPECT_TRUE(m->holdPeak());
        EXPECT_TRUE(m->holdPeakInfinite());
        EXPECT_FALSE(m->holdOver());
        EXPECT_FALSE(m->holdOverInfinite());
    }
    mixerRow->setMeterOverHold(1);
    EXPECT_TRUE(master.masterRightLevel->holdOver2Seconds());
    // Peaks cleared on every meter, the right ones included; clearing meters drops held overs but
    // leaves an input strip's bar.
    mixerRow->clearMeterPeaks();
    EXPECT_EQ(master.masterLeftLevel->peakLevelInDBFS(), OVAudioMeterView::kFloorLevel);
    EXPECT_EQ(ret.softwareReturnRightLevel->peakLevelInDBFS(), OVAudioMeterView::kFloorLevel);
    mixerRow->setAnalogMeterValue(-6.0f, 2);
    NotificationCenter::defaultCenter().post(kOVClearMetersNotification, Value());
    EXPECT_FALSE(strip.levelMeter->over());
    EXPECT_NEAR(strip.levelMeter->soundLevelInDBFS(), -6.0, 0.01);
    EXPECT_FALSE(master.masterRightLevel->over());
}

TEST_F(MixerRows, OptionClicksCopyMuteAndSolo) {
    auto d = mixing(7, {0});
    show({d});
    auto r = row(0);
    const auto& strips = r->channelStrips();
    ASSERT_EQ(strips.size(), 4u);
    auto ret = r->softwareReturn();
    auto mute = [](const std::shared_ptr<OVAudioMixerChannelModel>& c) { return c->valueForKey("mixerMute").intValue(); };
    auto solo = [](const std::shared_ptr<OVAudioMixerChannelModel>& c) { return c->valueForKey("mixerSolo").intValue(); };

    // Without Option a click mutes its strip only.
    holdOption(false);
    strips[1]->muteButton->performClick();
    EXPECT_EQ(mute(strips[1]->mixerChannel()), 1);
    EXPECT_EQ(mute(strips[0]->mixerChannel()), 0);
    EXPECT_EQ(mute(ret->returnChannel()), 0);
    // With Option: every other strip and the return take the clicked strip's new state.
    holdOption(true);
    strips[0]->muteButton->performClick();
    for (const auto& s : strips) EXPECT_EQ(mute(s->mixerChannel()), 1);
    EXPECT_EQ(mute(ret->returnChannel()), 1);
    EXPECT_EQ(ret->softwareReturnMute->state(), OnState);
    strips[2]->soloButton->performClick();
    for (const auto& s : strips) EXPECT_EQ(solo(s->mixerChannel()), 1);
    EXPECT_EQ(solo(ret->returnChannel()), 1);
    // The return's Option-click sets every strip's button and channel.
    ret->softwareReturnMute->performClick();
    EXPECT_EQ(mute(ret->returnChannel()), 0);
    for (const auto& s : strips) {
        EXPECT_EQ(mute(s->mixerChannel()), 0);
        EXPECT_EQ(s->muteButton->state(), OffState);
    }
    ret->softwareReturnSolo->performClick();
    for (const auto& s : strips) EXPECT_EQ(s->soloButton->state(), OffState);
    EXPECT_EQ(solo(strips[3]->mixerChannel()), 0);
    // A strip without a delegate only toggles itself.
    strips[3]->setDelegate(nullptr);
    strips[3]->muteButton->performClick();
    EXPECT_EQ(mute(strips[3]->mixerChannel()), 1);
    EXPECT_EQ(mute(strips[2]->mixerChannel()), 0);
}

TEST_F(MixerRows, ChannelStripBindings) {
    auto d = mixing(7, {0});
    auto inputs = mixersOf(d)[0]->mixerInputChannels();
    inputs[0]->channel()->setPrimitiveValue("customLabel", Value("Kick"));
    show({d});
    auto& s = *row(0)->channelStrips()[0];
    EXPECT_EQ(s.channelLabel->stringValue(), "Mic 1");
    EXPECT_EQ(s.customLabel->stringValue(), "Kick");
    EXPECT_EQ(s.label0->stringValue(), "0");
    EXPECT_EQ(s.labelMinus48->stringValue(), "-48");
    EXPECT_EQ(s.fader->doubleValue(), -10.0);
    EXPECT_EQ(s.faderValue->stringValue(), "-10");
    EXPECT_EQ(s.fader->maxValue(), 6.0);
    EXPECT_EQ(s.fader->minValue(), -48.0);
    // Pan: model -1..1 against the knob's -64..64 steps, truncated toward zero.
    auto& c = *inputs[0];
    struct PanCase { double model; long knob; };
    for (const PanCase p : {PanCase{0.5, 32}, PanCase{-0.99, -63}, PanCase{1.0, 64}, PanCase{-1.0, -64}}) {
        c.setValue("mixerPan", Value(p.model));
        EXPECT_EQ(s.panControl->integerValue(), p.knob) << p.model;
    }
    s.panControl->panCell()->setPanValue(Value(1));
    EXPECT_DOUBLE_EQ(c.valueForKey("mixerPan").doubleValue(), 0.015625);
    // A level typed at or below -48 dB: the field shows minus infinity.
    s.faderValue->setStringValue("-60");
    s.faderValue->sendAction(s.faderValue->action(), s.faderValue->target());
    EXPECT_DOUBLE_EQ(c.valueForKey("mixerLevel").doubleValue(), -48.0);
    EXPECT_TRUE(std::isinf(s.faderValue->doubleValue()));
    // A channel without pan hides the knob.
    hw.values.erase({7, kBrevantPropertyMixerPan, kGlob, 2});
    inputs[1]->reinitialize();
    auto& other = *row(0)->channelStrips()[1];
    other.setMixerChannel(inputs[1]);
    EXPECT_TRUE(other.panControl->isHidden());
    EXPECT_FALSE(s.panControl->isHidden());
}

TEST_F(MixerRows, TheMastersSidesMoveTogetherAndTheReturnsFadersShareOneLevel) {
    auto d = mixing(7, {0});
    show({d});
    auto& master = *row(0)->master();
    auto left = master.leftChannel(), right = master.rightChannel();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // Showing the tab wrote nothing.
    EXPECT_EQ(hw.writesTo(kBrevantPropertyMixerLevel), 0u);
    // The user's move of the left fader moves the right one and the field.
    window->makeKeyAndOrderFront();
    drag(*master.masterLeftFader, -20);
    EXPECT_DOUBLE_EQ(left->valueForKey("mixerLevel").doubleValue(), -20.0);
    EXPECT_DOUBLE_EQ(right->valueForKey("mixerLevel").doubleValue(), -20.0);
    EXPECT_EQ(master.masterRightFader->doubleValue(), -20.0);
    EXPECT_EQ(master.masterFaderValue->stringValue(), "-20");
    drag(*master.masterRightFader, -30);
    EXPECT_DOUBLE_EQ(left->valueForKey("mixerLevel").doubleValue(), -30.0);
    EXPECT_EQ(hw.writesTo(kBrevantPropertyMixerLevel), 4u);
    // A change of one side made elsewhere moves that side only and writes nothing.
    hw.put<Float64>(7, kBrevantPropertyMixerLevel, kGlob, 0x2001, -5.0);
    hw.notify(7, kBrevantPropertyMixerLevel, kGlob, 0x2001);
    EXPECT_EQ(master.masterLeftFader->doubleValue(), -5.0);
    EXPECT_DOUBLE_EQ(right->valueForKey("mixerLevel").doubleValue(), -30.0);
    EXPECT_EQ(hw.writesTo(kBrevantPropertyMixerLevel), 4u);

    // The return's two faders show and set its one level.
    auto& ret = *row(0)->softwareReturn();
    drag(*ret.softwareReturnRightFader, -7);
    EXPECT_DOUBLE_EQ(ret.returnChannel()->valueForKey("mixerLevel").doubleValue(), -7.0);
    EXPECT_EQ(ret.softwareReturnLeftFader->doubleValue(), -7.0);
    EXPECT_EQ(ret.softwareReturnFaderValue->stringValue(), "-7");
    // No source choice on this device: the pop-up is hidden.
    EXPECT_TRUE(ret.softwareReturnPopUp->isHidden());
}

TEST_F(MixerRows, StripsWithoutTheirChannelsStayUnbound) {
    auto d = mixing(7, {0});
    hw.put<UInt32>(7, kBrevantPropertyMixerSoftwareReturnID, kGlob, 0, 1);
    hw.putBytes(7, kBrevantPropertyMixerSoftwareReturnIDs, kGlob, 0, {0, 0, 0, 0, 1, 0, 0, 0});
    auto mixer = mixersOf(d)[0];
    // A master of one channel, a return of none.
    auto masterChannels = mixer->master()->multiMixerChannels()->mixerChannels();
    context->deleteObject(masterChannels[1]);
    for (const auto& c : mixer->softwareReturn()->multiMixerChannels()->mixerChannels()) context->deleteObject(c);
    mixer->softwareReturn()->reinitialize();
    show({d});
    auto& master = *row(0)->master();
    EXPECT_EQ(master.leftChannel(), nullptr);
    EXPECT_EQ(master.masterLeftFader->infoForBinding("value"), nullptr);
    EXPECT_EQ(master.masterRightFader->infoForBinding("value"), nullptr);
    auto& ret = *row(0)->softwareReturn();
    EXPECT_EQ(ret.returnChannel(), nullptr);
    EXPECT_EQ(ret.softwareReturnLeftFader->infoForBinding("value"), nullptr);
    EXPECT_EQ(ret.softwareReturnMute->infoForBinding("value"), nullptr);
    // The source choice still follows the return's ID.
    EXPECT_FALSE(ret.softwareReturnPopUp->isHidden());
    EXPECT_NE(ret.softwareReturnPopUp->infoForBinding("selectedObject"), nullptr);
    // The hold notices of the device reach the row, also after a rebuild.
    show({d});
    NotificationCenter::defaultCenter().post("ovMeterPeakHoldInfinite", Value(std::static_pointer_cast<Object>(d)));
    EXPECT_TRUE(row(0)->master()->masterRightLevel->holdPeakInfinite());
    EXPECT_TRUE(row(0)->channelStrips()[0]->levelMeter->holdPeakInfinite());
}

TEST_F(MixerRows, TheMastersOutputLabelNamesThePairItFeeds) {
    auto d = mixing(7, {0, 1});
    // Outputs: analog 1-4 and digital 1-2, routed by the model's stored routes.
    auto analog = channels(d, 4, false, "A Line", 1);
    auto digital = channels(d, 2, false, "A SPDIF", 11, 11);
    for (size_t i = 0; i < analog.size(); ++i) analog[i]->setPrimitiveValue("index", Value(unsigned(i + 1)));
    for (size_t i = 0; i < digital.size(); ++i) digital[i]->setPrimitiveValue("index", Value(unsigned(i + 1)));
    put(d, "analogOutChannels", analog);
    put(d, "digitalOutChannels", digital);
    auto routeMaster = [&](const std::shared_ptr<OVAudioChannelModel>& c, UInt32 mixer, UInt32 side) {
        unitRoutes(c, 7, 0x100000 | (mixer << 16) | 0x2000 | side);
    };
    for (const auto& c : analog) unitRoutes(c, 0, 0);
    for (const auto& c : digital) unitRoutes(c, 0, 0);
    show({d});
    EXPECT_EQ(row(0)->master()->outputLabel->stringValue(), "None");
    EXPECT_FALSE(row(0)->master()->outputLabel->isHidden());

    // Mixer 1 to outputs 3-4: that pair's name, without its prefix.
    routeMaster(analog[2], 0, 1);
    routeMaster(analog[3], 0, 2);
    // Mixer 2 to the first digital pair.
    routeMaster(digital[0], 1, 1);
    routeMaster(digital[1], 1, 2);
    show({d});
    EXPECT_EQ(row(0)->master()->outputLabel->stringValue(), "Line 3/4");
    EXPECT_EQ(row(1)->master()->outputLabel->stringValue(), "SPDIF 1/2");
    // A matching channel first in its list has no left partner: passed over.
    auto lone = channels(d, 2, false, "A Phones", 21, 21);
    lone[0]->setPrimitiveValue("index", Value(2u));
    lone[1]->setPrimitiveValue("index", Value(3u));
    routeMaster(lone[0], 0, 2);
    unitRoutes(lone[1], 0, 0);
    for (const auto& c : analog) unitRoutes(c, 0, 0);
    put(d, "headphoneOutChannels", lone);
    show({d});
    EXPECT_EQ(row(0)->master()->outputLabel->stringValue(), "None");

    // A device without output routing hides the label and its box.
    auto plain = mixing(9, {0}, 2, kMixing);
    Value::Array descriptions;
    Dict noRouting;
    noRouting.set("modelUID", Value(kMixing));
    noRouting.set("hasMixer", Value("TRUEPREDICATE"));
    descriptions.push_back(Value(noRouting));
    OVUtilities::setDeviceDescriptionsForTesting(descriptions);
    show({plain});
    EXPECT_TRUE(row(0)->master()->outputLabel->isHidden());
    EXPECT_TRUE(row(0)->master()->outputLabelBox->isHidden());
}

#endif  // !MIXER_ROWS_WINDOWED

// A meter tick repaints only the LEDs that changed, each row drawing its meters and what lies
// under them in its one paint, from a region the toolkit hands over cut into many pieces: what
// the window then holds is what a full redraw gives, pixel for pixel, tick after tick (rising,
// falling, overs and held peaks, in both rows at once).
TEST_F(MixerRows, AfterAMeterTickTheWindowHoldsWhatAFullRedrawDraws) {
    show({mixing(7, {0, 1}, 6)});
    ASSERT_EQ(tab->rows().size(), 2u);
    // Its sections cover each row: nothing of the tab under it is painted for a tick.
    for (size_t r = 0; r < 2; ++r) EXPECT_TRUE(row(r)->view()->isOpaque());
    window->orderFront();
    ASSERT_TRUE(test::waitForBackBuffer(*window)) << "no back buffer in memory";
    for (size_t r = 0; r < 2; ++r) row(r)->setMeterPeakHold(1);
    FakeClock clock;
    Image before = test::windowBackBuffer(*window);
    int changedTicks = 0;
    for (int tick = 0; tick < 12; ++tick) {
        clock.advance(0.05);
        for (size_t r = 0; r < 2; ++r) {
            auto mixerRow = row(r);
            // Every meter at its own level: the changed LED strips start and end at different
            // heights, and some fall while others rise.
            const auto level = [&](size_t k) {
                return -46.0f + float((tick * 11 + int(k) * 7 + int(r) * 5) % 47);
            };
            for (size_t k = 0; k < 6; ++k) {
                mixerRow->setAnalogMeterValue(level(k), k);
                mixerRow->setAnalogMeterOver(level(k) > -1, k);
            }
            for (size_t s = 0; s < 2; ++s) {
                mixerRow->setSoftwareReturnMeterValue(level(6 + s), s);
                mixerRow->setMasterMeterValue(level(8 + s), s);
                mixerRow->setMasterMeterOver(level(8 + s) > -1, s);
            }
        }
        tab->updateMeters();
        // Painted as the panel paints them: on the loop's turn, not drawn at once.
        ASSERT_TRUE(test::pumpUntil([&] {
            for (size_t r = 0; r < 2; ++r) {
                for (const auto& s : row(r)->channelStrips())
                    if (s->levelMeter->needsDisplay()) return false;
                const auto& m = *row(r)->master();
                const auto& ret = *row(r)->softwareReturn();
                for (const auto* v : {m.masterLeftLevel.get(), m.masterRightLevel.get(),
                                      ret.softwareReturnLeftLevel.get(), ret.softwareReturnRightLevel.get()})
                    if (v->needsDisplay()) return false;
            }
            return true;
        }));
        test::processEvents();
        const Image ticked = test::windowBackBuffer(*window);
        if (test::differingPixels(before, ticked) > 0) ++changedTicks;
        const Image grab = test::renderToImage(*window);
        window->display();
        const Image full = test::windowBackBuffer(*window);
        EXPECT_EQ(test::differingPixels(ticked, full), 0) << "tick " << tick;
        EXPECT_EQ(test::differingPixels(ticked, grab), 0) << "tick " << tick;
        before = full;
    }
    EXPECT_EQ(changedTicks, 12);
}

}  // namespace
