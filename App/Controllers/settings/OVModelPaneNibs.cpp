// The interface builders of the other models' Device Settings and System Setup panes (the
// two-channel unit, the Marquel interfaces, the one-channel unit and the card systems). Panes are
// 270 points high as the anchors; y runs up from the bottom.
#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/settings/OVBinorPanes.h"
#include "App/Controllers/settings/OVInsertLabelViewController.h"
#include "App/Controllers/settings/OVMarquelPanes.h"
#include "App/Controllers/settings/OVPaneNibParts.h"
#include "App/Controllers/settings/OVSorvithPanes.h"
#include "App/controls/OVSegmentView.h"
#include "App/controls/OVUtilitiesViews.h"
#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/Matrix.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace {

using namespace ovpane;

void binorNibs() {
    NibRegistry::add(OVBinorIITouchAssignmentViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVBinorIITouchAssignmentViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 250, kPaneHeight});
        label(ctx, *v, "Touch Keys", Rect{12, 236, 226, 16}, true);
        label(ctx, *v, "Left", Rect{12, 212, 226, 14});
        owner.leftPopUpButton = popup(ctx, *v, owner, Rect{12, 186, 226, 22}, "itemLeftSelected:");
        label(ctx, *v, "Right", Rect{12, 156, 226, 14});
        owner.rightPopUpButton = popup(ctx, *v, owner, Rect{12, 130, 226, 22}, "itemRightSelected:");
        owner.setView(v);
    });
    NibRegistry::add(OVDeviceBinorSettingsViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDeviceBinorSettingsViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 430, kPaneHeight});
        label(ctx, *v, "Settings", Rect{12, 236, 406, 16}, true);
        label(ctx, *v, "Meter Display", Rect{12, 212, 180, 14});
        owner.meterDisplayMode = popup(ctx, *v, owner, Rect{12, 186, 180, 22}, "selectMeterDisplayMode:",
                                       {{"Fixed", 0}, {"Follow Selection", 1}});
        label(ctx, *v, "Overload Hold", Rect{12, 158, 180, 14});
        owner.overHoldMode = popup(ctx, *v, owner, Rect{12, 132, 180, 22}, "selectOverHoldMode:",
                                   {{"Off", 0}, {"2 Seconds", 1}, {"Until Cleared", 2}});
        label(ctx, *v, "Mic Gain Range", Rect{12, 104, 180, 14});
        owner.micGainMode = popup(ctx, *v, owner, Rect{12, 78, 180, 22}, "selectMicGainMode:",
                                  {{"Full Range", 0}, {"Limited Range", 1}});
        label(ctx, *v, "With Output Mute Engaged", Rect{214, 212, 204, 14});
        owner.speakerMuteWhenOutMuteIsEngated =
            checkBox(ctx, *v, owner, Rect{214, 190, 204, 18}, "Mute Speakers", "selectMuteState:");
        owner.headphoneMuteWhenOutMuteIsEngated =
            checkBox(ctx, *v, owner, Rect{214, 168, 204, 18}, "Mute Headphones", "selectMuteState:");
        label(ctx, *v, "With Output Mute Not Engaged", Rect{214, 140, 204, 14});
        owner.speakerMuteWhenOutMuteIsNotEngated =
            checkBox(ctx, *v, owner, Rect{214, 118, 204, 18}, "Mute Speakers", "selectMuteState:");
        owner.headphoneMuteWhenOutMuteIsNotEngated =
            checkBox(ctx, *v, owner, Rect{214, 96, 204, 18}, "Mute Headphones", "selectMuteState:");
        const Font arial = zarn::model::OVUtilitiesViews::OVFontWithName("Arial", 11);
        for (const auto& box : {owner.speakerMuteWhenOutMuteIsEngated, owner.headphoneMuteWhenOutMuteIsEngated,
                                owner.speakerMuteWhenOutMuteIsNotEngated, owner.headphoneMuteWhenOutMuteIsNotEngated})
            box->setFont(arial);
        owner.setView(v);
    });
}

