// The interface builders of the other models' Device Settings and System Setup panes (the
// two-channel unit, the Marquel interfaces, the one-channel unit and the card systems). Panes are
// 270 points high as the anchors; y runs up from the bottom.
#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/OVBinorPanes.h"
#include "App/Controllers/OVMarquelPanes.h"
#include "App/controls/OVUtilitiesViews.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace {

// Shared by the panes below, so that they line up with the anchors; the fixed y positions in the
// builders count on it.
constexpr double kPaneHeight = 270;

// Unlike a bare ctx.make, this also adds the label to its parent, so callers may ignore the
// result. Bold changes the size too: headings use the system font size, plain captions the small
// one.
std::shared_ptr<TextField> label(NibContext& ctx, View& parent, const std::string& text, Rect r, bool bold = false) {
    auto t = ctx.make<TextField>(r);
    t->setStringValue(text);
    t->setBezeled(false);
    t->setDrawsBackground(false);
    t->setEditable(false);
    t->setFont(bold ? Font::boldSystemFont(Font::systemFontSize()) : Font::systemFont(Font::smallSystemFontSize()));
    parent.addSubview(t);
    return t;
}

// Makes a popup wired to the owner and adds it to the parent. Without items it stays empty and
// nothing is selected; the caller or the owner then has to fill it.
std::shared_ptr<PopUpButton> popup(NibContext& ctx, View& parent, Object& owner, Rect r, const char* action,
                                   std::vector<std::pair<const char*, long>> items = {}) {
    auto p = ctx.make<PopUpButton>(r);
    p->setFont(Font::systemFont(Font::smallSystemFontSize()));
    p->setTarget(owner.shared_from_this());
    p->setAction(action);
    // The tag stores the value apart from title and position, so items can be reordered or renamed
    // without changing what they stand for.
    for (const auto& [title, tag] : items) p->menu()->addItem(title)->setTag(tag);
    // The first item is only a starting choice, and an empty popup has no index 0 to select.
    if (!items.empty()) p->selectItemAtIndex(0);
    parent.addSubview(p);
    return p;
}

// Makes a switch-style button wired to the owner and adds it to the parent. It sets no state and
// no tag; a caller that needs a tag sets it on the returned button.
std::shared_ptr<Button> checkBox(NibContext& ctx, View& parent, Object& owner, Rect r, const char* title,
                                 const char* action) {
    auto b = ctx.make<Button>(r);
    b->setButtonType(ButtonType::Switch);
    b->setTitle(title);
    b->setFont(Font::systemFont(Font::smallSystemFontSize()));
    b->setTarget(owner.shared_from_this());
    b->setAction(action);
    parent.addSubview(b);
    return b;
}

// Registers the builders of the two-channel unit's panes. The lambdas capture nothing: owner and
// context arrive when a nib is loaded, so one registration serves any number of controllers.
void binorNibs() {
    NibRegistry::add(OVBinorIITouchAssignmentViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVBinorIITouchAssignmentViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 250, kPaneHeight});
        label(ctx, *v, "Touch Keys", Rect{12, 236, 226, 16}, true);
        label(ctx, *v, "Left", Rect{12, 212, 226, 14});
        // Both key popups are made without items, so their choices have to come from the owner.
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
        // The outlets in this column are separate popups with separate actions, so each handler
        // already knows which setting changed.
        owner.meterDisplayMode = popup(ctx, *v, owner, Rect{12, 186, 180, 22}, "selectMeterDisplayMode:",
                                       {{"Fixed", 0}, {"Follow Selection", 1}});
        label(ctx, *v, "Overload Hold", Rect{12, 158, 180, 14});
        owner.overHoldMode = popup(ctx, *v, owner, Rect{12, 132, 180, 22}, "selectOverHoldMode:",
                                   {{"Off", 0}, {"2 Seconds", 1}, {"Until Cleared", 2}});
        label(ctx, *v, "Mic Gain Range", Rect{12, 104, 180, 14});
        owner.micGainMode = popup(ctx, *v, owner, Rect{12, 78, 180, 22}, "selectMicGainMode:",
                                  {{"Full Range", 0}, {"Limited Range", 1}});
        label(ctx, *v, "With Output Mute Engaged", Rect{214, 212, 204, 14});
        // The four mute boxes send the same action and carry no tags, so a handler has to tell
        // them apart by the sender or by reading the outlets. The first two apply while output
        // mute is engaged, the last two while it is not.
        owner.speakerMuteWhenOutMuteIsEngated =
            checkBox(ctx, *v, owner, Rect{214, 190, 204, 18}, "Mute Speakers", "selectMuteState:");
        owner.headphoneMuteWhenOutMuteIsEngated =
            checkBox(ctx, *v, owner, Rect{214, 168, 204, 18}, "Mute Headphones", "selectMuteState:");
        label(ctx, *v, "With Output Mute Not Engaged", Rect{214, 140, 204, 14});
        owner.speakerMuteWhenOutMuteIsNotEngated =
            checkBox(ctx, *v, owner, Rect{214, 118, 204, 18}, "Mute Speakers", "selectMuteState:");
        owner.headphoneMuteWhenOutMuteIsNotEngated =
            checkBox(ctx, *v, owner, Rect{214, 96, 204, 18}, "Mute Headphones", "selectMuteState:");
        // Replaces the small system font that checkBox gave the four mute boxes. It has to come
        // after all four outlets are set, because the loop goes through the pointers.
        const Font arial = zarn::model::OVUtilitiesViews::OVFontWithName("Arial", 11);
        for (const auto& box : {owner.speakerMuteWhenOutMuteIsEngated, owner.headphoneMuteWhenOutMuteIsEngated,
                                owner.speakerMuteWhenOutMuteIsNotEngated, owner.headphoneMuteWhenOutMuteIsNotEngated})
            box->setFont(arial);
        owner.setView(v);
    });
}

