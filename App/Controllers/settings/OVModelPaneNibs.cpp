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

namespace ovpane {
namespace {

// Each builder is stored under its nib name and runs later, with the controller as owner. The
// reference cast throws std::bad_cast if the owner is of another class. A builder fills the
// controller's outlets first and hands over the finished view last.
void binorNibs() {
    NibRegistry::add(OVBinorIITouchAssignmentViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVBinorIITouchAssignmentViewController&>(o);
        auto v = titledPane(ctx, 250, "Touch Keys", 236);
        // Neither pop-up is given items here; only their places, captions and actions are fixed.
        owner.leftPopUpButton = captionedPopup(ctx, *v, owner, "Left", Rect{12, 186, 226, 22}, "itemLeftSelected:");
        owner.rightPopUpButton =
            captionedPopup(ctx, *v, owner, "Right", Rect{12, 130, 226, 22}, "itemRightSelected:");
        owner.setView(v);
    });
    NibRegistry::add(OVDeviceBinorSettingsViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDeviceBinorSettingsViewController&>(o);
        auto v = titledPane(ctx, 430, "Settings", 236);
        owner.meterDisplayMode = captionedPopup(ctx, *v, owner, "Meter Display", Rect{12, 186, 180, 22},
                                                "selectMeterDisplayMode:", {{"Fixed", 0}, {"Follow Selection", 1}});
        owner.overHoldMode = captionedPopup(ctx, *v, owner, "Overload Hold", Rect{12, 132, 180, 22}, "selectOverHoldMode:",
                                            {{"Off", 0}, {"2 Seconds", 1}, {"Until Cleared", 2}});
        owner.micGainMode = captionedPopup(ctx, *v, owner, "Mic Gain Range", Rect{12, 78, 180, 22}, "selectMicGainMode:",
                                           {{"Full Range", 0}, {"Limited Range", 1}});
        // Two groups of the same shape, the second 72 points lower: a heading, then boxes 22 and
        // 44 points beneath it. All four boxes send the same action, so the action's name does not
        // tell which one was clicked.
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
        // Runs once all four boxes exist, because the list copies the outlets as they are at this
        // point and the pointers are used unchecked.
        for (const auto& box : {owner.speakerMuteWhenOutMuteIsEngated, owner.headphoneMuteWhenOutMuteIsEngated,
                                owner.speakerMuteWhenOutMuteIsNotEngated, owner.headphoneMuteWhenOutMuteIsNotEngated})
            box->setFont(arial);
        owner.setView(v);
    });
}

