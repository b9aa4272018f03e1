// Four-channel controller: property writes and the processing operations shared with polling.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "Software/Shared/brevantSharedUtilities.h"
#include "daemon/DaemonLog.h"
#include "daemon/DaemonStatus.h"
#include "daemon/ServerBiDirConnection.h"
#include "daemon/ServerServices.h"
#include "daemon/TetrelDeviceController.h"
#include "daemon/TetrelMessages.h"
#include "daemon/TetrelReplies.h"
#include "platform/base/CoreAudioTypes.h"

using namespace tetrel;

namespace {

// Not one of the controller's own selectors: the base classes answer.
constexpr UInt32 kNotMine = 0xFFFFFFFFu;

// The value doubles as "silent" in ComputeTetrelMixerGains: -200 dB gives 8192 * 10^-10, which
// truncates to a coefficient of 0.
constexpr double kMinLevelDB = -200.0;
// Fader plus master must stay inside the 16-bit coefficient (unity 8192, about +18 dB).
constexpr double kMaxLevelDB = 12.0;

// Writes kept for a unit that is not ready; past this a write is refused ('unop').
constexpr size_t kMaxPendingWrites = 1024;

// Handlers index m_Inputs with element - 1, so this test has to come before that subtraction:
// element 0 would wrap to a huge index.
bool isInputChannel(UInt32 ch) { return ch >= 1 && ch <= 4; }

// Mixer channel of a descriptor word, as the firmware numbers it: 0-11 inputs, 12-13 software
// return, 14-15 master.
unsigned GetMixerChannelIndexUsedInFirmware(UInt32 word) {
    // With the master bit, low byte 1 or 2 gives 14 or 15; with the return bit it gives 12 or 13.
    // The master bit is tested first, so it wins if both are set. A word with neither bit falls
    // back to 0, the index of input 1; setMixerSelector refuses such words before it uses the
    // index.
    if (word > 12) {
        if (word & kMasterBit) return (word & 0xFF) + 13;
        if (word & kReturnBit) return (word & 0xFF) + 11;
        return 0;
    }
    // Plain channels are one-based: channel 1 becomes 0 and channel 12 becomes 11. The test for 0
    // keeps the unsigned subtraction from wrapping.
    return word == 0 ? 0 : word - 1;
}

// Takes a zero-based word. Two neighbouring channels share one source, so 0 and 1 give 0, and 2
// and 3 give 1; a master fader word gives 4 or 5 by its mixer. A large word can give a result
// above 5, which setRouting must refuse.
UInt32 brevantChannelToTetrelRoutingSource(UInt32 word) {
    if (brevantSharedUtilitiesIsMasterFaderChannel(int(word)))
        return brevantSharedUtilitiesGetMixerIndex(int(word)) >= 1 ? 5 : 4;
    return word >> 1;
}

// Zero-based channels 0-7 give pairs 0-3. Anything higher becomes pair 0, so the result can index
// the four entries of m_OutputPairRouting.
UInt32 brevantChannelToTetrelOutputPair(UInt32 channel) { return (channel >> 1) < 4 ? channel >> 1 : 0; }

// UpdateMainOutputChannelMode reads the result as "the mask changed" and notifies clients on it.
bool setBitMask(uint32_t& mask, uint32_t bits, bool on) { return brevantSharedUtilitiesSetBitMask(&mask, bits, on); }

// A 20-byte label field: NUL-terminated UTF-8, cut at a character boundary to 19 bytes.
std::array<uint8_t, 20> labelField(const std::string& text) {
    // The zero fill supplies the terminator, because at most 19 of the 20 bytes are copied.
    std::array<uint8_t, 20> field{};
    // The loop below looks at the first byte that is cut off and steps back while it is a
    // continuation byte. With 18 ASCII letters followed by a two-byte character, n starts at 19,
    // text[19] is a continuation byte, and n ends at 18, so the character is dropped whole. Text
    // of 19 bytes or less is not touched.
    size_t n = std::min<size_t>(text.size(), 19);
    while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field.data(), text.data(), n);
    return field;
}

}  // namespace

// Mixer coefficients of one mixer: [side][input], linear with 8192 as unity.
void ComputeTetrelMixerGains(const TetrelMixerState& mixer, unsigned gains[2][14]) {
    // A coefficient is a sum in dB of fader, mute or solo, pan and master, turned into a linear
    // value at the end. That way "silent" is simply a term of -200 in any of the four.
    float f[14];
    for (int k = 0; k < 12; ++k) f[k] = float(mixer.channelLevel[k]);
    f[12] = f[13] = float(mixer.returnLevel[0]);
    // The bottom of the fader has to be real silence: -48 dB taken literally would still leave a
    // coefficient of about 32.
    for (float& v : f)
        if (v <= -48.0f) v = -200.0f;

    // One solo anywhere, on an input or on the return, silences every strip that is not soloed
    // itself, so the flag must be known before the strips are gone through.
    bool solo = mixer.returnSolo;
    for (bool s : mixer.channelSolo) solo = solo || s;
    float m[14] = {};
    for (int k = 0; k < 14; ++k) {
        const bool soloed = k < 12 ? mixer.channelSolo[k] : mixer.returnSolo;
        const bool muted = k < 12 ? mixer.channelMute[k] : mixer.returnMute;
        if (solo && !soloed) m[k] = -200.0f;
        // Mute is applied after solo and wins: a strip that is both soloed and muted stays silent.
        if (muted) m[k] = -200.0f;
    }
    float p[2][14];
    for (int k = 0; k < 12; ++k) {
        // The right side uses the left-side curve with the pan negated, so the two sides mirror
        // each other and only one curve needs keeping.
        p[0][k] = PanToLeftGain(float(mixer.channelPan[k]));
        p[1][k] = PanToLeftGain(float(-mixer.channelPan[k]));
    }
    // The software return is not panned: its first leg reaches side 0 alone and its second leg
    // side 1 alone, with -200 dB closing the crossing paths.
    p[0][12] = 0.0f;
    p[0][13] = -200.0f;
    p[1][12] = -200.0f;
    p[1][13] = 0.0f;
    for (int s = 0; s < 2; ++s) {
        // The master has a level for each side, and the same -48 dB floor as the faders.
        const float master = mixer.masterLevel[s] <= -48.0 ? -200.0f : float(mixer.masterLevel[s]);
        for (int k = 0; k < 14; ++k) {
            const double sum = double(f[k]) + double(m[k]) + double(p[s][k]) + double(master);
            const double linear = std::pow(10.0, sum / 20.0) * 8192.0;
            // With every term at 0 dB the result is 8192; fader +6 and master +6 give 32612. Fader
            // +12 and master +12 would give about 129800 and is held at 65535. The clamp comes
            // before the cast because converting an out-of-range double to unsigned is undefined.
            gains[s][k] = unsigned(std::clamp(linear, 0.0, 65535.0));
        }
    }
}

// ---- message entry -----------------------------------------------------------------------------

namespace {

// What a row reads from the value blob before its handler runs.
enum class SetValue : uint8_t {
    None,     // the handler looks at the blob itself, or there is none
    Blob,     // present, any size
    Int32,
    Byte,
    Float64,
    Float32,
};

// A check that comes before the blob is looked at.
enum class SetScope : uint8_t {
    Any,
    InputChannel,  // element 1-4, else 'who?'
    OutputOnly,    // output scope, else 'nope'
};

}  // namespace

// The request with its value read as the row says.
struct TetrelDeviceController::SetArgs {
    // A reference, not a copy: SetArgs lives only as long as the SetPropertyValue call that builds
    // it, and a handler must not keep it.
    const TetrelRequest& r;
    // Readiness as read once under the lock. Handlers use it to decide whether to send, and
    // SetPropertyValue uses the same value to decide whether the write is kept.
    bool ready;
    // Just the field named by the row's SetValue is filled; the other value fields stay zero, so a
    // handler must read the one its row asks for.
    int32_t i32 = 0;
    uint8_t byte = 0;
    double f64 = 0;
    float f32 = 0;
};

// Ties a selector to the checks made before its handler and to the handler itself. Several
// selectors can share a handler, which then tells them apart by a.r.selector.
struct TetrelDeviceController::SetRow {
    UInt32 selector;
    SetScope scope;
    SetValue value;
    UInt32 noBlob;  // status when the blob is missing
    UInt32 (TetrelDeviceController::*apply)(const SetArgs&);
};