// The second Marquel's touch functions, as the unit takes them: one byte each.
struct Function {
    // A plain pointer that is not copied, so it must outlive the list; the string literals used
    // here do.
    const char* title;
    // Kept as a long because it goes straight into a menu item's tag.
    long code;
};
// One submenu: the title names both the parent entry and the submenu, and the items become its
// choices.
struct Group {
    const char* title;
    std::vector<Function> items;
};

// Rebuilds the popup's menu in three parts: plain items, one submenu per group, then plain items
// again. Target and action must be set on the popup beforehand, because the submenu items take
// copies of them here; setting them later would not reach those items.
void fillGroups(PopUpButton& p, const std::vector<Function>& before, const std::vector<Group>& groups,
                const std::vector<Function>& after) {
    // Emptying the menu first lets the popup be filled again without doubling its entries.
    p.removeAllItems();
    auto& menu = *p.menu();
    for (const auto& f : before) menu.addItem(f.title)->setTag(f.code);
    for (const auto& g : groups) {
        auto sub = std::make_shared<Menu>(g.title);
        for (const auto& f : g.items) {
            // Items inside a submenu are given the popup's action and target themselves, so that
            // choosing one reaches the same handler as a top-level item.
            auto item = sub->addItem(f.title, p.action());
            item->setTag(f.code);
            item->setTarget(p.target());
        }
        auto item = std::make_shared<MenuItem>(g.title);
        // The parent entry only opens its submenu. The tag -1 keeps it apart from the function
        // codes, which run from 0 up, so a search for a code does not stop at a group.
        item->setTag(-1);
        item->setSubmenu(sub);
        menu.addItem(item);
    }
    for (const auto& f : after) menu.addItem(f.title)->setTag(f.code);
}

// Gives the three outputs consecutive codes from the first: outputs(4) yields Speakers 4,
// Headphones 1 5 and Headphones 2 6. Groups built this way must therefore start at least three
// apart.
std::vector<Function> outputs(long first) {
    return {{"Speakers", first}, {"Headphones 1", first + 1}, {"Headphones 2", first + 2}};
}

