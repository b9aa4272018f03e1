// A small document application under AppHarness: launching in order with its sleep skipped,
// menus validated from the document's window, and New, Save, Save As (to a place that cannot
// exist), Revert and Open chosen with their key equivalents, panels and alerts scripted.
#include "platform/testkit/AppHarness.h"

#include "platform/appshell/Document.h"
#include "platform/appshell/DocumentActions.h"
#include "platform/appshell/FilePanel.h"
#include "platform/appshell/MenuBar.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Sleeper.h"
#include "platform/testkit/MenuBarTesting.h"
#include "platform/testkit/ViewTesting.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;

// Drives a small note-taking application through the harness and checks its launch, its document
// commands and its activation notices. The fixture supplies a delegate that logs its calls, a
// document controller whose factory makes note documents, and a scripted file panel. A key typed
// into the key window reaches a menu action, which finds the document through the window's
// delegate and the action chain. Panel answers must be queued before the key that opens the panel.
// A last test, outside the fixture, switches the activation policy and measures the menu bar on a
// window.
std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so a failed save shows up as a text
    // mismatch.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The window controller: the document's window's delegate, linking the chain to the document.
class NoteWindowController : public Object, public WindowDelegate, public ActionChainLink {
public:
    // Takes a weak pointer because the document owns this controller; a strong one would form a
    // cycle and keep both alive.
    explicit NoteWindowController(std::weak_ptr<Document> document)
        : actions(std::make_shared<DocumentActions>(std::move(document))) {}
    std::shared_ptr<Object> nextActionTarget() const override { return actions; }
    std::shared_ptr<DocumentActions> actions;
};

// A package with one text file.
class NoteDocument : public Document, public std::enable_shared_from_this<NoteDocument> {
public:
    std::string text = "new note";
    std::shared_ptr<Window> window;
    std::shared_ptr<NoteWindowController> controller;

    std::string fileNameExtension() const override { return "note"; }
    // The package is a directory with a single "Text" entry, the same name readFromFileWrapper()
    // looks up. Change both together.
    std::shared_ptr<FileWrapper> fileWrapperOfType(const std::string&, std::string*) override {
        auto w = FileWrapper::directory();
        (void)w->addFileWrapper("Text", FileWrapper::regularFile(text));
        return w;
    }
    bool readFromFileWrapper(const FileWrapper& w, const std::string&, std::string* error) override {
        // Something that is not a directory gets the end iterator, so a plain file and a package
        // without "Text" fail through the same branch.
        auto child = w.isDirectory() ? w.fileWrappers().find("Text") : w.fileWrappers().end();
        if (child == w.fileWrappers().end()) {
            if (error) *error = "not a note package";
            return false;
        }
        // Set only after the entry was found, so a failed read leaves the current text as it was.
        text = child->second->regularFileContents();
        return true;
    }
    void makeWindowControllers() override {
        window = std::make_shared<Window>(Rect{200, 200, 300, 200});
        // weak_from_this() needs a document that a shared_ptr already owns, which the factory in
        // build() ensures with make_shared.
        controller = std::make_shared<NoteWindowController>(weak_from_this());
        // The window is given a raw pointer; the controller member is what keeps the delegate
        // alive.
        window->setDelegate(controller.get());
    }
    void showWindows() override { window->makeKeyAndOrderFront(); }
    void close() override {
        // The window exists only once makeWindowControllers() has run, so a document closed before
        // that has none to close.
        if (window) window->close();
        Document::close();
    }
};

class NotesDelegate : public ApplicationDelegate {
public:
    // One list for launch and activation calls, so a test can check their order as well as their
    // presence.
    std::vector<std::string> calls;
    void applicationWillResignActive(Application&) override { calls.push_back("will-resign-active"); }
    void applicationDidBecomeActive(Application&) override { calls.push_back("did-become-active"); }
    void applicationWillFinishLaunching(Application&) override {
        calls.push_back("will-finish");
        // The splash time of a real launch; the harness makes it free.
        Sleeper::sleep(2);
    }
    bool applicationShouldOpenUntitledFile(Application&) override {
        calls.push_back("should-open-untitled");
        return true;
    }
    void applicationDidFinishLaunching(Application&) override { calls.push_back("did-finish"); }
};

class AppHarnessTest : public ::testing::Test {
protected:
    AppHarnessTest() {
        char tmpl[] = "/tmp/harness.XXXXXX";
        // mkdtemp() replaces the X characters in the array itself, so it needs a writable buffer
        // and not a string literal.
        dir = ::mkdtemp(tmpl);
        FilePanelPresenter::setShared(panels);
    }
    ~AppHarnessTest() override {
        // Takes the scripted panel out of the shared slot again, so that it does not serve tests
        // outside this fixture.
        FilePanelPresenter::setShared(nullptr);
        fs::remove_all(dir);
    }