void marquelNibs() {
    NibRegistry::add(OVDeviceMarquelSettingsViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDeviceMarquelSettingsViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 600, kPaneHeight});
        label(ctx, *v, "Settings", Rect{12, 240, 576, 16}, true);
        const std::vector<std::pair<const char*, long>> formats = {{"ADAT", 0}, {"S/PDIF", 1}};
        auto column = [&](double x, double y, const char* title, const char* action,
                          std::vector<std::pair<const char*, long>> items) {
            label(ctx, *v, title, Rect{x, y + 26, 180, 14});
            return popup(ctx, *v, owner, Rect{x, y, 180, 22}, action, std::move(items));
        };
        owner.opticalInFormat = column(12, 188, "Optical In", "selectMode:", formats);
        owner.opticalOutFormat = column(12, 136, "Optical Out", "selectMode:", formats);
        owner.cdMode = column(12, 84, "CD Mode", "selectMode:", {{"Off", 0}, {"On", 1}});
        owner.SRCSelect = column(210, 188, "Sample Rate Converter", "selectMode:",
                                 {{"Off", 0}, {"S/PDIF In", 1}, {"S/PDIF Out", 2}, {"AES In", 3}});
        owner.SRCRate = column(210, 136, "Converter Rate", "selectMode:",
                               {{"44.1 kHz", 0}, {"48 kHz", 1}, {"88.2 kHz", 2}, {"96 kHz", 3}});
        owner.wordClockOutMode = column(210, 84, "Word Clock Out", "selectMode:", {{"1x", 0}, {"1/2x", 1}, {"1/4x", 2}});
        owner.ioAllocation = column(408, 188, "IO Allocation", "setIOAllocation:",
                                    {{"Standard", 0}, {"Extra Inputs", 1}, {"Extra Outputs", 2}});
        owner.meterDisplayMode = column(408, 136, "Meter Display", "selectMode:", {{"Fixed", 0}, {"Follow Selection", 1}});
        owner.overHoldMode = column(408, 84, "Overload Hold", "selectMode:",
                                    {{"Off", 0}, {"2 Seconds", 1}, {"Until Cleared", 2}});
        owner.setView(v);
    });
    NibRegistry::add(OVMarquel2WordClockTerminationViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVMarquel2WordClockTerminationViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 180, kPaneHeight});
        label(ctx, *v, "Word Clock", Rect{12, 240, 156, 16}, true);
        owner.wordClockTerminationButton =
            checkBox(ctx, *v, owner, Rect{12, 210, 156, 18}, "75 Ohm Termination", "selectWordClockTermination:");
        owner.setView(v);
    });
    NibRegistry::add(OVMarquel2TouchAssignmentViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVMarquel2TouchAssignmentViewController&>(o);
        // Wide enough for the longest function with its output ("... From Software > Guitar 2").
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 400, kPaneHeight});
        label(ctx, *v, "Touch Keys", Rect{12, 240, 376, 16}, true);
        static constexpr const char* kActions[] = {"popupButtonASelected:", "popupButtonBSelected:",
                                                   "popupButtonCSelected:", "popupButtonDSelected:"};
        for (size_t k = 0; k < OVTetrelTouchAssignmentViewController::kKeys; ++k) {
            const double y = 204 - 32.0 * double(k);
            label(ctx, *v, std::string(1, char('A' + k)), Rect{12, y + 3, 16, 16}, true);
            auto p = popup(ctx, *v, owner, Rect{32, y, 356, 22}, kActions[k]);
            fillGroups(*p, {{"None", 0}},
                       {{"Mute", outputs(1)},
                        {"Dim", outputs(4)},
                        {"Sum to Mono", outputs(7)},
                        {"Engage Speaker Set", {{"Speaker Set A", 10}, {"Speaker Set B", 11}, {"Speaker Set C", 12}}},
                        {"Toggle Guitar Out Thru - From Software", {{"Guitar 1", 15}, {"Guitar 2", 16}}}},
                       {{"Next Speaker Set", 13}, {"Clear Meters", 14}});
            p->selectItemAtIndex(0);
            owner.popUpButtons[k] = p;
        }
        owner.setView(v);
    });
    NibRegistry::add(OVMarquel2TalkbackSettingViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVMarquel2TalkbackSettingViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 200, kPaneHeight});
        label(ctx, *v, "Talkback", Rect{12, 240, 176, 16}, true);
        label(ctx, *v, "Microphone", Rect{12, 216, 176, 14});
        owner.talkbackSourceSelect = popup(ctx, *v, owner, Rect{12, 190, 176, 22}, "talkbackSourceSelected:",
                                           {{"Built-in Mic", 0}, {"Input 1", 1}, {"Input 2", 2}});
        label(ctx, *v, "Send To", Rect{12, 160, 176, 14});
        auto output = [&](double y, const char* title, long bit) {
            auto b = checkBox(ctx, *v, owner, Rect{12, y, 176, 18}, title, "talkbackOutputSelected:");
            b->setTag(bit);
            return b;
        };
        owner.talkbackOutput_Headphone1Button = output(138, "Headphones 1", 1);
        owner.talkbackOutput_Headphone2Button = output(116, "Headphones 2", 2);
        owner.talkbackOutput_Line9_10Button = output(94, "Line 9-10", 4);
        owner.setView(v);
    });
    NibRegistry::add(OVMarquel2OpticalFormatViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVMarquel2OpticalFormatViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 200, kPaneHeight});
        label(ctx, *v, "Optical", Rect{12, 240, 176, 16}, true);
        const std::vector<std::pair<const char*, long>> formats = {{"ADAT", 0}, {"S/MUX", 1}, {"S/PDIF", 2}};
        owner.port1OpticalFormatLabel = label(ctx, *v, "Port 1", Rect{12, 216, 176, 14});
        owner.port1OpticalFormatPopup = popup(ctx, *v, owner, Rect{12, 190, 176, 22}, "selectPort1OpticalFormat:", formats);
        owner.port2OpticalFormatLabel = label(ctx, *v, "Port 2", Rect{12, 164, 176, 14});
        owner.port2OpticalFormatPopup = popup(ctx, *v, owner, Rect{12, 138, 176, 22}, "selectPort2OpticalFormat:", formats);
        // A rule between the ports and the allocation, hidden with it.
        owner.ioAllocationLabelBox = ctx.make<Box>(Rect{12, 120, 176, 2});
        owner.ioAllocationLabelBox->setBoxType(BoxType::Separator);
        v->addSubview(owner.ioAllocationLabelBox);
        owner.ioAllocationLabel = label(ctx, *v, "IO Allocation", Rect{12, 96, 176, 14});
        owner.ioAllocationPopup = popup(ctx, *v, owner, Rect{12, 70, 176, 22}, "selectIOAllocation:",
                                        {{"Standard", 0}, {"Extra Inputs", 1}, {"Extra Outputs", 2}});
        owner.setView(v);
    });
    NibRegistry::add(OVUnaroChannelFormatSelectionViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVUnaroChannelFormatSelectionViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 200, kPaneHeight});
        label(ctx, *v, "Channel Format", Rect{12, 240, 176, 16}, true);
        owner.channelSelectionPopup = popup(ctx, *v, owner, Rect{12, 210, 176, 22}, "selectChannelFormat:");
        owner.setView(v);
    });
}

