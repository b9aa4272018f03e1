// Bitmaps of the drawn controls: the fader and trim track pieces and knobs (24 points wide, the
// 8-point track pieces drawn at x + 8), the rotary knobs (their value ring is drawn in code around
// them) and the three states of each sticky button.
#include "platform/appkit/qt/kitassets/Catalogue.h"

#include <cmath>
#include <numbers>

#include "platform/appkit/graphics/Text.h"

namespace zarn::kit::assets {

namespace {

constexpr double kPi = std::numbers::pi;

// Track pieces, 8 wide. One row of the groove, column by column; the caps end the same slot so
// the groove, stretched and overlapping each cap by one row, joins them without a seam.
const Color kGrooveColumns[8] = {Color::clear(),    Color::gray8(96), Color::gray8(22), Color::gray8(22),
                                 Color::gray8(22), Color::gray8(22), Color::gray8(214), Color::clear()};

void grooveRow(GraphicsContext& g, double y) {
    for (int x = 0; x < 8; ++x) {
        if (kGrooveColumns[x].alpha == 0) continue;
        g.setFillColor(kGrooveColumns[x]);
        g.fillRect(Rect{double(x), y, 1, 1});
    }
}

// A cap of 6 rows: four groove rows, the slot's end row, one clear row; `top` puts the end up.
void drawCap(GraphicsContext& g, bool top) {
    for (int r = 0; r < 4; ++r) grooveRow(g, top ? r : 2 + r);
    g.setFillColor(Color::gray8(96));
    g.fillRect(Rect{1, top ? 4.0 : 1.0, 6, 1});
}

// A fader cap 24 x 20: a raised body with a line across its middle (the value mark).
void drawFaderKnob(GraphicsContext& g, Color light, Color dark, Color mark) {
    Path body;
    body.addRoundedRect(Rect{1, 1, 22, 18}, 3);
    g.save();
    g.clipToPath(body);
    g.drawLinearGradient(Gradient{light, dark}, Point{0, 19}, Point{0, 1});
    g.restore();
    g.setStrokeColor(Color::gray8(70));
    g.setLineWidth(1);
    Path edge;
    edge.addRoundedRect(Rect{1.5, 1.5, 21, 17}, 2.5);
    g.strokePath(edge);
    g.setFillColor(mark);
    g.fillRect(Rect{3, 9, 18, 2});
}

// Rotary knob background: the dark track of the value ring, 270 degrees clockwise from 225
// degrees, at the ring's radius (w/2 - 4.5) and width (4).
void drawKnobTrack(GraphicsContext& g, double size) {
    const double c = size / 2;
    Path track;
    track.addArc(Point{c, c}, c - 4.5, 5 * kPi / 4, -kPi / 4, true);
    g.setStrokeColor(Color::gray8(92));
    g.setLineWidth(4);
    g.strokePath(track);
}

// The knob: a disc of `radius` centred in a `size` square, lit from above.
void drawKnobDisc(GraphicsContext& g, double size, double radius) {
    const double c = size / 2;
    const Rect disc{c - radius, c - radius, 2 * radius, 2 * radius};
    Path p;
    p.addEllipseInRect(disc);
    g.save();
    g.clipToPath(p);
    g.drawLinearGradient(Gradient{Color::gray8(238), Color::gray8(156)}, Point{0, disc.maxY()}, Point{0, disc.minY()});
    g.restore();
    g.setStrokeColor(Color::gray8(96));
    g.setLineWidth(1);
    g.strokeEllipse(Rect{disc.minX() + 0.5, disc.minY() + 0.5, disc.width() - 1, disc.height() - 1});
}

struct StickyStem {
    const char* name;
    const char* label;
    Color on;
    Color onText;
};

const StickyStem kStickyStems[] = {
    {"Phase", "\xC3\x98", Color::rgb8(90, 150, 235), Color::gray8(255)},
    {"Phantom_Power", "48V", Color::rgb8(235, 70, 50), Color::gray8(255)},
    {"High_Pass_Filter", "HPF", Color::rgb8(90, 150, 235), Color::gray8(255)},
    {"Mute", "M", Color::rgb8(235, 70, 50), Color::gray8(255)},
    {"Solo", "S", Color::rgb8(245, 205, 40), Color::gray8(30)},
    {"Dim", "DIM", Color::rgb8(245, 160, 40), Color::gray8(30)},
    {"Sum", "SUM", Color::rgb8(90, 150, 235), Color::gray8(255)},
};

enum class Sticky { Off, On, Disabled };

// 24 x 18, every pixel opaque: the button copies its bitmap without blending, so a clear pixel
// would punch through to the window.
void drawSticky(GraphicsContext& g, const StickyStem& s, Sticky state) {
    g.setFillColor(Color::gray8(224));  // the panel's background
    g.fillRect(Rect{0, 0, 24, 18});
    Path body;
    body.addRoundedRect(Rect{1, 1, 22, 16}, 3);
    g.save();
    g.clipToPath(body);
    switch (state) {
    case Sticky::Off:
        g.drawLinearGradient(Gradient{Color::gray8(246), Color::gray8(196)}, Point{0, 17}, Point{0, 1});
        break;
    case Sticky::On:
        g.setFillColor(s.on);
        g.fillRect(Rect{0, 0, 24, 18});
        break;
    case Sticky::Disabled:
        g.setFillColor(Color::gray8(232));
        g.fillRect(Rect{0, 0, 24, 18});
        break;
    }
    g.restore();
    g.setStrokeColor(state == Sticky::Disabled ? Color::gray8(186) : Color::gray8(112));
    g.setLineWidth(1);
    Path edge;
    edge.addRoundedRect(Rect{1.5, 1.5, 21, 15}, 2.5);
    g.strokePath(edge);

    TextAttributes text;
    text.font = Font::boldSystemFont(std::string(s.label).size() > 2 ? 7 : 10);
    text.color = state == Sticky::On ? s.onText : state == Sticky::Disabled ? Color::gray8(176) : Color::gray8(56);
    const Size sz = sizeWithAttributes(s.label, text);
    g.drawText(s.label, Point{std::round((24 - sz.width) / 2), std::round((18 - sz.height) / 2)}, text);
}

}  // namespace

void addControls(std::vector<Asset>& out) {
    out.push_back({"Vertical_Slider_Top", false, 8, 6, true, [](GraphicsContext& g) { drawCap(g, true); }});
    out.push_back({"Vertical_Slider_Bottom", false, 8, 6, true, [](GraphicsContext& g) { drawCap(g, false); }});
    out.push_back({"Vertical_Slider_Groove", false, 8, 4, true, [](GraphicsContext& g) {
                       for (int r = 0; r < 4; ++r) grooveRow(g, r);
                   }});
    out.push_back({"Vertical_Standard_Knob", false, 24, 20, true, [](GraphicsContext& g) {
                       drawFaderKnob(g, Color::gray8(236), Color::gray8(150), Color::gray8(20));
                   }});
    out.push_back({"Vertical_Trim_Knob", false, 24, 20, true, [](GraphicsContext& g) {
                       drawFaderKnob(g, Color::rgb8(176, 196, 226), Color::rgb8(92, 112, 152), Color::gray8(255));
                   }});

    // Big knob: background 48, knob 36 drawn at (6, 5.5), so its disc (radius 16.5) stays inside
    // the ring's inner edge (19.5 - 2). Small knob: background 36, knob 26 at (5, 5), disc 11
    // inside 13.5 - 2.
    out.push_back({"Rotary_Knob_Background", false, 48, 48, true, [](GraphicsContext& g) { drawKnobTrack(g, 48); }});
    out.push_back({"Rotary_Knob", false, 36, 36, true, [](GraphicsContext& g) { drawKnobDisc(g, 36, 16.5); }});
    out.push_back({"Small_Rotary_Knob_Background", false, 36, 36, true,
                   [](GraphicsContext& g) { drawKnobTrack(g, 36); }});
    out.push_back({"Small_Rotary_Knob", false, 26, 26, true, [](GraphicsContext& g) { drawKnobDisc(g, 26, 11); }});
    // The pointer: its whole 3 x 3 is the mark (it is placed by its origin, not its centre).
    out.push_back({"Rotary_Knob_Dot", false, 3, 3, false, [](GraphicsContext& g) {
                       g.setFillColor(Color::gray8(40));
                       g.fillRect(Rect{0, 0, 3, 3});
                   }});

    for (const StickyStem& s : kStickyStems) {
        out.push_back({s.name, false, 24, 18, true, [s](GraphicsContext& g) { drawSticky(g, s, Sticky::Off); }});
        out.push_back({std::string(s.name) + "_On", false, 24, 18, true,
                       [s](GraphicsContext& g) { drawSticky(g, s, Sticky::On); }});
        out.push_back({std::string(s.name) + "_Disabled", false, 24, 18, true,
                       [s](GraphicsContext& g) { drawSticky(g, s, Sticky::Disabled); }});
    }
}

}  // namespace zarn::kit::assets
