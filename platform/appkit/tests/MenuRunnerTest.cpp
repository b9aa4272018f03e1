// Kit menus run as QMenus and are answered by the menu script, headless.
#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/controls/MenuPopUp.h"
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

namespace zarn::kit {
namespace {

using test::MenuScript;

// Pops up kit menus while a MenuScript, created beforehand, supplies the answers, so no user or
// display is involved. Each test builds the same menu here, queues its answers, and then shows the
// menu through run(), which gives back the chosen item or null. Answers are used up in the order
// they were queued, one for each menu shown. The script also records what each menu looked like
// and which answers could not be given, and the tests check both.
std::shared_ptr<Menu> insertMenu() {
    auto menu = std::make_shared<Menu>("Insert");
    menu->addItem("None")->setTag(0);
    menu->addItem(MenuItem::separatorItem());
    auto effects = menu->addItem("Effects & more");
    auto sub = std::make_shared<Menu>("Effects");
    sub->addItem("Reverb")->setTag(11);
    sub->addItem("Delay")->setTag(12);
    effects->setSubmenu(sub);
    menu->addItem("Compressor")->setTag(3);
    menu->itemWithTag(3)->setState(MenuItem::On);
    return menu;
}

std::shared_ptr<MenuItem> run(Menu& m, const MenuItem* at = nullptr) { return popUpMenu(m, at, Point{100, 500}); }

TEST(MenuRunner, ChoosesByPathTagOrCancel) {
    auto menu = insertMenu();
    MenuScript script;
    script.choosePath({"Effects & more", "Delay"});
    script.chooseTag(11);
    script.chooseTag(3);
    script.cancel();
    script.choosePath({"None"});

    EXPECT_EQ(run(*menu)->tag(), 12);
    EXPECT_EQ(run(*menu)->tag(), 11);
    EXPECT_EQ(run(*menu, menu->itemWithTag(3).get())->title(), "Compressor");
    EXPECT_EQ(run(*menu), nullptr);
    EXPECT_EQ(run(*menu)->title(), "None");
    // The message is only evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(script.failures().empty()) << script.failures().front();
    EXPECT_EQ(script.pending(), 0u);
    ASSERT_EQ(script.shownMenus().size(), 5u);
    // Marks in the recorded text: "-" is a separator, a trailing ">" a submenu and a leading "*"
    // an item that is on.
    EXPECT_EQ(script.shownMenus()[0], (std::vector<std::string>{"None", "-", "Effects & more >", "*Compressor"}));
}

TEST(MenuRunner, ValidationRunsFirstAndDisabledItemsCannotBeChosen) {
    auto menu = insertMenu();
    int asked = 0;
    menu->setValidator([&](MenuItem& item) {
        ++asked;
        return item.tag() != 3;
    });
    MenuScript script;
    script.chooseTag(3);
    EXPECT_EQ(run(*menu), nullptr);
    // Three fits the top-level items without the separator; the two submenu items add nothing.
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(script.failures().size(), 1u);
    EXPECT_NE(script.failures()[0].find("disabled"), std::string::npos);
    // Parentheses mark the disabled item, around the "*" of its state.
    EXPECT_EQ(script.shownMenus()[0].back(), "(*Compressor)");
}

TEST(MenuRunner, AnUnansweredMenuIsCancelledAndReported) {
    auto menu = insertMenu();
    MenuScript script;
    EXPECT_EQ(run(*menu), nullptr);
    EXPECT_EQ(script.failures().size(), 1u);
    script.choosePath({"Effects & more", "Chorus"});
    EXPECT_EQ(run(*menu), nullptr);
    // Failures add up over the script's life: one for the missing answer, one for the path to an
    // item the submenu lacks.
    EXPECT_EQ(script.failures().size(), 2u);
}

TEST(MenuRunner, TimersKeepFiringWhileTheMenuShows) {
    auto menu = insertMenu();
    test::LoopTicker ticker;
    MenuScript script;
    // The answer is held back until three ticks have come, which can only happen if timers fire
    // while run() is still blocked in the menu.
    script.waitBeforeAnswering([&] { return ticker.ticks() >= 3; });
    script.chooseTag(12);
    EXPECT_EQ(run(*menu)->tag(), 12);
    EXPECT_GE(ticker.ticks(), 3);
    EXPECT_TRUE(script.failures().empty());
}

}  // namespace
}  // namespace zarn::kit
