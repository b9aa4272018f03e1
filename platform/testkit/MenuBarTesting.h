// The menu bar a window shows, as a user meets it: its titles, its menus opened with the pointer,
// and keys typed through the window system (tests only; no Qt in this header).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::kit {
class Window;
}

namespace zarn::kit::test {

// The entries of the menu bar on `window` (none without a bar) and its height in pixels (0).
std::vector<std::string> menuBarTitles(Window& window);
int menuBarHeight(Window& window);

struct ShownMenuItem {
    std::string title;
    bool enabled = false;
    bool checked = false;
    std::string shortcut;  // as the menu shows it ("Ctrl+R"), "" for none
};

// Clicks the bar's entry titled `title` and waits for its menu; false when there is no such entry
// or the menu did not show.
bool openMenuBarMenu(Window& window, const std::string& title);
// The items of the menu now open (separators left out); empty when none is open.
std::vector<ShownMenuItem> shownMenuItems();
// Closes the menu now open, choosing nothing.
void closeShownMenu();
// Clicks the open menu's item titled `title`; false when there is none.
bool clickShownMenuItem(const std::string& title);

// A key typed through the window system's path (shortcut overrides included), to `window`.
// `key` is one character ("\x1b" is Escape, "\r" Return); modifiers are the kit's flags.
void typeKeyThroughSystem(Window& window, const std::string& key, uint64_t modifiers);

// The title the window system shows for `window` (the edited mark resolved).
std::string shownWindowTitle(Window& window);

// What the window manager's close button asks of `window`: a close request to its window-system
// window, handled as the toolkit handles one from the display server.
void closeThroughSystem(Window& window);

}  // namespace zarn::kit::test
