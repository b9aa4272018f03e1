// A matrix: a grid of cells in one control (radio groups, check-box columns, label and meter
// columns). Flipped: row 0 at the top. A click completed inside one cell selects it (radio mode)
// or toggles it (list mode), then the matrix sends its action. "selectedTag" binds two-way.
#pragma once

#include "platform/appkit/controls/Control.h"

#include <vector>

namespace zarn::kit {

enum class MatrixMode { Radio, List };

class Matrix : public Control {
public:
    using CellMaker = std::function<std::shared_ptr<Cell>()>;
    // `makeCell` makes each new cell (default: a check-box button cell).
    Matrix(Rect frame, MatrixMode mode, size_t rows, size_t columns, CellMaker makeCell = {});
    explicit Matrix(Rect frame = {}) : Matrix(frame, MatrixMode::Radio, 0, 0) {}

    MatrixMode mode() const { return m_mode; }
    void setMode(MatrixMode m) { m_mode = m; }
    size_t numberOfRows() const { return m_rows; }
    size_t numberOfColumns() const { return m_columns; }
    // Rebuilds the grid; existing cells keep their places where the new grid has them.
    void renewRows(size_t rows, size_t columns);
    Size cellSize() const { return m_cellSize; }
    void setCellSize(Size s);
    Size intercellSpacing() const { return m_spacing; }
    void setIntercellSpacing(Size s);

    std::shared_ptr<Cell> cellAtRow(size_t row, size_t column) const;
    void putCell(std::shared_ptr<Cell> cell, size_t row, size_t column);
    std::shared_ptr<Cell> cellWithTag(long tag) const;
    Rect cellFrameAtRow(size_t row, size_t column) const;
    // False when p is on no cell.
    bool getRowColumnForPoint(Point p, size_t& row, size_t& column) const;

    std::shared_ptr<Cell> selectedCell() const;
    long selectedRow() const { return m_selRow; }
    long selectedColumn() const { return m_selColumn; }
    void selectCellAtRow(long row, long column);
    bool selectCellWithTag(long tag);
    void deselectAllCells();
    // The selected cell's tag, or -1.
    long selectedTag() const;

    bool isFlipped() const override { return true; }
    void drawRect(const Rect& dirtyRect) override;
    void mouseDown(Event& event) override;
    void mouseDragged(Event&) override {}
    void mouseUp(Event& event) override;
    void setEnabled(bool e) override;

    BindingSlot exposedBinding(std::string_view name) override;

protected:
    void writeBackValueBindings() override;

private:
    CellMaker m_make;
    MatrixMode m_mode;
    size_t m_rows = 0;
    size_t m_columns = 0;
    std::vector<std::shared_ptr<Cell>> m_cells;  // row-major
    Size m_cellSize{100, 18};
    Size m_spacing{0, 2};
    long m_selRow = -1;
    long m_selColumn = -1;
    long m_pressRow = -1;
    long m_pressColumn = -1;
};

}  // namespace zarn::kit
