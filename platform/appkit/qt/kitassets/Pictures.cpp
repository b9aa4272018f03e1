// Pictures: the device pictures of the anchors (80 x 80), the sidebar (20 x 20) and the MIDI setup
// (128 x 128, paths only), the output icons of the monitor views, the overlay's icons, the
// status item's icon, and the applications' icons for the desktop's icon theme.
#include "platform/appkit/qt/kitassets/Catalogue.h"

#include <cmath>
#include <numbers>

#include "platform/appkit/graphics/Text.h"

namespace zarn::kit::assets {

namespace {

constexpr double kPi = std::numbers::pi;

struct Model {
    const char* imageName;  // the device descriptions' "imageName"
    int knobs;
    Color display;
};

const Model kModels[] = {
    {"Tetrel", 4, Color::rgb8(70, 150, 235)}, {"Binor", 2, Color::rgb8(70, 200, 140)},
    {"BinorUSB", 2, Color::rgb8(70, 200, 140)}, {"Unaro", 1, Color::rgb8(235, 170, 60)},
    {"Marquel", 3, Color::rgb8(200, 90, 220)},  {"Sorvith", 4, Color::rgb8(235, 80, 70)},
};

void fillRounded(GraphicsContext& g, const Rect& r, double radius, Color c) {
    Path p;
    p.addRoundedRect(r, radius);
    g.setFillColor(c);
    g.fillPath(p);
}

// A unit's front in an 80 x 80 design square, centred (the body spans 4 ... 76 across and
// 22 ... 58 up). Paths only, so it scales to any size.
void drawUnit(GraphicsContext& g, const Model& m) {
    Path body;
    body.addRoundedRect(Rect{4, 22, 72, 36}, 4);
    g.save();
    g.clipToPath(body);
    g.drawLinearGradient(Gradient{Color::gray8(96), Color::gray8(40)}, Point{0, 58}, Point{0, 22});
    g.restore();
    g.setStrokeColor(Color::gray8(20));
    g.setLineWidth(1);
    Path edge;
    edge.addRoundedRect(Rect{4.5, 22.5, 71, 35}, 3.5);
    g.strokePath(edge);
    fillRounded(g, Rect{8, 26, 64, 28}, 2, Color::gray8(58));
    fillRounded(g, Rect{12, 40, 18, 10}, 1, m.display);
    const double left = 36, right = 66;
    for (int k = 0; k < m.knobs; ++k) {
        const double cx = m.knobs == 1 ? (left + right) / 2 : left + (right - left) * k / (m.knobs - 1);
        g.setFillColor(Color::gray8(206));
        g.fillEllipse(Rect{cx - 4, 41, 8, 8});
        g.setStrokeColor(Color::gray8(28));
        g.strokeLine(Point{cx, 45}, Point{cx, 50});
        g.setFillColor(Color::rgb8(60, 220, 80));
        g.fillRect(Rect{cx - 1.5, 30, 3, 3});
    }
    g.setFillColor(Color::gray8(150));
    g.fillRect(Rect{12, 30, 18, 3});
}

// Headphones: a band over two cups, the space between the cups left empty (the overlay writes
// the headphone number there).
void drawHeadphones(GraphicsContext& g, const Rect& r, Color c, double band) {
    const double w = r.width(), h = r.height();
    const double cupW = w * 0.14, cupH = h * 0.45;
    const double cx = r.midX();
    const double radius = w / 2 - cupW - w * 0.02;
    Path arc;
    arc.addArc(Point{cx, r.minY() + cupH * 0.6}, radius, kPi, 0, true);
    g.setStrokeColor(c);
    g.setLineWidth(band);
    g.strokePath(arc);
    fillRounded(g, Rect{cx - radius - cupW / 2, r.minY(), cupW, cupH}, cupW / 3, c);
    fillRounded(g, Rect{cx + radius - cupW / 2, r.minY(), cupW, cupH}, cupW / 3, c);
}

void drawSpeaker(GraphicsContext& g, const Rect& r, Color c, double stroke) {
    const double x = r.minX(), y = r.minY(), w = r.width(), h = r.height();
    g.setFillColor(c);
    g.fillRect(Rect{x + w * 0.22, y + h * 0.32, w * 0.12, h * 0.36});
    Path cone;
    cone.moveTo(Point{x + w * 0.34, y + h * 0.32});
    cone.lineTo(Point{x + w * 0.5, y + h * 0.08});
    cone.lineTo(Point{x + w * 0.5, y + h * 0.92});
    cone.lineTo(Point{x + w * 0.34, y + h * 0.68});
    cone.closeSubpath();
    g.fillPath(cone);
    g.setStrokeColor(c);
    g.setLineWidth(stroke);
    for (double k : {0.12, 0.22, 0.32}) {
        Path wave;
        wave.addArc(Point{x + w * 0.5, y + h / 2}, w * k, -kPi / 4, kPi / 4, false);
        g.strokePath(wave);
    }
}

const Color kOverlayInk = Color::gray8(240);
const Color kOverlayMutedInk = Color::gray8(150);

// The overlay's icons, 120 x 60 (drawn at ((209 - 120) / 2, 75) in the 209 x 206 overlay).
void drawMic(GraphicsContext& g, Color c) {
    fillRounded(g, Rect{45, 20, 30, 38}, 15, c);  // the overlay writes a black number on it
    Path holder;
    holder.addArc(Point{60, 32}, 21, kPi, 2 * kPi, false);
    g.setStrokeColor(c);
    g.setLineWidth(4);
    g.strokePath(holder);
    g.strokeLine(Point{60, 11}, Point{60, 3});
    g.strokeLine(Point{46, 2}, Point{74, 2});
}

void drawInstrument(GraphicsContext& g, Color c) {
    g.setFillColor(c);
    g.fillEllipse(Rect{4, 8, 42, 44});  // the overlay writes a black number on the body
    g.fillEllipse(Rect{32, 15, 24, 30});
    g.fillRect(Rect{52, 26, 50, 8});
    fillRounded(g, Rect{100, 21, 16, 18}, 3, c);
}

void drawIntMic(GraphicsContext& g, Color c) {
    g.setStrokeColor(c);
    g.setLineWidth(4);
    g.strokeEllipse(Rect{37, 7, 46, 46});
    g.setFillColor(c);
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) g.fillEllipse(Rect{60 + 11.0 * i - 3, 30 + 11.0 * j - 3, 6, 6});
}

void drawLineIn(GraphicsContext& g, Color c) {
    g.setFillColor(c);
    fillRounded(g, Rect{10, 20, 46, 20}, 3, c);
    g.fillRect(Rect{56, 25, 30, 10});
    g.fillRect(Rect{88, 25, 10, 10});
    g.fillEllipse(Rect{96, 24, 12, 12});
}

void drawMutedSlash(GraphicsContext& g) {
    g.setStrokeColor(kOverlayInk);
    g.setLineWidth(5);
    g.strokeLine(Point{14, 4}, Point{106, 56});
}

void drawStatusIcon(GraphicsContext& g) {
    fillRounded(g, Rect{2, 6, 18, 10}, 2, Color::gray8(30));
    g.setFillColor(Color::gray8(235));
    g.fillEllipse(Rect{6, 9, 4, 4});
    g.fillEllipse(Rect{12, 9, 4, 4});
}

}  // namespace

