// The outline view.
#include "platform/appkit/controls/OutlineView.h"

#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cmath>

namespace zarn::kit {

// Draws a tree controller's rows as an indented list and turns clicks and arrow keys into
// selections. The selection itself lives in the tree controller; the view keeps only an anchor row
// and a cursor row for Shift selections and key moves. Mouse and keys filter rows through the
// delegate with canSelectRow, then call selectRowIndexes, which stores the rows in the tree and
// tells the delegate and the notification center. All rows share one fixed height, so drawing and
// hit testing both find a row by dividing y by kRowHeight.
bool OutlineViewDelegate::shouldSelectItem(OutlineView&, const Value&) { return true; }
void OutlineViewDelegate::willDisplayCell(OutlineView&, Cell&, const Value&) {}
void OutlineViewDelegate::selectionIsChanging(OutlineView&) {}
void OutlineViewDelegate::selectionDidChange(OutlineView&) {}

OutlineView::OutlineView(Rect frame) : View(frame), m_dataCell(std::make_shared<TextFieldCell>()) {}

OutlineView::~OutlineView() = default;

// Drops the old observation tokens before the old tree is let go. A content change needs a full
// reload because the height depends on the row count; a selection change needs only a redraw. A
// null tree is allowed and leaves the view with no rows.
void OutlineView::setTreeController(std::shared_ptr<TreeController> tree) {
    m_contentToken.reset();
    m_selectionToken.reset();
    m_tree = std::move(tree);
    if (m_tree) {
        m_contentToken = m_tree->observe("content", {false, false}, [this](const Change&) { treeChanged(); });
        m_selectionToken = m_tree->observe("selectionIndexPaths", {false, false}, [this](const Change&) { setNeedsDisplay(true); });
    }
    reloadData();
}

void OutlineView::setDisplayKeyPath(std::string k) {
    m_displayKeyPath = std::move(k);
    setNeedsDisplay(true);
}

void OutlineView::setIndentationPerLevel(double i) {
    m_indent = std::max(0.0, i);
    setNeedsDisplay(true);
}

void OutlineView::setDataCell(std::shared_ptr<Cell> c) {
    if (!c) return;
    m_dataCell = std::move(c);
    setNeedsDisplay(true);
}

void OutlineView::treeChanged() { reloadData(); }

void OutlineView::reloadData() {
    // Fill the enclosing clip's height at least, grow with the rows.
    double h = double(numberOfRows()) * kRowHeight;
    // With 3 rows in a clip 200 high the height is 200, not 60; with 15 rows it is 300.
    if (superview()) h = std::max(h, superview()->bounds().height());
    if (frame().height() != h) setFrameSize(Size{frame().width(), h});
    setNeedsDisplay(true);
}

size_t OutlineView::numberOfRows() const { return m_tree ? m_tree->rows().size() : 0; }

Value OutlineView::itemAtRow(long row) const {
    if (row < 0 || static_cast<size_t>(row) >= numberOfRows()) return Value();
    return m_tree->rows()[static_cast<size_t>(row)].object;
}

long OutlineView::rowForItem(const Value& item) const { return m_tree ? m_tree->rowForObject(item) : -1; }

long OutlineView::levelForRow(long row) const {
    if (row < 0 || static_cast<size_t>(row) >= numberOfRows()) return -1;
    return static_cast<long>(m_tree->rows()[static_cast<size_t>(row)].level);
}

Rect OutlineView::rectOfRow(long row) const {
    if (row < 0 || static_cast<size_t>(row) >= numberOfRows()) return Rect{};
    return Rect{0, double(row) * kRowHeight, bounds().width(), kRowHeight};
}

// A row at level 2 with the default indent of 16, in a view 200 wide, gets x 32 and width 168. The
// width stops at 0 when the indent exceeds the view.
Rect OutlineView::frameOfCellAtRow(long row) const {
    Rect r = rectOfRow(row);
    if (r.isEmpty()) return r;
    const double indent = m_indent * double(levelForRow(row));
    r.origin.x += indent;
    r.size.width = std::max(0.0, r.size.width - indent);
    return r;
}

// A y of 45 gives floor(2.25), row 2. The view can be taller than its rows, so a point in the
// space below the last one is checked against the row count and gives -1.
long OutlineView::rowAtPoint(Point p) const {
    if (p.x < 0 || p.x >= bounds().width() || p.y < 0) return -1;
    const long row = static_cast<long>(std::floor(p.y / kRowHeight));
    return static_cast<size_t>(row) < numberOfRows() ? row : -1;
}

IndexSet OutlineView::selectedRowIndexes() const {
    IndexSet s;
    if (m_tree)
        for (size_t r : m_tree->selectedRows()) s.add(r);
    return s;
}

long OutlineView::selectedRow() const {
    if (!m_tree || m_tree->selectedRows().empty()) return -1;
    return static_cast<long>(m_tree->selectedRows().front());
}

// The delegate's shouldSelectItem is not asked here, so callers that need its consent filter
// first. Rows past the end are dropped. The delegate and the notification are told on each call
// with a tree, even if the same rows were already selected.
void OutlineView::selectRowIndexes(const IndexSet& rows, bool extend) {
    if (!m_tree) return;
    IndexSet next = extend ? selectedRowIndexes() : IndexSet();
    next.add(rows);
    std::vector<size_t> list;
    for (size_t r : next.toVector())
        if (r < numberOfRows()) list.push_back(r);
    if (m_delegate) m_delegate->selectionIsChanging(*this);
    (void)m_tree->setSelectedRows(list);
    setNeedsDisplay(true);
    if (m_delegate) m_delegate->selectionDidChange(*this);
    NotificationCenter::defaultCenter().post("NSOutlineViewSelectionDidChangeNotification", Value(weak_from_this().lock()));
}

void OutlineView::deselectAll() { selectRowIndexes(IndexSet(), false); }

void OutlineView::drawRect(const Rect& dirty) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc || !m_tree) return;
    // The delegate may replace the data cell from willDisplayCell; this reference keeps the one in
    // use alive until the loop ends.
    auto keepCell = m_dataCell;
    const IndexSet selected = selectedRowIndexes();
    // Only rows touching the dirty rectangle are drawn: y from 30 to 70 gives rows 1 to 3. Without
    // rows, last is -1 and the loop does not run.
    const long first = std::max(0L, static_cast<long>(std::floor(dirty.minY() / kRowHeight)));
    const long last = std::min(static_cast<long>(numberOfRows()) - 1, static_cast<long>(std::floor(dirty.maxY() / kRowHeight)));
    for (long row = first; row <= last; ++row) {
        if (selected.contains(static_cast<size_t>(row))) {
            gc->setFillColor(Color::rgb8(181, 213, 255));
            gc->fillRect(rectOfRow(row));
        }
        const Value item = itemAtRow(row);
        Value text;
        // An object is read through the key path, a dictionary is asked with the same string, and
        // any other value is its own text.
        if (item.isObject())
            text = item.asObject()->valueForKeyPath(m_displayKeyPath);
        else if (item.isDict())
            text = item.asDict().get(m_displayKeyPath);
        else
            text = item;
        keepCell->setControlView(nullptr);
        keepCell->setObjectValue(text);
        // Asked after the value is set, so the delegate's changes win. One cell serves every row
        // and the loop sets only its control view and value afresh, so a delegate that changes
        // anything else should set it for each row.
        if (m_delegate) m_delegate->willDisplayCell(*this, *keepCell, item);
        // The whole row's height: the cell places its text (and picture) in it.
        keepCell->drawWithFrame(frameOfCellAtRow(row), *this);
    }
}

