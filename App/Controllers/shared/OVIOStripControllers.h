// The strip bases of the Input and Output tabs: the analog strip (name, reference levels, trim,
// level meter with its hold modes, the show/hide-trims layout) and the digital pair strip with its
// two meters, with the strips' transformers and the meters' hold modes the mixer's strips use too.
// Strips write the model only through bindings and a few setters; the model announces the edits.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/shared/OVMeterUpdateProtocol.h"
#include "App/Controllers/shared/OVViewController.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/controls/OVAudioMeterView.h"
#include "App/controls/OVNumberFormatter.h"
#include "App/controls/OVTrimControl.h"
#include "platform/foundation/Value.h"

class OVAnalogIOController;
// The calls a strip makes to its row (App/Controllers/shared/OVIORowViewController.h).
class OVAnalogIOControllerDelegate;

namespace zarn::kit {
class Box;
class PopUpButton;
class TextField;
}  // namespace zarn::kit

// The notice that clears every meter (object: any).
inline constexpr const char* kOVClearMetersNotification = "ovClearMeters";

// The named value transformers of the strips, registered once (an existing one is kept).
void OVRegisterStripTransformers();

// The hold modes (0 off, 1 two seconds, 2 until cleared) as meter settings; other modes change
// nothing. Over mode 0 keeps the meter's short over hold.
void OVApplyPeakHold(OVAudioMeterView& meter, long mode);
void OVApplyOverHold(OVAudioMeterView& meter, long mode);

class OVAnalogIOController : public OVViewController, public OVMeteredStrip {
public:
    // Runs once the subclass's view is loaded.
    virtual void setup();
    // Unbinds, keeps the channel (not retained), binds when it is not null.
    void setChannel(const std::shared_ptr<OVAudioChannelModel>& channel);
    std::shared_ptr<OVAudioChannelModel> channel() const { return m_channel.lock(); }
    // Unbinds what every analog strip binds (name, reference levels, trim); the strips add theirs.
    void clearBindings() override;
    // Not owned: the row outlives its strips or clears itself.
    void setDelegate(OVAnalogIOControllerDelegate* d) { m_delegate = d; }
    OVAnalogIOControllerDelegate* delegate() const { return m_delegate; }

    // The reference-level pop-up changed. `userAction`: the user chose it (only then may an
    // Option-click reach the delegate); a rebuild or a change from the unit only lays out.
    virtual void selectAnalogIOReferenceLevel(bool userAction);
    void selectDigitalIOReferenceLevel(bool userAction);
    void setupTrimRanges();
    virtual void initTrimControl();
    virtual void selectShowTrimControl();
    void selectLevelTrimValue(zarn::kit::Object* sender);
    virtual void onClearMeters();
    void setMeterPeakHold(long mode) override;
    void setMeterOverHold(long mode) override;
    void updateMeter() override;
    void clearMeterPeaks() override;
    // The poll's level and over flag go to the meter the strip shows; the number beside the large
    // meter follows the level while that meter is shown.
    virtual void showMeterLevel(float level);
    void showMeterOver(bool over);
    // The shown meter keeps its peak through its next fall-back.
    void recallMeterPeak();
    // The meter the strip shows its level on; the hold settings go to it.
    virtual OVAudioMeterView* shownMeter() const { return levelMeter.get(); }
    virtual void selectResetTrimControl() {}
    // Copy from another strip: the item with that title (not that position) is chosen.
    virtual void setAnalogReferenceLevel(const std::string& title) { (void)title; }
    virtual void setDigitalReferenceLevel(const zarn::kit::Value& value) { (void)value; }
    // Whether this strip's reference-level pop-up offers that title.
    bool isThereAnalogReferenceLevel(const std::string& title) const;

    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlets.
    std::shared_ptr<zarn::kit::TextField> channelLabel;
    std::shared_ptr<zarn::kit::PopUpButton> analogRefLevelPopup;
    std::shared_ptr<zarn::kit::PopUpButton> digitalRefLevelPopup;
    std::shared_ptr<OVTrimControl> trimControl;
    std::shared_ptr<zarn::kit::TextField> trimValue;
    std::shared_ptr<OVNumberFormatter> trimValueFormatter;
    std::shared_ptr<OVAudioMeterView> levelMeter;
    std::shared_ptr<zarn::kit::TextField> levelMeterValue;
    std::shared_ptr<zarn::kit::Box> levelMeterValueBox;
    std::shared_ptr<zarn::kit::Box> topHashMark, centerHashMark, bottomHashMark;
    std::shared_ptr<zarn::kit::Box> hashMark5, hashMark10, hashMark15, hashMark20;
    std::shared_ptr<zarn::kit::TextField> maxTrimValueLabel, minTrimValueLabel;
    std::shared_ptr<zarn::kit::TextField> label0, labelMinus6, labelMinus12, labelMinus24, labelMinus36, labelMinus48;

