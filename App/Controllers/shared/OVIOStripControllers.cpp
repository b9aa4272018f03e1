/*
 * Runs the channel strips of the Input and Output rows: the analog strip base (reference levels,
 * trim, one meter) and the digital pair (name, two meters). A strip is given its channel or
 * device, drops the old bindings and makes new ones; from then on model changes arrive through
 * bindings and observers, meter values through the row's calls. In the analog strip, trimHidden,
 * trimNotAvailable and trimRangeIs0To25 decide what is visible and how trim text is formatted, so
 * they are set before the layout methods run. Observers hold weak references and do not keep a
 * strip alive.
 */
#include "App/Controllers/shared/OVIOStripControllers.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "App/Controllers/shared/OVBindingTable.h"
#include "App/Controllers/shared/OVIORowViewController.h"
#include "App/Controllers/shared/OVStripViews.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVUtilitiesViews.h"
#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/foundation/ValueTransformer.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;
using zarn::model::OVUtilitiesViews;

namespace {

using OVStripViews::present;
using OVStripViews::show;
using OVStripViews::showAll;

}  // namespace

// Registers the value transformers by name. Each analog strip's setup calls this, hence the
// registration through OVRegisterTransformerOnce. Where a second function is given, it turns the
// control's value back into the model's: for StringToDoubleTransformer, null and text without a
// leading number both become 0.0.
void OVRegisterStripTransformers() {
    OVRegisterTransformerOnce("ChannelNameTransformer", [](const Value& v) -> std::optional<Value> {
        if (!v.isString()) return Value("");
        return Value(OVUtilities::getChannelNameWithoutPrefix(v.asString()));
    });
    OVRegisterTransformerOnce(
        "StringToDoubleTransformer",
        [](const Value& v) -> std::optional<Value> {
            if (v.isNilOrNull()) return Value("");
            return Value(v.stringValue());
        },
        [](const Value& v) -> std::optional<Value> {
            if (v.isNilOrNull()) return Value(0.0);
            if (v.isNumber()) return Value(v.doubleValue());
            return Value(std::strtod(v.stringValue().c_str(), nullptr));
        });
    // Level numbers to menu titles and back. A value that is no number is treated as -1 and reads
    // "N/A". On the way back only "-10 dBV" (1) and "Variable" (2) are told apart; other text,
    // "N/A" included, gives 0.
    OVRegisterTransformerOnce(
        "AnalogRefLevelTransformer",
        [](const Value& v) -> std::optional<Value> {
            switch (v.isNumber() ? v.intValue() : -1) {
                case 0: return Value("+4 dBu");
                case 1: return Value("-10 dBV");
                case 2: return Value("Variable");
                default: return Value("N/A");
            }
        },
        [](const Value& v) -> std::optional<Value> {
            const std::string text = v.isString() ? v.asString() : std::string();
            return Value(text == "-10 dBV" ? 1 : text == "Variable" ? 2 : 0);
        },
        true);
    // The minus sign belongs to the text, not to the value: 14 reads "-14 dBfs".
    OVRegisterTransformerOnce("DigitalRefLevelTransformer", [](const Value& v) -> std::optional<Value> {
        char text[32];
        std::snprintf(text, sizeof text, "-%d dBfs", v.intValue());
        return Value(text);
    });
    OVRegisterTransformerOnce(
        "MicGainValueTransformer", [](const Value& v) -> std::optional<Value> { return Value(int32_t(v.integerValue())); },
        [](const Value& v) -> std::optional<Value> { return Value(int32_t(v.integerValue())); });
    // Enabled unless bit 2 is set: 3 gives true, 4 and 5 give false.
    OVRegisterTransformerOnce("GroupButtonEnableTransformer", [](const Value& v) -> std::optional<Value> {
        return Value((v.unsignedIntValue() & 4u) == 0);
    });
}

