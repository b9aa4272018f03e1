// The strips of one mixer row: an input channel strip (fader, level field, pan, mute, solo, meter,
// channel name and custom label), the software-return strip (two faders on one level, source
// pop-up, mute, solo, two meters) and the master strip (left and right faders moved together, one
// level field, two meters, the name of the output pair the master feeds). Strips write the model
// only through bindings and a few setters; the model writes the unit. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "App/Controllers/shared/OVChannelPairNameController.h"
#include "App/Controllers/shared/OVMeterUpdateProtocol.h"
#include "App/Controllers/shared/OVViewController.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/controls/OVAudioMeterView.h"
#include "App/controls/OVFaderControl.h"
#include "App/controls/OVNumberFormatter.h"
#include "App/controls/OVPanControl.h"
#include "App/controls/OVStickyButton.h"
#include "platform/foundation/ValueTransformer.h"

class OVPrimaryLabelBox;
class OVChannelStripViewController;
class OVMixerSoftwareReturnViewController;

namespace zarn::kit {
class PopUpButton;
class TextField;
}  // namespace zarn::kit

// Model pan (-1.0 .. +1.0) -> knob steps (-64 .. +64, truncated toward zero); back: steps / 64.
class MixerPanKnobValueTransformer : public zarn::kit::ValueTransformer {
public:
    static constexpr const char* kName = "MixerPanKnobValueTransformer";
    std::optional<zarn::kit::Value> transform(const zarn::kit::Value& value) const override;
    std::optional<zarn::kit::Value> reverse(const zarn::kit::Value& value) const override;
    bool allowsReverse() const override { return true; }
    // Registers one under kName unless a transformer has that name already.
    static void registerIfNeeded();
};

// The hold modes of the mixer strips' meters (0 off, 1 two seconds, 2 until cleared); other
// modes change nothing. Over mode 0 switches the short over hold off too.
void OVApplyMixerPeakHold(OVAudioMeterView& meter, long mode);
void OVApplyMixerOverHold(OVAudioMeterView& meter, long mode);

// What a strip tells its row when the user Option-clicks mute or solo (the row copies the state
// to the mixer's other strips). Both optional.
class OVChannelStripViewControllerDelegate {
public:
    virtual ~OVChannelStripViewControllerDelegate() = default;
    virtual void onChannelStripMuteOptionClicked(OVChannelStripViewController&) {}
    virtual void onChannelStripSoloOptionClicked(OVChannelStripViewController&) {}
};

class OVMixerSoftwareReturnViewControllerDelegate {
public:
    virtual ~OVMixerSoftwareReturnViewControllerDelegate() = default;
    virtual void onSoftwareReturnMuteOptionClicked(OVMixerSoftwareReturnViewController&) {}
    virtual void onSoftwareReturnSoloOptionClicked(OVMixerSoftwareReturnViewController&) {}
};

class OVChannelStripViewController : public OVViewController, public OVMeteredStrip {
public:
    static constexpr const char* kNibName = "OVChannelStripView";

    // Scale labels, fader range and reset value, the level field's formatter, the clear-meters
    // notice and the pan transformer.
    void awakeFromNib() override;

    // Unbinds, keeps the channel (not retained), binds when it is not null.
    void setMixerChannel(const std::shared_ptr<OVAudioMixerChannelModel>& channel);
    std::shared_ptr<OVAudioMixerChannelModel> mixerChannel() const { return m_mixerChannel.lock(); }
    void setBindings() override;
    void clearBindings() override;
    void setupMixerRanges();

    // The row's copy of an Option-clicked strip: 1 or 0 to the channel's mute / solo.
    void setMute(bool on);
    void setSolo(bool on);

    // Actions.
    void selectMute();
    void selectSolo();
    void selectFaderValue(zarn::kit::Object* sender);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Not owned: the row outlives its strips and clears this at its reset.
    void setDelegate(OVChannelStripViewControllerDelegate* d) { m_delegate = d; }
    OVChannelStripViewControllerDelegate* delegate() const { return m_delegate; }

    // Meters: peak and over cleared (the level stays); hold modes; one display tick.
    void onClearMeters();
    void setMeterPeakHold(long mode) override;
    void setMeterOverHold(long mode) override;
    void updateMeter() override;
    void clearMeterPeaks() override;

    // Outlets.
    std::shared_ptr<OVFaderControl> fader;
    std::shared_ptr<zarn::kit::TextField> faderValue;
    std::shared_ptr<OVAudioMeterView> levelMeter;
    std::shared_ptr<OVStickyButton> muteButton, soloButton;
    std::shared_ptr<zarn::kit::TextField> channelLabel, customLabel;
    std::shared_ptr<zarn::kit::TextField> label0, labelMinus6, labelMinus12, labelMinus24, labelMinus36, labelMinus48;
    std::shared_ptr<OVPanControl> panControl;
    std::shared_ptr<OVNumberFormatter> mixerValueFormatter;

private:
    zarn::kit::WeakRef<OVAudioMixerChannelModel> m_mixerChannel;
    OVChannelStripViewControllerDelegate* m_delegate = nullptr;
};

