// Answers the menus a test opens (every kit menu is a QMenu) without real input: each menu that
// shows takes the next queued answer, a title path, a tag or a cancel. Works headless.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarn::kit::test {

class MenuScript {
public:
    MenuScript();  // starts watching the application's menus
    ~MenuScript();
    MenuScript(const MenuScript&) = delete;
    MenuScript& operator=(const MenuScript&) = delete;

    // The next menu chooses the item at this title path ({"Effects", "Reverb"} opens the submenu
    // "Effects" and chooses "Reverb" in it).
    void choosePath(std::vector<std::string> titles);
    // As choosePath, the last item clicked with the mouse as a person does: the press and the
    // release go to the menu's window, so the window that opened the menu never sees that release.
    void clickPath(std::vector<std::string> titles);
    // The next menu chooses the item with this tag (searched through the submenus too).
    void chooseTag(long tag);
    // The next menu is closed without a choice.
    void cancel();

    // Each later answer waits until ready() holds (polled on the menu's own loop; after 10 s it
    // answers anyway and records a failure). Lets a test check that timers run while a menu shows.
    void waitBeforeAnswering(std::function<bool()> ready);

    // Answers not yet used.
    size_t pending() const;
    // The top-level menus shown so far, each as its item titles ("-" for a separator, a title
    // ending in " >" for a submenu, "(x)" around a disabled one, "*" before a checked one).
    const std::vector<std::vector<std::string>>& shownMenus() const;
    // What went wrong: a menu without an answer (it was cancelled), an item not found or disabled
    // (the menu was cancelled). Empty when every menu was answered as scripted.
    const std::vector<std::string>& failures() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zarn::kit::test
