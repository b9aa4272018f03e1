// The Output tab's rows over a scripted model: what a row holds for which device, strips that
// write nothing when shown, output levels copied by title, unity gain and "Thru", the trims'
// sidebar, the speaker section (layout, transformers, linked switches, speaker sets) and the tab's
// rows for a selection, for none, and for the same selection again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Controllers/output/OVOutputTabViewController.h"
#include "App/Controllers/tests/RoutingModelFixture.h"
#include "App/Model/OVUtilities.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Event.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueTransformer.h"
#include "platform/testkit/NotificationRecorder.h"

namespace {

using namespace routingtest;
using zarn::model::OVUtilities;

std::vector<uint8_t> ids(std::initializer_list<uint32_t> list) {
    std::vector<uint8_t> b;
    for (uint32_t v : list) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + 4);
    }
    return b;
}

std::vector<uint8_t> range(double lo, double hi) {
    std::vector<uint8_t> b(16);
    std::memcpy(b.data(), &lo, 8);
    std::memcpy(b.data() + 8, &hi, 8);
    return b;
}

class OutputRows : public RoutingModel {
protected:
    void SetUp() override {
        RoutingModel::SetUp();
        zarn::model::testing::setKeyTablesForTesting(
            {{"modelUID", "'muid'"},           {"identify", "'REid'"},         {"prefix", "'REpx'"},
             {"refLevel", "'RErl'"},           {"trim", "'REtr'"},             {"unityGainMatch", "'REug'"},
             {"mainOutLevel", "'REl3'"},       {"mainOutMute", "'REm3'"},      {"mainOutDim", "'REm4'"},
             {"mainOutSum", "'REm5'"},         {"headPhone1Level", "'REl1'"},  {"headPhone1Mute", "'REm1'"},
             {"headPhone1Dim", "'REm6'"},      {"headPhone1Sum", "'REm7'"},    {"headPhone2Level", "'REl2'"},
             {"headPhone2Mute", "'REm2'"},     {"headPhone2Dim", "'REm8'"},    {"headPhone2Sum", "'REm9'"},
             {"SpeakerSetAssignment", "'RELD'"}, {"SpeakerSetAssignmentsCount", "'RELC'"},
             {"guiDisable", "'REGE'"},         {"SPDIFMirrorID", "'REs7'"}});
        OVAnalogIOSidebarViewController::setResetConfirmer([this] { return m_confirm; });
    }
    void TearDown() override {
        Event::setCurrent(Event(EventType::LeftMouseUp, Point{}, 0));
        OVAnalogIOSidebarViewController::setResetConfirmer(nullptr);
        OVUtilities::setDeviceDescriptionsForTesting(std::nullopt);
        RoutingModel::TearDown();
    }
    static void modifiers(uint64_t flags) { Event::setCurrent(Event(EventType::LeftMouseUp, Point{}, flags)); }
    // Analog outputs with the level list "+4 dBu" (0) / "-10 dBV" (1) in the given order of IDs,
    // a trim of -12 .. 0.
    Channels outputs(const std::shared_ptr<OVAudioDeviceModel>& d, int n, std::vector<uint32_t> levels = {0, 1}) {
        Channels out = channels(d, n, false, "A Line Out", 0);
        for (const auto& c : out) {
            std::vector<uint8_t> b;
            for (uint32_t id : levels) {
                const auto one = ids({id});
                b.insert(b.end(), one.begin(), one.end());
            }
            c->setPrimitiveValue("refLevelIDs", Value::bytes(b.data(), b.size()));
            c->setPrimitiveValue("refLevel", Value(0));
            c->setPrimitiveValue("trim", Value(-3.0));
            const auto r = range(-12, 0);
            c->setPrimitiveValue("trimValueRange", Value::bytes(r.data(), r.size()));
        }
        hw.putName(d->audioObjectID(), kBrevantPropertyAnalogIOTypeNameForID, 0, "+4 dBu");
        hw.putName(d->audioObjectID(), kBrevantPropertyAnalogIOTypeNameForID, 1, "-10 dBV");
        hw.putName(d->audioObjectID(), kBrevantPropertyAnalogIOTypeNameForID, 2, "Thru");
        return out;
    }
    std::shared_ptr<OVAudioDeviceModel> monitorDevice(UInt64 id) {
        auto d = device(id);
        for (const char* k : {"mainOutLevel", "headPhone1Level"}) d->setPrimitiveValue(k, Value(20));
        for (const char* k : {"mainOutMute", "mainOutDim", "mainOutSum", "headPhone1Mute", "headPhone1Dim"})
            d->setPrimitiveValue(k, Value(0));
        return d;
    }
    bool m_confirm = false;
};

