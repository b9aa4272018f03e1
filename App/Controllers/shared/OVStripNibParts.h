// The pieces the strip nibs of the Input, Output and Mixer tabs share: labels, fields, pop-ups,
// toggles, hash marks, the dB scale beside a meter, the analog strips' trim and meter, the
// sidebars and the digital pair strip. Strips are 270 points high, as the anchors, and not flipped
// (y runs up from the bottom).
#pragma once

#include <memory>
#include <string>

#include "App/Controllers/shared/OVIOSidebarViewControllers.h"
#include "App/Controllers/shared/OVIOStripControllers.h"
#include "App/controls/OVAudioMeterView.h"
#include "App/controls/OVSegmentView.h"
#include "App/controls/OVStickyButton.h"
#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/NibRegistry.h"

namespace ovnib {

using namespace zarn::kit;

inline constexpr double kStripHeight = 270;

inline std::shared_ptr<TextField> label(NibContext& ctx, View& parent, const std::string& text, Rect r, double size = 10) {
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

inline std::shared_ptr<TextField> field(NibContext& ctx, View& parent, Object& owner, Rect r, const char* action) {
    auto t = ctx.make<TextField>(r);
    t->setEditable(true);
    t->setAlignment(TextAlignment::Center);
    t->setFont(Font::systemFont(10));
    t->setTarget(owner.shared_from_this());
    t->setAction(action);
    parent.addSubview(t);
    return t;
}

template <typename T = PopUpButton>
std::shared_ptr<T> popup(NibContext& ctx, View& parent, Object& owner, Rect r, const char* action) {
    auto p = ctx.make<T>(r);
    p->setFont(Font::systemFont(9));
    p->setTarget(owner.shared_from_this());
    p->setAction(action);
    parent.addSubview(p);
    return p;
}

inline std::shared_ptr<OVStickyButton> toggle(NibContext& ctx, View& parent, Object& owner, Rect r, const char* title) {
    auto b = ctx.make<OVStickyButton>(r);
    b->setButtonType(ButtonType::PushOnPushOff);
    b->setTitle(title);
    b->setFont(Font::systemFont(9));
    b->setTarget(owner.shared_from_this());
    b->setAction("selectStripButton:");
    parent.addSubview(b);
    return b;
}

// A push-on push-off button drawn with the named image; the title names what the image shows.
inline std::shared_ptr<OVStickyButton> imageToggle(NibContext& ctx, View& parent, Object& owner, Rect r, const char* image,
                                                   const char* title, double fontSize, const char* action) {
    auto b = ctx.make<OVStickyButton>(r);
    b->setButtonType(ButtonType::PushOnPushOff);
    b->setTitle(title);
    b->setFont(Font::systemFont(fontSize));
    b->cell()->setImage(Image::named(image));
    b->setTarget(owner.shared_from_this());
    b->setAction(action);
    parent.addSubview(b);
    return b;
}

inline std::shared_ptr<Box> mark(NibContext& ctx, View& parent, double y) {
    auto b = ctx.make<Box>(Rect{28, y, 6, 1});
    b->setBoxType(BoxType::Separator);
    parent.addSubview(b);
    return b;
}

// The dB scale, labels `width` points wide, beside a meter whose LEDs start at `bottom`.
inline void scale(NibContext& ctx, View& parent, double x, double bottom, double width,
                  std::shared_ptr<TextField>* const labels[6]) {
    const double levels[6] = {0, -6, -12, -24, -36, -48};
    for (int i = 0; i < 6; ++i) {
        // Beside the meter's LED of that level (4 points each, the floor below the first).
        const double led = double(OVAudioMeterView::getLEDIndex(levels[i]));
        *labels[i] = label(ctx, parent, "", Rect{x, bottom + 1 + led * 4 + 1.5 - 5.5, width, 11}, 8);
    }
}

// An analog strip's trim and level meter side by side: the trim with its hash marks and range
// labels, the meter with its dB scale, and below them their two read-outs, the meter's in a box
// whose bottom is `readoutBottom`.
inline void trimAndMeter(OVAnalogIOController& o, NibContext& ctx, View& v, double readoutBottom) {
    o.trimControl = ctx.make<OVTrimControl>(Rect{8, 40, 20, 136});
    o.trimControl->setTarget(o.shared_from_this());
    o.trimControl->setAction("selectLevelTrimValue:");
    v.addSubview(o.trimControl);
    o.trimValue = field(ctx, v, o, Rect{4, readoutBottom + 2, 36, 16}, "selectLevelTrimValue:");
    o.trimValueFormatter = std::make_shared<OVNumberFormatter>();
    o.trimValue->setFormatter(o.trimValueFormatter);
    o.levelMeter = ctx.make<OVAudioMeterView>(Rect{48, 40, 12, 136});
    v.addSubview(o.levelMeter);
    o.levelMeterValueBox = ctx.make<Box>(Rect{42, readoutBottom, 36, 20});
    v.addSubview(o.levelMeterValueBox);
    // Read as the other level read-outs are: whole dB, "-∞" under the meter's floor; the label
    // holds the widest of them ("-48").
    o.levelMeterValue = label(ctx, v, "", Rect{44, readoutBottom + 3, 32, 14}, 9);
    auto readout = std::make_shared<OVNumberFormatter>();
    readout->setUpLevelReadout(true);
    o.levelMeterValue->setFormatter(readout);
    o.topHashMark = mark(ctx, v, 175);
    o.centerHashMark = mark(ctx, v, 108);
    o.bottomHashMark = mark(ctx, v, 41);
    o.hashMark5 = mark(ctx, v, 67);
    o.hashMark10 = mark(ctx, v, 94);
    o.hashMark15 = mark(ctx, v, 121);
    o.hashMark20 = mark(ctx, v, 148);
    o.maxTrimValueLabel = label(ctx, v, "", Rect{2, 178, 32, 11}, 8);
    o.minTrimValueLabel = label(ctx, v, "", Rect{2, 27, 32, 11}, 8);
    std::shared_ptr<TextField>* const labels[6] = {&o.label0,       &o.labelMinus6,  &o.labelMinus12,
                                                   &o.labelMinus24, &o.labelMinus36, &o.labelMinus48};
    scale(ctx, v, 50, 40, 26, labels);
}

// The analog sidebar: the captions of the strips' first pop-up, of the digital level and (the
// Input tab's) of the limit pop-up, and the trims' show/hide and reset buttons.
inline void buildAnalogSidebar(OVAnalogIOSidebarViewController& o, NibContext& ctx, const char* firstCaption,
                               const char* limitCaption) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 60, kStripHeight});
    o.label1 = label(ctx, *v, firstCaption, Rect{2, 229, 56, 14}, 9);
    o.label2 = label(ctx, *v, "Digital", Rect{2, 207, 56, 14}, 9);
    if (limitCaption) o.label3 = label(ctx, *v, limitCaption, Rect{2, 13, 56, 14}, 9);
    o.resetTrimLabel = label(ctx, *v, "Trims", Rect{2, 118, 56, 14}, 9);
    auto button = [&](Rect r, const char* title, const char* action) {
        auto b = ctx.make<Button>(r);
        b->setTitle(title);
        b->setFont(Font::systemFont(9));
        b->setTarget(o.shared_from_this());
        b->setAction(action);
        v->addSubview(b);
        return b;
    };
    // Both of a size: the two-line title with room around it.
    o.showHideTrimsButton = button(Rect{4, 84, 52, 30}, "Hide\nTrims", "selectShowHideTrims:");
    o.resetTrimsButton = button(Rect{4, 50, 52, 30}, "Reset", "selectResetTrims:");
    o.setView(v);
}

