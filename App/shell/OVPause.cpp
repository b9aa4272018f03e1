/*
 * Turns a wait into a one-shot main-loop timer; a registered recording notes the length and cuts
 * the delay to zero.
 */
#include "App/shell/OVPause.h"

namespace {
OVPause::Recording*& activeRecording() {
    static OVPause::Recording* r = nullptr;
    return r;
}
}  // namespace

zarn::kit::Timer OVPause::after(double seconds, std::function<void()> then) {
    if (Recording* r = activeRecording()) {
        {
            std::lock_guard lock(r->m_lock);
            r->m_pauses.push_back(seconds);
        }
        return zarn::kit::Timer::once(0, std::move(then));
    }
    return zarn::kit::Timer::once(seconds, std::move(then));
}

OVPause::Recording::Recording() { activeRecording() = this; }

OVPause::Recording::~Recording() {
    // Clears the slot only when it is still its own, so a newer recording stays registered.
    if (activeRecording() == this) activeRecording() = nullptr;
}

std::vector<double> OVPause::Recording::pauses() const {
    std::lock_guard lock(m_lock);
    return m_pauses;
}
