// The responder chain: objects that handle events, each passing what it does not handle to its
// next responder (view -> superview -> ... -> window). Main thread.
#pragma once

#include "platform/foundation/Object.h"

namespace zarn::kit {

class Event;

class Responder : public Object {
public:
    Responder();
    ~Responder() override;

    // The next object in the chain (a view's superview, a content view's window); null at the end.
    virtual Responder* nextResponder() const;

    // Handlers. The defaults pass the event to the next responder; keyDown at the end of the chain
    // beeps (noResponderFor).
    virtual void mouseDown(Event& event);
    virtual void mouseDragged(Event& event);
    virtual void mouseUp(Event& event);
    virtual void rightMouseDown(Event& event);
    virtual void rightMouseDragged(Event& event);
    virtual void rightMouseUp(Event& event);
    virtual void otherMouseDown(Event& event);
    virtual void otherMouseDragged(Event& event);
    virtual void otherMouseUp(Event& event);
    virtual void mouseMoved(Event& event);
    virtual void mouseEntered(Event& event);
    virtual void mouseExited(Event& event);
    virtual void scrollWheel(Event& event);
    virtual void keyDown(Event& event);
    virtual void keyUp(Event& event);
    virtual void flagsChanged(Event& event);

    // First-responder protocol. acceptsFirstResponder defaults to NO; become/resign answer YES.
    virtual bool acceptsFirstResponder();
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();

    // What the end of the chain does with an unhandled key: beeps.
    virtual void noResponderFor(Event& event);
};

// The system beep: counted (for tests), nothing audible.
void beep();
int beepCount();
void resetBeepCountForTesting();

}  // namespace zarn::kit
