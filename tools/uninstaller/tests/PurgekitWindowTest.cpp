// The uninstaller's confirmation window on the flow, headless: the question as shown, Yes as the
// default button (drawn so, and pressed by Return), and the buttons and close box reaching the
// flow with scripted rights, runs and answers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/appkit/graphics/Text.h"
#include "platform/foundation/Bundle.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"
#include "tools/uninstaller/PurgekitWindow.h"
#include "tools/updater/tests/ScriptedAlerts.h"

namespace {

namespace fs = std::filesystem;
namespace test = zarn::kit::test;
using purgekit::PurgekitWindow;
using purgekit::ScriptRun;
using purgekit::UnInstallerController;
using zarn::kit::Point;

// The script in a private resource folder; the runs, restarts and exits as the seams saw them.
struct Rig {
    fs::path dir = [] {
        char tmpl[] = "/tmp/purgekit-ui-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return fs::path(d ? d : "");
    }();
    std::shared_ptr<tooltest::ScriptedAlerts> alerts = tooltest::ScriptedAlerts::Install();
    std::vector<ScriptRun> results;  // one per run, in order
    int runs = 0, restarts = 0, terminations = 0;
    std::optional<int> exitStatus;

    Rig() {
        std::ofstream(dir / "TesmorTetrelUnInstall.sh") << "exit 0\n";
        fs::permissions(dir / "TesmorTetrelUnInstall.sh",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        zarn::kit::Bundle::setMainForTesting(dir.string());
    }
    ~Rig() {
        zarn::kit::Bundle::setMainForTesting(std::nullopt);
        zarn::alerts::SetPresenter(nullptr);
        fs::remove_all(dir);
    }
    purgekit::UnInstallerSeams seams() {
        purgekit::UnInstallerSeams s;
        s.hasRights = [] { return false; };
        s.canAskForRights = [] { return true; };
        s.runScript = [this](const std::string&, bool) {
            const ScriptRun r = size_t(runs) < results.size() ? results[size_t(runs)] : ScriptRun{};
            ++runs;
            return r;
        };
        s.trustedOwner = [] { return ::geteuid(); };
        s.restart = [this] { ++restarts; };
        s.exit = [this](int status) { exitStatus = status; };
        s.terminate = [this] { ++terminations; };
        return s;
    }
};

Point CentreInWindow(const zarn::kit::View& view) {
    const zarn::kit::Rect f = view.frame();
    return Point{f.midX(), PurgekitWindow::kHeight - f.midY()};
}

// The question in bold 13, Yes drawn as the default; Return presses it. A cancelled password
// prompt leaves the window up; the next Yes removes, closes the window and asks about restarting.
TEST(PurgekitWindow, ConfirmationThenCancelledPromptThenRemoval) {
    Rig rig;
    rig.results = {{ScriptRun::Outcome::NoRights, 126}, {ScriptRun::Outcome::Finished, 0}};
    PurgekitWindow ui;
    UnInstallerController controller(ui, rig.seams());
    ui.attach(controller);
    controller.awakeFromNib();
    test::processEvents();

    EXPECT_TRUE(ui.window().isVisible());
    EXPECT_EQ(ui.message().stringValue(), "Are you sure you want to uninstall the Tesmor | Tetrel software?");
    EXPECT_EQ(ui.message().font().pointSize(), 13);
    EXPECT_EQ(ui.message().font().fontName(), zarn::kit::Font::boldSystemFont(13).fontName());
    // The whole question fits on its line.
    zarn::kit::TextAttributes bold;
    bold.font = ui.message().font();
    EXPECT_LE(zarn::kit::sizeWithAttributes(ui.message().stringValue(), bold).width, ui.message().frame().width() - 4);
    EXPECT_EQ(ui.yesButton().title(), "Yes");
    EXPECT_EQ(ui.noButton().title(), "No");
    EXPECT_TRUE(ui.yesIsDefault());
    EXPECT_TRUE(test::probeView(ui.yesButton()).near(10.5, 14.5, test::rgb(50, 120, 230)));
    EXPECT_TRUE(test::probeView(ui.noButton()).near(10.5, 14.5, test::gray(240)));

    test::EventScript script(ui.window());
    script.typeKey(test::EventScript::Key::Return);
    EXPECT_EQ(rig.runs, 1);
    EXPECT_TRUE(ui.window().isVisible());
    EXPECT_TRUE(rig.alerts->shown().empty());
    EXPECT_FALSE(rig.exitStatus);

    rig.alerts->answer("Restart");
    script.click(CentreInWindow(ui.yesButton()));
    EXPECT_EQ(rig.runs, 2);
    EXPECT_FALSE(ui.window().isVisible());
    EXPECT_EQ(rig.alerts->headers(), std::vector<std::string>{"Restart now to complete the uninstallation"});
    EXPECT_EQ(rig.restarts, 1);
    EXPECT_EQ(rig.exitStatus, 0);
}

// No, Escape and the close box end the application the normal way without running anything; a
// failed script shows "Failed To Uninstall." in the window and ends the process with a failure,
// and Escape then answers nothing that is no longer asked.
TEST(PurgekitWindow, NoCloseBoxAndFailure) {
    {
        Rig rig;
        PurgekitWindow ui;
        UnInstallerController controller(ui, rig.seams());
        ui.attach(controller);
        controller.awakeFromNib();
        test::EventScript script(ui.window());
        script.click(CentreInWindow(ui.noButton()));
        EXPECT_EQ(rig.terminations, 1);
        script.typeKey(test::EventScript::Key::Escape);
        EXPECT_EQ(rig.terminations, 2);
        test::closeFromToolkit(ui.window());
        EXPECT_EQ(rig.terminations, 3);
        EXPECT_EQ(rig.runs, 0);
    }
    Rig rig;
    rig.results = {{ScriptRun::Outcome::Finished, 1}};
    PurgekitWindow ui;
    UnInstallerController controller(ui, rig.seams());
    ui.attach(controller);
    controller.awakeFromNib();
    test::EventScript(ui.window()).click(CentreInWindow(ui.yesButton()));
    EXPECT_EQ(ui.message().stringValue(), "Failed To Uninstall.");
    ASSERT_EQ(rig.alerts->shown().size(), 1u);
    EXPECT_EQ(rig.alerts->shown()[0].header, "Uninstaller");
    EXPECT_EQ(rig.alerts->shown()[0].message,
              "Failed to Uninstall Tesmor | Tetrel\n\nThe removal script failed with status 1.");
    EXPECT_EQ(rig.alerts->shown()[0].defaultButton, "Exit");
    // The question's buttons do not stay behind the failure.
    EXPECT_TRUE(ui.yesButton().isHidden());
    EXPECT_TRUE(ui.noButton().isHidden());
    EXPECT_EQ(rig.exitStatus, 1);
    test::EventScript(ui.window()).typeKey(test::EventScript::Key::Escape);
    EXPECT_EQ(rig.terminations, 0);
}

}  // namespace
