// The left-column headers of a row: one device, or one system. What the blank rows need of them:
// the model shown, the reset button and the sub-label switched on and off, and the anchor
// background as the view. (The device picture, the name and the identify button are added by
// the anchor views' own builders.)
#pragma once

#include <memory>

#include "App/Controllers/OVViewController.h"
#include "App/controls/OVSegmentView.h"

namespace zarn::kit {
class Button;
class PopUpButton;
class TextField;
}  // namespace zarn::kit
class OVIdentifyButton;

// Posted (object: the device or system model) when an anchor's reset button is clicked.
inline constexpr const char* kOVAnchorSegmentViewResetButtonClicked = "ovAnchorSegmentViewResetButtonClicked";

class OVAnchorViewController : public OVViewController {
public:
    std::shared_ptr<OVAnchorSegmentView> anchorView() const;
    void showResetButton(bool show);
    void showSubLabel(bool show);
    bool isResetButtonShown() const;
    bool isSubLabelShown() const;

    // The mixer chooser: one item per 32-bit mixer index of `block` (bytes; nil: nothing), tagged
    // with the index. A device's single mixer is titled "Mixer", otherwise "Mixer <index + 1>".
    void setMixerSubSelector(const zarn::kit::Value& block);
    // Shows the chooser instead of the sub-label (a device's chooser follows its "mixerID").
    virtual void showSubSelector(bool show);

    // Outlets (the builder sets them).
    std::shared_ptr<zarn::kit::Button> resetButton;
    std::shared_ptr<zarn::kit::TextField> subLabel;
    std::shared_ptr<zarn::kit::PopUpButton> subSelector;

    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

protected:
    virtual std::shared_ptr<zarn::kit::Object> anchoredModel() const = 0;
    virtual bool titlesSingleMixerPlainly() const { return false; }
};

// Posted (object: the device or system model; user info "CurrentMixerIndex") when a mixer is chosen.
inline constexpr const char* kOVAnchorSegmentViewMixerSelected = "ovAnchorSegmentViewMixerSelected";

class OVAnchorDeviceViewController : public OVAnchorViewController {
public:
    static constexpr const char* kNibName = "OVAnchorDeviceView";
    // The device shown (not retained); nil clears it.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> device() const { return m_device.lock(); }
    // The identify button follows the device's "identify" (disabled without one) and shows its
    // prefix; the name label shows its name.
    void setBindings() override;
    void clearBindings() override;
    // Turns the unit's identify light over and tells the main window.
    void selectIdentification();
    void showSubSelector(bool show) override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlets (the builder sets them; the blank rows' anchors have none).
    std::shared_ptr<OVIdentifyButton> identificationButton;
    std::shared_ptr<zarn::kit::TextField> deviceLabel;

protected:
    std::shared_ptr<zarn::kit::Object> anchoredModel() const override { return device(); }
    bool titlesSingleMixerPlainly() const override { return true; }

private:
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
};

class OVAnchorSystemViewController : public OVAnchorViewController {
public:
    static constexpr const char* kNibName = "OVAnchorSystemView";
    // The system's device model shown (not retained).
    void setSystemDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> systemDevice() const { return m_device.lock(); }

protected:
    std::shared_ptr<zarn::kit::Object> anchoredModel() const override { return systemDevice(); }

private:
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
};