// The outlets filled by these builders are the ones setBindings works on. It skips null outlets,
// so a device set before the view is built would find nothing to bind, and the builder does not
// bind afterwards.
void marquelNibs() {
    NibRegistry::add(OVDeviceMarquelSettingsViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDeviceMarquelSettingsViewController&>(o);
        auto v = titledPane(ctx, 600, "Settings");
        // This controller binds by tag, so the second number of each pair is what the device
        // receives: choosing S/PDIF writes 1.
        const std::vector<std::pair<const char*, long>> formats = {{"ADAT", 0}, {"S/PDIF", 1}};
        // Three columns start at 12, 210 and 408, each 180 wide with 18 between them. The last
        // ends at 588, which leaves the same margin of 12 in the pane's 600. Rows are 52 points
        // apart. The references captured here are only good during the build, so the helper must
        // not be stored.
        auto column = [&](double x, double y, const char* title, const char* action,
                          std::vector<std::pair<const char*, long>> items) {
            return captionedPopup(ctx, *v, owner, title, Rect{x, y, 180, 22}, action, std::move(items));
        };
        owner.opticalInFormat = column(12, 188, "Optical In", "selectMode:", formats);
        owner.opticalOutFormat = column(12, 136, "Optical Out", "selectMode:", formats);
        owner.cdMode = column(12, 84, "CD Mode", "selectMode:", {{"Off", 0}, {"On", 1}});
        // Off has to stay 0, because the controller also uses this value to enable the rate
        // pop-up.
        owner.SRCSelect = column(210, 188, "Sample Rate Converter", "selectMode:",
                                 {{"Off", 0}, {"S/PDIF In", 1}, {"S/PDIF Out", 2}, {"AES In", 3}});
        owner.SRCRate = column(210, 136, "Converter Rate", "selectMode:",
                               {{"44.1 kHz", 0}, {"48 kHz", 1}, {"88.2 kHz", 2}, {"96 kHz", 3}});
        owner.wordClockOutMode = column(210, 84, "Word Clock Out", "selectMode:", {{"1x", 0}, {"1/2x", 1}, {"1/4x", 2}});
        // The only pop-up here with its own action. It is not bound, so this action is what leads
        // to the confirmation and the write; with "selectMode:" the choice would never reach the
        // device.
        owner.ioAllocation = column(408, 188, "IO Allocation", "setIOAllocation:",
                                    {{"Standard", 0}, {"Extra Inputs", 1}, {"Extra Outputs", 2}});
        owner.meterDisplayMode = column(408, 136, "Meter Display", "selectMode:", {{"Fixed", 0}, {"Follow Selection", 1}});
        owner.overHoldMode = column(408, 84, "Overload Hold", "selectMode:",
                                    {{"Off", 0}, {"2 Seconds", 1}, {"Until Cleared", 2}});
        owner.setView(v);
    });
    NibRegistry::add(OVMarquel2WordClockTerminationViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVMarquel2WordClockTerminationViewController&>(o);
        auto v = titledPane(ctx, 180, "Word Clock");
        // The action does no work in the controller, which only claims it; the box's state travels
        // through the "value" binding.
        owner.wordClockTerminationButton =
            checkBox(ctx, *v, owner, Rect{12, 210, 156, 18}, "75 Ohm Termination", "selectWordClockTermination:");
        owner.setView(v);
    });
    NibRegistry::add(OVMarquel2TouchAssignmentViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVMarquel2TouchAssignmentViewController&>(o);
        // Wide enough for the longest function with its output ("... From Software > Guitar 2").
        auto v = titledPane(ctx, 400, "Touch Keys");
        // The function's text is the same as in the list the controller's constructor passes on,
        // so a change of wording belongs in both places.
        touchKeyPopups(ctx, *v, owner, 356,
                       {{"Toggle Guitar Out Thru - From Software", {{"Guitar 1", 15}, {"Guitar 2", 16}}}});
        owner.setView(v);
    });
    NibRegistry::add(OVMarquel2TalkbackSettingViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVMarquel2TalkbackSettingViewController&>(o);
        auto v = titledPane(ctx, 200, "Talkback");
        // Tags must match positions: the controller binds the selected index but writes the
        // selected tag, both to the same key.
        owner.talkbackSourceSelect = captionedPopup(ctx, *v, owner, "Microphone", Rect{12, 190, 176, 22},
                                                    "talkbackSourceSelected:",
                                                    {{"Built-in Mic", 0}, {"Input 1", 1}, {"Input 2", 2}});
        label(ctx, *v, "Send To", Rect{12, 160, 176, 14});
        // The tag is the output's bit in the device's mask, so each box needs a power of two of
        // its own. The three use 1, 2 and 4, and with all of them on the mask is 7. A tag of 3
        // would make one box stand for the first two outputs.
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
        auto v = titledPane(ctx, 200, "Optical");
        // Shared by both ports. The controller binds these by index, so the order decides the
        // value and the tags merely repeat it: S/PDIF, third in the list, is 2.
        const std::vector<std::pair<const char*, long>> formats = {{"ADAT", 0}, {"S/MUX", 1}, {"S/PDIF", 2}};
        owner.port1OpticalFormatPopup = captionedPopup(
            ctx, *v, owner, "Port 1", Rect{12, 190, 176, 22}, "selectPort1OpticalFormat:", formats,
            &owner.port1OpticalFormatLabel);
        owner.port2OpticalFormatPopup = captionedPopup(
            ctx, *v, owner, "Port 2", Rect{12, 138, 176, 22}, "selectPort2OpticalFormat:", formats,
            &owner.port2OpticalFormatLabel);
        // A rule between the ports and the allocation, hidden with it.
        owner.ioAllocationLabelBox = ctx.make<Box>(Rect{12, 120, 176, 2});
        owner.ioAllocationLabelBox->setBoxType(BoxType::Separator);
        // The box is made directly and not through one of the pane helpers, so it has to be added
        // to the view here.
        v->addSubview(owner.ioAllocationLabelBox);
        // The caption is kept in an outlet because setBindings hides it together with the pop-up
        // and the separator. This list is bound by index too, unlike the first Marquel's
        // allocation, which goes by tag.
        owner.ioAllocationPopup = captionedPopup(ctx, *v, owner, "IO Allocation", Rect{12, 70, 176, 22}, "selectIOAllocation:",
                           {{"Standard", 0}, {"Extra Inputs", 1}, {"Extra Outputs", 2}}, &owner.ioAllocationLabel);
        owner.setView(v);
    });
    NibRegistry::add(OVUnaroChannelFormatSelectionViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVUnaroChannelFormatSelectionViewController&>(o);
        auto v = titledPane(ctx, 200, "Channel Format");
        // No items are given, since the "content" and "contentValues" bindings take the list and
        // its names from the device.
        owner.channelSelectionPopup = popup(ctx, *v, owner, Rect{12, 210, 176, 22}, "selectChannelFormat:");
        owner.setView(v);
    });
}

