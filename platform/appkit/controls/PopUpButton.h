// The pop-up button: a menu of items with one selected, shown as a QMenu over the button on a
// click. A user's choice selects the item, writes the selection bindings, then sends the action;
// a cancelled menu changes nothing.
//
// Bindings: "selectedIndex", "selectedTag", "selectedObject" (two-way; no match: no selection),
// "content" (the objects) and "contentValues" (their titles; the selection bindings are applied
// again after either), "enabled", "hidden".
#pragma once

#include "platform/appkit/controls/Control.h"
#include "platform/appkit/controls/Menu.h"

namespace zarn::kit {

class PopUpButtonCell : public ActionCell {
public:
    PopUpButtonCell();

    const std::shared_ptr<Menu>& menu() const { return m_menu; }
    void setMenu(std::shared_ptr<Menu> menu);
    long indexOfSelectedItem() const { return m_selected; }
    // -1 (or any index outside the items) selects nothing.
    void selectItemAtIndex(long index);
    std::shared_ptr<MenuItem> selectedItem() const;
    // Asked for each item before the menu shows while the menu autoenables its items. The
    // default answers YES.
    virtual bool validateMenuItem(MenuItem& item);

    void drawInteriorWithFrame(const Rect& frame, View& controlView) override;

private:
    // Lives exactly as long as the cell: a menu that outlives its cell stops asking it.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    std::shared_ptr<Menu> m_menu;
    long m_selected = -1;
};

class PopUpButton : public Control {
public:
    explicit PopUpButton(Rect frame = {});

    PopUpButtonCell* popUpCell() const { return dynamic_cast<PopUpButtonCell*>(cell()); }
    const std::shared_ptr<Menu>& menu() const { return popUpCell()->menu(); }
    void setMenu(std::shared_ptr<Menu> m);

    void addItemWithTitle(const std::string& title);
    void addItemsWithTitles(const std::vector<std::string>& titles);
    void removeAllItems();
    size_t numberOfItems() const { return menu()->numberOfItems(); }
    std::shared_ptr<MenuItem> itemAtIndex(long i) const;
    std::shared_ptr<MenuItem> lastItem() const;
    std::vector<std::string> itemTitles() const;

    long indexOfSelectedItem() const { return popUpCell()->indexOfSelectedItem(); }
    std::shared_ptr<MenuItem> selectedItem() const { return popUpCell()->selectedItem(); }
    std::string titleOfSelectedItem() const;
    // The selected item's tag, or -1 without a selection.
    long selectedTag() const;
    void selectItemAtIndex(long index);
    void selectItem(const MenuItem* item);
    // False (nothing selected) when no item has the tag / title.
    bool selectItemWithTag(long tag);
    bool selectItemWithTitle(const std::string& title);

    bool autoenablesItems() const { return menu()->autoenablesItems(); }
    void setAutoenablesItems(bool a) { menu()->setAutoenablesItems(a); }

    // Shows the menu (as a click does) and handles the choice. An item of a submenu that has an
    // action of its own sends it (to its own target, else the button's) with the button as the
    // sender, and chosenSubmenuItem() names the item while the action runs.
    void performClick() override;
    // The submenu item whose action is being sent, else null.
    const std::shared_ptr<MenuItem>& chosenSubmenuItem() const { return m_chosenSubmenuItem; }
    // What a user's choice of that submenu item does (tests, and menus run by other means).
    void chooseSubmenuItem(const std::shared_ptr<MenuItem>& item);
    void mouseDown(Event& event) override;
    void mouseDragged(Event&) override {}
    void mouseUp(Event&) override {}
    bool isFlipped() const override { return true; }

    BindingSlot exposedBinding(std::string_view name) override;

protected:
    std::shared_ptr<Cell> makeCell() const override { return std::make_shared<PopUpButtonCell>(); }
    void writeBackValueBindings() override;

private:
    void popUp();
    void rebuildFromContent();
    void reapplySelectionBindings();
    Value selectedContentObject() const;

    std::shared_ptr<MenuItem> m_chosenSubmenuItem;
    Value::Array m_contentObjects;
    std::vector<std::string> m_contentValues;
    bool m_hasContentValues = false;
};

}  // namespace zarn::kit
