// The pieces the settings panes' nibs share (the four-channel unit's and the other models'):
// labels, pop-ups, check boxes and pop-ups of function groups. Panes are 270 points high, as the
// anchors, and not flipped (y runs up from the bottom).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/NibRegistry.h"

namespace ovpane {

using namespace zarn::kit;

inline constexpr double kPaneHeight = 270;

inline std::shared_ptr<TextField> label(NibContext& ctx, View& parent, const std::string& text, Rect r,
                                        bool bold = false) {
    auto t = ctx.make<TextField>(r);
    t->setStringValue(text);
    t->setBezeled(false);
    t->setDrawsBackground(false);
    t->setEditable(false);
    t->setFont(bold ? Font::boldSystemFont(Font::systemFontSize()) : Font::systemFont(Font::smallSystemFontSize()));
    parent.addSubview(t);
    return t;
}

// Items given here are tagged with their codes and the first is selected.
inline std::shared_ptr<PopUpButton> popup(NibContext& ctx, View& parent, Object& owner, Rect r, const char* action,
                                          std::vector<std::pair<const char*, long>> items = {}) {
    auto p = ctx.make<PopUpButton>(r);
    p->setFont(Font::systemFont(Font::smallSystemFontSize()));
    p->setTarget(owner.shared_from_this());
    p->setAction(action);
    for (const auto& [title, tag] : items) p->menu()->addItem(title)->setTag(tag);
    if (!items.empty()) p->selectItemAtIndex(0);
    parent.addSubview(p);
    return p;
}

inline std::shared_ptr<Button> checkBox(NibContext& ctx, View& parent, Object& owner, Rect r, const char* title,
                                        const char* action) {
    auto b = ctx.make<Button>(r);
    b->setButtonType(ButtonType::Switch);
    b->setTitle(title);
    b->setFont(Font::systemFont(Font::smallSystemFontSize()));
    b->setTarget(owner.shared_from_this());
    b->setAction(action);
    parent.addSubview(b);
    return b;
}

// A unit's function as it takes it: one byte each.
struct Function {
    const char* title;
    long code;
};
struct Group {
    const char* title;  // the base string the refresh puts back
    std::vector<Function> items;
};

// The three outputs' functions, coded from `first` on.
inline std::vector<Function> outputs(long first) {
    return {{"Speakers", first}, {"Headphones 1", first + 1}, {"Headphones 2", first + 2}};
}

// A pop-up of top-level items and groups: each group item (tag -1, never a code) holds a
// submenu whose items carry the codes and send the pop-up's own action.
inline void fillGroups(PopUpButton& p, const std::vector<Function>& before, const std::vector<Group>& groups,
                       const std::vector<Function>& after) {
    p.removeAllItems();
    auto& menu = *p.menu();
    for (const auto& f : before) menu.addItem(f.title)->setTag(f.code);
    for (const auto& g : groups) {
        auto sub = std::make_shared<Menu>(g.title);
        for (const auto& f : g.items) {
            auto item = sub->addItem(f.title, p.action());
            item->setTag(f.code);
            item->setTarget(p.target());
        }
        auto item = std::make_shared<MenuItem>(g.title);
        item->setTag(-1);
        item->setSubmenu(sub);
        menu.addItem(item);
    }
    for (const auto& f : after) menu.addItem(f.title)->setTag(f.code);
}

}  // namespace ovpane