bool OutlineView::canSelectRow(long row) {
    if (row < 0 || static_cast<size_t>(row) >= numberOfRows()) return false;
    return !m_delegate || m_delegate->shouldSelectItem(*this, itemAtRow(row));
}

// Both ends are included: a = 5 and b = 2 cover rows 2 to 5, and if the delegate refuses row 4 the
// result is 2, 3 and 5.
IndexSet OutlineView::selectableRange(long a, long b) {
    IndexSet rows;
    for (long r = std::min(a, b); r <= std::max(a, b); ++r)
        if (canSelectRow(r)) rows.add(static_cast<size_t>(r));
    return rows;
}

void OutlineView::mouseDown(Event& event) {
    // Delegate and notification handlers run during the selection and could release the view, and
    // the anchor and cursor are written afterwards.
    auto keep = weak_from_this().lock();
    if (Window* w = window()) w->makeFirstResponder(this);
    const long row = rowAtPoint(convertPoint(event.locationInWindow(), nullptr));
    // A click outside the rows gives row -1, which is refused here too, so the selection stays as
    // it was.
    if (!canSelectRow(row)) return;
    const uint64_t mods = event.modifierFlags();
    IndexSet rows;
    rows.add(static_cast<size_t>(row));
    // The anchor survives a reload and may lie past the end of a shorter tree, hence the range
    // check. It stays put here: with anchor 2, a Shift click on 5 selects 2 to 5, and a second on
    // 1 selects 1 to 2.
    if ((mods & ShiftKeyMask) && m_anchorRow >= 0 && static_cast<size_t>(m_anchorRow) < numberOfRows()) {
        selectRowIndexes(selectableRange(m_anchorRow, row), false);
        m_cursorRow = row;
        return;
    }
    if (mods & CommandKeyMask) {
        IndexSet next = selectedRowIndexes();
        if (next.contains(static_cast<size_t>(row)))
            next.remove(static_cast<size_t>(row));
        else
            next.add(static_cast<size_t>(row));
        selectRowIndexes(next, false);
    } else {
        selectRowIndexes(rows, false);
    }
    // Set even when Command has just taken the row out; keyDown then finds the cursor unselected
    // and starts from the selection's edge instead.
    m_anchorRow = m_cursorRow = row;
}

