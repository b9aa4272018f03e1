// The matrix.
#include "platform/appkit/controls/Matrix.h"

#include "platform/appkit/controls/Button.h"
#include "platform/appkit/views/Event.h"

#include <algorithm>
#include <cmath>

namespace zarn::kit {

// Lays out a grid of cells, tracks presses on them and keeps one selected position. The grid cells
// are separate from the control's own cell, which supplies the target, the action and the
// control's enabled state. A press is remembered on mouse down and completed on mouse up, which
// updates the states and the selection before the action goes out. Selection and press are stored
// as row and column, with -1 for none, so resizing must check the selection against the new grid.
Matrix::Matrix(Rect frame, MatrixMode mode, size_t rows, size_t columns, CellMaker makeCell)
    : Control(frame), m_make(std::move(makeCell)), m_mode(mode) {
    // This must be settled before renewRows, which calls the maker for each empty place and uses
    // the result without a null test.
    if (!m_make)
        m_make = [] {
            auto c = std::make_shared<ButtonCell>();
            c->setButtonType(ButtonType::Switch);
            return c;
        };
    renewRows(rows, columns);
}

void Matrix::renewRows(size_t rows, size_t columns) {
    std::vector<std::shared_ptr<Cell>> next(rows * columns);
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < columns; ++c) {
            auto& slot = next[r * columns + c];
            // Old and new grids have different strides. Growing from 2 to 3 columns moves the cell
            // at row 1, column 0 from index 2 to index 3.
            if (r < m_rows && c < m_columns) slot = m_cells[r * m_columns + c];
            if (!slot) slot = m_make();
            slot->setControlView(this);
        }
    // Cells that found no place may still be held elsewhere, so they must stop pointing at this
    // matrix. This reads the old list and therefore comes before the swap.
    for (size_t i = 0; i < m_cells.size(); ++i)
        if (std::find(next.begin(), next.end(), m_cells[i]) == next.end()) m_cells[i]->setControlView(nullptr);
    m_cells = std::move(next);
    m_rows = rows;
    m_columns = columns;
    if (m_selRow >= static_cast<long>(rows) || m_selColumn >= static_cast<long>(columns)) m_selRow = m_selColumn = -1;
    setNeedsDisplay(true);
}

void Matrix::setCellSize(Size s) {
    m_cellSize = s;
    setNeedsDisplay(true);
}

void Matrix::setIntercellSpacing(Size s) {
    m_spacing = s;
    setNeedsDisplay(true);
}

std::shared_ptr<Cell> Matrix::cellAtRow(size_t row, size_t column) const {
    if (row >= m_rows || column >= m_columns) return nullptr;
    return m_cells[row * m_columns + column];
}

void Matrix::putCell(std::shared_ptr<Cell> cell, size_t row, size_t column) {
    if (!cell || row >= m_rows || column >= m_columns) return;
    auto& slot = m_cells[row * m_columns + column];
    // Detaching comes first so that putting the same cell back into its place still leaves it
    // attached.
    if (slot) slot->setControlView(nullptr);
    slot = std::move(cell);
    slot->setControlView(this);
    setNeedsDisplay(true);
}

std::shared_ptr<Cell> Matrix::cellWithTag(long tag) const {
    for (const auto& c : m_cells)
        if (c->tag() == tag) return c;
    return nullptr;
}

// Spacing is added after each cell: with the default 18 high cells and a gap of 2, row 2 starts at
// y = 40.
Rect Matrix::cellFrameAtRow(size_t row, size_t column) const {
    return Rect{double(column) * (m_cellSize.width + m_spacing.width), double(row) * (m_cellSize.height + m_spacing.height),
                m_cellSize.width, m_cellSize.height};
}

bool Matrix::getRowColumnForPoint(Point p, size_t& row, size_t& column) const {
    // Negative coordinates must go before the casts, since a negative double has no valid size_t
    // value.
    if (p.x < 0 || p.y < 0) return false;
    const double cw = m_cellSize.width + m_spacing.width, ch = m_cellSize.height + m_spacing.height;
    if (!(cw > 0) || !(ch > 0)) return false;
    const size_t c = static_cast<size_t>(std::floor(p.x / cw)), r = static_cast<size_t>(std::floor(p.y / ch));
    // The division also assigns the gap to a cell: y = 19 with a pitch of 20 gives row 0, whose
    // frame ends at 18. The frame test refuses such points, and row and column stay untouched.
    if (r >= m_rows || c >= m_columns || !cellFrameAtRow(r, c).contains(p)) return false;
    row = r;
    column = c;
    return true;
}

std::shared_ptr<Cell> Matrix::selectedCell() const {
    return m_selRow < 0 ? nullptr : cellAtRow(static_cast<size_t>(m_selRow), static_cast<size_t>(m_selColumn));
}

