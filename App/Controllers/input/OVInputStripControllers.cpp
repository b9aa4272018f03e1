/*
 * Runs one analog input strip, which switches between two layouts: the trim layout with the large
 * meter, and the mic layout with the gain knob and the small meter. setBindings ties the controls
 * to the channel's keys and hides what the channel does not offer. The title of the chosen input
 * type then goes through applyInputType, which sets micPreMode and calls initMicPreMode or
 * initTrimControl. The meter methods and selectShowTrimControl read that flag, so it has to be
 * right before they run. Both layouts place the insert return button from the frame saved in
 * setBindings, so setBindings comes before the first layout.
 */
#include "App/Controllers/input/OVInputStripControllers.h"

#include <string>
#include <vector>

#include "App/Controllers/shared/OVBindingTable.h"
#include "App/Controllers/shared/OVIORowViewController.h"
#include "App/Controllers/shared/OVStripViews.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioStreamModel.h"
#include "App/controls/OVUtilitiesViews.h"
#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"

using namespace zarn::kit;
using zarn::model::OVUtilitiesViews;

namespace {

// A search that may start only at index 0 makes this a prefix test without scanning the rest. It
// is case-sensitive, and an empty title matches none of the prefixes used here.
bool beginsWith(const std::string& title, std::string_view literal) { return title.rfind(literal, 0) == 0; }

using OVStripViews::present;
using OVStripViews::show;
using OVStripViews::showAll;

}  // namespace

// The flag is cleared ahead of the base setup so that shownMeter answers with the large meter
// until an input type has been applied.
void OVAnalogInputController::setup() {
    micPreMode = false;
    OVAnalogIOController::setup();
    setupGainRanges();
}

// May return null when the outlet of the current layout is not connected, so callers check the
// pointer.
OVAudioMeterView* OVAnalogInputController::shownMeter() const {
    return micPreMode ? static_cast<OVAudioMeterView*>(smallLevelMeter.get()) : levelMeter.get();
}

// Digits are the only legal characters, so neither a minus sign nor a decimal point can be typed,
// and the range is 0 to 99. These are fixed outer limits; selectGainLevelValue narrows an entry to
// the channel's own gainMinimum and gainMaximum.
void OVAnalogInputController::setupGainRanges() {
    if (!gainValueFormatter) return;
    gainValueFormatter->setLegalCharacters("1234567890");
    gainValueFormatter->setMinimum(Value(0));
    gainValueFormatter->setMaximum(Value(99));
    gainValueFormatter->setMaximumFractionDigits(0);
}

// Lets the strip itself be the target of a binding: setBindings ties "enablers" to the channel's
// insertOptionsEnables. Other names go to the base.
BindingSlot OVAnalogInputController::exposedBinding(std::string_view name) {
    if (name == "enablers") {
        // The closures hold the strip weakly, so a slot does not keep it alive. Once the strip is
        // gone, apply does nothing and current gives an empty Value.
        std::weak_ptr<Object> weak = shared_from_this();
        BindingSlot slot;
        slot.kind = BindingKind::Generic;
        slot.apply = [weak](const Value& v) {
            if (auto self = std::dynamic_pointer_cast<OVAnalogInputController>(weak.lock())) self->setEnablers(v);
        };
        slot.current = [weak]() -> Value {
            auto self = std::dynamic_pointer_cast<OVAnalogInputController>(weak.lock());
            return self ? self->enablers : Value();
        };
        return slot;
    }
    return OVAnalogIOController::exposedBinding(name);
}

