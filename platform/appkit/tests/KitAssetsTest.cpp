// The images kitassets draws, loaded by name from a built resource folder (ZARN_BUNDLE): sizes
// and the constraints the meters, controls and views rely on, checked by pixel probes in the
// y-up coordinates the drawing code uses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <set>
#include <string>

#include "platform/appkit/graphics/Image.h"
#include "platform/foundation/Bundle.h"
#include "platform/testkit/PixelProbe.h"

namespace zarn::kit {
namespace {

using test::PixelProbe;
constexpr double kPi = std::numbers::pi;

Image load(const std::string& name) {
    Image img = Image::named(name);
    EXPECT_FALSE(img.isNull()) << name;
    return img;
}

// Pixel (x, y) counted from the bottom-left, as the drawing code places things.
Rgba8 at(const Image& img, int x, int y) { return img.pixelAt(x, img.pixelHeight() - 1 - y); }

bool samePixels(const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            if (!(a.pixelAt(x, y) == b.pixelAt(x, y))) return false;
    return true;
}

struct SizeCase {
    std::string name;
    int width, height;
};

std::vector<SizeCase> expectedSizes() {
    std::vector<SizeCase> v;
    for (const auto& [p, w, h, pw, ph] : {std::tuple{"", 12, 136, 10, 3}, std::tuple{"Small_", 8, 104, 6, 2}}) {
        const std::string m = std::string(p) + "Meter_";
        v.push_back({m + "Enabled", w, h});
        v.push_back({m + "Disabled", w, h});
        for (int n = 1; n <= 32; ++n) v.push_back({m + std::to_string(n) + "_LEDs_On", w, h});
        for (const char* c : {"Green_On", "Yellow_On", "Orange_On"}) v.push_back({m + c, pw, ph});
        v.push_back({m + "Over_On", pw, 6});
    }
    for (const char* n : {"Vertical_Slider_Top", "Vertical_Slider_Bottom"}) v.push_back({n, 8, 6});
    v.push_back({"Vertical_Slider_Groove", 8, 4});
    for (const char* n : {"Vertical_Standard_Knob", "Vertical_Trim_Knob"}) v.push_back({n, 24, 20});
    v.push_back({"Rotary_Knob_Background", 48, 48});
    v.push_back({"Rotary_Knob", 36, 36});
    v.push_back({"Rotary_Knob_Dot", 3, 3});
    v.push_back({"Small_Rotary_Knob_Background", 36, 36});
    v.push_back({"Small_Rotary_Knob", 26, 26});
    for (const char* n : {"Headphone_1_Output", "Headphone_Output", "Speaker_Output"}) v.push_back({n, 24, 24});
    v.push_back({"StatusIcon", 22, 22});
    for (const char* n : {"tetrel-Anchor-128", "binorUSB-Anchor-128"}) v.push_back({n, 128, 128});
    return v;
}

const char* const kStickyStems[] = {"Phase", "Phantom_Power", "High_Pass_Filter", "Mute", "Solo", "Dim", "Sum"};
const char* const kAnchorNames[] = {"Tetrel", "Binor", "BinorUSB", "Unaro", "Marquel", "Sorvith"};

class KitAssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* b = std::getenv("ZARN_BUNDLE");
        ASSERT_TRUE(b && *b) << "ZARN_BUNDLE names the built resource folder";
        folder = std::string(b) + "/";
        Image::clearNamedCache();
    }
    std::string folder;
};

TEST_F(KitAssetsTest, EveryListedImageLoadsByNameAndTheNamedOnesHaveTheirSizes) {
    std::ifstream manifest(folder + "assets-manifest.txt");
    ASSERT_TRUE(manifest) << folder;
    std::set<std::string> listed;
    for (std::string line; std::getline(manifest, line);) {
        ASSERT_TRUE(line.ends_with(".png") || line.ends_with(".tiff")) << line;
        listed.insert(line.substr(0, line.rfind('.')));
        EXPECT_GT(load(line.substr(0, line.rfind('.'))).pixelWidth(), 0) << line;
    }
    // 76 meter images, all TIFF.
    int tiffs = 0;
    for (const auto& n : listed) tiffs += std::ifstream(folder + n + ".tiff").good();
    EXPECT_EQ(tiffs, 76);

    for (const SizeCase& c : expectedSizes()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(listed.count(c.name));
        const Image img = load(c.name);
        EXPECT_EQ(img.size(), (Size{double(c.width), double(c.height)}));
    }
    for (const char* stem : kStickyStems)
        for (const std::string suffix : {"", "_On", "_Disabled"}) {
            EXPECT_TRUE(listed.count(stem + suffix)) << stem + suffix;
            EXPECT_EQ(load(stem + suffix).size(), (Size{24, 18})) << stem + suffix;
        }
    for (const char* a : kAnchorNames) {
        EXPECT_TRUE(listed.count(std::string(a) + "_Anchor")) << a;
        EXPECT_EQ(load(std::string(a) + "_Anchor").size(), (Size{80, 80})) << a;
        EXPECT_TRUE(listed.count(std::string(a) + "_Sidebar")) << a;
        EXPECT_EQ(load(std::string(a) + "_Sidebar").size(), (Size{20, 20})) << a;
    }
}