// Mode 0 turns the hold off, 1 holds for a limited time, 2 holds without end. Another mode leaves
// the meter as it was.
void OVApplyPeakHold(OVAudioMeterView& meter, long mode) {
    switch (mode) {
        case 0: meter.setHoldPeak(false); break;
        case 1: meter.setHoldPeak(true); meter.setHoldPeakInfinite(false); break;
        case 2: meter.setHoldPeak(true); meter.setHoldPeakInfinite(true); break;
        default: break;
    }
}

// Unlike the peak hold, no mode turns this one off: mode 0 holds with neither the two-second nor
// the infinite flag. Both flags are written each time, so nothing of the earlier mode remains.
void OVApplyOverHold(OVAudioMeterView& meter, long mode) {
    if (mode < 0 || mode > 2) return;
    meter.setHoldOver(true);
    meter.setHoldOver2Seconds(mode == 1);
    meter.setHoldOverInfinite(mode == 2);
}

// ---- the analog strip base ------------------------------------------------------------------------

void OVAnalogIOController::setup() {
    // Fields that a strip's nib does not have are null and are skipped.
    const Font font = OVUtilitiesViews::OVFontWithName("Arial", 9);
    const std::pair<std::shared_ptr<TextField>, const char*> texts[] = {
        {minTrimValueLabel, "2"},     {maxTrimValueLabel, "-2"},    {label0, "0"},
        {labelMinus6, "-6"},          {labelMinus12, "-12"},        {labelMinus24, "-24"},
        {labelMinus36, "-36"},        {labelMinus48, "-48"}};
    for (const auto& [field, text] : texts) {
        if (!field) continue;
        field->setFont(font);
        field->setAlignment(TextAlignment::Center);
        field->setStringValue(text);
    }
    // Cleared before setupTrimRanges, which reads it to choose the format.
    trimRangeIs0To25 = false;
    setupTrimRanges();
    // The meter's position as loaded is the fixed base for placeLevelMeter, so it must be read
    // before the meter is first moved.
    if (levelMeter) m_levelMeterX = levelMeter->frame().origin.x;
    std::weak_ptr<OVViewController> weak = std::static_pointer_cast<OVViewController>(shared_from_this());
    observe(kOVClearMetersNotification, Value(), [weak](const Notification&) {
        if (auto self = std::dynamic_pointer_cast<OVAnalogIOController>(weak.lock())) self->onClearMeters();
    });
    if (trimValue) trimValue->setStringValue("0.0");
    trimHidden = false;
    OVRegisterStripTransformers();
}

// The old channel's bindings and observer go before the new channel is stored, so no late change
// of the old one reaches the controls. Null leaves the strip unbound.
void OVAnalogIOController::setChannel(const std::shared_ptr<OVAudioChannelModel>& channel) {
    clearBindings();
    m_channel = channel;
    if (channel) setBindings();
}

// False also when the strip has no channel, so callers need no check of their own.
bool OVAnalogIOController::has(const char* key) const {
    auto c = channel();
    return c && present(c->valueForKey(key));
}