class OVMixerSoftwareReturnViewController : public OVViewController, public OVMeteredStrip {
public:
    static constexpr const char* kNibName = "OVMixerSoftwareReturnView";

    void awakeFromNib() override;

    // Unbinds, keeps the mixer (not retained), binds when it is not null.
    void setMixer(const std::shared_ptr<OVAudioMixerModel>& mixer);
    std::shared_ptr<OVAudioMixerModel> selectedMixer() const { return m_mixer.lock(); }
    void setBindings() override;
    void clearBindings() override;
    void setupMixerRanges();
    // The return's first channel (its level, mute and solo), or null.
    std::shared_ptr<OVAudioMixerChannelModel> returnChannel() const;

    void setMute(bool on);
    void setSolo(bool on);

    void selectSoftwareReturnMute();
    void selectSoftwareReturnSolo();
    void selectSoftwareReturnLevel(zarn::kit::Object* sender);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    void setDelegate(OVMixerSoftwareReturnViewControllerDelegate* d) { m_delegate = d; }
    OVMixerSoftwareReturnViewControllerDelegate* delegate() const { return m_delegate; }

    // Both meters: peak and over cleared, then the floor.
    void onClearMeters();
    void setMeterPeakHold(long mode) override;
    void setMeterOverHold(long mode) override;
    void updateMeter() override;
    void clearMeterPeaks() override;

    // Outlets.
    std::shared_ptr<zarn::kit::TextField> returnLabel0, returnLabelMinus6, returnLabelMinus12, returnLabelMinus24,
        returnLabelMinus36, returnLabelMinus48;
    std::shared_ptr<OVFaderControl> softwareReturnLeftFader, softwareReturnRightFader;
    std::shared_ptr<zarn::kit::TextField> softwareReturnFaderValue;
    std::shared_ptr<zarn::kit::PopUpButton> softwareReturnPopUp;
    std::shared_ptr<OVStickyButton> softwareReturnSolo, softwareReturnMute;
    std::shared_ptr<OVAudioMeterView> softwareReturnLeftLevel, softwareReturnRightLevel;
    std::shared_ptr<OVNumberFormatter> mixerValueFormatter;

private:
    zarn::kit::WeakRef<OVAudioMixerModel> m_mixer;
    OVMixerSoftwareReturnViewControllerDelegate* m_delegate = nullptr;
};

class OVMixerMasterViewController : public OVViewController, public OVMeteredStrip {
public:
    static constexpr const char* kNibName = "OVMixerMasterView";

    void awakeFromNib() override;

    // Unbinds, keeps the mixer (not retained), binds when it is not null.
    void setMixer(const std::shared_ptr<OVAudioMixerModel>& mixer);
    std::shared_ptr<OVAudioMixerModel> selectedMixer() const { return m_mixer.lock(); }
    void setBindings() override;
    void clearBindings() override;
    void setupMixerRanges();
    // The output label: the name of the output pair the master is routed to, "None" when it is
    // routed nowhere; hidden when the mixer's device has no peripheral with output routing.
    void updateMixerRoutingDisplay();

    // The master's left and right channels; null unless the master has both.
    std::shared_ptr<OVAudioMixerChannelModel> leftChannel() const;
    std::shared_ptr<OVAudioMixerChannelModel> rightChannel() const;

    void selectMasterLevel(zarn::kit::Object* sender);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Both meters: peak and over cleared, then the floor.
    void onClearMeters();
    void setMeterPeakHold(long mode) override;
    void setMeterOverHold(long mode) override;
    void updateMeter() override;
    void clearMeterPeaks() override;

    // Outlets.
    std::shared_ptr<zarn::kit::TextField> mixerLabel;
    std::shared_ptr<zarn::kit::TextField> masterLabel0, masterLabelMinus6, masterLabelMinus12, masterLabelMinus24,
        masterLabelMinus36, masterLabelMinus48;
    std::shared_ptr<OVFaderControl> masterLeftFader, masterRightFader;
    std::shared_ptr<zarn::kit::TextField> masterFaderValue;
    std::shared_ptr<OVAudioMeterView> masterLeftLevel, masterRightLevel;
    std::shared_ptr<zarn::kit::TextField> outputLabel;
    std::shared_ptr<OVPrimaryLabelBox> outputLabelBox;
    std::shared_ptr<OVChannelPairNameController> outputLabelChannelPairNameController;
    std::shared_ptr<OVNumberFormatter> mixerValueFormatter;

private:
    // The user moved one side (or typed the level): the other side takes the same level.
    void followSide(const std::shared_ptr<OVAudioMixerChannelModel>& from,
                    const std::shared_ptr<OVAudioMixerChannelModel>& to);

    zarn::kit::WeakRef<OVAudioMixerModel> m_mixer;
};
