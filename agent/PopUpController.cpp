// The overlay's controller.
#include "agent/PopUpController.h"

#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioStreamModel.h"
#include "App/Model/PersistenceSettingController.h"
#include "agent/AgentViews.h"
#include "platform/appshell/Application.h"
#include "platform/appshell/Launcher.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

#include <cmath>
#include <cstring>
#include <cstdio>

using namespace zarn::kit;

namespace traymate {

namespace {

// These are prefixes of keys: "headPhone1Level" and "headPhone1Mute" both belong to "headPhone1".
// The same names, with "Level" or "Mute" added, are the attributes read from the object.
constexpr const char* kCommonRegisteredPopUpItems[] = {"headPhone1", "headPhone2", "mainOut"};

// The target of the OK buttons on both message panels. It turns the action's name into a call on
// the controller, and it holds the controller by reference, so it must not be used after the
// controller is gone.
class PanelActions : public Object {
public:
    explicit PanelActions(PopUpController& c) : m_c(c) {}
    bool performAction(std::string_view action, Object*) override {
        if (action == "popupMessageClose:") {
            m_c.popupMessageClose();
            return true;
        }
        if (action == "closeFirstLaunch:") {
            m_c.sorvithFirstLaunchPanel().orderOut();
            return true;
        }
        // False tells the sender that the action is not one of these; a new button needs its
        // action string added above.
        return false;
    }

private:
    PopUpController& m_c;
};

// Builds a titled panel with a text and an OK button, without showing it. Through `field` the
// caller gets the label when the text is to change later, as for daemon messages; null means the
// text is fixed.
std::shared_ptr<Panel> makeMessagePanel(const std::string& title, const std::string& text,
                                        const std::shared_ptr<Object>& target, const char* action,
                                        std::shared_ptr<TextField>* field) {
    const Rect frame{0, 0, 420, 130};
    auto panel = std::make_shared<Panel>(frame, TitledWindowMask | ClosableWindowMask);
    panel->setTitle(title);
    auto content = std::make_shared<FlippedView>(frame);
    std::shared_ptr<TextField> label = std::make_shared<WrappingLabel>(Rect{20, 20, 380, 60});
    label->setStringValue(text);
    content->addSubview(label);
    // The button's right edge, 320 + 80 = 400, lines up with the label's, 20 + 380, leaving 20
    // points of margin in the 420 wide panel.
    auto ok = std::make_shared<Button>(Rect{320, 90, 80, 24});
    ok->setTitle("OK");
    ok->setTarget(target);
    ok->setAction(action);
    content->addSubview(ok);
    panel->setContentView(content);
    panel->center();
    if (field) *field = label;
    return panel;
}

// The device model that owns a channel's stream.
PopUpController::ObjectRef owningDeviceOfChannel(const std::shared_ptr<OVAudioChannelModel>& channel) {
    // Null at any step, be it no channel or no stream, gives null, and updatePopUp then goes on
    // without a device name.
    auto stream = channel ? channel->stream() : nullptr;
    return stream ? std::static_pointer_cast<Object>(stream->owningObject()) : nullptr;
}

}  // namespace

// makeWithWindow fills m_popUpWindow while m_popUpView is being initialised, so the window has to
// be declared first in the class, or its own initialisation would come afterwards and wipe it.
// PanelActions gets a controller that is not finished yet, which works because it only keeps the
// reference until a button is pressed.
PopUpController::PopUpController()
    : m_popUpView(PopUpView::makeWithWindow(&m_popUpWindow)), m_actions(std::make_shared<PanelActions>(*this)) {
    m_popupMessagePanel = makeMessagePanel("Message", "", m_actions, "popupMessageClose:", &m_popupMessage);
    m_sorvithFirstLaunchPanel =
        makeMessagePanel("Sorvith I/O", "Your Sorvith I/O system is ready. Use consolia to set it up.", m_actions,
                         "closeFirstLaunch:", nullptr);
    // The mapping is optional; an item without an entry gets an empty image key in
    // sharedPopUpUpdate.
    if (auto mapping = Bundle::main().dictionaryResource("AudioPopUpItemToImage.plist"))
        for (const auto& [item, image] : *mapping)
            if (image.isString()) m_popUpItemToImageMapping[item] = image.asString();
    // The launch goes through a stored function, so it can be exchanged. An application that was
    // already running and has only been brought forward counts as success.
    m_launch = [](const std::string& id) {
        const LaunchResult r = Launcher::activateOrLaunch(id);
        return r.status == LaunchStatus::Launched || r.status == LaunchStatus::Activated;
    };
}

PopUpController::~PopUpController() {
    // The windows leave the screen first, since the buttons on the panels lead back to this
    // controller.
    m_popUpWindow->orderOut();
    m_popupMessagePanel->orderOut();
    m_sorvithFirstLaunchPanel->orderOut();
}

void PopUpController::bringToFront(Window& window) {
    window.makeKeyAndOrderFront();
    // Ordering the window front does not by itself make the agent the active application, so it is
    // activated too, if there is one.
    if (Application* app = Application::shared()) app->activateIgnoringOtherApps(true);
}

// Finds the handler by exact name. The table mixes names of devices with one stream description,
// "analogIn", because updatePopUp looks up both here. An unknown name gives null, which means that
// the unit has no overlay of its own.
PopUpController::Handler PopUpController::handlerFor(const std::string& name) const {
    static const std::map<std::string, Handler> table = {
        {"Binor USB", &PopUpController::binorUSBSpecificCommand},
        {"Binor", &PopUpController::binorFWSpecificCommand},
        {"Unaro", &PopUpController::UnaroSpecificCommand},
        {"Marquel", &PopUpController::MarquelSpecificCommand},
        {"Marquel Thunderbolt", &PopUpController::Marquel2SpecificCommand},
        {"Tetrel", &PopUpController::TetrelSpecificCommand},
        // The names the units of this system report for themselves.
        {"Tesmor | Tetrel", &PopUpController::TetrelSpecificCommand},
        {"Tesmor | Binor", &PopUpController::binorUSBSpecificCommand},
        {"analogIn", &PopUpController::SorvithSpecificCommand},
    };
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

// Keys common to all units are tried first. For the rest the handler is chosen by the name of the
// device, and a channel whose device is not in the table is tried again by its stream's
// description: a channel of an "analogIn" stream reaches SorvithSpecificCommand whatever its
// unlisted device is called.
void PopUpController::updatePopUp(const ObjectRef& object, const std::string& key, UInt32 channel) {
    if (!object || key.empty()) return;
    if (sharedPopUpUpdate(object, key, channel)) return;
    auto asChannel = std::dynamic_pointer_cast<OVAudioChannelModel>(object);
    Handler handler = nullptr;
    // A channel is looked up under its device's name, but the handler still receives the channel
    // itself, which is where the gain and the reference level are read.
    const ObjectRef named = asChannel ? owningDeviceOfChannel(asChannel) : object;
    const Value name = named ? named->valueForKey("name") : Value();
    if (name.isString()) handler = handlerFor(name.asString());
    if (!handler && asChannel) {
        if (auto stream = asChannel->stream()) handler = handlerFor(stream->streamDescription());
    }
    if (!handler) return;
    (this->*handler)(object, key, Value(unsigned(channel)));
}

// Returns true once the key is dealt with, which keeps updatePopUp from looking for a unit's
// handler.
bool PopUpController::sharedPopUpUpdate(const ObjectRef& object, const std::string& key, UInt32) {
    PopUpView& v = *m_popUpView;
    for (const char* item : kCommonRegisteredPopUpItems) {
        const std::string name = item;
        if (key.compare(0, name.size(), name) != 0 || key.size() < name.size()) continue;
        const double level = object->valueForKey(name + "Level").doubleValue();
        // The range used when the device gives none, or gives fewer than the 16 bytes that two
        // doubles take.
        double range = 64;
        const Value rangeData = object->valueForKey("outputLevelRange");
        if (rangeData.isBytes() && rangeData.asBytes().size() >= 16) {
            double bounds[2];
            // Copied rather than cast, since the byte buffer need not be aligned for doubles.
            std::memcpy(bounds, rangeData.asBytes().data(), 16);
            // Only whole steps count: bounds of 0 and 127.5 give a range of 127.
            range = std::trunc(bounds[1] - bounds[0]);
        }
        const bool muted = object->valueForKey(name + "Mute").boolValue();
        auto image = m_popUpItemToImageMapping.find(name);
        v.popUpImageKey = image == m_popUpItemToImageMapping.end() ? std::string() : image->second;
        if (muted) v.popUpImageKey += "_muted";
        v.grayOutLevelBars = muted;
        // An empty or reversed range has no level to show.
        v.hideLevelBars = !(range > 0) || !std::isfinite(range);
        // The level counts downwards from full: with a range of 64, level 0 fills the bars (1), 16
        // gives 0.75 and 64 gives 0.
        v.levelBars = v.hideLevelBars ? 0 : 1 - level / range;
        const char last = name.back();
        // The digit is shown only if the object has a second headphone output to tell apart;
        // "mainOut" ends in a letter and never gets one.
        if (last >= '1' && last <= '9' && !object->valueForKey("headPhone2Level").isNilOrNull()) {
            v.iconNumericIndex = std::string(1, last);
            v.numericIconPosition = 0;
        } else {
            v.iconNumericIndex.reset();
        }
        // The view is shared by all overlays, so the group mark of an earlier gain overlay has to
        // be cleared.
        v.groupOn = false;
        v.displayPopup();
        return true;
    }
    if (key == "popUpMessage") {
        // Outside text is shown as it is, never as markup.
        m_popupMessage->setStringValue(object->valueForKey(key).stringValue());
        bringToFront(*m_popupMessagePanel);
        return true;
    }
    if (key == "applicationToLaunch") {
        const Value id = object->valueForKey("applicationToLaunch");
        if (id.isString()) (void)launchApplication(id.asString());
        // Cleared even if the launch failed or the value was no string, so that
        // checkForApplicationLaunch does not find the same request again at the next warm start.
        object->setValue("applicationToLaunch", Value());
        return true;
    }
    return false;
}

bool PopUpController::launchApplication(const std::string& bundleIdentifier) {
    if (bundleIdentifier.empty() || !m_launch) return false;
    return m_launch(bundleIdentifier);
}

void PopUpController::enablePopUp(bool enabled) { m_popUpView->setDoNotdraw(!enabled); }

void PopUpController::popupMessageClose() { m_popupMessagePanel->orderOut(); }

void PopUpController::showSorvithFirstLaunchDialogIfNeeded() {
    auto& prefs = zarn::model::PersistenceSettingController::sharedManager();
    // What counts is that the key is there, not its value. It is written before the panel is
    // shown, so a second card system starting meanwhile does not bring the panel up again.
    if (!prefs.objectForKey("POPUPFIRSTLAUNCH").isNilOrNull()) return;
    (void)prefs.setObject(Value(true), "POPUPFIRSTLAUNCH");
    bringToFront(*m_sorvithFirstLaunchPanel);
}

// A channel is grouped when another channel of the same stream has the same group number, and 0
// means no group. With groups 2, 2 and 5, the first two channels are grouped and the third is not,
// being alone in its group.
bool PopUpController::isCurrentChannelGrouped(const ObjectRef& object, UInt32) {
    auto channel = std::dynamic_pointer_cast<OVAudioChannelModel>(object);
    if (!channel) return false;
    const Value group = channel->valueForKey("group");
    if (group.isNilOrNull() || group.intValue() == 0) return false;
    auto stream = channel->stream();
    if (!stream) return false;
    // The channel itself is left out, or each channel with a group number would match itself.
    for (const auto& other : stream->channels())
        if (other != channel && other->valueForKey("group").isEqual(group)) return true;
    return false;
}

// Draws the gain overlay for the units that share this layout; the differences between them are
// the flags in `style`. The view's fields are all set before displayPopup is called.
void PopUpController::gainOverlay(const ObjectRef& object, const Value& channel, const GainStyle& style) {
    PopUpView& v = *m_popUpView;
    const double gain = object->valueForKey("micGain").doubleValue();
    const double minimum = object->valueForKey("gainMinimum").doubleValue();
    const double maximum = object->valueForKey("gainMaximum").doubleValue();
    const int ref = object->valueForKey("refLevel").intValue();
    bool hide = false;
    if (ref == 0 || ref == 1) {
        // Leaves before any field of the view is touched, so an overlay still on screen keeps its
        // contents.
        if (style.lineShowsNothing) return;
        v.popUpImageKey = "lineIn";
        v.numericIconPosition = 4;
        hide = style.lineHidesBars;
    } else if (ref == 3) {
        v.popUpImageKey = "mic";
        v.numericIconPosition = 1;
    } else if (ref == 4 && style.instrument) {
        v.popUpImageKey = "instrument";
        v.numericIconPosition = 3;
    }
    const double span = maximum - minimum;
    // A gain without a range has no level to show.
    v.hideLevelBars = hide || !(span > 0) || !std::isfinite(span);
    // With a gain of 20 in a range from 10 to 60, counting from the minimum gives 10 / 50 = 0.2,
    // while the other form gives 20 / 50 = 0.4. Which one fits depends on whether the unit reports
    // its gain from the minimum or from zero.
    v.levelBars = v.hideLevelBars ? 0 : (style.gainFromMinimum ? (gain - minimum) : gain) / span;
    v.groupOn = isCurrentChannelGrouped(object, channel.unsignedIntValue());
    // Cleared only here, where a gain overlay shows: another key of the same unit (one a mute
    // brings along) must not turn a muted output's grey bars white.
    v.grayOutLevelBars = false;
    // The number shown is either the channel's own "index" attribute or the channel number that
    // came with the change.
    const int number = style.numberFromIndex ? object->valueForKey("index").intValue() : channel.intValue();
    // Room for any 32-bit int: the longest takes 11 characters and the closing zero.
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    v.iconNumericIndex = std::string(text);
    v.displayPopup();
}

void PopUpController::binorUSBSpecificCommand(const ObjectRef& object, const std::string& key, const Value& channel) {
    if (key != "micGain") return;
    // The flags are positional, so a change to the order of GainStyle's fields has to be carried
    // through all of these handlers.
    gainOverlay(object, channel, GainStyle{true, false, true, false, false});
}

void PopUpController::binorFWSpecificCommand(const ObjectRef& object, const std::string& key, const Value& channel) {
    if (key != "micGain") return;
    gainOverlay(object, channel, GainStyle{true, false, true, true, false});
}

void PopUpController::TetrelSpecificCommand(const ObjectRef& object, const std::string& key, const Value& channel) {
    if (key != "micGain") return;
    // The same style as binorFWSpecificCommand; both differ from the Binor USB in the fourth flag
    // alone.
    gainOverlay(object, channel, GainStyle{true, false, true, true, false});
}

void PopUpController::MarquelSpecificCommand(const ObjectRef& object, const std::string& key, const Value& channel) {
    if (key != "micGain") return;
    gainOverlay(object, channel, GainStyle{false, true, false, true, true});
}

void PopUpController::Marquel2SpecificCommand(const ObjectRef& object, const std::string& key, const Value& channel) {
    // A reference change moves the gain too: its gain report shows nothing.
    if (key == "refLevel") {
        // A flag, not a counter: after "refLevel" the first "micGain" is swallowed and the second
        // is shown, and two reference changes in a row still swallow only one.
        m_suppressNextMicGain = true;
        return;
    }
    if (key != "micGain") return;
    if (m_suppressNextMicGain) {
        m_suppressNextMicGain = false;
        return;
    }
    gainOverlay(object, channel, GainStyle{true, false, true, true, true});
}

// Reached through the "analogIn" stream description, so it serves channels whose device has no
// handler under its own name.
void PopUpController::SorvithSpecificCommand(const ObjectRef& object, const std::string& key, const Value& channel) {
    if (key != "micGain") return;
    gainOverlay(object, channel, GainStyle{false, true, true, true, true});
}

// Draws for itself instead of using gainOverlay, because this unit has reference levels of its own
// (5 and 6) and shows no channel number.
void PopUpController::UnaroSpecificCommand(const ObjectRef& object, const std::string& key, const Value& channel) {
    if (key != "micGain") return;
    PopUpView& v = *m_popUpView;
    const int ref = object->valueForKey("refLevel").intValue();
    // A grouped channel at reference level 4 shows nothing, and the view is left as it was.
    if (ref == 4 && isCurrentChannelGrouped(object, channel.unsignedIntValue())) return;
    if (ref == 3 || ref == 6)
        v.popUpImageKey = "mic";
    else if (ref == 4)
        v.popUpImageKey = "instrument";
    else if (ref == 5)
        v.popUpImageKey = "intMic";
    else
        return;
    const double gain = object->valueForKey("micGain").doubleValue();
    const double span = object->valueForKey("gainMaximum").doubleValue() - object->valueForKey("gainMinimum").doubleValue();
    v.grayOutLevelBars = false;
    v.hideLevelBars = !(span > 0) || !std::isfinite(span);
    // The gain is divided by the span without taking off the minimum: 30 in a span of 60 fills
    // half the bars.
    v.levelBars = v.hideLevelBars ? 0 : gain / span;
    v.groupOn = isCurrentChannelGrouped(object, channel.unsignedIntValue());
    // Clears the number that another unit's overlay may have left in the shared view.
    v.iconNumericIndex.reset();
    v.displayPopup();
}

}  // namespace traymate
