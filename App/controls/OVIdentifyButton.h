// The small square button with a device's prefix letter in each device header: a completed click
// toggles its lit state and sends its action; the model's "identify" and "prefix" reach it through
// its "buttonState" and "devicePrefix" bindings. Also the routing headphone control, a plain
// control with its own cell.
#pragma once

#include <optional>
#include <string>

#include "platform/appkit/controls/Control.h"
#include "platform/appkit/graphics/Path.h"

class OVIdentifyButtonCell : public zarn::kit::ActionCell {
public:
    OVIdentifyButtonCell();

    bool isOn() const { return m_on; }
    void setOn(bool on);
    // nullopt: nothing is written on the button.
    const std::optional<std::string>& devicePrefix() const { return m_devicePrefix; }
    void setDevicePrefix(std::optional<std::string> prefix);

    bool startTrackingAt(zarn::kit::Point, zarn::kit::View&) override { return true; }
    // A completed click flips the state (the action follows from the tracking).
    void stopTracking(zarn::kit::Point last, zarn::kit::Point p, zarn::kit::View& controlView, bool mouseIsUp) override;
    void drawInteriorWithFrame(const zarn::kit::Rect& frame, zarn::kit::View& controlView) override;

private:
    std::optional<zarn::kit::Path> m_backgroundPath;
    std::optional<zarn::kit::Path> m_middlePath;
    std::optional<zarn::kit::Path> m_centerPath;
    bool m_on = false;
    zarn::kit::Color m_backgroundColor;
    zarn::kit::Gradient m_offBackgroundGradient;
    zarn::kit::Gradient m_disabledBackgroundGradient;
    zarn::kit::Gradient m_offTopGradient;
    zarn::kit::Gradient m_offBottomGradient;
    zarn::kit::Gradient m_onTopGradient;
    zarn::kit::Gradient m_onBottomGradient;
    zarn::kit::Gradient m_disabledTopGradient;
    zarn::kit::Gradient m_disabledBottomGradient;
    std::optional<std::string> m_devicePrefix = std::string("A");
};

class OVIdentifyButton : public zarn::kit::Control {
public:
    using Control::Control;
    OVIdentifyButtonCell* identifyCell() const { return dynamic_cast<OVIdentifyButtonCell*>(cell()); }

    bool buttonState() const;
    void setButtonState(bool on);
    std::optional<std::string> devicePrefix() const;
    void setDevicePrefix(std::optional<std::string> prefix);
    bool acceptsFirstResponder() override { return true; }
    // "buttonState" and "devicePrefix" (generic: a Nil prefix writes nothing on the button).
    zarn::kit::BindingSlot exposedBinding(std::string_view name) override;

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<OVIdentifyButtonCell>(); }
};

class OVRoutingHeadphoneCell : public zarn::kit::ActionCell {};

class OVRoutingHeadphoneControl : public zarn::kit::Control {
public:
    using Control::Control;
    bool acceptsFirstResponder() override { return true; }

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<OVRoutingHeadphoneCell>(); }
};
