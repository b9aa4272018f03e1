/*
 * Turns the selected devices into rows of meter and fader strips, and keeps those rows in step
 * with the devices. A new selection enters through setTabContext, which watches the visibility
 * masks and calls refreshMixersShown; that discards the rows and builds one per shown mixer
 * through createRowForDevice. A mask change takes the same path one main-loop turn later, while a
 * mixer chosen in the header re-points an existing row without a rebuild. Meter values come in
 * from outside by strip index, so a row's strip order must match its mixer's inputs.
 */
#include "App/Controllers/mixer/OVMixerTabViewController.h"

#include <algorithm>
#include <cstring>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Controllers/settings/OVSystemMetersViewController.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVUtilitiesViews.h"
#include "App/controls/OVSegmentView.h"
#include "platform/foundation/MainThread.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;

namespace {

constexpr int32_t kMixerTabID = OVUtilities::kTabMixer;

// Unpacks a byte block of consecutive 32-bit indexes in native byte order. A value that isn't
// bytes gives an empty list, and a tail shorter than four bytes is dropped: 10 bytes give two
// indexes. memcpy is used because the block need not be aligned for a UInt32.
std::vector<UInt32> mixerIndexes(const Value& block) {
    std::vector<UInt32> out;
    if (!block.isBytes()) return out;
    const auto& b = block.asBytes();
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        UInt32 index = 0;
        std::memcpy(&index, b.data() + i, 4);
        out.push_back(index);
    }
    return out;
}

// A null object and a nil or null value both count as lacking the property, so callers can test a
// device they haven't checked.
bool has(const std::shared_ptr<Object>& o, const char* key) { return o && !o->valueForKey(key).isNilOrNull(); }

}  // namespace

// ---- the row ------------------------------------------------------------------------------------------

OVMixerTabRowViewController::~OVMixerTabRowViewController() { OVMixerTabRowViewController::reset(); }

// Gives null when the row has no device or none of its mixers carries the index; callers must
// handle both.
std::shared_ptr<OVAudioMixerModel> OVMixerTabRowViewController::mixerWithIndex(UInt32 mixerIndex) const {
    auto device = rowDevice();
    if (!device) return nullptr;
    // By index, not by position: a device's mixer indexes may have gaps.
    for (const auto& m : device->mixers())
        if (auto mixer = std::dynamic_pointer_cast<OVAudioMixerModel>(m); mixer && mixer->mixerIndex() == mixerIndex)
            return mixer;
    return nullptr;
}

// The device is stored first because setMixerIndexForCurrentDevice, called last, finds the mixer
// through rowDevice().
void OVMixerTabRowViewController::setDevice(const std::shared_ptr<OVAudioDeviceModel>& device, UInt32 mixerIndex,
                                            bool selectedIsRoutingDevice, bool isFirstVisibleMixerRow) {
    setRowDevice(device);
    const Value ids = device ? device->valueForKey("mixerIDs") : Value();
    // The chooser needs at least two mixers to pick from, a current "mixerID", the device's first
    // row and no visibility mask. An 8-byte "mixerIDs" block holds two indexes and qualifies; a
    // 4-byte block holds one, and the row gets a plain label instead.
    const bool subSelector = mixerIndexes(ids).size() >= 2 && has(device, "mixerID") && isFirstVisibleMixerRow &&
                             !has(device, "mixersVisibleMask");
    if (selectedIsRoutingDevice) {
        auto anchor = OVViewController::create<OVAnchorDeviceViewController>();
        anchor->setDevice(device);
        m_anchor = anchor;
    } else {
        auto anchor = OVViewController::create<OVAnchorSystemViewController>();
        anchor->setSystemDevice(device);
        m_anchor = anchor;
    }
    m_anchor->showSystemIcon(isFirstVisibleMixerRow);
    // Nothing on this tab resets: the header's reset button would do nothing.
    m_anchor->showResetButton(false);
    if (subSelector) {
        m_anchor->setMixerSubSelector(ids);
        m_anchor->showSubSelector(true);
    } else {
        m_anchor->showSubLabel(true);
        // Indexes count from 0 and labels from 1, so index 0 reads "Mixer 1". Widening before the
        // addition keeps the largest UInt32 from wrapping round to "Mixer 0".
        m_anchor->setAnchorSubLabel("Mixer " + std::to_string(uint64_t(mixerIndex) + 1));
    }
    setMixerIndexForCurrentDevice(mixerIndex, isFirstVisibleMixerRow);
}

