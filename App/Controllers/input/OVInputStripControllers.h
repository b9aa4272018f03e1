// The strips of the Input tab on the bases of shared/: the analog input strip (input type, mic gain
// knob, phantom power, phase, filter, group, soft limit, insert, the small meter of the mic layout)
// and the digital input pair. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "App/Controllers/shared/OVIOStripControllers.h"
#include "App/controls/OVAudioMeterView.h"
#include "App/controls/OVNumberFormatter.h"
#include "App/controls/OVRotaryKnobControl.h"
#include "App/controls/OVStickyButton.h"

namespace zarn::kit {
class Button;
class PopUpButton;
class TextField;
}  // namespace zarn::kit

class OVAnalogInputController : public OVAnalogIOController {
public:
    static constexpr const char* kNibName = "OVAnalogInputView";

    void awakeFromNib() override { setup(); }
    void setup() override;
    void setBindings() override;
    void clearBindings() override;

    void selectAnalogIOReferenceLevel(bool userAction) override;
    void setAnalogReferenceLevel(const std::string& title) override;
    void setDigitalReferenceLevel(const zarn::kit::Value& value) override;
    void setSoftLimit(const zarn::kit::Value& value);
    void selectGainLevelValue(zarn::kit::Object* sender);
    void selectSoftLimit(bool userAction);
    void selectResetTrimControl() override;
    void setEnablers(const zarn::kit::Value& enablers);
    void initTrimControl() override;
    void initMicPreMode();
    void selectShowTrimControl() override;
    void setupGainRanges();
    void onClearMeters() override;
    void updateMeter() override;
    // The mic layout shows the small meter alone, without the number.
    void showMeterLevel(float level) override;
    OVAudioMeterView* shownMeter() const override;

    bool performAction(std::string_view action, zarn::kit::Object* sender) override;
    // "enablers" takes the insert items' enabled flags.
    zarn::kit::BindingSlot exposedBinding(std::string_view name) override;

    // Outlets.
    std::shared_ptr<OVNumberFormatter> gainValueFormatter;
    std::shared_ptr<zarn::kit::PopUpButton> softLimitPopup;
    std::shared_ptr<OVSmallRotaryKnobControl> micPreGain;
    std::shared_ptr<zarn::kit::TextField> micPreGainValue;
    std::shared_ptr<zarn::kit::TextField> groupLabel;
    std::shared_ptr<zarn::kit::PopUpButton> groupPopup;
    std::shared_ptr<zarn::kit::TextField> insertLabel;
    std::shared_ptr<myPopUp> insertPopup;
    std::shared_ptr<zarn::kit::Button> insertReturnEnableButton;
    std::shared_ptr<OVStickyButton> phaseButton, phantomPowerButton, highPassFilterButton;
    std::shared_ptr<OVSmallAudioMeterView> smallLevelMeter;
    std::shared_ptr<zarn::kit::TextField> inputTypeTextField;

    bool micPreMode = false;
    zarn::kit::Rect insertButtonPosition;
    zarn::kit::Value enablers;

private:
    void onReferenceLevelChanged() override;
    // The layout and font of a chosen input type (steps shared by the pop-up and the copy).
    void applyInputType(const std::string& title, bool setPhantomState);
};

class OVDigitalInputController : public OVDigitalIOController {
public:
    static constexpr const char* kNibName = "OVDigitalInputView";

protected:
    const char* channelListKey() const override { return "digitalInChannels"; }
};
