// The interface builders of the shared controllers (the anchors, the blank rows): each makes the
// views of its nib, sets the owner's view and outlets and connects the actions.
#include <memory>

#include "App/Controllers/shared/OVAnchorViewControllers.h"
#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Controllers/shared/OVTabNibParts.h"
#include "App/controls/OVBox.h"
#include "App/controls/OVFlippedView.h"
#include "App/controls/OVIdentifyButton.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace {

std::shared_ptr<TextField> label(NibContext& ctx, const std::string& text, Rect r) {
    auto t = ctx.make<TextField>(r);
    t->setStringValue(text);
    t->setBezeled(false);
    t->setDrawsBackground(false);
    t->setEditable(false);
    t->setFont(Font::systemFont(Font::smallSystemFontSize()));
    return t;
}

// The parts of both headers, 100 x 270 points: the sub-label box near the bottom (its label and
// the mixer chooser share it), the reset button below it; the name and the picture at the top,
// kept at the top when a row makes the header shorter or taller.
void buildAnchor(OVAnchorViewController& owner, NibContext& ctx) {
    auto view = ctx.make<OVAnchorSegmentView>(Rect{0, 0, 100, 270});
    owner.subLabelBox = ctx.make<OVPrimaryLabelBox>(Rect{6, 26, 86, 24});
    owner.subLabel = label(ctx, "", Rect{8, 31, 82, 14});
    owner.subLabel->setAlignment(TextAlignment::Center);
    owner.subLabel->setTextColor(Color::gray8(255));
    owner.subLabelBox->setLabel(owner.subLabel);
    owner.resetButton = ctx.make<Button>(Rect{30, 4, 40, 18});
    owner.resetButton->setTitle("Reset");
    owner.resetButton->setFont(Font::systemFont(Font::smallSystemFontSize()));
    owner.resetButton->setTarget(owner.shared_from_this());
    owner.resetButton->setAction("onResetButtonClicked:");
    // Loaded hidden: only the rows whose reset means something show it. Enabled, as the system
    // header only shows or hides it.
    owner.resetButton->setHidden(true);
    owner.subSelector = ctx.make<PopUpButton>(Rect{9, 28, 80, 20});
    owner.subSelector->setFont(Font::systemFont(Font::smallSystemFontSize()));
    owner.subSelector->setTarget(owner.shared_from_this());
    owner.subSelector->setAction("selectMixer:");
    owner.subSelector->setHidden(true);
    owner.subSelector->setEnabled(false);
    owner.subLabelBox->setPopupMenu(owner.subSelector);
    // Nothing to frame yet: the box shows once the label has text or the chooser shows.
    owner.subLabelBox->setHidden(true);
    view->addSubview(owner.subLabelBox);
    view->addSubview(owner.subLabel);
    view->addSubview(owner.resetButton);
    view->addSubview(owner.subSelector);
    owner.setView(view);
}

// A view of the header's top part: it keeps its distance to the top edge.
template <typename T>
std::shared_ptr<T> atTop(std::shared_ptr<T> v) {
    v->setAutoresizingMask(ViewMinYMargin);
    return v;
}

std::shared_ptr<ImageView> picture(NibContext& ctx) {
    auto p = ctx.make<ImageView>(Rect{10, 158, 80, 80});
    p->setImageScaling(ImageScaling::ProportionallyDown);
    return atTop(p);
}

std::shared_ptr<TextField> nameLabel(NibContext& ctx) {
    auto t = atTop(label(ctx, "", Rect{4, 246, 92, 16}));
    t->setAlignment(TextAlignment::Center);
    return t;
}

}  // namespace

void registerControllerNibs() {
    using ovnib::addViewNib;
    addViewNib<OVSystemBlankRowView>("OVSystemBlankRowView");
    addViewNib<OVDeviceBlankRowView>("OVDeviceBlankRowView");
    addViewNib<OVBlankRoutingGridRowLabelSegmentView>("OVBlankRoutingGridRowLabelSegmentView", Rect{0, 0, 100, 270});
    NibRegistry::add("OVAnchorDeviceView", [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVAnchorDeviceViewController&>(o);
        buildAnchor(owner, ctx);
        owner.deviceLabel = nameLabel(ctx);
        owner.deviceImage = picture(ctx);
        owner.identificationButton = atTop(ctx.make<OVIdentifyButton>(Rect{40, 132, 20, 20}));
        owner.identificationButton->setTarget(owner.shared_from_this());
        owner.identificationButton->setAction("selectIdentification:");
        owner.view()->addSubview(owner.deviceLabel);
        owner.view()->addSubview(owner.deviceImage);
        owner.view()->addSubview(owner.identificationButton);
    });
    NibRegistry::add("OVAnchorSystemView", [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVAnchorSystemViewController&>(o);
        buildAnchor(owner, ctx);
        owner.systemLabel = nameLabel(ctx);
        owner.systemImage = picture(ctx);
        owner.view()->addSubview(owner.systemLabel);
        owner.view()->addSubview(owner.systemImage);
    });
}