// Two paths share this method. With no strips yet it builds them in order: inputs, software
// return, master. Once strips exist it only hands them the new mixer's channels and returns, so
// their views keep their places in the row.
void OVMixerTabRowViewController::setMixerIndexForCurrentDevice(UInt32 mixerIndex, bool isFirstVisibleMixerRow) {
    auto device = rowDevice();
    if (!device) return;
    auto mixer = mixerWithIndex(mixerIndex);
    m_mixer = mixer;
    // An index that matches no mixer gives an empty list: a first call then builds no strips, and
    // a later call blanks those already there.
    const auto inputs = mixer ? mixer->mixerInputChannels() : std::vector<std::shared_ptr<OVAudioMixerChannelModel>>{};
    takeSystemHoldModes(*device);
    auto rowView = std::dynamic_pointer_cast<OVTabRowView>(view());
    if (!rowView) return;
    // The pane (or its spacer) comes once, before the strips; a mixer switch keeps it.
    if (has(device, "mixersVisibleMask") && !m_visibility && !m_spacer) {
        if (isFirstVisibleMixerRow) {
            m_visibility = OVViewController::create<OVMixerVisibilityViewController>(device);
            rowView->addRowSubview(m_visibility->view());
        } else {
            m_spacer = std::make_shared<OVSegmentView>(Rect{0, 0, 75, 270});
            rowView->addRowSubview(m_spacer);
        }
    }
    if (!m_strips.empty()) {
        // A switch through the header's chooser: the same strips show the other mixer. A strip
        // past the new mixer's inputs shows nothing rather than the old mixer.
        for (size_t k = 0; k < m_strips.size(); ++k) m_strips[k]->setMixerChannel(k < inputs.size() ? inputs[k] : nullptr);
        if (m_return) m_return->setMixer(mixer);
        if (m_master) m_master->setMixer(mixer);
        // A row without the chooser (a surface chose the mixer) names the mixer it now shows.
        if (m_anchor && m_anchor->isSubLabelShown())
            m_anchor->setAnchorSubLabel("Mixer " + std::to_string(uint64_t(mixerIndex) + 1));
        return;
    }
    // Leaving m_strips empty lets a later call with a usable mixer still take the building path.
    // Past this point the mixer can't be null, since it supplied the inputs, so it is used below
    // without a check.
    if (inputs.empty()) return;
    // Only capacity set aside, not a limit on the number of inputs.
    m_strips.reserve(32);
    for (size_t k = 0; k < inputs.size(); ++k) {
        auto strip = OVViewController::create<OVChannelStripViewController>();
        strip->setMixerChannel(inputs[k]);
        addMeteredStrip(strip);
        m_strips.push_back(strip);
        // A strip that isn't placed in the row still enters m_strips, so strip k stays input k and
        // the meter calls, which address strips by index, reach the right one.
        if (placesInputStrip(*device, k)) rowView->addRowSubview(strip->view());
        strip->setDelegate(this);
    }
    if (mixer->softwareReturn()) {
        m_return = OVViewController::create<OVMixerSoftwareReturnViewController>();
        rowView->addRowSubview(m_return->view());
        addMeteredStrip(m_return);
        m_return->setMixer(mixer);
        m_return->setDelegate(this);
    }
    m_master = OVViewController::create<OVMixerMasterViewController>();
    rowView->addRowSubview(m_master->view());
    addMeteredStrip(m_master);
    m_master->setMixer(mixer);
}

