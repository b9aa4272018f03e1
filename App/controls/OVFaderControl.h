// The vertical level fader of the mixer strips: a slider drawn from three track bitmaps and a knob
// bitmap, whose values are rounded (one decimal when its maximum is 2.0, else whole numbers), which
// sends its action only when the rounded value really changed, and which an Option-click puts back
// to its reset value. Also the value transformer between a mixer level and its read-out.
#pragma once

#include "platform/appkit/controls/Slider.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/foundation/ValueTransformer.h"

class OVFaderCell : public zarn::kit::SliderCell {
public:
    OVFaderCell();

    // While no reset value was set, the minimum is also the reset value.
    void setMinValue(double v) override;
    void setResetValue(double v);
    double resetValue() const { return m_resetValue; }
    bool isResetValueUnset() const { return m_resetValueUnset; }

    const zarn::kit::Image& verticalTopImage() const { return m_top; }
    void setVerticalTopImage(zarn::kit::Image i) { m_top = std::move(i); }
    const zarn::kit::Image& verticalBottomImage() const { return m_bottom; }
    void setVerticalBottomImage(zarn::kit::Image i) { m_bottom = std::move(i); }
    const zarn::kit::Image& verticalGrooveImage() const { return m_groove; }
    void setVerticalGrooveImage(zarn::kit::Image i) { m_groove = std::move(i); }
    const zarn::kit::Image& verticalKnobImage() const { return m_knob; }
    void setVerticalKnobImage(zarn::kit::Image i) { m_knob = std::move(i); }

    // Option held at the up: the value becomes the integer part of the reset value.
    void stopTracking(zarn::kit::Point last, zarn::kit::Point p, zarn::kit::View& controlView, bool mouseIsUp) override;

    void drawWithFrame(const zarn::kit::Rect& frame, zarn::kit::View& controlView) override;
    void drawBarInside(const zarn::kit::Rect& track, bool flipped) override;
    void drawKnob(const zarn::kit::Rect& knobRect) override;
    using SliderCell::drawKnob;

private:
    bool m_resetValueUnset = true;
    double m_resetValue = 0.0;
    zarn::kit::Image m_top;
    zarn::kit::Image m_bottom;
    zarn::kit::Image m_groove;
    zarn::kit::Image m_knob;
};

class OVFaderControl : public zarn::kit::Slider {
public:
    explicit OVFaderControl(zarn::kit::Rect frame = {});

    OVFaderCell* faderCell() const { return dynamic_cast<OVFaderCell*>(cell()); }

    // Rounds (see the class comment), then sets as the slider does (clamped to the range).
    void setDoubleValue(double v) override;
    // Re-rounds the current value; sends nothing when it equals the last value sent or set from
    // outside (answers YES then), else remembers it and sends.
    bool sendAction(const std::string& action, const std::shared_ptr<zarn::kit::Object>& target) override;
    void setResetValue(double v);
    bool acceptsFirstResponder() override { return true; }
    // Replaces the cell made with the view by a new fader cell, carrying over action, target,
    // minimum, maximum and value (so the minimum becomes the reset value).
    void awakeFromNib() override;

    double lastDoubleValue() const { return m_lastDoubleValue; }

    void mouseDown(zarn::kit::Event& event) override;
    void mouseDragged(zarn::kit::Event& event) override;
    void mouseUp(zarn::kit::Event& event) override;

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<OVFaderCell>(); }
    // The cell a nib-made control of this class is given in awakeFromNib.
    virtual std::shared_ptr<OVFaderCell> makeReplacementCell() const { return std::make_shared<OVFaderCell>(); }

private:
    double rounded(double v) const;

    double m_lastDoubleValue = 0.0;
    // True while the user's press moves the value: those values are the ones to send.
    bool m_userChange = false;
};

// Mixer level -> read-out: levels below -47 show as minus infinity; back: below -48 is -48.
class MixerFaderSliderValueTransformer : public zarn::kit::ValueTransformer {
public:
    std::optional<zarn::kit::Value> transform(const zarn::kit::Value& value) const override;
    std::optional<zarn::kit::Value> reverse(const zarn::kit::Value& value) const override;
    bool allowsReverse() const override { return true; }
    // Registers it under its class name (done at start-up; harmless to repeat).
    static void registerTransformer();
};
