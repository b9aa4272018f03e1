// The application object, offscreen: launching order, termination (waiters released, windows
// closed, defaults written, signals), the action chain and key equivalents, modal runs and
// background work.
#include "platform/appshell/Application.h"
#include "platform/appshell/Alert.h"
#include "platform/appshell/Document.h"
#include "platform/appshell/MenuBar.h"
#include "platform/appshell/qt/QtAlertPresenter.h"
#include "platform/system/Alerts.h"

#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/system/BundleIdentifier.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

// The signal test passes this to posix_spawn, so the stub process starts with the same environment
// as the test process.
extern char** environ;

namespace zarn::kit {
namespace {

using namespace std::chrono_literals;

// Every call the application makes to its delegate, and the notices, in one list.
class RecordingDelegate : public ApplicationDelegate, public ActionValidation {
public:
    // The list is held by reference and must outlive the delegate. Sharing one list with the
    // observers, views and documents of a test is what makes the order between them checkable.
    explicit RecordingDelegate(std::vector<std::string>& log) : m_log(log) {}
    void applicationWillFinishLaunching(Application&) override { m_log.push_back("will-finish"); }
    bool applicationShouldOpenUntitledFile(Application&) override {
        m_log.push_back("should-open-untitled");
        return openUntitled;
    }
    bool applicationOpenFile(Application&, const std::string& path) override {
        m_log.push_back("open-file " + path);
        return takesFiles;
    }
    void applicationDidFinishLaunching(Application&) override { m_log.push_back("did-finish"); }
    // The entry is logged before the hook runs, so a hook that looks at the log already finds it.
    // An empty hook is skipped because calling an empty std::function throws.
    void applicationWillTerminate(Application&) override {
        m_log.push_back("will-terminate");
        if (onWillTerminate) onWillTerminate();
    }
    bool applicationShouldTerminateAfterLastWindowClosed(Application&) override { return quitAfterLastWindow; }

    // Claiming refusedAction puts the delegate in the chain as the target of an action that
    // validateMenuItem then turns down. The empty check keeps an unset refusedAction from matching
    // an empty action.
    bool respondsToAction(std::string_view action) const override {
        return action == "delegateAction:" || (!refusedAction.empty() && action == refusedAction);
    }
    bool validateMenuItem(const MenuItem& item) override { return item.action() != refusedAction; }
    // refusedAction is claimed but not performed: it returns false here and leaves no trace in the
    // log.
    bool performAction(std::string_view action, Object*) override {
        if (action != "delegateAction:") return false;
        m_log.push_back("delegateAction:");
        return true;
    }

