/*
 * Connects the analog output strip and the speaker section to a channel or device object that is
 * read by key: a key the object has brings its control into play, a missing one hides it or leaves
 * it unbound. In the strip, setBindings prepares the trims, then the reference levels, then unity
 * gain, and the later steps read the pop-up and button states the earlier ones left. In the
 * speaker section, setDevice unbinds, stores the device, binds and lays out, in that order,
 * because the layout uses the button count taken while binding. User edits travel back through the
 * bindings, and a few methods write the model directly.
 */
#include "App/Controllers/output/OVOutputStripControllers.h"

#include <cmath>
#include <cstring>

#include "App/Controllers/shared/OVBindingTable.h"
#include "App/Controllers/shared/OVStripViews.h"
#include "App/controls/OVUtilitiesViews.h"
#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/foundation/ValueTransformer.h"

using namespace zarn::kit;
using zarn::model::OVUtilitiesViews;

namespace {

// The enable transformers read the mask as an unsigned 64-bit number.
uint64_t mask(const Value& v) { return v.isNumber() ? uint64_t(v.integerValue()) : 0; }

using OVStripViews::present;
using OVStripViews::show;

// layOut tests the result before it uses it, so a missing picture leaves the icon as it was.
Image bundleImage(const char* name) { return Image::named(std::string(name) + ".png"); }

}  // namespace

// Has to run before a binding names one of these transformers; awakeFromNib sees to that for the
// speaker section.
void OVRegisterSpeakerOutputTransformers() {
    // The model holds an unsigned attenuation and the knob a value at or below zero, so both
    // directions negate. The forward one widens to 64 bits first, which keeps the whole unsigned
    // range representable.
    OVRegisterTransformerOnce(
        "SpeakerOutputKnobValueTransformer",
        [](const Value& v) -> std::optional<Value> {
            if (v.isNilOrNull()) return Value();
            // An attenuation of 20 shows as -20 on the knob.
            return Value(-int64_t(uint32_t(v.unsignedIntValue())));
        },
        [](const Value& v) -> std::optional<Value> {
            // Nil gives no result at all here, while the forward direction passes nil on as a
            // value.
            if (v.isNilOrNull()) return std::nullopt;
            // A knob at -20 goes back to the model as 20.
            return Value(uint32_t(-int32_t(v.intValue())));
        });
    // Bit 0 or bit 1 disables: masks 1, 2 and 3 give false, 4 gives true. A mask that is not a
    // number counts as 0 and so enables.
    OVRegisterTransformerOnce("SpeakerOutputKnobEnableTransformer",
                 [](const Value& v) -> std::optional<Value> { return Value((mask(v) & 3u) == 0); });
    // Looks at bit 1 alone, so mask 1 takes the knob away but leaves the mute button usable, and
    // mask 2 disables both.
    OVRegisterTransformerOnce("SpeakerOutputEnableTransformer",
                 [](const Value& v) -> std::optional<Value> { return Value((mask(v) & 2u) == 0); });
    // 0xA is bits 1 and 3: mask 8 disables the sum button only, mask 2 disables it along with the
    // others.
    OVRegisterTransformerOnce("SpeakerOutputSumToMonoEnableTransformer",
                 [](const Value& v) -> std::optional<Value> { return Value((mask(v) & 0xAu) == 0); });
}

std::pair<long, long> OVOutputLevelRange(Object& device) {
    const Value range = device.valueForKey("outputLevelRange");
    if (range.isBytes() && range.asBytes().size() >= 16) {
        double lo = 0, hi = 0;
        // Copied rather than read through a cast pointer, because a byte buffer need not be
        // aligned for a double. The limits checked next also keep the conversion to long defined,
        // which it would not be for NaN, infinity or a huge value.
        std::memcpy(&lo, range.asBytes().data(), 8);
        std::memcpy(&hi, range.asBytes().data() + 8, 8);
        // A range from the device is trusted only when it is one.
        if (std::isfinite(lo) && std::isfinite(hi) && lo <= hi && std::fabs(lo) < 1e6 && std::fabs(hi) < 1e6)
            return {long(lo), long(hi)};
    }
    // Reached when the value is missing, shorter than 16 bytes, reversed, not finite or out of
    // bounds.
    return {-64, 0};
}

// ---- the analog output strip ----------------------------------------------------------------------

