// Four-channel controller: one polling pass, change-record and meter processing, the firmware
// check on the ready transition, and the fan-out of the controller's own notices.
#include <cstdio>
#include <cstdlib>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonLog.h"
#include "daemon/ServerServices.h"
#include "daemon/reflectorNode.h"
#include "daemon/TetrelDeviceController.h"
#include "daemon/TetrelReplies.h"
#include "daemon/DaemonConstants.h"
#include "Software/Messaging/PropertyCatalogue.h"
#include "platform/base/CoreAudioTypes.h"

using namespace tetrel;

// Polls the unit and turns its reports into cached state and notices. Passes alternate between a
// change record and meter data. When the unit becomes ready, all settings are read again and
// compared with a snapshot; after that, each set bit of the change mask leads to a handler that
// reads the one value concerned. Notices raised under a StateLock are collected and go out only
// after the outermost lock has released the mutex. The firmware check runs on the ready transition
// and leaves its alert to a separate thread, so polling does not wait for it.
void TetrelDeviceController::GetChangesFromHW() {
    if (!m_USB) return;
    StateLock lock(*this);
    if (!m_PollMetersNext) {
        _TetrelHardwareChanges changes{};
        if (m_USB->GetHardwareChanges(&changes)) {
            // The rate is taken over in any state but 0, so also before the unit counts as ready.
            if (changes.state != 0) UpdateSampleRate(int(changes.sampleRate));
            if (changes.state == 2) {
                if (!m_DeviceReady) {
                    m_DeviceReady = true;
                    (void)TetrelVersionMismatch();  // it raises its own alert
                    (void)m_USB->DisableFeatureUnitInterruptEndpoint();
                    // Taken before the recall, which overwrites the cached settings; the
                    // comparison needs the old values.
                    const Snapshot before = snapshot();
                    RecallSettingsFromHardware();
                    m_UnitRead = m_ShadowKnown = true;
                    announceUnitReadLocked(before);
                    // Runs last, after the recalled state is in place and has been announced.
                    applyPendingWritesLocked();
                } else {
                    // Needed only while the unit stays ready: on the transition pass the full
                    // recall takes the place of the mask.
                    ProcessPropertyChangeMask(changes.changeMask);
                }
                if (changes.clearMeters) {
                    ClearPeakAndOverMeterInfo();
                    notifyD(kbREvantPropertyGlobalOversClear, 0, false);
                }
            } else {
                // Any state other than 2 ends readiness, so the next record with state 2 triggers
                // a full recall. A failed read does not come here and leaves readiness as it was.
                m_DeviceReady = false;
            }
        }
    } else if (m_DeviceReady) {
        _TetrelMeters meters{};
        if (m_USB->GetMeterData(&meters)) UpdateMeterData(&meters);
    }
    // Flips even when the read failed or the unit was not ready, so a failing meter read cannot
    // hold up the next change record.
    m_PollMetersNext = !m_PollMetersNext;
}

void TetrelDeviceController::UpdateSampleRate(int code) {
    // Change records carry the rate each time; without this test every one of them would announce
    // the channel names again.
    if (UInt32(code) == m_SampleRate) return;
    m_SampleRate = UInt32(code);
    for (UInt32 ch = 5; ch <= 12; ++ch) notifyD(kAudioDevicePropertyChannelNameCFString, ch, true);
}

namespace {

// Keeps the largest word since the group's last read (afresh after a read), holds peaks in
// peak-hold mode 2, and collects the over bits.
void accumulate(uint16_t& level, uint16_t& peak, uint32_t& overs, int bit, uint32_t word, bool restart, bool hold) {
    // Takes in the level left by the previous call, before the new word replaces it. With hold on,
    // peak 0x80, level 0x100 and a new word 0x50, the peak becomes 0x100; the level then stays
    // 0x100, or drops to 0x50 on a restart. Without hold the peak is 0.
    peak = hold ? std::max(peak, level) : 0;
    const uint16_t w = uint16_t(word);
    level = std::max<uint16_t>(w, restart ? 0 : level);
    // Over bits are only added here; they stay set until ClearPeakAndOverMeterInfo.
    if (level & 0x4000) overs |= 1u << bit;
}

}  // namespace

