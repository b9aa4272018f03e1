// The Mixer tab: one row per visible mixer of each routing device of the selection, each row with
// its header in the left column and, in the main area, the mixer-visibility pane (first row of a
// device that has a visibility mask) or a spacer, one channel strip per mixer input, the
// software-return strip and the master strip. Rows are rebuilt on a selection change and, once per
// main-loop turn, on a change of a device's visibility mask; the header's mixer chooser re-points
// a row's strips in place. The main window's meter poll feeds the rows. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "App/Controllers/shared/OVAnchorViewControllers.h"
#include "App/Controllers/mixer/OVMixerStripControllers.h"
#include "App/Controllers/mixer/OVMixerVisibilityViewController.h"
#include "App/Controllers/shared/OVMeterTabViewController.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioMixerModel.h"

class OVSegmentView;

class OVMixerTabRowViewController : public OVMeterRowViewController,
                                    public OVChannelStripViewControllerDelegate,
                                    public OVMixerSoftwareReturnViewControllerDelegate {
public:
    static constexpr const char* kNibName = "OVMixerTabRowView";
    ~OVMixerTabRowViewController() override;

    // The header and the strips of mixer `mixerIndex` (its "mixerIndex", not its position) of
    // `device`. `selectedIsRoutingDevice`: the device itself is selected (a device header, else a
    // system header); `isFirstVisibleMixerRow`: the device's first row (picture, chooser, pane).
    void setDevice(const std::shared_ptr<OVAudioDeviceModel>& device, UInt32 mixerIndex, bool selectedIsRoutingDevice,
                   bool isFirstVisibleMixerRow);
    // Shows mixer `mixerIndex` of the row's device: strips made on the first call, re-pointed to
    // the new mixer on later calls (the header's chooser).
    void setMixerIndexForCurrentDevice(UInt32 mixerIndex, bool isFirstVisibleMixerRow);
    void reset() override;

    // OVMeterRowProtocol
    std::shared_ptr<zarn::kit::Object> getMixer() const override;
    std::shared_ptr<zarn::kit::View> anchorView() const override { return m_anchor ? m_anchor->view() : nullptr; }
    void recallPeakLevelAtIndex(size_t index) override;
    void setAnalogMeterValue(float level, size_t index) override;
    void setAnalogMeterOver(bool over, size_t index) override;
    void setDigitalMeterValue(float, float, size_t) override {}
    void setDigitalMeterOver(bool, bool, size_t) override {}
    void recallSoftwareReturnFallbackAtIndex(size_t index) override;
    void setSoftwareReturnMeterValue(float level, size_t index) override;
    void setSoftwareReturnMeterOver(bool over, size_t index) override;
    void recallMasterFaderPeakLevelAtIndex(size_t index) override;
    void setMasterMeterValue(float level, size_t index) override;
    void setMasterMeterOver(bool over, size_t index) override;

    // Option-clicked mute or solo: copied to the mixer's other strips.
    void onChannelStripMuteOptionClicked(OVChannelStripViewController& sender) override;
    void onChannelStripSoloOptionClicked(OVChannelStripViewController& sender) override;
    void onSoftwareReturnMuteOptionClicked(OVMixerSoftwareReturnViewController& sender) override;
    void onSoftwareReturnSoloOptionClicked(OVMixerSoftwareReturnViewController& sender) override;

    std::shared_ptr<OVAudioMixerModel> selectedMixer() const { return m_mixer.lock(); }
    // The header: a device anchor or a system anchor.
    const std::shared_ptr<OVAnchorViewController>& anchorSystem() const { return m_anchor; }
    const std::vector<std::shared_ptr<OVChannelStripViewController>>& channelStrips() const { return m_strips; }
    const std::shared_ptr<OVMixerSoftwareReturnViewController>& softwareReturn() const { return m_return; }
    const std::shared_ptr<OVMixerMasterViewController>& master() const { return m_master; }
    const std::shared_ptr<OVMixerVisibilityViewController>& mixerVisibilityViewController() const { return m_visibility; }
    // The spacer standing in for the visibility pane on a device's later rows.
    const std::shared_ptr<OVSegmentView>& visibilitySpacer() const { return m_spacer; }

private:
    std::shared_ptr<OVAudioMixerModel> mixerWithIndex(UInt32 mixerIndex) const;

    zarn::kit::WeakRef<OVAudioMixerModel> m_mixer;
    std::shared_ptr<OVAnchorViewController> m_anchor;
    std::vector<std::shared_ptr<OVChannelStripViewController>> m_strips;
    std::shared_ptr<OVMixerSoftwareReturnViewController> m_return;
    std::shared_ptr<OVMixerMasterViewController> m_master;
    std::shared_ptr<OVMixerVisibilityViewController> m_visibility;
    std::shared_ptr<OVSegmentView> m_spacer;
};

class OVMixerTabViewController : public OVMeterTabViewController {
public:
    static constexpr const char* kNibName = "OVMixerTabView";
    OVMixerTabViewController() { setTabSelectionScope(1); }
    ~OVMixerTabViewController() override;

    void awakeFromNib() override;
    // Keeps the selection, follows the visibility masks of its routing devices (only these), and
    // builds the rows.
    void setTabContext(DeviceArray devices) override;
    // Rebuilds every row from the selection and the devices' masks or mixer lists now.
    void refreshMixersShown();
    // A rebuild on the next main-loop turn; more requests before it runs share it.
    void scheduleRefreshMixersShown();
    bool isRefreshScheduled() const { return m_refreshScheduled; }

    void createRowForDevice(const std::shared_ptr<zarn::kit::Object>& device) override;
    void createRowForDevice(const std::shared_ptr<OVAudioDeviceModel>& device, UInt32 mixerIndex,
                            bool selectedIsRoutingDevice, bool isFirstVisibleMixerRow = true);
    void reset() override;

    // The header's mixer chooser (notice "ovAnchorSegmentViewMixerSelected"): the device's first
    // mixer row shows the chosen mixer.
    void onMixerIndexSelected(const zarn::kit::Notification& n);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

private:
    // The notices of the tab (hold modes, mixer chooser); reset ends them, each rebuild renews them.
    void observeNotices();
    void onHoldNotice(const zarn::kit::Notification& n, bool peak, int mode);

    std::vector<zarn::kit::ObservationToken> m_maskTokens;
    bool m_rebuilding = false;
    bool m_refreshScheduled = false;
    uint64_t m_refreshGeneration = 0;
};
