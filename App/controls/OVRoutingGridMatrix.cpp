/*
 * Draws a grid of check cells and keeps its checks and highlights consistent as the user clicks
 * and hovers. A cell that is clicked, or a control the pointer enters, posts a notice carrying the
 * cell; the grid's handlers look that cell up in m_cellIndex, adjust the others, then post a
 * second notice with the position. Cells are kept by stored row, counted from the bottom, while
 * most public calls and the second notices count rows from the top, and storedRowOf converts
 * either way. configureWithRows must have run before there are cells to act on.
 */
#include "App/controls/OVRoutingGridMatrix.h"

#include <algorithm>
#include <cmath>

#include "App/controls/OVUtilitiesViews.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Path.h"
#include "platform/appkit/graphics/Text.h"
#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"

using namespace zarn::kit;

namespace {
// Shared by all grids and cell controls, and read only when a view has moved to a window: turning
// it off leaves rectangles already installed in place.
bool g_cellsTrackPointer = true;
}  // namespace

// ---- cell ----

OVRoutingGridCell::OVRoutingGridCell() { setEnabled(true); }

// Changes the look only and posts nothing, so the grid can set and clear checks from code without
// causing click notices.
void OVRoutingGridCell::setOn(bool on) {
    if (m_on == on) return;
    m_on = on;
    markNeedsDisplay();
}

void OVRoutingGridCell::setFillGray(bool gray) {
    if (m_fillGray == gray) return;
    m_fillGray = gray;
    markNeedsDisplay();
}

void OVRoutingGridCell::setHighlightOn(bool on) {
    if (m_highlightOn == on) return;
    m_highlightOn = on;
    markNeedsDisplay();
}

// Returning false for an invalid cell refuses the press from the start.
bool OVRoutingGridCell::startTrackingAt(Point, View&) { return m_valid; }

// Checks validity again, since setValid may be called between the press and the release.
bool OVRoutingGridCell::continueTracking(Point last, Point p, View& controlView) {
    if (!m_valid) return false;
    return ActionCell::continueTracking(last, p, controlView);
}

// A click only ever turns the cell on: clicking a checked cell leaves it on and posts the notice
// again. When tracking ends without the mouse being up, nothing is checked or posted, but the base
// class is still told.
void OVRoutingGridCell::stopTracking(Point last, Point p, View& controlView, bool mouseIsUp) {
    if (!m_valid) return;
    if (mouseIsUp) {
        setOn(true);
        NotificationCenter::defaultCenter().post(kOVRoutingGridCellClicked, Value(shared_from_this()));
    }
    ActionCell::stopTracking(last, p, controlView, mouseIsUp);
}