// LED i of a meter lies on rows pitch * i + 1 ... from the bottom, inset 1 on both sides; image
// N lights LEDs 0 ... N - 1 in the colours of the full meter and leaves the rest as the dark
// meter has them; the peak and over images are the lit colours; nothing is antialiased.
TEST_F(KitAssetsTest, MeterStripsPutEveryLedOnItsRows) {
    struct Strip {
        const char* prefix;
        int width, height, pitch, ledRows;
    };
    for (const Strip& s : {Strip{"", 12, 136, 4, 3}, Strip{"Small_", 8, 104, 3, 2}}) {
        SCOPED_TRACE(s.prefix);
        const std::string p = std::string(s.prefix) + "Meter_";
        const Image dark = load(p + "Enabled");
        const Image full = load(p + "32_LEDs_On");
        const Image disabled = load(p + "Disabled");
        const int over = s.height - 7;  // first row of the over strip

        std::set<uint32_t> palette;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const Rgba8 c = at(full, x, y);
                palette.insert(uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a);
                EXPECT_EQ(c.a, 255) << x << "," << y;
            }
        EXPECT_LE(palette.size(), 6u) << "hard edges: body, three LED colours, the dark over strip";

        for (int led = 0; led < 32; ++led) {
            const int y0 = s.pitch * led + 1;
            const Rgba8 lit = at(full, 1, y0);
            const Rgba8 off = at(dark, 1, y0);
            EXPECT_GT(lit.r + lit.g + lit.b, off.r + off.g + off.b + 150) << "LED " << led;
            const bool zoneColour = led <= 21   ? lit.g > 150 && lit.r < 120                              // green
                                    : led <= 30 ? lit.r > 200 && lit.g > 180 && lit.b < 100           // yellow
                                                : lit.r > 200 && lit.g > 80 && lit.g < 180 && lit.b < 80;  // orange
            EXPECT_TRUE(zoneColour) << "LED " << led << " " << lit;
            for (int y = y0; y < y0 + s.ledRows; ++y)
                for (int x = 1; x < s.width - 1; ++x) ASSERT_EQ(at(full, x, y), lit) << led << ": " << x << "," << y;
            // The gap row below each LED and the side columns are body.
            EXPECT_EQ(at(full, 1, y0 - 1), at(full, 0, y0)) << led;
            EXPECT_EQ(at(full, 0, y0), at(full, s.width - 1, y0)) << led;
            EXPECT_NE(at(full, 0, y0), lit) << led;
        }
        EXPECT_EQ(at(full, 1, s.pitch * 32), at(full, 0, 0)) << "gap above the top LED";
        for (int n = 1; n <= 32; ++n) {
            const Image img = load(p + std::to_string(n) + "_LEDs_On");
            for (int led = 0; led < 32; ++led) {
                const int y = s.pitch * led + 1 + s.ledRows / 2;
                EXPECT_EQ(at(img, s.width / 2, y), at(led < n ? full : dark, s.width / 2, y)) << n << " lit, LED " << led;
            }
            EXPECT_EQ(at(img, s.width / 2, over + 2), at(dark, s.width / 2, over + 2)) << "over strip dark in " << n;
        }

        // Peak images: the lit colours of their zones; the over image is lit red, unlike the strip.
        const auto solid = [](const Image& img, Rgba8 want) {
            for (int y = 0; y < img.pixelHeight(); ++y)
                for (int x = 0; x < img.pixelWidth(); ++x)
                    if (!(img.pixelAt(x, y) == want)) return false;
            return true;
        };
        EXPECT_TRUE(solid(load(p + "Green_On"), at(full, 1, 1)));
        EXPECT_TRUE(solid(load(p + "Yellow_On"), at(full, 1, s.pitch * 22 + 1)));
        EXPECT_TRUE(solid(load(p + "Orange_On"), at(full, 1, s.pitch * 31 + 1)));
        const Rgba8 overLit = load(p + "Over_On").pixelAt(0, 0);
        EXPECT_TRUE(solid(load(p + "Over_On"), overLit));
        EXPECT_TRUE(overLit.r > 200 && overLit.g < 80 && overLit.b < 80) << overLit;
        for (int y = over; y < over + 6; ++y) {
            EXPECT_NE(at(dark, 1, y), at(dark, 0, y)) << "over strip row " << y;
            EXPECT_NE(at(dark, 1, y), overLit);
        }
        EXPECT_EQ(at(dark, 1, over - 1), at(dark, 0, over - 1));
        EXPECT_EQ(at(dark, 1, s.height - 1), at(dark, 0, s.height - 1)) << "top row is body";

        // Disabled: grey, nothing coloured.
        for (int y = 0; y < s.height; ++y) {
            const Rgba8 c = at(disabled, s.width / 2, y);
            EXPECT_TRUE(c.r == c.g && c.g == c.b) << y;
        }
    }
}

