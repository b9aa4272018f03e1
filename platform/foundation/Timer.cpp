// Timer over LoopBackend.
#include "platform/foundation/Timer.h"
#include "platform/foundation/Log.h"

#include <exception>

namespace zarn::kit {

// Ties a movable timer handle to a loop backend through a State that both sides share. make()
// registers a task holding the State and the callback, and the handle keeps the same State, so
// either side sees at once that the timer has ended. invalidate(), which the destructor and move
// assignment also run, clears the flag and cancels the backend's timer.
struct Timer::State {
    LoopBackend* backend = nullptr;
    LoopBackend::TimerId id = 0;
    double interval = 0;
    bool repeat = false;
    bool valid = true;
};

Timer Timer::make(LoopBackend& backend, double seconds, bool repeat, Callback fn) {
    Timer t;
    t.m_state = std::make_shared<State>();
    t.m_state->backend = &backend;
    t.m_state->interval = seconds;
    t.m_state->repeat = repeat;
    // The backend's task holds the state, not the Timer: the Timer may be destroyed in the callback.
    t.m_state->id = backend.addTimer(seconds, repeat, [state = t.m_state, fn = std::move(fn)] {
        if (!state->valid) return;
        // Cleared before fn runs, so inside a one-shot's callback isValid() is already false and
        // invalidate() does not call cancelTimer.
        if (!state->repeat) state->valid = false;
        try {
            fn();
        } catch (const std::exception& e) {
            Log::format("Exception in a timer callback: %s", e.what());
        } catch (...) {
            Log::line("Exception in a timer callback");
        }
    });
    return t;
}

Timer Timer::repeating(double seconds, Callback fn) { return make(LoopBackend::main(), seconds, true, std::move(fn)); }
Timer Timer::once(double seconds, Callback fn) { return make(LoopBackend::main(), seconds, false, std::move(fn)); }
Timer Timer::repeating(LoopBackend& backend, double seconds, Callback fn) {
    return make(backend, seconds, true, std::move(fn));
}
Timer Timer::once(LoopBackend& backend, double seconds, Callback fn) {
    return make(backend, seconds, false, std::move(fn));
}

Timer::~Timer() { invalidate(); }

Timer::Timer(Timer&& other) noexcept : m_state(std::move(other.m_state)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        invalidate();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void Timer::invalidate() {
    if (!m_state) return;
    // Taken out of the handle first: m_state is null from here on, so a second invalidate()
    // returns early, and the local keeps the State alive through cancelTimer.
    std::shared_ptr<State> state = std::move(m_state);
    const bool live = state->valid;  // a fired one-shot is gone from its backend already
    state->valid = false;
    if (live) state->backend->cancelTimer(state->id);
}

bool Timer::isValid() const { return m_state && m_state->valid; }

double Timer::interval() const { return m_state ? m_state->interval : 0.0; }

}  // namespace zarn::kit
