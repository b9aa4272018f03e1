// The pop-up button.
#include "platform/appkit/controls/PopUpButton.h"

#include "platform/appkit/controls/MenuPopUp.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/views/Window.h"

#include <cmath>

namespace zarn::kit {

// Draws the button, runs its menu and keeps the selection in step with the bindings. The cell owns
// the menu, which is never null, and the selected index; the button forwards to it. popUp waits
// for a choice, then either selects a top-level item and sends the button's action, or hands a
// submenu item to chooseSubmenuItem, which leaves the selection alone. Bound content is stored in
// two parallel arrays, from which the items are rebuilt before the selection bindings are applied
// again.
PopUpButtonCell::PopUpButtonCell() { setMenu(std::make_shared<Menu>()); }

// A null menu is replaced by an empty one, so the other methods can use m_menu unchecked. The menu
// holds a single validator, so one set on it earlier is replaced.
void PopUpButtonCell::setMenu(std::shared_ptr<Menu> menu) {
    m_menu = menu ? std::move(menu) : std::make_shared<Menu>();
    // The constructor sets the first menu, before any shared pointer owns the cell: the menu
    // follows the cell's life through a token of its own, not weak_from_this.
    m_menu->setValidator([this, alive = std::weak_ptr<const bool>(m_alive)](MenuItem& item) {
        // Must come before any use of this, which dangles once the cell is gone. The answer then
        // is true, so the items of a menu that outlives its cell stay enabled.
        if (alive.expired()) return true;
        const auto keep = weak_from_this().lock();  // held while it validates
        return validateMenuItem(item);
    });
    // The old index referred to the previous menu's items.
    m_selected = -1;
    markNeedsDisplay();
}

// With 3 items, index 3 becomes -1, which matches no item in the loop, so every check mark is
// cleared. Neither the action nor the bindings are triggered from here.
void PopUpButtonCell::selectItemAtIndex(long index) {
    if (index < 0 || static_cast<size_t>(index) >= m_menu->numberOfItems()) index = -1;
    m_selected = index;
    // The selected item shows the check mark in the menu.
    for (size_t i = 0; i < m_menu->numberOfItems(); ++i)
        m_menu->itemAtIndex(i)->setState(static_cast<long>(i) == index ? MenuItem::On : MenuItem::Off);
    markNeedsDisplay();
}

// The selection is an index, not an item, so it may point past the end after items were removed
// from the menu directly; itemAtIndex then gives null.
std::shared_ptr<MenuItem> PopUpButtonCell::selectedItem() const {
    return m_selected < 0 ? nullptr : m_menu->itemAtIndex(static_cast<size_t>(m_selected));
}

bool PopUpButtonCell::validateMenuItem(MenuItem&) { return true; }

void PopUpButtonCell::drawInteriorWithFrame(const Rect& frame, View&) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    // Half a point in on each side, so that the 1 point stroke, centred on the path, stays within
    // the frame.
    const Rect body = frame.insetBy(0.5, 0.5);
    gc->setFillColor(isEnabled() ? Color::gray8(246) : Color::gray8(228));
    gc->fillPath(roundedRectPath(body, 4));
    gc->setStrokeColor(isEnabled() ? Color::gray8(141) : Color::gray8(180));
    gc->setLineWidth(1);
    gc->strokePath(roundedRectPath(body, 4));
    // Two small arrows at the right edge (the view is flipped: y grows downwards).
    const double ax = frame.maxX() - 11, ay = std::round(frame.midY());
    Path up, down;
    up.moveTo({ax - 3, ay - 1.5});
    up.lineTo({ax + 3, ay - 1.5});
    up.lineTo({ax, ay - 5});
    up.closeSubpath();
    down.moveTo({ax - 3, ay + 1.5});
    down.lineTo({ax + 3, ay + 1.5});
    down.lineTo({ax, ay + 5});
    down.closeSubpath();
    gc->setFillColor(isEnabled() ? Color::gray8(60) : Color::gray8(160));
    gc->fillPath(up);
    gc->fillPath(down);
    auto item = selectedItem();
    if (!item) return;
    TextAttributes attrs = textAttributes();
    attrs.lineBreak = LineBreak::TruncateTail;
    const double lineHeight = attrs.font.lineHeight();
    // In a frame 100 wide starting at 0 the title runs from 8 to 80, clear of the arrows, which
    // span 86 to 92.
    gc->drawText(item->title(), Rect{frame.minX() + 8, std::round(frame.midY() - lineHeight / 2),
                                     std::max(0.0, frame.width() - 28), lineHeight}, attrs);
}

PopUpButton::PopUpButton(Rect frame) : Control(frame) {}

void PopUpButton::setMenu(std::shared_ptr<Menu> m) { popUpCell()->setMenu(std::move(m)); }