// A pane of one titled pop-up.
template <class Owner>
void popUpPane(const char* nibName, const char* title, std::shared_ptr<PopUpButton> Owner::*popUpMember,
               const char* action, std::vector<std::pair<const char*, long>> items = {}) {
    // The builder runs long after this function has returned, so it captures by value. The items
    // are copied, but the title and the action are copied only as pointers and must point to text
    // that lasts, such as the literals used by the callers.
    NibRegistry::add(nibName, [=](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<Owner&>(o);
        auto v = titledPane(ctx, 180, title);
        // The member pointer selects which outlet of the owner receives the pop-up, so one
        // template serves controllers whose outlets have different names.
        owner.*popUpMember = popup(ctx, *v, owner, Rect{12, 210, 156, 22}, action, items);
        owner.setView(v);
    });
}

void sorvithNibs() {
    NibRegistry::add(OVDeviceMetersViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDeviceMetersViewController&>(o);
        // Sixteen rows: the fixed layout's most (four kinds of four blocks of 8).
        constexpr size_t kRows = 16;
        // Sixteen rows of 20 points take 320, more than the usual pane height of 270, so this view
        // is made 130 higher, 400 in all. The rows reach from 12 up to 332, the bank numbers sit
        // at 336 and the title at 370.
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 300, kPaneHeight + 130});
        label(ctx, *v, "Meter Banks", Rect{12, kPaneHeight + 100, 276, 16}, true);
        // The banks' numbers just above their columns.
        label(ctx, *v, "1", Rect{152, kPaneHeight + 66, 40, 14});
        label(ctx, *v, "2", Rect{202, kPaneHeight + 66, 40, 14});
        // All three matrices share the same bottom, row count and row height, which is what keeps
        // a label level with its two radio buttons. A change to the rows therefore has to be made
        // here and not for one matrix alone.
        auto matrix = [&](double x, double width, MatrixMode mode, Matrix::CellMaker make, const char* action) {
            auto m = std::make_shared<Matrix>(Rect{x, 12, width, 20.0 * kRows}, mode, kRows, 1, std::move(make));
            // 18 points of cell and 2 of spacing make the 20 per row that the frame's height is
            // computed from; change one and the other must follow.
            m->setCellSize(Size{width, 18});
            m->setIntercellSpacing(Size{0, 2});
            // Needs an owner that is already held by a shared_ptr; otherwise shared_from_this
            // throws.
            m->setTarget(owner.shared_from_this());
            m->setAction(action);
            v->addSubview(m);
            return m;
        };
        // Every call makes a fresh cell, so the rows do not share text or state.
        auto labelCell = [] {
            auto c = std::make_shared<TextFieldCell>();
            c->setFont(Font::systemFont(Font::smallSystemFontSize()));
            return std::static_pointer_cast<Cell>(c);
        };
        auto radioCell = [] {
            auto c = std::make_shared<ButtonCell>();
            c->setButtonType(ButtonType::Radio);
            // The button itself carries no text, as the row's name stands beside it in the labels
            // matrix.
            c->setTitle("");
            return std::static_pointer_cast<Cell>(c);
        };
        owner.LabelsMatrix = matrix(12, 130, MatrixMode::List, labelCell, "");
        // Each bank is a radio matrix of its own, so one row can be chosen per bank and a choice
        // in the first does not clear the second. The columns start 2 points left of their
        // numbers, at 150 and 200.
        owner.meterBank1Matrix = matrix(150, 40, MatrixMode::Radio, radioCell, "selectMeterBank1:");
        owner.meterBank2Matrix = matrix(200, 40, MatrixMode::Radio, radioCell, "selectMeterBank2:");
        owner.setView(v);
    });
    NibRegistry::add(OVDeviceAudioSystemViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDeviceAudioSystemViewController&>(o);
        auto v = titledPane(ctx, 150, "Interface Mode");
        // A square of 126 points, which leaves 12 on either side in the pane's width of 150.
        owner.audioSystemIcon = ctx.make<ImageView>(Rect{12, 100, 126, 126});
        owner.audioSystemIcon->setToolTip(OVDeviceAudioSystemViewController::kToolTip);
        v->addSubview(owner.audioSystemIcon);
        owner.setView(v);
    });
    NibRegistry::add(OVDeviceOpticalFormatViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDeviceOpticalFormatViewController&>(o);
        auto v = titledPane(ctx, 180, "Optical Format");
        // The same choices serve both cards, and each pop-up has its own action, so the card is
        // known from the action alone.
        const std::vector<std::pair<const char*, long>> formats = {{"ADAT/SMUX", 0}, {"SPDIF", 1}};
        owner.card1OpticalFormatPopup = captionedPopup(
            ctx, *v, owner, "Card 1", Rect{12, 190, 156, 22}, "selectCard1OpticalFormat:", formats,
            &owner.card1OpticalFormatLabel);
        owner.card2OpticalFormatPopup = captionedPopup(
            ctx, *v, owner, "Card 2", Rect{12, 138, 156, 22}, "selectCard2OpticalFormat:", formats,
            &owner.card2OpticalFormatLabel);
        owner.setView(v);
    });
    // Left without items, unlike the two panes that follow, which pass their choices along.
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
        auto v = titledPane(ctx, 200, "Sorvith");
        // The tag is the number of channels itself, not the position: "4" is at index 2 but has
        // tag 4. Code reading this pop-up has to use the tag, since the index would give 2.
        owner.vBusPopup = captionedPopup(ctx, *v, owner, "VBus Channels", Rect{12, 190, 176, 22}, "selectVBus:",
                                         {{"None", 0}, {"2", 2}, {"4", 4}, {"8", 8}});
        // Starts without items; its caption is kept in an outlet so that the controller can reach
        // it as well.
        owner.sorvithSourcePopup = captionedPopup(
            ctx, *v, owner, "Source", Rect{12, 134, 176, 22}, "selectSorvithSource:", {},
            &owner.sorvithSourceLabel);
        owner.setView(v);
    });
}