// Fills the menu from two parallel lists, titles and IDs, matched by position. Needs a channel and
// analogRefLevelPopup, both used without a check; has("refLevel") tells only about the channel's
// value.
void OVAnalogIOController::bindReferenceLevels(const std::shared_ptr<OVAudioChannelModel>& c) {
    const Value titles = c->valueForKey("refLevelOptionNames");
    const Value ids = c->valueForKey("refLevelOptionIDs");
    analogRefLevelPopup->removeAllItems();
    if (titles.isArray())
        for (const auto& t : titles.asArray()) analogRefLevelPopup->addItemWithTitle(t.stringValue());
    // The shorter list ends the loop: with 3 titles and 2 IDs, the third item keeps the tag it was
    // made with.
    const size_t idCount = ids.isArray() ? ids.asArray().size() : 0;
    for (size_t i = 0; i < analogRefLevelPopup->numberOfItems() && i < idCount; ++i)
        analogRefLevelPopup->itemAtIndex(long(i))->setTag(long(ids.asArray()[i].integerValue()));
    // The selection goes by tag, so the tags have to be in place before this binding is made.
    OVBindAll(c, {{analogRefLevelPopup, "selectedTag", "refLevel"}});
    std::weak_ptr<Object> weak = shared_from_this();
    // Follows level changes made in the model. The token keeps the observation; clearBindings
    // replaces it with an empty one.
    m_refLevelToken = c->observe("refLevel", ObserveOptions{true, true}, [weak](const Change& ch) {
        auto self = std::dynamic_pointer_cast<OVAnalogIOController>(weak.lock());
        if (!self || !self->analogRefLevelPopup) return;
        // Only a real change from one value to another passes: a null new value, a first report
        // without an old value and a repeat of the same value are dropped, so
        // onReferenceLevelChanged does not run for them.
        if (ch.newValue.isNilOrNull() || ch.oldValue.isNil() || ch.newValue.isEqual(ch.oldValue)) return;
        self->analogRefLevelPopup->selectItemWithTag(long(ch.newValue.integerValue()));
        self->onReferenceLevelChanged();
    });
}

// Does nothing if the channel has no digital level or the strip no chooser. With besideLevelList,
// the channel's trackingDigitalRefLevel also controls whether the chooser is hidden, and a value
// that is not applicable counts as true, thus hidden.
void OVAnalogIOController::bindDigitalReferenceLevel(const std::shared_ptr<OVAudioChannelModel>& c,
                                                     bool besideLevelList) {
    if (!has("digitalRefLevel") || !digitalRefLevelPopup) return;
    BindingOptions notApplicableHides;
    notApplicableHides.notApplicablePlaceholder = Value(true);
    if (besideLevelList)
        OVBindAll(c, {{digitalRefLevelPopup, "hidden", "trackingDigitalRefLevel", nullptr, notApplicableHides}});
    // The items are bound before selectedIndex, which is a position among them.
    OVBindAll(c, {{digitalRefLevelPopup, "content", "digitalRefLevelOptions"},
                  {digitalRefLevelPopup, "contentValues", "digitalRefLevelOptions.name"},
                  {digitalRefLevelPopup, "selectedIndex", "digitalRefLevel"}});
}

// The limits are bound before the value, so that the control has the channel's range when the trim
// arrives: a trim of -10 belongs to a range from -12, not to one from -2.
void OVAnalogIOController::bindTrim(const std::shared_ptr<OVAudioChannelModel>& c) {
    OVBindAll(c, {{trimControl, "minValue", "trimMinimum"},
                  {trimControl, "maxValue", "trimMaximum"},
                  {trimControl, "value", "trim"},
                  {minTrimValueLabel, "value", "trimMinimum"},
                  {maxTrimValueLabel, "value", "trimMaximum"}});
}

// Covers the controls bound by the methods above plus channelLabel and trimValue. Controls a strip
// lacks are null and skipped. A newly bound control has to be added here, or it stays tied to the
// old channel.
void OVAnalogIOController::clearBindings() {
    for (const auto& control : std::vector<std::shared_ptr<Object>>{channelLabel, analogRefLevelPopup,
                                                                     digitalRefLevelPopup, trimValue, trimControl,
                                                                     minTrimValueLabel, maxTrimValueLabel})
        if (control) control->unbindAll();
    m_refLevelToken = {};
}

// Without trims the meter sits 14 points further left: loaded at x = 40, it goes to 26 and later
// back to 40. Counting from the stored position rather than the current one keeps repeated calls
// from moving it further.
void OVAnalogIOController::placeLevelMeter() {
    if (!levelMeter) return;
    const double x = m_levelMeterX - (trimHidden ? 14 : 0);
    if (levelMeter->frame().origin.x != x) levelMeter->setFrameOrigin(Point{x, levelMeter->frame().origin.y});
}

std::vector<std::shared_ptr<View>> OVAnalogIOController::hashMarks() const {
    return {topHashMark, centerHashMark, bottomHashMark, hashMark5, hashMark10, hashMark15, hashMark20};
}

