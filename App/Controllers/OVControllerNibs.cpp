// The interface builders of this folder's controllers: each makes the views of its nib, sets the
// owner's view and outlets and connects the actions.
#include <memory>

#include "App/Controllers/OVAnchorViewControllers.h"
#include "App/Controllers/OVBlankRowViewController.h"
#include "App/Controllers/OVSystemMetersViewController.h"
#include "App/controls/OVFlippedView.h"
#include "App/controls/OVIdentifyButton.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace {

// The label is returned without a parent; the caller has to add it to a view.
std::shared_ptr<TextField> label(NibContext& ctx, const std::string& text, Rect r) {
    auto t = ctx.make<TextField>(r);
    t->setStringValue(text);
    t->setBezeled(false);
    t->setDrawsBackground(false);
    t->setEditable(false);
    t->setFont(Font::systemFont(Font::smallSystemFontSize()));
    return t;
}

// The items get no tags here, so the choice is known by position: 0 off, 1 two seconds, 2
// infinite. The owner must already be held by a shared_ptr, or shared_from_this fails.
std::shared_ptr<PopUpButton> holdPopup(NibContext& ctx, Object& owner, Rect r, const char* action) {
    auto p = ctx.make<PopUpButton>(r);
    p->addItemsWithTitles({"Off", "2 Seconds", "Infinite"});
    p->selectItemAtIndex(0);
    p->setTarget(owner.shared_from_this());
    p->setAction(action);
    return p;
}

// Makes the part that device and system anchors have in common. It sets the owner's view last,
// with the three controls already inside, so a caller can add more through owner.view()
// afterwards.
void buildAnchor(OVAnchorViewController& owner, NibContext& ctx) {
    auto view = ctx.make<OVAnchorSegmentView>(Rect{0, 0, 100, 270});
    owner.subLabel = label(ctx, "", Rect{4, 20, 92, 14});
    owner.resetButton = ctx.make<Button>(Rect{30, 2, 40, 16});
    owner.resetButton->setTitle("Reset");
    owner.resetButton->setTarget(owner.shared_from_this());
    owner.resetButton->setAction("onResetButtonClicked:");
    // The chooser covers the sub-label's place: it spans y 20 to 40 and the label y 20 to 34, so
    // just one of them should be visible at a time.
    owner.subSelector = ctx.make<PopUpButton>(Rect{10, 20, 80, 20});
    owner.subSelector->setFont(Font::systemFont(Font::smallSystemFontSize()));
    owner.subSelector->setTarget(owner.shared_from_this());
    owner.subSelector->setAction("selectMixer:");
    // Starts hidden and disabled, the same pair of states that showSubSelector(false) sets;
    // showSubSelector(true) reverses both.
    owner.subSelector->setHidden(true);
    owner.subSelector->setEnabled(false);
    view->addSubview(owner.subLabel);
    view->addSubview(owner.resetButton);
    view->addSubview(owner.subSelector);
    owner.setView(view);
}

}  // namespace

void registerControllerNibs() {
    NibRegistry::add("OVSystemMetersView", [](Object& o, NibContext& ctx) {
        // A cast to a reference throws std::bad_cast if the nib is loaded for an owner of another
        // class, rather than going on with a null pointer.
        auto& owner = dynamic_cast<OVSystemMetersViewController&>(o);
        auto view = ctx.make<OVSegmentView>(Rect{0, 0, 200, 270});
        view->addSubview(label(ctx, "Peak Hold", Rect{12, 224, 176, 14}));
        // The popup is kept in an outlet as well as in the view, so the owner can reach it later;
        // the caption above it is not needed again and is only added to the view.
        owner.meterPeakHoldPopup = holdPopup(ctx, owner, Rect{12, 198, 176, 22}, "selectMeterPeakHold:");
        view->addSubview(owner.meterPeakHoldPopup);
        view->addSubview(label(ctx, "Over Hold", Rect{12, 168, 176, 14}));
        owner.meterOverHoldPopup = holdPopup(ctx, owner, Rect{12, 142, 176, 22}, "selectMeterOverHold:");
        view->addSubview(owner.meterOverHoldPopup);
        owner.setView(view);
    });
    NibRegistry::add("OVSystemBlankRowView", [](Object& o, NibContext& ctx) {
        // The row starts with an empty frame, so its size has to be set after loading.
        dynamic_cast<OVViewController&>(o).setView(ctx.make<OVSystemBlankRowView>(Rect{0, 0, 0, 0}));
    });
    NibRegistry::add("OVDeviceBlankRowView", [](Object& o, NibContext& ctx) {
        dynamic_cast<OVViewController&>(o).setView(ctx.make<OVDeviceBlankRowView>(Rect{0, 0, 0, 0}));
    });
    NibRegistry::add("OVBlankRoutingGridRowLabelSegmentView", [](Object& o, NibContext& ctx) {
        dynamic_cast<OVViewController&>(o).setView(ctx.make<OVBlankRoutingGridRowLabelSegmentView>(Rect{0, 0, 100, 270}));
    });
    NibRegistry::add("OVAnchorDeviceView", [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVAnchorDeviceViewController&>(o);
        // Must come first: it creates the view that the name label and the identify button are
        // added to below.
        buildAnchor(owner, ctx);
        owner.deviceLabel = label(ctx, "", Rect{4, 240, 92, 16});
        owner.deviceLabel->setAlignment(TextAlignment::Center);
        // A width of 20 at x 40 centres the button in the 100-point anchor.
        owner.identificationButton = ctx.make<OVIdentifyButton>(Rect{40, 200, 20, 20});
        owner.identificationButton->setTarget(owner.shared_from_this());
        owner.identificationButton->setAction("selectIdentification:");
        owner.view()->addSubview(owner.deviceLabel);
        owner.view()->addSubview(owner.identificationButton);
    });
    NibRegistry::add("OVAnchorSystemView", [](Object& o, NibContext& ctx) {
        // The cast goes to the common base class, since the system controller adds no outlets of
        // its own.
        buildAnchor(dynamic_cast<OVAnchorViewController&>(o), ctx);
    });
}