// Needs the channel to be set; without one nothing is bound and no visibility changes. Each
// optional block first asks has() for its key, so a channel lacking a feature leaves that control
// unbound.
void OVAnalogInputController::setBindings() {
    auto c = channel();
    if (!c) return;
    // Both layouts work from this frame: initMicPreMode puts the button back on it and
    // initTrimControl sets it 33 lower.
    insertButtonPosition = insertReturnEnableButton ? insertReturnEnableButton->frame() : Rect{};
    show(analogRefLevelPopup, has("refLevel"));
    show(digitalRefLevelPopup, has("digitalRefLevel"));
    show(softLimitPopup, has("softLimit"));
    OVBindAll(c, {{channelLabel, "value", "elementName", "ChannelNameTransformer"}});
    // Knob and number field share the one key "micGain", so both follow the same channel value.
    // The knob's limits are listed ahead of its value.
    if (has("micGain"))
        OVBindAll(c, {{micPreGain, "minimumValue", "gainMinimum"},
                      {micPreGain, "maximumValue", "gainMaximum"},
                      {micPreGain, "value", "micGain"},
                      {micPreGainValue, "value", "micGain"}});
    // Bound without asking has(); whether phase and phantom are seen is settled in initMicPreMode.
    OVBindAll(c, {{phaseButton, "value", "phaseReverse"},
                  {phantomPowerButton, "value", "phantom"},
                  {phantomPowerButton, "enabled", "trackingPhantomPower"}});
    if (has("softLimit") && softLimitPopup)
        OVBindAll(c, {{softLimitPopup, "content", "softLimitOptions"},
                      {softLimitPopup, "contentValues", "softLimitOptions.name"},
                      {softLimitPopup, "selectedObject", "softLimitOption"}});
    // "insert" holds the index of the chosen item, and the negated binding hides the return button
    // at index 0: insert 0 gives hidden, insert 2 gives visible.
    if (has("insert") && insertPopup) {
        OVBindAll(c, {{insertPopup, "content", "insertOptions"},
                      {insertPopup, "contentValues", "insertOptions.name"},
                      {insertPopup, "selectedIndex", "insert"}});
        // The items' enabled flags come from the channel ("enablers"), not from the menu.
        insertPopup->setAutoenablesItems(false);
        // Comes after the content binding because setEnablers writes to the menu items that exist
        // at that moment; on an empty menu the flags would reach nothing.
        OVBindAll(c, {{shared_from_this(), "enablers", "insertOptionsEnables"},
                      {insertReturnEnableButton, "value", "insertReturnEnable"},
                      {insertReturnEnableButton, "hidden", "insert", "NSNegateBoolean"}});
        insertPopup->setEnabled(true);
        show(insertLabel, true);
        show(insertPopup, true);
    } else if (has("insertReturnEnable") && insertReturnEnableButton) {
        // With a return switch but no insert choice there is no index to hide the button by, so it
        // is simply shown with its label.
        OVBindAll(c, {{insertReturnEnableButton, "value", "insertReturnEnable"}});
        show(insertReturnEnableButton, true);
        show(insertLabel, true);
    }
    if (has("highPassFilter") && highPassFilterButton) {
        OVBindAll(c, {{highPassFilterButton, "value", "highPassFilter"}});
        highPassFilterButton->setEnabled(true);
        show(highPassFilterButton, true);
    }
    if (has("group") && groupPopup) {
        OVBindAll(c, {{groupPopup, "content", "groupOptions"},
                      {groupPopup, "contentValues", "groupOptions.name"},
                      {groupPopup, "selectedIndex", "group"}});
        // The device's GUI mask may take the group choice away.
        if (auto stream = c->stream())
            if (auto device = stream->owningObject())
                OVBindAll(device, {{groupPopup, "enabled", "guiDisable", "GroupButtonEnableTransformer"}});
    }
    const bool levelList = has("refLevel") && analogRefLevelPopup;
    if (levelList) {
        // A single input type is shown as text, not as a choice.
        const Value titles = c->valueForKey("refLevelOptionNames");
        const Value ids = c->valueForKey("refLevelOptionIDs");
        // The IDs are counted, not the names. One ID with names ["Mic"] hides the pop-up and shows
        // the text "Mic"; one ID without names shows an empty text. Several IDs, or none, leave
        // the pop-up visible.
        if (ids.isArray() && ids.asArray().size() == 1) {
            analogRefLevelPopup->setHidden(true);
            if (inputTypeTextField) {
                inputTypeTextField->setHidden(false);
                inputTypeTextField->setStringValue(titles.isArray() && !titles.asArray().empty()
                                                       ? titles.asArray()[0].stringValue()
                                                       : std::string());
            }
        } else {
            analogRefLevelPopup->setHidden(false);
            show(inputTypeTextField, false);
        }
        // Bound even when the pop-up has just been hidden, since selectAnalogIOReferenceLevel
        // still takes the input type from its selected title.
        bindReferenceLevels(c);
    }
    bindDigitalReferenceLevel(c, levelList);
    OVBindAll(c, {{trimValue, "value", "trim", "StringToDoubleTransformer"}});
    if (!has("trim")) {
        // selectShowTrimControl works as a toggle, so it is called only while the trims are
        // showing; calling it regardless could bring hidden trims back.
        if (!trimHidden) selectShowTrimControl();
        return;
    }
    bindTrim(c);
}

