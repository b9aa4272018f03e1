/*
 * Keeps the bar as a tree of menus under one root menu, where each bar entry is an item and its
 * submenu is the menu that opens. Lookups by title or key walk that tree from the root and return
 * the first match. Validation and dispatch are separate steps over a chain the caller passes in:
 * validation decides which items are enabled, and sending an action does not look at that state.
 * Exceptions thrown by validators or actions are logged here and count as "no".
 */
#include "platform/appshell/MenuBar.h"

#include "platform/appshell/Application.h"
#include "platform/foundation/Log.h"

#include <cctype>
#include <exception>

namespace zarn::kit {

std::shared_ptr<Menu> MenuBar::addMenu(const std::string& title) {
    auto menu = std::make_shared<Menu>(title);
    addMenu(menu);
    return menu;
}

// `menu` must not be null. Its title is read for the entry before the pointer is moved into the
// item, so these steps cannot be swapped.
void MenuBar::addMenu(std::shared_ptr<Menu> menu) {
    auto item = std::make_shared<MenuItem>(menu->title());
    item->setSubmenu(std::move(menu));
    m_root->addItem(std::move(item));
}

// Compares the title of the submenu, not that of the bar item, and looks at the bar level only.
std::shared_ptr<Menu> MenuBar::menuWithTitle(std::string_view title) const {
    for (const auto& item : m_root->items())
        if (item->submenu() && item->submenu()->title() == title) return item->submenu();
    return nullptr;
}

std::vector<std::shared_ptr<Menu>> MenuBar::menus() const {
    std::vector<std::shared_ptr<Menu>> out;
    for (const auto& item : m_root->items())
        if (item->submenu()) out.push_back(item->submenu());
    return out;
}

namespace {

// An item is tested before its own submenu, so a bar entry titled "File" is found ahead of an item
// "File" inside it. Hidden items are found too, unlike in findKey().
std::shared_ptr<MenuItem> findTitle(const Menu& menu, std::string_view title) {
    for (const auto& item : menu.items()) {
        if (!item->isSeparatorItem() && item->title() == title) return item;
        if (item->submenu())
            if (auto found = findTitle(*item->submenu(), title)) return found;
    }
    return nullptr;
}

std::shared_ptr<MenuItem> findKey(const Menu& menu, const std::string& key) {
    for (const auto& item : menu.items()) {
        // Skipping a hidden item here also takes its whole submenu out of the search. Disabled
        // items still match, so the caller has to check that state.
        if (item->isHidden() || item->isSeparatorItem()) continue;
        if (item->submenu()) {
            if (auto found = findKey(*item->submenu(), key)) return found;
            continue;
        }
        if (!item->keyEquivalent().empty() && MenuBar::normalizedKey(item->keyEquivalent()) == key) return item;
    }
    return nullptr;
}

// The chain's answer for an untargeted action: the first object that says it responds.
ActionValidation* responderFor(std::string_view action, const MenuBar::Chain& chain, Object** owner) {
    for (const auto& object : chain) {
        auto* v = dynamic_cast<ActionValidation*>(object.get());
        if (v && v->respondsToAction(action)) {
            *owner = object.get();
            return v;
        }
    }
    return nullptr;
}

// A validator that throws leaves its item disabled, and the walk over the other items goes on.
bool guardedValidate(ActionValidation& v, const MenuItem& item) {
    try {
        return v.validateMenuItem(item);
    } catch (const std::exception& e) {
        Log::format("menu validation of \"%s\" failed: %s", item.action().c_str(), e.what());
    } catch (...) {
        Log::format("menu validation of \"%s\" failed", item.action().c_str());
    }
    return false;
}

}  // namespace

std::shared_ptr<MenuItem> MenuBar::itemWithTitle(std::string_view title) const { return findTitle(*m_root, title); }

std::string MenuBar::normalizedKey(std::string_view key) {
    // A letter stands for itself: "s" is Ctrl+S, "S" Ctrl+Shift+S. Other keys carry their shift
    // in the character.
    return std::string(key);
}

std::shared_ptr<MenuItem> MenuBar::itemForKeyEquivalent(std::string_view key) const {
    const std::string k = normalizedKey(key);
    if (k.empty()) return nullptr;
    for (const auto& entry : m_root->items()) {
        // A hidden bar entry switches off the keys of everything below it.
        if (entry->isHidden() || !entry->submenu()) continue;
        if (auto found = findKey(*entry->submenu(), k)) return found;
    }
    return nullptr;
}

bool MenuBar::validateItem(const MenuItem& item, const Chain& chain) {
    if (item.isSeparatorItem()) return false;
    if (item.submenu()) return true;
    if (item.action().empty()) return false;
    // An explicit target decides alone; the chain is not asked even when the target declines.
    if (auto target = item.target()) {
        auto* v = dynamic_cast<ActionValidation*>(target.get());
        if (!v) return true;
        return v->respondsToAction(item.action()) && guardedValidate(*v, item);
    }
    Object* owner = nullptr;
    ActionValidation* v = responderFor(item.action(), chain, &owner);
    // Only the first responder is asked: if it refuses, the item is disabled even when a later
    // object would accept.
    return v && guardedValidate(*v, item);
}

void MenuBar::validateMenu(Menu& menu, const Chain& chain) {
    // Validation may change the menu: walk a copy.
    const auto items = menu.items();
    for (const auto& item : items) {
        if (menu.autoenablesItems() && !item->isSeparatorItem()) item->setEnabled(validateItem(*item, chain));
        // Done even when this menu does not auto-enable, because each submenu has its own setting.
        if (item->submenu()) validateMenu(*item->submenu(), chain);
    }
}

void MenuBar::validate(const Chain& chain) const {
    // menus() returns a new vector of shared pointers, so a validator that changes the bar does
    // not disturb this loop.
    for (const auto& menu : menus()) validateMenu(*menu, chain);
}

bool MenuBar::send(std::string_view action, const std::shared_ptr<Object>& target, const Chain& chain, Object* sender) {
    if (action.empty()) return false;
    try {
        if (target) return target->performAction(action, sender);
        for (const auto& object : chain) {
            auto* v = dynamic_cast<ActionValidation*>(object.get());
            // An object without ActionValidation is still offered the action, although it can
            // never enable an item in responderFor().
            if (v && !v->respondsToAction(action)) continue;
            if (object->performAction(action, sender)) return true;
        }
    } catch (const std::exception& e) {
        // A string_view need not end in a null character, so the length is passed along. An
        // exception also ends the dispatch: later objects in the chain are not tried.
        Log::format("action \"%.*s\" failed: %s", int(action.size()), action.data(), e.what());
    } catch (...) {
        Log::format("action \"%.*s\" failed", int(action.size()), action.data());
    }
    return false;
}

}  // namespace zarn::kit