TEST_F(OutputRows, ARowHoldsTheSectionsItsDeviceHas) {
    // Two analog outputs, five digital channels (the last pair has no right channel), main and
    // headphone outputs, and three cards of which only the third mirrors S/PDIF.
    auto d = monitorDevice(7);
    put(d, "analogOutChannels", outputs(d, 2));
    put(d, "digitalOutChannels", channels(d, 5, false, "A ADAT", 10, 3));
    for (UInt64 id : {20, 21, 22}) {
        auto card = device(id);
        d->ownedObjects().push_back(card);
        if (id == 22) card->setPrimitiveValue("SPDIFMirrorID", Value(0));
    }
    auto row = OVViewController::create<OVOutputTabRowViewController>();
    row->setDevice(d);
    ASSERT_EQ(row->analogOutputs().size(), 2u);
    ASSERT_NE(row->analogOutputSidebar(), nullptr);
    ASSERT_NE(row->speakerOutputs(), nullptr);
    EXPECT_EQ(row->digitalOutputSidebar(), nullptr);
    ASSERT_EQ(row->digitalOutputs().size(), 3u);
    EXPECT_EQ(row->digitalOutputs()[2]->channelRight(), nullptr);
    EXPECT_EQ(row->digitalOutputs()[2]->channelLabel->stringValue(), "ADAT 5");
    EXPECT_EQ(row->analogOutputs()[1]->channelLabel->stringValue(), "Line Out 2");
    // Left to right: sidebar, strips, speaker section, pairs.
    std::vector<double> xs = {row->analogOutputSidebar()->view()->frame().origin.x};
    for (const auto& s : row->analogOutputs()) xs.push_back(s->view()->frame().origin.x);
    xs.push_back(row->speakerOutputs()->view()->frame().origin.x);
    for (const auto& s : row->digitalOutputs()) xs.push_back(s->view()->frame().origin.x);
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_GT(xs[i], xs[i - 1]) << i;
    // Meters by index; indexes past the strips are ignored.
    row->setAnalogMeterValue(-6, 1);
    row->setAnalogMeterOver(true, 1);
    row->setAnalogMeterValue(-6, 2);
    row->setDigitalMeterValue(-12, -12, 2);
    row->setDigitalMeterValue(-12, -12, 3);
    EXPECT_EQ(row->analogOutputs()[1]->levelMeter->soundLevelInDBFS(), -6.0);
    EXPECT_TRUE(row->analogOutputs()[1]->levelMeter->over());
    EXPECT_EQ(row->analogOutputs()[1]->levelMeterValue->doubleValue(), -6.0);
    EXPECT_EQ(row->digitalOutputs()[2]->leftLevelMeter->soundLevelInDBFS(), -12.0);
    EXPECT_EQ(row->digitalOutputs()[2]->rightLevelMeter->soundLevelInDBFS(), OVAudioMeterView::kFloorLevel);
    // The row's hold modes and the clearing of the peaks reach every strip, analog and digital.
    row->setDigitalMeterValue(-12, -12, 0);
    const std::vector<OVAudioMeterView*> meters = {
        row->analogOutputs()[0]->levelMeter.get(), row->analogOutputs()[1]->levelMeter.get(),
        row->digitalOutputs()[0]->leftLevelMeter.get(), row->digitalOutputs()[0]->rightLevelMeter.get(),
        row->digitalOutputs()[2]->leftLevelMeter.get()};
    EXPECT_EQ(meters[1]->peakLevelInDBFS(), -6.0);
    EXPECT_EQ(meters[3]->peakLevelInDBFS(), -12.0);
    row->setMeterPeakHold(2);
    row->setMeterOverHold(2);
    row->clearMeterPeaks();
    for (size_t i = 0; i < meters.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(meters[i]->holdPeakInfinite());
        EXPECT_TRUE(meters[i]->holdOverInfinite());
        EXPECT_EQ(meters[i]->peakLevelInDBFS(), OVAudioMeterView::kFloorLevel);
    }

    // The second card mirrors: the sidebar shows its chooser only.
    d->ownedObjects()[1]->setPrimitiveValue("SPDIFMirrorID", Value(0));
    auto d2 = std::static_pointer_cast<OVAudioDeviceModel>(d->ownedObjects()[1]);
    d2->setPrimitiveValue("SPDIFMirrorIDs", Value::bytes(ids({0, 1}).data(), 8));
    hw.putName(d2->audioObjectID(), kBrevantPropertySPDIFMirrorNameForID, 0, "Optical 1-2");
    hw.putName(d2->audioObjectID(), kBrevantPropertySPDIFMirrorNameForID, 1, "Optical 3-4");
    auto mirrored = OVViewController::create<OVOutputTabRowViewController>();
    mirrored->setDevice(d);
    ASSERT_NE(mirrored->digitalOutputSidebar(), nullptr);
    EXPECT_TRUE(mirrored->digitalOutputSidebar()->sPDIF12MirrorsPopup->isHidden());
    EXPECT_FALSE(mirrored->digitalOutputSidebar()->sPDIF34MirrorsPopup->isHidden());
    // Choosing the pair it mirrors writes that card's choice once, and nothing else.
    auto& mirrors = *mirrored->digitalOutputSidebar()->sPDIF34MirrorsPopup;
    ASSERT_EQ(mirrors.itemTitles(), (std::vector<std::string>{"Optical 1-2", "Optical 3-4"}));
    EXPECT_EQ(mirrors.titleOfSelectedItem(), "Optical 1-2");
    hw.writes.clear();
    ASSERT_TRUE(mirrors.selectItemWithTitle("Optical 3-4"));
    mirrors.sendAction(mirrors.action(), mirrors.target());
    ASSERT_EQ(hw.writes.size(), 1u);
    EXPECT_EQ(hw.writes[0].key.selector, kBrevantPropertySPDIFMirrorID);
    EXPECT_EQ(hw.writes[0].key.id, d2->audioObjectID());
    uint32_t chosen = 99;
    ASSERT_GE(hw.writes[0].bytes.size(), 4u);
    std::memcpy(&chosen, hw.writes[0].bytes.data(), 4);
    EXPECT_EQ(chosen, 1u);

    // Only a main level and no output channels: no speaker section. Only a second headphone and
    // two digital outputs: one, first in its row.
    auto bare = device(8);
    bare->setPrimitiveValue("mainOutLevel", Value(0));
    auto none = OVViewController::create<OVOutputTabRowViewController>();
    none->setDevice(bare);
    EXPECT_EQ(none->speakerOutputs(), nullptr);
    EXPECT_EQ(none->analogOutputSidebar(), nullptr);
    auto phones = device(9);
    phones->setPrimitiveValue("headPhone2Level", Value(0));
    put(phones, "digitalOutChannels", channels(phones, 2, false, "B SPDIF", 0));
    auto second = OVViewController::create<OVOutputTabRowViewController>();
    second->setDevice(phones);
    ASSERT_NE(second->speakerOutputs(), nullptr);
    EXPECT_EQ(second->speakerOutputs()->view()->frame().origin.x, 0.0);
}