// Delegates are cleared before the strips reset, so nothing a strip does while resetting can call
// back into this row. The members are kept, which lets the destructor run this again after an
// earlier reset.
void OVMixerTabRowViewController::reset() {
    if (m_anchor) m_anchor->reset();
    for (const auto& s : m_strips) {
        s->setDelegate(nullptr);
        s->reset();
    }
    if (m_return) {
        m_return->setDelegate(nullptr);
        m_return->reset();
    }
    if (m_master) m_master->reset();
    if (m_visibility) m_visibility->reset();
    OVViewController::reset();
}

// The mixer is held weakly, so this turns null once the model drops it, as well as when the last
// index matched nothing.
std::shared_ptr<Object> OVMixerTabRowViewController::getMixer() const { return m_mixer.lock(); }

// The index is the input's position in m_strips. An index past the end, or a strip without a
// meter, is ignored, so the caller needn't know how many strips the row built; the two methods
// below do the same.
void OVMixerTabRowViewController::recallPeakLevelAtIndex(size_t index) {
    if (index < m_strips.size() && m_strips[index]->levelMeter) m_strips[index]->levelMeter->setIgnoreFallback(true);
}

void OVMixerTabRowViewController::setAnalogMeterValue(float level, size_t index) {
    if (index < m_strips.size() && m_strips[index]->levelMeter) m_strips[index]->levelMeter->setSoundLevelInDBFS(level);
}

void OVMixerTabRowViewController::setAnalogMeterOver(bool over, size_t index) {
    if (index < m_strips.size() && m_strips[index]->levelMeter) m_strips[index]->levelMeter->setOver(over);
}

namespace {
// Maps meter index 0 to left and 1 to right; anything else gives null, which callers take as
// nothing to do. The pointer is borrowed from the strip and is meant for immediate use only.
OVAudioMeterView* side(const std::shared_ptr<OVAudioMeterView>& left, const std::shared_ptr<OVAudioMeterView>& right,
                       size_t index) {
    return index == 0 ? left.get() : index == 1 ? right.get() : nullptr;
}
}  // namespace

// A mixer without a software return leaves m_return null, so the three return-meter calls do
// nothing on such a row.
void OVMixerTabRowViewController::recallSoftwareReturnFallbackAtIndex(size_t index) {
    if (!m_return) return;
    if (auto* m = side(m_return->softwareReturnLeftLevel, m_return->softwareReturnRightLevel, index))
        m->setIgnoreFallback(true);
}

void OVMixerTabRowViewController::setSoftwareReturnMeterValue(float level, size_t index) {
    if (!m_return) return;
    if (auto* m = side(m_return->softwareReturnLeftLevel, m_return->softwareReturnRightLevel, index))
        m->setSoundLevelInDBFS(level);
}

void OVMixerTabRowViewController::setSoftwareReturnMeterOver(bool over, size_t index) {
    if (!m_return) return;
    if (auto* m = side(m_return->softwareReturnLeftLevel, m_return->softwareReturnRightLevel, index)) m->setOver(over);
}

// m_master stays null until a mixer with inputs has been shown, hence the check in each of the
// master-meter calls.
void OVMixerTabRowViewController::recallMasterFaderPeakLevelAtIndex(size_t index) {
    if (!m_master) return;
    if (auto* m = side(m_master->masterLeftLevel, m_master->masterRightLevel, index)) m->setIgnoreFallback(true);
}

void OVMixerTabRowViewController::setMasterMeterValue(float level, size_t index) {
    if (!m_master) return;
    if (auto* m = side(m_master->masterLeftLevel, m_master->masterRightLevel, index)) m->setSoundLevelInDBFS(level);
}

void OVMixerTabRowViewController::setMasterMeterOver(bool over, size_t index) {
    if (!m_master) return;
    if (auto* m = side(m_master->masterLeftLevel, m_master->masterRightLevel, index)) m->setOver(over);
}