bool OVAnalogOutputController::hasReferenceLevelList() const {
    auto c = channel();
    if (!c) return false;
    const Value options = c->valueForKey("refLevelOptions");
    return options.isArray() && !options.asArray().empty();
}

// Goes by the title selected in the pop-up, not by the model, so the answer means something only
// once the pop-up has its items and selection. Without a pop-up the output counts as not Thru.
bool OVAnalogOutputController::isThru() const {
    return analogRefLevelPopup && analogRefLevelPopup->titleOfSelectedItem() == "Thru";
}

void OVAnalogOutputController::setBindings() {
    auto c = channel();
    if (!c) return;
    // What the flag says, before the level's layout takes a Thru output's trims away.
    initTrimControl();
    show(analogRefLevelPopup, has("refLevel"));
    show(digitalRefLevelPopup, has("digitalRefLevel"));
    OVBindAll(c, {{channelLabel, "value", "elementName", "ChannelNameTransformer"}});
    // Both the channel's options and the pop-up are needed; with either missing, the level is
    // neither bound nor laid out.
    const bool levelList = hasReferenceLevelList() && analogRefLevelPopup;
    if (levelList) {
        bindReferenceLevels(c);
        // Showing the strip lays out the level it has; it writes nothing.
        layoutForReferenceLevel();
    }
    bindDigitalReferenceLevel(c, levelList);
    if (has("unityGainMatch")) {
        // The order counts: the button is shown first because updateUnityGainMode hides it again
        // for a Thru output, and bound before that call because the call reads the button's state.
        show(unityGainButton, true);
        OVBindAll(c, {{unityGainButton, "value", "unityGainMatch"}});
        updateUnityGainMode();
    } else {
        show(unityGainButton, false);
    }
    // Without a trim the method ends here, so the trim field gets neither a binding nor a number
    // format.
    if (!has("trim")) {
        if (!trimHidden) selectShowTrimControl();
        return;
    }
    OVBindAll(c, {{trimValue, "value", "trim", "StringToDoubleTransformer"}});
    bindTrim(c);
    // Comes last because it reads the range the trim control has by then.
    formatTrimValueForRange();
}

// Recognises the range by one of its ends. A control from -64 to 0 fails the first three tests and
// gets the last row, whole numbers typed with digits and a minus sign; one from -2 to 2 gets the
// second, with one decimal. Comparing doubles with == works because these ends are whole numbers,
// which a double holds exactly.
void OVAnalogOutputController::formatTrimValueForRange() {
    if (!trimValueFormatter || !trimControl) return;
    const double lo = trimControl->minValue(), hi = trimControl->maxValue();
    struct Row {
        bool matches;
        TrimFormat format;
    };
    // The first matching row wins; a range none matches leaves the field as it is.
    const Row rows[] = {
        {lo == -12.0, {nullptr, nullptr, nullptr, "-#.#", Value(-12.0), Value(0.0), 2, 1, true}},
        {hi == 2.0, {nullptr, nullptr, nullptr, nullptr, Value(-2.0), Value(2.0), 1, 1, true}},
        {hi == 25.0, {nullptr, nullptr, nullptr, nullptr, Value(0), Value(25), 2, 0, false}},
        {lo == -64.0, {"1234567890-", "0", "#", "-#", Value(-64), Value(0), 2, 0, false}},
    };
    for (const Row& row : rows) {
        if (!row.matches) continue;
        applyTrimFormat(row.format);
        return;
    }
}

void OVAnalogOutputController::clearBindings() {
    OVAnalogIOController::clearBindings();
    // The button is an outlet of this class, so it is released here in addition to the base's own
    // clearing.
    if (unityGainButton) unityGainButton->unbindAll();
}

// Covers the control, its marks and its end labels, but not the trimValue field: unity gain keeps
// that field visible and only disables it, while Thru hides it.
void OVAnalogOutputController::setTrimLayoutShown(bool shown) {
    for (const auto& v : std::vector<std::shared_ptr<View>>{trimControl, topHashMark, centerHashMark, bottomHashMark,
                                                            minTrimValueLabel, maxTrimValueLabel})
        show(v, shown);
}