// One of the digital sidebar's two choosers (S/PDIF 1-2 and 3-4) with its caption.
struct SidebarChooser {
    const char* caption;
    const char* action;
    std::shared_ptr<TextField>& label;
    std::shared_ptr<PopUpButton>& popup;
};

inline void buildDigitalSidebar(OVDigitalIOSidebarViewController& o, NibContext& ctx, const SidebarChooser& pair12,
                                const SidebarChooser& pair34) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 90, kStripHeight});
    double y = 206;
    for (const SidebarChooser* c : {&pair12, &pair34}) {
        c->label = label(ctx, *v, c->caption, Rect{2, y + 23, 86, 14}, 9);
        c->popup = popup(ctx, *v, o, Rect{4, y, 82, 20}, c->action);
        y -= 49;
    }
    o.setView(v);
}

inline void buildDigitalIO(OVDigitalIOController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 80, kStripHeight});
    o.channelLabel = label(ctx, *v, "", Rect{2, 250, 76, 14}, 11);
    o.leftLevelMeter = ctx.make<OVAudioMeterView>(Rect{18, 40, 12, 136});
    o.rightLevelMeter = ctx.make<OVAudioMeterView>(Rect{34, 40, 12, 136});
    v->addSubview(o.leftLevelMeter);
    v->addSubview(o.rightLevelMeter);
    std::shared_ptr<TextField>* const labels[6] = {&o.label0,       &o.labelMinus6,  &o.labelMinus12,
                                                   &o.labelMinus24, &o.labelMinus36, &o.labelMinus48};
    scale(ctx, *v, 50, 40, 26, labels);
    o.setView(v);
}

}  // namespace ovnib
