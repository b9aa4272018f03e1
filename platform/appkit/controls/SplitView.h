// A split view: subviews side by side (vertical dividers) or stacked, with draggable dividers
// whose range the delegate may narrow. Flipped.
#pragma once

#include "platform/appkit/views/View.h"

namespace zarn::kit {

class SplitView;

// Not retained.
class SplitViewDelegate {
public:
    virtual ~SplitViewDelegate() = default;
    // Lays the subviews out after a resize; false leaves it to the split view (adjustSubviews).
    virtual bool resizeSubviewsWithOldSize(SplitView& splitView, Size oldSize);
    // Narrow the range a divider may be dragged in (coordinates along the split axis).
    virtual double constrainMinCoordinate(SplitView& splitView, double proposedMin, size_t dividerIndex);
    virtual double constrainMaxCoordinate(SplitView& splitView, double proposedMax, size_t dividerIndex);
    virtual void splitViewDidResizeSubviews(SplitView& splitView);
};

class SplitView : public View {
public:
    explicit SplitView(Rect frame = {});

    // True: dividers are vertical, subviews side by side (the default).
    bool isVertical() const { return m_vertical; }
    void setVertical(bool v);
    double dividerThickness() const { return m_thickness; }
    void setDividerThickness(double t);
    SplitViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(SplitViewDelegate* d) { m_delegate = d; }

    // Sizes the subviews to fill the split view along its axis, keeping their proportions.
    void adjustSubviews();
    // Moves divider i to `position` (the leading edge of the divider), clamped to the range the
    // neighbouring subviews and the delegate allow.
    void setPosition(double position, size_t dividerIndex);
    // The divider's rectangle (empty past the last one).
    Rect dividerRect(size_t dividerIndex) const;
    // The divider under p (-1 when none).
    long dividerAt(Point p) const;

    bool isFlipped() const override { return true; }
    void resizeSubviewsWithOldSize(Size oldSize) override;
    void drawRect(const Rect& dirtyRect) override;
    void mouseDown(Event& event) override;
    void mouseDragged(Event& event) override;
    void mouseUp(Event& event) override;

private:
    double along(Point p) const { return m_vertical ? p.x : p.y; }
    double lengthOf(const View& v) const { return m_vertical ? v.frame().width() : v.frame().height(); }
    double startOf(const View& v) const { return m_vertical ? v.frame().minX() : v.frame().minY(); }
    // Lays the subviews along the axis with these lengths.
    void layOut(const std::vector<double>& lengths);

    bool m_vertical = true;
    double m_thickness = 9;
    SplitViewDelegate* m_delegate = nullptr;
    long m_dragging = -1;
    double m_grabOffset = 0;
};

}  // namespace zarn::kit
