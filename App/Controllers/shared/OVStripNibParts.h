// The pieces the strip nibs of the Input and Output tabs share: labels, fields, pop-ups, toggles,
// hash marks, the dB scale beside a meter and the digital pair strip. Strips are 270 points high,
// as the anchors, and not flipped (y runs up from the bottom).
#pragma once

#include <memory>
#include <string>

#include "App/Controllers/input/OVInputStripControllers.h"
#include "App/controls/OVAudioMeterView.h"
#include "App/controls/OVSegmentView.h"
#include "App/controls/OVStickyButton.h"
#include "platform/appkit/controls/Box.h"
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

inline std::shared_ptr<Box> mark(NibContext& ctx, View& parent, double y) {
    auto b = ctx.make<Box>(Rect{28, y, 6, 1});
    b->setBoxType(BoxType::Separator);
    parent.addSubview(b);
    return b;
}

// The dB scale beside a meter whose LEDs start at `bottom` with `pitch` points each.
inline void scale(NibContext& ctx, View& parent, double x, double bottom, std::shared_ptr<TextField>* labels[6]) {
    const double levels[6] = {0, -6, -12, -24, -36, -48};
    for (int i = 0; i < 6; ++i) {
        // Beside the meter's LED of that level (4 points each, the floor below the first).
        const double led = double(OVAudioMeterView::getLEDIndex(levels[i]));
        *labels[i] = label(ctx, parent, "", Rect{x, bottom + 1 + led * 4 + 1.5 - 5.5, 26, 11}, 8);
    }
}

inline void buildDigitalIO(OVDigitalIOController& o, NibContext& ctx) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, 80, kStripHeight});
    o.channelLabel = label(ctx, *v, "", Rect{2, 250, 76, 14}, 11);
    o.leftLevelMeter = ctx.make<OVAudioMeterView>(Rect{18, 40, 12, 136});
    o.rightLevelMeter = ctx.make<OVAudioMeterView>(Rect{34, 40, 12, 136});
    v->addSubview(o.leftLevelMeter);
    v->addSubview(o.rightLevelMeter);
    std::shared_ptr<TextField>* labels[6] = {&o.label0, &o.labelMinus6, &o.labelMinus12,
                                             &o.labelMinus24, &o.labelMinus36, &o.labelMinus48};
    scale(ctx, *v, 50, 40, labels);
    o.setView(v);
}

}  // namespace ovnib
