// A rectangle of a window that draws itself and handles events: the base of every control and
// custom view. Each view is backed by one toolkit widget; the kit keeps the original coordinate
// model (frames in the superview's bounds coordinates, y up unless the view is flipped). Views are
// made with std::make_shared and used on the main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/graphics/Geometry.h"
#include "platform/appkit/views/Responder.h"
#include "platform/appkit/views/ViewGeometry.h"
#include "platform/foundation/Value.h"

namespace zarn::kit {

class Window;
class ScrollView;

// Autoresizing mask bits, in the superview's coordinates (MinYMargin is the bottom margin under a
// y-up superview, the top margin under a flipped one).
enum AutoresizingMask : unsigned {
    ViewNotSizable = 0,
    ViewMinXMargin = 1,
    ViewWidthSizable = 2,
    ViewMaxXMargin = 4,
    ViewMinYMargin = 8,
    ViewHeightSizable = 16,
    ViewMaxYMargin = 32,
};

using TrackingRectTag = int64_t;

class View : public Responder {
public:
    explicit View(Rect frame = {});
    ~View() override;

    // ---- hierarchy ----
    View* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    // Appends `view` (drawn above the others), first removing it from its old superview.
    void addSubview(const std::shared_ptr<View>& view);
    // Inserts `view` just above or below `relativeTo` (a subview; null: the top or the bottom).
    enum class Place { Below, Above };
    void addSubview(const std::shared_ptr<View>& view, Place place, const View* relativeTo);
    void removeFromSuperview();
    Window* window() const;
    bool isDescendantOf(const View* view) const;
    // The nearest ScrollView among the superviews (null when none).
    ScrollView* enclosingScrollView() const;
    // Called on the view and every subview when the view is about to move to another window
    // (null: none), and after it did.
    virtual void viewWillMoveToWindow(Window* newWindow);
    virtual void viewDidMoveToWindow();
    // Called after a subview was added / before one is removed.
    virtual void didAddSubview(View* subview);
    virtual void willRemoveSubview(View* subview);

    // Whether a click into an inactive window also acts (it is delivered either way).
    virtual bool acceptsFirstMouse(const Event* event) {
        (void)event;
        return false;
    }

    // -1 unless a subclass answers otherwise (controls).
    virtual int tag() const { return -1; }
    // This view or the first descendant (depth first) with `tag`.
    View* viewWithTag(int tag);

    // ---- geometry ----
    Rect frame() const { return m_frame; }
    virtual void setFrame(const Rect& frame);
    void setFrameOrigin(Point origin);
    void setFrameSize(Size size);
    // Origin (0, 0) except for a clip view (the scroll position); size = frame size.
    Rect bounds() const { return Rect{m_boundsOrigin, m_frame.size}; }
    void setBoundsOrigin(Point origin);
    // Whether y grows downwards. Asked at every paint and placement; a view whose answer changes
    // while it has subviews calls flippednessChanged().
    virtual bool isFlipped() const { return false; }
    void flippednessChanged();

    // Conversions; a null view means the window's coordinates (y-up from the content view's
    // bottom-left). Exact (fractions kept).
    Point convertPoint(Point p, const View* fromView) const;
    Point convertPointToView(Point p, const View* toView) const;
    Rect convertRect(const Rect& r, const View* fromView) const;
    Rect convertRectToView(const Rect& r, const View* toView) const;
    Size convertSize(Size s, const View* fromView) const;
    // The part of the bounds not clipped away by superviews (empty when off-window or hidden).
    Rect visibleRect() const;

    // ---- autoresizing ----
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool on) { m_autoresizesSubviews = on; }
    // Applies each subview's mask after this view's size changed from oldSize.
    virtual void resizeSubviewsWithOldSize(Size oldSize);
    // Applies this view's mask after its superview's size changed from oldSuperviewSize.
    virtual void resizeWithOldSuperviewSize(Size oldSuperviewSize);

    // Notices "NSViewFrameDidChangeNotification" / "NSViewBoundsDidChangeNotification" (object:
    // this view) when enabled (the default).
    bool postsFrameChangedNotifications() const { return m_postsFrameChanged; }
    void setPostsFrameChangedNotifications(bool on) { m_postsFrameChanged = on; }
    bool postsBoundsChangedNotifications() const { return m_postsBoundsChanged; }
    void setPostsBoundsChangedNotifications(bool on) { m_postsBoundsChanged = on; }

