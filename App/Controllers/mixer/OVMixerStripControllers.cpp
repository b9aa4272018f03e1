/*
 * Ties the faders, buttons, level fields and meters of three kinds of mixer strip to the audio
 * model. Each controller sets fixed ranges and labels when its view loads; after that, handing it
 * a channel or mixer drops the old bindings, keeps a weak reference and binds whatever the new
 * model reports. From then on values travel through the bindings, and the action handlers add what
 * a binding does not do: passing on Option-clicks, showing minus infinity at the bottom of the
 * scale, and making one master side follow the other. Meters stay outside the bindings and are
 * driven by direct calls and by the clear-meters notification.
 */
#include "App/Controllers/mixer/OVMixerStripControllers.h"

#include <cmath>
#include <limits>

#include "App/Controllers/shared/OVBindingTable.h"
#include "App/Controllers/shared/OVIOStripControllers.h"
#include "App/Controllers/shared/OVStripViews.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVUtilitiesViews.h"
#include "App/controls/OVBox.h"
#include "Software/Shared/brevantSharedUtilities.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;
using zarn::model::OVUtilitiesViews;

namespace {

constexpr double kFaderMaximum = 6.0;
// Equals the lowest scale label. The level handlers below treat a value at or under it as silence
// and show minus infinity in its place.
constexpr double kFaderMinimum = -48.0;
constexpr double kFaderReset = 0.0;
// Used for the level text fields; the faders bind to the same level without a transformer.
constexpr const char* kLevelTransformer = "MixerFaderSliderValueTransformer";

using OVStripViews::present;

// Takes the addresses of the outlets, in the order of kTexts from the top of the scale down. An
// outlet that is not connected is skipped and the other labels keep their own texts.
void scaleLabels(const std::shared_ptr<TextField>* labels[6]) {
    static const char* const kTexts[6] = {"0", "-6", "-12", "-24", "-36", "-48"};
    const Font font = OVUtilitiesViews::OVFontWithName("Arial", 9);
    for (int i = 0; i < 6; ++i) {
        const auto& field = *labels[i];
        if (!field) continue;
        field->setFont(font);
        field->setAlignment(TextAlignment::Center);
        field->setStringValue(kTexts[i]);
    }
}

// Gives a fader a usable range before a channel is bound. A channel that reports its own level
// range replaces the minimum and maximum through bindings; the reset value has no binding and
// stays at 0.
void faderRange(const std::shared_ptr<OVFaderControl>& f) {
    if (!f) return;
    f->setMaxValue(kFaderMaximum);
    f->setMinValue(kFaderMinimum);
    f->setResetValue(kFaderReset);
}

// Borrows the formatter for the call. The channel strip passes false for withMinimum, while the
// software return and the master pass true.
void levelFormatter(OVNumberFormatter* f, bool withMinimum) {
    if (f) f->setUpLevelReadout(withMinimum);
}

// Writes a real infinite number, not a text, so the wording shown is left to the field.
void showMinusInfinity(const std::shared_ptr<TextField>& field) {
    if (field) field->setDoubleValue(-std::numeric_limits<double>::infinity());
}

// Covers every fader key that the setBindings methods bind. A further key bound there needs its
// unbind here, or the fader stays tied to the former channel after a switch.
void unbindFader(const std::shared_ptr<OVFaderControl>& f) {
    if (!f) return;
    f->unbind("value");
    f->unbind("minValue");
    f->unbind("maxValue");
}

// Wraps a handler so that the observer does not keep the controller alive. The weak reference is
// locked for each notification: a controller that is gone is skipped, and a live one cannot be
// destroyed during the call. The controller must already be owned by a shared_ptr, because
// shared_from_this depends on it.
template <typename Self, typename Fn>
std::function<void(const Notification&)> onSelf(Self& self, Fn fn) {
    std::weak_ptr<Object> weak = self.shared_from_this();
    return [weak, fn](const Notification&) {
        if (auto s = std::dynamic_pointer_cast<Self>(weak.lock())) fn(*s);
    };
}

// Shared by the two strips that have a pair of meters. Each meter is tested by itself, so one
// missing outlet does not stop the other from being cleared.
void clearBoth(const std::shared_ptr<OVAudioMeterView>& a, const std::shared_ptr<OVAudioMeterView>& b) {
    for (const auto& m : {a, b}) {
        if (!m) continue;
        m->clearPeak();
        m->clearOver();
        m->setSoundLevelInDBFS(OVAudioMeterView::kFloorLevel);
    }
}

// Turns a missing strip into an empty list, so callers need to check just the size.
std::vector<std::shared_ptr<OVAudioMixerChannelModel>> stripChannels(
    const std::shared_ptr<OVAudioMultiChannelMixerStripModel>& strip) {
    return strip ? strip->mixerChannels() : std::vector<std::shared_ptr<OVAudioMixerChannelModel>>{};
}

}  // namespace