// Counterpart of setBindings. A control newly bound there has to be added to this list unless the
// base already unbinds it, or it would go on following the old channel. The last call releases the
// binding whose target is the strip itself.
void OVAnalogInputController::clearBindings() {
    OVAnalogIOController::clearBindings();
    for (const auto& control : std::vector<std::shared_ptr<Object>>{micPreGain, micPreGainValue, phaseButton,
                                                                     phantomPowerButton, softLimitPopup, insertPopup,
                                                                     insertReturnEnableButton, highPassFilterButton,
                                                                     groupPopup})
        if (control) control->unbindAll();
    unbind("enablers");
}

// Passes false because this is no click by the user: the layout is refreshed, but the choice is
// not offered to the delegate, even with the Option key down.
void OVAnalogInputController::onReferenceLevelChanged() { selectAnalogIOReferenceLevel(false); }

// Chooses the layout by the start of the title. "Mic", "Ext Mic" and "Int Mic" give the mic layout
// with the phantom button showing the channel's state; "Inst" gives the mic layout with that
// button off; others, such as "Line" or an empty title, give the trim layout. With setPhantomState
// false the phantom button's state is left as it is.
void OVAnalogInputController::applyInputType(const std::string& title, bool setPhantomState) {
    // An exact match, unlike the prefix tests below. It is assigned on each call, so moving to
    // another type clears it again.
    trimRangeIs0To25 = title == "Variable";
    if (beginsWith(title, "Mic") || beginsWith(title, "Ext Mic") || beginsWith(title, "Int Mic")) {
        micPreMode = true;
        if (setPhantomState && phantomPowerButton) {
            auto c = channel();
            phantomPowerButton->setState(c && c->valueForKey("phantom").boolValue() ? 1 : 0);
        }
    } else if (beginsWith(title, "Inst")) {
        micPreMode = true;
        if (setPhantomState && phantomPowerButton) phantomPowerButton->setState(0);
    } else {
        micPreMode = false;
    }
    if (micPreMode)
        initMicPreMode();
    else
        initTrimControl();
    // The saved hold settings are applied again after the switch, because shownMeter may now
    // answer with the other meter.
    setMeterOverHold(savedOverHoldValue);
    setMeterPeakHold(savedPeakHoldValue);
    if (analogRefLevelPopup) {
        const Font current = analogRefLevelPopup->font();
        // Titles of 11 or more characters get 7 points, shorter ones 9. The size tests skip a font
        // that already fits: a long title at 9 goes to 7 and stays there, and a short one then
        // returns to 9. A short title in a font of 10 is left alone.
        const long size = long(current.pointSize());
        if (title.size() >= 11 && size >= 8)
            analogRefLevelPopup->setFont(current.withSize(7));
        else if (title.size() < 11 && size <= 8)
            analogRefLevelPopup->setFont(current.withSize(9));
    }
    if (auto v = view()) v->setNeedsDisplay(true);
}

// Reads the title from the pop-up, so the selection must be in place before the call. Layout comes
// first; then an Option-click by the user is reported to the delegate.
void OVAnalogInputController::selectAnalogIOReferenceLevel(bool userAction) {
    applyInputType(analogRefLevelPopup ? analogRefLevelPopup->titleOfSelectedItem() : std::string(), true);
    if (userAction && delegate() && OVUtilitiesViews::optionKeyIsDown())
        delegate()->onAnalogReferenceLevelOptionClicked(*this);
}

