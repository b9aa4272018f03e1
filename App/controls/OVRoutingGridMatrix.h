// The routing grid: a matrix of check cells, one check per row (or per column) kept inside it,
// the row and column under the pointer lit, clicks and hovers told through notices. It knows
// nothing of channels; the routing rows turn its notices into routes. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/appkit/controls/Control.h"
#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/views/View.h"
#include "platform/foundation/NotificationCenter.h"

class OVRoutingGridMatrix;

// Posted by a cell (object: the cell) when a click ends on it, and by a cell control (object: its
// cell) when the pointer enters it.
inline constexpr const char* kOVRoutingGridCellClicked = "ovRoutingGridCellClicked";
inline constexpr const char* kOVHighlightOn = "ovHighlightOn";
// Posted by a grid (object: an OVRoutingGridCellLocation) after a click or a hover on one of its cells.
inline constexpr const char* kOVCellClicked = "ovCellClicked";
inline constexpr const char* kOVCellHighlighted = "ovCellHighlighted";
// Posted by a routing row view (no object) when the pointer leaves its grids.
inline constexpr const char* kOVHighlightOff = "ovHighlightOff";

class OVRoutingGridCell : public zarn::kit::ActionCell {
public:
    OVRoutingGridCell();

    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool isValid() const { return m_valid; }
    // Stores only: an invalid cell shows it at its next drawing.
    void setValid(bool valid) { m_valid = valid; }
    bool fillGray() const { return m_fillGray; }
    void setFillGray(bool gray);
    bool highlightOn() const { return m_highlightOn; }
    void setHighlightOn(bool on);
    const std::string& marker() const { return m_marker; }

    bool startTrackingAt(zarn::kit::Point p, zarn::kit::View& controlView) override;
    bool continueTracking(zarn::kit::Point last, zarn::kit::Point p, zarn::kit::View& controlView) override;
    // A valid cell released with the pointer on it checks itself and posts kOVRoutingGridCellClicked.
    void stopTracking(zarn::kit::Point last, zarn::kit::Point p, zarn::kit::View& controlView, bool mouseIsUp) override;
    void drawInteriorWithFrame(const zarn::kit::Rect& frame, zarn::kit::View& controlView) override;

    static constexpr zarn::kit::Gradient kTopGradient{zarn::kit::Color::rgb8(160, 161, 162),
                                                      zarn::kit::Color::rgb8(146, 148, 149)};
    static constexpr zarn::kit::Gradient kBottomGradient{zarn::kit::Color::rgb8(146, 148, 149),
                                                         zarn::kit::Color::rgb8(104, 105, 108)};
    static constexpr zarn::kit::Color kHighlightColor = zarn::kit::Color::rgb8(187, 143, 251, 0.3);

private:
    bool m_on = false;
    bool m_valid = true;
    bool m_fillGray = false;
    bool m_highlightOn = false;
    std::string m_marker = "X";
};

// One grid position: a control showing an OVRoutingGridCell, with a tracking rectangle over
// itself that lights its cell and tells the grid when the pointer enters.
class OVRoutingGridControl : public zarn::kit::Control {
public:
    using Control::Control;
    ~OVRoutingGridControl() override;
    OVRoutingGridCell* gridCell() const { return static_cast<OVRoutingGridCell*>(cell()); }

    bool acceptsFirstResponder() override { return true; }
    bool acceptsFirstMouse(const zarn::kit::Event*) override { return true; }
    void viewWillMoveToWindow(zarn::kit::Window* newWindow) override;
    void viewDidMoveToWindow() override;
    void mouseEntered(zarn::kit::Event& event) override;
    void mouseExited(zarn::kit::Event&) override {}

    // Grids and cells that move to a window while this is off install no tracking rectangles (the
    // benchmark's reference grid). On by default.
    static void setTracksPointerForTesting(bool on);

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<OVRoutingGridCell>(); }

private:
    zarn::kit::TrackingRectTag m_trackingTag = 0;
};

// The payload of the grid's notices: x is the row counted from the top, y the column.
class OVRoutingGridCellLocation : public zarn::kit::Object {
public:
    OVRoutingGridCellLocation(zarn::kit::Point location, std::shared_ptr<OVRoutingGridMatrix> matrix)
        : m_location(location), m_matrix(std::move(matrix)) {}
    zarn::kit::Point location() const { return m_location; }
    const std::shared_ptr<OVRoutingGridMatrix>& matrix() const { return m_matrix; }

private:
    zarn::kit::Point m_location;
    std::shared_ptr<OVRoutingGridMatrix> m_matrix;
};