// Thru hides the field, the trim layout and the unity button. Otherwise the button shows, and its
// state decides: on leaves the field visible but disabled with the layout hidden, off brings
// everything back. While trimHidden is set the trims are left alone and only the button follows
// the level. An output without unity gain gets just the font step below.
void OVAnalogOutputController::layoutForReferenceLevel() {
    if (has("unityGainMatch")) {
        const bool thru = isThru();
        if (!trimHidden) {
            if (!thru) {
                show(trimValue, true);
                const bool unity = unityGainButton && unityGainButton->state() != 0;
                setTrimLayoutShown(!unity);
                if (trimValue) trimValue->setEnabled(!unity);
            } else {
                show(trimValue, false);
                setTrimLayoutShown(false);
            }
        }
        show(unityGainButton, !thru);
    }
    if (analogRefLevelPopup) {
        // Long titles need a smaller font to fit the narrow pop-up. At 11 characters or more a
        // size of 8 or above drops to 7; below 11, a size of 8 or less goes to 9. "Variable" has 8
        // characters, so after a long title it returns from 7 to 9, and a font that already suits
        // is not set again.
        const std::string title = analogRefLevelPopup->titleOfSelectedItem();
        const Font current = analogRefLevelPopup->font();
        const long size = long(current.pointSize());
        if (title.size() >= 11 && size >= 8)
            analogRefLevelPopup->setFont(current.withSize(7));
        else if (title.size() < 11 && size <= 8)
            analogRefLevelPopup->setFont(current.withSize(9));
    }
}

void OVAnalogOutputController::selectAnalogIOReferenceLevel(bool userAction) {
    OVAnalogIOController::selectAnalogIOReferenceLevel(userAction);
    layoutForReferenceLevel();
}

void OVAnalogOutputController::setAnalogReferenceLevel(const std::string& title) {
    auto c = channel();
    if (!c || !analogRefLevelPopup || !has("refLevel")) return;
    // Matched by title because another strip's position or option ID need not mean the same level
    // here. The first item with the title wins; if there is none, nothing changes.
    for (size_t i = 0; i < analogRefLevelPopup->numberOfItems(); ++i) {
        auto item = analogRefLevelPopup->itemAtIndex(long(i));
        if (!item || item->title() != title) continue;
        analogRefLevelPopup->selectItemWithTag(item->tag());
        // Set ahead of initTrimControl, which lays the trims out anew, and the layout for the
        // level follows because it may hide them again.
        trimRangeIs0To25 = title == "Variable";
        initTrimControl();
        layoutForReferenceLevel();
        // The option ID of this strip's own item, not the sender's position.
        if (item->tag() != long(c->valueForKey("refLevel").integerValue())) c->setValue("refLevel", Value(int(item->tag())));
        return;
    }
}

// Writes the value as it comes, with no search through the pop-up's items as for the analog level.
void OVAnalogOutputController::setDigitalReferenceLevel(const Value& value) {
    if (auto c = channel(); c && has("digitalRefLevel")) c->setValue("digitalRefLevel", value);
}

// Asks the model, whereas the layout methods look at the button. A missing channel or value counts
// as off.
bool OVAnalogOutputController::isUnityGainEnabled() const {
    auto c = channel();
    if (!c) return false;
    const Value v = c->valueForKey("unityGainMatch");
    return present(v) && v.unsignedIntValue() != 0;
}

// Runs both while binding and on a click. For Thru it only hides the button and leaves the trims
// as layoutForReferenceLevel put them.
void OVAnalogOutputController::updateUnityGainMode() {
    if (!has("unityGainMatch")) return;
    if (isThru()) {
        show(unityGainButton, false);
        return;
    }
    const bool on = unityGainButton && unityGainButton->state() != 0;
    // Turning unity gain off must not bring back trims the user has hidden. When it is on the
    // method continues, since hiding them again does no harm and the field still has to be
    // disabled.
    if (!on && trimHidden) return;
    setTrimLayoutShown(!on);
    if (trimValue) trimValue->setEnabled(!on);
}

// Writes the model rather than the controls, which follow through their bindings.
void OVAnalogOutputController::selectResetTrimControl() {
    auto c = channel();
    if (trimNotAvailable || !c || !has("trim")) return;
    if (has("unityGainMatch")) c->setValue("unityGainMatch", Value(0));
    c->setValue("trim", Value(0.0));
}

bool OVAnalogOutputController::performAction(std::string_view action, Object* sender) {
    if (action == "updateUnityGainMode:") {
        updateUnityGainMode();
        return true;
    }
    return OVAnalogIOController::performAction(action, sender);
}

