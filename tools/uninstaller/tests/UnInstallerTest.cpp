// The uninstaller's flow with scripted rights, runs and answers; the checks on the removal
// script; running a script for real with a clean environment.
#include <gtest/gtest.h>

#include <map>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LoopBackend.h"
#include "platform/foundation/ManualTimers.h"
#include "tools/uninstaller/UnInstallerController.h"
#include "tools/updater/tests/ScriptedAlerts.h"

namespace fs = std::filesystem;
using purgekit::ScriptRun;
using purgekit::UnInstallerController;

namespace {

// Drives the uninstaller's controller against a recording window, scripted alert answers and
// replaceable callbacks, so the whole confirm, run, report and restart flow plays out without
// changing the system. Resources points the main bundle at a temporary folder that may hold the
// removal script, and System hands the controller closures that read its fields and count what was
// asked. A test sets those fields, presses a button and compares the records. The RemovalScript
// tests leave the fakes out and call IsTrustedScript and RunScript on real files. The bundle,
// alert presenter and main loop are process-wide, so a test that replaces one resets it before it
// ends.
struct TempDir {
    fs::path dir = [] {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array; the
        // path copies the name before the array goes away.
        char tmpl[] = "/tmp/purgekit-XXXXXX";
        const char* d = mkdtemp(tmpl);
        // A failed mkdtemp returns null, which becomes the empty path that tells the destructor
        // there is nothing to delete.
        return fs::path(d ? d : "");
    }();
    ~TempDir() {
        if (!dir.empty()) fs::remove_all(dir);
    }
};

// The temporary stream closes at the end of the statement, so the text is on disk before a caller
// changes the file's permissions or runs it.
void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
}

// Keeps only the last message, which is what the user would be left looking at. Apart from bold,
// the flags only go from false to true, so they show that a call happened but not how often or in
// what order.
struct Window : purgekit::UnInstallerWindow {
    std::string message;
    bool bold = false, highlighted = false, front = false, closed = false, buttonsHidden = false;
    void setMessage(const std::string& text, bool bold13) override {
        message = text;
        bold = bold13;
    }
    void highlightYesButton() override { highlighted = true; }
    void bringToFront() override { front = true; }
    void closeConfirmationWindow() override { closed = true; }
    void hideButtons() override { buttonsHidden = true; }
};

// The seams of one run, recording what the flow asked of the system.
struct System {
    // The defaults describe the run that succeeds: rights present, script finished with status 0,
    // owner matching. A test changes only the fields its case is about.
    bool root = true;
    bool pkexec = true;
    ScriptRun result{ScriptRun::Outcome::Finished, 0};
    // Files the tests create belong to the effective user, so this owner passes the check until a
    // test sets another.
    uid_t owner = ::geteuid();
    int runs = 0;
    // Empty means the script was never run, which a plain bool could not tell from a run without
    // root.
    std::optional<bool> ranAsRoot;
    int restarts = 0;
    // Empty until an exit is requested, so that exit with status 0 differs from no exit at all.
    std::optional<int> exitStatus;
    int terminations = 0;

    // The closures capture this, so the System must outlive any controller built from them. They
    // read the fields when called, not when made, so a test can change the result between two
    // presses.
    purgekit::UnInstallerSeams seams() {
        purgekit::UnInstallerSeams s;
        s.hasRights = [this] { return root; };
        s.canAskForRights = [this] { return pkexec; };
        s.runScript = [this](const std::string&, bool asRoot) {
            ++runs;
            ranAsRoot = asRoot;
            return result;
        };
        s.trustedOwner = [this] { return owner; };
        s.restart = [this] { ++restarts; };
        s.exit = [this](int status) { exitStatus = status; };
        s.terminate = [this] { ++terminations; };
        return s;
    }
};

// A resource folder holding the script, owned by this process and writable by it alone.
struct Resources {
    TempDir temp;
    Resources(bool withScript = true) {
        if (withScript) {
            WriteFile(temp.dir / "TesmorTetrelUnInstall.sh", "exit 0\n");
            // The mode is set outright instead of left to the umask: a umask of 002 would leave
            // the file group-writable, and the trust check refuses that.
            fs::permissions(temp.dir / "TesmorTetrelUnInstall.sh", fs::perms::owner_all | fs::perms::group_read |
                                                                       fs::perms::others_read);
        }
        zarn::kit::Bundle::setMainForTesting(temp.dir.string());
    }
    // This body runs before the temp member is destroyed, so the bundle stops pointing at the
    // folder before the folder is deleted.
    ~Resources() { zarn::kit::Bundle::setMainForTesting(std::nullopt); }
};