// ---- transformer and hold modes ---------------------------------------------------------------------

std::optional<Value> MixerPanKnobValueTransformer::transform(const Value& value) const {
    // One knob step is 1/64 of the model's range on either side of the centre: 0.5 becomes 32, and
    // -0.51 gives -32.64, which is cut to -32.
    const double steps = value.doubleValue() * 64.0;
    // Must come before the clamp and the cast: NaN passes through std::clamp unchanged, and
    // converting it to long is undefined. Infinite input also lands on the centre, not on an end
    // stop.
    if (!std::isfinite(steps)) return Value(0);
    // Finite values out of range stop at the ends: 1.5 gives 96 steps and is limited to 64.
    return Value(static_cast<long>(std::trunc(std::clamp(steps, -64.0, 64.0))));
}

std::optional<Value> MixerPanKnobValueTransformer::reverse(const Value& value) const {
    // 0.015625 is 1/64 and exact in binary, so a knob position survives the round trip: 32 becomes
    // 0.5 and then 32 again. There is no clamp in this direction, so the knob must stay within -64
    // to 64 by itself.
    return Value(static_cast<double>(value.integerValue()) * 0.015625);
}

void MixerPanKnobValueTransformer::registerIfNeeded() {
    // Every channel strip calls this as its view loads; the name check keeps the first instance
    // and makes the later calls do nothing.
    if (!ValueTransformer::named(kName))
        ValueTransformer::registerNamed(kName, std::make_shared<MixerPanKnobValueTransformer>());
}

// Mode 0 leaves the infinite flag as it was. That does not matter later, since modes 1 and 2 both
// write it again when they turn the hold on.
void OVApplyMixerPeakHold(OVAudioMeterView& meter, long mode) {
    switch (mode) {
        case 0: meter.setHoldPeak(false); break;
        case 1: meter.setHoldPeak(true); meter.setHoldPeakInfinite(false); break;
        case 2: meter.setHoldPeak(true); meter.setHoldPeakInfinite(true); break;
        default: break;
    }
}

void OVApplyMixerOverHold(OVAudioMeterView& meter, long mode) {
    // The range check has to come first: the test for non-zero below would otherwise turn the hold
    // on for a mode such as 5, with neither duration chosen.
    if (mode < 0 || mode > 2) return;
    // All three flags are written for each valid mode, so nothing is left from the previous one.
    // Mode 1 gives on, two seconds, not infinite; mode 2 gives on, not two seconds, infinite.
    meter.setHoldOver(mode != 0);
    meter.setHoldOver2Seconds(mode == 1);
    meter.setHoldOverInfinite(mode == 2);
}

// ---- channel strip ------------------------------------------------------------------------------------