TEST_F(KitAssetsTest, FaderTrackPiecesJoinWhereTheGrooveOverlapsTheCaps) {
    const Image top = load("Vertical_Slider_Top");
    const Image bottom = load("Vertical_Slider_Bottom");
    const Image groove = load("Vertical_Slider_Groove");
    // Stretching the groove repeats its rows: they must all be alike.
    for (int y = 1; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(groove.pixelAt(x, y), groove.pixelAt(x, 0)) << x << "," << y;
    int opaque = 0;
    for (int x = 0; x < 8; ++x) {
        opaque += groove.pixelAt(x, 0).a == 255;
        // Drawn upright: the top cap's last row and the bottom cap's first row lie under the groove.
        EXPECT_EQ(top.pixelAt(x, 5), groove.pixelAt(x, 0)) << x;
        EXPECT_EQ(bottom.pixelAt(x, 0), groove.pixelAt(x, 0)) << x;
    }
    EXPECT_GE(opaque, 4);
    // Each cap ends the slot on its own side: its outer row is clear.
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(top.pixelAt(x, 0).a, 0) << x;
        EXPECT_EQ(bottom.pixelAt(x, 5).a, 0) << x;
    }
    for (const char* knob : {"Vertical_Standard_Knob", "Vertical_Trim_Knob"}) {
        SCOPED_TRACE(knob);
        const Image k = load(knob);
        EXPECT_EQ(k.pixelAt(0, 0).a, 0);
        EXPECT_EQ(k.pixelAt(12, 4).a, 255);
        // The value mark across the middle stands out from the body above it.
        const Rgba8 mark = at(k, 12, 9), body = at(k, 12, 13);
        EXPECT_GT(std::abs(int(mark.r) - int(body.r)) + std::abs(int(mark.g) - int(body.g)), 100);
    }
}

// The ring is stroked at radius w/2 - 4.5 with width 4 around the background's centre; the knob
// bitmap, drawn at its offset, must stay inside the ring's inner edge.
TEST_F(KitAssetsTest, RotaryKnobsLeaveTheRingTrackFree) {
    struct Knob {
        const char* background;
        const char* knob;
        double bg;
        Point origin;
    };
    for (const Knob& k : {Knob{"Rotary_Knob_Background", "Rotary_Knob", 48, {6, 5.5}},
                          Knob{"Small_Rotary_Knob_Background", "Small_Rotary_Knob", 36, {5, 5}}}) {
        SCOPED_TRACE(k.knob);
        const double c = k.bg / 2, ring = c - 4.5;
        const Image bg = load(k.background);
        const PixelProbe bgProbe(bg);
        for (double deg : {222.0, 180.0, 90.0, 0.0, -42.0}) {  // the ends (225, -45) are butt-cut
            const double a = deg * kPi / 180;
            EXPECT_EQ(bgProbe.at(c + ring * std::cos(a), c + ring * std::sin(a)).a, 255) << deg;
            EXPECT_EQ(bgProbe.at(c + (ring + 4) * std::cos(a), c + (ring + 4) * std::sin(a)).a, 0) << deg;
        }
        EXPECT_EQ(bgProbe.at(c, c - ring).a, 0) << "the gap at the bottom";

        const Image knob = load(k.knob);
        int inside = 0;
        for (int y = 0; y < knob.pixelHeight(); ++y)
            for (int x = 0; x < knob.pixelWidth(); ++x) {
                if (knob.pixelAt(x, y).a == 0) continue;
                const double vx = k.origin.x + x + 0.5, vy = k.origin.y + (knob.pixelHeight() - y - 0.5);
                EXPECT_LE(std::hypot(vx - c, vy - c), ring - 2 + 0.75) << x << "," << y;
                ++inside;
            }
        EXPECT_GT(inside, knob.pixelWidth() * knob.pixelHeight() / 2);
    }
    const Image dot = load("Rotary_Knob_Dot");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dot.pixelAt(x, y).a, 255) << x << "," << y;
}

