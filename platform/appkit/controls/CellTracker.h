// The press-tracking state machine of a control's cell, fed by the down, the drags and the up of
// one press (no nested event loop), and the slider geometry that maps a pointer to a value.
#pragma once

#include "platform/appkit/graphics/Geometry.h"

namespace zarn::kit {

// What the tracker asks of the cell and its control. Points are in the control's coordinates.
class TrackingClient {
public:
    virtual ~TrackingClient() = default;
    virtual bool trackingEnabled() const = 0;
    // The cell's frame: drags outside it end the tracking unless the cell tracks until mouse up.
    virtual Rect trackingFrame() const = 0;
    virtual bool prefersTrackingUntilMouseUp() const = 0;
    virtual bool startTracking(Point p) = 0;
    virtual bool continueTracking(Point last, Point p) = 0;
    virtual void stopTracking(Point last, Point p, bool mouseIsUp) = 0;
    // Sends the control's action (its answer is not needed by the tracker).
    virtual void sendTrackedAction() = 0;
    // Sliders: true when the value follows the pointer; followPointer sets it through the
    // control's setter.
    virtual bool followsPointer() const { return false; }
    virtual void followPointer(Point) {}
};

// One press at a time. A down while a press is tracked starts over.
class CellTracker {
public:
    enum class State {
        Idle,      // no press, or the press was ignored (disabled control, refused start)
        Tracking,  // between an accepted down and its up
        Ended,     // the press left the cell or the cell stopped it: its up is not given to the cell
    };

    explicit CellTracker(TrackingClient& client) : m_client(client) {}

    void mouseDown(Point p);
    void mouseDragged(Point p);
    void mouseUp(Point p);
    // Drops a press without telling the cell (the control went away mid-press).
    void cancel() { m_state = State::Idle; }

    State state() const { return m_state; }
    bool isTracking() const { return m_state == State::Tracking; }

private:
    bool isInside(Point p) const;

    TrackingClient& m_client;
    State m_state = State::Idle;
    Point m_last;
};

// Vertical slider geometry (a flipped control, the maximum at the top).
namespace slider {
// The knob rectangle for value fraction t (0 = minimum, 1 = maximum) in track rect r.
Rect knobRect(const Rect& track, double knobThickness, double t);
// The value whose knob is centred on p.y, clamped to [minValue, maxValue].
double valueForPoint(const Rect& track, double knobThickness, double minValue, double maxValue, Point p);
// (v - min) / (max - min), clamped to [0, 1]; 0 for an empty range.
double fraction(double v, double minValue, double maxValue);
}  // namespace slider

}  // namespace zarn::kit