std::vector<std::shared_ptr<View>> OVAnalogIOController::dbLabels() const {
    return {label0, labelMinus6, labelMinus12, labelMinus24, labelMinus36, labelMinus48};
}

// Picks the format of the trim field from the control's minimum and the "Variable" flag. A minimum
// of -12 wins even when the flag is set; without a control the minimum counts as 0, so the flag
// alone decides between 0 to 25 and the last format, -2 to 2. Must run again whenever the range or
// the level changes.
void OVAnalogIOController::setupTrimRanges() {
    if (!trimValueFormatter) return;
    const double min = trimControl ? trimControl->minValue() : 0.0;
    // The first matching row wins.
    applyTrimFormat(min == -12.0 ? TrimFormat{"1234567890.-", "0.0", "#.#", "-#.#", Value(-12.0), Value(0.0), 2, 1, true}
                    : trimRangeIs0To25 ? TrimFormat{"1234567890", "0", "##", nullptr, Value(0), Value(25), 2, 0, false}
                    : min == -64.0 ? TrimFormat{"1234567890-", "0", "##", "-##", Value(-64), Value(0), 2, 0, false}
                                   : TrimFormat{"1234567890.-", "0.0", "#.#", "-#.#", Value(-2.0), Value(2.0), 1, 1, true});
}

// Null texts leave the formatter's present setting alone: the 0 to 25 format has no negative
// pattern, so the earlier one stays, while its minimum of 0 rules out negative input.
void OVAnalogIOController::applyTrimFormat(const TrimFormat& format) {
    if (!trimValueFormatter) return;
    auto& f = *trimValueFormatter;
    if (format.legal) f.setLegalCharacters(format.legal);
    if (format.zero) f.setZeroSymbol(format.zero);
    if (format.positive) f.setPositiveFormat(format.positive);
    if (format.negative) f.setNegativeFormat(format.negative);
    f.setMinimum(format.minimum);
    f.setMaximum(format.maximum);
    f.setMinimumIntegerDigits(1);
    f.setMaximumIntegerDigits(format.maxInteger);
    f.setMinimumFractionDigits(0);
    f.setMaximumFractionDigits(format.maxFraction);
    f.setAllowsFloats(format.floats);
}

// Applies the current flags without toggling them, unlike selectShowTrimControl. The trim controls
// and the dB labels exclude each other: one group shows when the other is hidden.
void OVAnalogIOController::layOutTrims() {
    if (trimNotAvailable) trimHidden = true;
    showAll(std::vector<std::shared_ptr<View>>{trimControl, trimValue, levelMeterValue, levelMeterValueBox,
                                               minTrimValueLabel, maxTrimValueLabel},
            !trimHidden);
    showAll(dbLabels(), trimHidden);
    placeLevelMeter();
    // The qualified name runs this class's version directly, without virtual dispatch.
    OVAnalogIOController::initTrimControl();
}

// The format is set even while the trims are hidden, so it is right when they appear. Then one set
// of marks shows: four for the 0 to 25 range, otherwise top, center and bottom.
void OVAnalogIOController::initTrimControl() {
    setupTrimRanges();
    if (trimHidden) {
        showAll(hashMarks(), false);
        return;
    }
    for (const auto& m : {hashMark5, hashMark10, hashMark15, hashMark20}) show(m, trimRangeIs0To25);
    for (const auto& m : {topHashMark, centerHashMark, bottomHashMark}) show(m, !trimRangeIs0To25);
}

