// The interface builders of the Mixer tab: the tab's two panes, the row, the channel strip, the
// software-return and master strips (each 270 points high, as the headers; not flipped, so y runs
// up from the bottom) and the mixer-visibility pane.
#include <memory>

#include "App/Controllers/mixer/OVMixerStripControllers.h"
#include "App/Controllers/mixer/OVMixerTabViewController.h"
#include "App/Controllers/mixer/OVMixerVisibilityViewController.h"
#include "App/Controllers/shared/OVStripNibParts.h"
#include "App/Controllers/shared/OVTabNibParts.h"
#include "App/controls/OVBox.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/controls/Matrix.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace ovnib {
namespace {

// Meters are 136 high and faders 138, so both end at the same height: 28 + 136 = 164 and 26 + 138
// = 164. Change one of these numbers and the others must follow.
constexpr double kMeterBottom = 28;
constexpr double kFaderBottom = 26;
// Every fader of a row is as tall as the others, so equal levels stand level: beside its meter.
constexpr double kFaderHeight = 138;

// An editable level read-out with its formatter.
std::shared_ptr<TextField> levelField(NibContext& ctx, View& parent, Object& owner, Rect r, const char* action,
                                      std::shared_ptr<OVNumberFormatter>* formatter) {
    auto t = ctx.make<TextField>(r);
    t->setEditable(true);
    t->setBezeled(true);
    t->setDrawsBackground(true);
    t->setAlignment(TextAlignment::Center);
    t->setFont(Font::systemFont(10));
    // shared_from_this requires the owner to be held by a shared_ptr already; otherwise it throws.
    // The same holds for the other builders here that set a target.
    t->setTarget(owner.shared_from_this());
    t->setAction(action);
    *formatter = std::make_shared<OVNumberFormatter>();
    // The field and the controller's outlet get the same formatter object, so limits the
    // controller sets later through its outlet apply to this field. The formatter argument must
    // not be null.
    t->setFormatter(*formatter);
    parent.addSubview(t);
    return t;
}

// Makes a fader, wires it to the owner and adds it to the parent; the returned pointer is meant
// for the controller's outlet.
std::shared_ptr<OVFaderControl> fader(NibContext& ctx, View& parent, Object& owner, Rect r, const char* action) {
    auto f = ctx.make<OVFaderControl>(r);
    f->setTarget(owner.shared_from_this());
    f->setAction(action);
    parent.addSubview(f);
    return f;
}

// A meter only displays, so it gets no target or action. Bottom, width and height are fixed here
// and callers choose just x, which keeps the meters of different strips in line.
std::shared_ptr<OVAudioMeterView> meter(NibContext& ctx, View& parent, double x) {
    auto m = ctx.make<OVAudioMeterView>(Rect{x, kMeterBottom, 12, 136});
    parent.addSubview(m);
    return m;
}

// The outlets of a stereo strip's fader block.
struct StereoFaders {
    // References to the controller's own members, so that assigning to them in stereoFaders fills
    // the outlets directly. The struct is valid only as long as the controller. It is filled by
    // position in buildSoftwareReturn and buildMaster: reordering members of the same type, such
    // as left and right, would still compile but swap the outlets.
    std::shared_ptr<OVFaderControl>& left;
    std::shared_ptr<OVFaderControl>& right;
    std::shared_ptr<OVAudioMeterView>& leftMeter;
    std::shared_ptr<OVAudioMeterView>& rightMeter;
    // Pointers, because C++ has no arrays of references. The callers list the labels from 0 down
    // to minus 48, the same order as in buildChannelStrip.
    std::shared_ptr<TextField>* const scale[6];
    std::shared_ptr<TextField>& value;
    std::shared_ptr<OVNumberFormatter>& formatter;
};

// A stereo strip's fader block, 112 points wide: the left and right faders, their meters with the
// dB scale beside them, and the level read-out below; the actions are `stem` + "LeftLevel:",
// "RightLevel:" and "Level:".
void stereoFaders(NibContext& ctx, View& v, Object& o, const std::string& stem, const StereoFaders& out) {
    // Across the 112 points: faders at 6 to 30 and 32 to 56, meters at 62 to 74 and 76 to 88, then
    // the scale from 88 to 110. The read-out spans both faders, 6 to 56. With the stem
    // "selectMaster" the left fader sends "selectMasterLeftLevel:".
    out.left = fader(ctx, v, o, Rect{6, kFaderBottom, 24, kFaderHeight}, (stem + "LeftLevel:").c_str());
    out.right = fader(ctx, v, o, Rect{32, kFaderBottom, 24, kFaderHeight}, (stem + "RightLevel:").c_str());
    out.leftMeter = meter(ctx, v, 62);
    out.rightMeter = meter(ctx, v, 76);
    scale(ctx, v, 88, kMeterBottom, 22, out.scale);
    out.value = levelField(ctx, v, o, Rect{6, 6, 50, 16}, (stem + "Level:").c_str(), &out.formatter);
}

// Builds the mono strip, 64 wide, from the top down: labels, pan knob, mute and solo, then the
// fader with its meter. The buttons start at 168, just above the fader's top at 164. Across, the
// fader takes 4 to 28, the meter 32 to 44, and the scale the rest up to 64.
void buildChannelStrip(OVChannelStripViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 64, kStripHeight});
    o.channelLabel = label(ctx, *v, "", Rect{2, 252, 60, 14}, 10);
    o.customLabel = label(ctx, *v, "", Rect{2, 238, 60, 13}, 9);
    o.panControl = ctx.make<OVPanControl>(Rect{10, 192, 44, 44});
    o.panControl->setTarget(o.shared_from_this());
    o.panControl->setAction("selectPanValue:");
    v->addSubview(o.panControl);
    o.muteButton = imageToggle(ctx, *v, o, Rect{6, 168, 24, 18}, "Mute", "M", 9, "selectMute:");
    o.soloButton = imageToggle(ctx, *v, o, Rect{34, 168, 24, 18}, "Solo", "S", 9, "selectSolo:");
    // The fader and the read-out below send the same action, "selectFaderValue:", so the
    // controller can tell them apart only by the sender.
    o.fader = fader(ctx, *v, o, Rect{4, kFaderBottom, 24, kFaderHeight}, "selectFaderValue:");
    o.levelMeter = meter(ctx, *v, 32);
    std::shared_ptr<TextField>* const labels[6] = {&o.label0, &o.labelMinus6, &o.labelMinus12,
                                                   &o.labelMinus24, &o.labelMinus36, &o.labelMinus48};
    scale(ctx, *v, 44, kMeterBottom, 20, labels);
    o.faderValue = levelField(ctx, *v, o, Rect{6, 6, 36, 16}, "selectFaderValue:", &o.mixerValueFormatter);
    // The view is handed over last, when the outlets above are filled.
    o.setView(v);
}

