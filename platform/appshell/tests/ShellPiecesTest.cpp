// The plain logic of the status item, the overlay's fade and the screenshot request.
#include "platform/appshell/Overlay.h"
#include "platform/appshell/ScreenGrab.h"
#include "platform/appshell/StatusItem.h"

#include "platform/appkit/controls/Menu.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/ManualTimers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace zarn::kit {
namespace {

// Records what a StatusItem asks of its tray. The image name is copied at each show(), so a test
// sees what the item held at that moment.
struct FakeTray final : StatusItemBackend {
    bool available = true;
    int shows = 0, hides = 0;
    std::string lastImage;
    bool isAvailable() const override { return available; }
    void show(StatusItem& item) override {
        ++shows;
        lastImage = item.imageName();
    }
    void hide() override { ++hides; }
};

class StatusItemTest : public ::testing::Test {
protected:
    StatusItemTest() {
        // The lambda reads `trayAvailable` when a backend is made, not when the factory is
        // installed, so a test can change it before creating its item. Ownership of the fake
        // passes to the caller.
        StatusItem::setBackendFactory([this] {
            auto t = std::make_unique<FakeTray>();
            t->available = trayAvailable;
            tray = t.get();
            return t;
        });
    }
    // The factory captures `this`, so it must not stay installed once the fixture is gone.
    ~StatusItemTest() override { StatusItem::setBackendFactory(nullptr); }
    bool trayAvailable = true;
    // Not owned, and valid only as long as the backend handed out by the factory lives.
    FakeTray* tray = nullptr;
};

TEST_F(StatusItemTest, ShowsWithItsImageAndMenuAndSendsChosenItems) {
    auto item = std::make_unique<StatusItem>();
    EXPECT_EQ(item->imageName(), "StatusIcon");
    auto menu = std::make_shared<Menu>();
    auto open = menu->addItem("Open Panel", "openPanel:");
    auto off = menu->addItem("Disabled", "nothing:");
    std::vector<std::string> chosen;
    item->setActionHandler([&](MenuItem& i) { chosen.push_back(i.title()); });
    item->setMenu(menu);
    EXPECT_EQ(tray->shows, 0);  // nothing shows before show()

    EXPECT_TRUE(item->show());
    EXPECT_TRUE(item->isShown());
    EXPECT_EQ(tray->shows, 1);
    EXPECT_EQ(tray->lastImage, "StatusIcon");
    item->setImageName("Other");  // a change while shown updates the tray
    EXPECT_EQ(tray->shows, 2);
    EXPECT_EQ(tray->lastImage, "Other");

    item->performItem(*open);
    off->setEnabled(false);
    // A disabled item never reaches the handler, which is why `chosen` ends up with a single
    // title.
    item->performItem(*off);
    item->setActionHandler([](MenuItem&) { throw std::runtime_error("boom"); });
    LogCapture log(true);
    item->performItem(*open);  // a throwing action is logged, not thrown on
    EXPECT_TRUE(log.contains("Status item action \"Open Panel\" failed: boom"));
    EXPECT_EQ(chosen, (std::vector<std::string>{"Open Panel"}));

    item->hide();
    // The second hide() finds nothing shown and does not reach the backend, so the count below
    // stays at one.
    item->hide();
    EXPECT_FALSE(item->isShown());
    EXPECT_EQ(tray->hides, 1);
    EXPECT_TRUE(item->show());  // shown again, not told inert
    // Three calls in all: the first show(), the image change while shown, and this show().
    EXPECT_EQ(tray->shows, 3);
}

TEST_F(StatusItemTest, WithoutATrayTheItemIsInertAndSaysSoOnce) {
    // Covers a backend that reports no tray and then no backend at all. The order matters, because
    // the second pass removes the factory for good.
    for (const bool withBackend : {true, false}) {
        if (!withBackend) StatusItem::setBackendFactory(nullptr);
        trayAvailable = false;
        // A new capture for each pass, so the count below belongs to one item: two failed show()
        // calls, one message.
        LogCapture log(true);
        StatusItem item;
        item.setMenu(std::make_shared<Menu>());
        EXPECT_FALSE(item.show());
        EXPECT_FALSE(item.show());
        EXPECT_FALSE(item.isShown());
        item.hide();
        EXPECT_EQ(log.count("No system tray available"), 1u);
        // Without a factory `tray` is not reassigned, so on the second pass it does not refer to
        // this item's backend and must not be read.
        if (withBackend) {
            EXPECT_EQ(tray->shows, 0);
            EXPECT_EQ(tray->hides, 0);
        }
    }
}

TEST(OverlayFaderTest, HoldsThenFadesInTenStepsAndARepeatHoldsAgain) {
    FakeClock clock;
    // Time moves only through advance(), so each step of 0.1 fires one tick and the test needs no
    // real waiting.
    ManualTimers loop(clock);
    std::vector<double> alphas;
    int ticks = 0;
    OverlayFader fader([&](double a) { alphas.push_back(a); }, &loop);
    fader.setTickHandler([&] { ++ticks; });

    fader.display();
    EXPECT_TRUE(fader.isRunning());
    EXPECT_TRUE(alphas.empty());  // the first tick comes after 0.1 s
    // Four more steps than the 36 ticks expected, so a timer that failed to stop would show up as
    // extra alphas.
    for (int i = 0; i < 40; ++i) loop.advance(0.1);
    // 25 ticks at 0.8, ten steps down by 0.08, then 0 and the timer stops.
    ASSERT_EQ(alphas.size(), 36u);
    EXPECT_EQ(ticks, 36);
    for (int c = 0; c < 25; ++c) EXPECT_DOUBLE_EQ(alphas[size_t(c)], 0.8) << c;
    // The index equals the fader's count. At 25 the formula gives 10 x 0.08 = 0.8, the same as the
    // hold, so the first visible drop is at 26, with 0.72.
    for (int c = 25; c < 35; ++c) EXPECT_NEAR(alphas[size_t(c)], (35 - c) * 0.08, 1e-12) << c;
    EXPECT_NEAR(alphas[34], 0.08, 1e-12);
    EXPECT_EQ(alphas[35], 0.0);
    EXPECT_FALSE(fader.isRunning());
    EXPECT_EQ(loop.activeTimers(), 0u);

    // A new change after the fade starts again from count 0.
    alphas.clear();
    fader.display();
    for (int i = 0; i < 30; ++i) loop.advance(0.1);  // now at count 30: fading
    // Thirty ticks use counts 0 to 29, so the last alpha comes from 29: 6 x 0.08 = 0.48.
    EXPECT_NEAR(alphas.back(), (35 - 29) * 0.08, 1e-12);
    // A change while fading goes back to count 10: 15 more ticks at 0.8 before the fade.
    fader.display();
    EXPECT_EQ(fader.count(), 10);
    alphas.clear();
    // Counts 10 to 24, the rest of the hold.
    for (int i = 0; i < 15; ++i) loop.advance(0.1);
    for (double a : alphas) EXPECT_DOUBLE_EQ(a, 0.8);
    loop.advance(0.1);
    EXPECT_NEAR(alphas.back(), 0.8, 1e-12);  // count 25: (35 - 25) x 0.08
    loop.advance(0.1);
    EXPECT_NEAR(alphas.back(), 0.72, 1e-12);
}

TEST(GrabRequestTest, PathDelayAndQuit) {
    // A number that is read as a delay but is too large, 90000, fails the whole request, while
    // "-1" and "1e9" are not read as delays and stay in the path. ":3" fails because no path is
    // left before the colon.
    const struct {
        const char* spec;
        bool ok;
        std::string path;
        double delay;
        bool quit;
    } cases[] = {
        {"shot.png", true, "shot.png", 0, false},
        {"shot.png:3", true, "shot.png", 3, false},
        {"shot.png:0.5:quit", true, "shot.png", 0.5, true},
        {"/tmp/a:b/shot.png:2", true, "/tmp/a:b/shot.png", 2, false},  // a colon inside the path stays
        {"/tmp/a:b/shot.png", true, "/tmp/a:b/shot.png", 0, false},
        {"shot.png:quit", false, "", 0, false},  // quit needs a delay
        {"shot.png:-1", true, "shot.png:-1", 0, false},  // not a delay: part of the name
        {"shot.png:1e9", true, "shot.png:1e9", 0, false},
        {"shot.png:90000", false, "", 0, false},
        {":3", false, "", 0, false},
        {"", false, "", 0, false},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<GrabRequest> r = parseGrabRequest(c.spec, &error);
        // Ends the test on a mismatch. Rows that are meant to fail must still give an error text,
        // and they skip the checks below because there is no request to read.
        ASSERT_EQ(r.has_value(), c.ok) << c.spec;
        if (!r) {
            EXPECT_FALSE(error.empty()) << c.spec;
            continue;
        }
        EXPECT_EQ(r->path, c.path) << c.spec;
        EXPECT_DOUBLE_EQ(r->delaySeconds, c.delay) << c.spec;
        EXPECT_EQ(r->quit, c.quit) << c.spec;
    }
}

}  // namespace
}  // namespace zarn::kit
