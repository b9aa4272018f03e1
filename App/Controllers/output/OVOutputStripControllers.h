// The strips of the Output tab: the analog output strip (name, output level list, unity gain, trim
// with its "Thru" level, meter), the digital output pair and the speaker section (main and
// headphone levels, mutes, dims, sums, their sources and the speaker sets), with the four speaker
// transformers the toolbar's monitor controls share. Strips write the model only through bindings
// and a few setters; the model announces the edits. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/shared/OVIOStripControllers.h"
#include "App/Controllers/shared/OVViewController.h"
#include "App/controls/OVRotaryKnobControl.h"
#include "App/controls/OVStickyButton.h"

namespace zarn::kit {
class Button;
class ImageView;
class PopUpButton;
class View;
}  // namespace zarn::kit

// "SpeakerOutputKnobValueTransformer", "SpeakerOutputKnobEnableTransformer",
// "SpeakerOutputEnableTransformer", "SpeakerOutputSumToMonoEnableTransformer", each registered once
// (an existing one of that name is kept).
void OVRegisterSpeakerOutputTransformers();

// The level range of a device's output knobs: its "outputLevelRange" (two doubles, minimum then
// maximum), else -64 .. 0; both truncated to integers.
std::pair<long, long> OVOutputLevelRange(zarn::kit::Object& device);

class OVAnalogOutputController : public OVAnalogIOController {
public:
    static constexpr const char* kNibName = "OVAnalogOutputView";

    void awakeFromNib() override { setup(); }
    void setBindings() override;
    void clearBindings() override;

    // The user's choice: the base's steps (trim range, Option-click to the row), then the layout of
    // the chosen level. The new level reaches the model through the pop-up's binding.
    void selectAnalogIOReferenceLevel(bool userAction) override;
    // Copy from another strip: this strip's own item with that title is chosen and its option ID
    // written (nothing when it has none, or already holds it).
    void setAnalogReferenceLevel(const std::string& title) override;
    void setDigitalReferenceLevel(const zarn::kit::Value& value) override;
    // The trims shown or hidden as the strip's flag says, then the base's formatter and marks.
    void initTrimControl() override { layOutTrims(); }
    // The trims laid out for the current level and unity-gain state; writes nothing.
    void layoutForReferenceLevel();
    void updateUnityGainMode();
    bool isUnityGainEnabled() const;
    // Unity gain off (when the output has it), then the trim to 0.0; nothing without a trim.
    void selectResetTrimControl() override;

    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlet.
    std::shared_ptr<zarn::kit::Button> unityGainButton;

private:
    void onReferenceLevelChanged() override { layoutForReferenceLevel(); }
    bool hasReferenceLevelList() const;
    // The trim field's format for the trim's range.
    void formatTrimValueForRange();
    bool isThru() const;
    void setTrimLayoutShown(bool shown);
};

class OVDigitalOutputController : public OVDigitalIOController {
public:
    static constexpr const char* kNibName = "OVDigitalOutputView";

protected:
    const char* channelListKey() const override { return "digitalOutChannels"; }
};

// The monitor section of a device's row: main output and up to two headphone outputs, each with a
// level knob, an icon, mute, dim and sum buttons and a source pop-up, and the speaker-set buttons.
class OVSpeakerOutputViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "OVSpeakerOutputView";
    static constexpr double kGroupPitch = 92;
    static constexpr double kButtonPitch = 38;

    void awakeFromNib() override;
    // Keeps the device (not retained), rebinds and lays the groups out.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_device.lock(); }
    void setBindings() override;
    void clearBindings() override;

    // Speaker sets: the clicked set alone, or with Command the sets that are on; a mask of 0 only
    // refreshes. The buttons always end showing what the model holds.
    void selectSpeakerSet(zarn::kit::Object* sender);
    void setNumberOfSpeakerOutputAssignmentChanged(const zarn::kit::Value& count);
    void setSpeakerOutputAssignmentChanged(const zarn::kit::Value& mask);
    void updateSpeakerAssignmentButtonState();
    long outputViewControlButtonCount() const { return m_buttonCount; }

    bool performAction(std::string_view action, zarn::kit::Object* sender) override;
    // "numberOfSpeakerOutputAssignmentChanged" and "speakerOutputAssignmentChanged" take the
    // model's values; their getters answer nil.
    zarn::kit::BindingSlot exposedBinding(std::string_view name) override;

    // Outlets.
    std::shared_ptr<zarn::kit::PopUpButton> speakerOutputsPopup, headphone1OutputsPopup, headphone2OutputsPopup;
    std::shared_ptr<OVStickyButton> mainOutputMuteButton, mainOutputDimButton, mainOutputSumButton;
    std::shared_ptr<OVStickyButton> headphone1OutputMuteButton, headphone1OutputDimButton, headphone1OutputSumButton;
    std::shared_ptr<OVStickyButton> headphone2OutputMuteButton, headphone2OutputDimButton, headphone2OutputSumButton;
    std::shared_ptr<OVRotaryKnobControl> mainOutputLevel, headphone1OutputLevel, headphone2OutputLevel;
    std::shared_ptr<zarn::kit::ImageView> mainOutputIcon, headphone1Icon, headphone2Icon;
    std::shared_ptr<zarn::kit::View> mainOutputView, headphone1View, headphone2View;
    std::shared_ptr<zarn::kit::Button> speakerSetButtonA, speakerSetButtonB, speakerSetButtonC;
    std::vector<std::shared_ptr<zarn::kit::Button>> aSpeakerSetAssignmentButtons;

private:
    bool has(const char* key) const;
    void layOut();
    // An Option-click on one output's mute, dim or sum: the same switch of the other outputs that
    // have it follows this button's new state.
    void linkOutputs(const char* const keys[3], size_t clicked, zarn::kit::Button* sender);

    zarn::kit::WeakRef<zarn::kit::Object> m_device;
    long m_buttonCount = 0;
    bool m_laidOut = false;
};