TEST(UnInstaller, ConfirmationText) {
    Window window;
    System system;
    UnInstallerController controller(window, system.seams());
    controller.awakeFromNib();
    EXPECT_EQ(window.message, "Are you sure you want to uninstall the Tesmor | Tetrel software?");
    EXPECT_TRUE(window.bold);
    EXPECT_TRUE(window.highlighted);
    EXPECT_TRUE(window.front);
}

// Yes pressed: what the flow does for each way the rights and the script can go.
TEST(UnInstaller, YesButtonOutcomes) {
    // One case of the flow. A false script leaves the resource folder empty, a false trusted makes
    // the expected owner differ from the file's, and result matters only if the flow gets as far
    // as running the script.
    struct Row {
        const char* name;
        bool root, pkexec, script, trusted;
        ScriptRun result;
        std::vector<std::string> answers;
        // Expected.
        int runs;
        bool closed;
        std::vector<std::string> alerts;
        // Empty here demands that exit was not called, not merely that its status is ignored.
        std::optional<int> exitStatus;
        int restarts, terminations;
        std::string message;
    };
    const std::string confirm = "Are you sure you want to uninstall the Tesmor | Tetrel software?";
    const std::string restartQ = "Restart now to complete the uninstallation";
    const ScriptRun ok{ScriptRun::Outcome::Finished, 0};
    // The expected run count shows how far a row gets: 0 when rights cannot be asked for or the
    // script is missing or refused, 1 once it was handed to runScript. Lacking rights ends quietly
    // with the window still open, while the other failures raise one alert and exit with 1. After
    // a removal, Restart restarts and exits with 0, and Cancel terminates without an exit status.
    const std::vector<Row> rows = {
        {"RemovedThenRestart", true, true, true, true, ok, {"Restart"}, 1, true, {restartQ}, 0, 1, 0, confirm},
        {"RemovedThenCancel", true, true, true, true, ok, {"Cancel"}, 1, true, {restartQ}, std::nullopt, 0, 1, confirm},
        {"PromptCancelled", false, true, true, true, {ScriptRun::Outcome::NoRights, 126}, {}, 1, false, {},
         std::nullopt, 0, 0, confirm},
        {"NoWayToAskForRights", false, false, true, true, ok, {}, 0, false, {}, std::nullopt, 0, 0, confirm},
        {"ScriptFailed", true, true, true, true, {ScriptRun::Outcome::Finished, 1}, {}, 1, false, {"Uninstaller"}, 1,
         0, 0, "Failed To Uninstall."},
        {"ScriptCouldNotStart", false, true, true, true, {ScriptRun::Outcome::NotStarted, -1}, {}, 1, false,
         {"Uninstaller"}, 1, 0, 0, "Failed To Uninstall."},
        {"ScriptMissing", true, true, false, true, ok, {}, 0, false, {"Uninstaller"}, 1, 0, 0, "Failed To Uninstall."},
        {"ScriptOfAnotherOwner", true, true, true, false, ok, {}, 0, false, {"Uninstaller"}, 1, 0, 0,
         "Failed To Uninstall."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Resources resources(row.script);
        auto alerts = tooltest::ScriptedAlerts::Install();
        // The answers must be queued before Yes is pressed, because the alert comes up while that
        // press is being handled.
        for (const auto& a : row.answers) alerts->answer(a);
        Window window;
        System system;
        system.root = row.root;
        system.pkexec = row.pkexec;
        system.result = row.result;
        // Moving the expected owner by one gives a mismatch without a chown, which would need
        // root.
        if (!row.trusted) system.owner = ::geteuid() + 1;
        {
            // The inner block destroys the controller before the records are compared, so whatever
            // its destructor does is counted too.
            UnInstallerController controller(window, system.seams());
            controller.awakeFromNib();
            controller.YesConfirmationButtonPressed();
        }
        EXPECT_EQ(system.runs, row.runs);
        // Without a run ranAsRoot stays empty and there is nothing to compare. With one, the flag
        // must repeat the answer of hasRights.
        if (row.runs) {
            EXPECT_EQ(system.ranAsRoot, row.root);
        }
        EXPECT_EQ(window.closed, row.closed);
        EXPECT_EQ(alerts->headers(), row.alerts);
        EXPECT_EQ(system.exitStatus, row.exitStatus);
        EXPECT_EQ(system.restarts, row.restarts);
        EXPECT_EQ(system.terminations, row.terminations);
        EXPECT_EQ(window.message, row.message);
        if (!alerts->shown().empty() && alerts->shown()[0].header == "Uninstaller") {
            // The failure says why, after the line of its own.
            static const std::map<std::string, std::string> kWhy = {
                {"ScriptFailed", "The removal script failed with status 1."},
                {"ScriptCouldNotStart", "The removal script could not be started."},
                {"ScriptMissing", "The removal script TesmorTetrelUnInstall.sh is missing."},
                {"ScriptOfAnotherOwner", "The removal script is not safe to run: "},
            };
            const std::string head = "Failed to Uninstall Tesmor | Tetrel\n\n" + kWhy.at(row.name);
            // Only the beginning is compared, since the reason for a refused script goes on with
            // the detail found by the trust check. A failing row without an entry in kWhy makes
            // at() throw and so fails the test.
            EXPECT_EQ(alerts->shown()[0].message.substr(0, head.size()), head);
            EXPECT_EQ(alerts->shown()[0].defaultButton, "Exit");
            EXPECT_TRUE(window.buttonsHidden) << "no question is left to answer";
        }
        if (!alerts->shown().empty() && alerts->shown()[0].header == restartQ) {
            EXPECT_EQ(alerts->shown()[0].message, "");
            EXPECT_EQ(alerts->shown()[0].defaultButton, "Restart");
            EXPECT_EQ(alerts->shown()[0].alternateButton, "Cancel");
        }
        zarn::alerts::SetPresenter(nullptr);
    }
}

// After a cancelled prompt the window stays and a second Yes asks again.
TEST(UnInstaller, CancelledPromptCanBeRetried) {
    Resources resources;
    auto alerts = tooltest::ScriptedAlerts::Install();
    // This answers the restart question after the second press. The cancelled rights prompt is no
    // alert here; it is played by the NoRights result.
    alerts->answer("Cancel");
    Window window;
    System system;
    system.root = false;
    system.result = {ScriptRun::Outcome::NoRights, 126};
    UnInstallerController controller(window, system.seams());
    controller.YesConfirmationButtonPressed();
    EXPECT_FALSE(window.closed);
    // The same controller sees the new result on its next run, because the seam reads the field at
    // call time.
    system.result = {ScriptRun::Outcome::Finished, 0};
    controller.YesConfirmationButtonPressed();
    EXPECT_EQ(system.runs, 2);
    EXPECT_TRUE(window.closed);
    EXPECT_EQ(system.terminations, 1);
    zarn::alerts::SetPresenter(nullptr);
}

// The removal on its own thread: the window is busy and No waits until the outcome is back on
// the main loop; a cancelled prompt there leaves the window as it was.
TEST(UnInstaller, RemovalOnItsOwnThread) {
    Resources resources;
    zarn::kit::FakeClock clock;
    // The main loop becomes one the test turns by hand, so work posted to it by the removal thread
    // waits until runPending is called.
    zarn::kit::ManualTimers loop(clock);
    zarn::kit::LoopBackend* previous = &zarn::kit::LoopBackend::main();
    zarn::kit::LoopBackend::setMain(&loop);
    auto alerts = tooltest::ScriptedAlerts::Install();
    struct BusyWindow : Window {
        std::vector<bool> busy;
        void setBusy(bool b) override { busy.push_back(b); }
    } window;
    System system;
    system.root = false;
    system.result = {ScriptRun::Outcome::NoRights, 126};
    {
        auto seams = system.seams();
        seams.runOffMainThread = true;
        UnInstallerController controller(window, seams);
        controller.YesConfirmationButtonPressed();
        // Nothing has turned the loop since the press, so this holds even if the removal thread
        // has already finished.
        EXPECT_TRUE(controller.isRemoving());
        controller.NoConfirmationButtonPressed();
        EXPECT_EQ(system.terminations, 0);
        // At most 2000 turns with a pause of at least 1 ms each, so a lost outcome fails the next
        // check after a few seconds instead of hanging the test.
        for (int i = 0; i < 2000 && controller.isRemoving(); ++i) {
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(controller.isRemoving());
        // Exactly one change each way: busy when the removal starts, idle when its outcome
        // arrives.
        EXPECT_EQ(window.busy, (std::vector<bool>{true, false}));
        EXPECT_EQ(system.runs, 1);
        EXPECT_FALSE(window.closed);
        EXPECT_FALSE(system.exitStatus);
        EXPECT_TRUE(alerts->shown().empty());
        // The same press that was ignored during the removal now terminates.
        controller.NoConfirmationButtonPressed();
        EXPECT_EQ(system.terminations, 1);
    }
    zarn::alerts::SetPresenter(nullptr);
    zarn::kit::LoopBackend::setMain(previous);
}

TEST(UnInstaller, NoButtonTerminates) {
    Window window;
    System system;
    UnInstallerController controller(window, system.seams());
    controller.NoConfirmationButtonPressed();
    EXPECT_EQ(system.terminations, 1);
    EXPECT_EQ(system.runs, 0);
}

// Only a script nobody but its owner (root in real use) can change is run.
TEST(RemovalScript, TrustCheck) {
    TempDir temp;
    // A folder of its own lets the test change the parent's permissions without touching those of
    // the temporary folder.
    const fs::path dir = temp.dir / "share";
    fs::create_directories(dir);
    const fs::path script = dir / "s.sh";
    WriteFile(script, "exit 0\n");
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const uid_t me = ::geteuid();
    std::string why;
    EXPECT_TRUE(purgekit::IsTrustedScript(script.string(), me, &why)) << why;

    // Reached through a link: the file behind it counts.
    fs::create_symlink(dir, temp.dir / "link");
    EXPECT_TRUE(purgekit::IsTrustedScript((temp.dir / "link" / "s.sh").string(), me, &why)) << why;

    EXPECT_FALSE(purgekit::IsTrustedScript(script.string(), me + 1, &why));
    EXPECT_NE(why.find("owner"), std::string::npos) << why;
    EXPECT_FALSE(purgekit::IsTrustedScript((dir / "none.sh").string(), me, &why));
    // A folder is refused even though its owner and permissions would pass.
    EXPECT_FALSE(purgekit::IsTrustedScript(dir.string(), me, &why));

    fs::permissions(script, fs::perms::group_write, fs::perm_options::add);
    EXPECT_FALSE(purgekit::IsTrustedScript(script.string(), me, &why));
    // The bit is taken away again so that the next refusal can only come from the folder.
    fs::permissions(script, fs::perms::group_write, fs::perm_options::remove);

    // A folder above it that others may write, without the sticky bit, is refused; with it, the
    // script (ours) cannot be swapped.
    fs::permissions(dir, fs::perms::others_write, fs::perm_options::add);
    EXPECT_FALSE(purgekit::IsTrustedScript(script.string(), me, &why));
    EXPECT_NE(why.find("writable"), std::string::npos) << why;
    fs::permissions(dir, fs::perms::sticky_bit, fs::perm_options::add);
    EXPECT_TRUE(purgekit::IsTrustedScript(script.string(), me, &why)) << why;
}

// Run for real without pkexec: the script's exit status comes back, and nothing of this
// process's environment reaches it.
TEST(RemovalScript, RunsWithACleanEnvironment) {
    TempDir temp;
    const fs::path script = temp.dir / "s.sh";
    const fs::path out = temp.dir / "env.txt";
    // The script records the environment it was given, and its status 3 can be mistaken neither
    // for success nor for a default of 0.
    WriteFile(script, "env > '" + out.string() + "'\nexit 3\n");
    ::setenv("ZARN_PURGEKIT_MARK", "1", 1);
    // Passing true says the rights are already there, so the script is started directly, still as
    // the user running the test.
    const ScriptRun run = purgekit::RunScript(script.string(), true, std::chrono::seconds(60));
    ::unsetenv("ZARN_PURGEKIT_MARK");
    EXPECT_EQ(run.outcome, ScriptRun::Outcome::Finished);
    EXPECT_EQ(run.exitStatus, 3);
    std::ifstream in(out);
    std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A shell may add variables of its own, such as PWD, so the test looks for particular names
    // instead of comparing the whole text.
    EXPECT_NE(env.find("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), std::string::npos) << env;
    EXPECT_EQ(env.find("ZARN_PURGEKIT_MARK"), std::string::npos) << env;
    EXPECT_EQ(env.find("HOME="), std::string::npos) << env;

    const ScriptRun missing = purgekit::RunScript((temp.dir / "none.sh").string(), true, std::chrono::seconds(60));
    // A missing script may surface as a failed start or as a non-zero status from the shell, so
    // only a reported success is ruled out.
    EXPECT_FALSE(missing.outcome == ScriptRun::Outcome::Finished && missing.exitStatus == 0);
}

}  // namespace
