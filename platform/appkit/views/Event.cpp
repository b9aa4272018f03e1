/*
 * Keeps a copy of the latest event in one static slot, from which the modifier queries read;
 * before the first setCurrent they report no modifiers.
 */
#include "platform/appkit/views/Event.h"

#include <optional>

#include "platform/appkit/views/Window.h"

namespace zarn::kit {

namespace {
// Main thread only, as every event.
std::optional<Event>& currentSlot() {
    static std::optional<Event> slot;
    return slot;
}
}  // namespace

Event::Event(EventType type, Point locationInWindow, uint64_t modifierFlags)
    : m_type(type), m_location(locationInWindow), m_modifiers(modifierFlags) {}

const Event* Event::current() {
    auto& slot = currentSlot();
    return slot ? &*slot : nullptr;
}

// Overwrites the copy in place, so a pointer kept from current() shows the new event.
void Event::setCurrent(const Event& event) { currentSlot() = event; }

Window* Event::window() const {
    // The cast holds because only setWindow fills m_window; a destroyed window yields null.
    auto w = m_window.lock();
    return static_cast<Window*>(w.get());
}

void Event::setWindow(Window* w) { m_window = w ? w->weak_from_this() : std::weak_ptr<Object>(); }

// FlagsChanged counts as neither mouse nor key event.
bool Event::isMouseEvent() const {
    switch (m_type) {
    case EventType::KeyDown:
    case EventType::KeyUp:
    case EventType::FlagsChanged:
        return false;
    default:
        return true;
    }
}

uint64_t currentModifierFlags() {
    const Event* e = Event::current();
    return e ? e->modifierFlags() : 0;
}

bool optionKeyIsDown() { return (currentModifierFlags() & AlternateKeyMask) != 0; }
bool commandKeyIsDown() { return (currentModifierFlags() & CommandKeyMask) != 0; }

}  // namespace zarn::kit
