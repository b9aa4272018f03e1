// The rotary level knobs (main output and headphone levels; the small one for the microphone
// pre-gain): an integer value turned by vertical drags, one unit per point (with Shift held, one
// unit per four points, fine enough to stop on any value), and by the wheel, one unit per notch,
// clamped to the range; drawn as a background bitmap, a value ring running clockwise from 225
// degrees over 270 degrees of travel, the knob bitmap and a pointer dot. While the mouse is down
// the shared floating tip shows the value followed by " dB".
#pragma once

#include <functional>
#include <string>

#include "platform/appkit/controls/Control.h"
#include "platform/appkit/graphics/Image.h"

// One tooltip update: the text, where the pointer is (backing coordinates) and the knob's view.
class OVRotaryKnobCellEvent {
public:
    const std::string& value() const { return m_value; }
    void setValue(std::string v) { m_value = std::move(v); }
    zarn::kit::Point getLocation() const { return m_location; }
    void setLocation(zarn::kit::Point p) { m_location = p; }
    zarn::kit::View* view() const { return m_view; }
    void setView(zarn::kit::View* v) { m_view = v; }

private:
    std::string m_value;
    zarn::kit::Point m_location;
    zarn::kit::View* m_view = nullptr;
};

class OVRotaryKnobCellDelegate {
public:
    virtual ~OVRotaryKnobCellDelegate() = default;
    virtual void onShowToolTip(bool show) = 0;
    virtual void onUpdateToolTip(const OVRotaryKnobCellEvent& event) = 0;
};

class OVRotaryKnobCell : public zarn::kit::ActionCell {
public:
    OVRotaryKnobCell();

    // Replaces the value when it is not nil and differs, redraws and sends the action; in every
    // case the control's own tooltip then reads the value followed by " dB". Not clamped.
    void setKnobValue(const zarn::kit::Value& n);
    const zarn::kit::Value& knobValue() const { return objectValue(); }
    // Nil is ignored, a number is the value, a string is read as an integer; anything else is
    // refused with a log line.
    void setObjectValue(const zarn::kit::Value& v) override;
    void setStringValue(const std::string& s) override;

    const zarn::kit::Value& minimumValue() const { return m_minimum; }
    void setMinimumValue(const zarn::kit::Value& v);
    const zarn::kit::Value& maximumValue() const { return m_maximum; }
    void setMaximumValue(const zarn::kit::Value& v);

    const zarn::kit::Image& knobImage() const { return m_knobImage; }
    void setKnobImage(zarn::kit::Image i) { m_knobImage = std::move(i); }
    const zarn::kit::Image& dotImage() const { return m_dotImage; }
    void setDotImage(zarn::kit::Image i) { m_dotImage = std::move(i); }
    const zarn::kit::Image& backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(zarn::kit::Image i) { m_backgroundImage = std::move(i); }
    zarn::kit::Color ringFillColor() const { return m_ringFillColor; }
    zarn::kit::Color disabledRingFillColor() const { return m_disabledRingFillColor; }

    // Not owned: the delegate outlives the cell or clears itself (the control does).
    OVRotaryKnobCellDelegate* delegate() const { return m_delegate; }
    void setDelegate(OVRotaryKnobCellDelegate* d) { m_delegate = d; }

    bool prefersTrackingUntilMouseUp() const override { return true; }
    bool startTrackingAt(zarn::kit::Point p, zarn::kit::View& controlView) override;
    bool continueTracking(zarn::kit::Point last, zarn::kit::Point p, zarn::kit::View& controlView) override;
    void stopTracking(zarn::kit::Point last, zarn::kit::Point p, zarn::kit::View& controlView, bool mouseIsUp) override;
    void updateToolTip(const std::string& text, zarn::kit::Point p, zarn::kit::View& controlView);
    // Turns the knob by `steps` units (the wheel), clamped to the range.
    void turnBy(long steps);