// ---- the speaker section --------------------------------------------------------------------------

void OVSpeakerOutputViewController::awakeFromNib() {
    // The order A, B, C matters: setNumberOfSpeakerOutputAssignmentChanged enables the buttons by
    // their index here.
    aSpeakerSetAssignmentButtons = {speakerSetButtonA, speakerSetButtonB, speakerSetButtonC};
    OVRegisterSpeakerOutputTransformers();
    m_buttonCount = 0;
}

// The test for what a device can do, used for binding and layout alike. Without a device the
// answer is no.
bool OVSpeakerOutputViewController::has(const char* key) const {
    auto d = selectedDevice();
    return d && present(d->valueForKey(key));
}

// Old bindings go before the device is replaced, so no control stays tied to the former one. With
// a null device nothing is bound, and layOut takes the groups out and adds none.
void OVSpeakerOutputViewController::setDevice(const std::shared_ptr<Object>& device) {
    clearBindings();
    m_device = device;
    if (device) setBindings();
    layOut();
}

// Lets the controller itself be the target of a binding for these two names; other names go to the
// base class.
BindingSlot OVSpeakerOutputViewController::exposedBinding(std::string_view name) {
    const bool count = name == "numberOfSpeakerOutputAssignmentChanged";
    if (!count && name != "speakerOutputAssignmentChanged") return OVViewController::exposedBinding(name);
    // Weak, because a strong pointer captured in the slot could keep the controller alive through
    // its own binding. Once the controller is gone, apply does nothing.
    std::weak_ptr<Object> weak = shared_from_this();
    BindingSlot slot;
    slot.kind = BindingKind::Generic;
    slot.apply = [weak, count](const Value& v) {
        auto self = std::dynamic_pointer_cast<OVSpeakerOutputViewController>(weak.lock());
        if (!self) return;
        if (count)
            self->setNumberOfSpeakerOutputAssignmentChanged(v);
        else
            self->setSpeakerOutputAssignmentChanged(v);
    };
    // Binding targets only: nil, so every value the model pushes reaches the setter.
    slot.current = [] { return Value(); };
    return slot;
}

