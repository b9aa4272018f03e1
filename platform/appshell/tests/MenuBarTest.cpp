// The main menu's plain rules: which items an action chain enables, which item a key equivalent
// finds, and where an action goes.
#include "platform/appshell/Application.h"
#include "platform/appshell/MenuBar.h"

#include "platform/foundation/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zarn::kit {
namespace {

// Responds to the actions it is given; enables all but `disabled`; records what it performs.
class Target : public Object, public ActionValidation {
public:
    // The log is held by reference and shared with the test's other responders, so a single vector
    // shows the order of performed actions across all of them. It must outlive this object.
    Target(std::string name, std::vector<std::string> actions, std::vector<std::string>& log)
        : m_name(std::move(name)), m_actions(std::move(actions)), m_log(log) {}
    bool respondsToAction(std::string_view action) const override {
        return std::find(m_actions.begin(), m_actions.end(), action) != m_actions.end();
    }
    // The action "throws:" raises before the comparison with `disabled`, which lets a test see
    // what a failing validation does to the item's state.
    bool validateMenuItem(const MenuItem& item) override {
        if (item.action() == "throws:") throw std::runtime_error("broken validation");
        return item.action() != disabled;
    }
    // Returns false and logs nothing for an undeclared action, so a log entry such as "view copy:"
    // proves that this object really performed it.
    bool performAction(std::string_view action, Object*) override {
        if (!respondsToAction(action)) return false;
        m_log.push_back(m_name + " " + std::string(action));
        return true;
    }
    std::string disabled;

private:
    std::string m_name;
    std::vector<std::string> m_actions;
    std::vector<std::string>& m_log;
};

// Performs anything it is asked and says nothing about validation.
class Silent : public Object {
public:
    explicit Silent(std::vector<std::string>& log) : m_log(log) {}
    // Accepts every action without declaring any. The tests use it to tell an object that merely
    // performs from one that says it responds.
    bool performAction(std::string_view action, Object*) override {
        m_log.push_back("silent " + std::string(action));
        return true;
    }

private:
    std::vector<std::string>& m_log;
};

TEST(MenuBarTest, ItemsAreEnabledByTheFirstObjectOfTheChainThatResponds) {
    std::vector<std::string> log;
    auto view = std::make_shared<Target>("view", std::vector<std::string>{"copy:", "paste:", "throws:"}, log);
    view->disabled = "paste:";
    auto delegate = std::make_shared<Target>("delegate", std::vector<std::string>{"paste:", "about:"}, log);
    auto silent = std::make_shared<Silent>(log);
    // The order matters: view and delegate both declare "paste:", but only view disables it, and
    // the silent object sits between them to show that the search passes over it.
    const MenuBar::Chain chain{view, silent, delegate};

    struct Case {
        const char* what;
        std::string action;
        std::shared_ptr<Object> target;
        bool hasSubmenu;
        bool enabled;
    };
    // Rows with a null target search the chain, the others ask their target alone. So "paste:" is
    // disabled through the chain, where view answers first, yet enabled when delegate is the
    // explicit target.
    const std::vector<Case> cases = {
        {"responder enables", "copy:", nullptr, false, true},
        {"the first responder decides, not a later one", "paste:", nullptr, false, false},
        {"found further along", "about:", nullptr, false, true},
        {"nobody responds", "unknown:", nullptr, false, false},
        {"no action", "", nullptr, false, false},
        {"a submenu holder", "", nullptr, true, true},
        {"explicit target without validation", "anything:", silent, false, true},
        {"explicit target that does not respond", "copy:", delegate, false, false},
        {"explicit target that validates", "paste:", delegate, false, true},
        {"a validation that throws disables", "throws:", nullptr, false, false},
    };
    // Must exist before the loop, because the message checked afterwards is logged while the
    // "throws:" row is validated.
    LogCapture capture;
    for (const Case& c : cases) {
        // A fresh item for each row, so no target, submenu or state carries over from the row
        // before.
        MenuItem item("Item", c.action);
        item.setTarget(c.target);
        if (c.hasSubmenu) item.setSubmenu(std::make_shared<Menu>("Sub"));
        EXPECT_EQ(MenuBar::validateItem(item, chain), c.enabled) << c.what;
    }
    EXPECT_TRUE(capture.contains("broken validation"));

    // A whole bar: auto-enabling menus follow the chain, others keep their items' states.
    MenuBar bar;
    auto edit = bar.addMenu("Edit");
    auto copy = edit->addItem("Copy", "copy:", "c");
    auto paste = edit->addItem("Paste", "paste:", "v");
    auto fixed = bar.addMenu("Fixed");
    // Without this, validate() would disable the "Kept" item, since nobody in the chain responds
    // to "unknown:".
    fixed->setAutoenablesItems(false);
    auto kept = fixed->addItem("Kept", "unknown:");
    kept->setEnabled(true);
    bar.validate(chain);
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_FALSE(paste->isEnabled());
    EXPECT_TRUE(kept->isEnabled());
}

TEST(MenuBarTest, ActionsGoToTheFirstResponderThatPerformsThem) {
    std::vector<std::string> log;
    auto view = std::make_shared<Target>("view", std::vector<std::string>{"copy:"}, log);
    auto silent = std::make_shared<Silent>(log);
    auto delegate = std::make_shared<Target>("delegate", std::vector<std::string>{"about:"}, log);
    // The silent object would take any action, so "about:" landing at the delegate and "other:" at
    // the silent object shows that declared responders are preferred.
    const MenuBar::Chain chain{view, delegate, silent};
    EXPECT_TRUE(MenuBar::send("copy:", nullptr, chain, nullptr));
    // The view says it does not respond: skipped without being asked; the delegate takes it.
    EXPECT_TRUE(MenuBar::send("about:", nullptr, chain, nullptr));
    // Nobody declares it: the silent object is still offered it.
    EXPECT_TRUE(MenuBar::send("other:", nullptr, chain, nullptr));
    // The delegate declares only "about:", so it refuses, and there is no fallback to the view
    // even though the view is in the chain and handles "copy:".
    EXPECT_FALSE(MenuBar::send("copy:", delegate, chain, nullptr)) << "an explicit target is the only one asked";
    // An empty action is turned down before the silent object gets it; otherwise the log below
    // would hold a fourth entry.
    EXPECT_FALSE(MenuBar::send("", nullptr, chain, nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"view copy:", "delegate about:", "silent other:"}));
}

