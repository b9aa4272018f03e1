// The interface builders of the Output tab: the tab's two panes, the row, the sidebars, the analog
// and digital output strips and the speaker section (each 270 points high, as the anchors; not
// flipped, so y runs up from the bottom).
#include <memory>

#include "App/Controllers/output/OVOutputTabViewController.h"
#include "App/Controllers/shared/OVStripNibParts.h"
#include "App/controls/OVFlippedView.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/ImageView.h"

using namespace zarn::kit;
using namespace ovnib;

namespace {

constexpr double kSpeakerWidth = 230;
constexpr double kGroupHeight = 86;

void buildAnalogOutput(OVAnalogOutputController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 80, kStripHeight});
    o.channelLabel = label(ctx, *v, "", Rect{2, 250, 76, 14}, 11);
    o.analogRefLevelPopup = popup(ctx, *v, o, Rect{4, 226, 72, 20}, "selectAnalogIOReferenceLevel:");
    o.digitalRefLevelPopup = popup(ctx, *v, o, Rect{4, 204, 72, 20}, "selectDigitalIOReferenceLevel:");
    o.unityGainButton = ctx.make<Button>(Rect{4, 182, 72, 18});
    o.unityGainButton->setButtonType(ButtonType::Switch);
    o.unityGainButton->setTitle("Unity Gain");
    o.unityGainButton->setFont(Font::systemFont(9));
    o.unityGainButton->setTarget(o.shared_from_this());
    o.unityGainButton->setAction("updateUnityGainMode:");
    o.unityGainButton->setHidden(true);
    v->addSubview(o.unityGainButton);
    o.trimControl = ctx.make<OVTrimControl>(Rect{8, 40, 20, 136});
    o.trimControl->setTarget(o.shared_from_this());
    o.trimControl->setAction("selectLevelTrimValue:");
    v->addSubview(o.trimControl);
    // Below the scale's lower end label, beside the meter's readout.
    o.trimValue = field(ctx, *v, o, Rect{4, 6, 36, 16}, "selectLevelTrimValue:");
    o.trimValueFormatter = std::make_shared<OVNumberFormatter>();
    o.trimValue->setFormatter(o.trimValueFormatter);
    o.levelMeter = ctx.make<OVAudioMeterView>(Rect{48, 40, 12, 136});
    v->addSubview(o.levelMeter);
    o.levelMeterValueBox = ctx.make<Box>(Rect{42, 4, 36, 20});
    v->addSubview(o.levelMeterValueBox);
    o.levelMeterValue = label(ctx, *v, "", Rect{44, 7, 32, 14}, 9);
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
    o.setView(v);
}

void buildAnalogSidebar(OVAnalogOutputSidebarViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 60, kStripHeight});
    o.label1 = label(ctx, *v, "Level", Rect{2, 229, 56, 14}, 9);
    o.label2 = label(ctx, *v, "Digital", Rect{2, 207, 56, 14}, 9);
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

void buildDigitalSidebar(OVDigitalOutputSidebarViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 90, kStripHeight});
    o.sPDIF12MirrorsLabel = label(ctx, *v, "S/PDIF 1-2 Mirrors", Rect{2, 229, 86, 14}, 9);
    o.sPDIF12MirrorsPopup = popup(ctx, *v, o, Rect{4, 206, 82, 20}, "selectSPDIF12Mirrors:");
    o.sPDIF34MirrorsLabel = label(ctx, *v, "S/PDIF 3-4 Mirrors", Rect{2, 180, 86, 14}, 9);
    o.sPDIF34MirrorsPopup = popup(ctx, *v, o, Rect{4, 157, 82, 20}, "selectSPDIF34Mirrors:");
    o.setView(v);
}

std::shared_ptr<OVStickyButton> switchButton(NibContext& ctx, View& parent, Object& owner, double x, const char* image,
                                             const char* title, const char* action) {
    auto b = ctx.make<OVStickyButton>(Rect{x, 56, 24, 18});
    b->setButtonType(ButtonType::PushOnPushOff);
    b->setTitle(title);
    b->setFont(Font::systemFont(8));
    b->cell()->setImage(Image::named(image));
    b->setTarget(owner.shared_from_this());
    b->setAction(action);
    parent.addSubview(b);
    return b;
}

struct Group {
    std::shared_ptr<View> view;
    std::shared_ptr<ImageView> icon;
    std::shared_ptr<OVRotaryKnobControl> knob;
    std::shared_ptr<PopUpButton> popup;
    std::shared_ptr<OVStickyButton> mute, dim, sum;
};

// One output's group, 230 x 86: icon and knob on the left, the source pop-up below them, the
// mute, dim and sum buttons in columns 38 points apart (the narrowing cuts the right columns).
Group group(NibContext& ctx, OVSpeakerOutputViewController& o, const char* icon, const char* name) {
    Group g;
    g.view = ctx.make<View>(Rect{0, 0, kSpeakerWidth, kGroupHeight});
    g.icon = ctx.make<ImageView>(Rect{6, 50, 24, 24});
    g.icon->setImage(Image::named(std::string(icon) + ".png"));
    g.view->addSubview(g.icon);
    g.knob = ctx.make<OVRotaryKnobControl>(Rect{34, 32, 48, 48});
    g.knob->setTarget(o.shared_from_this());
    g.knob->setAction(std::string("select") + name + "Level:");
    g.view->addSubview(g.knob);
    g.popup = popup(ctx, *g.view, o, Rect{6, 6, 104, 20},
                    (std::string("select") + (std::string(name) == "MainOutput" ? "SpeakerOutputs:" : std::string(name) + "s:")).c_str());
    g.mute = switchButton(ctx, *g.view, o, 116, "Mute", "M", (std::string("select") + name + "Mute:").c_str());
    g.dim = switchButton(ctx, *g.view, o, 154, "Dim", "DIM", (std::string("select") + name + "Dim:").c_str());
    g.sum = switchButton(ctx, *g.view, o, 192, "Sum", "SUM", (std::string("select") + name + "Sum:").c_str());
    return g;
}