// Tries the table in SetPropertyValue first and passes the message to the base class if the
// selector is not there. A write that had to be kept for later comes back with a ticket, and is
// answered through storeQueuedWrite once it is in the settings file.
UInt32 TetrelDeviceController::SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) {
    if (!msg) return kWho;
    const TetrelRequest r = tetrelRequestFromSet(msg);
    bool restore = false;
    {
        // The flag is copied in a block of its own so that m_Mutex is free again before
        // storeForWrites runs.
        std::lock_guard lock(m_Mutex);
        restore = m_StoredWritesApplied;
    }
    if (restore) {
        // Writes already applied may still stand in the file: it is stored again first, or a
        // restart would apply them over this one.
        if (!storeForWrites()) return kWhat;
        // Cleared only after the store has succeeded; if it fails, the flag stays set and the next
        // write tries again.
        std::lock_guard lock(m_Mutex);
        m_StoredWritesApplied = false;
    }
    // A ticket of 0 means nothing is waiting to be stored, and storeQueuedWrite then returns the
    // status as it is.
    uint64_t queued = 0;
    const UInt32 status = SetPropertyValue(r, &queued);
    if (status != kNotMine) return storeQueuedWrite(queued, status);
    return USBDeviceController::SetProperty(msg);
}

// Not under m_Mutex: storing takes the server's map lock, which power handling holds while it
// waits for the polling thread, and that thread needs m_Mutex.
bool TetrelDeviceController::storeForWrites() {
    // The base class must be named in the call below: this class has a storeSettings of its own,
    // the handler for the settings-file selector, and it hides the inherited one.
    storeRequestDescription change{4, nullptr};
    // Without a server (a controller on its own) there is no file to keep anything in.
    return !m_Services || DaemonDeviceController::storeSettings(&change);
}

// Second half of a kept write. It stores the settings without m_Mutex, then takes the mutex and
// settles the entry: rolled back if the store failed, sent now if the unit has become ready,
// otherwise marked as confirmed for the replay.
UInt32 TetrelDeviceController::storeQueuedWrite(uint64_t ticket, UInt32 status) {
    if (!ticket) return status;
    bool stored;
    {
        // A stored write is answered before the next store (whatever follows answers `status`
        // too), so that answers leave in the order of the stores.
        std::unique_lock<std::recursive_mutex> stores;
        // Without services the lock object stays empty and guards nothing, which matches
        // storeForWrites having no file to write.
        if (m_Services) stores = m_Services->HoldStores();
        stored = storeForWrites();
        if (stored) ServerBiDirConnection::AnswerRunningSet(status);
    }
    std::lock_guard lock(m_Mutex);
    // m_Mutex was free during the store, so the list may have changed and no position in it can be
    // relied on. The ticket finds the entry again.
    auto it = std::find_if(m_PendingWrites.begin(), m_PendingWrites.end(),
                           [&](const PendingWrite& w) { return w.ticket == ticket; });
    // A later write to the same control may have taken the entry's place under a new ticket; that
    // write then settles itself.
    if (it == m_PendingWrites.end()) return status;
    if (!stored) {
        // Answered as failed, so it must change nothing: neither the unit later nor what reads
        // answer now.
        ORV_DEBUG("OrvaneDaemon WARN: a write to the unit could not be kept until it runs; refused\n");
        // The write it replaced was answered 0 and stays.
        if (m_CoalescedAway) *it = std::move(*m_CoalescedAway);
        else m_PendingWrites.erase(it);
        m_CoalescedAway.reset();
        // The handler already changed the stored state when the write was accepted, so reads would
        // show the refused value. The snapshot taken before the handler ran puts it back, but only
        // while the unit is still not ready.
        if (!TetrelDeviceReady() && m_BeforeQueued) {
            // Saved and put back around the call, so that undoing one write leaves this flag as it
            // was.
            const bool reset = m_SettingsReset;
            applyDictionaryLocked(m_BeforeQueued.get());
            m_SettingsReset = reset;
        }
        m_BeforeQueued.reset();
        return kWhat;
    }
    m_BeforeQueued.reset();
    m_CoalescedAway.reset();
    // The ready transition replays confirmed entries only, and this one was not confirmed at that
    // moment. It was left in the list and would stay there if it were not sent here.
    if (TetrelDeviceReady()) {
        // The unit became ready while the write was being stored: it goes to the unit now.
        const PendingWrite w = *it;
        // The entry is copied before it is erased, because the replay goes back through
        // SetPropertyValue, which works on the same list.
        m_PendingWrites.erase(it);
        // While this is set, SetPropertyValue neither records the write as made before the recall
        // nor keeps it again if the unit refuses it.
        m_Replaying = true;
        (void)applyPendingWriteLocked(w);
        m_Replaying = false;
        // The file just stored still contains this write as a waiting one, so the next SetProperty
        // has to store again before doing anything else.
        m_StoredWritesApplied = true;
    } else {
        // From here on applyPendingWritesLocked may replay it: the file holds it and the client
        // has been answered.
        it->confirmed = true;
    }
    return status;
}

// Settings writes only: files, identify and meter clearing are acts of the moment.
bool TetrelDeviceController::keepsWhileNotReady(const TetrelRequest& r) const {
    switch (r.selector) {
    case kBrevantPropertyStorePreferenceFile:
    case kBrevantPropertyRecallPreferenceFile:
    case kbREvantPropertyIdentify:
    case kbREvantPropertyGlobalOversClear:
    case kBrevantPropertyGlobalPeaksClear:
        return false;
    default:
        // Keeping is the default, so a selector added to the table is replayed later unless it is
        // listed above. A one-time action left out of the list would happen again when the unit
        // becomes ready.
        return true;
    }
}

// Whether this write is the first after start-up that the platform's volume and mute swallow.
bool TetrelDeviceController::swallowsNext(const TetrelRequest& r) const {
    // This only looks at the flag; the handler is what clears it. The conditions here must match
    // those in setMute and the two volume handlers, or a swallowed write would be queued and take
    // effect later.
    if (r.selector == kAudioDevicePropertyMute) return m_IgnoreNextOutputMute;
    if (r.selector != kAudioDevicePropertyVolumeDecibels && r.selector != kAudioDevicePropertyVolumeScalar)
        return false;
    if (!r.isInput) return m_IgnoreNextOutputVolume;
    // The range test comes first because the element is used as an index here, before any handler
    // has checked it.
    return isInputChannel(r.element) && m_Inputs[r.element - 1].ignoreNextVolume;
}

