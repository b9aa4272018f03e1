// An outline view over a tree controller: every node on its own row, fully expanded, rows 20
// points high from the top (flipped), indented by level, drawn with one data cell; a selection of
// rows the user changes with the mouse (Shift: the range from the anchor row; Command: one row in
// or out) and the Up and Down keys (Shift extends), asking the delegate first.
#pragma once

#include "platform/appkit/controls/Cell.h"
#include "platform/appkit/controls/TreeController.h"
#include "platform/appkit/views/View.h"
#include "platform/foundation/IndexSet.h"

namespace zarn::kit {

class OutlineView;

// Not retained.
class OutlineViewDelegate {
public:
    virtual ~OutlineViewDelegate() = default;
    virtual bool shouldSelectItem(OutlineView& view, const Value& item);
    // Last changes to the data cell before it draws the row of `item`.
    virtual void willDisplayCell(OutlineView& view, Cell& cell, const Value& item);
    virtual void selectionIsChanging(OutlineView& view);
    virtual void selectionDidChange(OutlineView& view);
};

class OutlineView : public View {
public:
    static constexpr double kRowHeight = 20;

    explicit OutlineView(Rect frame = {});
    ~OutlineView() override;

    // The tree shown; the selection is the controller's.
    const std::shared_ptr<TreeController>& treeController() const { return m_tree; }
    void setTreeController(std::shared_ptr<TreeController> tree);
    // The key path of each item that gives the row's text (the column's binding).
    const std::string& displayKeyPath() const { return m_displayKeyPath; }
    void setDisplayKeyPath(std::string k);
    OutlineViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(OutlineViewDelegate* d) { m_delegate = d; }
    double indentationPerLevel() const { return m_indent; }
    void setIndentationPerLevel(double i);
    const std::shared_ptr<Cell>& dataCell() const { return m_dataCell; }
    void setDataCell(std::shared_ptr<Cell> c);

    // Reads the rows again and sizes the view's height to them.
    void reloadData();
    void expandItem(const Value&, bool) {}  // every item is always expanded
    size_t numberOfRows() const;
    Value itemAtRow(long row) const;
    long rowForItem(const Value& item) const;
    long levelForRow(long row) const;
    Rect rectOfRow(long row) const;
    // The cell's frame of a row (indented by its level).
    Rect frameOfCellAtRow(long row) const;
    // -1 outside every row.
    long rowAtPoint(Point p) const;

    IndexSet selectedRowIndexes() const;
    long selectedRow() const;
    // Selects the rows (extend: adds them). The delegate hears the change; shouldSelectItem is
    // asked only for the mouse's selections.
    void selectRowIndexes(const IndexSet& rows, bool extend);
    void deselectAll();

    bool isFlipped() const override { return true; }
    void drawRect(const Rect& dirtyRect) override;
    void mouseDown(Event& event) override;
    bool acceptsFirstResponder() override { return true; }
    void keyDown(Event& event) override;

protected:
    // For subclasses with click rules of their own: where the keys' Shift selections start and the
    // row the keys move on from.
    void setKeyboardAnchor(long anchorRow, long cursorRow) {
        m_anchorRow = anchorRow;
        m_cursorRow = cursorRow;
    }

private:
    void treeChanged();
    bool canSelectRow(long row);
    // The rows from `a` to `b` (either order) the delegate accepts.
    IndexSet selectableRange(long a, long b);

    // Where Shift selections start (the last row chosen without Shift), and the row the last
    // Shift selection reached (the keys move on from it).
    long m_anchorRow = -1;
    long m_cursorRow = -1;

    std::shared_ptr<TreeController> m_tree;
    ObservationToken m_contentToken;
    ObservationToken m_selectionToken;
    std::string m_displayKeyPath = "name";
    OutlineViewDelegate* m_delegate = nullptr;
    std::shared_ptr<Cell> m_dataCell;
    double m_indent = 16;
};

}  // namespace zarn::kit