void PopUpButton::addItemWithTitle(const std::string& title) {
    // Titles are unique: an existing item of that title is moved to the end.
    if (auto old = menu()->itemWithTitle(title)) menu()->removeItem(old.get());
    // Taken after the removal: adding "A" to a menu that holds only "A" counts as adding to an
    // empty menu, so the new item is selected. It is a fresh item, and the tag, action and
    // represented object of the old one do not carry over.
    const bool wasEmpty = numberOfItems() == 0;
    menu()->addItem(title);
    if (wasEmpty) selectItemAtIndex(0);
}

void PopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) {
    for (const auto& t : titles) addItemWithTitle(t);
}

void PopUpButton::removeAllItems() {
    menu()->removeAllItems();
    // Without this the cell would keep the index of an item that no longer exists.
    selectItemAtIndex(-1);
}

std::shared_ptr<MenuItem> PopUpButton::itemAtIndex(long i) const {
    return i < 0 ? nullptr : menu()->itemAtIndex(static_cast<size_t>(i));
}

// The count is unsigned, so subtracting 1 from an empty menu's count would wrap round.
std::shared_ptr<MenuItem> PopUpButton::lastItem() const {
    return numberOfItems() ? menu()->itemAtIndex(numberOfItems() - 1) : nullptr;
}

std::vector<std::string> PopUpButton::itemTitles() const {
    std::vector<std::string> out;
    for (const auto& item : menu()->items()) out.push_back(item->title());
    return out;
}

std::string PopUpButton::titleOfSelectedItem() const {
    auto item = selectedItem();
    return item ? item->title() : std::string();
}

// An item may itself carry the tag -1; indexOfSelectedItem tells that case from no selection.
long PopUpButton::selectedTag() const {
    auto item = selectedItem();
    return item ? item->tag() : -1;
}

void PopUpButton::selectItemAtIndex(long index) { popUpCell()->selectItemAtIndex(index); }

// Null, or an item that is not directly in this menu, clears the selection.
void PopUpButton::selectItem(const MenuItem* item) { selectItemAtIndex(item ? menu()->indexOfItem(item) : -1); }

// A failed search clears the previous selection instead of keeping it. Items whose tag was never
// set all have tag 0, so searching for 0 finds the first of them.
bool PopUpButton::selectItemWithTag(long tag) {
    const long i = menu()->indexOfItemWithTag(tag);
    selectItemAtIndex(i);
    return i >= 0;
}

bool PopUpButton::selectItemWithTitle(const std::string& title) {
    const long i = menu()->indexOfItemWithTitle(title);
    selectItemAtIndex(i);
    return i >= 0;
}

void PopUpButton::mouseDown(Event&) {
    if (isEnabled()) popUp();
}

void PopUpButton::performClick() {
    if (isEnabled()) popUp();
}

void PopUpButton::popUp() {
    // Other code runs while the menu shows and may release the button, its cell or its menu; these
    // copies hold all three until the choice is handled.
    auto keep = weak_from_this().lock();
    auto keepCell = cellPtr();
    auto theMenu = menu();
    // The selected item sits over the button.
    Point at = convertPointToView(Point{0, 0}, nullptr);
    if (Window* w = window()) at = w->convertPointToScreen(at);
    auto chosen = popUpMenu(*theMenu, selectedItem().get(), at);
    if (!chosen) return;
    // A menu item knows the menu that directly holds it, which tells a submenu's item from one of
    // the button's own.
    if (chosen->menu() != theMenu.get()) {
        chooseSubmenuItem(chosen);
        return;
    }
    // Selected before the action is sent, so that the action's receiver already reads the new
    // selection from the button.
    selectItem(chosen.get());
    (void)sendAction(action(), target());
}

void PopUpButton::chooseSubmenuItem(const std::shared_ptr<MenuItem>& item) {
    // Only an item with an action of its own does something; the button's selection and its
    // bindings are left to that action.
    if (!item || item->action().empty() || PushScope::isPushing(this)) return;
    // The action may drop the last reference to the button, and m_chosenSubmenuItem is reset after
    // it returns.
    auto keep = weak_from_this().lock();
    m_chosenSubmenuItem = item;
    // The item holds its target weakly, so one that has gone away falls back to the button's
    // target like one never set.
    std::shared_ptr<Object> to = item->target() ? item->target() : target();
    if (to) {
        (void)to->performAction(item->action(), this);
    } else if (Window* w = window()) {
        // With no target at all, the responders are tried from the first responder onwards until
        // one performs the action.
        for (Responder* r = w->firstResponder(); r; r = r->nextResponder())
            if (r->performAction(item->action(), this)) break;
    }
    m_chosenSubmenuItem.reset();
}

