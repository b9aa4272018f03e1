// Window controllers: the nib loads when the window is first asked for, in the framework's order,
// or at once for a dialog; one controller shared by the documents that come and go.
#include "platform/appshell/WindowController.h"

#include "platform/appshell/Application.h"
#include "platform/appshell/Document.h"
#include "platform/appkit/views/NibRegistry.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/LogCapture.h"
#include "platform/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zarn::kit {
namespace {

// The hooks below append to this list in the order they run, so one comparison checks both which
// of them ran and when. SetUp clears it for each test.
std::vector<std::string> g_steps;

// A view that records when it is woken, under a name that tells the pieces apart.
class Piece : public View {
public:
    explicit Piece(std::string n) : View(Rect{0, 0, 40, 20}), name(std::move(n)) {}
    void awakeFromNib() override { g_steps.push_back("awake " + name); }
    std::string name;
};

// Records the loading hooks of a controller whose window comes from a nib. windowDidLoad also
// notes whether the sidebar and a document were there at that moment, so a wrong order shows up in
// the text of the step.
class MainWindowController : public WindowController {
public:
    MainWindowController() : WindowController("TestMainWindow") { g_steps.push_back("init"); }
    void windowWillLoad() override { g_steps.push_back("will load"); }
    void windowDidLoad() override {
        g_steps.push_back(std::string("did load, sidebar ") + (sidebar ? "connected" : "missing") + ", document " +
                          (document() ? "set" : "none"));
    }
    void awakeFromNib() override { g_steps.push_back("awake owner"); }
    void setDocument(Document* d) override {
        // The base class goes first, because windowDidLoad below reads document() and has to see
        // the new one.
        WindowController::setDocument(d);
        g_steps.push_back(d ? "document set" : "document cleared");
        // A new document rebuilds a window that is already there.
        if (d && isWindowLoaded()) windowDidLoad();
    }
    // Empty until the builder fills it during loading.
    std::shared_ptr<Piece> sidebar;
};

// Plays the part of the nib file. It runs with the controller as owner, connects the sidebar and
// hands over the window. The pieces made through the context are woken after it returns, and the
// owner after them.
void buildMainWindow(Object&, NibContext& ctx) {
    g_steps.push_back("builder");
    auto& owner = ctx.ownerAs<MainWindowController>();
    auto window = std::make_shared<Window>(Rect{100, 100, 320, 200});
    owner.sidebar = ctx.make<Piece>("sidebar");
    window->contentView()->addSubview(owner.sidebar);
    owner.setWindow(window);
}

// Records no steps of its own, so the dialog test sees only those of its message view.
class RecallDialog : public WindowController {
public:
    RecallDialog() : WindowController("TestRecallDialog") {}
    std::shared_ptr<Piece> message;
};

// The least a document needs here: it writes nothing and accepts whatever it is asked to read.
class SetupDocument : public Document {
public:
    std::shared_ptr<FileWrapper> fileWrapperOfType(const std::string&, std::string*) override { return nullptr; }
    bool readFromFileWrapper(const FileWrapper&, const std::string&, std::string*) override { return true; }
};

class WindowControllerTest : public testing::Test {
protected:
    void SetUp() override {
        g_steps.clear();
        // add returns the builder registered under the name before, which TearDown puts back.
        m_old1 = NibRegistry::add("TestMainWindow", buildMainWindow);
        m_old2 = NibRegistry::add("TestRecallDialog", [](Object&, NibContext& ctx) {
            auto& owner = ctx.ownerAs<RecallDialog>();
            owner.message = ctx.make<Piece>("message");
            owner.setWindow(std::make_shared<Window>(Rect{0, 0, 300, 120}));
        });
    }
    // This also undoes the null builder that the dialog test registers.
    void TearDown() override {
        NibRegistry::add("TestMainWindow", m_old1);
        NibRegistry::add("TestRecallDialog", m_old2);
    }

private:
    NibBuilder m_old1, m_old2;
};

TEST_F(WindowControllerTest, TheNibLoadsWhenTheWindowIsFirstAskedForThenWindowDidLoadRuns) {
    auto controller = std::make_shared<MainWindowController>();
    EXPECT_FALSE(controller->isWindowLoaded());
    EXPECT_EQ(g_steps, (std::vector<std::string>{"init"}));

    const std::shared_ptr<Window> window = controller->window();
    ASSERT_TRUE(window);
    // The sidebar is connected before windowDidLoad runs, so that hook may use it. No document was
    // attached, hence "none".
    EXPECT_EQ(g_steps, (std::vector<std::string>{"init", "will load", "builder", "awake sidebar", "awake owner",
                                                 "did load, sidebar connected, document none"}));
    EXPECT_EQ(controller->window(), window);  // once
    // Still the six steps from above: asking for the window again ran no hook.
    EXPECT_EQ(g_steps.size(), 6u);
    EXPECT_EQ(WindowController::controllerOfWindow(window.get()), controller.get());

    controller->showWindow();
    EXPECT_TRUE(window->isVisible());
    controller->close();
    EXPECT_FALSE(window->isVisible());

    // This drops the last reference to the controller while the test still holds the window, so
    // the lookup must no longer find the old pointer.
    controller.reset();
    EXPECT_EQ(WindowController::controllerOfWindow(window.get()), nullptr);
}

TEST_F(WindowControllerTest, ADialogLoadsAtOnceAndAMissingNibGivesNoController) {
    const auto dialog = WindowController::makeLoaded<RecallDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isWindowLoaded());
    ASSERT_TRUE(dialog->message);  // the caller fills it right away
    EXPECT_EQ(g_steps, (std::vector<std::string>{"awake message"}));