// Toggles between trims and dB labels. A strip fresh from setup has trimHidden false, so the first
// call hides the trims.
void OVAnalogIOController::selectShowTrimControl() {
    if (trimNotAvailable) {
        trimHidden = true;
        return;
    }
    trimHidden = !trimHidden;
    auto c = channel();
    // A channel without a trim, or no channel at all, overrides the toggle. trimNotAvailable then
    // stays set, and later calls end at the top with the trims hidden.
    if (!c || !present(c->valueForKey("trim"))) {
        trimHidden = true;
        trimNotAvailable = true;
    }
    const std::vector<std::shared_ptr<View>> trims = {trimControl, trimValue, levelMeterValue, levelMeterValueBox,
                                                      minTrimValueLabel, maxTrimValueLabel};
    if (trimHidden) {
        showAll(trims, false);
        showAll(hashMarks(), false);
        showAll(dbLabels(), true);
        placeLevelMeter();
    } else {
        // trimHidden already has its new value here; both placeLevelMeter and initTrimControl read
        // it.
        placeLevelMeter();
        show(levelMeterValue, true);
        show(levelMeterValueBox, true);
        initTrimControl();
        show(trimControl, true);
        show(trimValue, true);
        for (const auto& m : {topHashMark, centerHashMark, bottomHashMark}) show(m, !trimRangeIs0To25);
        for (const auto& m : {hashMark5, hashMark10, hashMark15, hashMark20}) show(m, trimRangeIs0To25);
        showAll(dbLabels(), false);
        show(minTrimValueLabel, true);
        show(maxTrimValueLabel, true);
    }
}

// Keeps the trim control and its text field in step, in the direction given by the sender. A null
// sender, or one that is neither, changes nothing.
void OVAnalogIOController::selectLevelTrimValue(Object* sender) {
    if (!sender) return;
    if (trimControl && sender == trimControl.get()) {
        if (!trimValue) return;
        char text[32];
        // The -64 range works in whole steps, the others in tenths: -37.0 is written "-37" there,
        // and 1.5 stays "1.5" in the range from -2 to 2.
        std::snprintf(text, sizeof text, trimControl->minValue() == -64.0 ? "%.0f" : "%.1f", trimControl->doubleValue());
        trimValue->setStringValue(text);
    } else if (auto* field = dynamic_cast<TextField*>(sender)) {
        if (trimControl) trimControl->setDoubleValue(std::strtod(field->stringValue().c_str(), nullptr));
    }
}

// The menu's title sets the trim range: "Variable" means 0 to 25. The flag is set before
// initTrimControl, which picks format and marks by it. With userAction false the strip only
// refreshes itself; the row hears of the level only after an Option-click, and then copies the
// title to its other strips.
void OVAnalogIOController::selectAnalogIOReferenceLevel(bool userAction) {
    trimRangeIs0To25 = analogRefLevelPopup && analogRefLevelPopup->titleOfSelectedItem() == "Variable";
    initTrimControl();
    if (userAction && m_delegate && OVUtilitiesViews::optionKeyIsDown())
        m_delegate->onAnalogReferenceLevelOptionClicked(*this);
}

// No trim range hangs on this level, so there is nothing to refresh. The row copies
// digitalRefLevel from the sender's channel, not from the menu, so the channel must already hold
// the new choice when this runs.
void OVAnalogIOController::selectDigitalIOReferenceLevel(bool userAction) {
    if (userAction && m_delegate && OVUtilitiesViews::optionKeyIsDown())
        m_delegate->onDigitalReferenceLevelOptionClicked(*this);
}

// Runs on the clear-meters notification registered in setup. updateMeter comes last, after peak,
// over and level have been reset.
void OVAnalogIOController::onClearMeters() {
    if (!levelMeter) return;
    levelMeter->clearPeak();
    levelMeter->clearOver();
    levelMeter->setSoundLevelInDBFS(OVAudioMeterView::kFloorLevel);
    levelMeter->updateMeter();
}

// The mode is stored first, so it is kept even when no meter is shown; it is applied only to the
// meter that shownMeter returns now. setMeterOverHold works the same way.
void OVAnalogIOController::setMeterPeakHold(long mode) {
    savedPeakHoldValue = mode;
    if (auto* m = shownMeter()) OVApplyPeakHold(*m, mode);
}

void OVAnalogIOController::setMeterOverHold(long mode) {
    savedOverHoldValue = mode;
    if (auto* m = shownMeter()) OVApplyOverHold(*m, mode);
}

