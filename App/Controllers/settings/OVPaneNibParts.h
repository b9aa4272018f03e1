// The pieces the settings panes' nibs share (the four-channel unit's and the other models'):
// titled panes, labels, pop-ups with their captions, check boxes, pop-ups of function groups and
// the touch keys' pop-ups. Panes are 270 points high, as the anchors, and not flipped (y runs up
// from the bottom).
#pragma once

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "App/Controllers/settings/OVTetrelPanes.h"
#include "App/controls/OVSegmentView.h"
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

// A pane `width` points wide, its title in bold at `titleY` across the pane (12 points in from
// either side) or `titleWidth` points wide.
inline std::shared_ptr<OVSegmentView> titledPane(NibContext& ctx, double width, const std::string& title,
                                                 double titleY = 240, double titleWidth = 0) {
    auto v = ctx.make<OVSegmentView>(Rect{0, 0, width, kPaneHeight});
    label(ctx, *v, title, Rect{12, titleY, titleWidth > 0 ? titleWidth : width - 24, 16}, true);
    return v;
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

// A pop-up of frame `r` with its caption just above it, as wide; the caption's label goes to
// `caption` where one is given (the pane hides it with the pop-up).
inline std::shared_ptr<PopUpButton> captionedPopup(NibContext& ctx, View& parent, Object& owner, const std::string& text,
                                                   Rect r, const char* action,
                                                   std::vector<std::pair<const char*, long>> items = {},
                                                   std::shared_ptr<TextField>* caption = nullptr) {
    auto l = label(ctx, parent, text, Rect{r.minX(), r.minY() + 26, r.width(), 14});
    if (caption) *caption = l;
    return popup(ctx, parent, owner, r, action, std::move(items));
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

// The touch keys' functions: none, the outputs' mute, dim and sum to mono, a speaker set, the
// model's `extra` groups, then the next speaker set and clearing the meters.
inline void fillTouchKey(PopUpButton& p, const std::vector<Group>& extra = {}) {
    std::vector<Group> groups = {
        {"Mute", outputs(1)},
        {"Dim", outputs(4)},
        {"Sum to Mono", outputs(7)},
        {"Engage Speaker Set", {{"Speaker Set A", 10}, {"Speaker Set B", 11}, {"Speaker Set C", 12}}}};
    groups.insert(groups.end(), extra.begin(), extra.end());
    fillGroups(p, {{"None", 0}}, groups, {{"Next Speaker Set", 13}, {"Clear Meters", 14}});
}

// The touch keys A to D down the pane, 32 points apart, each with its pop-up `popupWidth` wide.
inline void touchKeyPopups(NibContext& ctx, View& v, OVTetrelTouchAssignmentViewController& owner, double popupWidth,
                           const std::vector<Group>& extra = {}) {
    static constexpr const char* kActions[] = {"popupButtonASelected:", "popupButtonBSelected:",
                                               "popupButtonCSelected:", "popupButtonDSelected:"};
    static_assert(std::size(kActions) == OVTetrelTouchAssignmentViewController::kKeys);
    for (size_t k = 0; k < OVTetrelTouchAssignmentViewController::kKeys; ++k) {
        const double y = 204 - 32.0 * double(k);
        label(ctx, v, std::string(1, char('A' + k)), Rect{12, y + 3, 16, 16}, true);
        auto p = popup(ctx, v, owner, Rect{32, y, popupWidth, 22}, kActions[k]);
        fillTouchKey(*p, extra);
        p->selectItemAtIndex(0);
        owner.popUpButtons[k] = p;
    }
}

}  // namespace ovpane
