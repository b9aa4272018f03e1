// The interface builders of the Input tab: the tab's two panes, the row, the sidebars and the
// strips (each 270 points high, as the anchors; not flipped, so y runs up from the bottom).
#include <memory>

#include "App/Controllers/input/OVInputStripControllers.h"
#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/Controllers/shared/OVStripNibParts.h"
#include "App/Controllers/shared/OVTabNibParts.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace ovnib {
namespace {

// Builds one strip for several kinds of analog input. Controls that not every input needs are all
// created here, some of them hidden, and the owner shows the ones that apply; the outlets are
// therefore set whatever the input type.
void buildAnalogInput(OVAnalogInputController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 80, kStripHeight});
    o.channelLabel = label(ctx, *v, "", Rect{2, 250, 76, 14}, 11);
    o.analogRefLevelPopup = popup(ctx, *v, o, Rect{4, 226, 72, 20}, "selectAnalogIOReferenceLevel:");
    o.inputTypeTextField = label(ctx, *v, "", Rect{4, 228, 72, 16});
    // The text field lies over the reference level popup (y 228 to 244 within 226 to 246), so only
    // one of the two should be visible.
    o.inputTypeTextField->setHidden(true);
    o.digitalRefLevelPopup = popup(ctx, *v, o, Rect{4, 204, 72, 20}, "selectDigitalIOReferenceLevel:");
    trimAndMeter(o, ctx, *v, 16);
    // The mic pre layout.
    o.micPreGain = ctx.make<OVSmallRotaryKnobControl>(Rect{10, 150, 50, 50});
    o.micPreGain->setTarget(o.shared_from_this());
    o.micPreGain->setAction("selectMicGain:");
    v->addSubview(o.micPreGain);
    o.micPreGainValue = field(ctx, *v, o, Rect{17, 132, 36, 16}, "selectGainLevelValue:");
    // The owner keeps the formatter that the value field uses, so it can adjust the number format
    // without going through the field.
    o.gainValueFormatter = std::make_shared<OVNumberFormatter>();
    o.micPreGainValue->setFormatter(o.gainValueFormatter);
    // The narrow meter starts at x 66, clear of the knob, which ends at x 60.
    o.smallLevelMeter = ctx.make<OVSmallAudioMeterView>(Rect{66, 101, 8, 103});
    v->addSubview(o.smallLevelMeter);
    o.phantomPowerButton = toggle(ctx, *v, o, Rect{4, 108, 28, 20}, "48V");
    o.phaseButton = toggle(ctx, *v, o, Rect{34, 108, 28, 20}, "\u00d8");
    o.groupLabel = label(ctx, *v, "Group", Rect{2, 82, 32, 14}, 9);
    o.groupPopup = popup(ctx, *v, o, Rect{34, 78, 44, 20}, "selectGroup:");
    o.highPassFilterButton = toggle(ctx, *v, o, Rect{4, 56, 34, 20}, "HPF");
    // The filter and insert return buttons share a line and start hidden separately, so each can
    // be shown without the other.
    o.highPassFilterButton->setHidden(true);
    o.insertReturnEnableButton = toggle(ctx, *v, o, Rect{42, 56, 34, 20}, "Ret");
    o.insertReturnEnableButton->setHidden(true);
    o.softLimitPopup = popup(ctx, *v, o, Rect{4, 10, 72, 20}, "selectSoftLimit:");
    o.insertLabel = label(ctx, *v, "Insert", Rect{2, 38, 32, 14}, 9);
    // The insert caption and its popup are hidden one by one, so whoever shows the popup has to
    // show the caption as well.
    o.insertLabel->setHidden(true);
    // The template argument selects the popup class; position and action are passed as for the
    // other popups.
    o.insertPopup = popup<myPopUp>(ctx, *v, o, Rect{34, 34, 44, 20}, "selectInsert:");
    o.insertPopup->setHidden(true);
    o.setView(v);
}

}  // namespace
}  // namespace ovnib

// Stays outside the ovnib namespace to match the global declaration that the registry calls; the
// using directive gives it the helpers.
void registerInputNibs() {
    using namespace ovnib;
    NibRegistry::add(OVInputTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildRowTab(dynamic_cast<OVInputTabViewController&>(o), ctx);
    });
    // The row needs just a view of its class and no outlets, so the generic helper is enough.
    addViewNib<OVInputTabRowView>(OVInputTabRowViewController::kNibName);
    NibRegistry::add(OVAnalogInputController::kNibName, [](Object& o, NibContext& ctx) {
        buildAnalogInput(dynamic_cast<OVAnalogInputController&>(o), ctx);
    });
    NibRegistry::add(OVDigitalInputController::kNibName, [](Object& o, NibContext& ctx) {
        // The cast goes to the common digital class, because the builder is not specific to
        // inputs.
        buildDigitalIO(dynamic_cast<OVDigitalIOController&>(o), ctx);
    });
    NibRegistry::add(OVAnalogInputSidebarViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildAnalogSidebar(dynamic_cast<OVAnalogInputSidebarViewController&>(o), ctx, "Type", "Limit");
    });
    NibRegistry::add(OVDigitalInputSidebarViewController::kNibName, [](Object& o, NibContext& ctx) {
        // The derived type is needed here to reach the S/PDIF outlets, which are handed over with
        // the title and action that belong to them; keep each group of four together when changing
        // one.
        auto& owner = dynamic_cast<OVDigitalInputSidebarViewController&>(o);
        buildDigitalSidebar(owner, ctx,
                            {"S/PDIF 1-2", "selectSPDIF12Replaces:", owner.sPDIF12ReplacesLabel, owner.sPDIF12ReplacesPopup},
                            {"S/PDIF 3-4", "selectSPDIF34Replaces:", owner.sPDIF34ReplacesLabel, owner.sPDIF34ReplacesPopup});
    });
}
