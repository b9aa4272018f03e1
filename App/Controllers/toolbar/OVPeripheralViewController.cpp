/*
 * Connects the toolbar's monitor controls to one chosen device through bindings. setDevices brings
 * the array controller's list in line with the devices it is given; the pop-up shows that list and
 * moves its selection, and the knobs, mutes and talkback button are bound directly to the selected
 * device's keys. A control is shown or bound according to whether the device has a value for its
 * key, and layOut fits the enclosing box to the groups that remain. Since those bindings name a
 * particular device, they have to be cleared and made again whenever the selection changes.
 */
#include "App/Controllers/toolbar/OVPeripheralViewController.h"

#include <algorithm>

#include "App/Controllers/output/OVOutputStripControllers.h"
#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/foundation/NotificationCenter.h"

using namespace zarn::kit;

namespace {

// Created at first use and empty until a factory is set; a controller constructed before that has
// no surface, which is why m_surface is tested before each use.
OVPeripheralViewController::SurfaceFactory& surfaceFactory() {
    static OVPeripheralViewController::SurfaceFactory f;
    return f;
}

// Compares identity, not content: two objects describing the same device count as different.
bool listed(const Value::Array& list, const std::shared_ptr<Object>& device) {
    return std::any_of(list.begin(), list.end(), [&](const Value& v) { return v.isObject() && v.asObject() == device; });
}

}  // namespace

// Affects controllers constructed from now on, as the constructor calls the factory once and keeps
// the result.
void OVPeripheralViewController::setSurfaceControllerFactory(SurfaceFactory factory) {
    surfaceFactory() = std::move(factory);
}

OVPeripheralViewController::OVPeripheralViewController() : m_devices(std::make_shared<ArrayController>()) {
    if (surfaceFactory()) m_surface = surfaceFactory()();
}

OVPeripheralViewController::~OVPeripheralViewController() {
    // Unbound before the array controller goes (the pop-up holds it weakly).
    if (devicePopup) devicePopup->unbindAll();
    clearKnobBindings();
    if (m_surface) m_surface->setDevice(nullptr);
}

// The mute buttons report option clicks to their delegate, which onButtonCellOptionClicked
// answers. This has to wait until the outlets are filled, so it can't be done in the constructor.
void OVPeripheralViewController::awakeFromNib() {
    auto self = std::dynamic_pointer_cast<OVGradientButtonCellDelegate>(shared_from_this());
    for (const auto& b : {mainOutputMuteButton, headphone1OutputMuteButton, headphone2OutputMuteButton})
        if (b) b->setDelegate(self);
    OVRegisterSpeakerOutputTransformers();
}

// A nil or null value means that the device lacks the feature. Layout, visibility and bindings all
// rest on this test, so a key that is present with the value 0 still gets its control.
bool OVPeripheralViewController::has(Object& device, const char* key) const {
    return !device.valueForKey(key).isNilOrNull();
}

std::shared_ptr<Object> OVPeripheralViewController::selectedDevice() const {
    const Value v = m_devices->selection();
    return v.isObject() ? v.asObject() : nullptr;
}

// Removes what left, adds what is new, then binds again. Devices that stay are not taken out and
// put back, so the list isn't rebuilt around the user's choice. A null list is treated like an
// empty one.
void OVPeripheralViewController::setDevices(const std::shared_ptr<const std::vector<std::shared_ptr<Object>>>& devices) {
    Value::Array wanted;
    if (devices)
        for (const auto& d : *devices)
            if (d) wanted.push_back(Value(d));
    // The chosen device leaves: its knobs, mutes and the surface let go of it first (afterwards no
    // selection would tell which bindings to clear).
    if (auto chosen = selectedDevice(); chosen && !listed(wanted, chosen)) clearBindings();
    // Walks a copy, since removeObject changes the controller's own list during the loop.
    for (const Value& d : Value::Array(m_devices->objects()))
        if (!d.isObject() || !listed(wanted, d.asObject())) m_devices->removeObject(d);
    for (const Value& d : wanted) {
        auto device = d.asObject();
        if (listed(m_devices->objects(), device)) continue;
        // A device with none of the three output levels has nothing to control here and is left
        // out of the pop-up.
        if (has(*device, "mainOutLevel") || has(*device, "headPhone1Level") || has(*device, "headPhone2Level"))
            m_devices->addObject(d);
    }
    if (wanted.empty())
        clearBindings();
    else
        setBindings();
    // Unbound once its unit left, the pop-up would go on naming it.
    if (devicePopup && m_devices->objects().empty() && devicePopup->infoForBinding("content") == nullptr) {
        // Also reached when the first list given is empty: nothing was ever bound then, and the
        // pop-up gets this one title.
        devicePopup->removeAllItems();
        devicePopup->addItemWithTitle(kNoUnitTitle);
        devicePopup->selectItemAtIndex(0);
    }
}