// Item i is built from content object i, so the selected index serves for both. With titles alone
// there are no objects and the result is an empty value.
Value PopUpButton::selectedContentObject() const {
    const long i = indexOfSelectedItem();
    if (i < 0 || static_cast<size_t>(i) >= m_contentObjects.size()) return Value();
    return m_contentObjects[static_cast<size_t>(i)];
}

// Only names that are bound are written. "value" is another name for the selected index, not for
// the title.
void PopUpButton::writeBackValueBindings() {
    if (infoForBinding("selectedIndex")) writeBack("selectedIndex", Value(indexOfSelectedItem()));
    if (infoForBinding("selectedTag")) writeBack("selectedTag", Value(selectedTag()));
    if (infoForBinding("selectedObject")) writeBack("selectedObject", selectedContentObject());
    if (infoForBinding("value")) writeBack("value", Value(indexOfSelectedItem()));
}

// A title comes from contentValues at the same index, else from an object's class name or the
// value's string. With 3 objects and 2 titles, the third item is named from its object; titles
// beyond the objects are ignored.
void PopUpButton::rebuildFromContent() {
    menu()->removeAllItems();
    for (size_t i = 0; i < m_contentObjects.size(); ++i) {
        std::string title;
        if (m_hasContentValues && i < m_contentValues.size())
            title = m_contentValues[i];
        else if (m_contentObjects[i].isObject())
            title = m_contentObjects[i].asObject()->className();
        else
            title = m_contentObjects[i].stringValue();
        menu()->addItem(title);
    }
    // Titles without content objects (contentValues bound alone).
    if (m_contentObjects.empty() && m_hasContentValues)
        for (const auto& t : m_contentValues) menu()->addItem(t);
    // The first item is only the default; a selection binding applied afterwards can replace it.
    selectItemAtIndex(numberOfItems() ? 0 : -1);
}

// The rebuild has reset the selection, and a selection bound before the content arrived had no
// item to match. Binding again to the same source applies it to the new items. A source that no
// longer exists is skipped.
void PopUpButton::reapplySelectionBindings() {
    for (const char* name : {"selectedIndex", "selectedTag", "selectedObject", "value"}) {
        const BindingInfo* info = infoForBinding(name);
        if (!info) continue;
        const BindingInfo copy = *info;  // bind() replaces the record the pointer names
        if (auto src = copy.source.lock()) bind(name, src, copy.keyPath, copy.options);
    }
}

BindingSlot PopUpButton::exposedBinding(std::string_view name) {
    BindingSlot slot;
    if (name == "selectedIndex" || name == "value") {
        slot.kind = BindingKind::Value;
        slot.apply = [this](const Value& v) { selectItemAtIndex(v.isNilOrNull() ? -1 : static_cast<long>(v.integerValue())); };
        slot.current = [this] { return Value(indexOfSelectedItem()); };
        return slot;
    }
    if (name == "selectedTag") {
        slot.kind = BindingKind::Value;
        slot.apply = [this](const Value& v) {
            if (v.isNilOrNull())
                selectItemAtIndex(-1);
            else
                (void)selectItemWithTag(static_cast<long>(v.integerValue()));
        };
        slot.current = [this] { return Value(selectedTag()); };
        return slot;
    }
    if (name == "selectedObject") {
        slot.kind = BindingKind::Value;
        slot.apply = [this](const Value& v) {
            // The position in the content array is also the item's index. The first equal object
            // wins, and -1 remains when there is none, which clears the selection.
            long found = -1;
            if (!v.isNilOrNull())
                for (size_t i = 0; i < m_contentObjects.size(); ++i)
                    if (m_contentObjects[i].isEqual(v)) {
                        found = static_cast<long>(i);
                        break;
                    }
            selectItemAtIndex(found);
        };
        slot.current = [this] { return selectedContentObject(); };
        return slot;
    }
    if (name == "content" || name == "contentValues") {
        slot.kind = BindingKind::Content;
        // Kept as a bool for the closures, because name is only a view and its text may be gone
        // when they run.
        const bool values = name == "contentValues";
        slot.apply = [this, values](const Value& v) {
            if (values) {
                m_contentValues.clear();
                for (const Value& e : v.asArray()) m_contentValues.push_back(e.stringValue());
                m_hasContentValues = true;
            } else {
                m_contentObjects = v.isArray() ? v.asArray() : Value::Array{};
            }
            // Each of the two bindings stores its own array and rebuilds from both, so they may
            // arrive in either order. The selection must be applied after the rebuild, which
            // resets it.
            rebuildFromContent();
            reapplySelectionBindings();
        };
        slot.current = [this, values] {
            if (!values) return Value(m_contentObjects);
            Value::Array a;
            for (const auto& t : m_contentValues) a.push_back(Value(t));
            return Value(std::move(a));
        };
        return slot;
    }
    return Control::exposedBinding(name);
}

}  // namespace zarn::kit