// The sender's button state after the click is the value copied; a missing button counts as off.
// The sender is skipped as it is the source, and the master strip takes no part.
void OVMixerTabRowViewController::onChannelStripMuteOptionClicked(OVChannelStripViewController& sender) {
    const bool on = sender.muteButton && sender.muteButton->state() == OnState;
    for (const auto& s : m_strips)
        if (s.get() != &sender) s->setMute(on);
    if (m_return) m_return->setMute(on);
}

void OVMixerTabRowViewController::onChannelStripSoloOptionClicked(OVChannelStripViewController& sender) {
    const bool on = sender.soloButton && sender.soloButton->state() == OnState;
    for (const auto& s : m_strips)
        if (s.get() != &sender) s->setSolo(on);
    if (m_return) m_return->setSolo(on);
}

// The reverse direction: the software return is the source, so no input strip is skipped. With its
// button on, each strip's button is set to OnState and setMute(true) follows.
void OVMixerTabRowViewController::onSoftwareReturnMuteOptionClicked(OVMixerSoftwareReturnViewController& sender) {
    const bool on = sender.softwareReturnMute && sender.softwareReturnMute->state() == OnState;
    for (const auto& s : m_strips) {
        if (s->muteButton) s->muteButton->setState(on ? OnState : OffState);
        s->setMute(on);
    }
}

void OVMixerTabRowViewController::onSoftwareReturnSoloOptionClicked(OVMixerSoftwareReturnViewController& sender) {
    const bool on = sender.softwareReturnSolo && sender.softwareReturnSolo->state() == OnState;
    for (const auto& s : m_strips) {
        if (s->soloButton) s->soloButton->setState(on ? OnState : OffState);
        s->setSolo(on);
    }
}

// ---- the tab ------------------------------------------------------------------------------------------

OVMixerTabViewController::~OVMixerTabViewController() {
    m_maskTokens.clear();
    rows().clear();
}

void OVMixerTabViewController::awakeFromNib() {
    coupleScrollPanes();
    observeNotices();
}

// Handlers hold the tab weakly, so a registered handler neither keeps it alive nor acts on one
// that has gone. Hold notices are registered before the selection is looked at, so they are in
// place even with nothing selected.
void OVMixerTabViewController::observeNotices() {
    std::weak_ptr<Object> weak = shared_from_this();
    auto self = [weak] { return std::dynamic_pointer_cast<OVMixerTabViewController>(weak.lock()); };
    for (int mode = 0; mode < 3; ++mode) {
        observe(kOVMeterPeakHoldNotifications[mode], Value(), [self, mode](const Notification& n) {
            if (auto s = self()) s->onHoldNotice(n, true, mode);
        });
        observe(kOVMeterOverHoldNotifications[mode], Value(), [self, mode](const Notification& n) {
            if (auto s = self()) s->onHoldNotice(n, false, mode);
        });
    }
    // Every routing device of the selection, with or without a mask: the chooser is shown
    // exactly for devices without one.
    if (!selectedDevices() || selectedDevices()->empty()) return;
    const auto routing = OVUtilities::getRoutingDevices(*selectedDevices());
    if (!routing) return;
    for (const auto& r : *routing)
        observe(kOVAnchorSegmentViewMixerSelected, Value(r), [self](const Notification& n) {
            if (auto s = self()) s->onMixerIndexSelected(n);
        });
}

// A notice may name a device or a whole system. A device's notice reaches each of its mixer rows;
// a system's notice reaches the rows of all its devices, so two devices with two rows each get
// four updates. Blank rows fail the cast and are passed over.
void OVMixerTabViewController::onHoldNotice(const Notification& n, bool peak, int mode) {
    if (!n.object.isObject()) return;
    for (const auto& r : rows()) {
        auto row = std::dynamic_pointer_cast<OVMixerTabRowViewController>(r);
        auto device = row ? std::dynamic_pointer_cast<OVAudioDeviceModel>(row->getDevice()) : nullptr;
        if (!device) continue;
        const auto system = device->systemDevice();
        if (n.object.asObject() != device && !(system && n.object.asObject() == system)) continue;
        if (peak)
            row->setMeterPeakHold(mode);
        else
            row->setMeterOverHold(mode);
    }
}