void OVAnalogIOController::updateMeter() {
    if (levelMeter) levelMeter->updateMeter();
}

void OVAnalogIOController::clearMeterPeaks() {
    if (levelMeter) levelMeter->clearPeak();
}

// The level goes to levelMeter and, if there is one, to the number field. The silence test is a
// negated >= because a comparison with NaN is false; a plain < would let NaN through as a number.
// A level of 1.5 is shown as 0.0, one of -20 unchanged.
void OVAnalogIOController::showMeterLevel(float level) {
    if (levelMeter) levelMeter->setSoundLevelInDBFS(level);
    if (!levelMeterValue) return;
    // Silence (and a level that is no number) shows as minus infinity; a meter ends at 0 dBFS.
    const bool silent = !(level >= OVAudioMeterView::kFloorLevel);
    levelMeterValue->setDoubleValue(silent ? -std::numeric_limits<double>::infinity() : std::min(double(level), 0.0));
}

// The shown meter can be another one than levelMeter. Both get the flag, and the comparison keeps
// a single meter from being set twice.
void OVAnalogIOController::showMeterOver(bool over) {
    if (levelMeter) levelMeter->setOver(over);
    if (auto* m = shownMeter(); m && m != levelMeter.get()) m->setOver(over);
}

void OVAnalogIOController::recallMeterPeak() {
    if (auto* m = shownMeter()) m->setIgnoreFallback(true);
}

// Actions that come in by name are user clicks, hence the true passed on; only on this path can an
// Option-click reach the row. Unknown names go to the base class, whose answer is returned.
bool OVAnalogIOController::performAction(std::string_view action, Object* sender) {
    if (action == "selectAnalogIOReferenceLevel:") {
        selectAnalogIOReferenceLevel(true);
    } else if (action == "selectDigitalIOReferenceLevel:") {
        selectDigitalIOReferenceLevel(true);
    } else if (action == "selectLevelTrimValue:") {
        selectLevelTrimValue(sender);
    } else {
        return OVViewController::performAction(action, sender);
    }
    return true;
}

// The row asks this before it copies a level, so a strip that does not offer the title keeps its
// own. Titles must match exactly, and a channel without refLevel says no even if its menu has
// items.
bool OVAnalogIOController::isThereAnalogReferenceLevel(const std::string& title) const {
    if (!has("refLevel") || !analogRefLevelPopup) return false;
    for (const auto& t : analogRefLevelPopup->itemTitles())
        if (t == title) return true;
    return false;
}

// ---- the digital pair ------------------------------------------------------------------------

void OVDigitalIOController::awakeFromNib() {
    const Font font = OVUtilitiesViews::OVFontWithName("Arial", 9);
    const std::pair<std::shared_ptr<TextField>, const char*> texts[] = {
        {label0, "0"}, {labelMinus6, "-6"}, {labelMinus12, "-12"}, {labelMinus24, "-24"}, {labelMinus36, "-36"},
        {labelMinus48, "-48"}};
    for (const auto& [field, text] : texts) {
        if (!field) continue;
        field->setFont(font);
        field->setAlignment(TextAlignment::Center);
        field->setStringValue(text);
    }
}

// start is the index of the left channel, not of the pair: the row passes 0, 2, 4, so pair 1 takes
// channels 2 and 3. A start past the end leaves both sides empty.
void OVDigitalIOController::setDevice(const std::shared_ptr<OVAudioDeviceModel>& device, size_t start) {
    // setDevice can run again on the same strip; this check keeps it from registering the
    // clear-meters observer twice.
    if (m_nameTokens.empty() && !observedNoticeCount()) {
        std::weak_ptr<Object> weak = shared_from_this();
        observe(kOVClearMetersNotification, Value(), [weak](const Notification&) {
            if (auto self = std::dynamic_pointer_cast<OVDigitalIOController>(weak.lock())) self->onClearMeters();
        });
    }
    m_device = device;
    m_left.reset();
    m_right.reset();
    if (device) {
        const auto channels = device->channelsForKey(channelListKey());
        if (start < channels.size()) m_left = channels[start];
        // An odd count leaves the last pair without a right channel.
        if (start + 1 < channels.size()) m_right = channels[start + 1];
    }
    clearBindings();
    if (device) setBindings();
}

