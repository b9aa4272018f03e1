// Repeating and one-shot timers on the main loop backend. The Timer object is the timer: destroying
// it (or invalidate()) stops it.
#pragma once

#include "platform/foundation/LoopBackend.h"

#include <functional>
#include <memory>

namespace zarn::kit {

// Main thread only. The callback runs on the loop's thread (also in nested runs: modal sessions,
// menus); an exception it throws is logged and dropped. A repeating timer that fell behind fires
// once, not once per missed period. The backend must outlive the timer.
class Timer {
public:
    using Callback = std::function<void()>;

    Timer() = default;  // not valid
    ~Timer();
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;  // invalidates the timer it held
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    [[nodiscard]] static Timer repeating(double seconds, Callback fn);
    [[nodiscard]] static Timer once(double seconds, Callback fn);
    [[nodiscard]] static Timer repeating(LoopBackend& backend, double seconds, Callback fn);
    [[nodiscard]] static Timer once(LoopBackend& backend, double seconds, Callback fn);

    // Stops the timer; allowed inside its own callback.
    void invalidate();
    // True until invalidated, destroyed or (one-shot) fired.
    bool isValid() const;
    double interval() const;

private:
    struct State;
    static Timer make(LoopBackend& backend, double seconds, bool repeat, Callback fn);
    std::shared_ptr<State> m_state;
};

}  // namespace zarn::kit