// Runs one write: find the row, check scope, blob and size, call the handler, then keep the write
// if the unit could not take it. Stored state changes at once in either case, so reads answer the
// new value while the unit is still away. The ticket goes out through queued only if the caller
// still has to store the settings.
UInt32 TetrelDeviceController::SetPropertyValue(const TetrelRequest& r, uint64_t* queued) {
    if (queued) *queued = 0;
    using C = TetrelDeviceController;
    using enum SetValue;
    using enum SetScope;
    // Selectors that differ only in which output, pad or twin they address share a handler. The
    // order of the rows matters only if a selector appears twice, since the first match is used.
    static constexpr SetRow kRows[] = {
        // inputs
        {kbREvantPropertyMicGain, InputChannel, Int32, kNoObj, &C::setMicGain},
        {kbREvantPropertyGroup, InputChannel, Int32, kNoObj, &C::setGroup},
        {kbREvantPropertySoftLimit, InputChannel, Int32, kNoObj, &C::setSoftLimit},
        {kAudioDevicePropertyPhantomPower, InputChannel, Byte, kNoObj, &C::setPhantomOrPhase},
        {kbREvantPropertyPhantom, InputChannel, Byte, kNoObj, &C::setPhantomOrPhase},
        {kAudioDevicePropertyPhaseInvert, InputChannel, Byte, kNoObj, &C::setPhantomOrPhase},
        {kbREvantPropertyPhaseReverse, InputChannel, Byte, kNoObj, &C::setPhantomOrPhase},
        {kbREvantPropertyAnalogIOType, Any, Int32, kNoObj, &C::setReferenceLevel},
        // outputs
        {kBrevantPropertyTrim, OutputOnly, Float64, kNoObj, &C::setOutputTrim},
        {kbREvantPropertyMainOutLevel, Any, Int32, kNoObj, &C::setOutputLevel},
        {kbREvantPropertyHeadPhone1Level, Any, Int32, kNoObj, &C::setOutputLevel},
        {kbREvantPropertyMainOutMute, Any, None, kNoObj, &C::setOutputMute},
        {kBrevantPropertyHeadphone1Mute, Any, None, kNoObj, &C::setOutputMute},
        {kbREvantPropertyMainOutDim, Any, Byte, kNoObj, &C::setOutputDim},
        {kBrevantPropertyHeadphone1Dim, Any, Byte, kNoObj, &C::setOutputDim},
        {kbREvantPropertyMainOutSum, Any, Byte, kNoObj, &C::setOutputSum},
        {kBrevantPropertyHeadphone1Sum, Any, Byte, kNoObj, &C::setOutputSum},
        {kBrevantPropertyMonitorOutput, Any, Int32, kWhat, &C::setMonitorOutput},
        {kbREvantPropertyMainOutChannelID, Any, Int32, kNoObj, &C::setMainOutputMode},
        {kBrevantPropertySpeakerSetAssignment, Any, Int32, kNoObj, &C::setSpeakerSet},
        // meters and front panel
        {kBrevantPropertyOversHoldMode, Any, Int32, kNoObj, &C::setMeterHold},
        {kBrevantPropertyPeakHoldMode, Any, Int32, kNoObj, &C::setMeterHold},
        {kbREvantPropertyGlobalOversClear, Any, None, kNoObj, &C::clearMeters},
        {kBrevantPropertyGlobalPeaksClear, Any, None, kNoObj, &C::clearMeters},
        {kbREvantPropertyIdentify, Any, Byte, kNoObj, &C::setIdentify},
        {kBrevantPropertyPrefix, Any, Byte, kNoObj, &C::setPrefix},
        {kBrevantPropertyEncoderPushFunction, Any, Int32, kNoObj, &C::setEncoderPush},
        {kBrevantPropertyLockHomeScreen, Any, Byte, kNoObj, &C::setLockHomeScreen},
        {kBrevantPropertyTouchFunction1, Any, Int32, kNoObj, &C::setTouchButton},
        {kBrevantPropertyTouchFunction2, Any, Int32, kNoObj, &C::setTouchButton},
        {kBrevantPropertyTouchFunction3, Any, Int32, kNoObj, &C::setTouchButton},
        // routing
        {kBrevantPropertyMixerSoftwareReturnID, Any, Int32, kNoObj, &C::setSoftwareReturnSource},
        {kBrevantPropertyRouting, Any, Blob, kNoObj, &C::setRouting},
        {kBrevantPropertyResetRouting, Any, Blob, kNoObj, &C::resetRouting},
        // settings files
        {kBrevantPropertyStorePreferenceFile, Any, None, kNoObj, &C::storeSettings},
        {kBrevantPropertyRecallPreferenceFile, Any, None, kNoObj, &C::recallSettings},
        // the platform's volume and mute
        {kAudioDevicePropertyVolumeDecibels, Any, Float32, kWhat, &C::setVolumeDecibels},
        {kAudioDevicePropertyVolumeScalar, Any, Float32, kWhat, &C::setVolumeScalar},
        {kAudioDevicePropertyMute, Any, Byte, kNoObj, &C::setMute},
        // mixers and labels
        {kBrevantPropertyMixerLevel, Any, Blob, kNoObj, &C::setMixerSelector},
        {kBrevantPropertyMixerMute, Any, Blob, kNoObj, &C::setMixerSelector},
        {kBrevantPropertyMixerPan, Any, Blob, kNoObj, &C::setMixerSelector},
        {kBrevantPropertyMixerSolo, Any, Blob, kNoObj, &C::setMixerSelector},
        {kBrevantPropertyChannelLabel, Any, Blob, kNoObj, &C::setLabel},
        {kBrevantPropertyMixerLabel, Any, Blob, kNoObj, &C::setLabel},
    };
    const SetRow* row = std::find_if(std::begin(kRows), std::end(kRows),
                                     [&](const SetRow& x) { return x.selector == r.selector; });
    // Returned before the state lock is taken, so the base class is not called with the lock held
    // from here.
    if (row == std::end(kRows)) return kNotMine;

    // The replay reaches this point with m_Mutex already held by the same thread, so StateLock has
    // to allow being entered again.
    StateLock lock(*this);
    SetArgs a{r, TetrelDeviceReady()};
    // Scope is checked before the blob, so a request with both a wrong element and no value is
    // answered for the element.
    if (row->scope == InputChannel && !isInputChannel(r.element)) return kWho;
    if (row->scope == OutputOnly && r.isInput) return kNope;
    // Rows marked None skip this test and look at the blob themselves, as setOutputMute does
    // because it must clear its flag first.
    if (row->value != None && !r.input) return row->noBlob;
    bool sized = true;
    switch (row->value) {
    case Int32: sized = readValue(r.input, r.inputSize, &a.i32); break;
    case Byte: sized = readValue(r.input, r.inputSize, &a.byte); break;
    case Float64: sized = readValue(r.input, r.inputSize, &a.f64); break;
    case Float32: sized = readValue(r.input, r.inputSize, &a.f32); break;
    case None:
    case Blob: break;
    }
    if (!sized) return kBadSize;
    // Three things must hold for a write to be kept: the unit is not ready, the selector is a
    // setting rather than an action, and the handler will not swallow it. A swallowed write
    // changes nothing, so there is nothing to replay.
    bool keep = !a.ready && keepsWhileNotReady(r) && !swallowsNext(r);
    if (keep) {
        // Tested before the handler runs, so a write refused for lack of room has not changed the
        // stored state.
        if (m_PendingWrites.size() >= kMaxPendingWrites) return kUnop;
        // The settings as they stand before the handler changes them. storeQueuedWrite goes back
        // to this snapshot if the write cannot be stored.
        m_BeforeQueued.reset(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks));
        // Put back after the snapshot is taken, so that building it has no effect on the flag.
        const bool reset = m_SettingsReset;
        addSettingsLocked(m_BeforeQueued.get());
        m_SettingsReset = reset;
    }
    // Recorded before the handler runs, so a write that the handler then refuses is recorded as
    // well. Replayed writes are left out.
    if (!m_RecalledOnce && !m_Replaying) m_WrittenBeforeRecall.insert({r.selector, r.rawElement, r.isInput});
    // Handlers drop the results of their sends, so a failed one shows only as a higher count. If
    // the count is 7 before the handler and 8 after it, the unit did not take the write.
    const uint64_t failedBefore = m_USB ? m_USB->failedSets() : 0;
    const UInt32 status = (this->*row->apply)(a);
    bool unitRefused = false;
    if (a.ready && !m_Replaying && status == 0 && m_USB && m_USB->failedSets() != failedBefore &&
        keepsWhileNotReady(r)) {
        // The unit did not take it (it left, or refused): kept like a write made while it is not
        // ready, and its state is read again once it answers as running. It is answered at once:
        // a unit that left is removed next, and that removal stores what is kept.
        m_DeviceReady = false;
        keep = unitRefused = true;
    }
    if (!keep) return status;
    // A refused value is not queued, and its snapshot has no further use.
    if (status != 0) {
        m_BeforeQueued.reset();
        return status;
    }
    PendingWrite w;
    w.ticket = m_NextTicket++;
    // A write the unit refused counts as confirmed from the start: it is answered at once and gets
    // no ticket, so no later step would confirm it.
    w.confirmed = unitRefused;
    w.selector = r.selector;
    w.element = r.rawElement;
    w.isInput = r.isInput;
    w.senderPID = r.senderPID;
    // Tells a request without a blob from one with an empty blob; both leave the vector empty, but
    // the checks treat them differently on replay.
    w.hasValue = r.input != nullptr;
    // The bytes are copied because the kept write outlives the request and its buffer.
    if (r.input) w.value.assign(r.input, r.input + r.inputSize);
    // A control moved step by step keeps only its last step; anything between keeps its order.
    m_CoalescedAway.reset();
    // Only the last entry is compared. Fader steps of -10, -9 and -8 in a row leave one entry
    // holding -8, while fader, mute, fader leaves three, so the order between different controls
    // survives.
    if (!m_PendingWrites.empty()) {
        PendingWrite& last = m_PendingWrites.back();
        if (last.selector == w.selector && last.element == w.element && last.isInput == w.isInput) {
            // The replaced write is held back rather than dropped: its client was already told it
            // succeeded, so it returns to the list if the new one cannot be stored.
            m_CoalescedAway = std::move(last);
            m_PendingWrites.pop_back();
        }
    }
    m_PendingWrites.push_back(std::move(w));
    // A write the unit refused reports no ticket, so SetProperty answers it without a store.
    if (queued && !unitRefused) *queued = m_PendingWrites.back().ticket;
    return status;
}