// Spreads one meter block over the input, output and mixer groups. Each group has its own restart
// flag, so a restart of one leaves the running maximum of the others alone.
void TetrelDeviceController::UpdateMeterData(const _TetrelMeters* meters) {
    if (!meters) return;
    const bool hold = m_PeakHoldMode == 2;
    TetrelMeterState& m = m_Meters;
    for (int c = 0; c < 12; ++c)
        accumulate(m.inputLevel[c], m.inputPeak[c], m.inputOvers, c, meters->values[c], m.inputRestart, hold);
    // Cleared only after the whole group is done, so that all its channels restart on the same
    // block.
    m.inputRestart = false;
    for (int c = 0; c < 8; ++c)
        accumulate(m.outputLevel[c], m.outputPeak[c], m.outputOvers, c, meters->values[18 + c], m.outputRestart, hold);
    m.outputRestart = false;
    // Both mixers share words 0 to 11 with the inputs; only their last four channels have words of
    // their own. For mixer 1, channels 12 and 13 read words 28 and 29, and channels 14 and 15 read
    // words 14 and 15.
    for (int mixer = 0; mixer < 2; ++mixer) {
        for (int c = 0; c < 16; ++c) {
            int word = c;
            if (c == 12 || c == 13) word = 26 + 2 * mixer + (c % 2);
            if (c == 14 || c == 15) word = 12 + 2 * mixer + (c % 2);
            accumulate(m.mixerLevel[mixer][c], m.mixerPeak[mixer][c], m.mixerOvers[mixer], c, meters->values[word],
                       m.mixerRestart, hold);
        }
    }
    // One flag serves both mixers, so it must outlast the outer loop.
    m.mixerRestart = false;
}

void TetrelDeviceController::ClearPeakAndOverMeterInfo() {
    TetrelMeterState& m = m_Meters;
    m.inputOvers = m.outputOvers = 0;
    m.mixerOvers = {};
    // No restart is needed once the levels are zero: the next word wins the maximum anyway.
    m.inputRestart = m.outputRestart = m.mixerRestart = false;
    m.inputLevel = {};
    m.inputPeak = {};
    m.outputLevel = {};
    m.outputPeak = {};
    m.mixerLevel = {};
    m.mixerPeak = {};
}