void OVPeripheralViewController::setBindings() {
    if (devicePopup) {
        // Usable again after disableControls, once there is a device to choose.
        devicePopup->setEnabled(true);
        devicePopup->bind("content", m_devices, "arrangedObjects");
        devicePopup->bind("contentValues", m_devices, "arrangedObjects.name");
        // Bound after the content, so there are items for the index to refer to. This binding
        // carries the user's pick to m_devices; no other code here sets the selection.
        devicePopup->bind("selectedIndex", m_devices, "selectionIndex");
    }
    // Bound afresh: the chosen device may be another than at the last binding.
    clearKnobBindings();
    setKnobBindings();
}

// Undoes setBindings while a device is still selected. Without a selection it returns at once, so
// the second call that setDevices makes after the last device has gone does nothing.
void OVPeripheralViewController::clearBindings() {
    if (m_devices->selection().isNil()) return;
    if (m_surface) m_surface->setDevice(nullptr);
    clearKnobBindings();
    if (devicePopup) {
        devicePopup->unbind("contentValues");
        devicePopup->unbind("content");
        devicePopup->unbind("selectedIndex");
    }
    if (talkbackMicButton) {
        talkbackMicButton->unbind("integerValue");
        talkbackMicButton->unbind("enabled");
    }
}

// Only cuts the bindings: values, ranges and enabled states stay as they were until
// setKnobBindings or disableControls sets them. The headphone controls have no "enabled" binding
// to cut, because setKnobBindings sets that state directly.
void OVPeripheralViewController::clearKnobBindings() {
    if (mainOutputLevel) {
        mainOutputLevel->unbind("enabled");
        mainOutputLevel->unbind("value");
    }
    if (mainOutputMuteButton) {
        mainOutputMuteButton->unbind("enabled");
        mainOutputMuteButton->unbind("value");
        mainOutputMuteButton->unbind("integerValue");
    }
    for (const auto& k : {headphone1OutputLevel, headphone2OutputLevel})
        if (k) k->unbind("value");
    for (const auto& b : {headphone1OutputMuteButton, headphone2OutputMuteButton})
        if (b) {
            b->unbind("value");
            b->unbind("integerValue");
        }
    if (talkbackMicButton) {
        talkbackMicButton->unbind("integerValue");
        talkbackMicButton->unbind("enabled");
    }
}