void OutlineView::keyDown(Event& event) {
    auto keep = weak_from_this().lock();
    const std::string& keys = event.charactersIgnoringModifiers();
    const bool up = keys == "\uF700", down = keys == "\uF701";
    if (!up && !down) {
        View::keyDown(event);
        return;
    }
    const long rows = static_cast<long>(numberOfRows());
    if (rows == 0) return;
    const IndexSet selected = selectedRowIndexes();
    const bool extend = (event.modifierFlags() & ShiftKeyMask) != 0 && m_anchorRow >= 0 && m_anchorRow < rows &&
                        !selected.empty();
    // From the row the last move reached (else the selection's edge in the direction of travel),
    // to the next row the delegate accepts; nothing happens at either end.
    long from = m_cursorRow;
    if (from < 0 || from >= rows || !selected.contains(static_cast<size_t>(from)))
        from = selected.empty() ? (up ? rows : -1)
                                  : static_cast<long>(up ? selected.firstIndex() : selected.lastIndex());
    long to = from;
    // Steps at least once, then on past refused rows: Down from 3 with row 4 refused lands on 5.
    // With nothing selected, Up starts from rows and so tries the last row first, while Down
    // starts from -1 and tries row 0.
    do to += up ? -1 : 1;
    while (to >= 0 && to < rows && !canSelectRow(to));
    if (to < 0 || to >= rows) return;
    if (extend) {
        // The range is rebuilt from the anchor, so it can shrink as well as grow: with anchor 2
        // and cursor 4, Shift and Up leave rows 2 and 3.
        selectRowIndexes(selectableRange(m_anchorRow, to), false);
        m_cursorRow = to;
    } else {
        IndexSet one;
        one.add(static_cast<size_t>(to));
        selectRowIndexes(one, false);
        m_anchorRow = m_cursorRow = to;
    }
}

}  // namespace zarn::kit