    // The main interface file of the notes application.
    void build(Application& app) {
        app.setDelegate(delegate);
        // The type is the same word as the document's file name extension, and the paths used
        // below end in it.
        controller->setDefaultType("note");
        controller->setDocumentFactory([](const std::string&) { return std::make_shared<NoteDocument>(); });
        app.setDocumentController(controller);
        auto bar = std::make_shared<MenuBar>();
        auto file = bar->addMenu("File");
        file->addItem("New", "newDocument:", "n");
        file->addItem("Open…", "openDocument:", "o");
        file->addItem("Save", "saveDocument:", "s");
        file->addItem("Save As…", "saveDocumentAs:", "a");
        file->addItem("Revert", "revertDocumentToSaved:", "r");
        app.setMainMenu(bar);
    }
    // at() throws for an index that is not open. The cast holds because the factory makes nothing
    // but NoteDocument objects.
    NoteDocument& document(size_t i) { return static_cast<NoteDocument&>(*controller->documents().at(i)); }
    void key(const std::string& k) {
        auto window = harness.app().keyWindow();
        // A failed ASSERT in a helper leaves only the helper. The test goes on without the key
        // having been typed.
        ASSERT_TRUE(window);
        test::EventScript(*window).typeKey(k, CommandKeyMask);
    }

    std::string dir;
    std::shared_ptr<ScriptedFilePanel> panels = std::make_shared<ScriptedFilePanel>();
    test::AppHarness harness{test::AppHarness::Options{ActivationPolicy::Regular, "", "com.zarn.notes"}};
    std::shared_ptr<NotesDelegate> delegate = std::make_shared<NotesDelegate>();
    std::shared_ptr<DocumentController> controller = std::make_shared<DocumentController>();
};

TEST_F(AppHarnessTest, LaunchesInOrderWithAnUntitledDocumentAndFreeSleeps) {
    harness.launch([this](Application& app) { build(app); });
    // No activation call is in the list, so a launch under the harness does not by itself report
    // the application as active.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"will-finish", "should-open-untitled", "did-finish"}));
    // The 2 is the delegate's Sleeper::sleep(2), recorded by the harness instead of being waited
    // for.
    EXPECT_EQ(harness.sleeps(), std::vector<double>{2});
    ASSERT_EQ(controller->documents().size(), 1u);
    EXPECT_EQ(controller->documents()[0]->displayName(), "Untitled");
    ASSERT_TRUE(harness.pumpUntil([&] { return harness.app().keyWindow() == document(0).window; }));
}

TEST_F(AppHarnessTest, DocumentMenusValidateAndRunThroughPanelsAndAlerts) {
    harness.launch([this](Application& app) { build(app); });
    ASSERT_TRUE(harness.pumpUntil([&] { return harness.app().keyWindow() != nullptr; }));
    MenuBar& bar = *harness.app().mainMenu();
    auto item = [&](const char* title) { return bar.itemWithTitle(title); };

    // Enabled states are worked out by this call, so it is repeated after each change before an
    // item is checked.
    harness.app().updateMenus();
    EXPECT_TRUE(item("Save")->isEnabled());
    EXPECT_TRUE(item("New")->isEnabled());
    EXPECT_FALSE(item("Revert")->isEnabled()) << "an untitled document has nothing to revert to";

    // Save: the untitled document goes through the save panel.
    const std::string a = dir + "/A.note";
    // Queued before the key is typed, because the panel asks for its answer while the save action
    // runs.
    panels->answerSave(a);
    key("s");
    EXPECT_EQ(readFile(a + "/Text"), "new note");
    EXPECT_EQ(document(0).fileURL(), a);
    EXPECT_FALSE(document(0).isDocumentEdited());

    // An edit makes Revert available; Revert reads the package again.
    document(0).text = "edited";
    // Assigning the text does not mark the document; this call does, and Revert depends on it.
    document(0).updateChangeCount(ChangeKind::Done);
    harness.app().updateMenus();
    EXPECT_TRUE(item("Revert")->isEnabled());
    key("r");
    // "edited" was never saved, so getting "new note" back shows that the text was read from the
    // package on disk.
    EXPECT_EQ(document(0).text, "new note");
    EXPECT_FALSE(document(0).isDocumentEdited());

    // Save As where a folder cannot be (under a plain file): an alert, the document still edited and
    // still at its old package, which is intact.
    std::ofstream(dir + "/plain") << "x";
    document(0).text = "edited again";
    document(0).updateChangeCount(ChangeKind::Done);
    panels->answerSave(dir + "/plain/B.note");
    key("a");
    // The count covers the whole test so far, so it also shows that the first save and the revert
    // raised no alert.
    ASSERT_EQ(harness.alerts().shown().size(), 1u);
    EXPECT_TRUE(document(0).isDocumentEdited());
    EXPECT_EQ(document(0).fileURL(), a);
    EXPECT_EQ(readFile(a + "/Text"), "new note");

    // Open: the package already open is only shown; another one becomes a second document.
    const std::string c = dir + "/C.note";
    fs::create_directory(c);
    std::ofstream(c + "/Text") << "third";
    panels->answerOpen({a});
    key("o");
    // Gives a wrongly opened second document time to appear before the count is checked.
    harness.processEvents();
    EXPECT_EQ(controller->documents().size(), 1u);
    panels->answerOpen({c});
    key("o");
    ASSERT_TRUE(harness.pumpUntil([&] { return controller->documents().size() == 2; }));
    EXPECT_EQ(document(1).text, "third");

    // New: "Untitled 2".
    key("n");
    // The first untitled document has become A.note by now, yet the new one is "Untitled 2":
    // saving does not free the first name.
    ASSERT_EQ(controller->documents().size(), 3u);
    EXPECT_EQ(controller->documents()[2]->displayName(), "Untitled 2");
}