void OVMixerTabViewController::setTabContext(DeviceArray devices) {
    // The masks of the selection shown, and only those: the old selection's go first.
    m_maskTokens.clear();
    // Must come before refreshMixersShown, which takes the selection from selectedDevices() and
    // not from this argument.
    OVRowTabViewController::setTabContext(devices);
    if (devices && !devices->empty()) {
        if (const auto routing = OVUtilities::getRoutingDevices(*devices)) {
            std::weak_ptr<Object> weak = shared_from_this();
            for (const auto& r : *routing) {
                if (!has(r, "mixersVisibleMask")) continue;
                m_maskTokens.push_back(r->observe("mixersVisibleMask", ObserveOptions{true, false}, [weak](const Change&) {
                    auto self = std::dynamic_pointer_cast<OVMixerTabViewController>(weak.lock());
                    // The rebuild's own write-back of an empty mask is part of that rebuild.
                    if (self && !self->m_rebuilding) self->scheduleRefreshMixersShown();
                }));
            }
        }
    }
    // Also runs for a null or empty selection, where it takes the old rows down and builds none.
    // Scrolling back comes after it because the rows must exist first.
    refreshMixersShown();
    if (devices && !devices->empty()) restoreScrollPosition();
    if (auto v = view()) v->setNeedsDisplay(true);
}

// The flag merges requests and the generation rejects outdated ones. Say a task is queued at
// generation 5, then a direct rebuild clears the flag and moves to 6, and a new request sets the
// flag again: the first task sees 5 against 6 and leaves, and the second does the rebuild.
void OVMixerTabViewController::scheduleRefreshMixersShown() {
    if (m_refreshScheduled) return;
    m_refreshScheduled = true;
    const uint64_t generation = m_refreshGeneration;
    std::weak_ptr<Object> weak = shared_from_this();
    // Not from inside the observation: the mask may change in the middle of a rebuild, or from
    // the action of the visibility pane of a row the rebuild removes.
    MainThread::performLater([weak, generation] {
        auto self = std::dynamic_pointer_cast<OVMixerTabViewController>(weak.lock());
        if (!self || !self->m_refreshScheduled || self->m_refreshGeneration != generation) return;
        // Cleared before the check for rows, so that leaving early doesn't block later requests.
        self->m_refreshScheduled = false;
        // A tab whose rows the window took down (another tab is shown) builds at its next context.
        if (self->rows().empty()) return;
        self->refreshMixersShown();
        if (auto v = self->view()) v->setNeedsDisplay(true);
    });
}