    // Points of drag per unit with Shift held.
    static constexpr double kFinePointsPerUnit = 4;

    void drawInteriorWithFrame(const zarn::kit::Rect& frame, zarn::kit::View& controlView) override;

protected:
    // Where the knob bitmap goes (from the bounds origin), and the pointer's centre and radius
    // for the knob rectangle k.
    virtual zarn::kit::Point knobOffset() const { return {6.0, 5.5}; }
    virtual zarn::kit::Point pointerCentre(const zarn::kit::Rect& k) const;
    virtual double pointerRadius(const zarn::kit::Rect& k) const { return k.width() / 2 - 6; }
    void setRingColors(zarn::kit::Color enabled, zarn::kit::Color disabled) {
        m_ringFillColor = enabled;
        m_disabledRingFillColor = disabled;
    }

private:
    zarn::kit::Color m_ringFillColor;
    zarn::kit::Color m_disabledRingFillColor;
    zarn::kit::Image m_knobImage;
    zarn::kit::Image m_dotImage;
    zarn::kit::Image m_backgroundImage;
    zarn::kit::Value m_minimum;
    zarn::kit::Value m_maximum;
    zarn::kit::Point m_startTrackingPoint;
    double m_startTrackingKnobValue = 0;
    // The drag's last point and whether it was fine: a change of Shift starts over from there.
    zarn::kit::Point m_lastTrackingPoint;
    bool m_trackingFine = false;
    OVRotaryKnobCellDelegate* m_delegate = nullptr;
};

class OVSmallRotaryKnobCell : public OVRotaryKnobCell {
public:
    OVSmallRotaryKnobCell();

protected:
    zarn::kit::Point knobOffset() const override { return {5.0, 5.0}; }
    zarn::kit::Point pointerCentre(const zarn::kit::Rect& k) const override;
    double pointerRadius(const zarn::kit::Rect& k) const override { return k.width() / 2 - 4; }
};

// Where every knob's floating tip goes: the shared tooltip window unless replaced (tests); an
// empty sink puts the shared tip back.
struct OVKnobToolTipSink {
    std::function<void(bool hidden)> setHidden;
    std::function<void(const std::string& text, zarn::kit::Point p, zarn::kit::View* view)> setString;
};
void OVSetKnobToolTipSink(OVKnobToolTipSink sink);

class OVRotaryKnobControl : public zarn::kit::Control, public OVRotaryKnobCellDelegate {
public:
    explicit OVRotaryKnobControl(zarn::kit::Rect frame = {});
    ~OVRotaryKnobControl() override;

    OVRotaryKnobCell* knobCell() const { return dynamic_cast<OVRotaryKnobCell*>(cell()); }
    using zarn::kit::Object::setValue;
    // The cell's setKnobValue.
    void setValue(const zarn::kit::Value& v);
    zarn::kit::Value minimumValue() const;
    void setMinimumValue(const zarn::kit::Value& v);
    zarn::kit::Value maximumValue() const;
    void setMaximumValue(const zarn::kit::Value& v);

    bool acceptsFirstResponder() override { return true; }
    // A notch of the wheel (up: more) turns an enabled knob by one unit; a wheel sideways scrolls
    // what holds the knob.
    void scrollWheel(zarn::kit::Event& event) override;
    void onShowToolTip(bool show) override;
    void onUpdateToolTip(const OVRotaryKnobCellEvent& event) override;

    // Adds "minimumValue" and "maximumValue" (range) to the control's bindings.
    zarn::kit::BindingSlot exposedBinding(std::string_view name) override;

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override;
    // A press ends with the action once more: a value the model already holds is not written again.
    void writeBackValueBindings() override;

private:
    double m_wheelTravel = 0;
};

class OVSmallRotaryKnobControl : public OVRotaryKnobControl {
public:
    using OVRotaryKnobControl::OVRotaryKnobControl;

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override;
};
