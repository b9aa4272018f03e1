// The control.
#include "platform/appkit/controls/Control.h"

#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"

#include <map>

namespace zarn::kit {

namespace {
// Joins a view to its cell: values and states are forwarded to the cell, mouse events go to the
// tracker, and the tracker calls back into the tracking methods here, which hand on to the cell.
// The cell is made at first use, from a factory registered for the class or else by makeCell.
// Actions leave through sendAction, which writes the bound value back before it looks for a
// receiver. The factory map is never freed, so it stays usable while static objects are being
// destroyed.
std::map<std::type_index, Control::CellFactory>& cellFactories() {
    static auto* map = new std::map<std::type_index, Control::CellFactory>();
    return *map;
}
}  // namespace

Control::Control(Rect frame) : View(frame) {}

// Others may still share the cell after the control is gone, so its plain pointer back is cleared.
Control::~Control() {
    if (m_cell) m_cell->setControlView(nullptr);
}

// An empty factory removes the entry. Controls that already have their cell keep it.
void Control::setCellFactory(std::type_index controlClass, CellFactory factory) {
    if (factory)
        cellFactories()[controlClass] = std::move(factory);
    else
        cellFactories().erase(controlClass);
}

std::shared_ptr<Cell> Control::makeCell() const { return std::make_shared<ActionCell>(); }

Cell* Control::cell() const { return cellPtr().get(); }

std::shared_ptr<Cell> Control::cellPtr() const {
    // Not done in the constructor, where typeid and makeCell would still see Control instead of
    // the subclass. The lookup matches the exact class, so a subclass of a registered class does
    // not get its factory; a factory that returns null falls back to makeCell.
    if (!m_cell) {
        auto it = cellFactories().find(typeid(*this));
        m_cell = it != cellFactories().end() ? it->second() : nullptr;
        if (!m_cell) m_cell = makeCell();
        m_cell->setControlView(const_cast<Control*>(this));
    }
    return m_cell;
}

void Control::setCell(std::shared_ptr<Cell> cell) {
    if (!cell) return;
    if (m_cell && m_cell != cell) m_cell->setControlView(nullptr);
    // Drops a press in progress, so the new cell gets no drags or up for a press it never started.
    m_tracker.cancel();
    m_cell = std::move(cell);
    m_cell->setControlView(this);
    setNeedsDisplay(true);
}

void Control::setObjectValue(const Value& v) { cell()->setObjectValue(v); }

void Control::setDoubleValue(double v) { cell()->setDoubleValue(v); }

void Control::setIntegerValue(long v) { cell()->setIntegerValue(v); }

void Control::setStringValue(const std::string& s) { cell()->setStringValue(s); }

void Control::setEnabled(bool e) { cell()->setEnabled(e); }

void Control::writeBackValueBindings() {
    if (infoForBinding("value")) writeBack("value", objectValue());
}

bool Control::sendAction(const std::string& action, const std::shared_ptr<Object>& target) {
    // Comes before the write-back, so while a push into this control is under way neither its
    // value nor its action goes out.
    if (PushScope::isPushing(this)) return false;
    // The control may be removed by its own action: keep it for the call.
    auto keep = weak_from_this().lock();
    // Done first so that a receiver reading the bound object finds the new value. It happens even
    // when the action is empty.
    writeBackValueBindings();
    if (action.empty()) return false;
    // With a target set, its answer is final; the responder chain is tried only without one.
    if (target) return target->performAction(action, this);
    Window* w = window();
    // Starts at the window's first responder and stops at the first one that performs the action.
    // A control in no window has nobody to ask and returns false.
    for (Responder* r = w ? w->firstResponder() : nullptr; r; r = r->nextResponder())
        if (r->performAction(action, this)) return true;
    return false;
}

void Control::performClick() {
    if (!isEnabled()) return;
    (void)sendAction(action(), target());
}

Point Control::locationOf(const Event& event) const { return convertPoint(event.locationInWindow(), nullptr); }

void Control::mouseDown(Event& event) {
    // The tracker is a member and may send an action that releases this control or swaps its cell.
    // The two local references keep both alive until the tracker returns.
    auto keep = weak_from_this().lock();
    auto keepCell = cellPtr();
    m_tracker.mouseDown(locationOf(event));
}

void Control::mouseDragged(Event& event) {
    auto keep = weak_from_this().lock();
    auto keepCell = cellPtr();
    m_tracker.mouseDragged(locationOf(event));
}

void Control::mouseUp(Event& event) {
    auto keep = weak_from_this().lock();
    auto keepCell = cellPtr();
    m_tracker.mouseUp(locationOf(event));
}

void Control::drawRect(const Rect&) {
    auto keepCell = cellPtr();
    keepCell->drawWithFrame(bounds(), *this);
}

bool Control::prefersTrackingUntilMouseUp() const { return cell()->prefersTrackingUntilMouseUp(); }

// The plain pointer from cell() is enough here, since the mouse handlers hold the cell during the
// call.
bool Control::startTracking(Point p) { return cell()->startTrackingAt(p, *this); }

bool Control::continueTracking(Point last, Point p) { return cell()->continueTracking(last, p, *this); }

void Control::stopTracking(Point last, Point p, bool mouseIsUp) { cell()->stopTracking(last, p, *this, mouseIsUp); }

void Control::sendTrackedAction() { (void)sendAction(action(), target()); }

// Nil and null both become an empty Value. A subclass can override this to take the value its own
// way, as Button does by setting its state.
void Control::applyBoundValue(const Value& v) {
    if (v.isNilOrNull())
        setObjectValue(Value());
    else
        setObjectValue(v);
}

BindingSlot Control::exposedBinding(std::string_view name) {
    BindingSlot slot;
    if (name == "value") {
        slot.kind = BindingKind::Value;
        // Calls the virtual applyBoundValue, so the subclass's version runs. The slots hold a
        // plain pointer to the control and must not be called after it is gone.
        slot.apply = [this](const Value& v) { applyBoundValue(v); };
        slot.current = [this] { return objectValue(); };
        return slot;
    }
    if (name == "enabled") {
        slot.kind = BindingKind::State;
        slot.apply = [this](const Value& v) { setEnabled(v.boolValue()); };
        slot.current = [this] { return Value(isEnabled()); };
        return slot;
    }
    if (name == "hidden") {
        slot.kind = BindingKind::State;
        slot.apply = [this](const Value& v) { setHidden(v.boolValue()); };
        slot.current = [this] { return Value(isHidden()); };
        return slot;
    }
    return View::exposedBinding(name);
}

}  // namespace zarn::kit