// Paints in layers: grey for an invalid cell, otherwise the check or the stripe fill with the edge
// lines on top, and last the highlight. The translation puts the frame's lower left corner at (0,
// 0), so everything below uses cell-local coordinates.
void OVRoutingGridCell::drawInteriorWithFrame(const Rect& frame, View&) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    g->save();
    g->translate(frame.minX(), frame.minY());
    const double w = frame.width(), h = frame.height();
    const Rect f{0, 0, w, h};
    if (!m_valid) {
        g->setFillColor(Color::gray8(214));
        g->fillRect(f);
    } else {
        if (m_on) {
            g->save();
            // Leaves one point free at the bottom and the right for the edge lines. The inner save
            // and restore confine this clip to the gradients; without them it would also cut the
            // marker, the edges and the highlight.
            g->clipToRect(Rect{0, 1, w - 1, h - 1});
            // For a 44 by 20 cell midX is 21.5 and midY 10.5, so the upper gradient runs from 20
            // down to 10.5 and the lower from 10.5 to 1. They share the colour at midY, so no seam
            // shows there.
            const double midX = (w - 1) / 2, midY = 1 + (h - 1) / 2;
            g->drawLinearGradient(kTopGradient, Point{midX, h}, Point{midX, midY});
            g->drawLinearGradient(kBottomGradient, Point{midX, midY}, Point{midX, 1});
            g->restore();
            TextAttributes a;
            a.font = zarn::model::OVUtilitiesViews::OVFontWithName("Lucida Grande Bold", 12);
            a.color = Color::white(1);
            const double textWidth = boundingRectWithSize(m_marker, Size{w, h}, a).width();
            // Rounding keeps the marker from landing on an arbitrary fraction: a text 8.3 wide
            // counts as 8 and starts at (44 - 8) / 2 = 18. The 12 in the height is the font size,
            // giving 4 in a 20 point cell.
            g->drawText(m_marker, Point{std::round((w - std::round(textWidth)) / 2), (h - 12) / 2}, a);
        } else {
            g->setFillColor(m_fillGray ? Color::gray8(243) : Color::white(1));
            g->fillRect(f);
        }
        // The bottom and right edges: the lines between cells.
        Path edge;
        edge.moveTo(Point{0, 0});
        edge.lineTo(Point{w, 0});
        edge.lineTo(Point{w, h});
        // The stroke is centred on the cell's border, so one of its 2 points falls inside, on the
        // strip the gradient's clip left free.
        g->setLineWidth(2);
        g->setStrokeColor(Color::gray8(230));
        g->strokePath(edge);
    }
    // Drawn last and translucent, so the check or fill shows through. Invalid cells are lit too.
    if (m_highlightOn) {
        g->setFillColor(kHighlightColor);
        g->fillRect(f);
    }
    g->restore();
}

// ---- control ----

OVRoutingGridControl::~OVRoutingGridControl() {
    // Tag 0 stands for no installed rectangle, here and in the grid.
    if (m_trackingTag) removeTrackingRect(m_trackingTag);
}

void OVRoutingGridControl::setTracksPointerForTesting(bool on) { g_cellsTrackPointer = on; }

// On a move straight from one window to another, the rectangle is removed while window() is still
// the old one, and the tag is zeroed so that viewDidMoveToWindow does not remove it a second time.
void OVRoutingGridControl::viewWillMoveToWindow(Window* newWindow) {
    if (newWindow && window() && m_trackingTag) {
        removeTrackingRect(m_trackingTag);
        m_trackingTag = 0;
    }
    Control::viewWillMoveToWindow(newWindow);
}

void OVRoutingGridControl::viewDidMoveToWindow() {
    Control::viewDidMoveToWindow();
    if (m_trackingTag) removeTrackingRect(m_trackingTag);
    m_trackingTag = 0;
    if (window() && g_cellsTrackPointer) m_trackingTag = addTrackingRect(bounds(), this, Value(), false);
}

// Lights its own cell at once; the grid's handler then recomputes every cell's highlight, which
// also puts out the previous row and column. That is why leaving a single cell needs no work.
void OVRoutingGridControl::mouseEntered(Event&) {
    OVRoutingGridCell* c = gridCell();
    c->setHighlightOn(true);
    NotificationCenter::defaultCenter().post(kOVHighlightOn, Value(c->shared_from_this()));
}

// ---- matrix ----

OVRoutingGridMatrix::OVRoutingGridMatrix(Rect frame) : View(frame) {
    // Only a capacity hint: larger grids grow past 64 rows, and the same holds for the columns in
    // newControlAtRow.
    m_rowArray.reserve(64);
    auto& center = NotificationCenter::defaultCenter();
    // The observers name no sender, so cells of other grids can reach these handlers too; locate
    // turns them away.
    m_clickToken = center.addObserver(std::string(kOVRoutingGridCellClicked), Value(),
                                      [this](const Notification& n) { onRoutingCellClicked(n); });
    m_highlightToken = center.addObserver(std::string(kOVHighlightOn), Value(),
                                          [this](const Notification& n) { onRoutingCellHighlightOn(n); });
}