TEST_F(AppHarnessTest, SwitchingApplicationsTellsTheDelegateAndPostsNotices) {
    harness.launch([this](Application& app) { build(app); });
    // Starts from a known active state, so the next setActive(false) is a real change. The calls
    // logged up to here are then cleared.
    harness.setActive(true);
    delegate->calls.clear();
    std::vector<std::string> notices;
    // Without a name to match, the observer also hears unrelated notifications, so it keeps only
    // names that contain "Active".
    auto token = NotificationCenter::defaultCenter().addObserver(std::nullopt, Value(), [&](const Notification& n) {
        if (n.name.find("Active") != std::string::npos) notices.push_back(n.name);
    });
    harness.setActive(false);
    harness.setActive(false);  // no change, nothing said
    EXPECT_FALSE(harness.app().isActive());
    harness.setActive(true);
    EXPECT_TRUE(harness.app().isActive());
    // Three switches give two entries, because the repeated setActive(false) changes nothing. The
    // notices below add a did-resign step that this delegate does not log.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"will-resign-active", "did-become-active"}));
    EXPECT_EQ(notices, (std::vector<std::string>{kApplicationWillResignActiveNotification,
                                                 kApplicationDidResignActiveNotification,
                                                 kApplicationDidBecomeActiveNotification}));
}

// An agent: no menu bar on any window, whatever it is given; a regular application shows it above
// the window's content and takes it away again.
TEST(AppAccessoryTest, AnAccessoryApplicationShowsNoMenuBar) {
    test::AppHarness agent{test::AppHarness::Options{ActivationPolicy::Accessory, "", ""}};
    auto bar = std::make_shared<MenuBar>();
    bar->addMenu("File")->addItem("Quit", "terminate:", "q");
    // The menu is set before launch, so the empty callback below has nothing to add.
    agent.app().setMainMenu(bar);
    agent.launch({});
    const Rect content{100, 100, 240, 160};
    auto window = std::make_shared<Window>(content);
    agent.app().setMenuBarWindow(window);
    window->orderFront();
    agent.processEvents();
    EXPECT_TRUE(test::menuBarTitles(*window).empty());
    EXPECT_EQ(test::menuBarHeight(*window), 0);

    // Changing the policy while the window is up puts the bar on it at once, with no further event
    // processing before the check.
    agent.app().setActivationPolicy(ActivationPolicy::Regular);
    EXPECT_EQ(test::menuBarTitles(*window), std::vector<std::string>{"File"});
    const int height = test::menuBarHeight(*window);
    EXPECT_GT(height, 0);
    // The frame stays equal to the content rectangle, so the bar takes its space outside it and
    // the content does not shrink.
    EXPECT_EQ(window->frame(), content);
    // The content view keeps the whole content rectangle, below the bar.
    EXPECT_EQ(test::widgetBoxInWindow(*window->contentView()).y, height);

    agent.app().setActivationPolicy(ActivationPolicy::Accessory);
    EXPECT_TRUE(test::menuBarTitles(*window).empty());
    // With the bar gone, the content view is back at the top of the window, at 0 instead of the
    // bar's height.
    EXPECT_EQ(test::widgetBoxInWindow(*window->contentView()).y, 0);
    EXPECT_EQ(window->frame(), content);
}

}  // namespace
}  // namespace zarn::kit