void OVChannelStripViewController::awakeFromNib() {
    const std::shared_ptr<TextField>* labels[6] = {&label0, &labelMinus6, &labelMinus12,
                                                   &labelMinus24, &labelMinus36, &labelMinus48};
    scaleLabels(labels);
    faderRange(fader);
    setupMixerRanges();
    observe(kOVClearMetersNotification, Value(), onSelf(*this, [](OVChannelStripViewController& s) { s.onClearMeters(); }));
    // setBindings refers to this transformer by name, so it has to be registered before a channel
    // with a pan value is set.
    MixerPanKnobValueTransformer::registerIfNeeded();
}

void OVChannelStripViewController::setupMixerRanges() { levelFormatter(mixerValueFormatter.get(), false); }

void OVChannelStripViewController::setMixerChannel(const std::shared_ptr<OVAudioMixerChannelModel>& channel) {
    // Old bindings go first because setBindings skips keys that the new channel lacks. A mute
    // button bound to the former channel would otherwise stay tied to it.
    clearBindings();
    m_mixerChannel = channel;
    if (channel) setBindings();
}

// Asks the channel for each value and binds just the controls it can serve. It removes nothing
// itself, so call clearBindings before using it on a strip that is already bound.
void OVChannelStripViewController::setBindings() {
    auto c = mixerChannel();
    if (!c) return;
    auto has = [&c](const char* key) { return present(c->valueForKey(key)); };
    if (muteButton && has("mixerMute")) OVBindAll(c, {{muteButton, "value", "mixerMute"}});
    if (soloButton && has("mixerSolo")) OVBindAll(c, {{soloButton, "value", "mixerSolo"}});
    if (panControl) {
        const bool pan = has("mixerPan");
        // A channel without pan hides the knob. Mute and solo behave differently: without a model
        // value they stay visible but unbound.
        panControl->setHidden(!pan);
        if (pan) OVBindAll(c, {{panControl, "value", "mixerPan", MixerPanKnobValueTransformer::kName}});
    }
    // A channel with no level range leaves the fader the limits it has, which at first are those
    // from awakeFromNib.
    if (fader && has("mixerLevelRange"))
        OVBindAll(c, {{fader, "minValue", "mixerLevelMinimum"}, {fader, "maxValue", "mixerLevelMaximum"}});
    if (has("mixerLevel"))
        OVBindAll(c, {{fader, "value", "mixerLevel"}, {faderValue, "value", "mixerLevel", kLevelTransformer}});
    // The names belong to the audio channel behind the mixer channel, so these two labels bind to
    // a different object from the controls above.
    if (auto channel = c->channel())
        OVBindAll(channel, {{channelLabel, "value", "elementName"}, {customLabel, "value", "customLabel"}});
}

void OVChannelStripViewController::clearBindings() {
    // Unbinds without asking what was bound, since by now the channel that decided it may be gone.
    // The fader is handled apart because it has three keys.
    for (const auto& v : std::vector<std::shared_ptr<Object>>{muteButton, soloButton, panControl, faderValue, channelLabel,
                                                              customLabel})
        if (v) v->unbind("value");
    unbindFader(fader);
}

void OVChannelStripViewController::setMute(bool on) {
    // Writes to the model, and the button follows through its binding. The delegate is not told,
    // so a row that copies a state to its strips from the Option-click callback does not set off
    // further callbacks.
    if (auto c = mixerChannel()) c->setValue("mixerMute", Value(on ? 1 : 0));
}

void OVChannelStripViewController::setSolo(bool on) {
    if (auto c = mixerChannel()) c->setValue("mixerSolo", Value(on ? 1 : 0));
}

void OVChannelStripViewController::selectMute() {
    // A plain click needs nothing here, as the button's binding already carries the new state. The
    // delegate hears of the click only while Option is down.
    if (m_delegate && OVUtilitiesViews::optionKeyIsDown()) m_delegate->onChannelStripMuteOptionClicked(*this);
}

void OVChannelStripViewController::selectSolo() {
    if (m_delegate && OVUtilitiesViews::optionKeyIsDown()) m_delegate->onChannelStripSoloOptionClicked(*this);
}

