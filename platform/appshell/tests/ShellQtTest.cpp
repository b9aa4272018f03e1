// The toolkit half of the shell, offscreen: the overlay window, screenshots, the tray icon.
#include "platform/appshell/FilePanel.h"
#include "platform/appshell/Overlay.h"
#include "platform/appshell/StatusItem.h"
#include "platform/appshell/qt/QtFilePanel.h"
#include "platform/appshell/qt/ScreenGrab.h"
#include "platform/appshell/qt/StatusItemBackend.h"

#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Path.h"
#include "platform/appkit/views/View.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/ManualTimers.h"
#include "platform/testkit/FileDialogScript.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"
// After the testkit: it names a `testing` namespace of ours.
#include "platform/system/tests/EnvGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;
using test::gray;
using test::rgb;

// What the overlay's view draws, in its y-up numbers: the translucent rounded plate and one lit
// level segment.
class PlateView : public View {
public:
    using View::View;
    // The plate covers the bounds at alpha 0.16. Copy then replaces the plate's pixels under the
    // segment instead of blending with them, and SourceOver is restored for whatever draws next.
    // The segment spans x 34 to 41 and y 28 to 37, so the tests probe its centre at (37.5, 32.5).
    void drawRect(const Rect&) override {
        GraphicsContext* g = GraphicsContext::current();
        Path plate;
        plate.addRoundedRect(bounds(), 21);
        g->setFillColor(Color::rgb(0, 0, 0, 0.16));
        g->fillPath(plate);
        g->setCompositeOp(CompositeOp::Copy);
        g->setFillColor(Color::white(1));
        g->fillRect(Rect{34, 28, 7, 9});
        g->setCompositeOp(CompositeOp::SourceOver);
    }
};

// mkdtemp() rewrites the X characters in place, so the template has to be a writable array. The
// returned string is a copy, and the caller removes the directory.
std::string tempDir() {
    char t[] = "/tmp/kshXXXXXX";
    return ::mkdtemp(t);
}

TEST(OverlayWindowTest, SitsAboveTheBottomCentreIgnoresTheMouseAndFades) {
    auto overlay = std::make_shared<OverlayWindow>();
    const double screenWidth = Window::screenFrame().width();
    ASSERT_GT(screenWidth, 209);
    // Centred by its width of 209, with its bottom edge 140 above the screen's. The origin is not
    // clamped: a screen width of 0 gives (0 - 209) / 2 = -104.5.
    EXPECT_EQ(overlay->frame(), (Rect{(screenWidth - 209) / 2, 140, 209, 206}));
    EXPECT_EQ(OverlayWindow::frameForScreenWidth(0).minX(), -104.5);
    EXPECT_EQ(overlay->level(), WindowLevel::Status);
    EXPECT_FALSE(overlay->isOpaque());
    EXPECT_TRUE(overlay->hasShadow());
    EXPECT_TRUE(overlay->ignoresMouseEvents());
    EXPECT_EQ(overlay->alphaValue(), 1.0);
    EXPECT_TRUE(overlay->canBecomeKeyWindow());
    const unsigned flags = test::toolkitWindowFlags(*overlay);
    for (unsigned f : {test::kFlagFrameless, test::kFlagStaysOnTop, test::kFlagNoFocus, test::kFlagTransparentForInput,
                       test::kFlagTranslucent})
        EXPECT_TRUE(flags & f) << f;

    auto view = std::make_shared<PlateView>(Rect{0, 0, 209, 206});
    overlay->setContentView(view);
    overlay->orderFront();
    const test::PixelProbe probe = test::probeWindow(*overlay);
    EXPECT_TRUE(probe.near(37.5, 32.5, rgb(255, 255, 255)));  // the segment, y-up from the bottom
    // The segment's mirror position, y 173.5. A drawing turned upside down would put white here.
    // The plate's alpha of 0.16 x 255 is 40.8, which rounds to 41.
    EXPECT_TRUE(probe.near(37.5, 206 - 32.5, rgb(0, 0, 0, 41)));  // the plate, not the segment
    EXPECT_EQ(probe.at(1.5, 1.5).a, 0);  // outside the rounded corner: clear
    EXPECT_EQ(probe.at(207.5, 204.5).a, 0);

    // The fade drives the window's alpha.
    FakeClock clock;
    ManualTimers loop(clock);
    // The setter refers to `overlay`, which is declared earlier and so outlives the fader.
    OverlayFader fader([&](double a) { overlay->setAlphaValue(a); }, &loop);
    fader.display();
    loop.advance(0.1);
    EXPECT_DOUBLE_EQ(overlay->alphaValue(), 0.8);
    // With the tick above this makes 27, so the last one used count 26: (35 - 26) x 0.08 = 0.72.
    for (int i = 0; i < 26; ++i) loop.advance(0.1);
    EXPECT_NEAR(overlay->alphaValue(), 0.72, 1e-12);
    // Count 35 sets the alpha to 0 on the ninth of these steps and stops the timer; the tenth
    // changes nothing.
    for (int i = 0; i < 10; ++i) loop.advance(0.1);
    EXPECT_EQ(overlay->alphaValue(), 0.0);
    EXPECT_FALSE(fader.isRunning());
}