// Rebuilds the request and sends it through the same table, so a replayed write passes the same
// checks as a fresh one. No ticket pointer is passed, as the caller has already dealt with
// storing.
UInt32 TetrelDeviceController::applyPendingWriteLocked(const PendingWrite& w) {
    TetrelRequest r;
    r.selector = w.selector;
    r.rawElement = w.element;
    // The handlers work with the low 20 bits, while the kept write holds the raw element.
    r.element = w.element & 0xFFFFF;
    r.isInput = w.isInput;
    r.senderPID = w.senderPID;
    r.input = w.hasValue ? w.value.data() : nullptr;
    r.inputSize = w.value.size();
    // data() of an empty vector may be null, and a null input would be taken for a missing blob. A
    // pointer to this byte with size 0 keeps "empty" distinct, and being static it stays valid for
    // the call.
    static const UInt8 kEmpty = 0;
    if (w.hasValue && w.value.empty()) r.input = &kEmpty;
    return SetPropertyValue(r);
}

// At the ready transition, after the unit's own state was read: the clients' writes that waited.
void TetrelDeviceController::applyPendingWritesLocked() {
    std::vector<PendingWrite> confirmed;
    std::vector<PendingWrite> waiting;
    // Confirmed writes are replayed now, in the order they came. The others go back to the list,
    // since their storeQueuedWrite is still on its way, looks them up by ticket and sends them
    // itself.
    for (PendingWrite& w : m_PendingWrites) (w.confirmed ? confirmed : waiting).push_back(std::move(w));
    m_PendingWrites = std::move(waiting);
    m_Replaying = true;
    for (const PendingWrite& w : confirmed) (void)applyPendingWriteLocked(w);
    m_Replaying = false;
    // The replayed writes may still stand in the settings file, so the next SetProperty stores it
    // again before applying anything new.
    if (!confirmed.empty()) m_StoredWritesApplied = true;
}

// Passes on the requester's process ID, so the notice is marked as that client's change.
void TetrelDeviceController::notifyR(const TetrelRequest& r, UInt32 selector, UInt32 channel, bool isInput) {
    spawnPropertyChangeNotify(r.senderPID, selector, channel, isInput ? 1 : 0, false);
}

// ---- inputs (element 1-4 checked by the table, except the reference level's) ------------------

UInt32 TetrelDeviceController::setMicGain(const SetArgs& a) {
    // The request is an absolute gain, but it is turned into a difference because
    // ProcessInputGainChange moves a whole group by the same amount. With the gain at 20, a
    // request for 35 becomes +15. An input that is neither Mic nor Inst keeps a difference of 0.
    const unsigned input = a.r.element - 1;
    const TetrelInputState& in = m_Inputs[input];
    int change = 0;
    // The subtraction is done in 64 bits, since a request near the ends of the int range would
    // overflow in 32. The clamp keeps the later gain + change small too.
    if (in.type == kTetrelInputMic) change = int(std::clamp<int64_t>(int64_t(a.i32) - in.micGain, -1000, 1000));
    if (in.type == kTetrelInputInst) change = int(std::clamp<int64_t>(int64_t(a.i32) - in.instrumentGain, -1000, 1000));
    ProcessInputGainChange(input, change, false);
    return 0;
}

UInt32 TetrelDeviceController::setGroup(const SetArgs& a) {
    const UInt32 ch = a.r.element;
    // Group 0 means "in no group": ProcessInputGainChange links inputs only when their group is
    // not 0.
    if (a.i32 < 0 || a.i32 > 2) return kNope;
    m_Inputs[ch - 1].group = a.i32;
    if (a.ready) (void)m_USB->SetMicGroup(ch - 1, char(a.i32));
    notifyD(kbREvantPropertyGroup, ch, true, true);
    return 0;
}

UInt32 TetrelDeviceController::setSoftLimit(const SetArgs& a) {
    const UInt32 ch = a.r.element;
    m_Inputs[ch - 1].softLimit = a.i32 != 0 ? 1 : 0;
    if (a.ready) (void)m_USB->SetSoftLimit(ch - 1, a.i32 != 0);
    notifyR(a.r, kbREvantPropertySoftLimit, ch, true);
    return 0;
}

// Phantom power and phase invert each have two selectors: the one written is told to the others
// as the requester's change, its twin as the daemon's.
UInt32 TetrelDeviceController::setPhantomOrPhase(const SetArgs& a) {
    const UInt32 ch = a.r.element;
    const UInt32 sel = a.r.selector;
    const bool phantom = sel == kAudioDevicePropertyPhantomPower || sel == kbREvantPropertyPhantom;
    // Phantom power counts any non-zero byte as on, phase invert only the lowest bit: a byte of 2
    // turns phantom on and phase invert off.
    const bool value = phantom ? a.byte != 0 : (a.byte & 1) != 0;
    bool& field = phantom ? m_Inputs[ch - 1].phantomPower : m_Inputs[ch - 1].phaseInvert;
    if (field == value) return 0;
    field = value;
    if (a.ready) {
        if (phantom)
            (void)m_USB->SetPhantomPower(ch - 1, value);
        else
            (void)m_USB->SetPhaseInvert(ch - 1, value);
    }
    const UInt32 twin = phantom ? (sel == kAudioDevicePropertyPhantomPower ? UInt32(kbREvantPropertyPhantom)
                                                                           : kAudioDevicePropertyPhantomPower)
                                : (sel == kAudioDevicePropertyPhaseInvert ? UInt32(kbREvantPropertyPhaseReverse)
                                                                          : kAudioDevicePropertyPhaseInvert);
    notifyR(a.r, sel, ch, true);
    notifyD(twin, ch, true);
    return 0;
}

// Input scope: the input type; output scope: the line output's reference level.
UInt32 TetrelDeviceController::setReferenceLevel(const SetArgs& a) {
    const UInt32 ch = a.r.element;
    if (a.r.isInput) {
        if (!isInputChannel(ch)) return kWho;
        // Requests 0 and 1 stand for themselves, 4 becomes type 3, and every other value becomes
        // type 2.
        const int type = a.i32 == 0 ? 0 : a.i32 == 1 ? 1 : a.i32 == 4 ? 3 : 2;
        // This call takes the one-based channel, unlike ProcessInputGainChange, which takes a
        // zero-based input.
        ProcessInputTypeChange(ch, type, false);
        return 0;
    }
    if (ch < 1 || ch > 6) return kWho;
    m_OutputReferenceLevel[ch - 1] = a.i32 == 1 ? 1 : 0;
    if (a.ready)
        (void)m_USB->SetOutputReferenceLevel(ch - 1,
                                             static_cast<_TetrelOutputAnalogReferenceLevel>(m_OutputReferenceLevel[ch - 1]));
    return 0;
}

// ---- outputs -----------------------------------------------------------------------------------

UInt32 TetrelDeviceController::setOutputTrim(const SetArgs& a) {
    const UInt32 ch = a.r.element;
    if (!(a.f64 <= 0.0 && a.f64 >= -12.0) || ch < 1 || ch > 6) return kNope;  // NaN fails too
    if (m_OutputTrim[ch - 1] == a.f64) return 0;
    m_OutputTrim[ch - 1] = a.f64;
    if (a.ready) (void)m_USB->SetOutputTrim(ch - 1, a.f64);
    notifyR(a.r, kBrevantPropertyTrim, ch, false);
    return 0;
}

UInt32 TetrelDeviceController::setOutputLevel(const SetArgs& a) {
    const bool main = a.r.selector == kbREvantPropertyMainOutLevel;
    // An explicit level ends the start-up swallowing, so the next volume write from the platform
    // counts.
    if (main) m_IgnoreNextOutputVolume = false;
    // ProcessOutputLevelChange narrows the value again to 0-64, so a request of 70 becomes 65 here
    // and 64 there.
    ProcessOutputLevelChange(main ? 0 : 1, std::clamp(a.i32, -1, 65), false);
    return 0;
}

