// The uninstaller as an application in this process: launched through the kit's application
// object with its window and menu bar, on scripted rights and runs. Quit answers No; a failed
// removal ends the application with a failure status.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/appkit/controls/Menu.h"
#include "platform/appshell/MenuBar.h"
#include "platform/testkit/AppHarness.h"
#include "tools/uninstaller/PurgekitApp.h"

namespace {

namespace fs = std::filesystem;
using purgekit::ScriptRun;
using zarn::kit::test::AppHarness;

struct Folder {
    fs::path dir = [] {
        char tmpl[] = "/tmp/purgekit-app-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return fs::path(d ? d : "");
    }();
    Folder() {
        std::ofstream(dir / "TesmorTetrelUnInstall.sh") << "exit 0\n";
        fs::permissions(dir / "TesmorTetrelUnInstall.sh",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
    ~Folder() { fs::remove_all(dir); }
};

purgekit::UnInstallerSeams Seams(ScriptRun result, int* runs) {
    purgekit::UnInstallerSeams s;
    s.hasRights = [] { return true; };
    s.canAskForRights = [] { return true; };
    s.runScript = [result, runs](const std::string&, bool) {
        ++*runs;
        return result;
    };
    s.trustedOwner = [] { return ::geteuid(); };
    s.restart = [] {};
    return s;
}

TEST(PurgekitApp, QuitAnswersNoAndAFailedRemovalEndsWithAFailure) {
    Folder folder;
    AppHarness::Options options;
    options.bundle = folder.dir.string();
    {
        AppHarness harness(options);
        int runs = 0;
        std::shared_ptr<purgekit::PurgekitAppDelegate> delegate;
        harness.launch([&](zarn::kit::Application& app) {
            delegate = purgekit::BuildApplication(app, Seams({ScriptRun::Outcome::Finished, 0}, &runs));
        });
        EXPECT_TRUE(delegate->ui().window().isVisible());
        EXPECT_EQ(delegate->ui().message().stringValue(), "Are you sure you want to uninstall the Tesmor | Tetrel software?");
        const auto quit = harness.app().mainMenu()->itemWithTitle("Quit");
        ASSERT_TRUE(quit);
        EXPECT_TRUE(harness.app().validateMenuItem(*quit));
        EXPECT_TRUE(harness.app().performKeyEquivalent("q"));
        EXPECT_TRUE(harness.app().isTerminating());
        EXPECT_EQ(delegate->exitStatus(), 0);
        EXPECT_EQ(runs, 0);
    }
    // The removal on its own thread, as the program runs it: while it runs the buttons are off
    // and Quit waits; its failure then ends the application with a failure status.
    AppHarness harness(options);
    int runs = 0;
    std::shared_ptr<purgekit::PurgekitAppDelegate> delegate;
    harness.launch([&](zarn::kit::Application& app) {
        auto seams = Seams({ScriptRun::Outcome::Finished, 3}, &runs);
        seams.runOffMainThread = true;
        delegate = purgekit::BuildApplication(app, seams);
    });
    delegate->ui().yesButton().performClick();
    EXPECT_TRUE(delegate->controller().isRemoving());
    EXPECT_FALSE(delegate->ui().yesButton().isEnabled());
    EXPECT_FALSE(delegate->ui().noButton().isEnabled());
    EXPECT_FALSE(harness.app().validateMenuItem(*harness.app().mainMenu()->itemWithTitle("Quit")));
    harness.app().performKeyEquivalent("q");
    EXPECT_FALSE(harness.app().isTerminating());
    ASSERT_TRUE(harness.pumpUntil([&] { return delegate->exitStatus().has_value(); }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(harness.alerts().messageTexts(), std::vector<std::string>{"Uninstaller"});
    EXPECT_TRUE(harness.app().isTerminating());
    EXPECT_EQ(delegate->exitStatus(), 1);
    EXPECT_EQ(harness.app().exitStatus(), 1);
}

}  // namespace