// Handles the set bits from low to high, and bits above 20 are ignored. The mask only says what
// changed; the value itself is read from the unit, and where that read fails the cached value
// stays.
void TetrelDeviceController::ProcessPropertyChangeMask(uint32_t mask) {
    // Worked out ahead of the loop, because each pass sees one bit only. Mask 0x240 has bits 6 and
    // 9 set and makes this true.
    const bool bothMutes = (mask & (1u << 6)) && (mask & (1u << 9));
    for (int bit = 0; bit < 32; ++bit) {
        if (!(mask & (1u << bit))) continue;
        switch (bit) {
        case 0:
        case 1: {
            unsigned attenuation = 0;
            if (m_USB->GetOutputAttenuation(static_cast<_TetrelMonitorOutput>(bit), &attenuation))
                ProcessOutputLevelChange(bit, int(attenuation), true);
            break;
        }
        // Bits 2 to 5 stand for inputs 0 to 3, so bit 4 reads the gain of input 2.
        case 2: case 3: case 4: case 5:
            GetInputGainChange(unsigned(bit - 2));
            break;
        case 6:
        case 9: {
            const int output = bit == 6 ? 0 : 1;
            bool mute = false;
            if (!m_USB->GetOutputMute(static_cast<_TetrelMonitorOutput>(output), &mute)) break;
            if (bothMutes && output != m_MonitorOutput) {
                // Both mutes in one record: the monitored one came from the unit; the other one is
                // written back to keep the pair consistent.
                ProcessOutputMuteChange(output, mute, false);
            } else {
                ProcessOutputMuteChange(output, mute, true);
            }
            break;
        }
        case 7:
        case 10: {
            const int output = bit == 7 ? 0 : 1;
            bool dim = false;
            if (!m_USB->GetOutputDim(static_cast<_TetrelMonitorOutput>(output), &dim)) break;
            TetrelMonitorOutputState& o = output == 0 ? m_MainOut : m_HeadphoneOut;
            // Compared here so that a report of the value already held sends no notice.
            if (o.dim != dim) {
                o.dim = dim;
                notifyD(output == 0 ? kbREvantPropertyMainOutDim : kBrevantPropertyHeadphone1Dim, 0, false);
            }
            break;
        }
        case 8:
        case 11: {
            const int output = bit == 8 ? 0 : 1;
            bool sum = false;
            if (m_USB->GetOutputSumToMono(static_cast<_TetrelMonitorOutput>(output), &sum))
                ProcessOutputSumToMono(output, sum, true);
            break;
        }
        case 12: {
            unsigned set = 0;
            if (m_USB->GetActiveSpeakerSet(&set)) UpdateSpeakerSet(set, true);
            break;
        }
        case 13: case 14: case 15: case 16:
            GetInputTypeChange(unsigned(bit - 13));
            break;
        case 17: case 18: case 19: case 20:
            GetPhantomPowerChange(unsigned(bit - 17));
            break;
        default:
            break;
        }
    }
}