class OVRoutingGridMatrix : public zarn::kit::View {
public:
    explicit OVRoutingGridMatrix(zarn::kit::Rect frame = {});
    ~OVRoutingGridMatrix() override;

    static zarn::kit::Size standardControlSize() { return {44, 20}; }
    static zarn::kit::Rect getFrameForRows(unsigned rows, unsigned columns) {
        return {0, 0, 44.0 * columns, 20.0 * rows};
    }

    // Makes rows x columns cells (stored row 0 at the bottom). A zero count changes nothing; a grid
    // configured again drops its old cells first.
    void configureWithRows(unsigned rows, unsigned columns, bool constrainToRows);
    unsigned rowCount() const { return m_rowCount; }
    unsigned columnCount() const { return m_columnCount; }
    bool constrainedToRows() const { return m_constrainToRows; }

    zarn::kit::Rect getControlFrameForRow(unsigned storedRow, unsigned column) const;
    double horizontalOffsetForColumn(unsigned column) const { return 44.0 * column; }
    double verticalOffsetForRow(unsigned storedRow) const { return 20.0 * storedRow; }
    // (stored row, column) of the control holding `cell`; (-1, -1) when no control of this grid does.
    std::pair<double, double> getRowColumnForCell(const zarn::kit::Cell* cell) const;
    // The control at a stored row and column (null outside the grid).
    std::shared_ptr<OVRoutingGridControl> controlAt(unsigned storedRow, unsigned column) const;
    // The cell at a row counted from the top (null outside the grid).
    OVRoutingGridCell* cellAtDisplayRow(unsigned row, unsigned column) const;

    // Rows here are counted from the top; calls outside the grid change nothing.
    void checkCellAtRow(unsigned row, unsigned column);
    void uncheckCellAtRow(unsigned row, unsigned column);
    void uncheckCellsOnRow(unsigned row);
    void uncheckCellsOnColumn(unsigned column);
    void highlightCellsIntersectingRow(unsigned row);
    void highlightCellsIntersectingColumn(unsigned column);
    void unhighlightAllCells();
    // Stored row index; outside the grid nothing happens.
    void validateCellAtRow(unsigned storedRow, unsigned column, bool valid);
    // Rows counted from the top, both ends included; clipped to the grid, an inverted range does nothing.
    void validateCellsFromRow(unsigned row1, unsigned column1, unsigned row2, unsigned column2, bool valid);

    // The notice handlers.
    void onRoutingCellClicked(const zarn::kit::Notification& n);
    void onRoutingCellHighlightOn(const zarn::kit::Notification& n);
    // No object: every highlight off; a cell of this grid: its row's or column's highlights off.
    void onRoutingCellHighlightOff(const zarn::kit::Notification& n);

    void viewWillMoveToWindow(zarn::kit::Window* newWindow) override;
    void viewDidMoveToWindow() override;
    void mouseEntered(zarn::kit::Event&) override {}
    void mouseExited(zarn::kit::Event& event) override;

private:
    void clearMatrix();
    void newControlAtRow(unsigned storedRow, unsigned column);
    unsigned storedRowOf(unsigned displayRow) const { return m_rowCount - 1 - displayRow; }
    OVRoutingGridCell* cellAt(unsigned storedRow, unsigned column) const;
    // (display row, column) of a cell of this grid, or false.
    bool locate(const zarn::kit::Value& object, unsigned& displayRow, unsigned& column) const;
    void post(const char* name, unsigned displayRow, unsigned column);

    std::vector<std::vector<std::shared_ptr<OVRoutingGridControl>>> m_rowArray;
    std::unordered_map<const zarn::kit::Cell*, std::pair<unsigned, unsigned>> m_cellIndex;
    unsigned m_rowCount = 0;
    unsigned m_columnCount = 0;
    bool m_constrainToRows = true;
    zarn::kit::TrackingRectTag m_trackingTag = 0;
    zarn::kit::ObservationToken m_clickToken;
    zarn::kit::ObservationToken m_highlightToken;
};
