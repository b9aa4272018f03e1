// The interface builders of the Input tab: the tab's two panes, the row, the sidebars and the
// strips (each 270 points high, as the anchors; not flipped, so y runs up from the bottom).
#include <memory>

#include "App/Controllers/input/OVInputStripControllers.h"
#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/Controllers/shared/OVStripNibParts.h"
#include "App/controls/OVFlippedView.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;
using namespace ovnib;

namespace {

void buildAnalogInput(OVAnalogInputController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 80, kStripHeight});
    o.channelLabel = label(ctx, *v, "", Rect{2, 250, 76, 14}, 11);
    o.analogRefLevelPopup = popup(ctx, *v, o, Rect{4, 226, 72, 20}, "selectAnalogIOReferenceLevel:");
    o.inputTypeTextField = label(ctx, *v, "", Rect{4, 228, 72, 16});
    o.inputTypeTextField->setHidden(true);
    o.digitalRefLevelPopup = popup(ctx, *v, o, Rect{4, 204, 72, 20}, "selectDigitalIOReferenceLevel:");
    // The trim layout.
    o.trimControl = ctx.make<OVTrimControl>(Rect{8, 40, 20, 136});
    o.trimControl->setTarget(o.shared_from_this());
    o.trimControl->setAction("selectLevelTrimValue:");
    v->addSubview(o.trimControl);
    o.trimValue = field(ctx, *v, o, Rect{4, 18, 36, 16}, "selectLevelTrimValue:");
    o.trimValueFormatter = std::make_shared<OVNumberFormatter>();
    o.trimValue->setFormatter(o.trimValueFormatter);
    o.levelMeter = ctx.make<OVAudioMeterView>(Rect{48, 40, 12, 136});
    v->addSubview(o.levelMeter);
    o.levelMeterValueBox = ctx.make<Box>(Rect{42, 16, 36, 20});
    v->addSubview(o.levelMeterValueBox);
    o.levelMeterValue = label(ctx, *v, "", Rect{44, 19, 32, 14}, 9);
    o.topHashMark = mark(ctx, *v, 175);
    o.centerHashMark = mark(ctx, *v, 108);
    o.bottomHashMark = mark(ctx, *v, 41);
    o.hashMark5 = mark(ctx, *v, 67);
    o.hashMark10 = mark(ctx, *v, 94);
    o.hashMark15 = mark(ctx, *v, 121);
    o.hashMark20 = mark(ctx, *v, 148);
    o.maxTrimValueLabel = label(ctx, *v, "", Rect{2, 178, 32, 11}, 8);
    o.minTrimValueLabel = label(ctx, *v, "", Rect{2, 27, 32, 11}, 8);
    std::shared_ptr<TextField>* labels[6] = {&o.label0, &o.labelMinus6, &o.labelMinus12,
                                             &o.labelMinus24, &o.labelMinus36, &o.labelMinus48};
    scale(ctx, *v, 50, 40, labels);
    // The mic pre layout.
    o.micPreGain = ctx.make<OVSmallRotaryKnobControl>(Rect{10, 150, 50, 50});
    o.micPreGain->setTarget(o.shared_from_this());
    o.micPreGain->setAction("selectMicGain:");
    v->addSubview(o.micPreGain);
    o.micPreGainValue = field(ctx, *v, o, Rect{17, 132, 36, 16}, "selectGainLevelValue:");
    o.gainValueFormatter = std::make_shared<OVNumberFormatter>();
    o.micPreGainValue->setFormatter(o.gainValueFormatter);
    o.smallLevelMeter = ctx.make<OVSmallAudioMeterView>(Rect{66, 101, 8, 103});
    v->addSubview(o.smallLevelMeter);
    o.phantomPowerButton = toggle(ctx, *v, o, Rect{4, 108, 28, 20}, "48V");
    o.phaseButton = toggle(ctx, *v, o, Rect{34, 108, 28, 20}, "\u00d8");
    o.groupLabel = label(ctx, *v, "Group", Rect{2, 82, 32, 14}, 9);
    o.groupPopup = popup(ctx, *v, o, Rect{34, 78, 44, 20}, "selectGroup:");
    o.highPassFilterButton = toggle(ctx, *v, o, Rect{4, 56, 34, 20}, "HPF");
    o.highPassFilterButton->setHidden(true);
    o.insertReturnEnableButton = toggle(ctx, *v, o, Rect{42, 56, 34, 20}, "Ret");
    o.insertReturnEnableButton->setHidden(true);
    o.softLimitPopup = popup(ctx, *v, o, Rect{4, 10, 72, 20}, "selectSoftLimit:");
    o.insertLabel = label(ctx, *v, "Insert", Rect{2, 38, 32, 14}, 9);
    o.insertLabel->setHidden(true);
    o.insertPopup = popup<myPopUp>(ctx, *v, o, Rect{34, 34, 44, 20}, "selectInsert:");
    o.insertPopup->setHidden(true);
    o.setView(v);
}