void OVDigitalIOController::setBindings() {
    std::weak_ptr<Object> weak = shared_from_this();
    // Reads the name once, then follows its changes. store points at a string inside this strip,
    // so the observer may write through it only after the weak reference has been locked.
    auto follow = [&](const std::shared_ptr<OVAudioChannelModel>& c, std::string* store) {
        if (!c) return;
        *store = c->valueForKey("elementName").stringValue();
        m_nameTokens.push_back(c->observe("elementName", {}, [weak, store](const Change& ch) {
            auto self = std::dynamic_pointer_cast<OVDigitalIOController>(weak.lock());
            if (!self) return;
            *store = ch.newValue.isString() ? ch.newValue.asString() : std::string();
            self->refreshLabel();
        }));
    };
    follow(channelLeft(), &m_leftName);
    follow(channelRight(), &m_rightName);
    refreshLabel();
}

// Dropping the tokens ends the observation of the old channels. The names are emptied too, as
// setBindings skips a missing channel and an old right name would otherwise turn a single channel
// into a pair.
void OVDigitalIOController::clearBindings() {
    m_nameTokens.clear();
    m_leftName.clear();
    m_rightName.clear();
}

// An empty right name, from a missing channel or an unnamed one, gives the left channel's name
// alone; otherwise the two are joined into a stereo name.
std::string OVDigitalIOController::channelName() const {
    if (m_rightName.empty()) return OVUtilities::getChannelNameWithoutPrefix(m_leftName);
    return OVUtilities::getStereoNameWithoutPrefixForLeftChannel(m_leftName, m_rightName);
}

void OVDigitalIOController::refreshLabel() {
    if (channelLabel) channelLabel->setStringValue(channelName());
}

void OVDigitalIOController::onClearMeters() {
    for (const auto& m : {leftLevelMeter, rightLevelMeter}) {
        if (!m) continue;
        m->setSoundLevelInDBFS(OVAudioMeterView::kFloorLevel);
        m->clearPeak();
        m->clearOver();
        m->updateMeter();
    }
}

// Both meters get the mode, even if the pair has no right channel. Nothing is stored here, unlike
// in the analog strip.
void OVDigitalIOController::setMeterPeakHold(long mode) {
    for (const auto& m : {leftLevelMeter, rightLevelMeter})
        if (m) OVApplyPeakHold(*m, mode);
}

void OVDigitalIOController::setMeterOverHold(long mode) {
    for (const auto& m : {leftLevelMeter, rightLevelMeter})
        if (m) OVApplyOverHold(*m, mode);
}

void OVDigitalIOController::updateMeter() {
    if (leftLevelMeter) leftLevelMeter->updateMeter();
    if (rightLevelMeter) rightLevelMeter->updateMeter();
}

void OVDigitalIOController::clearMeterPeaks() {
    if (leftLevelMeter) leftLevelMeter->clearPeak();
    if (rightLevelMeter) rightLevelMeter->clearPeak();
}

// The row always sends two values. Without a right channel the second is ignored and the right
// meter keeps its last state; showMeterOvers follows the same rule.
void OVDigitalIOController::showMeterLevels(float left, float right) {
    if (leftLevelMeter) leftLevelMeter->setSoundLevelInDBFS(left);
    if (rightLevelMeter && channelRight()) rightLevelMeter->setSoundLevelInDBFS(right);
}

void OVDigitalIOController::showMeterOvers(bool left, bool right) {
    if (leftLevelMeter) leftLevelMeter->setOver(left);
    if (rightLevelMeter && channelRight()) rightLevelMeter->setOver(right);
}