// The main output's swallow flag is cleared even when the request carries no value.
UInt32 TetrelDeviceController::setOutputMute(const SetArgs& a) {
    const int output = a.r.selector == kbREvantPropertyMainOutMute ? 0 : 1;
    if (output == 0) m_IgnoreNextOutputMute = false;
    uint8_t byte = 0;
    if (!a.r.input) return kNoObj;
    if (!readValue(a.r.input, a.r.inputSize, &byte)) return kBadSize;
    const TetrelMonitorOutputState& o = output == 0 ? m_MainOut : m_HeadphoneOut;
    // Attenuation 64 is silence whatever the mute flag says, so a request that leaves the flag
    // alone can still differ from what the client shows. The notice makes clients read the state
    // again.
    if (o.mute == (byte != 0)) {
        if (o.attenuation == 64) notifyD(a.r.selector, 0, false);
        return 0;
    }
    ProcessOutputMuteChange(output, byte != 0, false);
    return 0;
}

UInt32 TetrelDeviceController::setOutputDim(const SetArgs& a) {
    const int output = a.r.selector == kbREvantPropertyMainOutDim ? 0 : 1;
    TetrelMonitorOutputState& o = output == 0 ? m_MainOut : m_HeadphoneOut;
    if (o.dim == (a.byte != 0)) return 0;
    o.dim = a.byte != 0;
    if (output == 1) ProcessOutputLevelChange(1, o.attenuation, false);
    if (a.ready) (void)m_USB->SetOutputDim(static_cast<_TetrelMonitorOutput>(output), o.dim);
    notifyR(a.r, a.r.selector, 0, false);
    return 0;
}

UInt32 TetrelDeviceController::setOutputSum(const SetArgs& a) {
    const bool on = a.byte != 0;
    if (a.r.selector == kbREvantPropertyMainOutSum) {
        m_MainOut.sumToMono = on;
        ProcessOutputSumToMono(0, on, false);
    } else {
        m_HeadphoneOut.sumToMono = on;
        if (a.ready) ProcessOutputSumToMono(1, on, false);
    }
    notifyR(a.r, a.r.selector, 0, false);
    return 0;
}

UInt32 TetrelDeviceController::setMonitorOutput(const SetArgs& a) {
    if (a.i32 < 0 || a.i32 > 1) return kNope;
    // This also chooses the output that the platform's volume and mute act on, which is why those
    // two properties are announced below.
    m_MonitorOutput = a.i32;
    if (a.ready) (void)m_USB->SetMonitorOutput(static_cast<_TetrelMonitorOutput>(a.i32));
    // Other clients show the chosen output too.
    notifyR(a.r, kBrevantPropertyMonitorOutput, 0, false);
    notifyD(kAudioDevicePropertyVolumeScalar, 0, false);
    notifyD(kAudioDevicePropertyMute, 0, false);
    return 0;
}

UInt32 TetrelDeviceController::setMainOutputMode(const SetArgs& a) {
    // The equality test comes first, so asking for the current mode does not reset routing, dim or
    // speaker set as a real change does.
    if (a.i32 == m_MainOut.channelMode) return 0;
    if (a.i32 < 0 || a.i32 > 4) return kNope;
    UpdateMainOutputChannelMode(a.i32, true);
    return 0;
}

UInt32 TetrelDeviceController::setSpeakerSet(const SetArgs& a) {
    // The values are single bits, one speaker set at a time. UpdateSpeakerSet ignores a set that
    // the current mode does not offer, and the answer is still 0 then.
    if (a.i32 != 1 && a.i32 != 2 && a.i32 != 4) return kNope;
    UpdateSpeakerSet(unsigned(a.i32), false);
    return 0;
}

// ---- meters and front panel --------------------------------------------------------------------

UInt32 TetrelDeviceController::setMeterHold(const SetArgs& a) {
    if (a.i32 < 0 || a.i32 > 255) return kNope;
    const bool over = a.r.selector == kBrevantPropertyOversHoldMode;
    int32_t& mode = over ? m_OverHoldMode : m_PeakHoldMode;
    if (mode == a.i32) return 0;
    mode = a.i32;
    if (a.ready) {
        if (over)
            (void)m_USB->SetMeterOverHold(static_cast<_TetrelMeterOverHold>(a.i32));
        else
            (void)m_USB->SetMeterPeakHold(static_cast<_TetrelMeterPeakHold>(a.i32));
    }
    // Settings other clients show: they follow a change made by one of them.
    notifyR(a.r, a.r.selector, 0, false);
    return 0;
}

// Clearing the meters also ends the unit's identify blink, so it is asked for again.
UInt32 TetrelDeviceController::clearMeters(const SetArgs& a) {
    // The daemon's own meter values are cleared even if the unit is not ready; the unit's part is
    // not kept for later.
    ClearPeakAndOverMeterInfo();
    if (a.ready) {
        (void)m_USB->ClearMeters();
        if (m_Identify) (void)m_USB->SetIdentify(true);
    }
    return 0;
}

UInt32 TetrelDeviceController::setIdentify(const SetArgs& a) {
    m_Identify = a.byte != 0;
    if (a.ready) (void)m_USB->SetIdentify(m_Identify);
    return 0;
}

UInt32 TetrelDeviceController::setPrefix(const SetArgs& a) {
    // A prefix begins every channel name: only a visible character will do.
    if (a.byte < 0x21 || a.byte > 0x7E) return kNope;
    setPrefixLocked(char(a.byte));
    if (a.ready) (void)m_USB->SetDevicePrefix(char(a.byte));
    notifyR(a.r, kBrevantPropertyPrefix, 0, false);
    // The prefix is part of every channel name, so the plain and the routed name are announced
    // under both name selectors: 48 notices for the 12 inputs and 32 for the 8 outputs.
    for (UInt32 c = 1; c <= 12; ++c)
        for (UInt32 sel : {kAudioDevicePropertyChannelNameCFString, kAudioDevicePropertyChannelName}) {
            notifyD(sel, c, true);
            notifyD(sel, c | kRoutedNameBit, true);
        }
    for (UInt32 c = 1; c <= 8; ++c)
        for (UInt32 sel : {kAudioDevicePropertyChannelNameCFString, kAudioDevicePropertyChannelName}) {
            notifyD(sel, c, false);
            notifyD(sel, c | kRoutedNameBit, false);
        }
    return 0;
}

UInt32 TetrelDeviceController::setEncoderPush(const SetArgs& a) {
    if (a.i32 < 0 || a.i32 > 255) return kNope;
    if (m_EncoderPushFunction == a.i32) return 0;
    m_EncoderPushFunction = a.i32;
    if (a.ready) (void)m_USB->SetEncoderPushAssignment(static_cast<_TetrelEncoderPushFunction>(a.i32));
    notifyR(a.r, kBrevantPropertyEncoderPushFunction, 0, false);
    return 0;
}

UInt32 TetrelDeviceController::setLockHomeScreen(const SetArgs& a) {
    m_LockHomeScreen = a.byte != 0;
    if (a.ready) (void)m_USB->SetLockHomeScreen(m_LockHomeScreen);
    notifyR(a.r, kBrevantPropertyLockHomeScreen, 0, false);
    return 0;
}

UInt32 TetrelDeviceController::setTouchButton(const SetArgs& a) {
    if (a.i32 < 0 || a.i32 > 255) return kNope;
    // The table sends just three selectors here, so whatever is not the first or the second is the
    // third.
    const int pad = a.r.selector == kBrevantPropertyTouchFunction1   ? 0
                    : a.r.selector == kBrevantPropertyTouchFunction2 ? 1
                                                                     : 2;
    m_TouchButtonFunction[pad] = a.i32;
    if (a.ready)
        (void)m_USB->SetTouchPadAssignment(static_cast<_TetrelTouchPad>(pad),
                                           static_cast<_TetrelTouchButtonFunction>(a.i32));
    notifyR(a.r, a.r.selector, 0, false);
    return 0;
}

// ---- routing -----------------------------------------------------------------------------------

UInt32 TetrelDeviceController::setSoftwareReturnSource(const SetArgs& a) {
    const unsigned mixer = brevantSharedUtilitiesGetMixerIndex(int(a.r.element));
    if (mixer > 1) return kNope;
    // A repeat of the current source is answered before the range check, and neither the unit nor
    // the clients hear of it.
    if (m_Mixers[mixer].returnSource == a.i32) return 0;
    if (a.i32 < 0 || a.i32 > 3) return kNope;
    SetSoftwareReturn(mixer, a.i32);
    notifyR(a.r, kBrevantPropertyMixerSoftwareReturnID, 0, false);
    return 0;
}