void marquelNibs() {
    NibRegistry::add(OVDeviceMarquelSettingsViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVDeviceMarquelSettingsViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 600, kPaneHeight});
        label(ctx, *v, "Settings", Rect{12, 240, 576, 16}, true);
        const std::vector<std::pair<const char*, long>> formats = {{"ADAT", 0}, {"S/PDIF", 1}};
        // Places one captioned popup. With y 188 the popup reaches up to 210 and its caption
        // starts at 214, leaving a gap of 4 points. The lambda captures locals by reference, so it
        // must not be kept beyond this builder.
        auto column = [&](double x, double y, const char* title, const char* action,
                          std::vector<std::pair<const char*, long>> items) {
            label(ctx, *v, title, Rect{x, y + 26, 180, 14});
            return popup(ctx, *v, owner, Rect{x, y, 180, 22}, action, std::move(items));
        };
        // Eight of the nine popups here share "selectMode:", so its handler has to find out which
        // one was changed. Only the IO allocation has an action of its own.
        owner.opticalInFormat = column(12, 188, "Optical In", "selectMode:", formats);
        owner.opticalOutFormat = column(12, 136, "Optical Out", "selectMode:", formats);
        owner.cdMode = column(12, 84, "CD Mode", "selectMode:", {{"Off", 0}, {"On", 1}});
        // Tags are positions in this list, not shared codes: S/PDIF In is 1 here, as S/PDIF is in
        // the optical lists, but S/PDIF Out is 2.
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
        // The check box is shown in its default state; the owner has to set it from the device.
        owner.wordClockTerminationButton =
            checkBox(ctx, *v, owner, Rect{12, 210, 156, 18}, "75 Ohm Termination", "selectWordClockTermination:");
        owner.setView(v);
    });
    NibRegistry::add(OVMarquel2TouchAssignmentViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVMarquel2TouchAssignmentViewController&>(o);
        auto v = ctx.make<OVSegmentView>(Rect{0, 0, 330, kPaneHeight});
        label(ctx, *v, "Touch Keys", Rect{12, 240, 306, 16}, true);
        // One action per key, in the order A to D. The loop below indexes this array by key, so it
        // needs at least kKeys entries, and a new key needs a new action here.
        static constexpr const char* kActions[] = {"popupButtonASelected:", "popupButtonBSelected:",
                                                   "popupButtonCSelected:", "popupButtonDSelected:"};
        for (size_t k = 0; k < OVTetrelTouchAssignmentViewController::kKeys; ++k) {
            // Rows go down by 32 points from 204: 204, 172, 140, 108. With popups 22 high, 10
            // points stay free between them.
            const double y = 204 - 32.0 * double(k);
            // Key 0 becomes "A", key 1 "B" and so on. The 3-point lift centres the 16-point letter
            // on the 22-point popup.
            label(ctx, *v, std::string(1, char('A' + k)), Rect{12, y + 3, 16, 16}, true);
            auto p = popup(ctx, *v, owner, Rect{32, y, 286, 22}, kActions[k]);
            // The codes cover 0 to 16 with no value used twice, although the menu order differs:
            // Next Speaker Set (13) and Clear Meters (14) come after the guitar entries (15 and
            // 16). A new function needs an unused code, whatever its place in the menu.
            fillGroups(*p, {{"None", 0}},
                       {{"Mute", outputs(1)},
                        {"Dim", outputs(4)},
                        {"Sum to Mono", outputs(7)},
                        {"Engage Speaker Set", {{"Speaker Set A", 10}, {"Speaker Set B", 11}, {"Speaker Set C", 12}}},
                        {"Toggle Guitar Out Thru - From Software", {{"Guitar 1", 15}, {"Guitar 2", 16}}}},
                       {{"Next Speaker Set", 13}, {"Clear Meters", 14}});
            // popup() selected nothing, as it was given no items, so the first entry, "None", is
            // chosen once the menu is filled.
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
        // S/PDIF is 2 here but 1 in the settings pane above, where S/MUX is not offered, so the
        // two format lists cannot stand in for each other.
        const std::vector<std::pair<const char*, long>> formats = {{"ADAT", 0}, {"S/MUX", 1}, {"S/PDIF", 2}};
        // The port captions are kept as outlets, unlike most captions in these panes, so the owner
        // can change them along with their popups.
        owner.port1OpticalFormatLabel = label(ctx, *v, "Port 1", Rect{12, 216, 176, 14});
        owner.port1OpticalFormatPopup = popup(ctx, *v, owner, Rect{12, 190, 176, 22}, "selectPort1OpticalFormat:", formats);
        owner.port2OpticalFormatLabel = label(ctx, *v, "Port 2", Rect{12, 164, 176, 14});
        owner.port2OpticalFormatPopup = popup(ctx, *v, owner, Rect{12, 138, 176, 22}, "selectPort2OpticalFormat:", formats);
        // The box spans y 30 to 120 and so encloses the IO allocation caption at 96 and its popup
        // at 70. It is added before them, which keeps it behind them in the drawing order.
        owner.ioAllocationLabelBox = ctx.make<Box>(Rect{6, 30, 188, 90});
        owner.ioAllocationLabelBox->setBoxType(BoxType::Separator);
        // ctx.make does not attach a view to a parent, so the box, which has no helper here, is
        // added by hand.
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
        // Left empty on purpose of the call: no item list is passed, so the formats must be added
        // by the owner before one can be selected.
        owner.channelSelectionPopup = popup(ctx, *v, owner, Rect{12, 210, 176, 22}, "selectChannelFormat:");
        owner.setView(v);
    });
}

}  // namespace

// The way in from outside: the two functions it calls are in the unnamed namespace. It must run
// before a nib of these panes is loaded.
void registerModelPaneNibs() {
    binorNibs();
    marquelNibs();
}