// Acts when the sender is a text field, yet tests the fader's value. With the fader at -48 the
// field changes to minus infinity; at -47.5 it is left alone.
void OVChannelStripViewController::selectFaderValue(Object* sender) {
    if (!dynamic_cast<TextField*>(sender) || !fader) return;
    if (fader->doubleValue() <= kFaderMinimum) showMinusInfinity(faderValue);
}

bool OVChannelStripViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectMute:") {
        selectMute();
    } else if (action == "selectSolo:") {
        selectSolo();
    } else if (action == "selectFaderValue:") {
        selectFaderValue(sender);
    } else if (action == "selectPanValue:") {
        // The binding carries the value.
    } else {
        return OVViewController::performAction(action, sender);
    }
    return true;
}

void OVChannelStripViewController::onClearMeters() {
    if (!levelMeter) return;
    levelMeter->clearPeak();
    levelMeter->clearOver();
}

void OVChannelStripViewController::setMeterPeakHold(long mode) {
    if (levelMeter) OVApplyMixerPeakHold(*levelMeter, mode);
}

void OVChannelStripViewController::setMeterOverHold(long mode) {
    if (levelMeter) OVApplyMixerOverHold(*levelMeter, mode);
}

void OVChannelStripViewController::updateMeter() {
    if (levelMeter) levelMeter->updateMeter();
}

void OVChannelStripViewController::clearMeterPeaks() {
    // The over indication stays, unlike in onClearMeters.
    if (levelMeter) levelMeter->clearPeak();
}

// ---- software return ---------------------------------------------------------------------------------

void OVMixerSoftwareReturnViewController::awakeFromNib() {
    const std::shared_ptr<TextField>* labels[6] = {&returnLabel0,       &returnLabelMinus6,  &returnLabelMinus12,
                                                   &returnLabelMinus24, &returnLabelMinus36, &returnLabelMinus48};
    scaleLabels(labels);
    observe(kOVClearMetersNotification, Value(),
            onSelf(*this, [](OVMixerSoftwareReturnViewController& s) { s.onClearMeters(); }));
    // Both faders get the same limits because they will be bound to the same level.
    faderRange(softwareReturnLeftFader);
    faderRange(softwareReturnRightFader);
    setupMixerRanges();
}

void OVMixerSoftwareReturnViewController::setupMixerRanges() { levelFormatter(mixerValueFormatter.get(), true); }

void OVMixerSoftwareReturnViewController::setMixer(const std::shared_ptr<OVAudioMixerModel>& mixer) {
    // Storing the new mixer before unbinding is fine: clearBindings works on the outlets alone and
    // does not ask which mixer is selected.
    m_mixer = mixer;
    clearBindings();
    if (mixer) setBindings();
}

// Looks the channel up again on each call, so it follows changes in the mixer's strips. A missing
// mixer, return or strip ends in an empty list and so in null.
std::shared_ptr<OVAudioMixerChannelModel> OVMixerSoftwareReturnViewController::returnChannel() const {
    auto mixer = selectedMixer();
    auto ret = mixer ? mixer->softwareReturn() : nullptr;
    const auto channels = stripChannels(ret ? ret->multiMixerChannels() : nullptr);
    return channels.empty() ? nullptr : channels.front();
}