void addPictures(std::vector<Asset>& out) {
    for (const Model& m : kModels) {
        out.push_back({std::string(m.imageName) + "_Anchor", false, 80, 80, true,
                       [m](GraphicsContext& g) { drawUnit(g, m); }});
        // The sidebar's row icon of the same device.
        out.push_back({std::string(m.imageName) + "_Sidebar", false, 20, 20, true, [m](GraphicsContext& g) {
                           g.scale(0.25, 0.25);
                           drawUnit(g, m);
                       }});
    }
    // MIDI device images: the same picture at 128, paths only.
    for (const auto& [name, model] : {std::pair{"tetrel-Anchor-128", kModels[0]}, std::pair{"binorUSB-Anchor-128", kModels[2]}})
        out.push_back({name, false, 128, 128, true, [m = model](GraphicsContext& g) {
                           g.scale(1.6, 1.6);
                           drawUnit(g, m);
                       }});

    const Color ink = Color::gray8(60);
    out.push_back({"Headphone_Output", false, 24, 24, true,
                   [ink](GraphicsContext& g) { drawHeadphones(g, Rect{2, 4, 20, 16}, ink, 2); }});
    out.push_back({"Headphone_1_Output", false, 24, 24, true, [ink](GraphicsContext& g) {
                       drawHeadphones(g, Rect{2, 4, 20, 16}, ink, 2);
                       TextAttributes t;
                       t.font = Font::boldSystemFont(9);
                       t.color = ink;
                       const Size s = sizeWithAttributes("1", t);
                       g.drawText("1", Point{std::round(12 - s.width / 2), 2}, t);
                   }});
    out.push_back({"Speaker_Output", false, 24, 24, true,
                   [ink](GraphicsContext& g) { drawSpeaker(g, Rect{0, 0, 24, 24}, ink, 1.5); }});

    // The overlay's images: those "AudioPopUpItemToImage.plist" maps its items to, with their
    // "_muted" twins, and those the model handlers name.
    out.push_back({"headphones", false, 120, 60, true,
                   [](GraphicsContext& g) { drawHeadphones(g, Rect{4, 2, 112, 56}, kOverlayInk, 5); }});
    out.push_back({"headphones_muted", false, 120, 60, true, [](GraphicsContext& g) {
                       drawHeadphones(g, Rect{4, 2, 112, 56}, kOverlayMutedInk, 5);
                       drawMutedSlash(g);
                   }});
    out.push_back({"speaker", false, 120, 60, true,
                   [](GraphicsContext& g) { drawSpeaker(g, Rect{0, 0, 120, 60}, kOverlayInk, 4); }});
    out.push_back({"speaker_muted", false, 120, 60, true, [](GraphicsContext& g) {
                       drawSpeaker(g, Rect{0, 0, 120, 60}, kOverlayMutedInk, 4);
                       drawMutedSlash(g);
                   }});
    out.push_back({"mic", false, 120, 60, true, [](GraphicsContext& g) { drawMic(g, kOverlayInk); }});
    out.push_back({"instrument", false, 120, 60, true, [](GraphicsContext& g) { drawInstrument(g, kOverlayInk); }});
    out.push_back({"intMic", false, 120, 60, true, [](GraphicsContext& g) { drawIntMic(g, kOverlayInk); }});
    out.push_back({"lineIn", false, 120, 60, true, [](GraphicsContext& g) { drawLineIn(g, kOverlayInk); }});

    // Status item: a small unit, dark on clear, for the tray.
    out.push_back({"StatusIcon", false, 22, 22, true, drawStatusIcon});
}

void addApplicationIcons(std::vector<Asset>& out) {
    // The sizes desktops look for in the icon theme.
    for (const int n : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string folder = "hicolor/" + std::to_string(n) + "x" + std::to_string(n) + "/apps/";
        // The panel: the unit it controls.
        out.push_back({folder + "com.zarn.consolia", false, n, n, true, [n](GraphicsContext& g) {
                           g.scale(n / 80.0, n / 80.0);
                           drawUnit(g, kModels[0]);
                       }});
        // The agent: its status item's picture.
        out.push_back({folder + "com.zarn.traymate", false, n, n, true, [n](GraphicsContext& g) {
                           g.scale(n / 22.0, n / 22.0);
                           drawStatusIcon(g);
                       }});
    }
}

}  // namespace zarn::kit::assets