UInt32 TetrelDeviceController::setRouting(const SetArgs& a) {
    const TetrelRequest& r = a.r;
    // Of the blob only the third 32-bit word, at offset 8, is used, but a blob shorter than 16
    // bytes is refused.
    if (r.inputSize < 16) return kBadSize;
    if (r.element < 1 || r.element > 8) return kWho;
    uint32_t third = 0;
    std::memcpy(&third, r.input + 8, 4);
    const UInt32 word = third & 0xFFFFF;
    // The word is one-based, so 0 has no channel behind it, and the subtraction below would wrap.
    if (word == 0) return kNope;
    const UInt32 o = r.element - 1;
    // Word 3 becomes 2 and then source 1, channels 3 and 4 being the second pair. Element 5
    // becomes o = 4 and so output pair 2.
    const UInt32 source = brevantChannelToTetrelRoutingSource(word - 1);
    if (source > 5) return kNope;
    const UInt32 pair = brevantChannelToTetrelOutputPair(o);
    // The channel this output carried so far, computed before the routing is overwritten. For
    // element 6 with old source 2 it is 2 * 2 + 1 + 1 = 6. Its routed name changes as well and is
    // announced below.
    const UInt32 oldChannel = UInt32(m_OutputPairRouting[pair]) * 2 + (o % 2) + 1;
    m_OutputPairRouting[pair] = int32_t(source);
    if (a.ready) {
        // Sources 4 and 5 are the two mixers. Their coefficients go out before the route, so the
        // output does not switch to a mixer that still holds old values.
        if (source == 4) UpdateMixer(0);
        if (source == 5) UpdateMixer(1);
        (void)m_USB->SetOutputRoute(static_cast<_TetrelOutputPair>(pair), static_cast<_TetrelRouteSource>(source));
    }
    for (UInt32 c : {word, word + 1, oldChannel, oldChannel + 1})
        notifyD(kAudioDevicePropertyChannelNameCFString, c | kRoutedNameBit, r.isInput);
    return 0;
}

// Input scope only tells the clients to read the routing again.
UInt32 TetrelDeviceController::resetRouting(const SetArgs& a) {
    const bool isInput = a.r.isInput;
    if (!isInput) {
        // The same default that UpdateMainOutputChannelMode uses for modes other than 2 and 3; the
        // two should stay in step.
        m_OutputPairRouting = {0, 1, 2, 0};
        if (a.ready)
            for (int pair = 0; pair < 4; ++pair)
                (void)m_USB->SetOutputRoute(static_cast<_TetrelOutputPair>(pair),
                                            static_cast<_TetrelRouteSource>(m_OutputPairRouting[pair]));
    }
    const UInt32 last = isInput ? 12 : 8;
    for (UInt32 c = 1; c <= last; ++c) {
        notifyD(kBrevantPropertyRouting, c, isInput);
        notifyD(kAudioDevicePropertyChannelNameCFString, c | kRoutedNameBit, isInput);
    }
    return 0;
}

// ---- settings files (no path: nothing to do) ---------------------------------------------------

UInt32 TetrelDeviceController::storeSettings(const SetArgs& a) {
    std::string path;
    // The table lets a request without a blob through, so it is caught here and answered as done.
    if (!a.r.input || a.r.inputSize == 0) return 0;
    if (!readCString(a.r.input, a.r.inputSize, &path)) return kBadSize;
    if (path.empty()) return 0;
    return StoreSettingsToPreferenceFileFor(path.c_str(), a.r.senderPID);
}

UInt32 TetrelDeviceController::recallSettings(const SetArgs& a) {
    std::string path;
    if (!a.r.input || a.r.inputSize == 0) return 0;
    if (!readCString(a.r.input, a.r.inputSize, &path)) return kBadSize;
    if (path.empty()) return 0;
    // The hardware is touched only after the file has been read successfully; a failed recall
    // returns its status and sends nothing.
    if (const UInt32 status = RecallSettingsFromPreferenceFileFor(path.c_str(), a.r.senderPID)) return status;
    ApplySettingsToHardware(true);
    return 0;
}

// ---- the platform's volume and mute ------------------------------------------------------------
// The first write of each after start-up is swallowed (the ignore flags).

// Input scope: the gain of a Mic or Inst input in dB; output scope: the monitored output's level.
UInt32 TetrelDeviceController::setVolumeDecibels(const SetArgs& a) {
    // Refused up front, because a NaN would pass through std::clamp and then be converted to int,
    // which is undefined.
    if (!std::isfinite(a.f32)) return kNope;
    const UInt32 ch = a.r.element;
    if (a.r.isInput) {
        if (!isInputChannel(ch)) return kWho;
        TetrelInputState& in = m_Inputs[ch - 1];
        // The flag belongs to this one input, so the first write to each input is dropped
        // separately, before its type is looked at.
        if (in.ignoreNextVolume) {
            in.ignoreNextVolume = false;
            return 0;
        }
        const float clamped = std::clamp(a.f32, -1000.0f, 1000.0f);
        // The difference is cut toward zero, not rounded: with the gain at 30, a request for 32.7
        // dB gives 2.7 and then 2, so the gain becomes 32.
        int change = 0;
        if (in.type == kTetrelInputInst)
            change = int(std::trunc(clamped - float(in.instrumentGain)));
        else if (in.type == kTetrelInputMic)
            change = int(std::trunc(clamped - float(in.micGain)));
        else
            return kWho;
        ProcessInputGainChange(ch - 1, change, false);
        return 0;
    }
    if (m_IgnoreNextOutputVolume) {
        m_IgnoreNextOutputVolume = false;
        return 0;
    }
    // Volume in dB is negative while attenuation is positive: -12.5 dB becomes attenuation 12. A
    // positive volume turns into a negative attenuation, which ProcessOutputLevelChange raises to
    // 0.
    ProcessOutputLevelChange(m_MonitorOutput, int(-std::trunc(std::clamp(a.f32, -1000.0f, 1000.0f))), false);
    notifyD(kAudioDevicePropertyVolumeScalar, 0, false);
    return 0;
}

// The same as a scalar: 0-75 dB of a Mic input, 0-65 of an Inst input; on the output side 1.0 is
// attenuation 0 and 0.0 is 64 (silent).
UInt32 TetrelDeviceController::setVolumeScalar(const SetArgs& a) {
    if (!std::isfinite(a.f32)) return kNope;
    const float value = std::clamp(a.f32, 0.0f, 1.0f);
    const UInt32 ch = a.r.element;
    if (a.r.isInput) {
        if (!isInputChannel(ch)) return kWho;
        TetrelInputState& in = m_Inputs[ch - 1];
        if (in.ignoreNextVolume) {
            in.ignoreNextVolume = false;
            return 0;
        }
        // On a Mic input at gain 30, a scalar of 0.5 gives 37.5 - 30 = 7.5 and then 7, so the gain
        // becomes 37.
        int change = 0;
        if (in.type == kTetrelInputMic)
            change = int(std::trunc(value * float(kTetrelMaxMicGain) - float(in.micGain)));
        else if (in.type == kTetrelInputInst)
            change = int(std::trunc(value * float(kTetrelMaxInstrumentGain) - float(in.instrumentGain)));
        else
            return kWho;
        ProcessInputGainChange(ch - 1, change, false);
        return 0;
    }
    if (m_IgnoreNextOutputVolume) {
        m_IgnoreNextOutputVolume = false;
        return 0;
    }
    // A scalar of 0.75 gives 0.25 * 64 = attenuation 16.
    const int attenuation = int(std::lround((1.0f - value) * 64.0f));
    ProcessOutputLevelChange(m_MonitorOutput, attenuation, false);
    // ProcessOutputLevelChange announces the scalar but not the decibel property, so that one is
    // added here.
    notifyD(kAudioDevicePropertyVolumeDecibels, 0, false);
    return 0;
}

UInt32 TetrelDeviceController::setMute(const SetArgs& a) {
    if (m_IgnoreNextOutputMute) {
        m_IgnoreNextOutputMute = false;
        return 0;
    }
    ProcessOutputMuteChange(m_MonitorOutput, a.byte != 0, false);
    return 0;
}