// Sets this strip to the type with the given title. The item is found by title and this pop-up's
// own tag is written to "refLevel". If no item has the title, or the channel already holds that
// tag, nothing changes, not even the layout. If titles repeat, the first match counts.
void OVAnalogInputController::setAnalogReferenceLevel(const std::string& title) {
    auto c = channel();
    if (!c || !analogRefLevelPopup) return;
    for (size_t i = 0; i < analogRefLevelPopup->numberOfItems(); ++i) {
        auto item = analogRefLevelPopup->itemAtIndex(long(i));
        if (!item || item->title() != title) continue;
        if (item->tag() == long(c->valueForKey("refLevel").integerValue())) return;
        c->setValue("refLevel", Value(int(item->tag())));
        // The item must be selected before applyInputType, because initMicPreMode reads the
        // selected title to decide whether the phantom button is enabled.
        analogRefLevelPopup->selectItemWithTag(item->tag());
        applyInputType(title, false);
        return;
    }
}

void OVAnalogInputController::setDigitalReferenceLevel(const Value& value) {
    if (auto c = channel()) c->setValue("digitalRefLevel", value);
}

// The row's onSoftLimitOptionClicked passes an option's audioObjectID here, or 0 when this strip
// does not offer that option.
void OVAnalogInputController::setSoftLimit(const Value& value) {
    if (auto c = channel()) c->setValue("softLimit", value);
}

// Corrects a typed gain that lies outside the channel's range. With limits 10 and 65, an entry of
// 5 becomes 10 and 70 becomes 65, while 30 is left untouched. Text without a number reads as 0 and
// is raised to 10. A limit the channel does not supply is not tested.
void OVAnalogInputController::selectGainLevelValue(Object* sender) {
    auto c = channel();
    if (!c || !micPreGainValue || sender != micPreGainValue.get()) return;
    const Value lo = c->valueForKey("gainMinimum"), hi = c->valueForKey("gainMaximum");
    // Channel, field and knob are set together so that none of them goes on showing the rejected
    // number.
    auto clampTo = [&](const Value& bound) {
        const Value v(int(bound.integerValue()));
        c->setValue("micGain", v);
        micPreGainValue->setIntegerValue(v.integerValue());
        if (micPreGain) micPreGain->setValue(v);
    };
    const long typed = std::strtol(micPreGainValue->stringValue().c_str(), nullptr, 10);
    if (present(lo) && typed < lo.integerValue()) clampTo(lo);
    // The field is read again, since the lower clamp may just have replaced its text and `typed`
    // would be out of date.
    if (present(hi) && std::strtol(micPreGainValue->stringValue().c_str(), nullptr, 10) > hi.integerValue()) clampTo(hi);
}

void OVAnalogInputController::selectSoftLimit(bool userAction) {
    if (userAction && delegate() && OVUtilitiesViews::optionKeyIsDown()) delegate()->onSoftLimitOptionClicked(*this);
}

// Only the channel is written; the read-out follows through the binding of trimValue to "trim".
void OVAnalogInputController::selectResetTrimControl() {
    if (auto c = channel()) c->setValue("trim", Value(0.0));
}

// Nil is ignored and keeps the earlier flags. A value that is no array is stored but changes no
// item.
void OVAnalogInputController::setEnablers(const Value& list) {
    if (list.isNil()) return;
    enablers = list;
    if (!insertPopup || !list.isArray()) return;
    const auto& flags = list.asArray();
    // Stops at the shorter of the two lists: with 5 items and 3 flags, the last 2 items keep their
    // state.
    for (size_t i = 0; i < insertPopup->numberOfItems() && i < flags.size(); ++i)
        if (auto item = insertPopup->itemAtIndex(long(i))) item->setEnabled(flags[i].boolValue());
}

// Lays out the strip for types without a mic preamp: large meter and trims shown, gain, insert,
// group and the mic buttons hidden.
void OVAnalogInputController::initTrimControl() {
    show(levelMeter, true);
    layOutTrims();
    for (const auto& v : std::vector<std::shared_ptr<View>>{micPreGain, micPreGainValue, groupLabel, groupPopup,
                                                            insertLabel, insertPopup})
        show(v, false);
    if (insertReturnEnableButton) {
        // Hidden by default. Only the one device model compared below shows the button in this
        // layout, and then only if the channel has "insertReturnEnable". A missing channel, stream
        // or device leaves it hidden.
        bool hidden = true;
        auto c = channel();
        auto stream = c ? c->stream() : nullptr;
        auto device = stream ? std::dynamic_pointer_cast<OVAudioDeviceModel>(stream->owningObject()) : nullptr;
        if (device && device->modelUID() == "OrvaneThunderboltDevice:Marquel2") hidden = !has("insertReturnEnable");
        insertReturnEnableButton->setHidden(hidden);
        // Starts from the saved frame, not the current one, so repeated calls do not add up: a
        // saved y of 120 gives 87 each time.
        Rect r = insertButtonPosition;
        r.origin.y -= 33;
        insertReturnEnableButton->setFrame(r);
    }
    for (const auto& v : std::vector<std::shared_ptr<View>>{phaseButton, phantomPowerButton, highPassFilterButton,
                                                            smallLevelMeter})
        show(v, false);
}

