// The interface builders of the Mixer tab: the tab's two panes, the row, the channel strip, the
// software-return and master strips (each 270 points high, as the headers; not flipped, so y runs
// up from the bottom) and the mixer-visibility pane.
#include <memory>

#include "App/Controllers/mixer/OVMixerStripControllers.h"
#include "App/Controllers/mixer/OVMixerTabViewController.h"
#include "App/Controllers/mixer/OVMixerVisibilityViewController.h"
#include "App/controls/OVBox.h"
#include "App/controls/OVFlippedView.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/controls/Matrix.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace {

constexpr double kStripHeight = 270;
constexpr double kMeterBottom = 28;
constexpr double kFaderBottom = 26;

std::shared_ptr<TextField> label(NibContext& ctx, View& parent, const std::string& text, Rect r, double size = 10) {
    auto t = ctx.make<TextField>(r);
    t->setStringValue(text);
    t->setBezeled(false);
    t->setDrawsBackground(false);
    t->setEditable(false);
    t->setAlignment(TextAlignment::Center);
    t->setFont(Font::systemFont(size));
    parent.addSubview(t);
    return t;
}

// An editable level read-out with its formatter.
std::shared_ptr<TextField> levelField(NibContext& ctx, View& parent, Object& owner, Rect r, const char* action,
                                      std::shared_ptr<OVNumberFormatter>* formatter) {
    auto t = ctx.make<TextField>(r);
    t->setEditable(true);
    t->setBezeled(true);
    t->setDrawsBackground(true);
    t->setAlignment(TextAlignment::Center);
    t->setFont(Font::systemFont(10));
    t->setTarget(owner.shared_from_this());
    t->setAction(action);
    *formatter = std::make_shared<OVNumberFormatter>();
    t->setFormatter(*formatter);
    parent.addSubview(t);
    return t;
}

std::shared_ptr<OVFaderControl> fader(NibContext& ctx, View& parent, Object& owner, Rect r, const char* action) {
    auto f = ctx.make<OVFaderControl>(r);
    f->setTarget(owner.shared_from_this());
    f->setAction(action);
    parent.addSubview(f);
    return f;
}

std::shared_ptr<OVStickyButton> toggle(NibContext& ctx, View& parent, Object& owner, Rect r, const char* stem,
                                       const char* action) {
    auto b = ctx.make<OVStickyButton>(r);
    b->setButtonType(ButtonType::PushOnPushOff);
    b->setTitle(stem[0] == 'M' ? "M" : "S");
    b->setFont(Font::systemFont(9));
    b->cell()->setImage(Image::named(stem));
    b->setTarget(owner.shared_from_this());
    b->setAction(action);
    parent.addSubview(b);
    return b;
}

std::shared_ptr<OVAudioMeterView> meter(NibContext& ctx, View& parent, double x) {
    auto m = ctx.make<OVAudioMeterView>(Rect{x, kMeterBottom, 12, 136});
    parent.addSubview(m);
    return m;
}

// The dB scale beside a meter whose LEDs start at the meter's bottom, 4 points each.
void scale(NibContext& ctx, View& parent, double x, double width, std::shared_ptr<TextField>* const labels[6]) {
    const double levels[6] = {0, -6, -12, -24, -36, -48};
    for (int i = 0; i < 6; ++i) {
        const double led = double(OVAudioMeterView::getLEDIndex(levels[i]));
        *labels[i] = label(ctx, parent, "", Rect{x, kMeterBottom + 1 + led * 4 + 1.5 - 5.5, width, 11}, 8);
    }
}