// ---- mixers: each request goes out whether or not the unit is ready ----------------------------

UInt32 TetrelDeviceController::setMixerSelector(const SetArgs& a) {
    const TetrelRequest& r = a.r;
    // The element carries the mixer number in some of its bits. It is read first and those bits
    // are then cleared, leaving the plain channel, master or return word.
    const unsigned mixer = brevantSharedUtilitiesGetMixerIndex(int(r.element));
    uint32_t channel = r.element;
    brevantSharedUtilitiesClearMixerIndexBitMask(&channel);
    if (mixer > 1) return kWho;
    const bool isChannel = channel >= 1 && channel <= 12;
    const unsigned low = channel & 0xFF;
    // The three kinds exclude one another, in the order channel, master, return. The low byte of 1
    // or 2 becomes the index into the two-entry level arrays, so the range test also guards those.
    const bool isMaster = !isChannel && (channel & kMasterBit) && low >= 1 && low <= 2;
    const bool isReturn = !isChannel && !isMaster && (channel & kReturnBit) && low >= 1 && low <= 2;
    TetrelMixerState& m = m_Mixers[mixer];
    const unsigned index = GetMixerChannelIndexUsedInFirmware(channel);
    double f64 = 0;
    uint8_t byte = 0;
    switch (r.selector) {
    case kBrevantPropertyMixerLevel: {
        if (!isChannel && !isMaster && !isReturn) return kWho;
        if (!readValue(r.input, r.inputSize, &f64)) return kBadSize;
        // std::clamp hands a NaN back unchanged, so it has to be refused before the clamp.
        if (std::isnan(f64)) return kNope;
        f64 = std::clamp(f64, kMinLevelDB, kMaxLevelDB);
        if (isChannel) m.channelLevel[channel - 1] = f64;
        if (isMaster) m.masterLevel[low - 1] = f64;
        if (isReturn) m.returnLevel[low - 1] = f64;
        if (m_USB) (void)m_USB->SetMixerChannelFaderLevel(mixer, index, f64);
        break;
    }
    case kBrevantPropertyMixerPan: {
        if (!isChannel) return kWho;
        if (!readValue(r.input, r.inputSize, &f64)) return kBadSize;
        if (std::isnan(f64)) return kNope;
        f64 = std::clamp(f64, -1.0, 1.0);
        m.channelPan[channel - 1] = f64;
        if (m_USB) (void)m_USB->SetMixerChannelPan(mixer, index, f64);
        break;
    }
    case kBrevantPropertyMixerMute:
    case kBrevantPropertyMixerSolo: {
        // The master has neither mute nor solo, and the return has one flag of each for both of
        // its sides.
        if (!isChannel && !isReturn) return kWho;
        if (!readValue(r.input, r.inputSize, &byte)) return kBadSize;
        const bool on = byte != 0;
        const bool mute = r.selector == kBrevantPropertyMixerMute;
        if (isChannel)
            (mute ? m.channelMute : m.channelSolo)[channel - 1] = on;
        else
            (mute ? m.returnMute : m.returnSolo) = on;
        if (m_USB) {
            if (mute)
                (void)m_USB->SetMixerChannelMute(mixer, index, on);
            else
                (void)m_USB->SetMixerChannelSolo(mixer, index, on);
        }
        break;
    }
    default:
        return kWho;
    }
    // All coefficients are worked out again, not just this strip's, because a solo on one strip
    // silences the others.
    UpdateMixer(mixer);
    // The other clients show the mixer too: without this they would keep the old setting.
    notifyR(r, r.selector, r.element, r.isInput);
    return 0;
}

// Labels belong to the channel whatever the mixer bits say; they are kept with mixer 1.
UInt32 TetrelDeviceController::setLabel(const SetArgs& a) {
    const TetrelRequest& r = a.r;
    uint32_t channel = r.element;
    brevantSharedUtilitiesClearMixerIndexBitMask(&channel);
    if (channel < 1 || channel > 12) return kNope;
    std::string text;
    if (!readCString(r.input, r.inputSize, &text)) return kBadSize;
    // The text is kept in full; just the copy sent to the unit is cut to fit its 20-byte field.
    m_Mixers[0].channelLabel[channel - 1] = text;
    if (a.ready) {
        auto field = labelField(text);
        (void)m_USB->SetMixerChannelLabel(channel - 1, field.data());
    }
    notifyD(kBrevantPropertyChannelLabel, r.element, r.isInput);
    return 0;
}

// ---- processing shared with polling ------------------------------------------------------------

void TetrelDeviceController::ProcessInputGainChange(unsigned input, int change, bool fromUnit) {
    if (input > 3) return;
    const int group = m_Inputs[input].group;
    std::vector<unsigned> concerned;
    // An input in group 0 moves alone. Otherwise every input with the same group number moves
    // along, the one asked for included.
    for (unsigned k = 0; k < 4; ++k)
        if (k == input || (group != 0 && m_Inputs[k].group == group)) concerned.push_back(k);

    // The first pass only shrinks the change until each member can take it, so the group keeps its
    // spacing. With a Mic at 70 of 75 and an Inst at 40 of 65, +10 becomes +5 and gives 75 and 45;
    // -50 becomes -40 and gives 30 and 0. Nothing is altered until the final change is known.
    for (unsigned k : concerned) {
        const TetrelInputState& in = m_Inputs[k];
        int gain = 0, top = 0;
        if (in.type == kTetrelInputInst) {
            gain = in.instrumentGain;
            top = kTetrelMaxInstrumentGain;
        } else if (in.type == kTetrelInputMic) {
            gain = in.micGain;
            top = kTetrelMaxMicGain;
        } else {
            continue;
        }
        if (gain + change > top) change = top - gain;
        if (gain + change < 0) change = -gain;
    }
    // With fromUnit set the change came from the unit, so it is not sent back to it.
    const bool ready = TetrelDeviceReady();
    for (unsigned k : concerned) {
        TetrelInputState& in = m_Inputs[k];
        if (in.type == kTetrelInputInst) {
            in.instrumentGain += change;
            if (k == input && ready && !fromUnit) (void)m_USB->SetInstrumentInputGain(k, char(in.instrumentGain));
        } else if (in.type == kTetrelInputMic) {
            in.micGain += change;
            if (k == input && ready && !fromUnit) (void)m_USB->SetMicInputGain(k, char(in.micGain));
        }
    }
    for (unsigned k : concerned) {
        // Applies to just the input the unit reported; the group members that follow it are
        // announced without the force argument.
        const bool force = fromUnit && k == input;
        for (UInt32 sel : std::initializer_list<UInt32>{kbREvantPropertyMicGain, kAudioDevicePropertyVolumeDecibels,
                                                        kAudioDevicePropertyVolumeScalar})
            notifyD(sel, k + 1, true, force);
    }
}

void TetrelDeviceController::ProcessOutputLevelChange(int output, int attenuation, bool fromUnit) {
    attenuation = std::clamp(attenuation, 0, 64);
    TetrelMonitorOutputState& o = output == 0 ? m_MainOut : m_HeadphoneOut;
    // In channel mode 0 the main output's level does not act, so it is neither changed nor
    // announced.
    if (output == 0 && o.channelMode == 0) return;
    // Taken before the new value is stored. Clients treat attenuation 64 as muted, so leaving 64
    // changes what they show for mute as much as reaching it does.
    const bool wasSilent = o.attenuation == 64 && !o.mute;
    o.attenuation = attenuation;
    const bool isMonitor = output == m_MonitorOutput;
    if (TetrelDeviceReady() && !fromUnit)
        (void)m_USB->SetOutputAttenuation(static_cast<_TetrelMonitorOutput>(output), unsigned(attenuation));
    notifyD(output == 0 ? kbREvantPropertyMainOutLevel : kbREvantPropertyHeadPhone1Level, 0, false, fromUnit);
    if (isMonitor) notifyD(kAudioDevicePropertyVolumeScalar, 0, false, fromUnit);
    // Going from 64 to 20 without mute announces the mute property as well; going from 30 to 20
    // announces the level alone.
    if (attenuation == 64 || wasSilent) {
        notifyD(output == 0 ? kbREvantPropertyMainOutMute : kBrevantPropertyHeadphone1Mute, 0, false, fromUnit);
        if (isMonitor) notifyD(kAudioDevicePropertyMute, 0, false, fromUnit);
    }
}