TEST(MenuBarTest, KeyEquivalentsFindTheFirstVisibleItem) {
    MenuBar bar;
    auto file = bar.addMenu("File");
    auto open = file->addItem("Open", "openDocument:", "O");
    file->addItem(MenuItem::separatorItem());
    auto hiddenSave = file->addItem("Save", "saveDocument:", "s");
    // Leaves "s" without a visible owner. Only "S" on Save All remains, so the lookups below show
    // both that hidden items are skipped and that case is compared exactly.
    hiddenSave->setHidden(true);
    auto window = bar.addMenu("Window");
    auto saveAll = window->addItem("Save All", "saveAll:", "S");
    auto tabs = window->addItem("Tabs");
    auto tabMenu = std::make_shared<Menu>("Tabs");
    auto first = tabMenu->addItem("Input", "selectInputView:", "1");
    // Puts "Input" two levels below the bar's menus' titles, under Window and then Tabs, so
    // finding "1" needs a search that descends into submenus.
    tabs->setSubmenu(tabMenu);
    auto hiddenMenu = bar.addMenu("Debug");
    hiddenMenu->addItem("Crash", "crash:", "k");
    // Root items follow the order of the addMenu() calls: File is 0, Window 1, Debug 2. This hides
    // the holder of the Debug menu, while the Crash item itself stays visible.
    bar.rootMenu()->itemAtIndex(2)->setHidden(true);

    EXPECT_EQ(bar.itemForKeyEquivalent("O"), open);
    EXPECT_EQ(bar.itemForKeyEquivalent("o"), nullptr) << "an upper-case key is the shifted one";
    EXPECT_EQ(bar.itemForKeyEquivalent("S"), saveAll) << "a hidden item has no key";
    EXPECT_EQ(bar.itemForKeyEquivalent("s"), nullptr);
    EXPECT_EQ(bar.itemForKeyEquivalent("1"), first) << "items of submenus";
    EXPECT_EQ(bar.itemForKeyEquivalent("k"), nullptr) << "a hidden menu has no keys";
    EXPECT_EQ(bar.itemForKeyEquivalent("x"), nullptr);
    // Tabs was added without a key equivalent, and an empty key must not match such an item.
    EXPECT_EQ(bar.itemForKeyEquivalent(""), nullptr);

    EXPECT_EQ(bar.menuWithTitle("Window"), window);
    EXPECT_EQ(bar.menuWithTitle("Help"), nullptr);
    EXPECT_EQ(bar.itemWithTitle("Input"), first);
    EXPECT_EQ(bar.itemWithTitle("Save"), hiddenSave) << "found by title even when hidden";
}

}  // namespace
}  // namespace zarn::kit
