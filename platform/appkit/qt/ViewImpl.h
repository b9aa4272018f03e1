// What a View and a Window hold on the toolkit side, and the widgets behind them (private to the
// kit's Qt half and the testkit).
#pragma once

#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "platform/appkit/views/View.h"
#include "platform/appkit/views/ViewGeometry.h"
#include "platform/appkit/views/Window.h"

namespace zarn::kit {

namespace qt {

// The widget behind a plain view: forwards paint, mouse and wheel events to the kit.
class KitWidget : public QWidget {
public:
    explicit KitWidget(View* view);
    View* view() const { return m_view; }
    void detach() { m_view = nullptr; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    View* m_view;
};

// Common set-up of every view widget: alien, mouse tracking, no focus, not auto-filled.
void prepareViewWidget(QWidget* w);
// The view a widget belongs to (null for toolkit-only widgets).
View* viewForWidget(const QWidget* w);
// Paints `view` into `widget` for the region of `e` (and the subviews it paints, see
// View::setPaintsSubviews).
void paintView(View& view, QWidget& widget, QPaintEvent* e);
// The region's rectangles with those stacked on one another at the same left and right edges
// joined: the toolkit's region cuts every rectangle at the others' top and bottom edges, so a
// tick of sixteen meters' strips comes as hundreds of pieces; joined, one or two a meter.
void joinedColumns(const QRegion& region, std::vector<QRect>& out);
// Marks the widget opaque while its view says so and paints itself: the toolkit then paints
// nothing under it. Not one drawn by another's paint, which has to draw its place. True when it
// was opaque and is no longer.
bool syncOpaque(QWidget& w);
// Asks for `r` (the widget's pixels) to be painted, later or `now`: of the widget itself, or of the
// widget whose paint draws it.
void requestPaint(QWidget* w, const QRect& r, bool now);
// Routes a mouse or wheel event that reached `widget` (a view's widget or the window's own).
void routeMouse(QWidget* widget, QEvent* e);

}  // namespace qt

// Kit-internal access to views' private state from the toolkit side.
struct ViewAccess {
    // Clears the pending-redraw record and re-places subviews when the flippedness changed;
    // answers the flippedness to paint with.
    static bool beginPaint(View& v);
};

struct View::Impl {
    QPointer<QWidget> widget;
    Point remainder;
    struct TrackingRect {
        TrackingRectTag tag;
        Rect rect;
        Responder* owner;
        std::weak_ptr<Object> ownerRef;
        bool ownerShared;
        Value userData;
        bool inside = false;
    };
    std::vector<TrackingRect> tracking;
    bool drawing = false;
    // Whether the view is a plain container (draws nothing of its own): learned at its first
    // paint, as its class never changes.
    enum class Container : uint8_t { Unknown, Yes, No } container = Container::Unknown;

    // User space -> this view's widget pixels.
    geometry::ViewTransform transform(const View& v) const {
        return geometry::ViewTransform{v.bounds().origin, v.frame().height(), remainder, v.isFlipped()};
    }
};

}  // namespace zarn::kit