void OVMixerSoftwareReturnViewController::setBindings() {
    auto mixer = selectedMixer();
    auto ret = mixer ? mixer->softwareReturn() : nullptr;
    // Without a software return nothing is bound, and the pop-up keeps its present visibility.
    if (!ret) return;
    if (auto c = returnChannel()) {
        // Both faders move one level.
        for (const auto& f : {softwareReturnLeftFader, softwareReturnRightFader}) {
            if (!f) continue;
            OVBindAll(c, {{f, "value", "mixerLevel"}});
            if (present(c->valueForKey("mixerLevelRange")))
                OVBindAll(c, {{f, "minValue", "mixerLevelMinimum"}, {f, "maxValue", "mixerLevelMaximum"}});
        }
        OVBindAll(c, {{softwareReturnFaderValue, "value", "mixerLevel", kLevelTransformer}});
        if (softwareReturnMute && present(c->valueForKey("mixerMute")))
            OVBindAll(c, {{softwareReturnMute, "value", "mixerMute"}});
        if (softwareReturnSolo && present(c->valueForKey("mixerSolo")))
            OVBindAll(c, {{softwareReturnSolo, "value", "mixerSolo"}});
    }
    // The pop-up depends on the return itself and not on its channel, so it is set up even when
    // the return has no channels. Bindings for other controls belong above this point, because the
    // two early exits here would skip them.
    if (!softwareReturnPopUp) return;
    const bool choice = present(ret->valueForKey("mixerSoftwareReturnID"));
    softwareReturnPopUp->setHidden(!choice);
    if (!choice) return;
    // The list and its names come before the selection, so the chosen option has a list to be
    // found in.
    OVBindAll(ret, {{softwareReturnPopUp, "content", "mixerSoftwareReturnOptions"},
                    {softwareReturnPopUp, "contentValues", "mixerSoftwareReturnOptions.name"},
                    {softwareReturnPopUp, "selectedObject", "mixerSoftwareReturnOption"}});
}

void OVMixerSoftwareReturnViewController::clearBindings() {
    unbindFader(softwareReturnLeftFader);
    unbindFader(softwareReturnRightFader);
    for (const auto& v : std::vector<std::shared_ptr<Object>>{softwareReturnFaderValue, softwareReturnMute, softwareReturnSolo})
        if (v) v->unbind("value");
    if (softwareReturnPopUp) {
        // The selection is released first, so that taking the list away afterwards cannot reach
        // the model through it.
        softwareReturnPopUp->unbind("selectedObject");
        softwareReturnPopUp->unbind("contentValues");
        softwareReturnPopUp->unbind("content");
    }
}

void OVMixerSoftwareReturnViewController::setMute(bool on) {
    // Without a mixer or a return channel the request is dropped. As in the channel strip, the
    // delegate is not called.
    if (auto c = returnChannel()) c->setValue("mixerMute", Value(on ? 1 : 0));
}

void OVMixerSoftwareReturnViewController::setSolo(bool on) {
    if (auto c = returnChannel()) c->setValue("mixerSolo", Value(on ? 1 : 0));
}

void OVMixerSoftwareReturnViewController::selectSoftwareReturnMute() {
    if (m_delegate && OVUtilitiesViews::optionKeyIsDown()) m_delegate->onSoftwareReturnMuteOptionClicked(*this);
}

void OVMixerSoftwareReturnViewController::selectSoftwareReturnSolo() {
    if (m_delegate && OVUtilitiesViews::optionKeyIsDown()) m_delegate->onSoftwareReturnSoloOptionClicked(*this);
}

// Accepts any control as the sender and uses that control's own value, not the fader's.
void OVMixerSoftwareReturnViewController::selectSoftwareReturnLevel(Object* sender) {
    auto* control = dynamic_cast<Control*>(sender);
    if (!control || !softwareReturnFaderValue) return;
    const double v = control->doubleValue();
    // A value of -20 is shown as it is, while -48 or less becomes minus infinity. NaN fails this
    // comparison and takes the second branch too.
    if (v > kFaderMinimum)
        softwareReturnFaderValue->setDoubleValue(v);
    else
        showMinusInfinity(softwareReturnFaderValue);
}

bool OVMixerSoftwareReturnViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectSoftwareReturnMute:") {
        selectSoftwareReturnMute();
    } else if (action == "selectSoftwareReturnSolo:") {
        selectSoftwareReturnSolo();
    } else if (action == "selectSoftwareReturnLevel:") {
        selectSoftwareReturnLevel(sender);
    } else if (action == "selectSoftwareReturnLeftLevel:" || action == "selectSoftwareReturnRightLevel:" ||
               action == "selectSoftwareReturnSource:") {
        // The bindings carry the values.
    } else {
        // Unknown actions go to the base class, whose answer tells the caller whether anything
        // handled them.
        return OVViewController::performAction(action, sender);
    }
    return true;
}

void OVMixerSoftwareReturnViewController::onClearMeters() { clearBoth(softwareReturnLeftLevel, softwareReturnRightLevel); }

void OVMixerSoftwareReturnViewController::setMeterPeakHold(long mode) {
    // Both meters get the same mode, so the two sides hold their peaks alike.
    for (const auto& m : {softwareReturnLeftLevel, softwareReturnRightLevel})
        if (m) OVApplyMixerPeakHold(*m, mode);
}

void OVMixerSoftwareReturnViewController::setMeterOverHold(long mode) {
    for (const auto& m : {softwareReturnLeftLevel, softwareReturnRightLevel})
        if (m) OVApplyMixerOverHold(*m, mode);
}

void OVMixerSoftwareReturnViewController::updateMeter() {
    for (const auto& m : {softwareReturnLeftLevel, softwareReturnRightLevel})
        if (m) m->updateMeter();
}

void OVMixerSoftwareReturnViewController::clearMeterPeaks() {
    for (const auto& m : {softwareReturnLeftLevel, softwareReturnRightLevel})
        if (m) m->clearPeak();
}

// ---- master -------------------------------------------------------------------------------------------

void OVMixerMasterViewController::awakeFromNib() {
    const std::shared_ptr<TextField>* labels[6] = {&masterLabel0,       &masterLabelMinus6,  &masterLabelMinus12,
                                                   &masterLabelMinus24, &masterLabelMinus36, &masterLabelMinus48};
    scaleLabels(labels);
    observe(kOVClearMetersNotification, Value(), onSelf(*this, [](OVMixerMasterViewController& s) { s.onClearMeters(); }));
    faderRange(masterLeftFader);
    faderRange(masterRightFader);
    setupMixerRanges();
}

void OVMixerMasterViewController::setupMixerRanges() { levelFormatter(mixerValueFormatter.get(), true); }

void OVMixerMasterViewController::setMixer(const std::shared_ptr<OVAudioMixerModel>& mixer) {
    m_mixer = mixer;
    // Besides the faders and the field, this drops the controller behind the output name, so each
    // mixer starts with a fresh one.
    clearBindings();
    if (mixer) setBindings();
}

std::shared_ptr<OVAudioMixerChannelModel> OVMixerMasterViewController::leftChannel() const {
    auto mixer = selectedMixer();
    auto master = mixer ? mixer->master() : nullptr;
    const auto channels = stripChannels(master ? master->multiMixerChannels() : nullptr);
    // A single channel is refused although channels[0] exists, so that left and right are missing
    // together. With more than two, the first two form the pair.
    return channels.size() >= 2 ? channels[0] : nullptr;
}

std::shared_ptr<OVAudioMixerChannelModel> OVMixerMasterViewController::rightChannel() const {
    auto mixer = selectedMixer();
    auto master = mixer ? mixer->master() : nullptr;
    const auto channels = stripChannels(master ? master->multiMixerChannels() : nullptr);
    return channels.size() >= 2 ? channels[1] : nullptr;
}