    bool openUntitled = true;
    bool takesFiles = false;
    bool quitAfterLastWindow = false;
    std::string refusedAction;  // responded to, never enabled
    std::function<void()> onWillTerminate;

private:
    std::vector<std::string>& m_log;
};

// Stands in for a real document when only the order of events matters: being read and being shown
// each leave a line in the log, and the contents are ignored.
class LogDocument : public Document {
public:
    explicit LogDocument(std::vector<std::string>& log) : m_log(log) {}
    // A null wrapper with a reason is how a document reports that it cannot be written. Callers
    // may pass a null error, hence the check.
    std::shared_ptr<FileWrapper> fileWrapperOfType(const std::string&, std::string* error) override {
        if (error) *error = "not saved in this test";
        return nullptr;
    }
    // Succeeds whatever the wrapper holds, so a document fails to open in these tests only if
    // something before this call fails.
    bool readFromFileWrapper(const FileWrapper&, const std::string&, std::string*) override {
        m_log.push_back("document read");
        return true;
    }
    // The display name is part of the entry, so "document shown Untitled" checks the naming as
    // well as the showing.
    void showWindows() override { m_log.push_back("document shown " + displayName()); }

private:
    std::vector<std::string>& m_log;
};

// A responder that performs one action and says whether it is enabled.
class ActionView : public View, public ActionValidation {
public:
    ActionView(std::string action, std::vector<std::string>& log) : View(Rect{0, 0, 50, 50}), m_action(std::move(action)), m_log(log) {}
    // Needed for makeFirstResponder, which the tests call to put this view at the start of the
    // action chain.
    bool acceptsFirstResponder() override { return true; }
    bool respondsToAction(std::string_view action) const override { return action == m_action; }
    // The flag is read at validation time. After changing it, a test has to cause a new
    // validation, with updateMenus or a key press, before the item's state follows.
    bool validateMenuItem(const MenuItem&) override { return enabled; }
    bool performAction(std::string_view action, Object*) override {
        if (action != m_action) return false;
        m_log.push_back("view " + m_action);
        return true;
    }
    bool enabled = true;

private:
    std::string m_action;
    std::vector<std::string>& m_log;
};

// A window controller (the window's delegate) that links to its document's action target.
class LinkingController : public Object, public WindowDelegate, public ActionChainLink, public ActionValidation {
public:
    explicit LinkingController(std::vector<std::string>& log) : m_log(log) {}
    // An action the controller does not claim itself, such as saveDocument:, can go on from here
    // to the document.
    std::shared_ptr<Object> nextActionTarget() const override { return document; }
    bool respondsToAction(std::string_view action) const override { return action == "controllerAction:"; }
    bool performAction(std::string_view action, Object*) override {
        if (action != "controllerAction:") return false;
        m_log.push_back("controller");
        return true;
    }
    std::shared_ptr<Object> document;

private:
    std::vector<std::string>& m_log;
};

// Neither a responder nor a delegate, so in these tests it can be reached only through
// LinkingController's link. A "document save" entry therefore proves that the link was followed.
class DocumentTarget : public Object, public ActionValidation {
public:
    explicit DocumentTarget(std::vector<std::string>& log) : m_log(log) {}
    bool respondsToAction(std::string_view action) const override { return action == "saveDocument:"; }
    bool performAction(std::string_view action, Object*) override {
        if (action != "saveDocument:") return false;
        m_log.push_back("document save");
        return true;
    }

private:
    std::vector<std::string>& m_log;
};

// Makes a fresh folder under /tmp: for "app-open" the template is "/tmp/app-open.XXXXXX", and
// mkdtemp overwrites the six X's in place, which is why it gets the string's own writable buffer.
// An empty result means that the folder could not be made.
std::string makeTempDir(const char* stem) {
    std::string tmpl = std::string("/tmp/") + stem + ".XXXXXX";
    if (!::mkdtemp(tmpl.data())) return {};
    return tmpl;
}

// Gives each test its own log and puts back the process-wide state that an application changes, so
// the tests do not depend on their order.
class ApplicationTest : public ::testing::Test {
protected:
    ~ApplicationTest() override {
        // terminate() stops the main queue for the whole process.
        MainThread::restartForTesting();
        // The standard defaults are shared by the whole process too, so an instance left over from
        // one test must not reach the next.
        UserDefaults::resetStandardForTesting();
    }
    std::vector<std::string> log;
};

// ---- launching ------------------------------------------------------------------------------------

TEST_F(ApplicationTest, LaunchCallsTheDelegateInOrderAndOpensAnUntitledDocument) {
    struct Case {
        bool openUntitled;
        std::vector<std::string> files;
        bool delegateTakesFiles;
        std::vector<std::string> expected;
    };
    // The rows differ in what follows the will-finish pair. Without files the delegate is asked
    // about an untitled document, and its answer decides whether one is shown. With files the
    // question is not asked at all, even though the third row would answer yes.
    const std::vector<Case> cases = {
        {true, {}, false,
         {"will-finish", "notice will-finish", "should-open-untitled", "document shown Untitled", "did-finish",
          "notice did-finish"}},
        {false, {}, false, {"will-finish", "notice will-finish", "should-open-untitled", "did-finish", "notice did-finish"}},
        {true, {"/a.pkg", "/b.pkg"}, true,
         {"will-finish", "notice will-finish", "open-file /a.pkg", "open-file /b.pkg", "did-finish", "notice did-finish"}},
    };
    // Each row gets a new Application, because launching happens once per object, and an emptied
    // log, because the fixture's list is shared by all rows.
    for (const Case& c : cases) {
        log.clear();
        Application app;
        auto delegate = std::make_shared<RecordingDelegate>(log);
        delegate->openUntitled = c.openUntitled;
        delegate->takesFiles = c.delegateTakesFiles;
        app.setDelegate(delegate);
        auto controller = std::make_shared<DocumentController>();
        controller->setDefaultType("test");
        controller->setDocumentFactory([this](const std::string&) { return std::make_shared<LogDocument>(log); });
        app.setDocumentController(controller);
        // The observers write into the same list as the delegate, so the expected lists also fix
        // that each delegate call comes before the notice of the same name.
        auto t1 = NotificationCenter::defaultCenter().addObserver(
            std::string(kApplicationWillFinishLaunchingNotification), Value(),
            [this](const Notification&) { log.push_back("notice will-finish"); });
        auto t2 = NotificationCenter::defaultCenter().addObserver(
            std::string(kApplicationDidFinishLaunchingNotification), Value(),
            [this](const Notification&) { log.push_back("notice did-finish"); });

        app.finishLaunching(c.files);
        EXPECT_EQ(log, c.expected) << "untitled " << c.openUntitled << ", files " << c.files.size();
        // Only the first row leaves a document: it says yes and has no files. In the third row the
        // delegate takes both files, so none of them reaches the controller.
        EXPECT_EQ(controller->documents().size(), c.openUntitled && c.files.empty() ? 1u : 0u);
        EXPECT_TRUE(app.isLaunched());
        // Once only.
        app.finishLaunching(c.files);
        // The log was not cleared before the second call, so a single repeated callback or notice
        // would make it longer than expected.
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(ApplicationTest, FilesTheDelegateLeavesGoToTheDocumentController) {
    const std::string dir = makeTempDir("app-open");
    const std::string package = dir + "/Setup.pkg";
    // The package is a real folder with a file in it, because the controller has to read it from
    // disk. The delegate's takesFiles stays false, so both paths are passed on.
    std::filesystem::create_directory(package);
    std::ofstream(package + "/Info") << "x";

    Application app;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    app.setDelegate(delegate);
    auto controller = std::make_shared<DocumentController>();
    controller->setDefaultType("test");
    controller->setDocumentFactory([this](const std::string&) { return std::make_shared<LogDocument>(log); });
    app.setDocumentController(controller);
    // Capturing starts before the launch so that the message about the missing file cannot be
    // missed.
    LogCapture capture;
    app.finishLaunching({package, dir + "/missing.pkg"});
    // Opening completes on a later turn of the loop, so the test pumps until the log names the
    // missing path. That path was passed last, and the next check relies on the first one having
    // been opened by then.
    ASSERT_TRUE(test::pumpUntil([&] { return capture.contains("missing.pkg"); }));
    ASSERT_EQ(controller->documents().size(), 1u);
    EXPECT_EQ(controller->documents()[0]->fileURL(), package);
    // Being launched with files is enough to leave the question out, even when one of them cannot
    // be opened.
    EXPECT_EQ(std::count(log.begin(), log.end(), "should-open-untitled"), 0);
    std::filesystem::remove_all(dir);
}

// ---- termination -----------------------------------------------------------------------------------

TEST_F(ApplicationTest, TerminateReleasesWaitersClosesWindowsAndWritesDefaults) {
    Application app;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    app.setDelegate(delegate);
    app.finishLaunching();

    auto window = std::make_shared<Window>(Rect{100, 100, 200, 120});
    // The window has to be visible before termination, or the later check that it is no longer
    // visible would prove nothing.
    window->orderFront();
    // Defaults with a file: an application with an identifier.
    bundle::SetIdentifier("com.zarn.apptest");
    // The reset follows the new identifier so that standard() is made again with it and gets a
    // file to write to.
    UserDefaults::resetStandardForTesting();
    UserDefaults::standard().setBool("ApplicationTestKey", true);
    // There must be something unwritten at this point; otherwise finding nothing pending after
    // terminate() would say nothing about the write.
    ASSERT_TRUE(UserDefaults::standard().hasPendingWrites());

    // A worker that waits for main while main is busy terminating, and one that watches its token.
    std::atomic<bool> waiting{false};
    std::atomic<int> waiterResult{-1};
    std::atomic<bool> stopSeen{false};
    ASSERT_TRUE(app.runInBackground([&] {
        // Set before the first hand-off, so the main thread knows that this worker is running
        // before it starts to terminate.
        waiting = true;
        auto r = MainThread::performAndWait([&] {
            // Runs only if main gets to it before it stops.
            std::this_thread::sleep_for(0ms);
        });
        while (r == MainThread::PerformResult::Ran) r = MainThread::performAndWait([] {});
        // The loop repeats as long as hand-offs are run, so it ends only with another result.
        // Whichever hand-off is under way when the main queue stops, the value stored here is the
        // one that released the worker.
        waiterResult = int(r);
    }));
    // This worker never touches the main queue. It can end only through its stop token, which it
    // polls about every millisecond.
    ASSERT_TRUE(app.runInBackground([&](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        stopSeen = true;
    }));
    ASSERT_TRUE(test::pumpUntil([&] { return waiting.load(); }));

    // Both values have to be taken inside the callback. By the time terminate() returns, the
    // window is closed and the queue stopped, so the order could no longer be seen.
    bool visibleAtWillTerminate = false, queueRunningAtWillTerminate = false;
    delegate->onWillTerminate = [&] {
        visibleAtWillTerminate = window->isVisible();
        queueRunningAtWillTerminate = !MainThread::isStopped();
    };
    test::NotificationRecorder notices{std::string(kApplicationWillTerminateNotification)};
    app.terminate();

    EXPECT_TRUE(visibleAtWillTerminate);
    EXPECT_TRUE(queueRunningAtWillTerminate);
    EXPECT_EQ(notices.count(kApplicationWillTerminateNotification), 1u);
    EXPECT_TRUE(MainThread::isStopped());
    // No pumping is needed before these checks: terminate() is expected to return only after both
    // workers have ended, which the thread count of zero confirms.
    EXPECT_EQ(waiterResult.load(), int(MainThread::PerformResult::Stopped));
    EXPECT_TRUE(stopSeen.load());
    EXPECT_EQ(app.backgroundThreadCount(), 0u);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(UserDefaults::standard().hasPendingWrites());
    // A second object on the same path has to read the file, so this proves that the value reached
    // the disk and is not just held in memory by the first.
    EXPECT_TRUE(UserDefaults(UserDefaults::standard().path()).boolForKey("ApplicationTestKey"));
    UserDefaults::resetStandardForTesting();
    bundle::SetIdentifier("");
    EXPECT_TRUE(app.isTerminating());
    // Once only, and nothing new starts.
    app.terminate();
    // The count is taken after a second terminate(), which must not call the delegate again.
    EXPECT_EQ(std::count(log.begin(), log.end(), "will-terminate"), 1);
    EXPECT_FALSE(app.runInBackground([] {}));
}

TEST_F(ApplicationTest, RunReturnsAfterTerminateFromTheLoop) {
    Application app;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    app.setDelegate(delegate);
    // Set up before run() but fired by its loop 10 ms later, so terminate() is called from inside
    // the loop. The status set just before it is what run() returns.
    Timer quit = Timer::once(0.01, [&] {
        app.setExitStatus(3);
        app.terminate();
    });
    EXPECT_EQ(app.run(), 3);
    // The delegate answers yes to the untitled question, but no document controller is set here,
    // so no document line appears between the question and did-finish.
    EXPECT_EQ(log, (std::vector<std::string>{"will-finish", "should-open-untitled", "did-finish", "will-terminate"}));
}

TEST_F(ApplicationTest, ClosingTheLastWindowTerminatesOnlyWhenTheDelegateSaysSo) {
    for (bool quits : {false, true}) {
        log.clear();
        // Each pass needs a running main queue and an empty log, whatever the pass before it left
        // behind.
        MainThread::restartForTesting();
        Application app;
        auto delegate = std::make_shared<RecordingDelegate>(log);
        delegate->quitAfterLastWindow = quits;
        app.setDelegate(delegate);
        app.finishLaunching();
        auto a = std::make_shared<Window>(Rect{0, 0, 100, 100});
        auto b = std::make_shared<Window>(Rect{200, 0, 100, 100});
        a->orderFront();
        b->orderFront();
        a->close();
        // Gives a decision that was put off to a later turn the chance to happen, so the check
        // below does not pass merely because it came too early.
        test::processEvents();
        EXPECT_FALSE(app.isTerminating()) << "one window still open";
        b->close();
        // The two outcomes need different waits. Termination can be waited for, while its absence
        // can only be checked once the pending events have been handled.
        if (quits)
            EXPECT_TRUE(test::pumpUntil([&] { return app.isTerminating(); }));
        else {
            test::processEvents();
            EXPECT_FALSE(app.isTerminating());
        }
    }
}

// SIGTERM and SIGINT reach terminate in a real application process: will-terminate first, the
// blocked worker released, a clean exit.
TEST_F(ApplicationTest, TerminatingSignalsEndTheApplicationInOrder) {
    for (int sig : {SIGTERM, SIGINT}) {
        const std::string dir = makeTempDir("app-signal");
        const std::string logPath = dir + "/log";
        // The stub gets the log path as its only argument, and the null ends the list. The casts
        // are there because posix_spawn takes pointers to non-const characters.
        char* argv[] = {const_cast<char*>(STUB_PATH), const_cast<char*>(logPath.c_str()), nullptr};
        pid_t pid = 0;
        // posix_spawn returns an error number instead of setting errno, so zero is the success
        // value.
        ASSERT_EQ(posix_spawn(&pid, STUB_PATH, nullptr, nullptr, argv, environ), 0);
        // Reads the whole file again on each call, because another process is appending to it. A
        // file that does not exist yet simply gives no lines.
        auto lines = [&] {
            std::vector<std::string> out;
            std::ifstream in(logPath);
            for (std::string l; std::getline(in, l);) out.push_back(l);
            return out;
        };
        // The signal must wait until the stub has written its first line. Sent earlier, it could
        // arrive before the stub handles signals, and the default action would kill the process
        // without any orderly end.
        const bool launched = test::pumpUntil([&] { return !lines().empty(); }, 30s);
        // A check that does not stop the test: the child still has to be signalled and reaped
        // below.
        EXPECT_TRUE(launched) << "signal " << sig;
        ::kill(pid, sig);
        // With -1 neither WIFEXITED nor WIFSIGNALED holds, so a status that waitpid never filled
        // in can be told from a real one.
        int status = -1;
        // With WNOHANG waitpid returns 0 while the child is still running, so this polls 3000
        // times at 10 ms, about 30 seconds in all.
        for (int i = 0; i < 3000; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) break;
            std::this_thread::sleep_for(10ms);
        }
        // Reached with the status still at -1, when the child outlived the wait. It is killed and
        // then waited for without a time limit, so that no process is left behind.
        if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the application did not end on signal " << sig;
        }
        // A process killed by the signal's default action would fail WIFEXITED, so this tells an
        // orderly exit from a plain kill.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig;
        EXPECT_EQ(lines(), (std::vector<std::string>{"launched", "will-terminate", "worker released", "exit 0"}))
            << "signal " << sig;
        std::filesystem::remove_all(dir);
    }
}

// ---- actions and menus -----------------------------------------------------------------------------

TEST_F(ApplicationTest, ActionsFollowTheChainFromTheFirstResponderToTheDelegate) {
    Application app;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    app.setDelegate(delegate);
    auto window = std::make_shared<Window>(Rect{100, 100, 200, 200});
    auto view = std::make_shared<ActionView>("viewAction:", log);
    window->contentView()->addSubview(view);
    auto controller = std::make_shared<LinkingController>(log);
    controller->document = std::make_shared<DocumentTarget>(log);
    // The window is given a bare pointer, so the test keeps the controller alive and takes the
    // pointer back further down.
    window->setDelegate(controller.get());
    window->makeKeyAndOrderFront();
    // A window becomes key through events, not within the call that asks for it, so the test pumps
    // until it has happened.
    ASSERT_TRUE(test::pumpUntil([&] { return window->isKeyWindow(); }));
    ASSERT_TRUE(window->makeFirstResponder(view.get()));

    auto bar = std::make_shared<MenuBar>();
    auto file = bar->addMenu("File");
    auto viewItem = file->addItem("View", "viewAction:", "e");
    auto controllerItem = file->addItem("Controller", "controllerAction:");
    auto saveItem = file->addItem("Save", "saveDocument:", "s");
    auto delegateItem = file->addItem("Delegate", "delegateAction:", "d");
    auto nobodyItem = file->addItem("Nobody", "nobody:", "n");
    app.setMainMenu(bar);

    // Each item is enabled by finding a target for its action: the focused view, the window's
    // delegate, the document linked from it and the application's delegate. Nothing claims
    // nobody:, so that item is disabled.
    app.updateMenus();
    EXPECT_TRUE(viewItem->isEnabled());
    EXPECT_TRUE(controllerItem->isEnabled());
    EXPECT_TRUE(saveItem->isEnabled());
    EXPECT_TRUE(delegateItem->isEnabled());
    EXPECT_FALSE(nobodyItem->isEnabled());

    // Five items are performed but four lines are expected, since nobody: has no target. The
    // return values are dropped because the log is the check.
    for (const auto& item : {viewItem, controllerItem, saveItem, delegateItem, nobodyItem})
        (void)app.performMenuItem(item);
    EXPECT_EQ(log, (std::vector<std::string>{"view viewAction:", "controller", "document save", "delegateAction:"}));

    // The responder's own validation disables its item; without a key window only the
    // delegate's actions remain.
    view->enabled = false;
    app.updateMenus();
    EXPECT_FALSE(viewItem->isEnabled());
    window->orderOut();
    window->setDelegate(nullptr);
    // Lets the loss of key status arrive before the menus are validated again.
    test::processEvents();
    app.updateMenus();
    EXPECT_FALSE(controllerItem->isEnabled());
    // Save goes together with the controller's item, because the document was reachable only by
    // way of the controller.
    EXPECT_FALSE(saveItem->isEnabled());
    EXPECT_TRUE(delegateItem->isEnabled());
}

TEST_F(ApplicationTest, KeyEquivalentsUseCtrlAndReachTheFocusedWindowsChain) {
    Application app;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    app.setDelegate(delegate);
    auto window = std::make_shared<Window>(Rect{100, 100, 200, 200});
    auto view = std::make_shared<ActionView>("viewAction:", log);
    window->contentView()->addSubview(view);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(test::pumpUntil([&] { return window->isKeyWindow(); }));
    ASSERT_TRUE(window->makeFirstResponder(view.get()));

    auto bar = std::make_shared<MenuBar>();
    auto file = bar->addMenu("File");
    // The case of the letter matters: a lower-case "o" stands for Ctrl+O, and the capital "O" of
    // the next item for Ctrl+Shift+O.
    auto viewItem = file->addItem("View", "viewAction:", "o");
    auto shifted = file->addItem("Shifted", "delegateAction:", "O");
    auto hidden = file->addItem("Hidden", "delegateAction:", "h");
    hidden->setHidden(true);
    file->addItem("Delegate", "delegateAction:", "1");
    app.setMainMenu(bar);

    test::EventScript keys(*window);
    keys.typeKey("o", CommandKeyMask);  // Ctrl+O: "o"
    keys.typeKey("o", CommandKeyMask | ShiftKeyMask);  // Ctrl+Shift+O: "O"
    keys.typeKey("1", CommandKeyMask);
    keys.typeKey("h", CommandKeyMask);  // hidden: not a key equivalent
    keys.typeKey("o");                  // no Ctrl: a plain key for the view
    // Five presses give three lines: Ctrl+O reaches the view, while Ctrl+Shift+O and Ctrl+1 reach
    // the delegate. The hidden item's key and the plain "o" perform nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"view viewAction:", "delegateAction:", "delegateAction:"}));
    (void)shifted;

    // A disabled item leaves the key to the focused view, whose chain beeps at its end.
    view->enabled = false;
    // Keys typed earlier may have beeped too, so counting starts afresh just before the press
    // under test.
    resetBeepCountForTesting();
    keys.typeKey("o", CommandKeyMask);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(beepCount(), 1);
    // The test did not call updateMenus after disabling the view, so the key press itself must
    // have validated the item again.
    EXPECT_FALSE(viewItem->isEnabled());

    // The application's own "terminate:" (a Quit item) ends it in order, unless the delegate
    // takes the action and refuses it.
    auto quit = file->addItem("Quit", "terminate:", "q");
    // The delegate now claims terminate: and refuses it in validateMenuItem. Its refusal has to
    // win over the application's own handling of the action.
    delegate->refusedAction = "terminate:";
    EXPECT_FALSE(app.validateMenuItem(*quit));
    keys.typeKey("q", CommandKeyMask);
    EXPECT_FALSE(app.isTerminating());
    // With nothing to refuse, the delegate no longer claims terminate:, and the same key now gets
    // through to the application.
    delegate->refusedAction.clear();
    keys.typeKey("q", CommandKeyMask);
    EXPECT_TRUE(app.isTerminating());
    EXPECT_EQ(log.back(), "will-terminate");
}

TEST_F(ApplicationTest, TerminateAndStopModalFromAnotherThreadAreHandedToMain) {
    Application app;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    app.setDelegate(delegate);
    // Declared after the application, so it is destroyed, and thereby joined, before the
    // application goes away.
    std::jthread worker;
    // Starting the worker from the callback makes sure that a modal run exists by the time
    // stopModal is called from the other thread.
    app.onModalRunStarted([&] { worker = std::jthread([&] { app.stopModal(5); }); });
    EXPECT_EQ(app.runModalForWindow(nullptr), 5);
    worker.join();

    // A default id belongs to no thread, so the comparison at the end also fails if the callback
    // never ran.
    std::thread::id terminatedOn;
    delegate->onWillTerminate = [&] { terminatedOn = std::this_thread::get_id(); };
    worker = std::jthread([&] { app.terminate(); });
    // The main thread has to keep serving its queue here, or the call handed over by the worker
    // would not be run.
    ASSERT_TRUE(test::pumpUntil([&] { return app.isTerminating(); }));
    EXPECT_EQ(terminatedOn, std::this_thread::get_id());
}

// ---- modal runs ------------------------------------------------------------------------------------

TEST_F(ApplicationTest, ModalRunKeepsTimersAndTheMainQueueRunning) {
    Application app;
    auto window = std::make_shared<Window>(Rect{100, 100, 200, 100});
    int ticks = 0;
    std::atomic<bool> posted{false};
    std::atomic<bool> waited{false};
    std::jthread worker;
    app.onModalRunStarted([&] {
        // The depth and the modal window are already set when the callback runs, so code called
        // from it can rely on them.
        EXPECT_EQ(app.modalDepth(), 1u);
        EXPECT_EQ(app.modalWindow(), window);
        MainThread::post([&] { posted = true; });
        // The blocking hand-off comes from another thread, so it can complete only if the modal
        // loop itself serves the main queue.
        worker = std::jthread([&] {
            if (MainThread::performAndWait([] {}) == MainThread::PerformResult::Ran) waited = true;
        });
    });
    // 20 Hz, as the meters poll; it ends the run once it ticked and the hand-offs ran.
    Timer meter = Timer::repeating(0.05, [&] {
        ++ticks;
        // All three conditions are needed: at least three ticks, so not before about 0.15 s, and
        // both hand-offs done. Getting 42 back therefore proves that timers and the queue ran
        // during the modal run.
        if (ticks >= 3 && posted && waited) app.stopModal(42);
    });
    // If a hand-off never ran, nothing else would end the run. After 20 seconds this does, and the
    // test fails instead of hanging.
    Timer guard = Timer::once(20, [&] { app.abortModal(); });
    EXPECT_EQ(app.runModalForWindow(window), 42);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(app.modalDepth(), 0u);
    EXPECT_EQ(app.modalWindow(), nullptr);
}

TEST_F(ApplicationTest, ModalRunsNestStopAndEndWithTermination) {
    Application app;
    // Nested: the inner one ends first, each with its own code.
    long inner = 0;
    // The outer callback registers another one for the inner run and then starts that run. The
    // inner callback aborts it, control comes back here with the abort code, and stopModal(7) then
    // ends the outer run.
    app.onModalRunStarted([&] {
        app.onModalRunStarted([&] { app.abortModal(); });
        inner = app.runModalForWindow(nullptr);
        app.stopModal(7);
    });
    EXPECT_EQ(app.runModalForWindow(nullptr), 7);
    EXPECT_EQ(inner, ModalResponseAbort);

    // Outside a modal run stopModal only logs.
    {
        LogCapture capture;
        app.stopModal(1);
        EXPECT_TRUE(capture.contains("stopModal"));
    }

    // Terminating ends every modal run; later ones return at once.
    app.onModalRunStarted([&] { app.terminate(); });
    EXPECT_EQ(app.runModalForWindow(nullptr), ModalResponseAbort);
    // Nothing is set up to end this run, so the test gets past this line only if the run does not
    // start waiting at all.
    EXPECT_EQ(app.runModalForWindow(nullptr), ModalResponseAbort);
}

// The application can always be ended. Quit's key still works while a modal window runs; a
// message box open when the application ends (here before its loop runs, as during a launch) is
// closed without a button, and one asked afterwards is answered at once without showing.
TEST_F(ApplicationTest, QuitAndTerminationEndModalWindowsAndMessageBoxes) {
    Application app;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    app.setDelegate(delegate);
    auto bar = std::make_shared<MenuBar>();
    bar->addMenu("File")->addItem("Quit", "terminate:", "q");
    app.setMainMenu(bar);
    auto window = std::make_shared<Window>(Rect{100, 100, 200, 200});
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(test::pumpUntil([&] { return window->isKeyWindow(); }));
    test::EventScript keys(*window);
    // The key is typed from the callback so that it arrives while the modal run is on and has to
    // reach the menu from there.
    app.onModalRunStarted([&] { keys.typeKey("q", CommandKeyMask); });
    // Ends the run with a code other than the expected one if Quit's key has no effect, so the
    // test fails after 20 seconds instead of hanging.
    Timer guard = Timer::once(20, [&] { app.stopModal(1); });
    EXPECT_EQ(app.runModalForWindow(window), ModalResponseAbort);
    EXPECT_TRUE(app.isTerminating());
    EXPECT_EQ(log.back(), "will-terminate");
}

TEST_F(ApplicationTest, AMessageBoxOpenAtTheEndIsClosedAndNoneOpensAfterIt) {
    // The presenter is set for the whole process, which is why the test takes it back at its end.
    zarn::alerts::SetPresenter(qt::makeAlertPresenter());
    Application app;
    // runModal below blocks this thread, so the end has to come from a timer that the box's own
    // loop serves, 0.2 s later.
    Timer end = Timer::once(0.2, [&] { app.terminate(); });
    Alert first = Alert::alertWithMessageText("Failed to initialize the store", "OK", "", "", "The caches folder ...");
    // No button was chosen: neither the default nor the alternate answer.
    const long answer = first.runModal();
    EXPECT_NE(answer, AlertDefaultReturn);
    EXPECT_NE(answer, AlertAlternateReturn);
    EXPECT_TRUE(app.isTerminating());
    // No timer is left to close this one. If the box were really shown, runModal would not return
    // and the test would hang here.
    Alert later = Alert::alertWithMessageText("Another question", "OK", "Cancel", "", "");
    const long laterAnswer = later.runModal();
    EXPECT_NE(laterAnswer, AlertDefaultReturn);
    EXPECT_NE(laterAnswer, AlertAlternateReturn);
    zarn::alerts::SetPresenter(nullptr);
}

TEST_F(ApplicationTest, BackgroundResultsArePostedToMain) {
    Application app;
    std::thread::id ranOn;
    int result = 0;
    ASSERT_TRUE(app.runInBackground([&] {
        ranOn = std::this_thread::get_id();
        int computed = 6 * 7;
        // The computed value is captured by copy, because the worker's local may be gone when the
        // main thread runs this. The result is written and read on the main thread alone, so it
        // needs no atomic.
        MainThread::post([&result, computed] { result = computed; });
    }));
    ASSERT_TRUE(test::pumpUntil([&] { return result == 42; }));
    // Reading ranOn is in order here: the worker set it before posting, and the wait above ended
    // only after the posted call had run.
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace zarn::kit