OVRoutingGridMatrix::~OVRoutingGridMatrix() {
    // The observer lambdas hold a raw this, so the tokens are given up before the rest of the grid
    // is torn down.
    m_clickToken.reset();
    m_highlightToken.reset();
    if (m_trackingTag) removeTrackingRect(m_trackingTag);
}

// The index must be emptied together with the controls: its keys are raw cell pointers, and a
// leftover one could match a new cell made at the same address.
void OVRoutingGridMatrix::clearMatrix() {
    for (auto& row : m_rowArray)
        for (auto& control : row) control->removeFromSuperview();
    m_rowArray.clear();
    m_cellIndex.clear();
}

void OVRoutingGridMatrix::configureWithRows(unsigned rows, unsigned columns, bool constrainToRows) {
    if (rows == 0 || columns == 0) return;
    clearMatrix();
    // The counts and the constraint are set before any cell is made, because newControlAtRow uses
    // storedRowOf and m_constrainToRows to choose the stripes.
    m_rowCount = rows;
    m_columnCount = columns;
    m_constrainToRows = constrainToRows;
    for (unsigned i = 0; i < rows; ++i)
        for (unsigned j = 0; j < columns; ++j) newControlAtRow(i, j);
}

Rect OVRoutingGridMatrix::getControlFrameForRow(unsigned storedRow, unsigned column) const {
    const Size s = standardControlSize();
    return Rect{horizontalOffsetForColumn(column), verticalOffsetForRow(storedRow), s.width, s.height};
}

// Must be called with columns in ascending order for each row: the control is appended, so its
// place in the vector is its column, and m_cellIndex records the same pair.
void OVRoutingGridMatrix::newControlAtRow(unsigned storedRow, unsigned column) {
    auto control = std::make_shared<OVRoutingGridControl>(getControlFrameForRow(storedRow, column));
    OVRoutingGridCell* cell = control->gridCell();
    // Stripes run across the direction that holds one check.
    const bool gray = m_constrainToRows ? (storedRowOf(storedRow) % 2 == 0) : (column % 2 == 0);
    cell->setFillGray(gray);
    while (m_rowArray.size() <= storedRow) {
        m_rowArray.emplace_back();
        m_rowArray.back().reserve(64);
    }
    m_rowArray[storedRow].push_back(control);
    m_cellIndex[cell] = {storedRow, column};
    addSubview(control);
}

// Gives the stored row, unlike locate, which gives the row from the top: in a 4-row grid the top
// row is 3 here and 0 there.
std::pair<double, double> OVRoutingGridMatrix::getRowColumnForCell(const Cell* cell) const {
    auto it = m_cellIndex.find(cell);
    if (it == m_cellIndex.end()) return {-1, -1};
    return {double(it->second.first), double(it->second.second)};
}

// Tests against the vectors themselves rather than the counts, so a position not yet filled while
// the grid is being configured gives null.
std::shared_ptr<OVRoutingGridControl> OVRoutingGridMatrix::controlAt(unsigned storedRow, unsigned column) const {
    if (storedRow >= m_rowArray.size() || column >= m_rowArray[storedRow].size()) return nullptr;
    return m_rowArray[storedRow][column];
}

OVRoutingGridCell* OVRoutingGridMatrix::cellAt(unsigned storedRow, unsigned column) const {
    auto c = controlAt(storedRow, column);
    return c ? c->gridCell() : nullptr;
}

OVRoutingGridCell* OVRoutingGridMatrix::cellAtDisplayRow(unsigned row, unsigned column) const {
    // The range test has to come before storedRowOf, whose unsigned subtraction would wrap for a
    // row past the end. With an empty grid every row is refused here.
    if (row >= m_rowCount || column >= m_columnCount) return nullptr;
    return cellAt(storedRowOf(row), column);
}