void OVMixerMasterViewController::setBindings() {
    auto mixer = selectedMixer();
    // Leaves before the routing display is updated, so without a master the output label keeps its
    // present state.
    if (!mixer || !mixer->master()) return;
    // A master of one channel has no pair to show: its faders stay unbound.
    auto left = leftChannel(), right = rightChannel();
    if (left && right) {
        OVBindAll(left, {{masterLeftFader, "value", "mixerLevel"}});
        OVBindAll(right, {{masterRightFader, "value", "mixerLevel"}});
        // One field serves both sides by showing the left level. That holds for the pair because
        // performAction copies a user's change to the other side.
        OVBindAll(left, {{masterFaderValue, "value", "mixerLevel", kLevelTransformer}});
        // Both sides take the left channel's range.
        if (present(left->valueForKey("mixerLevelRange")))
            OVBindAll(left, {{masterLeftFader, "minValue", "mixerLevelMinimum"},
                             {masterLeftFader, "maxValue", "mixerLevelMaximum"},
                             {masterRightFader, "minValue", "mixerLevelMinimum"},
                             {masterRightFader, "maxValue", "mixerLevelMaximum"}});
    }
    // Runs even without a channel pair, because the output name does not depend on the faders
    // being bound.
    updateMixerRoutingDisplay();
}

void OVMixerMasterViewController::clearBindings() {
    unbindFader(masterLeftFader);
    unbindFader(masterRightFader);
    if (masterFaderValue) masterFaderValue->unbind("value");
    // The label may be bound to the name controller, so it is released before that controller is
    // reset.
    if (outputLabel) outputLabel->unbind("value");
    // Two different resets: this one calls the controller's own method, and the next line drops
    // the shared pointer. A null pointer makes updateMixerRoutingDisplay create a new controller.
    if (outputLabelChannelPairNameController) outputLabelChannelPairNameController->reset();
    outputLabelChannelPairNameController.reset();
}

// Works in two stages. It first decides whether the label and its box are shown at all, then
// searches the peripherals' output channels for the pair fed by this mixer's master. The first
// match in list order wins.
void OVMixerMasterViewController::updateMixerRoutingDisplay() {
    if (!outputLabelChannelPairNameController)
        outputLabelChannelPairNameController = std::make_shared<OVChannelPairNameController>();
    auto mixer = selectedMixer();
    auto device = mixer ? mixer->device() : nullptr;
    const auto peripherals = OVUtilities::getPeripheralDevicesForRoutingDevice(device);
    bool routable = false;
    // One peripheral with output routing is enough. With no peripherals the flag stays false and
    // the label is hidden.
    for (const auto& p : peripherals)
        routable = routable || OVUtilities::tabIsSupportedByDevice(OVUtilities::kTabOutputRouting, p);
    for (const std::shared_ptr<View>& v : {std::static_pointer_cast<View>(outputLabel),
                                           std::static_pointer_cast<View>(outputLabelBox)})
        if (v) v->setHidden(!routable);
    if (!routable) return;

    const UInt32 mixerIndex = mixer->mixerIndex();
    // matchRight also serves as the stop signal: once it is set, all three nested loops end.
    std::shared_ptr<OVAudioChannelModel> matchLeft, matchRight;
    for (const auto& p : peripherals) {
        auto peripheral = std::dynamic_pointer_cast<OVAudioDeviceModel>(p);
        if (!peripheral) continue;
        for (const char* key : {"analogOutChannels", "digitalOutChannels", "headphoneOutChannels"}) {
            const auto list = peripheral->channelsForKey(key);
            for (size_t i = 0; i < list.size() && !matchRight; ++i) {
                const auto& c = list[i];
                if (!c) continue;
                // Set on each channel visited, before its routing is read below. Channels after
                // the match are not visited, so their flag is left alone.
                c->setRoutingNeedsHWUpdate(true);
                // An object ID of 0 is taken as not routed, and the routing element is not
                // examined.
                if (c->routingObjectID() == 0) continue;
                // Keeps the low 20 bits of the element, the part the two shared helpers are given:
                // 0x300045 becomes 0x00045.
                const UInt32 word = UInt32(c->routingElement() & 0xFFFFF);
                // Even index values count as right, so 2 is a right channel and 3 a left one.
                const bool isRight = (c->valueForKey("index").unsignedIntValue() % 2) == 0;
                // The search goes by the right channel: its source must be a master fader, belong
                // to this mixer and sit on the right side of a pair.
                if (!brevantSharedUtilitiesIsMasterFaderChannel(word) ||
                    brevantSharedUtilitiesGetMixerIndex(int(word)) != mixerIndex || !isRight)
                    continue;
                // A right channel first in its list has no left partner: not a pair, search on.
                if (i == 0 || !list[i - 1]) continue;
                // The left partner is the entry just before the match: a match at position 3 takes
                // position 2. This relies on the list keeping each pair side by side, left first.
                matchLeft = list[i - 1];
                matchRight = c;
            }
            if (matchRight) break;
        }
        if (matchRight) break;
    }
    if (!outputLabel) return;
    if (matchRight) {
        // The controller is given its two channels before the label is bound to the name it
        // provides.
        outputLabelChannelPairNameController->bindToLeftChannel(matchLeft, matchRight);
        outputLabel->bind("value", outputLabelChannelPairNameController, "channelPairNameWithoutPrefix");
    } else {
        outputLabel->setStringValue("None");
    }
}