// Fits the box to the device's groups with its right edge fixed: whatever is taken off the width
// is added to the origin. With groups of 132, going from three outputs to one narrows the box by
// 264 and starts it 264 further right; the next layout first takes that back. The previous count
// and talkback flag must therefore describe the box's current frame, or the error would add up
// from one device to the next.
void OVPeripheralViewController::layOut(Object& device) {
    auto box = parentBox();
    auto v = view();
    if (!box || !v) return;
    Rect f = box->frame();
    // Back to the box as it was before the last layout.
    const double undo = double(3 - m_previousOutputCount) * kGroupWidth;
    f.origin.x -= undo;
    f.size.width += undo;
    const double talkbackWidth = deviceSpecificView ? deviceSpecificView->frame().width() : 0;
    if (m_wasThereDeviceSpecificView) {
        f.origin.x += talkbackWidth;
        f.size.width -= talkbackWidth;
    }
    m_outputCount = long(has(device, "mainOutLevel")) + long(has(device, "headPhone1Level")) +
                    long(has(device, "headPhone2Level"));
    m_isThereDeviceSpecificView = has(device, "talkbackMicEnable");
    // The new state is stored before anyone is told. The handler and the notification run before
    // the box gets its new frame, so a receiver that reads the box still sees the old size.
    if (m_outputCount != m_previousOutputCount || m_isThereDeviceSpecificView != m_wasThereDeviceSpecificView) {
        m_previousOutputCount = m_outputCount;
        m_wasThereDeviceSpecificView = m_isThereDeviceSpecificView;
        if (m_outputCountHandler) m_outputCountHandler(m_outputCount);
        NotificationCenter::defaultCenter().post(kOVBrevantUpdateWindowMinimumSize, Value());
    }
    const double apply = double(3 - m_outputCount) * kGroupWidth;
    f.size.width -= apply;
    f.origin.x += apply;
    if (m_isThereDeviceSpecificView) {
        f.size.width += talkbackWidth;
        f.origin.x -= talkbackWidth;
    }
    // Every group but the pop-up (subview 0) goes, and the shown ones come back in order.
    const auto subviews = v->subviews();
    // Counts down and stops after index 1: with four subviews it visits 3, 2 and 1. An empty list
    // fails the first test, so the unsigned index is not used after wrapping.
    for (size_t i = subviews.size(); i-- > 1;)
        if (subviews[i] != devicePopup) subviews[i]->removeFromSuperview();
    // `offset` is the left edge of the last group placed. Without talkback the groups land at 132,
    // 264 and 396; with it, talkback takes 132 and, being 76 wide, puts the main output at 208 and
    // the headphones at 340 and 472.
    double offset = 0;
    if (m_isThereDeviceSpecificView && deviceSpecificView) {
        deviceSpecificView->setFrameOrigin(Point{kGroupWidth, 0});
        v->addSubview(deviceSpecificView);
        offset = kGroupWidth;
    }
    if (has(device, "mainOutLevel") && mainOutView) {
        offset += m_isThereDeviceSpecificView ? talkbackWidth : kGroupWidth;
        // A group without a mute button is nudged right, as the button's space is empty. The nudge
        // isn't added to `offset`, so the groups after it keep their places.
        mainOutView->setFrameOrigin(Point{offset + (has(device, "mainOutMute") ? 0 : 15), 0});
        v->addSubview(mainOutView);
    }
    if (has(device, "headPhone1Level") && headphone1View) {
        offset += kGroupWidth;
        headphone1View->setFrameOrigin(Point{offset + (has(device, "headPhone1Mute") ? 0 : 10), 0});
        v->addSubview(headphone1View);
    }
    if (has(device, "headPhone2Level") && headphone2View) {
        offset += kGroupWidth;
        headphone2View->setFrameOrigin(Point{offset + (has(device, "headPhone2Mute") ? 0 : 10), 0});
        v->addSubview(headphone2View);
        // The first headphone output carries the numbered icon only beside a second one; otherwise
        // it goes back to the plain icon, which a previous device may have replaced.
        if (Image i = Image::named("Headphone_1_Output.png"); i && headphone1OutIcon) headphone1OutIcon->setImage(i);
    } else if (Image i = Image::named("Headphone_Output.png"); i && headphone1OutIcon) {
        headphone1OutIcon->setImage(i);
    }
    box->setFrameSize(f.size);
    box->setFrameOrigin(f.origin);
    box->setNeedsDisplay(true);
}