TEST_F(OutputRows, ShowingTheStripsWritesNothingAndALevelIsCopiedByTitle) {
    auto d = device(7);
    d->setPrimitiveValue("deviceUID", Value("out-" + std::to_string(::getpid())));
    Channels out = outputs(d, 3);
    // The second output lists its levels the other way round; the third has "Thru" instead of "-10 dBV".
    out[1]->setPrimitiveValue("refLevelIDs", Value::bytes(ids({1, 0}).data(), 8));
    out[2]->setPrimitiveValue("refLevelIDs", Value::bytes(ids({0, 2}).data(), 8));
    put(d, "analogOutChannels", out);
    test::NotificationRecorder modified("DocumentModified");
    modifiers(AlternateKeyMask);  // held all through the build
    auto row = OVViewController::create<OVOutputTabRowViewController>();
    row->setDevice(d);
    ASSERT_EQ(row->analogOutputs().size(), 3u);
    EXPECT_TRUE(hw.writes.empty());
    EXPECT_EQ(modified.count("DocumentModified"), 0u);
    auto& first = *row->analogOutputs()[0];
    EXPECT_EQ(first.analogRefLevelPopup->itemTitles(), (std::vector<std::string>{"+4 dBu", "-10 dBV"}));
    EXPECT_EQ(row->analogOutputs()[1]->analogRefLevelPopup->itemTitles(), (std::vector<std::string>{"-10 dBV", "+4 dBu"}));
    EXPECT_EQ(row->analogOutputs()[1]->analogRefLevelPopup->titleOfSelectedItem(), "+4 dBu");

    // The unit changes output 1's level while Option happens to be down: only its pop-up follows.
    out[0]->setValue("refLevel", Value(1));
    EXPECT_EQ(first.analogRefLevelPopup->titleOfSelectedItem(), "-10 dBV");
    EXPECT_EQ(out[1]->valueForKey("refLevel").intValue(), 0);
    hw.writes.clear();

    // The user Option-chooses "-10 dBV" on output 1: output 2 gets its own item (ID 1, at its first
    // place, not the sender's second), output 3, which has none, keeps its level.
    ASSERT_TRUE(first.analogRefLevelPopup->selectItemWithTitle("+4 dBu"));
    first.analogRefLevelPopup->sendAction(first.analogRefLevelPopup->action(), first.analogRefLevelPopup->target());
    ASSERT_TRUE(first.analogRefLevelPopup->selectItemWithTitle("-10 dBV"));
    first.analogRefLevelPopup->sendAction(first.analogRefLevelPopup->action(), first.analogRefLevelPopup->target());
    EXPECT_EQ(out[0]->valueForKey("refLevel").intValue(), 1);
    EXPECT_EQ(out[1]->valueForKey("refLevel").intValue(), 1);
    EXPECT_EQ(row->analogOutputs()[1]->analogRefLevelPopup->titleOfSelectedItem(), "-10 dBV");
    EXPECT_EQ(out[2]->valueForKey("refLevel").intValue(), 0);
    for (const auto& w : writesTo(kbREvantPropertyAnalogIOType)) {
        uint32_t v = 0;
        std::memcpy(&v, w.bytes.data(), 4);
        EXPECT_NE(v, 2u) << "a position was written as an option ID";
    }
    // Without Option the choice stays with its strip.
    modifiers(0);
    ASSERT_TRUE(first.analogRefLevelPopup->selectItemWithTitle("+4 dBu"));
    first.analogRefLevelPopup->sendAction(first.analogRefLevelPopup->action(), first.analogRefLevelPopup->target());
    EXPECT_EQ(out[0]->valueForKey("refLevel").intValue(), 0);
    EXPECT_EQ(out[1]->valueForKey("refLevel").intValue(), 1);
}