// The source pop-up stands where the channel strip has its pan knob, and mute and solo sit higher,
// at 200. The fader block keeps the common heights, so its faders line up with those of the
// channel strips.
void buildSoftwareReturn(OVMixerSoftwareReturnViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 112, kStripHeight});
    // A fixed caption: the returned label is not kept because the controller has no outlet for it.
    label(ctx, *v, "Software Return", Rect{2, 252, 108, 14}, 10);
    o.softwareReturnPopUp = popup(ctx, *v, o, Rect{6, 226, 100, 20}, "selectSoftwareReturnSource:");
    o.softwareReturnMute = imageToggle(ctx, *v, o, Rect{20, 200, 24, 18}, "Mute", "M", 9, "selectSoftwareReturnMute:");
    o.softwareReturnSolo = imageToggle(ctx, *v, o, Rect{48, 200, 24, 18}, "Solo", "S", 9, "selectSoftwareReturnSolo:");
    stereoFaders(ctx, *v, o, "selectSoftwareReturn",
                 {o.softwareReturnLeftFader, o.softwareReturnRightFader, o.softwareReturnLeftLevel,
                  o.softwareReturnRightLevel,
                  {&o.returnLabel0, &o.returnLabelMinus6, &o.returnLabelMinus12, &o.returnLabelMinus24,
                   &o.returnLabelMinus36, &o.returnLabelMinus48},
                  o.softwareReturnFaderValue, o.mixerValueFormatter});
    o.setView(v);
}

