// The meter strips: whole meters with 0-32 LEDs lit, the peak LEDs and the over LED, in the
// big (12 x 136, pitch 4) and small (8 x 104, pitch 3) sets. The meter views compose at most
// three of these per redraw and find LED i at rows pitch * i + 1 from the bottom.
#include "platform/appkit/qt/kitassets/Catalogue.h"

#include <cstdio>

namespace zarn::kit::assets {

namespace {

struct Strip {
    const char* prefix;
    int width, height;
    int pitch;    // rows per LED, gap row included
    int ledRows;  // lit rows per LED
};

constexpr Strip kBig{"", 12, 136, 4, 3};
constexpr Strip kSmall{"Small_", 8, 104, 3, 2};
constexpr int kLeds = 32;
constexpr int kOverRows = 6;

enum class Zone { Green, Yellow, Orange };

Zone zoneOf(int led) { return led <= 21 ? Zone::Green : led <= 30 ? Zone::Yellow : Zone::Orange; }

Color litColor(Zone z) {
    switch (z) {
    case Zone::Green: return Color::rgb8(46, 224, 64);
    case Zone::Yellow: return Color::rgb8(246, 222, 38);
    case Zone::Orange: return Color::rgb8(255, 136, 20);
    }
    return {};
}

Color darkColor(Zone z) {
    switch (z) {
    case Zone::Green: return Color::rgb8(22, 58, 26);
    case Zone::Yellow: return Color::rgb8(66, 60, 18);
    case Zone::Orange: return Color::rgb8(72, 42, 14);
    }
    return {};
}

const Color kBody = Color::rgb8(18, 18, 18);
const Color kOverLit = Color::rgb8(236, 32, 32);
const Color kOverDark = Color::rgb8(68, 18, 18);
const Color kDisabledBody = Color::gray8(70);
const Color kDisabledLed = Color::gray8(96);

// The whole meter with LEDs 0 .. lit-1 lit; `disabled` draws it grey.
void drawMeter(GraphicsContext& g, const Strip& s, int lit, bool disabled) {
    g.setFillColor(disabled ? kDisabledBody : kBody);
    g.fillRect(Rect{0, 0, double(s.width), double(s.height)});
    for (int i = 0; i < kLeds; ++i) {
        const Zone z = zoneOf(i);
        g.setFillColor(disabled ? kDisabledLed : i < lit ? litColor(z) : darkColor(z));
        g.fillRect(Rect{1, double(s.pitch * i + 1), double(s.width - 2), double(s.ledRows)});
    }
    g.setFillColor(disabled ? kDisabledLed : kOverDark);
    g.fillRect(Rect{1, double(s.height - 7), double(s.width - 2), double(kOverRows)});
}

Asset solid(std::string name, int w, int h, Color c) {
    return Asset{std::move(name), true, w, h, false, [c, w, h](GraphicsContext& g) {
                     g.setFillColor(c);
                     g.fillRect(Rect{0, 0, double(w), double(h)});
                 }};
}

void addStrip(std::vector<Asset>& out, const Strip& s) {
    const std::string p = std::string(s.prefix) + "Meter_";
    out.push_back(Asset{p + "Enabled", true, s.width, s.height, false,
                        [s](GraphicsContext& g) { drawMeter(g, s, 0, false); }});
    out.push_back(Asset{p + "Disabled", true, s.width, s.height, false,
                        [s](GraphicsContext& g) { drawMeter(g, s, 0, true); }});
    for (int n = 1; n <= kLeds; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%sMeter_%d_LEDs_On", s.prefix, n);
        out.push_back(Asset{name, true, s.width, s.height, false, [s, n](GraphicsContext& g) { drawMeter(g, s, n, false); }});
    }
    out.push_back(solid(p + "Green_On", s.width - 2, s.ledRows, litColor(Zone::Green)));
    out.push_back(solid(p + "Yellow_On", s.width - 2, s.ledRows, litColor(Zone::Yellow)));
    out.push_back(solid(p + "Orange_On", s.width - 2, s.ledRows, litColor(Zone::Orange)));
    out.push_back(solid(p + "Over_On", s.width - 2, kOverRows, kOverLit));
}

}  // namespace

void addMeters(std::vector<Asset>& out) {
    addStrip(out, kBig);
    addStrip(out, kSmall);
}

}  // namespace zarn::kit::assets