void buildChannelStrip(OVChannelStripViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 64, kStripHeight});
    o.channelLabel = label(ctx, *v, "", Rect{2, 252, 60, 14}, 10);
    o.customLabel = label(ctx, *v, "", Rect{2, 238, 60, 13}, 9);
    o.panControl = ctx.make<OVPanControl>(Rect{10, 192, 44, 44});
    o.panControl->setTarget(o.shared_from_this());
    o.panControl->setAction("selectPanValue:");
    v->addSubview(o.panControl);
    o.muteButton = toggle(ctx, *v, o, Rect{6, 168, 24, 18}, "Mute", "selectMute:");
    o.soloButton = toggle(ctx, *v, o, Rect{34, 168, 24, 18}, "Solo", "selectSolo:");
    o.fader = fader(ctx, *v, o, Rect{4, kFaderBottom, 24, 138}, "selectFaderValue:");
    o.levelMeter = meter(ctx, *v, 32);
    std::shared_ptr<TextField>* const labels[6] = {&o.label0, &o.labelMinus6, &o.labelMinus12,
                                                   &o.labelMinus24, &o.labelMinus36, &o.labelMinus48};
    scale(ctx, *v, 44, 20, labels);
    o.faderValue = levelField(ctx, *v, o, Rect{6, 6, 36, 16}, "selectFaderValue:", &o.mixerValueFormatter);
    o.setView(v);
}

void buildSoftwareReturn(OVMixerSoftwareReturnViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 112, kStripHeight});
    label(ctx, *v, "Software Return", Rect{2, 252, 108, 14}, 10);
    o.softwareReturnPopUp = ctx.make<PopUpButton>(Rect{6, 226, 100, 20});
    o.softwareReturnPopUp->setFont(Font::systemFont(9));
    o.softwareReturnPopUp->setTarget(o.shared_from_this());
    o.softwareReturnPopUp->setAction("selectSoftwareReturnSource:");
    v->addSubview(o.softwareReturnPopUp);
    o.softwareReturnMute = toggle(ctx, *v, o, Rect{20, 200, 24, 18}, "Mute", "selectSoftwareReturnMute:");
    o.softwareReturnSolo = toggle(ctx, *v, o, Rect{48, 200, 24, 18}, "Solo", "selectSoftwareReturnSolo:");
    o.softwareReturnLeftFader = fader(ctx, *v, o, Rect{6, kFaderBottom, 24, 166}, "selectSoftwareReturnLeftLevel:");
    o.softwareReturnRightFader = fader(ctx, *v, o, Rect{32, kFaderBottom, 24, 166}, "selectSoftwareReturnRightLevel:");
    o.softwareReturnLeftLevel = meter(ctx, *v, 62);
    o.softwareReturnRightLevel = meter(ctx, *v, 76);
    std::shared_ptr<TextField>* const labels[6] = {&o.returnLabel0,       &o.returnLabelMinus6,  &o.returnLabelMinus12,
                                                   &o.returnLabelMinus24, &o.returnLabelMinus36, &o.returnLabelMinus48};
    scale(ctx, *v, 88, 22, labels);
    o.softwareReturnFaderValue =
        levelField(ctx, *v, o, Rect{6, 6, 50, 16}, "selectSoftwareReturnLevel:", &o.mixerValueFormatter);
    o.setView(v);
}

void buildMaster(OVMixerMasterViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 112, kStripHeight});
    o.mixerLabel = label(ctx, *v, "Master", Rect{2, 252, 108, 14}, 10);
    o.outputLabelBox = ctx.make<OVPrimaryLabelBox>(Rect{6, 224, 100, 22});
    v->addSubview(o.outputLabelBox);
    o.outputLabel = label(ctx, *v, "", Rect{8, 228, 96, 14}, 10);
    o.outputLabel->setTextColor(Color::white(1));
    o.outputLabelBox->setLabel(o.outputLabel);
    o.masterLeftFader = fader(ctx, *v, o, Rect{6, kFaderBottom, 24, 166}, "selectMasterLeftLevel:");
    o.masterRightFader = fader(ctx, *v, o, Rect{32, kFaderBottom, 24, 166}, "selectMasterRightLevel:");
    o.masterLeftLevel = meter(ctx, *v, 62);
    o.masterRightLevel = meter(ctx, *v, 76);
    std::shared_ptr<TextField>* const labels[6] = {&o.masterLabel0,       &o.masterLabelMinus6,  &o.masterLabelMinus12,
                                                   &o.masterLabelMinus24, &o.masterLabelMinus36, &o.masterLabelMinus48};
    scale(ctx, *v, 88, 22, labels);
    o.masterFaderValue = levelField(ctx, *v, o, Rect{6, 6, 50, 16}, "selectMasterLevel:", &o.mixerValueFormatter);
    o.setView(v);
}