// Hides the trims, their scale and the large meter, then shows the mic controls that the channel
// has keys for.
void OVAnalogInputController::initMicPreMode() {
    for (const auto& v : std::vector<std::shared_ptr<View>>{trimControl, trimValue, levelMeter, levelMeterValue,
                                                            levelMeterValueBox, minTrimValueLabel, maxTrimValueLabel})
        show(v, false);
    showAll(hashMarks(), false);
    showAll(dbLabels(), false);
    show(micPreGain, true);
    show(micPreGainValue, true);
    if (has("group")) {
        show(groupLabel, true);
        show(groupPopup, true);
    }
    if (has("insert")) {
        show(insertLabel, true);
        show(insertPopup, true);
        if (auto c = channel(); insertReturnEnableButton && c)
            insertReturnEnableButton->setHidden(c->valueForKey("insert").integerValue() == 0);
    }
    if (has("insertReturnEnable")) {
        show(insertReturnEnableButton, true);
        show(insertLabel, true);
    }
    if (insertReturnEnableButton) insertReturnEnableButton->setFrame(insertButtonPosition);
    show(highPassFilterButton, has("highPassFilter"));
    show(phaseButton, has("phaseReverse"));
    show(phantomPowerButton, has("phantom"));
    show(smallLevelMeter, true);
    // Stricter than the test for the layout: "Ext Mic", "Int Mic" and "Inst" also come here, but
    // only a title starting with "Mic" enables the button. Without the pop-up it is disabled.
    if (phantomPowerButton)
        phantomPowerButton->setEnabled(analogRefLevelPopup && beginsWith(analogRefLevelPopup->titleOfSelectedItem(), "Mic"));
    if (digitalRefLevelPopup) digitalRefLevelPopup->setEnabled(false);
}

// In the mic layout the trims stay out of sight, so only the trimHidden flag is changed and the
// meter placed again.
void OVAnalogInputController::selectShowTrimControl() {
    if (!micPreMode) {
        OVAnalogIOController::selectShowTrimControl();
        return;
    }
    // A channel without trims keeps them hidden here too, or the trim layout would show them.
    trimHidden = trimNotAvailable ? true : !trimHidden;
    placeLevelMeter();
}

// Clears the small meter whichever layout is on, then lets the base clear its own, so no old peak
// or over mark waits on the small meter for a layout switch.
void OVAnalogInputController::onClearMeters() {
    if (smallLevelMeter) {
        smallLevelMeter->setSoundLevelInDBFS(OVAudioMeterView::kFloorLevel);
        smallLevelMeter->clearPeak();
        smallLevelMeter->clearOver();
        smallLevelMeter->updateMeter();
    }
    OVAnalogIOController::onClearMeters();
}

void OVAnalogInputController::updateMeter() {
    if (auto* m = shownMeter()) m->updateMeter();
}

// In the mic layout the level goes straight to the small meter and bypasses the base.
void OVAnalogInputController::showMeterLevel(float level) {
    if (!micPreMode) return OVAnalogIOController::showMeterLevel(level);
    if (smallLevelMeter) smallLevelMeter->setSoundLevelInDBFS(level);
}

// Returns true for an action dealt with here; an unknown name goes to the base, whose answer is
// returned.
bool OVAnalogInputController::performAction(std::string_view action, Object* sender) {
    if (action == "selectGainLevelValue:") {
        selectGainLevelValue(sender);
    } else if (action == "selectSoftLimit:") {
        selectSoftLimit(true);
    } else if (action == "selectInsert:" || action == "selectMicGain:" || action == "selectStripButton:") {
        // The bindings carry the choice.
    } else {
        return OVAnalogIOController::performAction(action, sender);
    }
    return true;
}
