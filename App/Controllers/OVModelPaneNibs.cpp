// The interface builders of the other models' Device Settings and System Setup panes (the
// two-channel unit, the Marquel interfaces, the one-channel unit and the card systems). Panes are
// 270 points high as the anchors; y runs up from the bottom.
#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/OVBinorPanes.h"
#include "App/Model/OVUtilitiesViews.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace {

constexpr double kPaneHeight = 270;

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

std::shared_ptr<PopUpButton> popup(NibContext& ctx, View& parent, Object& owner, Rect r, const char* action,
                                   std::vector<std::pair<const char*, long>> items = {}) {
    auto p = ctx.make<PopUpButton>(r);
    p->setFont(Font::systemFont(Font::smallSystemFontSize()));
    p->setTarget(owner.shared_from_this());
    p->setAction(action);
    for (const auto& [title, tag] : items) p->menu()->addItem(title)->setTag(tag);
    if (!items.empty()) p->selectItemAtIndex(0);
    parent.addSubview(p);
    return p;
}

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

}  // namespace

void registerModelPaneNibs() { binorNibs(); }