    bool trimRangeIs0To25 = false;
    long savedPeakHoldValue = 0;
    long savedOverHoldValue = 0;
    bool trimHidden = false;
    bool trimNotAvailable = false;

protected:
    // How the trim's read-out shows one range; a null text is left as the formatter has it.
    struct TrimFormat {
        const char *legal, *zero, *positive, *negative;
        zarn::kit::Value minimum, maximum;
        int maxInteger, maxFraction;
        bool floats;
    };
    void applyTrimFormat(const TrimFormat& format);
    // Whether the channel has a value for the key.
    bool has(const char* key) const;
    // The reference-level pop-up: the channel's level names as items tagged with their option IDs,
    // the choice bound to "refLevel". A change from the unit or the model selects its item and
    // reaches onReferenceLevelChanged: a layout only, no copy to the other strips.
    void bindReferenceLevels(const std::shared_ptr<OVAudioChannelModel>& c);
    virtual void onReferenceLevelChanged() {}
    // The digital reference level's pop-up; beside the analog level list it hides while the
    // channel's level follows the unit's.
    void bindDigitalReferenceLevel(const std::shared_ptr<OVAudioChannelModel>& c, bool besideLevelList);
    // The trim's range before its value (a value pushed into the slider's default range would be
    // clamped), and the range's labels.
    void bindTrim(const std::shared_ptr<OVAudioChannelModel>& c);
    std::vector<std::shared_ptr<zarn::kit::View>> hashMarks() const;
    std::vector<std::shared_ptr<zarn::kit::View>> dbLabels() const;
    // The level meter goes 14 points left of where the nib put it while the trims are hidden:
    // placed from the state, so repeated toggles in either layout cannot walk it away.
    void placeLevelMeter();
    // The trim layout as trimHidden says (hidden for good without a trim): the trims, their
    // read-outs and the hash marks of the trim's range, or the dB scale beside the meter; then
    // the base's formatter. A strip made again comes from its nib with all of them shown.
    void layOutTrims();

private:
    zarn::kit::WeakRef<OVAudioChannelModel> m_channel;
    zarn::kit::ObservationToken m_refLevelToken;
    OVAnalogIOControllerDelegate* m_delegate = nullptr;
    double m_levelMeterX = 0;
};

// One stereo pair of a device's digital inputs or outputs: the pair's name and its two meters. The
// input and output strips differ only in their nib and the device's channel list they read.
class OVDigitalIOController : public OVViewController, public OVMeteredStrip {
public:
    // Keeps the device (not retained) and the pair at `start` of its channel list; a pair
    // without a second channel has no right channel (its right meter stays at the floor).
    void setDevice(const std::shared_ptr<OVAudioDeviceModel>& device, size_t start);
    void setBindings() override;
    void clearBindings() override;
    void awakeFromNib() override;

    std::string channelName() const;
    std::shared_ptr<OVAudioChannelModel> channelLeft() const { return m_left.lock(); }
    std::shared_ptr<OVAudioChannelModel> channelRight() const { return m_right.lock(); }
    std::shared_ptr<OVAudioDeviceModel> selectedDevice() const { return m_device.lock(); }

    void onClearMeters();
    void setMeterPeakHold(long mode) override;
    void setMeterOverHold(long mode) override;
    void updateMeter() override;
    void clearMeterPeaks() override;
    // The poll's levels and over flags; a pair without a right channel keeps its right meter at
    // the floor.
    void showMeterLevels(float left, float right);
    void showMeterOvers(bool left, bool right);

    // Outlets.
    std::shared_ptr<zarn::kit::TextField> channelLabel;
    std::shared_ptr<OVAudioMeterView> leftLevelMeter, rightLevelMeter;
    std::shared_ptr<zarn::kit::TextField> label0, labelMinus6, labelMinus12, labelMinus24, labelMinus36, labelMinus48;

protected:
    // "digitalInChannels" or "digitalOutChannels".
    virtual const char* channelListKey() const = 0;

private:
    void refreshLabel();
    zarn::kit::WeakRef<OVAudioDeviceModel> m_device;
    zarn::kit::WeakRef<OVAudioChannelModel> m_left, m_right;
    std::string m_leftName, m_rightName;
    std::vector<zarn::kit::ObservationToken> m_nameTokens;
};