void buildSpeakerOutput(OVSpeakerOutputViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSpeakerOutputView>(Rect{0, 0, kSpeakerWidth, kStripHeight});
    Group main = group(ctx, o, "Speaker_Output", "MainOutput");
    o.mainOutputView = main.view;
    o.mainOutputIcon = main.icon;
    o.mainOutputLevel = main.knob;
    o.speakerOutputsPopup = main.popup;
    o.mainOutputMuteButton = main.mute;
    o.mainOutputDimButton = main.dim;
    o.mainOutputSumButton = main.sum;
    const char* sets[3] = {"A", "B", "C"};
    std::shared_ptr<Button>* outlets[3] = {&o.speakerSetButtonA, &o.speakerSetButtonB, &o.speakerSetButtonC};
    for (int i = 0; i < 3; ++i) {
        auto b = ctx.make<Button>(Rect{116 + 26.0 * i, 8, 24, 20});
        b->setButtonType(ButtonType::PushOnPushOff);
        b->setTitle(sets[i]);
        b->setFont(Font::boldSystemFont(10));
        // The set's bit in the assignment mask.
        b->setTag(1L << i);
        b->setTarget(o.shared_from_this());
        b->setAction("selectSpeakerSet:");
        main.view->addSubview(b);
        *outlets[i] = b;
    }
    Group one = group(ctx, o, "Headphone_Output", "Headphone1Output");
    o.headphone1View = one.view;
    o.headphone1Icon = one.icon;
    o.headphone1OutputLevel = one.knob;
    o.headphone1OutputsPopup = one.popup;
    o.headphone1OutputMuteButton = one.mute;
    o.headphone1OutputDimButton = one.dim;
    o.headphone1OutputSumButton = one.sum;
    Group two = group(ctx, o, "Headphone_Output", "Headphone2Output");
    o.headphone2View = two.view;
    o.headphone2Icon = two.icon;
    o.headphone2OutputLevel = two.knob;
    o.headphone2OutputsPopup = two.popup;
    o.headphone2OutputMuteButton = two.mute;
    o.headphone2OutputDimButton = two.dim;
    o.headphone2OutputSumButton = two.sum;
    o.setView(v);
}

void buildOutputTab(OVOutputTabViewController& owner, NibContext& ctx) {
    const double w = 1000, h = 600, left = 100;
    auto view = ctx.make<OVDynamicTabView>(Rect{0, 0, w, h});
    auto pane = [&](std::shared_ptr<OVSynchronizedScrollView> p, unsigned mask) {
        p->setDocumentView(ctx.make<OVFlippedView>(Rect{0, 0, p->frame().width(), p->frame().height()}));
        p->setAutoresizingMask(mask);
        view->addSubview(p);
        return p;
    };
    owner.leftAnchorScrollView =
        pane(ctx.make<OVAnchorSynchronizedScrollView>(Rect{0, 0, left, h}), ViewHeightSizable);
    owner.mainScrollView =
        pane(ctx.make<OVSynchronizedScrollView>(Rect{left, 0, w - left, h}), ViewWidthSizable | ViewHeightSizable);
    owner.mainScrollView->setHasHorizontalScroller(true);
    owner.mainScrollView->setHasVerticalScroller(true);
    owner.leftAnchorScrollView->setSynchronizedScrollView(owner.mainScrollView);
    owner.mainScrollView->setSynchronizedScrollView(owner.leftAnchorScrollView);
    owner.setView(view);
}

}  // namespace

void registerOutputNibs() {
    NibRegistry::add(OVOutputTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildOutputTab(dynamic_cast<OVOutputTabViewController&>(o), ctx);
    });
    NibRegistry::add(OVOutputTabRowViewController::kNibName, [](Object& o, NibContext& ctx) {
        dynamic_cast<OVViewController&>(o).setView(ctx.make<OVOutputTabRowView>(Rect{0, 0, 0, 0}));
    });
    NibRegistry::add(OVAnalogOutputController::kNibName, [](Object& o, NibContext& ctx) {
        buildAnalogOutput(dynamic_cast<OVAnalogOutputController&>(o), ctx);
    });
    NibRegistry::add(OVDigitalOutputController::kNibName, [](Object& o, NibContext& ctx) {
        buildDigitalIO(dynamic_cast<OVDigitalIOController&>(o), ctx);
    });
    NibRegistry::add(OVAnalogOutputSidebarViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildAnalogSidebar(dynamic_cast<OVAnalogOutputSidebarViewController&>(o), ctx);
    });
    NibRegistry::add(OVDigitalOutputSidebarViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildDigitalSidebar(dynamic_cast<OVDigitalOutputSidebarViewController&>(o), ctx);
    });
    NibRegistry::add(OVSpeakerOutputViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildSpeakerOutput(dynamic_cast<OVSpeakerOutputViewController&>(o), ctx);
    });
}