// Sends notices for the settings that differ between the snapshot and the state just recalled. The
// caller must hold the state lock and must have finished the recall. Input notices use channel
// numbers from 1, while the arrays count from 0.
void TetrelDeviceController::announceUnitReadLocked(const Snapshot& before) {
    // Not forced: the agent's pop-ups are for changes a person makes on the unit, not for this.
    for (UInt32 i = 0; i < 4; ++i) {
        const TetrelInputState& was = before.inputs[i];
        const TetrelInputState& now = m_Inputs[i];
        const UInt32 ch = i + 1;
        // A new type also affects gain, range and names, so the whole set goes out. The gain
        // branch is an else because its selectors are already in this list.
        if (was.type != now.type) {
            for (UInt32 sel : std::initializer_list<UInt32>{
                     kbREvantPropertyAnalogIOType, kbREvantPropertyGainRange, kbREvantPropertyMicGain,
                     kAudioDevicePropertyVolumeDecibels, kAudioDevicePropertyVolumeScalar,
                     kAudioDevicePropertyVolumeRangeDecibels, kAudioDevicePropertyPhaseInvert,
                     kAudioDevicePropertyPhantomPower, kAudioDevicePropertyChannelName,
                     kAudioDevicePropertyChannelNameCFString})
                notifyD(sel, ch, true);
        } else if (was.micGain != now.micGain || was.instrumentGain != now.instrumentGain) {
            for (UInt32 sel : std::initializer_list<UInt32>{kbREvantPropertyMicGain, kAudioDevicePropertyVolumeDecibels,
                                                            kAudioDevicePropertyVolumeScalar})
                notifyD(sel, ch, true);
        }
        if (was.phantomPower != now.phantomPower) {
            notifyD(kbREvantPropertyPhantom, ch, true);
            notifyD(kAudioDevicePropertyPhantomPower, ch, true);
        }
        if (was.phaseInvert != now.phaseInvert) {
            notifyD(kbREvantPropertyPhaseReverse, ch, true);
            notifyD(kAudioDevicePropertyPhaseInvert, ch, true);
        }
        if (was.group != now.group) notifyD(kbREvantPropertyGroup, ch, true);
        if (was.softLimit != now.softLimit) notifyD(kbREvantPropertySoftLimit, ch, true);
    }
    // The volume and mute on channel 0 follow the monitored output. If the monitor moves from
    // output 0 to output 1, both outputs announce level and mute even with equal values, and
    // channel 0 is announced once, for output 1.
    const bool monitorChanged = before.monitorOutput != m_MonitorOutput;
    for (int output = 0; output < 2; ++output) {
        const TetrelMonitorOutputState& was = output == 0 ? before.mainOut : before.headphoneOut;
        const TetrelMonitorOutputState& now = output == 0 ? m_MainOut : m_HeadphoneOut;
        const bool isMonitor = output == m_MonitorOutput;
        if (was.attenuation != now.attenuation || monitorChanged) {
            notifyD(output == 0 ? kbREvantPropertyMainOutLevel : kbREvantPropertyHeadPhone1Level, 0, false);
            if (isMonitor) notifyD(kAudioDevicePropertyVolumeScalar, 0, false);
        }
        if (was.mute != now.mute || monitorChanged) {
            notifyD(output == 0 ? kbREvantPropertyMainOutMute : kBrevantPropertyHeadphone1Mute, 0, false);
            if (isMonitor) notifyD(kAudioDevicePropertyMute, 0, false);
        }
        if (was.dim != now.dim)
            notifyD(output == 0 ? kbREvantPropertyMainOutDim : kBrevantPropertyHeadphone1Dim, 0, false);
        if (was.sumToMono != now.sumToMono)
            notifyD(output == 0 ? kbREvantPropertyMainOutSum : kBrevantPropertyHeadphone1Sum, 0, false);
    }
    if (monitorChanged) notifyD(kBrevantPropertyMonitorOutput, 0, false);
    // The list includes the speaker set assignment, so the else keeps that notice from going out
    // twice.
    if (before.mainOut.channelMode != m_MainOut.channelMode) {
        for (UInt32 sel : {kbREvantPropertyMainOutChannelID, kBrevantPropertySpeakerSetAssignmentsCount,
                           kBrevantPropertySpeakerSetAssignment})
            notifyD(sel, 0, false);
    } else if (before.activeSpeakerSet != m_ActiveSpeakerSet) {
        notifyD(kBrevantPropertySpeakerSetAssignment, 0, false);
    }
    if (before.overHold != m_OverHoldMode) notifyD(kBrevantPropertyOversHoldMode, 0, false);
    if (before.peakHold != m_PeakHoldMode) notifyD(kBrevantPropertyPeakHoldMode, 0, false);
    for (UInt32 o = 0; o < 6; ++o)
        if (before.outputTrim[o] != m_OutputTrim[o]) notifyD(kBrevantPropertyTrim, o + 1, false);
    // One changed pair announces the routing of channels 0 to 8 and the names of 1 to 8, without
    // working out which were affected. The added bit marks the routed name within the channel
    // number.
    if (before.routing != m_OutputPairRouting) {
        for (UInt32 c = 0; c <= 8; ++c) notifyD(kBrevantPropertyRouting, c, false);
        for (UInt32 c = 1; c <= 8; ++c) notifyD(kAudioDevicePropertyChannelNameCFString, c | kRoutedNameBit, false);
    }
}

// Reads the gain that belongs to the input's current type and passes on the difference from the
// cached value, not the gain itself: 30 read against 27 cached gives a change of 3. For types
// other than 2 and 3 nothing is read and the change is 0.
void TetrelDeviceController::GetInputGainChange(unsigned input) {
    if (input > 3) return;
    TetrelInputState& in = m_Inputs[input];
    int change = 0;
    if (in.type == 3) {
        char gain = 0;
        if (!m_USB->GetInstrumentInputGain(input, &gain)) return;
        // The signedness of plain char depends on the platform; the cast makes byte 0xFA read as
        // -6 everywhere.
        change = int(static_cast<signed char>(gain)) - in.instrumentGain;
    } else if (in.type == 2) {
        char gain = 0;
        if (!m_USB->GetMicInputGain(input, &gain)) return;
        change = int(static_cast<signed char>(gain)) - in.micGain;
    }
    ProcessInputGainChange(input, change, true);
}