// The m_rebuilding guard stops a nested call from clearing rows while the outer one is still
// adding them. Any new exit from this method must set it back to false, or no further rebuild
// would run.
void OVMixerTabViewController::refreshMixersShown() {
    if (m_rebuilding) return;
    m_rebuilding = true;
    // A rebuild now takes the place of one still pending.
    m_refreshScheduled = false;
    ++m_refreshGeneration;
    // The rows are reset while still in the list, then dropped. This also ends the notices, which
    // observeNotices registers again at the end.
    reset();
    rows().clear();
    const auto& selection = selectedDevices();
    const auto routing = selection && !selection->empty() ? OVUtilities::getRoutingDevices(*selection) : std::nullopt;
    if (routing) {
        for (const auto& r : *routing) {
            auto device = std::dynamic_pointer_cast<OVAudioDeviceModel>(r);
            if (!device) continue;
            if (!OVUtilities::tabIsSupportedByDevice(kMixerTabID, device)) {
                // One blank row stands for the whole device; createRowForDevice repeats the
                // support test and picks the blank kind.
                createRowForDevice(device, 0, false);
                continue;
            }
            // A routing device can be listed without being selected itself; this decides between a
            // device header and a system header.
            const bool selected = std::find(selection->begin(), selection->end(), r) != selection->end();
            bool first = true;
            if (has(device, "mixersVisibleMask")) {
                uint64_t mask = device->valueForKey("mixersVisibleMask").unsignedLongLongValue();
                // An empty mask would leave the device without a row, so the first mixer is made
                // visible, both in the device and in the local copy the loop reads.
                if ((mask & 0xFFFFFFFFu) == 0) {
                    device->setValue("mixersVisibleMask", Value(uint64_t{1}));
                    mask = 1;
                }
                // Bits are positions in the device's mixers.
                const auto mixers = device->mixers();
                // With mask 5 and three mixers, positions 0 and 2 get rows, and only position 0 is
                // marked first. The bound of 64 keeps the shift within the mask's width.
                for (size_t i = 0; i < mixers.size() && i < 64; ++i) {
                    if (!((mask >> i) & 1u)) continue;
                    auto mixer = std::dynamic_pointer_cast<OVAudioMixerModel>(mixers[i]);
                    createRowForDevice(device, mixer ? mixer->mixerIndex() : UInt32(i), selected, first);
                    first = false;
                }
            } else if (has(device, "mixerIDs")) {
                // Without a mask each listed mixer gets a row. For indexes 0 and 1, the first row
                // can carry the chooser and the second is labelled "Mixer 2".
                for (UInt32 index : mixerIndexes(device->valueForKey("mixerIDs"))) {
                    createRowForDevice(device, index, selected, first);
                    first = false;
                }
            } else {
                createRowForDevice(device, device->valueForKey("mixerID").unsignedIntValue(), selected, true);
            }
        }
    }
    observeNotices();
    m_rebuilding = false;
    if (auto v = view()) v->setNeedsDisplay(true);
}

void OVMixerTabViewController::createRowForDevice(const std::shared_ptr<Object>& device) {
    createRowForDevice(std::dynamic_pointer_cast<OVAudioDeviceModel>(device), 1, false, true);
}

void OVMixerTabViewController::createRowForDevice(const std::shared_ptr<OVAudioDeviceModel>& device, UInt32 mixerIndex,
                                                  bool selectedIsRoutingDevice, bool isFirstVisibleMixerRow) {
    // Without both scroll views there is nowhere to put a header and its strips, so no row is
    // made.
    if (!leftAnchorScrollView || !mainScrollView) return;
    std::shared_ptr<OVViewController> row;
    if (OVUtilities::tabIsSupportedByDevice(kMixerTabID, device)) {
        auto mixerRow = OVViewController::create<OVMixerTabRowViewController>();
        mixerRow->setDevice(device, mixerIndex, selectedIsRoutingDevice, isFirstVisibleMixerRow);
        row = mixerRow;
    } else {
        auto blank = OVViewController::create<OVDeviceBlankRowViewController>();
        blank->setDevice(device ? std::static_pointer_cast<Object>(device->routingDevice()) : nullptr);
        row = blank;
    }
    addRow(row);
}

void OVMixerTabViewController::reset() { OVMeterTabViewController::reset(); }

// Stops at the first row of the device, the one that carries the chooser; its later rows keep
// their mixers. The number in the notice is a mixer index, not a position.
void OVMixerTabViewController::onMixerIndexSelected(const Notification& n) {
    const Value* index = n.userInfo.find("CurrentMixerIndex");
    if (!index || index->isNilOrNull() || !n.object.isObject()) return;
    for (const auto& r : rows()) {
        auto row = std::dynamic_pointer_cast<OVMixerTabRowViewController>(r);
        if (!row || row->getDevice() != n.object.asObject()) continue;
        row->setMixerIndexForCurrentDevice(index->unsignedIntValue(), true);
        return;
    }
}

// The two reset actions are reported as handled without doing anything, so they don't reach the
// base class.
bool OVMixerTabViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectResetMixer:" || action == "selectResetMixerLabels:") return true;
    return OVMeterTabViewController::performAction(action, sender);
}