// Turns the cell on and the rest of its constrained line off, leaving other lines alone. In a grid
// of 4 rows and 3 columns held to rows, checking (1, 2) sets stored cell (2, 2) and clears (2, 0)
// and (2, 1).
void OVRoutingGridMatrix::checkCellAtRow(unsigned row, unsigned column) {
    if (row >= m_rowCount || column >= m_columnCount) return;
    const unsigned stored = storedRowOf(row);
    for (unsigned i = 0; i < m_rowCount; ++i)
        for (unsigned j = 0; j < m_columnCount; ++j) {
            OVRoutingGridCell* c = cellAt(i, j);
            if (!c) continue;
            if (i == stored && j == column)
                c->setOn(true);
            else if (m_constrainToRows ? i == stored : j == column)
                c->setOn(false);
        }
}

void OVRoutingGridMatrix::uncheckCellAtRow(unsigned row, unsigned column) {
    if (OVRoutingGridCell* c = cellAtDisplayRow(row, column)) c->setOn(false);
}

void OVRoutingGridMatrix::uncheckCellsOnRow(unsigned row) {
    if (row >= m_rowCount) return;
    for (unsigned j = 0; j < m_columnCount; ++j)
        if (OVRoutingGridCell* c = cellAt(storedRowOf(row), j)) c->setOn(false);
}

void OVRoutingGridMatrix::uncheckCellsOnColumn(unsigned column) {
    if (column >= m_columnCount) return;
    for (unsigned i = 0; i < m_rowCount; ++i)
        if (OVRoutingGridCell* c = cellAt(i, column)) c->setOn(false);
}

// Every cell gets a value, not just those of the row, so an earlier highlight elsewhere goes out
// in the same pass. The setter skips cells that do not change, which avoids needless redrawing.
void OVRoutingGridMatrix::highlightCellsIntersectingRow(unsigned row) {
    if (row >= m_rowCount) return;
    const unsigned stored = storedRowOf(row);
    for (unsigned i = 0; i < m_rowCount; ++i)
        for (unsigned j = 0; j < m_columnCount; ++j)
            if (OVRoutingGridCell* c = cellAt(i, j)) c->setHighlightOn(i == stored);
}

void OVRoutingGridMatrix::highlightCellsIntersectingColumn(unsigned column) {
    if (column >= m_columnCount) return;
    for (unsigned i = 0; i < m_rowCount; ++i)
        for (unsigned j = 0; j < m_columnCount; ++j)
            if (OVRoutingGridCell* c = cellAt(i, j)) c->setHighlightOn(j == column);
}

void OVRoutingGridMatrix::unhighlightAllCells() {
    if (m_rowCount == 0 || m_columnCount == 0) return;
    for (auto& row : m_rowArray)
        for (auto& control : row) control->gridCell()->setHighlightOn(false);
}

// Takes a stored row, unlike the range version below, which converts before calling it.
void OVRoutingGridMatrix::validateCellAtRow(unsigned storedRow, unsigned column, bool valid) {
    if (OVRoutingGridCell* c = cellAt(storedRow, column)) c->setValid(valid);
}

void OVRoutingGridMatrix::validateCellsFromRow(unsigned row1, unsigned column1, unsigned row2, unsigned column2,
                                               bool valid) {
    if (m_rowCount == 0 || m_columnCount == 0 || row1 > row2 || column1 > column2) return;
    if (row1 >= m_rowCount || column1 >= m_columnCount) return;
    // Clipping must precede the conversion, or a row2 past the end would wrap in storedRowOf.
    row2 = std::min(row2, m_rowCount - 1);
    column2 = std::min(column2, m_columnCount - 1);
    // Converting reverses the order, so the loop starts from row2: display rows 1 to 2 of 4 become
    // stored rows 1 to 2, and display rows 0 to 1 become 2 to 3.
    for (unsigned i = storedRowOf(row2); i <= storedRowOf(row1); ++i)
        for (unsigned j = column1; j <= column2; ++j) validateCellAtRow(i, j, valid);
}