// Expects the previous device's bindings to be gone already: both callers run clearKnobBindings
// first. Without a selection it returns and the controls stay unbound. Hidden and enabled states
// are set both ways, because the last device may have left them otherwise.
void OVPeripheralViewController::setKnobBindings() {
    auto device = selectedDevice();
    if (!device) return;
    if (m_surface) m_surface->setDevice(device);
    layOut(*device);
    Object& d = *device;
    if (has(d, "talkbackMicEnable") && talkbackMicButton) {
        talkbackMicButton->bind("integerValue", device, "talkbackMicEnable");
        talkbackMicButton->bind("enabled", device, "talkbackMicOutput");
    }
    const auto [lo, hi] = OVOutputLevelRange(d);
    BindingOptions knob;
    knob.transformerName = "SpeakerOutputKnobValueTransformer";
    if (mainOutputLevel) {
        mainOutputLevel->setHidden(false);
        if (mainOutIcon) mainOutIcon->setHidden(false);
        const Value analogOut = d.valueForKey("analogOutChannels");
        // For this model the main knob is usable only while refLevel of the first analog output is
        // off, hence the negation. The checks before it make sure there is a first element and
        // that it is an object to bind to.
        if (d.valueForKey("modelUID").stringValue() == "AppleUSBAudioDevice:Unaro" && analogOut.isArray() &&
            !analogOut.asArray().empty() && analogOut.asArray()[0].isObject()) {
            BindingOptions negate;
            negate.transformerName = "NSNegateBoolean";
            mainOutputLevel->bind("enabled", analogOut.asArray()[0].asObject(), "refLevel", negate);
        } else {
            mainOutputLevel->setEnabled(true);
        }
        // The range goes in before the value is bound, so the first level the knob receives is
        // shown against this device's limits. The same range serves the headphone knobs.
        mainOutputLevel->setMinimumValue(Value(lo));
        mainOutputLevel->setMaximumValue(Value(hi));
        // A device without a main output has no main group shown: nothing to follow.
        if (has(d, "mainOutLevel")) mainOutputLevel->bind("value", device, "mainOutLevel", knob);
    }
    if (mainOutIcon) mainOutIcon->setEnabled(true);
    if (mainOutputMuteButton) {
        mainOutputMuteButton->setHidden(!has(d, "mainOutMute"));
        mainOutputMuteButton->setEnabled(true);
        if (has(d, "mainOutMute")) mainOutputMuteButton->bind("integerValue", device, "mainOutMute");
        // One key drives both controls, but through different transformers, so button and knob can
        // be enabled under different conditions. For the knob this comes after the enabling above
        // and takes over from it.
        if (has(d, "guiDisable")) {
            BindingOptions o;
            o.transformerName = "SpeakerOutputEnableTransformer";
            mainOutputMuteButton->bind("enabled", device, "guiDisable", o);
            o.transformerName = "SpeakerOutputKnobEnableTransformer";
            if (mainOutputLevel) mainOutputLevel->bind("enabled", device, "guiDisable", o);
        }
    }
    struct Phone {
        // Key names, used both to ask whether the device has the feature and as the path to bind
        // to.
        const char *level, *mute;
        std::shared_ptr<OVRotaryKnobControl> knob;
        std::shared_ptr<ImageView> icon;
        std::shared_ptr<OVMuteButton> button;
    };
    for (const Phone& p : {Phone{"headPhone1Level", "headPhone1Mute", headphone1OutputLevel, headphone1OutIcon,
                                 headphone1OutputMuteButton},
                           Phone{"headPhone2Level", "headPhone2Mute", headphone2OutputLevel, headphone2OutIcon,
                                 headphone2OutputMuteButton}}) {
        if (p.button) {
            p.button->setHidden(!has(d, p.mute));
            p.button->setEnabled(has(d, p.mute));
            if (has(d, p.mute)) p.button->bind("integerValue", device, p.mute);
        }
        if (p.knob) {
            p.knob->setHidden(!has(d, p.level));
            p.knob->setEnabled(has(d, p.level));
        }
        if (p.icon) p.icon->setHidden(!has(d, p.level));
        // Without a level the knob has just been hidden and disabled, so it needs neither range
        // nor binding.
        if (!p.knob || !has(d, p.level)) continue;
        p.knob->setMinimumValue(Value(lo));
        p.knob->setMaximumValue(Value(hi));
        p.knob->bind("value", device, p.level, knob);
    }
}

// By now the pop-up's selectedIndex binding has moved the selection, so it is enough to bind the
// controls to whatever is selected. The sender is compared with this controller only and may be
// null.
void OVPeripheralViewController::selectDevice(Object* sender) {
    if (sender == this) return;
    clearKnobBindings();
    setKnobBindings();
}

// An option click on one mute button gives all three the state of the clicked cell: if it is on,
// each gets 1, whatever it showed before.
void OVPeripheralViewController::onButtonCellOptionClicked(OVGradientButtonCell& cell) {
    const long value = cell.on() ? 1 : 0;
    for (const auto& b : {mainOutputMuteButton, headphone1OutputMuteButton, headphone2OutputMuteButton})
        if (b) b->setIntegerValue(value);
}

// The device list, the selection and the pop-up's bindings are kept, so a later setDevices with
// the same devices enables and binds the controls again through setBindings.
void OVPeripheralViewController::disableControls() {
    // A knob set to its maximum sends its action: still bound, that would turn a device up to full
    // level. Nothing is bound until the next setKnobBindings.
    clearKnobBindings();
    if (devicePopup) devicePopup->setEnabled(false);
    for (const auto& b : {mainOutputMuteButton, headphone1OutputMuteButton, headphone2OutputMuteButton})
        if (b) b->setEnabled(false);
    for (const auto& k : {mainOutputLevel, headphone1OutputLevel, headphone2OutputLevel}) {
        if (!k) continue;
        k->setValue(k->maximumValue());
        k->setEnabled(false);
    }
}

bool OVPeripheralViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectDevice:") {
        selectDevice(sender);
        return true;
    }
    // These actions are claimed but need no work, since the bindings carry the control's value to
    // the device. Returning true keeps them from going on to the base class, which gets any other
    // name.
    if (action == "selectMainOutputMute:" || action == "selectHeadphone1OutputMute:" ||
        action == "selectHeadphone2OutputMute:" || action == "selectMainOutputLevel:" ||
        action == "selectHeadphone1OutputLevel:" || action == "selectHeadphone2OutputLevel:" ||
        action == "selectTalkbackMic:")
        return true;
    return OVViewController::performAction(action, sender);
}