TEST(ScreenGrabTest, OffscreenTheWindowsAreComposedWhereTheySit) {
    const std::string dir = tempDir();
    const std::string shot = dir + "/shot.png";
    const double screenHeight = Window::screenFrame().height();

    // Covers x 100 to 160 and y 200 to 240, which is where the sample points below come from:
    // (130.5, 220.5) is inside and y 240.5 is just past the top edge.
    auto window = std::make_shared<Window>(Rect{100, 200, 60, 40}, BorderlessWindowMask);
    window->setBackgroundColor(Color::rgb8(200, 30, 40));
    window->orderFront();
    auto overlay = std::make_shared<OverlayWindow>();
    overlay->setContentView(std::make_shared<PlateView>(Rect{0, 0, 209, 206}));
    overlay->setAlphaValue(0.5);
    overlay->orderFront();
    // Lets the toolkit handle the events of showing both windows before the grab is scheduled.
    test::processEvents();

    testing::EnvGuard env;
    // Path, delay and quit in one value: the grab comes 0.05 s later and then calls the callback
    // given below. The event loop has to be pumped for that to happen.
    env.set("ZARN_GRAB", shot + ":0.05:quit");
    int quits = 0;
    ASSERT_TRUE(qt::installScreenGrabFromEnvironment([&] { ++quits; }));
    // The file is checked only after the callback has run, so the callback must come after the
    // picture is written.
    ASSERT_TRUE(test::pumpUntil([&] { return quits == 1; }));
    ASSERT_TRUE(fs::exists(shot));
    const Image image = Image::fromFile(shot);
    ASSERT_TRUE(image);
    // The picture is what the windows cover, read in the kit's screen coordinates (y-up) from its
    // bottom-left corner: the lowest and leftmost window edge.
    const Rect w = window->frame(), o = overlay->frame();
    // The overlay reaches lower, 140 against 200, and also higher, 346 against 240, so the picture
    // is 206 high. Its left edge is the window's, as the check further down that the overlay
    // starts to the right of it implies.
    const double left = std::min(w.minX(), o.minX()), bottom = std::min(w.minY(), o.minY());
    // (The overlay's half-point origin lands on a whole pixel.)
    EXPECT_NEAR(image.pixelWidth(), std::max(w.maxX(), o.maxX()) - left, 1);
    EXPECT_NEAR(image.pixelHeight(), std::max(w.maxY(), o.maxY()) - bottom, 1);
    const test::PixelProbe screen(image, false);
    // Turns screen coordinates into picture coordinates by subtracting the bottom-left corner, so
    // (130.5, 220.5) becomes (30.5, 80.5) when left is 100 and bottom is 140.
    auto at = [&](double x, double y) { return Point{x - left, y - bottom}; };
    EXPECT_TRUE(screen.near(at(130.5, 220.5), rgb(200, 30, 40)));
    // The next sample needs a gap between the windows. The window ends at 160, so the overlay must
    // start beyond 165, which takes a screen wider than 539.
    ASSERT_LT(w.maxX() + 5, o.minX());
    EXPECT_TRUE(screen.near(at(w.maxX() + 3.5, 220.5), rgb(0, 0, 0)));  // between the two: the black screen
    EXPECT_TRUE(screen.near(at(130.5, 240.5), rgb(0, 0, 0)));  // just above it
    // The segment is opaque white within its window, and the window's alpha of 0.5 over black
    // gives 127.5. The tolerance of 3 absorbs rounding.
    EXPECT_TRUE(screen.near(at(o.minX() + 37.5, o.minY() + 32.5), gray(128), 3));  // white at half alpha on black
    EXPECT_GT(screenHeight, 0);

    // A place that cannot take the file: reported, the old file kept.
    LogCapture log(true);
    // A regular file where the path needs a directory, so nothing can be created beneath it.
    std::ofstream(dir + "/file") << "x";
    EXPECT_FALSE(qt::grabScreenToPng(dir + "/file/shot.png"));
    EXPECT_TRUE(log.contains("Cannot write the screenshot " + dir + "/file/shot.png"));
    // Writes over the picture from the scheduled grab; the failed attempt before it does not
    // prevent later ones.
    EXPECT_TRUE(qt::grabScreenToPng(shot));
    EXPECT_TRUE(Image::fromFile(shot));

    // Unset or malformed: nothing scheduled.
    env.set("ZARN_GRAB", std::nullopt);
    EXPECT_FALSE(qt::installScreenGrabFromEnvironment());
    // A quit without a delay is malformed, so the value is logged and ignored as a whole instead
    // of being taken as a plain path.
    env.set("ZARN_GRAB", dir + "/x.png:quit");
    EXPECT_FALSE(qt::installScreenGrabFromEnvironment());
    EXPECT_TRUE(log.contains("Ignoring ZARN_GRAB="));

    // Copies the picture out on request, which has to happen before the directory is removed.
    if (const char* keep = std::getenv("ZARN_KEEP_SHOT")) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
    fs::remove_all(dir);
}