// A sticky button copies its bitmap without blending: no pixel may be clear, and the three
// states must look different.
TEST_F(KitAssetsTest, StickyButtonBitmapsAreOpaqueAndDistinct) {
    for (const char* stem : kStickyStems) {
        SCOPED_TRACE(stem);
        const Image off = load(stem), on = load(std::string(stem) + "_On"), dis = load(std::string(stem) + "_Disabled");
        for (const Image* img : {&off, &on, &dis})
            for (int y = 0; y < 18; ++y)
                for (int x = 0; x < 24; ++x) ASSERT_EQ(img->pixelAt(x, y).a, 255) << x << "," << y;
        EXPECT_FALSE(samePixels(off, on));
        EXPECT_FALSE(samePixels(off, dis));
        EXPECT_FALSE(samePixels(on, dis));
    }
}

// Opaque content, centred (an anchor shows it scaled down in the middle of its view).
TEST_F(KitAssetsTest, DevicePicturesAreCentred) {
    std::vector<std::string> names;
    for (const char* a : kAnchorNames) {
        names.push_back(std::string(a) + "_Anchor");
        names.push_back(std::string(a) + "_Sidebar");
    }
    names.push_back("tetrel-Anchor-128");
    names.push_back("binorUSB-Anchor-128");
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        const Image img = load(n);
        const int w = img.pixelWidth(), h = img.pixelHeight();
        int minX = w, maxX = -1, minY = h, maxY = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (img.pixelAt(x, y).a > 0) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
        ASSERT_GE(maxX, 0);
        EXPECT_LE(std::abs(minX - (w - 1 - maxX)), 1);
        EXPECT_LE(std::abs(minY - (h - 1 - maxY)), 1);
        EXPECT_EQ(img.pixelAt(w / 2, h / 2).a, 255);
    }
}

// The overlay draws the mapped image (or its "_muted" twin) at ((209 - w) / 2, 75) and writes
// its numbers at fixed places: white between the headphone cups, black on the mic's body.
TEST_F(KitAssetsTest, OverlayImagesFitAndLeaveRoomForTheirNumbers) {
    const auto mapping = Bundle::main().dictionaryResource("AudioPopUpItemToImage");
    ASSERT_TRUE(mapping);
    std::set<std::string> keys;
    for (const char* item : {"headPhone1", "headPhone2", "mainOut"}) {
        ASSERT_TRUE(mapping->get(item).isString()) << item;
        keys.insert(mapping->get(item).asString());
        keys.insert(mapping->get(item).asString() + "_muted");
    }
    for (const char* handlerKey : {"mic", "instrument", "intMic", "lineIn"}) keys.insert(handlerKey);
    for (const std::string& k : keys) {
        SCOPED_TRACE(k);
        const Image img = load(k);
        EXPECT_LE(img.pixelWidth(), 120);
        EXPECT_LE(img.pixelHeight(), 60);
    }
    // In overlay coordinates (y-up): number 0 at (97.5, 68.667), number 1 at (97.5, 103).
    const auto inImage = [](const Image& img, double ox, double oy) {
        const double x0 = (209 - img.pixelWidth()) / 2.0;
        return PixelProbe(img).at(ox - x0, oy - 75);
    };
    const Image phones = load(mapping->get("headPhone2").asString());
    EXPECT_EQ(inImage(phones, 104, 80).a, 0);
    EXPECT_EQ(inImage(phones, 104, 88).a, 0);
    const Rgba8 mic = inImage(load("mic"), 104, 115);
    EXPECT_EQ(mic.a, 255);
    EXPECT_GT(mic.r, 200);
}

}  // namespace
}  // namespace zarn::kit