// Leaves both outputs untouched when it fails, which happens for a value that is no object, an
// object that is no routing cell, or a cell of another grid.
bool OVRoutingGridMatrix::locate(const Value& object, unsigned& displayRow, unsigned& column) const {
    if (!object.isObject()) return false;
    auto* cell = dynamic_cast<const OVRoutingGridCell*>(object.asObject().get());
    if (!cell) return false;
    auto it = m_cellIndex.find(cell);
    if (it == m_cellIndex.end()) return false;
    displayRow = storedRowOf(it->second.first);
    column = it->second.second;
    return true;
}

void OVRoutingGridMatrix::post(const char* name, unsigned displayRow, unsigned column) {
    // Needs the grid to be owned by a shared_ptr. The payload holds a strong reference, so the
    // grid lives at least as long as anyone keeps the location.
    auto self = std::static_pointer_cast<OVRoutingGridMatrix>(shared_from_this());
    auto location = std::make_shared<OVRoutingGridCellLocation>(Point{double(displayRow), double(column)}, self);
    NotificationCenter::defaultCenter().post(name, Value(location));
}

void OVRoutingGridMatrix::onRoutingCellClicked(const Notification& n) {
    unsigned row = 0, column = 0;
    if (!locate(n.object, row, column)) return;
    const unsigned stored = storedRowOf(row);
    for (unsigned i = 0; i < m_rowCount; ++i)
        for (unsigned j = 0; j < m_columnCount; ++j) {
            // The clicked cell has already turned itself on in stopTracking, so it is passed over
            // and only its rivals are cleared.
            if (i == stored && j == column) continue;
            if (m_constrainToRows ? i == stored : j == column)
                if (OVRoutingGridCell* c = cellAt(i, j)) c->setOn(false);
        }
    // Posted after the clearing, so observers find at most the clicked cell checked on its line.
    post(kOVCellClicked, row, column);
}

void OVRoutingGridMatrix::onRoutingCellHighlightOn(const Notification& n) {
    unsigned row = 0, column = 0;
    if (!locate(n.object, row, column)) return;
    const unsigned stored = storedRowOf(row);
    for (unsigned i = 0; i < m_rowCount; ++i)
        for (unsigned j = 0; j < m_columnCount; ++j)
            if (OVRoutingGridCell* c = cellAt(i, j)) c->setHighlightOn(i == stored || j == column);
    post(kOVCellHighlighted, row, column);
}

// With a cell given, only the line that holds one check goes dark; the other arm of the cross
// stays lit.
void OVRoutingGridMatrix::onRoutingCellHighlightOff(const Notification& n) {
    if (n.object.isNil()) {
        unhighlightAllCells();
        return;
    }
    unsigned row = 0, column = 0;
    if (!locate(n.object, row, column)) return;
    const unsigned stored = storedRowOf(row);
    for (unsigned i = 0; i < m_rowCount; ++i)
        for (unsigned j = 0; j < m_columnCount; ++j)
            if (m_constrainToRows ? i == stored : j == column)
                if (OVRoutingGridCell* c = cellAt(i, j)) c->setHighlightOn(false);
}

void OVRoutingGridMatrix::viewWillMoveToWindow(Window* newWindow) {
    if (newWindow && window() && m_trackingTag) {
        removeTrackingRect(m_trackingTag);
        m_trackingTag = 0;
    }
    View::viewWillMoveToWindow(newWindow);
}

void OVRoutingGridMatrix::viewDidMoveToWindow() {
    View::viewDidMoveToWindow();
    // Any tag still held, as after leaving a window, is dropped before a new rectangle is added,
    // so a grid keeps at most one.
    if (m_trackingTag) removeTrackingRect(m_trackingTag);
    m_trackingTag = 0;
    if (window() && g_cellsTrackPointer) m_trackingTag = addTrackingRect(bounds(), this, Value(), false);
}

// The grid's rectangle spans all its cells, so moving between cells does not come here; only
// leaving the grid puts the lights out.
void OVRoutingGridMatrix::mouseExited(Event&) { unhighlightAllCells(); }
