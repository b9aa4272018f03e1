// OverlayFader of Overlay.h (the window is in OverlayWindow.cpp, with the toolkit half).
#include "platform/appshell/Overlay.h"

#include "platform/foundation/LoopBackend.h"

namespace zarn::kit {

double OverlayFader::alphaForCount(int count) {
    if (count < kHoldTicks) return kShownAlpha;
    // Count 25 gives 10 * 0.8 / 10 = 0.8, count 34 gives 0.08, and count 35 falls through to -1.
    if (count < kHoldTicks + kFadeTicks) return (kHoldTicks + kFadeTicks - count) * kShownAlpha / kFadeTicks;
    return -1;
}

OverlayFader::OverlayFader(std::function<void(double)> apply, LoopBackend* loop) : m_apply(std::move(apply)), m_loop(loop) {}

void OverlayFader::display() {
    if (m_timer.isValid()) {
        // The running timer is kept. In mid-fade, the next tick goes straight back to 0.8.
        m_count = kRedisplayCount;
        return;
    }
    m_count = 0;
    LoopBackend& loop = m_loop ? *m_loop : LoopBackend::main();
    m_timer = Timer::repeating(loop, kTickSeconds, [this] { tick(); });
}

void OverlayFader::tick() {
    const double alpha = alphaForCount(m_count);
    if (alpha >= 0) {
        if (m_apply) m_apply(alpha);
    } else {
        if (m_apply) m_apply(0);
        // Stopped before the tick handler runs, so the handler already sees isRunning() as false
        // on the last tick.
        m_timer.invalidate();
    }
    if (m_onTick) m_onTick();
    ++m_count;
}

}  // namespace zarn::kit
