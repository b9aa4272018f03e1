// The menu model.
#include "platform/appkit/controls/Menu.h"

#include <algorithm>

namespace zarn::kit {

// Keeps a tree of menu items that can be edited, searched and enabled. A menu shares ownership of
// its items and an item holds its submenu, while the link from an item back to its menu is a raw
// pointer. Each insertion and removal therefore keeps that pointer in step with the list, and an
// item sits in at most one menu.
MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : m_title(std::move(title)), m_action(std::move(action)), m_keyEquivalent(std::move(keyEquivalent)) {}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    auto item = std::make_shared<MenuItem>();
    item->m_separator = true;
    // Updating skips separators, so this stays off even when automatic enabling runs.
    item->m_enabled = false;
    return item;
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> m) { m_submenu = std::move(m); }

Menu::~Menu() {
    // Items can outlive the menu through other references, so their back pointers must not dangle.
    for (auto& item : m_items) item->m_menu = nullptr;
}

std::shared_ptr<MenuItem> Menu::itemAtIndex(size_t i) const { return i < m_items.size() ? m_items[i] : nullptr; }

void Menu::addItem(std::shared_ptr<MenuItem> item) { insertItem(std::move(item), m_items.size()); }

std::shared_ptr<MenuItem> Menu::addItem(std::string title, std::string action, std::string keyEquivalent) {
    auto item = std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
    addItem(item);
    return item;
}

void Menu::insertItem(std::shared_ptr<MenuItem> item, size_t index) {
    if (!item) return;
    // Removal comes first, and the index then counts in the shortened list. Moving A to index 2 in
    // A, B, C leaves B, C and gives B, C, A. The size is read after the removal, so an index past
    // the end appends.
    if (item->m_menu) item->m_menu->removeItem(item.get());
    item->m_menu = this;
    m_items.insert(m_items.begin() + static_cast<long>(std::min(index, m_items.size())), std::move(item));
}

void Menu::removeItemAtIndex(size_t i) {
    if (i >= m_items.size()) return;
    // Cleared before the erase, which may destroy the item.
    m_items[i]->m_menu = nullptr;
    m_items.erase(m_items.begin() + static_cast<long>(i));
}

void Menu::removeItem(const MenuItem* item) {
    const long i = indexOfItem(item);
    if (i >= 0) removeItemAtIndex(static_cast<size_t>(i));
}

void Menu::removeAllItems() {
    for (auto& item : m_items) item->m_menu = nullptr;
    m_items.clear();
}

long Menu::indexOfItem(const MenuItem* item) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == item) return static_cast<long>(i);
    return -1;
}

long Menu::indexOfItemWithTag(long tag) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (!m_items[i]->isSeparatorItem() && m_items[i]->tag() == tag) return static_cast<long>(i);
    return -1;
}

long Menu::indexOfItemWithTitle(std::string_view title) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (!m_items[i]->isSeparatorItem() && m_items[i]->title() == title) return static_cast<long>(i);
    return -1;
}

std::shared_ptr<MenuItem> Menu::itemWithTag(long tag) const {
    const long i = indexOfItemWithTag(tag);
    return i < 0 ? nullptr : m_items[static_cast<size_t>(i)];
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(std::string_view title) const {
    const long i = indexOfItemWithTitle(title);
    return i < 0 ? nullptr : m_items[static_cast<size_t>(i)];
}

// Each title is looked up in the submenu of the item before it. Titles left over after an item
// without a submenu give null, as does an empty path.
std::shared_ptr<MenuItem> Menu::itemAtTitlePath(const std::vector<std::string>& path) const {
    const Menu* menu = this;
    std::shared_ptr<MenuItem> item;
    for (const std::string& title : path) {
        if (!menu) return nullptr;
        item = menu->itemWithTitle(title);
        if (!item) return nullptr;
        menu = item->submenu().get();
    }
    return item;
}

// Searches depth first: an item is tested before its own submenu, and that submenu before the next
// sibling. With duplicate tags the first in this order wins.
std::shared_ptr<MenuItem> Menu::findItemWithTag(long tag) const {
    for (const auto& item : m_items) {
        if (!item->isSeparatorItem() && item->tag() == tag) return item;
        if (item->submenu())
            if (auto found = item->submenu()->findItemWithTag(tag)) return found;
    }
    return nullptr;
}

void Menu::update() {
    // The validator may change the menu: walk a copy.
    const auto items = m_items;
    for (const auto& item : items) {
        // Without a validator each non-separator item is switched on, overriding an earlier
        // setEnabled(false) unless automatic enabling is off.
        if (m_autoenables && !item->isSeparatorItem()) item->setEnabled(m_validator ? m_validator(*item) : true);
        // Submenus are visited even when this menu does not enable automatically, and each applies
        // its own setting and validator.
        if (item->submenu()) item->submenu()->update();
    }
}

}  // namespace zarn::kit
