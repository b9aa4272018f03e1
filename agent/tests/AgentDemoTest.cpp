// scripts/agent-demo, what scripts/run leaves without a display beside the panel's pictures: the
// agent's screenshot shows its overlay in its lower part, with lit segments.
#include <gtest/gtest.h>

#include "platform/appkit/graphics/Image.h"
#include "platform/testkit/PixelProbe.h"
#include "tests/support/E2E.h"

using namespace std::chrono_literals;

namespace {

TEST(AgentDemo, TheScreenshotShowsTheOverlay) {
    zarn::e2e::TempRoot out;
    zarn::e2e::SpawnOptions o;
    o.args = {std::string(std::getenv("ZARN_SOURCE_DIR")) + "/scripts/agent-demo", zarn::e2e::buildDir(), out.path()};
    o.logDir = out.at("logs");
    auto p = zarn::e2e::Process::spawn("/bin/bash", o);
    const auto status = p->waitExit(180s);
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(*status, 0) << p->stdoutText() << p->stderrText();
    const std::string shot = out.path() + "/overlay.png";
    EXPECT_NE(p->stdoutText().find("overlay screenshot: " + shot), std::string::npos) << p->stdoutText();

    const zarn::kit::Image image = zarn::kit::Image::fromFile(shot);
    ASSERT_FALSE(image.isNull());
    const zarn::kit::test::PixelProbe probe(image, true);
    const double width = image.size().width, height = image.size().height;
    // The overlay's bar of segments lies in the lower part of the picture; the picture is the
    // rectangle the agent's windows cover (its question about the sound devices, in the screen's
    // top right corner, shows too), so the overlay's place across it is looked for. Segments 0 to
    // 10 are lit at either level the demo turns the knob to (10 and 20 of 64); the gaps between
    // them are dark.
    auto bright = [&](double x, double y) {
        const auto c = probe.at(x, y);
        return int(c.r) + int(c.g) + int(c.b) > 3 * 150;  // white at the overlay's 0.8
    };
    bool found = false;
    for (double y = height / 3 + 0.5; y < height && !found; y += 1)
        for (double left = 0; left + 209 <= width && !found; left += 1) {
            bool lit = true;
            for (int i = 0; i <= 10 && lit; ++i) lit = bright(left + 34 + 9 * i + 3.5, y) && !bright(left + 34 + 9 * i + 7.5, y);
            found = lit;
        }
    EXPECT_TRUE(found) << "no row of lit segments at the bottom centre of " << shot;
}

}  // namespace
