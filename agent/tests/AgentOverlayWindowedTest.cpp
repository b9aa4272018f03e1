// Under a display server, as a person sees it: the overlay for the unit's main and headphone
// outputs, first at a level (white segments up to the level, dark ones after), then muted on the
// unit's front panel (the same segments grey, neither white nor dark). A display without a
// compositor shows the overlay's colours without its transparency, so the grey must be a colour
// of its own. The screens are saved to <build>/screenshots/overlay-<output>[-muted].png.
// The testkit's probes before the support header: it brings a `testing` namespace of ours.
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/ViewTesting.h"

#include "agent/tests/AgentUnitSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace traymate::testing {
namespace {

namespace test = zarn::kit::test;
using zarn::kit::Point;
using zarn::kit::Rgba8;

enum class Ink { White, Grey, Dark, Other };

Ink inkOf(const Rgba8& c) {
    const int lo = std::min({c.r, c.g, c.b}), hi = std::max({c.r, c.g, c.b});
    if (hi - lo > 12) return Ink::Other;
    if (lo > 225) return Ink::White;
    if (lo > 90 && hi < 200) return Ink::Grey;
    if (hi < 60) return Ink::Dark;
    return Ink::Other;
}

class AgentOverlayWindowed : public AgentUnitFixture {
protected:
    // Segment i's centre on the screen (y up), from the overlay window's place.
    Point segmentOnScreen(int i) const {
        const zarn::kit::Rect f = delegate->popUpController().popUpView().popUpWindow()->frame();
        return Point{f.minX() + 34 + 9.0 * i + 3.5, f.minY() + 28 + 4.5};
    }
    std::vector<Ink> segments(const test::PixelProbe& screen) const {
        std::vector<Ink> out;
        for (int i = 0; i < PopUpView::kSegments; ++i) out.push_back(inkOf(screen.at(segmentOnScreen(i))));
        return out;
    }

    // Makes the change, then grabs the screen until the overlay shows `image` with `lit` segments
    // of `ink` and the rest dark; while the overlay has faded before a grab, `again` shows it anew
    // with the same state. Saves the last screen as `name`.
    void expectOnScreen(const std::string& image, int lit, Ink ink, const std::string& name,
                        const std::function<void()>& again) {
        PopUpView& view = delegate->popUpController().popUpView();
        zarn::kit::Window& window = *view.popUpWindow();
        std::vector<Ink> expected(PopUpView::kSegments, Ink::Dark);
        std::fill_n(expected.begin(), lit, ink);
        zarn::kit::Image shot;
        std::vector<Ink> seen;
        const bool shown = pumpUntil(
            [&] {
                if (view.popUpImageKey != image) return false;
                if (!window.isVisible()) {
                    again();
                    return false;
                }
                shot = test::grabScreen();
                if (!shot) return false;
                seen = segments(test::PixelProbe(shot, false));
                return seen == expected;
            },
            std::chrono::seconds(30));
        if (shot) {
            const std::filesystem::path dir = std::filesystem::path(std::getenv("ZARN_BUILD_DIR")) / "screenshots";
            std::filesystem::create_directories(dir);
            EXPECT_TRUE(shot.writePng((dir / ("overlay-" + name + ".png")).string()));
        }
        std::string letters;
        for (Ink i : seen) letters += "wgd?"[int(i)];
        ASSERT_TRUE(shown) << "overlay " << image << ": segments seen (w white, g grey, d dark, ? other): " << letters;
    }
};

TEST_F(AgentOverlayWindowed, MutedOutputsShowGreySegmentsOnScreen) {
    launch();
    // Attenuation 20 of 64 steps: 1 - 20/64 of the bar, 11 segments.
    ASSERT_EQ(PopUpView::litSegments(1 - 20 / 64.0), 11);
    PopUpView& view = delegate->popUpController().popUpView();
    struct Output {
        const char* name;  // unitsim's name
        const char* image;
        const char* levelKey;
    };
    for (const Output& o : {Output{"main", "speaker", "mainOutLevel"}, Output{"hp", "headphones", "headPhone1Level"}}) {
        SCOPED_TRACE(o.name);
        // Shows the overlay anew at the same level (a grab between the two turns sees one
        // segment fewer and waits for the next).
        const auto again = [&] {
            sim({"knob", o.name, "21"});
            sim({"knob", o.name, "20"});
        };
        sim({"knob", o.name, "20"});
        ASSERT_TRUE(pumpUntil([&] { return unit()->valueForKey(o.levelKey).intValue() == 20; }));
        ASSERT_NO_FATAL_FAILURE(expectOnScreen(o.image, 11, Ink::White, o.name, again));

        sim({"mute", o.name});
        ASSERT_NO_FATAL_FAILURE(
            expectOnScreen(std::string(o.image) + "_muted", 11, Ink::Grey, std::string(o.name) + "-muted", again));
        sim({"mute", o.name});
        ASSERT_TRUE(pumpUntil([&] { return view.popUpImageKey == o.image; }));
    }
}

}  // namespace
}  // namespace traymate::testing
