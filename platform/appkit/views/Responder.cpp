/*
 * Passes unhandled events along the chain one nextResponder() at a time, each step a virtual call,
 * so an override that does not forward ends the walk. At a null next responder keyDown turns to
 * noResponderFor, while the other events are dropped silently.
 */
#include "platform/appkit/views/Responder.h"

#include <atomic>

#include "platform/appkit/views/Event.h"

namespace zarn::kit {

namespace {
// Atomic, so counting does not depend on the calling thread.
std::atomic<int> g_beeps{0};
}  // namespace

void beep() { g_beeps.fetch_add(1); }
int beepCount() { return g_beeps.load(); }
void resetBeepCountForTesting() { g_beeps.store(0); }

Responder::Responder() = default;
Responder::~Responder() = default;

// The base ends the chain; subclasses override this to link onward.
Responder* Responder::nextResponder() const { return nullptr; }

#define ZARN_PASS_ON(method)                      \
    void Responder::method(Event& event) {        \
        if (Responder* next = nextResponder()) next->method(event); \
    }
ZARN_PASS_ON(mouseDown)
ZARN_PASS_ON(mouseDragged)
ZARN_PASS_ON(mouseUp)
ZARN_PASS_ON(rightMouseDown)
ZARN_PASS_ON(rightMouseDragged)
ZARN_PASS_ON(rightMouseUp)
ZARN_PASS_ON(otherMouseDown)
ZARN_PASS_ON(otherMouseDragged)
ZARN_PASS_ON(otherMouseUp)
ZARN_PASS_ON(mouseMoved)
ZARN_PASS_ON(mouseEntered)
ZARN_PASS_ON(mouseExited)
ZARN_PASS_ON(scrollWheel)
ZARN_PASS_ON(keyUp)
ZARN_PASS_ON(flagsChanged)
#undef ZARN_PASS_ON

void Responder::keyDown(Event& event) {
    if (Responder* next = nextResponder())
        next->keyDown(event);
    else
        noResponderFor(event);
}

bool Responder::acceptsFirstResponder() { return false; }
bool Responder::becomeFirstResponder() { return true; }
bool Responder::resignFirstResponder() { return true; }

void Responder::noResponderFor(Event& event) {
    // Tests the event's type, not the handler it came through, so other events passed here stay
    // silent.
    if (event.type() == EventType::KeyDown) beep();
}

}  // namespace zarn::kit