void OVSpeakerOutputViewController::setBindings() {
    auto d = selectedDevice();
    if (!d) return;
    // Counted afresh for each device, as layOut works out the missing columns from it.
    m_buttonCount = 0;
    const auto [lo, hi] = OVOutputLevelRange(*d);
    // The range is set before the level is bound further down, so the value arrives on a knob
    // already scaled for this device. The same limits serve the headphone knobs.
    if (mainOutputLevel) {
        mainOutputLevel->setMinimumValue(Value(lo));
        mainOutputLevel->setMaximumValue(Value(hi));
    }
    const Value analogOut = d->valueForKey("analogOutChannels");
    const bool hasOut = analogOut.isArray() && !analogOut.asArray().empty();
    const bool unaro = d->valueForKey("modelUID").stringValue() == "AppleUSBAudioDevice:Unaro";
    if (unaro && mainOutputLevel && hasOut && analogOut.asArray()[0].isObject()) {
        // For this one model the main knob follows the first analog output's reference level,
        // negated: 0 enables the knob, any other level disables it. Other devices need only have
        // an analog output.
        OVBindAll(analogOut.asArray()[0].asObject(), {{mainOutputLevel, "enabled", "refLevel", "NSNegateBoolean"}});
    } else if (mainOutputLevel) {
        mainOutputLevel->setEnabled(hasOut);
    }
    for (const auto& c : std::vector<std::shared_ptr<Control>>{speakerOutputsPopup, mainOutputIcon, mainOutputMuteButton})
        if (c) c->setEnabled(hasOut);
    show(mainOutputDimButton, has("mainOutDim"));
    show(mainOutputSumButton, has("mainOutSum"));
    if (hasOut) {
        if (!has("mainOutMute")) show(mainOutputMuteButton, false);
        // Counts the switches the main output really has, which layOut turns into a width. Without
        // analog outputs the count stays 0.
        for (const auto& [button, key] : {std::pair{mainOutputMuteButton, "mainOutMute"},
                                          {mainOutputDimButton, "mainOutDim"}, {mainOutputSumButton, "mainOutSum"}}) {
            if (!has(key)) continue;
            OVBindAll(d, {{button, "value", key}});
            ++m_buttonCount;
        }
        // The list and its names are bound ahead of the selection, which picks one of the listed
        // channels.
        OVBindAll(d, {{speakerOutputsPopup, "content", "mainOutChannels"},
                      {speakerOutputsPopup, "contentValues", "mainOutChannels.name"},
                      {speakerOutputsPopup, "selectedObject", "mainOutChannel"}});
        // The device's GUI mask takes the controls away; a button the device lacks stays unbound.
        if (has("guiDisable"))
            OVBindAll(d, {{mainOutputMuteButton, "enabled", "guiDisable", "SpeakerOutputEnableTransformer"},
                          {mainOutputLevel, "enabled", "guiDisable", "SpeakerOutputKnobEnableTransformer"},
                          {has("mainOutDim") ? mainOutputDimButton : nullptr, "enabled", "guiDisable",
                           "SpeakerOutputKnobEnableTransformer"},
                          {has("mainOutSum") ? mainOutputSumButton : nullptr, "enabled", "guiDisable",
                           "SpeakerOutputSumToMonoEnableTransformer"}});
        OVBindAll(d, {{mainOutputLevel, "value", "mainOutLevel", "SpeakerOutputKnobValueTransformer"}});
    }
    // Both keys are needed: the count says which buttons can be used, the mask which are lit. The
    // controller binds to itself here, so clearBindings has to undo these two by name.
    if (has("SpeakerSetAssignment") && has("SpeakerSetAssignmentsCount")) {
        OVBindAll(d, {{shared_from_this(), "numberOfSpeakerOutputAssignmentChanged", "SpeakerSetAssignmentsCount"},
                      {shared_from_this(), "speakerOutputAssignmentChanged", "SpeakerSetAssignment"}});
    } else {
        for (const auto& b : aSpeakerSetAssignmentButtons) show(b, false);
    }
    // One row of keys and controls per headphone output, so that a single loop can treat both
    // alike.
    struct Headphone {
        const char *level, *routingIDs, *mute, *dim, *sum, *routings, *routingsName, *routing;
        std::shared_ptr<OVRotaryKnobControl> knob;
        std::shared_ptr<ImageView> icon;
        std::shared_ptr<PopUpButton> popup;
        std::shared_ptr<OVStickyButton> muteButton, dimButton, sumButton;
    };
    const Headphone phones[] = {
        {"headPhone1Level", "headPhone1RoutingIDs", "headPhone1Mute", "headPhone1Dim", "headPhone1Sum",
         "headPhone1Routings", "headPhone1Routings.name", "headPhone1Routing", headphone1OutputLevel, headphone1Icon,
         headphone1OutputsPopup, headphone1OutputMuteButton, headphone1OutputDimButton, headphone1OutputSumButton},
        {"headPhone2Level", "headPhone2RoutingIDs", "headPhone2Mute", "headPhone2Dim", "headPhone2Sum",
         "headPhone2Routings", "headPhone2Routings.name", "headPhone2Routing", headphone2OutputLevel, headphone2Icon,
         headphone2OutputsPopup, headphone2OutputMuteButton, headphone2OutputDimButton, headphone2OutputSumButton}};
    for (const Headphone& h : phones) {
        const bool level = has(h.level);
        show(h.knob, level);
        show(h.icon, level);
        // The routing IDs decide whether the pop-up appears, although its items come from the
        // routings list.
        show(h.popup, has(h.routingIDs));
        for (const auto& [button, key] : {std::pair{h.muteButton, h.mute}, {h.dimButton, h.dim}, {h.sumButton, h.sum}}) {
            show(button, has(key));
            if (has(key)) OVBindAll(d, {{button, "value", key}});
        }
        // An output without a level gets no range, level or source binding; layOut leaves its
        // whole group out as well.
        if (!level) continue;
        if (h.knob) {
            h.knob->setMinimumValue(Value(lo));
            h.knob->setMaximumValue(Value(hi));
        }
        OVBindAll(d, {{h.knob, "value", h.level, "SpeakerOutputKnobValueTransformer"}});
        if (has(h.routingIDs))
            OVBindAll(d, {{h.popup, "content", h.routings},
                          {h.popup, "contentValues", h.routingsName},
                          {h.popup, "selectedObject", h.routing}});
    }
}

