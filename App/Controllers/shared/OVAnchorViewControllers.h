// The left-column headers of a row: one device, or one system. Each shows the model's picture (from
// its device description), a sub-label in its label box, a reset button and a mixer chooser; the
// device header adds the identify button and the name, the system header the system's name from
// its description. Clicks reach the rest of the panel as notices. Also the plain backgrounds of the
// tab area: the anchored tab view, the anchor column's scroll view and the mixer area.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "App/Controllers/shared/OVViewController.h"
#include "App/controls/OVFlippedView.h"
#include "App/controls/OVSegmentView.h"
#include "App/controls/OVSynchronizedScrollView.h"
#include "platform/appkit/graphics/Image.h"

namespace zarn::kit {
class Button;
class ImageView;
class PopUpButton;
class TextField;
}  // namespace zarn::kit
class OVIdentifyButton;
class OVPrimaryLabelBox;

// Posted (object: the device or system model) when an anchor's reset button is clicked.
inline constexpr const char* kOVAnchorSegmentViewResetButtonClicked = "ovAnchorSegmentViewResetButtonClicked";

class OVAnchorViewController : public OVViewController {
public:
    std::shared_ptr<OVAnchorSegmentView> anchorView() const;
    // Shows and enables the reset button, or hides and disables it (the system header only shows
    // or hides it).
    virtual void showResetButton(bool show);
    // The sub-label with its box.
    void showSubLabel(bool show);
    void setAnchorSubLabel(const std::string& text);
    // The picture with the identify button (device) or with the system's name (system).
    virtual void showSystemIcon(bool show) = 0;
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
    std::shared_ptr<OVPrimaryLabelBox> subLabelBox;
    std::shared_ptr<zarn::kit::PopUpButton> subSelector;

    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // The first device description whose "modelUID" is the device's (read afresh each time), and
    // the anchor picture it names ("<imageName>_Anchor" of its "imageType"); none without one.
    static std::optional<zarn::kit::Dict> descriptionFor(const std::shared_ptr<zarn::kit::Object>& device);
    static zarn::kit::Image anchorImageFor(const zarn::kit::Dict& description);

protected:
    virtual std::shared_ptr<zarn::kit::Object> anchoredModel() const = 0;
    virtual bool titlesSingleMixerPlainly() const { return false; }
    void refreshSubLabelBox();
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
    void showSystemIcon(bool show) override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlets (the builder sets them).
    std::shared_ptr<zarn::kit::ImageView> deviceImage;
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
    // The system's device model shown (not retained); with a description, its picture and name.
    void setSystemDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> systemDevice() const { return m_device.lock(); }
    // A system of one unit: the label names that unit (and follows its name), as the device
    // headers of the other tabs do, instead of the model's name.
    void showDeviceName(const std::shared_ptr<zarn::kit::Object>& device);
    void clearBindings() override;
    void showResetButton(bool show) override;
    void showSystemIcon(bool show) override;

    // Outlets (the builder sets them).
    std::shared_ptr<zarn::kit::ImageView> systemImage;
    std::shared_ptr<zarn::kit::TextField> systemLabel;

protected:
    std::shared_ptr<zarn::kit::Object> anchoredModel() const override { return systemDevice(); }

private:
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
};

// The background of a tab view with a left anchor column: filled with a grey of
// backgroundColorComponent() (224) / 255. Not flipped.
class OVAnchorTabView : public zarn::kit::View {
public:
    explicit OVAnchorTabView(zarn::kit::Rect frame = {});
    virtual double backgroundColorComponent() const { return 224; }
    void drawRect(const zarn::kit::Rect& dirtyRect) override;
    zarn::kit::Color backgroundColor() const;

private:
    mutable std::optional<zarn::kit::Color> m_color;
};

// The anchor column's scroll view: grey 208 behind the anchors once loaded.
class OVAnchorSynchronizedScrollView : public OVSynchronizedScrollView {
public:
    using OVSynchronizedScrollView::OVSynchronizedScrollView;
    static constexpr double kBackgroundComponent = 208;
    void awakeFromNib() override;
};

// The mixer area's background: flipped, filled with grey 224.
class OVMixerFlippedView : public OVFlippedView {
public:
    using OVFlippedView::OVFlippedView;
    static constexpr double kBackgroundComponent = 224;
    void drawRect(const zarn::kit::Rect& dirtyRect) override;
};