void insertNibs() {
    NibRegistry::add(OVInsertLabelViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVInsertLabelViewController&>(o);
        auto v = titledPane(ctx, 200, "Inserts");
        // Goes through the whole insertLabels array, so after the build no entry is left null.
        for (size_t k = 0; k < OVInsertLabelViewController::kInserts; ++k) {
            // Rows run downwards, 26 points apart: the first field is at 212 and the eighth at 212
            // - 26 * 7 = 30, still above the pane's bottom edge. A ninth would land at 4.
            const double y = 212 - 26.0 * double(k);
            label(ctx, *v, std::to_string(k + 1), Rect{12, y + 2, 18, 14});
            auto f = ctx.make<TextField>(Rect{32, y, 156, 20});
            f->setEditable(true);
            f->setBezeled(true);
            f->setDrawsBackground(true);
            f->setFont(Font::systemFont(Font::smallSystemFontSize()));
            // The tag is the insert position counted from 1, while the array counts from 0: the
            // field with tag 8 is insertLabels[7]. Position 0 would mean no insert, so it must not
            // be used as a tag.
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
}  // namespace ovpane

// Only registers the builders; no view is made here. It has to run before any of these panes is
// loaded by its nib name. The using directive is what makes the file-local functions inside ovpane
// reachable from this global one.
void registerModelPaneNibs() {
    using namespace ovpane;
    insertNibs();
    binorNibs();
    marquelNibs();
    sorvithNibs();
}