// Lists the controls setBindings binds. The icons and speaker-set buttons are absent because they
// are only set directly; a control bound in future must be added here, or it would keep following
// the old device.
void OVSpeakerOutputViewController::clearBindings() {
    for (const auto& c : std::vector<std::shared_ptr<Object>>{
             mainOutputLevel, mainOutputMuteButton, mainOutputDimButton, mainOutputSumButton, speakerOutputsPopup,
             headphone1OutputLevel, headphone1OutputMuteButton, headphone1OutputDimButton, headphone1OutputSumButton,
             headphone1OutputsPopup, headphone2OutputLevel, headphone2OutputMuteButton, headphone2OutputDimButton,
             headphone2OutputSumButton, headphone2OutputsPopup})
        if (c) c->unbindAll();
    unbind("numberOfSpeakerOutputAssignmentChanged");
    unbind("speakerOutputAssignmentChanged");
}

void OVSpeakerOutputViewController::layOut() {
    auto v = view();
    // The narrowing at the end reads mainOutputView's frame without a further check, so the method
    // stops here if it is missing.
    if (!v || !mainOutputView) return;
    // Laid out again for another device: the groups of the last layout go first.
    for (const auto& g : {headphone2View, headphone1View, mainOutputView})
        if (g && g->superview() == v.get()) g->removeFromSuperview();
    // From the bottom of the section (its own coordinates): headphone 2, headphone 1, main.
    const double x = 0;
    // The height for the next group, raised by 92 for each headphone placed. With both, headphone
    // 2 stands at 0, headphone 1 at 92 and the main output at 184, whose top is 184 + 86 = 270.
    double y = 0;
    bool phones = false;
    if (has("headPhone2Level") && headphone2View) {
        headphone2View->setFrameOrigin(Point{x, y});
        v->addSubview(headphone2View);
        y += kGroupPitch;
        phones = true;
        // Headphone 1 gets its own picture only beside a second one; the else branch puts the
        // plain picture back when a later device has just one.
        if (Image i = bundleImage("Headphone_1_Output"); i && headphone1Icon) headphone1Icon->setImage(i);
    } else if (Image i = bundleImage("Headphone_Output"); i && headphone1Icon) {
        headphone1Icon->setImage(i);
    }
    if (has("headPhone1Level") && headphone1View) {
        headphone1View->setFrameOrigin(Point{x, y});
        v->addSubview(headphone1View);
        y += kGroupPitch;
        phones = true;
    }
    if (has("mainOutLevel")) {
        // With no headphones the main output is lifted one pitch, to 92, the same place it has
        // above a single headphone group.
        if (!phones) y += kGroupPitch;
        mainOutputView->setFrameOrigin(Point{x, y});
        v->addSubview(mainOutputView);
    }
    // Done once, because the new size is worked out from the current frame: a second pass would
    // take the same points off again. Two buttons out of three give d = 38 and a width of 192;
    // none gives d = 114 and 116.
    if (!m_laidOut && m_buttonCount < 3) {
        const double d = double(3 - m_buttonCount) * kButtonPitch;
        const Size group{mainOutputView->frame().width() - d, mainOutputView->frame().height()};
        // The count covers the main output's buttons only, but the headphone groups are cut to the
        // same width so that all fit the narrowed section.
        for (const auto& g : {mainOutputView, headphone1View, headphone2View})
            if (g) g->setFrameSize(group);
        v->setFrameSize(Size{v->frame().width() - d, v->frame().height()});
    }
    m_laidOut = true;
}

// The keys are in the order main, headphone 1, headphone 2, and clicked is an index into them. The
// clicked output is skipped because its own binding carries its change; the others get the state
// the button has now, so an Option-click that mutes one mutes them all.
void OVSpeakerOutputViewController::linkOutputs(const char* const keys[3], size_t clicked, Button* sender) {
    if (!sender || !OVUtilitiesViews::optionKeyIsDown()) return;
    auto d = selectedDevice();
    if (!d) return;
    const bool on = sender->state() != 0;
    for (size_t i = 0; i < 3; ++i) {
        // Only the outputs that have the switch: a write of a key the device lacks would reach the
        // unit as a request it refuses.
        if (i == clicked || !has(keys[i])) continue;
        d->setValue(keys[i], Value(on));
    }
}

