// The press-tracking state machine and the slider geometry.
#include "platform/appkit/controls/CellTracker.h"

#include <algorithm>
#include <cmath>

namespace zarn::kit {

// Turns the down, drags and up of one press into calls on the tracking client, and converts
// between values and knob positions for vertical sliders. Once a drag leaves the frame or the
// client stops, the up only resets the state. A client that tracks until mouse up counts every
// point as inside.
bool CellTracker::isInside(Point p) const {
    return m_client.prefersTrackingUntilMouseUp() || m_client.trackingFrame().contains(p);
}

void CellTracker::mouseDown(Point p) {
    m_state = State::Idle;
    if (!m_client.trackingEnabled()) return;
    if (!m_client.startTracking(p)) return;
    // Set before the client is called again, because an action may cancel the press and that must
    // not be overwritten.
    m_state = State::Tracking;
    m_last = p;
    if (m_client.followsPointer()) {
        m_client.followPointer(p);
        m_client.sendTrackedAction();
    }
}

void CellTracker::mouseDragged(Point p) {
    if (m_state != State::Tracking) return;
    const Point last = m_last;
    m_last = p;
    if (!isInside(p)) {
        m_state = State::Ended;
        m_client.stopTracking(last, p, false);
        return;
    }
    if (m_client.followsPointer()) {
        m_client.followPointer(p);
        m_client.sendTrackedAction();
    }
    if (!m_client.continueTracking(last, p)) {
        m_state = State::Ended;
        m_client.stopTracking(last, p, false);
    }
}

void CellTracker::mouseUp(Point p) {
    if (m_state != State::Tracking) {
        m_state = State::Idle;
        return;
    }
    m_state = State::Idle;
    if (m_client.followsPointer()) m_client.followPointer(p);
    // The cell finishes first, so the action sees the state the click gave.
    m_client.stopTracking(m_last, p, true);
    if (isInside(p)) m_client.sendTrackedAction();
}

namespace slider {

double fraction(double v, double minValue, double maxValue) {
    // Written as a negation so that NaN limits also give 0.
    if (!(maxValue > minValue)) return 0;
    return std::clamp((v - minValue) / (maxValue - minValue), 0.0, 1.0);
}

// Track 0 to 100, knob 20, t 0.25: the top is 0.75 * 80 = 60.
Rect knobRect(const Rect& r, double kt, double t) {
    return Rect{r.minX(), r.minY() + (1 - t) * (r.height() - kt), r.width(), kt};
}

double valueForPoint(const Rect& r, double kt, double minValue, double maxValue, Point p) {
    const double travel = r.height() - kt;
    if (!(travel > 0) || !(maxValue > minValue)) return minValue;
    // The inverse of knobRect: in that track p.y 70 gives 1 - 60 / 80 = 0.25.
    const double t = std::clamp(1 - (p.y - r.minY() - kt / 2) / travel, 0.0, 1.0);
    return minValue + t * (maxValue - minValue);
}

}  // namespace slider

}  // namespace zarn::kit
