// The borderless overlay that shows a hardware change near the bottom of the screen, and the
// fade that takes it away: held at 0.8 for 25 ticks of 0.1 s, then down in ten steps of 0.08.
#pragma once

#include "platform/appkit/views/Window.h"
#include "platform/foundation/Timer.h"

#include <functional>

namespace zarn::kit {

class LoopBackend;

// Main thread only. Plain logic over a timer; the window is whatever `apply` sets the alpha of.
class OverlayFader {
public:
    static constexpr double kTickSeconds = 0.1;
    static constexpr double kShownAlpha = 0.8;
    static constexpr int kHoldTicks = 25;     // counts 0..24 at full overlay alpha
    static constexpr int kFadeTicks = 10;     // counts 25..34 fade out
    static constexpr int kRedisplayCount = 10;  // a change while showing: 1.5 s more before the fade

    // The alpha a tick with `count` sets; negative past the fade (the tick that ends it sets 0).
    static double alphaForCount(int count);

    // `apply` receives each tick's alpha; `loop` null: LoopBackend::main().
    explicit OverlayFader(std::function<void(double alpha)> apply, LoopBackend* loop = nullptr);

    // Starts the ticks from count 0, or, while they run, sets the count back to 10.
    void display();
    // Called after each tick's alpha (the owner redraws).
    void setTickHandler(std::function<void()> handler) { m_onTick = std::move(handler); }
    // True from display() until the tick that set alpha 0.
    bool isRunning() const { return m_timer.isValid(); }
    int count() const { return m_count; }

private:
    void tick();

    std::function<void(double)> m_apply;
    std::function<void()> m_onTick;
    LoopBackend* m_loop;
    Timer m_timer;
    int m_count = 0;
};

// 209 x 206 at ((screen width - 209) / 2, 140): borderless, clear, not opaque, with shadow, at the
// status level, ignoring the mouse, alpha 1. Its content view is y-up, so the drawing code uses
// its numbers as written. Made with std::make_shared.
class OverlayWindow : public Window {
public:
    static constexpr double kWidth = 209, kHeight = 206, kBottom = 140;
    // Where the overlay sits on a screen of `screenWidth` (0 without a screen).
    static Rect frameForScreenWidth(double screenWidth);

    OverlayWindow();
    // The overlay may become key, although it is borderless and at the status level.
    bool canBecomeKeyWindow() const override { return true; }
};

}  // namespace zarn::kit
