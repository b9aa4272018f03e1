// Input events as the views see them: y-up window locations, the platform's modifier flags,
// click counts, characters, wheel deltas and tracking-rectangle data. Event::current() is the
// event being dispatched (or the last one). Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/appkit/graphics/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace zarn::kit {

class View;
class Window;
class Responder;

enum class EventType {
    LeftMouseDown,
    LeftMouseUp,
    LeftMouseDragged,
    RightMouseDown,
    RightMouseUp,
    RightMouseDragged,
    OtherMouseDown,
    OtherMouseUp,
    OtherMouseDragged,
    MouseMoved,
    MouseEntered,
    MouseExited,
    ScrollWheel,
    KeyDown,
    KeyUp,
    FlagsChanged,
};

// Modifier flags (bit values the drawing and tracking code tests for).
enum EventModifierFlags : uint64_t {
    AlphaShiftKeyMask = 1ull << 16,
    ShiftKeyMask = 1ull << 17,
    ControlKeyMask = 1ull << 18,
    AlternateKeyMask = 1ull << 19,  // option
    CommandKeyMask = 1ull << 20,
    DeviceIndependentModifierFlagsMask = 0xffff0000ull,
};

class Event {
public:
    Event() = default;
    // An event of `type` at `locationInWindow` (y-up window coordinates).
    Event(EventType type, Point locationInWindow, uint64_t modifierFlags = 0);

    // The event now being dispatched, else the last one dispatched; null before the first.
    static const Event* current();
    // Makes `event` current (the kit's dispatch does this before every event, consumed ones too).
    static void setCurrent(const Event& event);

    EventType type() const { return m_type; }
    Point locationInWindow() const { return m_location; }
    uint64_t modifierFlags() const { return m_modifiers; }
    int clickCount() const { return m_clickCount; }
    // Typed text ("" for none); without modifiers it is the same as characters here.
    const std::string& characters() const { return m_characters; }
    const std::string& charactersIgnoringModifiers() const { return m_charactersIgnoringModifiers; }
    // The key's code (the toolkit's key number; 0 for none).
    int keyCode() const { return m_keyCode; }
    bool isARepeat() const { return m_repeat; }
    double deltaX() const { return m_deltaX; }
    double deltaY() const { return m_deltaY; }
    // Tracking rectangles: the tag and user data of the rectangle entered or exited.
    int64_t trackingNumber() const { return m_trackingNumber; }
    const Value& userData() const { return m_userData; }
    // The view the event was delivered to (mouse events; null once it is gone), and the window.
    std::shared_ptr<View> targetView() const { return m_target.lock(); }
    Window* window() const;
    // Tracking events: who is told (the rectangle's owner; valid while the event is dispatched).
    Responder* trackingOwner() const { return m_trackingOwner; }

    void setType(EventType t) { m_type = t; }
    void setLocationInWindow(Point p) { m_location = p; }
    void setModifierFlags(uint64_t f) { m_modifiers = f; }
    void setClickCount(int n) { m_clickCount = n; }
    void setCharacters(std::string s, std::string ignoringModifiers) {
        m_characters = std::move(s);
        m_charactersIgnoringModifiers = std::move(ignoringModifiers);
    }
    void setKeyCode(int code) { m_keyCode = code; }
    void setARepeat(bool r) { m_repeat = r; }
    void setDeltas(double dx, double dy) {
        m_deltaX = dx;
        m_deltaY = dy;
    }
    void setTracking(int64_t tag, Value userData, Responder* owner) {
        m_trackingNumber = tag;
        m_userData = std::move(userData);
        m_trackingOwner = owner;
    }
    void setTargetView(const std::shared_ptr<View>& v) { m_target = v; }
    void setWindow(Window* w);

    bool isMouseEvent() const;
    bool isKeyEvent() const { return m_type == EventType::KeyDown || m_type == EventType::KeyUp; }

private:
    EventType m_type = EventType::MouseMoved;
    Point m_location;
    uint64_t m_modifiers = 0;
    int m_clickCount = 0;
    std::string m_characters;
    std::string m_charactersIgnoringModifiers;
    int m_keyCode = 0;
    bool m_repeat = false;
    double m_deltaX = 0;
    double m_deltaY = 0;
    int64_t m_trackingNumber = 0;
    Value m_userData;
    std::weak_ptr<View> m_target;
    std::weak_ptr<Object> m_window;
    Responder* m_trackingOwner = nullptr;
};

// The modifier flags of the current event (0 before any event).
uint64_t currentModifierFlags();
// Read at call time from the current event: Option at a mouse-up, Command during each drag.
bool optionKeyIsDown();
bool commandKeyIsDown();

}  // namespace zarn::kit