void Matrix::selectCellAtRow(long row, long column) {
    // A position outside the grid clears the selection instead of keeping the old one.
    if (row < 0 || column < 0 || !cellAtRow(static_cast<size_t>(row), static_cast<size_t>(column))) {
        deselectAllCells();
        return;
    }
    m_selRow = row;
    m_selColumn = column;
    // Radio mode rewrites the state of the whole grid so that one cell is on. List mode only
    // records the position, as the states there are independent.
    if (m_mode == MatrixMode::Radio)
        for (size_t i = 0; i < m_cells.size(); ++i)
            m_cells[i]->setState(i == static_cast<size_t>(row) * m_columns + static_cast<size_t>(column) ? OnState : OffState);
    setNeedsDisplay(true);
}

bool Matrix::selectCellWithTag(long tag) {
    for (size_t i = 0; i < m_cells.size(); ++i)
        if (m_cells[i]->tag() == tag) {
            // Index 5 in a grid of 3 columns is row 1, column 2. A match implies a cell exists, so
            // the column count is not zero.
            selectCellAtRow(static_cast<long>(i / m_columns), static_cast<long>(i % m_columns));
            return true;
        }
    deselectAllCells();
    return false;
}

void Matrix::deselectAllCells() {
    m_selRow = m_selColumn = -1;
    if (m_mode == MatrixMode::Radio)
        for (auto& c : m_cells) c->setState(OffState);
    setNeedsDisplay(true);
}

long Matrix::selectedTag() const {
    auto c = selectedCell();
    return c ? c->tag() : -1;
}

void Matrix::setEnabled(bool e) {
    // The base call does not reach the grid cells, so they are switched one by one.
    Control::setEnabled(e);
    for (auto& c : m_cells) c->setEnabled(e);
}

void Matrix::drawRect(const Rect&) {
    for (size_t r = 0; r < m_rows; ++r)
        for (size_t c = 0; c < m_columns; ++c) {
            auto cell = m_cells[r * m_columns + c];
            if (!cell->isTransparent()) cell->drawWithFrame(cellFrameAtRow(r, c), *this);
        }
}

void Matrix::mouseDown(Event& event) {
    // Clearing first means a refused press leaves nothing for mouseUp to complete.
    m_pressRow = m_pressColumn = -1;
    size_t r = 0, c = 0;
    if (!isEnabled() || !getRowColumnForPoint(convertPoint(event.locationInWindow(), nullptr), r, c)) return;
    if (!m_cells[r * m_columns + c]->isEnabled() || m_cells[r * m_columns + c]->isTransparent()) return;
    m_pressRow = static_cast<long>(r);
    m_pressColumn = static_cast<long>(c);
    m_cells[r * m_columns + c]->setHighlighted(true);
}

void Matrix::mouseUp(Event& event) {
    if (m_pressRow < 0) return;
    // The action may release the last outside reference to this matrix; this one holds it until
    // the method returns.
    auto keep = weak_from_this().lock();
    const long pr = m_pressRow, pc = m_pressColumn;
    // Cleared before the action is sent, so code it runs finds no press pending.
    m_pressRow = m_pressColumn = -1;
    auto cell = cellAtRow(static_cast<size_t>(pr), static_cast<size_t>(pc));
    if (cell) cell->setHighlighted(false);
    size_t r = 0, c = 0;
    // The grid may have shrunk during the press, which makes the cell null. A release on another
    // cell or in a gap cancels the click.
    if (!cell || !getRowColumnForPoint(convertPoint(event.locationInWindow(), nullptr), r, c) ||
        static_cast<long>(r) != pr || static_cast<long>(c) != pc)
        return;
    if (m_mode == MatrixMode::List) cell->setState(cell->state() == OnState ? OffState : OnState);
    // The selection must be set before sendAction, whose write-back reads selectedTag().
    selectCellAtRow(pr, pc);
    (void)sendAction(action(), target());
}

void Matrix::writeBackValueBindings() {
    if (infoForBinding("selectedTag")) writeBack("selectedTag", Value(selectedTag()));
}

BindingSlot Matrix::exposedBinding(std::string_view name) {
    if (name == "selectedTag") {
        BindingSlot slot;
        slot.kind = BindingKind::Value;
        // Nil and a tag no cell has both end with nothing selected. Neither path sends the action.
        slot.apply = [this](const Value& v) {
            if (v.isNilOrNull())
                deselectAllCells();
            else
                (void)selectCellWithTag(static_cast<long>(v.integerValue()));
        };
        slot.current = [this] { return Value(selectedTag()); };
        return slot;
    }
    return Control::exposedBinding(name);
}

}  // namespace zarn::kit