void TetrelDeviceController::GetInputTypeChange(unsigned input) {
    if (input > 3) return;
    _TetrelInputAnalogReferenceLevel type{};
    if (!m_USB->GetInputType(input, &type)) return;
    // This handler takes a channel from 1, whereas ProcessInputGainChange takes the index from 0.
    ProcessInputTypeChange(input + 1, int(type), true);
}

void TetrelDeviceController::GetPhantomPowerChange(unsigned input) {
    if (input > 3) return;
    bool on = false;
    if (!m_USB->GetPhantomPower(input, &on)) return;
    // Reached only after a successful read, so a failure neither changes the state nor sends a
    // notice.
    m_Inputs[input].phantomPower = on;
    notifyD(kbREvantPropertyPhantom, input + 1, true);
}

void TetrelDeviceController::spawnPropertyChangeNotify(int originatorPID, UInt32 selector, UInt32 channel,
                                                       UInt8 isInput, bool force) {
    // This thread holds m_Mutex through a StateLock (only it can have stored its own id there).
    if (m_StateHolder.load() == std::this_thread::get_id()) {
        // Kept until the outermost StateLock ends, because sending must not happen while m_Mutex
        // is held.
        m_PendingNotices.push_back(PropertyChangeNotice{originatorPID, selector, channel, isInput, force});
        return;
    }
    DeviceController::spawnPropertyChangeNotify(originatorPID, selector, channel, isInput, force);
}

// Adds a second, device-level copy of a notice about a stream property, after whatever the base
// class appends.
void TetrelDeviceController::appendClientNotices(const PropertyChangeNotice& notice,
                                                 std::vector<PropertyChangeNotice>& out) {
    DeviceController::appendClientNotices(notice, out);
    if (!brevantUtilIsStreamProperty(notice.selector)) return;
    PropertyChangeNotice device = notice;
    device.isStream = false;
    out.push_back(device);
}

TetrelDeviceController::StateLock::StateLock(TetrelDeviceController& controller) : m_Controller(controller) {
    m_Controller.m_Mutex.lock();
    // The depth is touched only with the mutex held. Just the outermost lock records the thread,
    // so a nested one leaves the holder unchanged.
    if (m_Controller.m_StateDepth++ == 0) m_Controller.m_StateHolder = std::this_thread::get_id();
}

// Only the outermost lock hands over the collected notices. An inner one keeps ticket at 0 and
// merely unlocks, so notices from nested calls leave together.
TetrelDeviceController::StateLock::~StateLock() {
    uint64_t ticket = 0;
    if (--m_Controller.m_StateDepth == 0) {
        m_Controller.m_StateHolder = std::thread::id();
        // Queued under the lock, so that they keep the order of the changes.
        if (!m_Controller.m_PendingNotices.empty()) {
            ticket = m_Controller.queueNotices(m_Controller.m_PendingNotices);
            m_Controller.m_PendingNotices.clear();
        }
    }
    m_Controller.m_Mutex.unlock();
    // Comes after the unlock, so that sending does not run under this lock; ticket 0 means nothing
    // was queued.
    if (ticket) m_Controller.sendQueuedNotices(ticket);
}

// ---- firmware check ----------------------------------------------------------------------------

namespace {

// A version byte shown as hexadecimal and read back as a decimal number: 0x12 is 12, 0x1A is 1.
int hexDigitsAsDecimal(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%x", byte);
    // Reading stops at the first letter, so 0xA0, printed as "a0", gives 0.
    return int(std::strtol(text, nullptr, 10));
}

}  // namespace