void TetrelDeviceController::ProcessOutputMuteChange(int output, bool mute, bool fromUnit) {
    TetrelMonitorOutputState& o = output == 0 ? m_MainOut : m_HeadphoneOut;
    if (o.mute == mute) return;
    o.mute = mute;
    if (TetrelDeviceReady() && !fromUnit) (void)m_USB->SetOutputMute(static_cast<_TetrelMonitorOutput>(output), mute);
    notifyD(output == 0 ? kbREvantPropertyMainOutMute : kBrevantPropertyHeadphone1Mute, 0, false, fromUnit);
    notifyD(kAudioDevicePropertyMute, 0, false, fromUnit);
}

void TetrelDeviceController::ProcessOutputSumToMono(int output, bool sum, bool fromUnit) {
    TetrelMonitorOutputState& o = output == 0 ? m_MainOut : m_HeadphoneOut;
    o.sumToMono = sum;
    if (TetrelDeviceReady() && !fromUnit)
        (void)m_USB->SetOutputSumToMono(static_cast<_TetrelMonitorOutput>(output), sum);
    notifyD(output == 0 ? kbREvantPropertyMainOutSum : kBrevantPropertyHeadphone1Sum, 0, false, fromUnit);
}

void TetrelDeviceController::ProcessInputTypeChange(unsigned channel, int type, bool fromUnit) {
    if (channel < 1 || channel > 4) return;
    TetrelInputState& in = m_Inputs[channel - 1];
    const bool ready = TetrelDeviceReady();
    if (in.type != type) {
        in.type = type;
        if (ready && !fromUnit)
            (void)m_USB->SetInputType(channel - 1, static_cast<_TetrelInputAnalogReferenceLevel>(type));
        const int group = in.group;
        // A new type breaks up the whole group, not just this input's membership: if inputs 1 and
        // 3 share group 1 and input 1 changes type, both end in group 0.
        if (group != 0) {
            for (unsigned k = 0; k < 4; ++k) {
                if (m_Inputs[k].group != group) continue;
                m_Inputs[k].group = 0;
                if (ready && !fromUnit) (void)m_USB->SetMicGroup(k, 0);
                notifyD(kbREvantPropertyGroup, k + 1, true, true);
            }
        }
    }
    notifyD(kbREvantPropertyAnalogIOType, channel, true, true);
    // Only Mic and Inst inputs have a gain, so its range and value are announced just for them.
    if (type == kTetrelInputMic || type == kTetrelInputInst) {
        notifyD(kbREvantPropertyGainRange, channel, true, true);
        notifyD(kbREvantPropertyMicGain, channel, true);
    }
    for (UInt32 sel :
         {kAudioDevicePropertyVolumeDecibels, kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyVolumeRangeDecibels,
          kAudioDevicePropertyPhaseInvert, kAudioDevicePropertyPhantomPower, kAudioDevicePropertyChannelName,
          kAudioDevicePropertyChannelNameCFString})
        notifyD(sel, channel, true);
}

void TetrelDeviceController::UpdateMainOutputChannelMode(int mode, bool apply) {
    const int old = m_MainOut.channelMode;
    bool toOrFromLine = false;
    // Mono sum and mute do not carry over into another mode. The old mode is remembered because
    // volume and mute have to be announced when mode 0 is entered or left.
    if (mode != old) {
        ProcessOutputSumToMono(0, false, false);
        ProcessOutputMuteChange(0, false, false);
        toOrFromLine = old == 0 || mode == 0;
    }
    m_MainOut.channelMode = mode;
    const bool lineChanged = setBitMask(m_GUIComponentDisableMask, 2, mode == 0);
    const bool surroundChanged = setBitMask(m_GUIComponentDisableMask, 8, mode == 4);
    if (apply) {
        if (lineChanged) notifyD(kbREvantPropertyGUIComponentDisable, 0, true);
        if (surroundChanged) notifyD(kbREvantPropertyGUIComponentDisable, 0, true);
    }
    // The source for each output pair. Modes 0, 1 and 4 use this default; mode 3 feeds every pair
    // from source 0, and mode 2 gives pairs 0 and 1 source 0 and pair 2 source 1.
    std::array<int32_t, 4> routing{0, 1, 2, 0};
    if (mode == 3 || mode == 2) {
        routing = mode == 3 ? std::array<int32_t, 4>{0, 0, 0, 0} : std::array<int32_t, 4>{0, 0, 1, 0};
        if (apply) m_ActiveSpeakerSet = 1;
    } else {
        // All three speaker-set bits at once: outside modes 2 and 3 there is no choice of set, and
        // UpdateSpeakerSet refuses to change it.
        m_ActiveSpeakerSet = 7;
    }
    const bool ready = TetrelDeviceReady();
    if (apply) {
        auto sendModeAndSet = [&] {
            if (!ready) return;
            (void)m_USB->SetMainOutputMode(static_cast<_TetrelMainOutChannelModes>(mode));
            (void)m_USB->SetActiveSpeakerSet(unsigned(m_ActiveSpeakerSet));
        };
        // In modes 2 and 3 the unit gets mode and speaker set before the routes; in the other
        // modes the routes go first. Exactly one of the two calls runs.
        if (mode == 2 || mode == 3) sendModeAndSet();
        m_OutputPairRouting = routing;
        if (ready)
            for (int pair = 0; pair < 4; ++pair)
                (void)m_USB->SetOutputRoute(static_cast<_TetrelOutputPair>(pair),
                                            static_cast<_TetrelRouteSource>(routing[pair]));
        if (mode != 2 && mode != 3) sendModeAndSet();
        for (UInt32 c = 0; c < 8; ++c) notifyD(kBrevantPropertyRouting, c, false);
    }
    m_MainOut.dim = false;
    if (ready && apply) (void)m_USB->SetOutputDim(static_cast<_TetrelMonitorOutput>(0), false);
    // Sends the unchanged level again for the new mode. It has to come after channelMode is
    // stored, because the call does nothing in mode 0.
    ProcessOutputLevelChange(0, m_MainOut.attenuation, false);
    if (apply) {
        for (UInt32 sel : {kbREvantPropertyMainOutChannelID, kbREvantPropertyMainOutDim, kbREvantPropertyMainOutSum,
                           kBrevantPropertySpeakerSetAssignmentsCount, kBrevantPropertySpeakerSetAssignment})
            notifyD(sel, 0, false);
        for (UInt32 c = 1; c <= 8; ++c) {
            notifyD(kBrevantPropertyRouting, c, false);
            notifyD(kAudioDevicePropertyChannelNameCFString, c | kRoutedNameBit, false);
        }
        if (toOrFromLine) {
            notifyD(kAudioDevicePropertyVolumeScalar, 0, false);
            notifyD(kAudioDevicePropertyMute, 0, false);
        }
    }
}

void TetrelDeviceController::UpdateSpeakerSet(unsigned set, bool fromUnit) {
    const int mode = m_MainOut.channelMode;
    // Mode 3 offers sets 1, 2 and 4, mode 2 only 1 and 2, and the other modes none. A request that
    // does not fit is dropped without a notice.
    if (!(mode == 3 || (mode == 2 && set != 4))) return;
    m_ActiveSpeakerSet = int32_t(set);
    if (TetrelDeviceReady() && !fromUnit) (void)m_USB->SetActiveSpeakerSet(set);
    notifyD(kBrevantPropertySpeakerSetAssignment, 0, false, fromUnit);
}

void TetrelDeviceController::SetSoftwareReturn(unsigned mixer, int source) {
    if (mixer > 1) return;
    m_Mixers[mixer].returnSource = source;
    if (TetrelDeviceReady()) (void)m_USB->SetSoftwareReturn(mixer, static_cast<_TetrelSoftwareReturnSource>(source));
}

void TetrelDeviceController::UpdateMixer(unsigned mixer) {
    if (mixer > 1) return;
    unsigned gains[2][14];
    // Everything is computed afresh from the stored state, so changes made while the unit is not
    // ready are included the next time this runs with the unit ready.
    ComputeTetrelMixerGains(m_Mixers[mixer], gains);
    if (TetrelDeviceReady())
        for (unsigned s = 0; s < 2; ++s) (void)m_USB->SetMixerCoefficients(mixer, s, gains[s]);
}