void OVMixerMasterViewController::followSide(const std::shared_ptr<OVAudioMixerChannelModel>& from,
                                             const std::shared_ptr<OVAudioMixerChannelModel>& to) {
    if (!from || !to) return;
    const Value level = from->valueForKey("mixerLevel");
    // An unset level is not copied, and an equal one is not written again. With left at -10 and
    // right at -12, moving the left side writes -10 to the right; a repeated action writes
    // nothing.
    if (level.isNilOrNull() || to->valueForKey("mixerLevel") == level) return;
    to->setValue("mixerLevel", level);
}

void OVMixerMasterViewController::selectMasterLevel(Object* sender) {
    auto* control = dynamic_cast<Control*>(sender);
    // Handles just the bottom of the scale; other levels reach the field through its binding.
    if (control && control->doubleValue() <= kFaderMinimum) showMinusInfinity(masterFaderValue);
}

bool OVMixerMasterViewController::performAction(std::string_view action, Object* sender) {
    // The level the user gave one side is already in that side's channel (the binding wrote it
    // before the action): the other side follows, so the pair moves as one.
    if (action == "selectMasterLeftLevel:" || action == "selectMasterLevel:") {
        // A level typed in the field counts as a left change, because the field is bound to the
        // left channel.
        followSide(leftChannel(), rightChannel());
        // Comes after the sides are matched and alters the text alone, so minus infinity is not
        // what gets copied to the right channel.
        if (action == "selectMasterLevel:") selectMasterLevel(sender);
    } else if (action == "selectMasterRightLevel:") {
        followSide(rightChannel(), leftChannel());
    } else {
        return OVViewController::performAction(action, sender);
    }
    return true;
}

// The hold marks are cleared and both levels fall to the floor, where the channel strip keeps its
// level.
void OVMixerMasterViewController::onClearMeters() { clearBoth(masterLeftLevel, masterRightLevel); }

void OVMixerMasterViewController::setMeterPeakHold(long mode) {
    for (const auto& m : {masterLeftLevel, masterRightLevel})
        if (m) OVApplyMixerPeakHold(*m, mode);
}

void OVMixerMasterViewController::setMeterOverHold(long mode) {
    for (const auto& m : {masterLeftLevel, masterRightLevel})
        if (m) OVApplyMixerOverHold(*m, mode);
}

void OVMixerMasterViewController::updateMeter() {
    for (const auto& m : {masterLeftLevel, masterRightLevel})
        if (m) m->updateMeter();
}

void OVMixerMasterViewController::clearMeterPeaks() {
    // Touches the peaks alone; the over indications and the levels remain as they are.
    for (const auto& m : {masterLeftLevel, masterRightLevel})
        if (m) m->clearPeak();
}