TEST_F(OutputRows, UnityGainThruAndTheTrimsSidebar) {
    auto d = device(7);
    const std::string uid = "trims-out-" + std::to_string(::getpid()) + "-" +
                            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    d->setPrimitiveValue("deviceUID", Value(uid));
    Channels out = outputs(d, 3, {0, 2});
    out[0]->setPrimitiveValue("unityGainMatch", Value(0));
    out[1]->setPrimitiveValue("unityGainMatch", Value(1));
    out[2]->setPrimitiveValue("unityGainMatch", Value(0));
    out[2]->setPrimitiveValue("refLevel", Value(2));  // Thru
    put(d, "analogOutChannels", out);
    auto row = OVViewController::create<OVOutputTabRowViewController>();
    row->setDevice(d);
    auto& sidebar = *row->analogOutputSidebar();
    auto& plain = *row->analogOutputs()[0];
    auto& unity = *row->analogOutputs()[1];
    auto& thru = *row->analogOutputs()[2];
    // First use of the device: the trims start hidden, the button offers to show them.
    EXPECT_EQ(sidebar.showHideTrimsButton->title(), "Show\nTrims");
    EXPECT_TRUE(plain.trimControl->isHidden());
    EXPECT_FALSE(sidebar.label1->isHidden());
    EXPECT_TRUE(sidebar.label2->isHidden());
    EXPECT_TRUE(OVUtilities::getBooleanUserPreference(OVAnalogOutputSidebarViewController::kPreferencePrefix + uid, true,
                                                      &UserDefaults::standard()) == false);

    sidebar.showHideTrimsButton->performClick();
    EXPECT_EQ(sidebar.showHideTrimsButton->title(), "Hide\nTrims");
    EXPECT_TRUE(OVUtilities::getBooleanUserPreference(OVAnalogOutputSidebarViewController::kPreferencePrefix + uid, false,
                                                      &UserDefaults::standard()));
    // Unity gain off: slider and field; on: field disabled, slider hidden; "Thru": neither, and no
    // unity-gain button.
    EXPECT_FALSE(plain.trimControl->isHidden());
    EXPECT_TRUE(plain.trimValue->isEnabled());
    EXPECT_FALSE(plain.unityGainButton->isHidden());
    EXPECT_TRUE(unity.trimControl->isHidden());
    EXPECT_FALSE(unity.trimValue->isHidden());
    EXPECT_FALSE(unity.trimValue->isEnabled());
    EXPECT_TRUE(thru.trimControl->isHidden());
    EXPECT_TRUE(thru.trimValue->isHidden());
    EXPECT_TRUE(thru.unityGainButton->isHidden());
    // The slider's range -12 .. 0 reads one decimal.
    EXPECT_EQ(plain.trimValueFormatter->minimum().doubleValue(), -12.0);
    EXPECT_EQ(plain.trimControl->doubleValue(), -3.0);
    // Turning unity gain off on output 2 gives it its slider back.
    unity.unityGainButton->performClick();
    EXPECT_EQ(out[1]->valueForKey("unityGainMatch").intValue(), 0);
    EXPECT_FALSE(unity.trimControl->isHidden());
    EXPECT_TRUE(unity.trimValue->isEnabled());
    unity.unityGainButton->performClick();

    // A cancelled reset changes nothing; a confirmed one turns unity gain off and the trims to 0.
    hw.writes.clear();
    m_confirm = false;
    sidebar.resetTrimsButton->performClick();
    EXPECT_TRUE(hw.writes.empty());
    m_confirm = true;
    sidebar.resetTrimsButton->performClick();
    for (const auto& c : out) EXPECT_EQ(c->valueForKey("trim").doubleValue(), 0.0);
    EXPECT_EQ(out[1]->valueForKey("unityGainMatch").intValue(), 0);
    EXPECT_FALSE(unity.trimControl->isHidden());

    // Shown before: a new row of the device keeps the title as loaded and its trims shown.
    auto again = OVViewController::create<OVOutputTabRowViewController>();
    again->setDevice(d);
    EXPECT_EQ(again->analogOutputSidebar()->showHideTrimsButton->title(), "Hide\nTrims");
    EXPECT_FALSE(again->analogOutputs()[0]->trimControl->isHidden());

    // An output without a trim: hidden for good, and a reset writes nothing to it.
    auto other = device(8);
    Channels plainOut = channels(other, 1, false, "B Out", 0);
    put(other, "analogOutChannels", plainOut);
    auto noTrims = OVViewController::create<OVOutputTabRowViewController>();
    noTrims->setDevice(other);
    EXPECT_TRUE(noTrims->analogOutputSidebar()->resetTrimsButton->isHidden());
    EXPECT_TRUE(noTrims->analogOutputs()[0]->trimNotAvailable);
    hw.writes.clear();
    noTrims->onResetTrimsClicked();
    EXPECT_TRUE(hw.writes.empty());
}