TEST(FilePanelQtTest, FileDialogsAnswerThePanels) {
    const std::string dir = tempDir();
    test::FileDialogScript script;
    // The panel functions reach the dialogs through this shared presenter, so it is set before the
    // first panel runs and cleared at the end for the tests that follow.
    FilePanelPresenter::setShared(qt::makeFilePanelPresenter());

    SavePanelRequest save;
    save.title = "Save As";
    save.directory = dir;
    save.nameFieldValue = "Untitled";
    save.requiredExtension = "pkg";
    // The answer is queued before the panel runs. It has no extension, so "New" comes back as
    // "New.pkg" from the required extension.
    script.choose(dir + "/New");
    EXPECT_EQ(runSavePanel(save), dir + "/New.pkg");

    fs::create_directory(dir + "/Open.pkg");  // a package is a folder
    OpenPanelRequest open;
    open.title = "Open";
    open.directory = dir;
    open.canChooseDirectories = true;
    script.choose(dir + "/Open.pkg");
    EXPECT_EQ(runOpenPanel(open), (std::vector<std::string>{dir + "/Open.pkg"}));

    // Only one answer is queued for two panels: the save panel uses it and the open panel finds
    // none, which accounts for the single unanswered dialog below. Both still count as shown, so
    // their titles appear a second time.
    script.cancel();
    EXPECT_FALSE(runSavePanel(save));
    EXPECT_FALSE(runOpenPanel(open));  // no answer queued: cancelled, not left open
    EXPECT_EQ(script.shownTitles(), (std::vector<std::string>{"Save As", "Open", "Save As", "Open"}));
    EXPECT_EQ(script.unanswered(), 1u);
    FilePanelPresenter::setShared(nullptr);
    fs::remove_all(dir);
}

TEST(StatusItemQtTest, OffscreenThereIsNoTrayAndTheItemStaysInert) {
    // Installed before the item is created, so the item gets the toolkit's backend and not a
    // missing one.
    qt::installStatusItemBackend();
    LogCapture log(true);
    {
        StatusItem item;
        auto menu = std::make_shared<Menu>();
        menu->addItem("Quit", "terminate:");
        item.setMenu(menu);
        EXPECT_FALSE(item.show());
        EXPECT_FALSE(item.isShown());
    }
    EXPECT_EQ(log.count("No system tray available: the status item stays hidden"), 1u);
    // The factory is shared by the whole process, so it is cleared for the tests that follow.
    StatusItem::setBackendFactory(nullptr);
}

}  // namespace
}  // namespace zarn::kit
