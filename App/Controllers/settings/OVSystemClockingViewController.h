// The System Setup tab's clocking pane: the clock-source pop-up, the sample-rate pop-up (rates
// shown as text by the registered sample-rate transformers), and the loop-sync box and master
// pop-up of the models that have loop sync, all bound to one device model. Every edit reaches the
// model through the bindings; the pane writes nothing itself.
#pragma once

#include <memory>
#include <optional>

#include "App/Controllers/shared/OVViewController.h"

namespace zarn::kit {
class Button;
class PopUpButton;
class TextField;
}  // namespace zarn::kit

class OVSystemClockingViewController : public OVViewController {
    KV_CLASS(OVSystemClockingViewController, OVViewController)
public:
    static constexpr const char* kNibName = "OVSystemClockingView";
    static constexpr const char* kHDModel = "VoskwaveHD_Sorvith I/O";
    static constexpr const char* kStandaloneModel = "Standalone_Sorvith I/O";

    // Registers the two sample-rate transformers unless they are registered.
    OVSystemClockingViewController();
    ~OVSystemClockingViewController() override;
    // Remembers the pane's defined width and enables the loop-sync box.
    void awakeFromNib() override;

    // Keeps the device (not retained), clears the bindings, binds when it is not null, then shows
    // or hides the information text.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_device.lock(); }
    void setBindings() override;
    void clearBindings() override;

    // For the "enabled" bindings: the clock source is fixed only in the HD mode; the rate also
    // while a stand-alone card system runs on another clock than its own.
    bool clockSourceEnabled() const;
    bool sampleRateEnabled() const;
    // True while the pane is shown at half its width (a four-channel unit without loop sync).
    bool isNarrowed() const { return m_narrowed; }

    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlets.
    std::shared_ptr<zarn::kit::PopUpButton> clockSourcePopup, sampleRatePopup, loopSyncMasterPopup;
    std::shared_ptr<zarn::kit::TextField> clockSourceLabel, loopSyncMasterLabel, infoLabel;
    std::shared_ptr<zarn::kit::Button> loopSyncCheckBox;

private:
    std::string modelUID() const;

    zarn::kit::WeakRef<zarn::kit::Object> m_device;
    std::optional<double> m_definedWidth;
    bool m_narrowed = false;
};