void buildVisibility(OVMixerVisibilityViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 75, kStripHeight});
    label(ctx, *v, "Mixers", Rect{2, 252, 71, 14}, 10);
    const size_t rows = OVMixerVisibilityViewController::kMatrixRows;
    const double cellHeight = 13, spacing = 1;
    const double height = double(rows) * cellHeight + double(rows - 1) * spacing;
    auto matrix = ctx.make<Matrix>(Rect{6, 248 - height, 66, height}, MatrixMode::List, rows, 1,
                                   [] { return std::make_shared<OVMixerVisibilityCell>(); });
    matrix->setCellSize(Size{66, cellHeight});
    matrix->setIntercellSpacing(Size{0, spacing});
    for (size_t r = 0; r < rows; ++r) {
        auto cell = matrix->cellAtRow(r, 0);
        cell->setTitle("Mixer " + std::to_string(r + 1));
        cell->setFont(Font::systemFont(9));
    }
    v->addSubview(matrix);
    o.mibMixersVisibleMatrix = matrix;
    o.setView(v);
}

void buildMixerTab(OVMixerTabViewController& owner, NibContext& ctx) {
    const double w = 1000, h = 600, left = 100;
    auto view = ctx.make<OVAnchorTabView>(Rect{0, 0, w, h});
    auto anchors = ctx.make<OVAnchorSynchronizedScrollView>(Rect{0, 0, left, h});
    anchors->setDocumentView(ctx.make<OVFlippedView>(Rect{0, 0, left, h}));
    anchors->setAutoresizingMask(ViewHeightSizable);
    view->addSubview(anchors);
    auto mixers = ctx.make<OVSynchronizedScrollView>(Rect{left, 0, w - left, h});
    mixers->setDocumentView(ctx.make<OVMixerFlippedView>(Rect{0, 0, w - left, h}));
    mixers->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    view->addSubview(mixers);
    owner.leftAnchorScrollView = anchors;
    owner.mainScrollView = mixers;
    owner.mainScrollView->setHasHorizontalScroller(true);
    owner.mainScrollView->setHasVerticalScroller(true);
    owner.leftAnchorScrollView->setSynchronizedScrollView(owner.mainScrollView);
    owner.mainScrollView->setSynchronizedScrollView(owner.leftAnchorScrollView);
    owner.setView(view);
}

}  // namespace

void registerMixerNibs() {
    NibRegistry::add(OVMixerTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildMixerTab(dynamic_cast<OVMixerTabViewController&>(o), ctx);
    });
    NibRegistry::add(OVMixerTabRowViewController::kNibName, [](Object& o, NibContext& ctx) {
        // A row holds some two hundred small views: drawn in one pass by the row.
        auto row = ctx.make<OVMixerTabRowView>(Rect{0, 0, 0, 0});
        row->setPaintsSubviews(true);
        dynamic_cast<OVViewController&>(o).setView(row);
    });
    NibRegistry::add(OVChannelStripViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildChannelStrip(dynamic_cast<OVChannelStripViewController&>(o), ctx);
    });
    NibRegistry::add(OVMixerSoftwareReturnViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildSoftwareReturn(dynamic_cast<OVMixerSoftwareReturnViewController&>(o), ctx);
    });
    NibRegistry::add(OVMixerMasterViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildMaster(dynamic_cast<OVMixerMasterViewController&>(o), ctx);
    });
    NibRegistry::add(OVMixerVisibilityViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildVisibility(dynamic_cast<OVMixerVisibilityViewController&>(o), ctx);
    });
}
