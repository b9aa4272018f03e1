// The menu model behind pop-up buttons, context menus and the menu bar: items with titles, tags,
// check marks, separators and submenus, and the validation that enables them before a menu shows.
#pragma once

#include "platform/foundation/Object.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarn::kit {

class Menu;

class MenuItem {
public:
    enum State { Off = 0, On = 1, Mixed = -1 };

    MenuItem() = default;
    MenuItem(std::string title, std::string action = {}, std::string keyEquivalent = {});
    static std::shared_ptr<MenuItem> separatorItem();

    const std::string& title() const { return m_title; }
    void setTitle(std::string t) { m_title = std::move(t); }
    long tag() const { return m_tag; }
    void setTag(long t) { m_tag = t; }
    int state() const { return m_state; }
    void setState(int s) { m_state = s; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e) { m_enabled = e; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool h) { m_hidden = h; }
    bool isSeparatorItem() const { return m_separator; }

    // The action's name ("selectDevice:") and its target (held weakly; none = the responder chain).
    const std::string& action() const { return m_action; }
    void setAction(std::string a) { m_action = std::move(a); }
    std::shared_ptr<Object> target() const { return m_target.lock(); }
    void setTarget(const std::shared_ptr<Object>& t) { m_target = t; }
    const std::string& keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(std::string k) { m_keyEquivalent = std::move(k); }
    const Value& representedObject() const { return m_represented; }
    void setRepresentedObject(Value v) { m_represented = std::move(v); }

    const std::shared_ptr<Menu>& submenu() const { return m_submenu; }
    void setSubmenu(std::shared_ptr<Menu> m);
    bool hasSubmenu() const { return m_submenu != nullptr; }
    // The menu holding this item (null when in none).
    Menu* menu() const { return m_menu; }

private:
    friend class Menu;
    std::string m_title;
    std::string m_action;
    std::string m_keyEquivalent;
    std::weak_ptr<Object> m_target;
    Value m_represented;
    std::shared_ptr<Menu> m_submenu;
    Menu* m_menu = nullptr;
    long m_tag = 0;
    int m_state = Off;
    bool m_enabled = true;
    bool m_hidden = false;
    bool m_separator = false;
};

class Menu {
public:
    explicit Menu(std::string title = {}) : m_title(std::move(title)) {}
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    const std::string& title() const { return m_title; }
    void setTitle(std::string t) { m_title = std::move(t); }

    size_t numberOfItems() const { return m_items.size(); }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return m_items; }
    // Null past the end.
    std::shared_ptr<MenuItem> itemAtIndex(size_t i) const;
    // An item belongs to one menu: adding it here takes it out of its old one.
    void addItem(std::shared_ptr<MenuItem> item);
    std::shared_ptr<MenuItem> addItem(std::string title, std::string action = {}, std::string keyEquivalent = {});
    // An index past the end appends.
    void insertItem(std::shared_ptr<MenuItem> item, size_t index);
    void removeItemAtIndex(size_t i);
    void removeItem(const MenuItem* item);
    void removeAllItems();

    // -1 when absent. The first match wins.
    long indexOfItem(const MenuItem* item) const;
    long indexOfItemWithTag(long tag) const;
    long indexOfItemWithTitle(std::string_view title) const;
    std::shared_ptr<MenuItem> itemWithTag(long tag) const;
    std::shared_ptr<MenuItem> itemWithTitle(std::string_view title) const;
    // Follows titles through submenus ({"Insert", "Reverb"}); null when a step is missing.
    std::shared_ptr<MenuItem> itemAtTitlePath(const std::vector<std::string>& path) const;
    // The first item with `tag` here or in any submenu, depth first.
    std::shared_ptr<MenuItem> findItemWithTag(long tag) const;

    // With autoenablesItems (the default) update() enables each item from the validator (items
    // without a validator are enabled); without it per-item enabling sticks and the validator is
    // not asked.
    bool autoenablesItems() const { return m_autoenables; }
    void setAutoenablesItems(bool a) { m_autoenables = a; }
    using Validator = std::function<bool(MenuItem&)>;
    void setValidator(Validator v) { m_validator = std::move(v); }
    // Validates this menu and its submenus; runs before the menu shows.
    void update();

private:
    std::string m_title;
    std::vector<std::shared_ptr<MenuItem>> m_items;
    Validator m_validator;
    bool m_autoenables = true;
};

}  // namespace zarn::kit