TEST_F(OutputRows, TheSpeakerSectionLaysOutBindsAndLinks) {
    OVRegisterSpeakerOutputTransformers();
    // The knob shows an attenuation as a negative level and back, over the whole range.
    auto knob = ValueTransformer::named("SpeakerOutputKnobValueTransformer");
    ASSERT_TRUE(knob);
    EXPECT_EQ(knob->transform(Value(0))->intValue(), 0);
    for (int v = -64; v <= 0; ++v) {
        const auto model = knob->reverse(Value(v));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->unsignedIntValue(), unsigned(-v));
        EXPECT_EQ(knob->transform(*model)->intValue(), v);
    }
    struct Mask {
        unsigned mask;
        bool knobEnabled, muteEnabled, sumEnabled;
    };
    for (const Mask m : {Mask{0, true, true, true}, Mask{1, false, true, true}, Mask{2, false, false, false},
                         Mask{8, true, true, false}}) {
        EXPECT_EQ(ValueTransformer::named("SpeakerOutputKnobEnableTransformer")->transform(Value(m.mask))->boolValue(),
                  m.knobEnabled) << m.mask;
        EXPECT_EQ(ValueTransformer::named("SpeakerOutputEnableTransformer")->transform(Value(m.mask))->boolValue(),
                  m.muteEnabled) << m.mask;
        EXPECT_EQ(ValueTransformer::named("SpeakerOutputSumToMonoEnableTransformer")->transform(Value(m.mask))->boolValue(),
                  m.sumEnabled) << m.mask;
    }

    // Main and headphone 1 with all three switches: no narrowing; headphone 1 below main, the top
    // slot empty.
    auto d = monitorDevice(7);
    d->setPrimitiveValue("headPhone1Sum", Value(0));
    d->setPrimitiveValue("guiDisable", Value(0));
    d->setPrimitiveValue("SpeakerSetAssignmentsCount", Value(2));
    d->setPrimitiveValue("SpeakerSetAssignment", Value(1));
    put(d, "analogOutChannels", outputs(d, 2));
    auto speaker = OVViewController::create<OVSpeakerOutputViewController>();
    const double width = speaker->view()->frame().width();
    speaker->setDevice(d);
    EXPECT_EQ(speaker->view()->frame().width(), width);
    EXPECT_EQ(speaker->headphone1View->frame().origin.y, 0.0);
    EXPECT_EQ(speaker->mainOutputView->frame().origin.y, 92.0);
    EXPECT_EQ(speaker->headphone2View->superview(), nullptr);
    EXPECT_EQ(speaker->mainOutputLevel->intValue(), -20);
    EXPECT_EQ(speaker->mainOutputLevel->minimumValue().intValue(), -64);
    EXPECT_EQ(speaker->mainOutputLevel->maximumValue().intValue(), 0);
    EXPECT_TRUE(speaker->mainOutputLevel->isEnabled());
    EXPECT_TRUE(speaker->headphone2OutputMuteButton->isHidden());
    // Two speaker sets: A and B enabled, C off; A lit as the unit has it.
    EXPECT_TRUE(speaker->speakerSetButtonB->isEnabled());
    EXPECT_FALSE(speaker->speakerSetButtonC->isEnabled());
    EXPECT_EQ(speaker->speakerSetButtonA->state(), 1);
    EXPECT_EQ(speaker->speakerSetButtonC->state(), 0);

    // A plain click on B: B alone; a Command-click on A with B on: the sum of both.
    speaker->speakerSetButtonB->performClick();
    EXPECT_EQ(d->valueForKey("SpeakerSetAssignment").intValue(), 2);
    EXPECT_EQ(speaker->speakerSetButtonA->state(), 0);
    EXPECT_EQ(speaker->speakerSetButtonB->state(), 1);
    modifiers(CommandKeyMask);
    speaker->speakerSetButtonA->performClick();
    EXPECT_EQ(d->valueForKey("SpeakerSetAssignment").intValue(), 3);
    // Command-clicking the only lit set off: nothing written, the buttons show the model again.
    d->setPrimitiveValue("SpeakerSetAssignment", Value(2));
    speaker->updateSpeakerAssignmentButtonState();
    hw.writes.clear();
    speaker->speakerSetButtonB->performClick();
    EXPECT_TRUE(writesTo(kBrevantPropertySpeakerSetAssignment).empty());
    EXPECT_EQ(speaker->speakerSetButtonB->state(), 1);
    modifiers(0);
    // The unit's own change of the set count follows.
    d->setValue("SpeakerSetAssignmentsCount", Value(3));
    EXPECT_TRUE(speaker->speakerSetButtonC->isEnabled());

    // Option on headphone 1's dim: main follows, headphone 2 (which the device lacks) is left alone.
    hw.writes.clear();
    modifiers(AlternateKeyMask);
    speaker->headphone1OutputDimButton->performClick();
    EXPECT_EQ(d->valueForKey("headPhone1Dim").intValue(), 1);
    EXPECT_EQ(d->valueForKey("mainOutDim").intValue(), 1);
    EXPECT_TRUE(writesTo(kBrevantPropertyHeadphone2Dim).empty());
    // Without Option only the clicked switch changes.
    modifiers(0);
    speaker->mainOutputMuteButton->performClick();
    EXPECT_EQ(d->valueForKey("mainOutMute").intValue(), 1);
    EXPECT_EQ(d->valueForKey("headPhone1Mute").intValue(), 0);
    // The unit disables the main output's controls.
    d->setValue("guiDisable", Value(2));
    EXPECT_FALSE(speaker->mainOutputMuteButton->isEnabled());
    EXPECT_FALSE(speaker->mainOutputLevel->isEnabled());

    // Only a main output, with a mute: one slot left empty below it, the groups narrowed by 76.
    auto onlyMain = device(8);
    onlyMain->setPrimitiveValue("mainOutLevel", Value(0));
    onlyMain->setPrimitiveValue("mainOutMute", Value(0));
    put(onlyMain, "analogOutChannels", outputs(onlyMain, 1));
    auto small = OVViewController::create<OVSpeakerOutputViewController>();
    small->setDevice(onlyMain);
    EXPECT_EQ(small->mainOutputView->frame().origin.y, 92.0);
    EXPECT_EQ(small->view()->frame().width(), width - 76);
    EXPECT_TRUE(small->speakerSetButtonA->isHidden());
    // No analog outputs at all: main controls disabled, nothing bound, narrowed by 114.
    auto noOut = device(9);
    noOut->setPrimitiveValue("mainOutLevel", Value(0));
    noOut->setPrimitiveValue("mainOutMute", Value(0));
    put(noOut, "digitalOutChannels", channels(noOut, 2, false, "C SPDIF", 0));
    auto digitalOnly = OVViewController::create<OVSpeakerOutputViewController>();
    digitalOnly->setDevice(noOut);
    EXPECT_FALSE(digitalOnly->mainOutputLevel->isEnabled());
    EXPECT_FALSE(digitalOnly->speakerOutputsPopup->isEnabled());
    EXPECT_FALSE(digitalOnly->mainOutputMuteButton->isEnabled());
    EXPECT_EQ(digitalOnly->view()->frame().width(), width - 114);
    EXPECT_EQ(digitalOnly->mainOutputLevel->infoForBinding("value"), nullptr);
}