// A plain click on B gives its tag, 2. With Command, the buttons that are on are combined, the
// clicked one in its new state: A and C give 1 | 4 = 5.
void OVSpeakerOutputViewController::selectSpeakerSet(Object* sender) {
    auto d = selectedDevice();
    auto* button = dynamic_cast<Button*>(sender);
    if (!d || !button) return;
    uint32_t set = 0;
    if (OVUtilitiesViews::commandKeyIsDown()) {
        for (const auto& b : aSpeakerSetAssignmentButtons)
            if (b && b->state() != 0) set |= uint32_t(b->tag());
    } else {
        set = uint32_t(button->tag());
    }
    // With Command held, switching off the only lit set gives 0. That is not written, and the
    // refresh lights the button again from the model. The refresh is also needed after a plain
    // click, since the buttons toggle independently and the former set would stay lit.
    if (set != 0) d->setValue("SpeakerSetAssignment", Value(set));
    updateSpeakerAssignmentButtonState();
}

// A count of 2 enables A and B and disables C; a value that is not a number counts as 0 and
// disables all three. The refresh comes after, because a disabled button is shown as off whatever
// the mask says.
void OVSpeakerOutputViewController::setNumberOfSpeakerOutputAssignmentChanged(const Value& count) {
    const uint32_t n = count.isNumber() ? uint32_t(count.unsignedIntValue()) : 0;
    for (size_t i = 0; i < aSpeakerSetAssignmentButtons.size(); ++i)
        if (const auto& b = aSpeakerSetAssignmentButtons[i]) b->setEnabled(i < n);
    updateSpeakerAssignmentButtonState();
}

// The pushed mask is ignored: the refresh reads it from the device, so every path shows the same
// source.
void OVSpeakerOutputViewController::setSpeakerOutputAssignmentChanged(const Value&) { updateSpeakerAssignmentButtonState(); }

// A button lights when it is enabled and its tag bit is in the mask: 5 lights A and C, but only A
// if the count is 2. Without a device the buttons stay as they are.
void OVSpeakerOutputViewController::updateSpeakerAssignmentButtonState() {
    auto d = selectedDevice();
    if (!d) return;
    const uint32_t set = uint32_t(d->valueForKey("SpeakerSetAssignment").unsignedIntValue());
    for (const auto& b : aSpeakerSetAssignmentButtons)
        if (b) b->setState(b->isEnabled() && (uint32_t(b->tag()) & set) != 0 ? 1 : 0);
}

bool OVSpeakerOutputViewController::performAction(std::string_view action, Object* sender) {
    static const char* const kMute[3] = {"mainOutMute", "headPhone1Mute", "headPhone2Mute"};
    static const char* const kDim[3] = {"mainOutDim", "headPhone1Dim", "headPhone2Dim"};
    static const char* const kSum[3] = {"mainOutSum", "headPhone1Sum", "headPhone2Sum"};
    // Ties each switch action to its row of keys and to the index of its output, which must agree
    // with the order in the three arrays above.
    static const struct {
        const char* action;
        const char* const* keys;
        size_t output;
    } kLinked[] = {
        {"selectMainOutputMute:", kMute, 0}, {"selectHeadphone1OutputMute:", kMute, 1}, {"selectHeadphone2OutputMute:", kMute, 2},
        {"selectMainOutputDim:", kDim, 0},   {"selectHeadphone1OutputDim:", kDim, 1},   {"selectHeadphone2OutputDim:", kDim, 2},
        {"selectMainOutputSum:", kSum, 0},   {"selectHeadphone1OutputSum:", kSum, 1},   {"selectHeadphone2OutputSum:", kSum, 2},
    };
    for (const auto& l : kLinked) {
        if (action != l.action) continue;
        // Without the Option key linkOutputs returns at once, and the click counts as handled all
        // the same: the binding has the button's own change.
        linkOutputs(l.keys, l.output, dynamic_cast<Button*>(sender));
        return true;
    }
    if (action == "selectSpeakerSet:") {
        selectSpeakerSet(sender);
        return true;
    }
    // Nothing to do here, as the new level or source travels through the control's binding.
    // Answering true keeps the action from being passed to the base class.
    if (action == "selectMainOutputLevel:" || action == "selectHeadphone1OutputLevel:" ||
        action == "selectHeadphone2OutputLevel:" || action == "selectSpeakerOutputs:" ||
        action == "selectHeadphone1Outputs:" || action == "selectHeadphone2Outputs:")
        return true;
    return OVViewController::performAction(action, sender);
}
