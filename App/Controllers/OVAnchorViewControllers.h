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

    // Outlets (the builder sets them).
    std::shared_ptr<zarn::kit::Button> resetButton;
    std::shared_ptr<zarn::kit::TextField> subLabel;

    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

protected:
    virtual std::shared_ptr<zarn::kit::Object> anchoredModel() const = 0;
};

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
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlets (the builder sets them; the blank rows' anchors have none).
    std::shared_ptr<OVIdentifyButton> identificationButton;
    std::shared_ptr<zarn::kit::TextField> deviceLabel;

protected:
    std::shared_ptr<zarn::kit::Object> anchoredModel() const override { return device(); }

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
