// Under a display server: the uninstaller's confirmation on screen, centred, Yes as the default;
// Escape from the keyboard answers No; a failed removal's message box over the window. The screens
// are saved to <build>/screenshots/purgekit*.png.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/appshell/qt/QtAlertPresenter.h"
#include "platform/foundation/Bundle.h"
#include "platform/system/Alerts.h"
#include "platform/testkit/AlertDialogScript.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"
#include "tools/uninstaller/PurgekitWindow.h"

namespace {

namespace test = zarn::kit::test;
using purgekit::PurgekitWindow;

TEST(PurgekitWindowed, TheConfirmationOnScreen) {
    purgekit::UnInstallerSeams seams;
    int terminated = 0;
    seams.terminate = [&] { ++terminated; };
    PurgekitWindow ui;
    purgekit::UnInstallerController controller(ui, seams);
    ui.attach(controller);
    controller.awakeFromNib();
    ASSERT_TRUE(test::pumpUntil([&] { return ui.window().isVisible(); }));
    test::processEvents();

    const zarn::kit::Rect frame = ui.window().frame();
    EXPECT_NEAR(frame.midX(), zarn::kit::Window::screenFrame().midX(), 1);
    auto at = [&](double x, double yFromTop) {
        return zarn::kit::Point{frame.minX() + x, frame.maxY() - yFromTop};
    };
    const auto& yes = ui.yesButton().frame();
    const auto& no = ui.noButton().frame();
    // The display server maps and paints the window in its own time.
    zarn::kit::Image shot;
    test::pumpUntil([&] {
        shot = test::grabScreen();
        return shot && test::PixelProbe(shot, false).near(at(yes.minX() + 10.5, yes.midY() + 0.5), test::rgb(50, 120, 230));
    });
    ASSERT_TRUE(shot);
    const std::filesystem::path dir = std::filesystem::path(getenv("ZARN_BUILD_DIR")) / "screenshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(shot.writePng((dir / "purgekit.png").string()));

    const test::PixelProbe screen(shot, false);
    EXPECT_TRUE(screen.near(at(yes.minX() + 10.5, yes.midY() + 0.5), test::rgb(50, 120, 230)));
    EXPECT_TRUE(screen.near(at(no.minX() + 10.5, no.midY() + 0.5), test::gray(240)));
    // The bold question: dark pixels along its line.
    int dark = 0;
    for (double x = 20.5; x < PurgekitWindow::kWidth - 20; x += 1)
        for (double y = 24.5; y < 44; y += 1) dark += screen.at(at(x, y)).r < 100;
    EXPECT_GT(dark, 200);

    // Escape through the display server, as a person presses it: the answer No, which ends the
    // program without removing anything.
    ASSERT_TRUE(test::pumpUntil([&] { return ui.window().isKeyWindow(); }));
    EXPECT_EQ(std::system("xdotool key Escape"), 0);
    EXPECT_TRUE(test::pumpUntil([&] { return terminated > 0; }));
    EXPECT_EQ(terminated, 1);
}

// A removal that fails, as a person meets it: the window's line reads "Failed To Uninstall." and a
// real message box over it, headed "Uninstaller", says "Failed to Uninstall Tesmor | Tetrel" and
// why, with Exit as its one button; the program then ends with a failure.
TEST(PurgekitWindowed, AFailedRemovalOnScreen) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/purgekit-windowed-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const fs::path dir = tmpl;
    std::ofstream(dir / "TesmorTetrelUnInstall.sh") << "exit 1\n";
    fs::permissions(dir / "TesmorTetrelUnInstall.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    zarn::kit::Bundle::setMainForTesting(dir.string());
    zarn::alerts::SetPresenter(zarn::kit::qt::makeAlertPresenter());
    struct Restore {
        fs::path dir;
        ~Restore() {
            zarn::alerts::SetPresenter(nullptr);
            zarn::kit::Bundle::setMainForTesting(std::nullopt);
            fs::remove_all(dir);
        }
    } restore{dir};

    purgekit::UnInstallerSeams seams;
    std::optional<int> exitStatus;
    seams.hasRights = [] { return true; };
    seams.canAskForRights = [] { return true; };
    seams.runScript = [](const std::string&, bool) { return purgekit::ScriptRun{purgekit::ScriptRun::Outcome::Finished, 1}; };
    seams.trustedOwner = [] { return ::geteuid(); };
    seams.exit = [&](int status) { exitStatus = status; };
    seams.terminate = [] {};
    PurgekitWindow ui;
    purgekit::UnInstallerController controller(ui, seams);
    ui.attach(controller);
    controller.awakeFromNib();
    ASSERT_TRUE(test::pumpUntil([&] { return ui.window().isVisible(); }));

    const fs::path shots = fs::path(getenv("ZARN_BUILD_DIR")) / "screenshots";
    fs::create_directories(shots);
    test::AlertDialogScript boxes;
    boxes.click("Exit");
    // The window alone, to tell when the box is painted over it.
    zarn::kit::Image before;
    test::pumpUntil([&] {
        before = test::grabScreen();
        return before && test::PixelProbe(before, false).near(
                             zarn::kit::Point{ui.window().frame().minX() + 10.5, ui.window().frame().maxY() - 10.5},
                             test::gray(236), 12);
    });
    zarn::kit::Image shot;
    boxes.setWhileShown([&](const test::AlertDialogScript::Shown& s) {
        // Mapped is not yet painted: grab until the box's text shows over the window.
        test::pumpUntil([&] {
            shot = test::grabScreen();
            if (!shot || !before || s.screenRect.width() <= 0) return false;
            const test::PixelProbe now(shot, false), then(before, false);
            int changed = 0;
            for (double x = s.screenRect.minX() + 0.5; x < s.screenRect.maxX(); x += 2)
                for (double y = s.screenRect.minY() + 0.5; y < s.screenRect.maxY(); y += 2)
                    changed += !now.near(zarn::kit::Point{x, y}, then.at(zarn::kit::Point{x, y}), 30);
            return changed > 100;
        });
        if (shot) (void)shot.writePng((shots / "purgekit-failed.png").string());
    });
    test::EventScript(ui.window()).click(
        ui.yesButton().convertPointToView(zarn::kit::Point{ui.yesButton().bounds().midX(), ui.yesButton().bounds().midY()}, nullptr));

    ASSERT_EQ(boxes.shown().size(), 1u);
    const test::AlertDialogScript::Shown& box = boxes.shown()[0];
    EXPECT_EQ(box.text, "Uninstaller");
    EXPECT_EQ(box.informativeText, "Failed to Uninstall Tesmor | Tetrel\n\nThe removal script failed with status 1.");
    // The product's name on one line.
    ASSERT_FALSE(box.informativeLines.empty());
    EXPECT_EQ(box.informativeLines[0], "Failed to Uninstall Tesmor | Tetrel");
    EXPECT_EQ(box.buttons, std::vector<std::string>{"Exit"});
    EXPECT_EQ(box.clicked, "Exit");
    EXPECT_TRUE(shot);
    EXPECT_EQ(ui.message().stringValue(), "Failed To Uninstall.");
    EXPECT_EQ(exitStatus, 1);
}

}  // namespace