    LogCapture log(true);
    // A null builder makes the nib count as missing. Loading then fails with two messages, one for
    // the nib and one for the missing window.
    NibRegistry::add("TestRecallDialog", nullptr);
    EXPECT_FALSE(WindowController::makeLoaded<RecallDialog>());
    EXPECT_TRUE(log.contains("Could not load the nib \"TestRecallDialog\""));
    EXPECT_TRUE(log.contains("has no window"));

    // Closing a controller whose window never loaded does not load it.
    auto lazy = std::make_shared<MainWindowController>();
    lazy->close();
    EXPECT_FALSE(lazy->isWindowLoaded());
}

TEST_F(WindowControllerTest, OneControllerServesEachDocumentInTurnAndOutlivesThem) {
    auto controller = std::make_shared<MainWindowController>();
    auto first = std::make_shared<SetupDocument>();
    first->addWindowController(controller);
    EXPECT_EQ(controller->document(), first.get());
    EXPECT_FALSE(controller->isWindowLoaded());  // attaching does not load the window
    // Showing is what loads the window, and by then the document is attached, so windowDidLoad
    // reports it as set.
    first->showWindows();
    ASSERT_TRUE(controller->isWindowLoaded());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(g_steps.back(), "did load, sidebar connected, document set");

    // The next document takes the controller over; the loaded window is set up again.
    g_steps.clear();
    auto second = std::make_shared<SetupDocument>();
    second->addWindowController(controller);
    EXPECT_TRUE(first->windowControllers().empty());
    EXPECT_EQ(controller->document(), second.get());
    // The controller is detached from the first document, then attached to the second. The window
    // is already loaded, so setDocument calls windowDidLoad itself; "will load" and "builder" are
    // absent because the nib is not loaded again.
    EXPECT_EQ(g_steps, (std::vector<std::string>{"document cleared", "document set",
                                                 "did load, sidebar connected, document set"}));

    // Closing a document closes its windows and lets the controller go.
    second->close();
    // The test's own reference keeps the controller and its window alive after the close, so both
    // can still be examined.
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(controller->document(), nullptr);
    EXPECT_TRUE(second->windowControllers().empty());

    // A document that goes away without closing leaves no stale link behind.
    auto third = std::make_shared<SetupDocument>();
    third->addWindowController(controller);
    // This was the only reference, so the document is destroyed here. document() gives a plain
    // pointer, which would dangle if the controller kept it.
    third.reset();
    EXPECT_EQ(controller->document(), nullptr);
}

// A document that takes part in the action chain.
class ActingDocument : public SetupDocument, public Object, public ActionValidation {
public:
    bool respondsToAction(std::string_view action) const override { return action == "saveDocument:"; }
    bool performAction(std::string_view action, Object*) override {
        // The comparison adds 1 for the one action handled and 0 for others, so saved counts the
        // saves.
        saved += action == "saveDocument:";
        return action == "saveDocument:";
    }
    int saved = 0;
};

TEST_F(WindowControllerTest, ActionsGoFromTheWindowToItsControllerThenItsDocument) {
    // The key window and the action chain checked below are asked of this object, so it has to
    // exist first.
    Application app;
    auto controller = std::make_shared<WindowController>(std::make_shared<Window>(Rect{50, 50, 200, 100}));
    const std::shared_ptr<Window> window = controller->window();
    EXPECT_EQ(window->delegate(), controller.get());
    auto document = std::make_shared<ActingDocument>();
    document->addWindowController(controller);
    // Document and Object are separate bases of this class, so the cast picks the Object part,
    // whose address is the one to compare.
    EXPECT_EQ(controller->nextActionTarget().get(), static_cast<Object*>(document.get()));

    controller->showWindow();
    // The window system reports the key window through events, so the loop has to be pumped until
    // it arrives.
    ASSERT_TRUE(test::pumpUntil([&] { return app.keyWindow() == window; }));
    {
        const auto chain = app.actionChain();
        const auto at = [&](const Object* o) {
            return std::find_if(chain.begin(), chain.end(), [&](const auto& p) { return p.get() == o; });
        };
        // Both must be found before positions are compared: a missing entry gives end(), which
        // sorts after the others and could let a check pass wrongly. The braces around this part
        // release the chain's pointers before the controller is dropped below.
        ASSERT_NE(at(controller.get()), chain.end());
        ASSERT_NE(at(document.get()), chain.end());
        EXPECT_LT(at(window.get()), at(controller.get()));
        EXPECT_LT(at(controller.get()), at(document.get()));
    }
    EXPECT_TRUE(app.sendAction("saveDocument:", nullptr, nullptr));
    EXPECT_EQ(document->saved, 1);

    // Once the document lets the controller go, the chain ends at the controller.
    document->removeWindowController(controller);
    EXPECT_EQ(controller->nextActionTarget(), nullptr);
    EXPECT_FALSE(app.sendAction("saveDocument:", nullptr, nullptr));
    // The window outlives its controller here, so its delegate pointer has to be cleared when the
    // controller goes.
    controller.reset();
    EXPECT_EQ(window->delegate(), nullptr);
}

}  // namespace
}  // namespace zarn::kit
