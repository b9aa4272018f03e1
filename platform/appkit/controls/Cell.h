// A cell: the value, look and press behaviour of a control, drawn into the control's bounds.
// Controls own one cell each; cells hold their control weakly (a plain pointer the control sets).
#pragma once

#include "platform/appkit/controls/Formatter.h"
#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/graphics/Geometry.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/graphics/Path.h"
#include "platform/appkit/graphics/Text.h"
#include "platform/foundation/Object.h"

#include <memory>
#include <string>

namespace zarn::kit {

class View;
class Control;

// A rounded rectangle as a path (the flat looks of the kit's own controls).
Path roundedRectPath(const Rect& r, double radius);

enum CellState { OffState = 0, OnState = 1, MixedState = -1 };

class Cell : public Object {
public:
    Cell();
    explicit Cell(std::string title);

    // The control showing this cell (null until one takes it).
    View* controlView() const { return m_controlView; }
    void setControlView(View* view) { m_controlView = view; }

    // ---- value ----
    const Value& objectValue() const { return m_value; }
    virtual void setObjectValue(const Value& v);
    double doubleValue() const { return m_value.doubleValue(); }
    virtual void setDoubleValue(double v) { setObjectValue(Value(v)); }
    float floatValue() const { return m_value.floatValue(); }
    void setFloatValue(float v) { setDoubleValue(v); }
    int intValue() const { return m_value.intValue(); }
    long integerValue() const { return static_cast<long>(m_value.integerValue()); }
    virtual void setIntegerValue(long v) { setObjectValue(Value(v)); }
    void setIntValue(int v) { setIntegerValue(v); }
    // The value as text, through the formatter when there is one.
    std::string stringValue() const;
    // Through the formatter when there is one (text it refuses leaves the value unchanged).
    virtual void setStringValue(const std::string& s);

    // ---- look ----
    const std::string& title() const { return m_title; }
    virtual void setTitle(std::string t);
    const Font& font() const { return m_font; }
    void setFont(Font f);
    TextAlignment alignment() const { return m_alignment; }
    void setAlignment(TextAlignment a);
    const Image& image() const { return m_image; }
    void setImage(Image image);
    const std::shared_ptr<Formatter>& formatter() const { return m_formatter; }
    void setFormatter(std::shared_ptr<Formatter> f);

    // ---- state ----
    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool e);
    int state() const { return m_state; }
    virtual void setState(int s);
    // A transparent cell draws nothing and takes no click (a matrix's unused rows).
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool t) { m_transparent = t; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool c) { m_continuous = c; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool e) { m_editable = e; }
    long tag() const { return m_tag; }
    void setTag(long t) { m_tag = t; }

    // ---- target and action ----
    std::shared_ptr<Object> target() const { return m_target.lock(); }
    void setTarget(const std::shared_ptr<Object>& t) { m_target = t; }
    const std::string& action() const { return m_action; }
    void setAction(std::string a) { m_action = std::move(a); }
    // Has the control send the cell's action to its target; only when both are set.
    bool sendActionToTarget();

    // ---- tracking (points in the control's coordinates) ----
    virtual bool startTrackingAt(Point p, View& controlView);
    virtual bool continueTracking(Point last, Point p, View& controlView);
    virtual void stopTracking(Point last, Point p, View& controlView, bool mouseIsUp);
    virtual bool prefersTrackingUntilMouseUp() const { return false; }

    // ---- drawing (inside the control's drawRect) ----
    virtual void drawWithFrame(const Rect& frame, View& controlView);
    virtual void drawInteriorWithFrame(const Rect& frame, View& controlView);
    virtual Rect drawingRectForBounds(const Rect& bounds) const { return bounds; }
    virtual Rect titleRectForBounds(const Rect& bounds) const { return bounds; }
    virtual Size cellSize() const;
    // Asks the control to redraw.
    void markNeedsDisplay();

    TextAttributes textAttributes() const;

    // A new cell of this class holding this one's value, look, state, target and action, shown by
    // no control yet. The image, font and formatter are shared with this cell, not duplicated.
    // Classes with fields of their own override it, starting from copyCellStateTo.
    virtual std::shared_ptr<Cell> copy() const;

protected:
    // Copies the fields every cell has into `other`.
    void copyCellStateTo(Cell& other) const;

private:
    View* m_controlView = nullptr;
    Value m_value;
    std::string m_title;
    Font m_font;
    TextAlignment m_alignment = TextAlignment::Left;
    Image m_image;
    std::shared_ptr<Formatter> m_formatter;
    std::weak_ptr<Object> m_target;
    std::string m_action;
    long m_tag = 0;
    int m_state = OffState;
    bool m_enabled = true;
    bool m_highlighted = false;
    bool m_transparent = false;
    bool m_continuous = false;
    bool m_editable = false;
};

// A cell that carries a target and an action of its own (the base of custom control cells).
class ActionCell : public Cell {
public:
    using Cell::Cell;
    std::shared_ptr<Cell> copy() const override;
};

}  // namespace zarn::kit