TEST_F(OutputRows, TheTabBuildsRowsForASelectionAndFourBlankRowsForNone) {
    Dict description;
    description.set("modelUID", Value("AppleUSBAudioDevice:Test"));
    description.set("hasOutput", Value("TRUEPREDICATE"));
    OVUtilities::setDeviceDescriptionsForTesting(Value::Array{Value(description)});
    auto tab = OVViewController::create<OVOutputTabViewController>();
    // None, again and again: four blank rows each time, never more.
    for (int i = 0; i < 3; ++i) {
        tab->setTabContext(nullptr);
        ASSERT_EQ(tab->rows().size(), 4u);
        EXPECT_EQ(tab->leftAnchorScrollView->documentView()->subviews().size(), 4u);
        EXPECT_EQ(tab->totalHeight(), 4 * 270.0);
    }
    tab->setTabContext(std::make_shared<std::vector<std::shared_ptr<Object>>>());
    EXPECT_EQ(tab->rows().size(), 4u);

    // Two devices of one system and one of another model (blank) between them.
    auto system = monitorDevice(7);
    auto other = device(8, "AppleUSBAudioDevice:Other");
    put(system, "analogOutChannels", outputs(system, 2));
    system->setSystemDevice(system);
    other->setSystemDevice(system);
    auto selection = std::make_shared<std::vector<std::shared_ptr<Object>>>(
        std::vector<std::shared_ptr<Object>>{system, other});
    tab->setTabContext(selection);
    ASSERT_EQ(tab->rows().size(), 2u);
    auto row = std::dynamic_pointer_cast<OVOutputTabRowViewController>(tab->rows()[0]);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<OVDeviceBlankRowViewController>(tab->rows()[1]), nullptr);
    EXPECT_EQ(tab->leftAnchorScrollView->documentView()->subviews().size(), 2u);
    EXPECT_EQ(tab->rows()[1]->view()->frame().origin.y, 270.0);
    // The same selection again: rebuilt, not stacked.
    tab->setTabContext(selection);
    EXPECT_EQ(tab->rows().size(), 2u);
    EXPECT_EQ(tab->mainScrollView->documentView()->subviews().size(), 2u);
    EXPECT_EQ(tab->totalHeight(), 540.0);
}

}  // namespace
