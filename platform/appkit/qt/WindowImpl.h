// The toolkit side of a Window: its top-level widget, press routing and tracking-rectangle state
// (private to the kit's Qt half and the testkit).
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"

namespace zarn::kit {

namespace qt {

// Qt modifiers -> the platform's flags: Shift -> shift, Meta -> control, Alt -> option,
// Ctrl -> command.
uint64_t modifierFlagsFromQt(Qt::KeyboardModifiers m);

// A window's top-level widget: paints the background, holds the keyboard focus, reports moves,
// resizes, closes and activation, and receives the mouse where no view is (or while it grabs it).
class WindowWidget : public QWidget {
public:
    explicit WindowWidget(Window* window);
    Window* kitWindow() const { return m_window; }
    void detach() { m_window = nullptr; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    Window* m_window;
};

}  // namespace qt

struct Window::Impl {
    Window* owner = nullptr;
    QPointer<qt::WindowWidget> widget;
    bool settingFrame = false;
    bool wasKey = false;
    // Pixels above the content inside the top-level widget (a menu bar); the frame stays the
    // content rectangle.
    int topInset = 0;
    // The owner's content minimum on the widget, the menu bar's inset added.
    void applyMinimumSize();
    void setTopInset(int inset);

    // The press in progress.
    struct Press {
        bool active = false;
        bool dropped = false;    // sendEvent consumed the down
        bool delivered = false;  // the default sendEvent delivered the down
        bool grabbing = false;   // the window's widget grabs the mouse for a view that left
        Qt::MouseButton button = Qt::NoButton;
        std::shared_ptr<View> view;
        std::function<void(Event&)> capture;
        int clickCount = 1;
    } press;
    // For click counting.
    uint64_t lastDownTime = 0;
    QPointF lastDownPos;
    Qt::MouseButton lastDownButton = Qt::NoButton;
    int lastClickCount = 0;
    Point lastPointer;

    // Tracking rectangles now inside, by tag (installation order).
    std::map<TrackingRectTag, std::weak_ptr<View>> inside;

    void handleMouse(QWidget* receiver, QEvent* e);
    void handleKey(QKeyEvent* e, bool down);
    void dispatch(Event& ev);
    void endPress();
    // Tracking rectangles at pointer p (window coordinates; qtPos the same in widget pixels).
    void updateTracking(Point p, QPoint qtPos, uint64_t modifiers);
    void exitAll(Point p, uint64_t modifiers);
    // A view (or an ancestor of the pressed view) leaves the window or hides mid-press.
    void pressTargetLeaving(View& v);
    // A view leaves the window: its own rectangles stop being inside, silently.
    void forgetViewRects(View& v);
    void noteInside(TrackingRectTag tag, View& v) {
        inside[tag] = std::static_pointer_cast<View>(v.weak_from_this().lock());
    }
    void forgetInside(TrackingRectTag tag) { inside.erase(tag); }
    double height() const;
    void frameChangedByToolkit() { owner->applyFrameFromToolkit(); }
    View* viewAt(QWidget* w) const;
};

}  // namespace zarn::kit