// Same width and fader block as the software return, but with an output name in a box instead of a
// source pop-up, and without mute and solo.
void buildMaster(OVMixerMasterViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 112, kStripHeight});
    o.mixerLabel = label(ctx, *v, "Master", Rect{2, 252, 108, 14}, 10);
    // The box is added before its label so that the label is drawn on top of it; the other way
    // round the box could cover the text. The label's frame lies inside the box: 228 to 242 within
    // 224 to 246.
    o.outputLabelBox = ctx.make<OVPrimaryLabelBox>(Rect{6, 224, 100, 22});
    v->addSubview(o.outputLabelBox);
    o.outputLabel = label(ctx, *v, "", Rect{8, 228, 96, 14}, 10);
    o.outputLabel->setTextColor(Color::white(1));
    o.outputLabelBox->setLabel(o.outputLabel);
    stereoFaders(ctx, *v, o, "selectMaster",
                 {o.masterLeftFader, o.masterRightFader, o.masterLeftLevel, o.masterRightLevel,
                  {&o.masterLabel0, &o.masterLabelMinus6, &o.masterLabelMinus12, &o.masterLabelMinus24,
                   &o.masterLabelMinus36, &o.masterLabelMinus48},
                  o.masterFaderValue, o.mixerValueFormatter});
    o.setView(v);
}

// Builds a one-column list of mixers, one cell per row of kMatrixRows.
void buildVisibility(OVMixerVisibilityViewController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 75, kStripHeight});
    label(ctx, *v, "Mixers", Rect{2, 252, 71, 14}, 10);
    const size_t rows = OVMixerVisibilityViewController::kMatrixRows;
    const double cellHeight = 13, spacing = 1;
    // There is one gap fewer than there are rows. With 8 rows, for example, the height is 8 * 13 +
    // 7 = 111. At least one row is needed, since rows is unsigned and 0 - 1 would wrap to a huge
    // number.
    const double height = double(rows) * cellHeight + double(rows - 1) * spacing;
    // The top edge is fixed at 248, just under the caption, and the list grows downwards: a height
    // of 111 puts its bottom at 137. The lambda supplies the cells, so each one is an
    // OVMixerVisibilityCell.
    auto matrix = ctx.make<Matrix>(Rect{6, 248 - height, 66, height}, MatrixMode::List, rows, 1,
                                   [] { return std::make_shared<OVMixerVisibilityCell>(); });
    matrix->setCellSize(Size{66, cellHeight});
    matrix->setIntercellSpacing(Size{0, spacing});
    for (size_t r = 0; r < rows; ++r) {
        auto cell = matrix->cellAtRow(r, 0);
        // Rows count from 0 but titles from 1, so row 0 reads "Mixer 1".
        cell->setTitle("Mixer " + std::to_string(r + 1));
        cell->setFont(Font::systemFont(9));
    }
    v->addSubview(matrix);
    o.mibMixersVisibleMatrix = matrix;
    o.setView(v);
}

}  // namespace
}  // namespace ovnib

// Has to run before one of these nib names is asked for. Each builder casts its owner by
// reference, so a controller of the wrong class throws std::bad_cast instead of having the wrong
// outlets filled.
void registerMixerNibs() {
    using namespace ovnib;
    NibRegistry::add(OVMixerTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildRowTab<OVAnchorTabView, OVAnchorSynchronizedScrollView, OVMixerFlippedView>(
            dynamic_cast<OVMixerTabViewController&>(o), ctx);
    });
    // Makes just an empty row view of zero size and adds no strips. The cast goes only to
    // OVViewController, since setView is all that is needed.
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