void buildAnalogSidebar(OVAnalogInputSidebarViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 60, kStripHeight});
    o.label1 = label(ctx, *v, "Type", Rect{2, 229, 56, 14}, 9);
    o.label2 = label(ctx, *v, "Digital", Rect{2, 207, 56, 14}, 9);
    o.label3 = label(ctx, *v, "Limit", Rect{2, 13, 56, 14}, 9);
    o.resetTrimLabel = label(ctx, *v, "Trims", Rect{2, 118, 56, 14}, 9);
    o.showHideTrimsButton = ctx.make<Button>(Rect{4, 80, 52, 34});
    o.showHideTrimsButton->setTitle("Hide\nTrims");
    o.showHideTrimsButton->setFont(Font::systemFont(9));
    o.showHideTrimsButton->setTarget(o.shared_from_this());
    o.showHideTrimsButton->setAction("selectShowHideTrims:");
    v->addSubview(o.showHideTrimsButton);
    o.resetTrimsButton = ctx.make<Button>(Rect{4, 56, 52, 20});
    o.resetTrimsButton->setTitle("Reset");
    o.resetTrimsButton->setFont(Font::systemFont(9));
    o.resetTrimsButton->setTarget(o.shared_from_this());
    o.resetTrimsButton->setAction("selectResetTrims:");
    v->addSubview(o.resetTrimsButton);
    o.setView(v);
}

void buildDigitalSidebar(OVDigitalInputSidebarViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 90, kStripHeight});
    o.sPDIF12ReplacesLabel = label(ctx, *v, "S/PDIF 1-2", Rect{2, 229, 86, 14}, 9);
    o.sPDIF12ReplacesPopup = popup(ctx, *v, o, Rect{4, 206, 82, 20}, "selectSPDIF12Replaces:");
    o.sPDIF34ReplacesLabel = label(ctx, *v, "S/PDIF 3-4", Rect{2, 180, 86, 14}, 9);
    o.sPDIF34ReplacesPopup = popup(ctx, *v, o, Rect{4, 157, 82, 20}, "selectSPDIF34Replaces:");
    o.setView(v);
}

void buildInputTab(OVInputTabViewController& owner, NibContext& ctx) {
    const double w = 1000, h = 600, left = 100;
    auto view = ctx.make<OVDynamicTabView>(Rect{0, 0, w, h});
    auto pane = [&](Rect frame, unsigned mask) {
        auto p = ctx.make<OVSynchronizedScrollView>(frame);
        p->setDocumentView(ctx.make<OVFlippedView>(Rect{0, 0, frame.width(), frame.height()}));
        p->setAutoresizingMask(mask);
        view->addSubview(p);
        return p;
    };
    owner.leftAnchorScrollView = pane(Rect{0, 0, left, h}, ViewHeightSizable);
    owner.mainScrollView = pane(Rect{left, 0, w - left, h}, ViewWidthSizable | ViewHeightSizable);
    owner.mainScrollView->setHasHorizontalScroller(true);
    owner.mainScrollView->setHasVerticalScroller(true);
    owner.leftAnchorScrollView->setSynchronizedScrollView(owner.mainScrollView);
    owner.mainScrollView->setSynchronizedScrollView(owner.leftAnchorScrollView);
    owner.setView(view);
}

}  // namespace

void registerInputNibs() {
    NibRegistry::add(OVInputTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildInputTab(dynamic_cast<OVInputTabViewController&>(o), ctx);
    });
    NibRegistry::add(OVInputTabRowViewController::kNibName, [](Object& o, NibContext& ctx) {
        dynamic_cast<OVViewController&>(o).setView(ctx.make<OVInputTabRowView>(Rect{0, 0, 0, 0}));
    });
    NibRegistry::add(OVAnalogInputController::kNibName, [](Object& o, NibContext& ctx) {
        buildAnalogInput(dynamic_cast<OVAnalogInputController&>(o), ctx);
    });
    NibRegistry::add(OVDigitalInputController::kNibName, [](Object& o, NibContext& ctx) {
        buildDigitalIO(dynamic_cast<OVDigitalIOController&>(o), ctx);
    });
    NibRegistry::add(OVAnalogInputSidebarViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildAnalogSidebar(dynamic_cast<OVAnalogInputSidebarViewController&>(o), ctx);
    });
    NibRegistry::add(OVDigitalInputSidebarViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildDigitalSidebar(dynamic_cast<OVDigitalInputSidebarViewController&>(o), ctx);
    });
}