// Compares both installed versions with the constants file and starts an alert if either is
// outdated. The result is false on every path, so the alert is the only sign of a mismatch.
bool TetrelDeviceController::TetrelVersionMismatch() {
    const auto& xmos = m_FirmwareVersion[0];
    const versionData installed0(hexDigitsAsDecimal(xmos[0]), hexDigitsAsDecimal(xmos[1]), hexDigitsAsDecimal(xmos[2]));
    if (m_USB) {
        bool fromDFU = false;
        // The check is skipped only if the read succeeds and reports a DFU reset; a failed read
        // lets it go ahead.
        if (m_USB->GetDFUResetState(&fromDFU) && fromDFU) {
            std::printf("Tetrel reset from DFU, ignoring version check\n");
            return false;
        }
    }
    const auto& fpga = m_FirmwareVersion[1];
    // These bytes are used as plain numbers, unlike those of the first version, which pass through
    // hexDigitsAsDecimal: 0x12 counts as 18 here and as 12 there.
    const versionData installed1(fpga[0], fpga[1], fpga[2]);
    // The server's constants file; without a server (or a file) nothing is known to be outdated.
    zarn::CFRef<CFDictionaryRef> constants(m_Services ? m_Services->CreateDictionaryFromConstantsFile() : nullptr);
    const bool xmosOld = NeedsUpdateIn(constants.get(), installed0, CFSTR("Versions/Tetrel/XMOS"));
    const bool fpgaOld = NeedsUpdateIn(constants.get(), installed1, CFSTR("Versions/Tetrel/FPGA"));
    if (xmosOld || fpgaOld) startMismatchAlert();
    return false;
}

void TetrelDeviceController::startMismatchAlert() {
    std::lock_guard lock(m_AlertMutex);
    if (m_MismatchAlertThread.joinable()) {
        // One pending alert is enough; a finished one is reaped before a new one starts.
        if (m_AlertRunning.load()) return;
        // Assigning to a std::thread that is still joinable would end the process, so the old one
        // is joined first. Joining under m_AlertMutex cannot deadlock, because the thread clears
        // m_AlertRunning as its last step and no longer needs the mutex.
        m_MismatchAlertThread.join();
    }
    m_AlertCancel = false;
    // Set before the thread starts; set afterwards, it could overwrite the false of a thread that
    // had already finished.
    m_AlertRunning = true;
    m_MismatchAlertThread = std::thread([this] {
        DisplayFirmwareVersionMismatch();
        m_AlertRunning = false;
    });
}

// Ends a waiting alert and returns once its thread is gone. If the alert is already being
// displayed, the join lasts until DisplayAlert returns.
void TetrelDeviceController::stopMismatchAlert() {
    std::thread thread;
    {
        std::lock_guard lock(m_AlertMutex);
        // Set under the mutex, so that the waiting thread cannot miss the change between testing
        // its condition and going to sleep.
        m_AlertCancel = true;
        thread = std::move(m_MismatchAlertThread);
    }
    m_AlertWake.notify_all();
    // Joined outside the mutex: the woken thread must take m_AlertMutex again to leave its wait,
    // so joining under it would deadlock.
    if (thread.joinable()) thread.join();
}

void TetrelDeviceController::DisplayFirmwareVersionMismatch() {
    {
        // Waits until a client has read the reset state (as a rule the control panel), or the
        // controller goes.
        std::unique_lock lock(m_AlertMutex);
        // Returns at once if the reset state was queried before this thread started.
        m_AlertWake.wait(lock, [this] { return m_ResetStateQueried || m_AlertCancel; });
        // Cancelling wins even if the reset state has been queried as well. The block then ends
        // and frees the mutex, so starting or stopping is not held up by the alert on display.
        if (m_AlertCancel) return;
    }
    std::printf("Outdated firmware!!!\n");
    std::fflush(stdout);
    if (m_Services) {
        // A result other than 0 counts as a failure and is only logged; the alert is not tried
        // again here.
        if (m_Services->DisplayAlert(0, 2, GetOrvaneIconRef(), nullptr, nullptr,
                             CFSTR("Tetrel firmware does not match the installed Zarn software"),
                             CFSTR("Please run the flashpad, found in the Applications > Utilities folder."), nullptr,
                             nullptr, nullptr, nullptr, false) != 0)
            std::printf("OrvaneDaemon WARN: the outdated-firmware alert could not be shown\n");
    }
}