// A pane of one titled pop-up.
template <class Owner>
void popUpPane(const char* nibName, const char* title, std::shared_ptr<PopUpButton> Owner::*popUpMember,
               const char* action, std::vector<std::pair<const char*, long>> items = {}) {
    NibRegistry::add(nibName, [=](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<Owner&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 180, kPaneHeight});
        label(ctx, *v, title, Rect{12, 240, 156, 16}, true);
        owner.*popUpMember = popup(ctx, *v, owner, Rect{12, 210, 156, 22}, action, items);
        owner.setView(v);
    });
}

void sorvithNibs() {
    NibRegistry::add(OVDeviceMetersViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDeviceMetersViewController&>(o);
        // Sixteen rows: the fixed layout's most (four kinds of four blocks of 8).
        constexpr size_t kRows = 16;
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 300, kPaneHeight + 130});
        label(ctx, *v, "Meter Banks", Rect{12, kPaneHeight + 100, 276, 16}, true);
        // The banks' numbers just above their columns.
        label(ctx, *v, "1", Rect{152, kPaneHeight + 66, 40, 14});
        label(ctx, *v, "2", Rect{202, kPaneHeight + 66, 40, 14});
        auto matrix = [&](double x, double width, MatrixMode mode, Matrix::CellMaker make, const char* action) {
            auto m = std::make_shared<Matrix>(Rect{x, 12, width, 20.0 * kRows}, mode, kRows, 1, std::move(make));
            m->setCellSize(Size{width, 18});
            m->setIntercellSpacing(Size{0, 2});
            m->setTarget(owner.shared_from_this());
            m->setAction(action);
            v->addSubview(m);
            return m;
        };
        auto labelCell = [] {
            auto c = std::make_shared<TextFieldCell>();
            c->setFont(Font::systemFont(Font::smallSystemFontSize()));
            return std::static_pointer_cast<Cell>(c);
        };
        auto radioCell = [] {
            auto c = std::make_shared<ButtonCell>();
            c->setButtonType(ButtonType::Radio);
            c->setTitle("");
            return std::static_pointer_cast<Cell>(c);
        };
        owner.LabelsMatrix = matrix(12, 130, MatrixMode::List, labelCell, "");
        owner.meterBank1Matrix = matrix(150, 40, MatrixMode::Radio, radioCell, "selectMeterBank1:");
        owner.meterBank2Matrix = matrix(200, 40, MatrixMode::Radio, radioCell, "selectMeterBank2:");
        owner.setView(v);
    });
    NibRegistry::add(OVDeviceAudioSystemViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDeviceAudioSystemViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 150, kPaneHeight});
        label(ctx, *v, "Interface Mode", Rect{12, 240, 126, 16}, true);
        owner.audioSystemIcon = ctx.make<ImageView>(Rect{12, 100, 126, 126});
        owner.audioSystemIcon->setToolTip(OVDeviceAudioSystemViewController::kToolTip);
        v->addSubview(owner.audioSystemIcon);
        owner.setView(v);
    });
    NibRegistry::add(OVDeviceOpticalFormatViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDeviceOpticalFormatViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 180, kPaneHeight});
        label(ctx, *v, "Optical Format", Rect{12, 240, 156, 16}, true);
        const std::vector<std::pair<const char*, long>> formats = {{"ADAT/SMUX", 0}, {"SPDIF", 1}};
        owner.card1OpticalFormatLabel = label(ctx, *v, "Card 1", Rect{12, 216, 156, 14});
        owner.card1OpticalFormatPopup = popup(ctx, *v, owner, Rect{12, 190, 156, 22}, "selectCard1OpticalFormat:", formats);
        owner.card2OpticalFormatLabel = label(ctx, *v, "Card 2", Rect{12, 164, 156, 14});
        owner.card2OpticalFormatPopup = popup(ctx, *v, owner, Rect{12, 138, 156, 22}, "selectCard2OpticalFormat:", formats);
        owner.setView(v);
    });
    popUpPane(OVDeviceKV31HRViewController::kNibName, "Dither", &OVDeviceKV31HRViewController::kv31HRPopup,
              "selectKV31HR:");
    popUpPane(OVDeviceVosk192EmulationViewController::kNibName, "Emulation",
              &OVDeviceVosk192EmulationViewController::vosk192EmulationPopup, "selectVosk192Emulation:",
              {{"Off", 0}, {"On", 1}});
    popUpPane(OVDeviceSpecificTypeViewController::kNibName, "Converter",
              &OVDeviceSpecificTypeViewController::deviceSpecificTypePopUp, "selectDeviceType:",
              {{"Type 1", 0}, {"Type 2", 1}});
    NibRegistry::add(OVSystemSorvithSetupViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVSystemSorvithSetupViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 200, kPaneHeight});
        label(ctx, *v, "Sorvith", Rect{12, 240, 176, 16}, true);
        label(ctx, *v, "VBus Channels", Rect{12, 216, 176, 14});
        owner.vBusPopup = popup(ctx, *v, owner, Rect{12, 190, 176, 22}, "selectVBus:", {{"None", 0}, {"2", 2}, {"4", 4}, {"8", 8}});
        owner.sorvithSourceLabel = label(ctx, *v, "Source", Rect{12, 160, 176, 14});
        owner.sorvithSourcePopup = popup(ctx, *v, owner, Rect{12, 134, 176, 22}, "selectSorvithSource:");
        owner.setView(v);
    });
}

}  // namespace

namespace {
void insertNibs() {
    NibRegistry::add(OVInsertLabelViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVInsertLabelViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 200, kPaneHeight});
        label(ctx, *v, "Inserts", Rect{12, 240, 176, 16}, true);
        for (size_t k = 0; k < OVInsertLabelViewController::kInserts; ++k) {
            const double y = 212 - 26.0 * double(k);
            label(ctx, *v, std::to_string(k + 1), Rect{12, y + 2, 18, 14});
            auto f = ctx.make<TextField>(Rect{32, y, 156, 20});
            f->setEditable(true);
            f->setBezeled(true);
            f->setDrawsBackground(true);
            f->setFont(Font::systemFont(Font::smallSystemFontSize()));
            f->setTag(long(k + 1));
            f->setTarget(owner.shared_from_this());
            f->setAction("setInsertLabel:");
            v->addSubview(f);
            owner.insertLabels[k] = f;
        }
        owner.setView(v);
    });
}
}  // namespace

void registerModelPaneNibs() {
    insertNibs();
    binorNibs();
    marquelNibs();
    sorvithNibs();
}
