// The main menu: the menus of the menu bar (File, Window, ...), their items with key equivalents,
// and the validation and dispatch of their actions over an action chain. Plain code; the toolkit
// half shows it as a menu bar and routes key equivalents to it. Main thread only.
#pragma once

#include "platform/appkit/controls/Menu.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::kit {

class MenuBar {
public:
    using Chain = std::vector<std::shared_ptr<Object>>;

    MenuBar() : m_root(std::make_shared<Menu>("MainMenu")) {}

    // The menu holding one item per bar entry; each entry's submenu is the entry's menu.
    const std::shared_ptr<Menu>& rootMenu() const { return m_root; }
    // Appends a bar entry titled `title` with an empty menu of that title; returns the menu.
    std::shared_ptr<Menu> addMenu(const std::string& title);
    // Appends an existing menu as a bar entry.
    void addMenu(std::shared_ptr<Menu> menu);
    // The bar entry's menu with this title, or null.
    std::shared_ptr<Menu> menuWithTitle(std::string_view title) const;
    std::vector<std::shared_ptr<Menu>> menus() const;
    // The first item titled `title` in any menu, depth first ("Rescan"); null when none.
    std::shared_ptr<MenuItem> itemWithTitle(std::string_view title) const;

    // Key equivalents: "o" stands for Ctrl+O (Ctrl is the command key), "O" for Ctrl+Shift+O, as
    // an upper-case key equivalent always meant the shift key too; digits and other characters as
    // they are. The first visible item of a visible menu that has `key`, or
    // null. Separators and items with submenus never match.
    std::shared_ptr<MenuItem> itemForKeyEquivalent(std::string_view key) const;

    // An item's state from the chain: no action (and no submenu) gives NO; an explicit target
    // decides through ActionValidation when it has it, else YES; otherwise the first object of
    // `chain` whose ActionValidation responds to the action decides; nobody gives NO. Items with
    // submenus are enabled.
    static bool validateItem(const MenuItem& item, const Chain& chain);
    // Sets the enabled state of every item of `menu` and its submenus from validateItem (menus
    // that do not auto-enable keep their items' states).
    static void validateMenu(Menu& menu, const Chain& chain);
    // Validates every menu of the bar.
    void validate(const Chain& chain) const;
    // Sends `action` to `target`, or along `chain`: objects whose ActionValidation does not
    // respond are skipped, the others are asked to perform it in turn. True when one did.
    static bool send(std::string_view action, const std::shared_ptr<Object>& target, const Chain& chain, Object* sender);

    // Normalised key equivalent: the text as it is (the case of a letter is its shift key).
    static std::string normalizedKey(std::string_view key);

private:
    std::shared_ptr<Menu> m_root;
};

}  // namespace zarn::kit
