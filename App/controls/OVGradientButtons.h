// The kinds of gradient button: mute (a toggle whose value goes through its control's
// "integerValue" binding), momentary and talkback (on, and value 1, exactly while held) and
// clear-meters (on while held, its click is the control's action).
#pragma once

#include "App/controls/OVGradientButtonCell.h"

class OVMuteButtonCell : public OVGradientButtonCell {
public:
    double onTopFillColorStartRedComponent() const override { return 150; }
    double onTopFillColorStartGreenComponent() const override { return 188; }
    double onTopFillColorStartBlueComponent() const override { return 247; }
    double onTopFillColorEndRedComponent() const override { return 142; }
    double onTopFillColorEndGreenComponent() const override { return 181; }
    double onTopFillColorEndBlueComponent() const override { return 250; }
    double onBottomFillColorStartRedComponent() const override { return 142; }
    double onBottomFillColorStartGreenComponent() const override { return 181; }
    double onBottomFillColorStartBlueComponent() const override { return 250; }
    double onBottomFillColorEndRedComponent() const override { return 105; }
    double onBottomFillColorEndGreenComponent() const override { return 139; }
    double onBottomFillColorEndBlueComponent() const override { return 186; }

    // The press previews the new state; the end puts it back before the toggle.
    bool startTrackingAt(zarn::kit::Point p, zarn::kit::View& controlView) override;
    void stopTracking(zarn::kit::Point last, zarn::kit::Point p, zarn::kit::View& controlView, bool mouseIsUp) override;
    void drawInteriorWithFrame(const zarn::kit::Rect& frame, zarn::kit::View& controlView) override;

protected:
    std::string labelText() const override { return "M"; }
    double labelSize() const override { return 12; }
};

class OVMomentaryButtonCell : public OVGradientButtonCell {
public:
    double onTopFillColorStartRedComponent() const override { return 244; }
    double onTopFillColorStartGreenComponent() const override { return 245; }
    double onTopFillColorStartBlueComponent() const override { return 247; }
    double onTopFillColorEndRedComponent() const override { return 205; }
    double onTopFillColorEndGreenComponent() const override { return 220; }
    double onTopFillColorEndBlueComponent() const override { return 237; }
    double onBottomFillColorStartRedComponent() const override { return 142; }
    double onBottomFillColorStartGreenComponent() const override { return 181; }
    double onBottomFillColorStartBlueComponent() const override { return 250; }
    double onBottomFillColorEndRedComponent() const override { return 105; }
    double onBottomFillColorEndGreenComponent() const override { return 139; }
    double onBottomFillColorEndBlueComponent() const override { return 186; }

    // On and value 1 at the press, value 0 and off at its end (the up, or the pointer leaving).
    bool startTrackingAt(zarn::kit::Point p, zarn::kit::View& controlView) override;
    void stopTracking(zarn::kit::Point last, zarn::kit::Point p, zarn::kit::View& controlView, bool mouseIsUp) override;
};

class OVTalkbackButtonCell : public OVMomentaryButtonCell {
public:
    double onTopFillColorStartRedComponent() const override { return 150; }
    double onTopFillColorStartGreenComponent() const override { return 188; }
    double onTopFillColorStartBlueComponent() const override { return 247; }
    double onTopFillColorEndRedComponent() const override { return 142; }
    double onTopFillColorEndGreenComponent() const override { return 181; }
    double onTopFillColorEndBlueComponent() const override { return 250; }
    void drawInteriorWithFrame(const zarn::kit::Rect& frame, zarn::kit::View& controlView) override;

protected:
    std::string labelText() const override { return "ON"; }
    double labelSize() const override { return 11; }
};

class OVClearMetersButtonCell : public OVGradientButtonCell {
public:
    double onTopFillColorStartRedComponent() const override { return 150; }
    double onTopFillColorStartGreenComponent() const override { return 150; }
    double onTopFillColorStartBlueComponent() const override { return 150; }
    double onTopFillColorEndRedComponent() const override { return 120; }
    double onTopFillColorEndGreenComponent() const override { return 120; }
    double onTopFillColorEndBlueComponent() const override { return 120; }
    double onBottomFillColorStartRedComponent() const override { return 100; }
    double onBottomFillColorStartGreenComponent() const override { return 100; }
    double onBottomFillColorStartBlueComponent() const override { return 100; }
    double onBottomFillColorEndRedComponent() const override { return 90; }
    double onBottomFillColorEndGreenComponent() const override { return 90; }
    double onBottomFillColorEndBlueComponent() const override { return 90; }

    bool startTrackingAt(zarn::kit::Point p, zarn::kit::View& controlView) override;
    void stopTracking(zarn::kit::Point last, zarn::kit::Point p, zarn::kit::View& controlView, bool mouseIsUp) override;
};

// What every gradient button control shares.
class OVGradientButtonControl : public zarn::kit::Control {
public:
    using Control::Control;
    OVGradientButtonCell* gradientCell() const { return dynamic_cast<OVGradientButtonCell*>(cell()); }
    void setDelegate(const std::shared_ptr<OVGradientButtonCellDelegate>& d);
    bool acceptsFirstResponder() override { return true; }
};

// A button whose state is a value: 1 while on. setIntegerValue sets the state and writes 1 or 0
// to the model through the control's "integerValue" binding (not while the binding pushes it).
class OVValueGradientButton : public OVGradientButtonControl {
public:
    using OVGradientButtonControl::OVGradientButtonControl;
    long integerValue() const override;
    void setIntegerValue(long v) override;
    // "integerValue" (pushed into setIntegerValue) besides the control's bindings.
    zarn::kit::BindingSlot exposedBinding(std::string_view name) override;

protected:
    // "-[OVMuteButton setIntegerValue:]" and the like, for the log lines.
    virtual const char* setterName() const = 0;
};

class OVMuteButton : public OVValueGradientButton {
public:
    using OVValueGradientButton::OVValueGradientButton;

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<OVMuteButtonCell>(); }
    const char* setterName() const override { return "-[OVMuteButton setIntegerValue:]"; }
};

class OVMomentaryButton : public OVValueGradientButton {
public:
    using OVValueGradientButton::OVValueGradientButton;

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<OVMomentaryButtonCell>(); }
    const char* setterName() const override { return "-[OVMomentaryButton setIntegerValue:]"; }
};

class OVTalkbackButton : public OVValueGradientButton {
public:
    using OVValueGradientButton::OVValueGradientButton;

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<OVTalkbackButtonCell>(); }
    const char* setterName() const override { return "-[OVTalkbackButton setIntegerValue:]"; }
};

// The talkback microphone's on/off switch: it latches as the mute kind does (each click turns it
// over and writes 1 or 0 through its "integerValue" binding), labelled for talkback.
class OVTalkbackToggleButtonCell : public OVMuteButtonCell {
protected:
    std::string labelText() const override { return "TALK"; }
    double labelSize() const override { return 9; }
};

class OVTalkbackToggleButton : public OVMuteButton {
public:
    using OVMuteButton::OVMuteButton;

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<OVTalkbackToggleButtonCell>(); }
    const char* setterName() const override { return "-[OVTalkbackToggleButton setIntegerValue:]"; }
};

class OVClearMetersButton : public OVGradientButtonControl {
public:
    using OVGradientButtonControl::OVGradientButtonControl;

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<OVClearMetersButtonCell>(); }
};