    // ---- visibility, hit testing, tool tips ----
    bool isHidden() const { return m_hidden; }
    virtual void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    // The deepest visible view under p (p in the superview's coordinates), this view included;
    // null when p is outside.
    virtual View* hitTest(Point p);
    const std::string& toolTip() const { return m_toolTip; }
    void setToolTip(const std::string& text);

    // ---- drawing ----
    // Draws the part `dirtyRect` (bounds coordinates) through GraphicsContext::current().
    virtual void drawRect(const Rect& dirtyRect);
    // Marks the whole bounds (or nothing: false clears the record only) for redrawing.
    void setNeedsDisplay(bool flag);
    // Marks r (bounds coordinates) for redrawing on the next paint.
    void setNeedsDisplayInRect(const Rect& r);
    // True while a redraw is pending; dirtyRects() are the rectangles asked for since the last
    // paint (cleared when the view paints).
    bool needsDisplay() const { return !m_dirty.empty(); }
    const std::vector<Rect>& dirtyRects() const { return m_dirty; }
    // Paints now what is pending in this view and its subviews.
    void displayIfNeeded();
    // Paints the whole view now.
    void display();
    // True when drawing is done by a subclass that fills its whole bounds (lets the toolkit skip
    // what is underneath).
    virtual bool isOpaque() const { return false; }
    // Whether this view's paint also draws every view under it, with its one painter, instead of
    // each of their widgets painting itself: the toolkit's work per widget (paint event, painter,
    // clip) is most of what many small views cost. The views under it keep their widgets for
    // input, hit testing and tool tips; their redraw requests, moves and visibility changes
    // repaint this view's area. For views with plain views under them only (no scroll views).
    bool paintsSubviews() const { return m_paintsSubviews; }
    void setPaintsSubviews(bool on);
    // Inside drawRect a no-op (the context is already current); elsewhere false (drawing outside
    // a paint is dropped).
    bool lockFocus();
    void unlockFocus() {}

    // ---- tracking rectangles ----
    // `rect` in this view's coordinates; `owner` gets mouseEntered/mouseExited with the tag and
    // userData. The owner must outlive the rectangle or remove it (it is not retained; an owner
    // managed by shared_ptr that is gone is skipped). assumeInside starts the rectangle inside.
    TrackingRectTag addTrackingRect(const Rect& rect, Responder* owner, Value userData, bool assumeInside);
    // Removes without sending anything; harmless for an unknown tag.
    void removeTrackingRect(TrackingRectTag tag);

    Responder* nextResponder() const override;

    struct Impl;
    Impl& impl() const { return *m_impl; }

protected:
    // Subclasses backed by another widget kind (scroll views) set impl().widget, then call
    // widgetReady().
    enum class Backing { Plain, Custom };
    View(Rect frame, Backing backing);
    void widgetReady();
    // Re-places the subviews' widgets (after a bounds or flippedness change).
    void placeSubviews();

private:
    friend class Window;
    friend class ScrollView;
    friend class ClipView;
    friend struct ViewAccess;
    void setWindowRecursive(Window* window);
    void notifyWillMoveToWindow(Window* window);
    void notifyDidMoveToWindow();
    // Sets the widget's geometry from the frame; true when its size or remainder changed.
    bool placeWidget();
    void detachFromSuperview();
    bool isClipOfScrollView() const;
    geometry::ViewTransform parentTransform() const;
    Point toWindow(Point p) const;
    Point fromWindow(Point p) const;

    std::unique_ptr<Impl> m_impl;
    View* m_superview = nullptr;
    Window* m_window = nullptr;
    std::vector<std::shared_ptr<View>> m_subviews;
    Rect m_frame;
    Point m_boundsOrigin;
    unsigned m_autoresizingMask = ViewNotSizable;
    bool m_autoresizesSubviews = true;
    bool m_hidden = false;
    bool m_postsFrameChanged = true;
    bool m_postsBoundsChanged = true;
    bool m_lastFlipped = false;
    bool m_paintsSubviews = false;
    std::string m_toolTip;
    std::vector<Rect> m_dirty;
};

}  // namespace zarn::kit
