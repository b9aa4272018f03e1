// A view that shows a cell and turns presses into its actions: target/action, value accessors,
// the cell tracking of a press, and the value, enabled and hidden bindings.
//
// Echo rule: while a binding pushes into the control, sendAction answers NO without calling
// anyone and write-backs are dropped, so a model value never comes back as an action or a write.
#pragma once

#include "platform/appkit/controls/Cell.h"
#include "platform/appkit/controls/CellTracker.h"
#include "platform/appkit/views/View.h"

#include <functional>
#include <memory>
#include <string>
#include <typeindex>

namespace zarn::kit {

class Control : public View, private TrackingClient {
public:
    explicit Control(Rect frame = {});
    ~Control() override;

    // ---- the cell ----
    using CellFactory = std::function<std::shared_ptr<Cell>()>;
    // The cell a new control of class ControlT gets (that class exactly).
    template <typename ControlT, typename CellT>
    static void setCellClass() {
        setCellFactory(typeid(ControlT), [] { return std::make_shared<CellT>(); });
    }
    static void setCellFactory(std::type_index controlClass, CellFactory factory);
    // Made on first use: the factory set for this class, else makeCell().
    Cell* cell() const;
    std::shared_ptr<Cell> cellPtr() const;
    // Replaces the cell (target, action and value are not carried over).
    void setCell(std::shared_ptr<Cell> cell);

    // ---- value ----
    const Value& objectValue() const { return cell()->objectValue(); }
    virtual void setObjectValue(const Value& v);
    double doubleValue() const { return cell()->doubleValue(); }
    virtual void setDoubleValue(double v);
    float floatValue() const { return cell()->floatValue(); }
    void setFloatValue(float v) { setDoubleValue(v); }
    int intValue() const { return cell()->intValue(); }
    virtual long integerValue() const { return cell()->integerValue(); }
    virtual void setIntegerValue(long v);
    void setIntValue(int v) { setIntegerValue(v); }
    std::string stringValue() const { return cell()->stringValue(); }
    virtual void setStringValue(const std::string& s);

    const std::shared_ptr<Formatter>& formatter() const { return cell()->formatter(); }
    void setFormatter(std::shared_ptr<Formatter> f) { cell()->setFormatter(std::move(f)); }
    const Font& font() const { return cell()->font(); }
    void setFont(Font f) { cell()->setFont(std::move(f)); }
    TextAlignment alignment() const { return cell()->alignment(); }
    void setAlignment(TextAlignment a) { cell()->setAlignment(a); }

    bool isEnabled() const { return cell()->isEnabled(); }
    virtual void setEnabled(bool e);
    int tag() const override { return static_cast<int>(cell()->tag()); }
    void setTag(long t) { cell()->setTag(t); }
    bool isContinuous() const { return cell()->isContinuous(); }
    void setContinuous(bool c) { cell()->setContinuous(c); }

    // ---- target and action ----
    std::shared_ptr<Object> target() const { return cell()->target(); }
    void setTarget(const std::shared_ptr<Object>& t) { cell()->setTarget(t); }
    const std::string& action() const { return cell()->action(); }
    void setAction(std::string a) { cell()->setAction(std::move(a)); }
    // Writes the value bindings back to the model, then sends `action` to `target` (no target: up
    // the first responder's chain). True when someone performed it. While a binding pushes into
    // this control: NO, nothing written, nobody called.
    virtual bool sendAction(const std::string& action, const std::shared_ptr<Object>& target);
    // A click from code: the action is sent as after a completed press.
    virtual void performClick();

    // ---- events and drawing ----
    void mouseDown(Event& event) override;
    void mouseDragged(Event& event) override;
    void mouseUp(Event& event) override;
    void drawRect(const Rect& dirtyRect) override;
    bool acceptsFirstMouse(const Event*) override { return true; }
    bool isTracking() const { return m_tracker.isTracking(); }

    // ---- bindings ----
    // "value" (two-way), "enabled" and "hidden" (state); other names are generic.
    BindingSlot exposedBinding(std::string_view name) override;

protected:
    // The cell a control of this class makes when no factory is set for it.
    virtual std::shared_ptr<Cell> makeCell() const;
    // A value pushed by the "value" binding (Nil empties the control).
    virtual void applyBoundValue(const Value& v);
    // The model writes a user change makes (inside sendAction, before the target is called).
    virtual void writeBackValueBindings();
    // Sliders: the value follows the pointer during a press.
    virtual bool tracksValueWithPointer() const { return false; }
    virtual void trackValueAt(Point) {}

private:
    // TrackingClient
    bool trackingEnabled() const override { return isEnabled(); }
    Rect trackingFrame() const override { return bounds(); }
    bool prefersTrackingUntilMouseUp() const override;
    bool startTracking(Point p) override;
    bool continueTracking(Point last, Point p) override;
    void stopTracking(Point last, Point p, bool mouseIsUp) override;
    void sendTrackedAction() override;
    bool followsPointer() const override { return tracksValueWithPointer(); }
    void followPointer(Point p) override { trackValueAt(p); }

    Point locationOf(const Event& event) const;

    mutable std::shared_ptr<Cell> m_cell;
    CellTracker m_tracker{*this};
};

}  // namespace zarn::kit
