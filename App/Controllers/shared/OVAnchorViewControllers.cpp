/*
 * Fills the headers of a row from a device model that the controllers hold weakly, and turns
 * clicks in them into notifications. Setting a device looks up its description by "modelUID", and
 * picture and text come from that; live values such as the name, the identify state and the mixer
 * arrive through bindings instead. Clicks come in through performAction, where a derived class
 * takes its own actions first and passes the rest to the base. The methods test their outlets for
 * null, so a view may lack some of them. The view classes at the end paint plain grey backgrounds.
 */
#include "App/Controllers/shared/OVAnchorViewControllers.h"

#include <cstring>

#include "App/Model/OVUtilities.h"
#include "App/controls/OVBox.h"
#include "App/controls/OVIdentifyButton.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Predicate.h"

using namespace zarn::kit;

// The const_cast is there because view() is called on a non-const controller; the result is null
// when the view is of another class.
std::shared_ptr<OVAnchorSegmentView> OVAnchorViewController::anchorView() const {
    return std::dynamic_pointer_cast<OVAnchorSegmentView>(const_cast<OVAnchorViewController*>(this)->view());
}

void OVAnchorViewController::showResetButton(bool show) {
    if (!resetButton) return;
    resetButton->setHidden(!show);
    resetButton->setEnabled(show);
}

void OVAnchorViewController::showSubLabel(bool show) {
    if (subLabel) subLabel->setHidden(!show);
    refreshSubLabelBox();
}

void OVAnchorViewController::setAnchorSubLabel(const std::string& text) {
    if (subLabel) subLabel->setStringValue(text);
    refreshSubLabelBox();
}

// Run after each change to the sub-label or the chooser made in this class, because the box keeps
// no state of its own. A shown label with empty text and a hidden chooser hide the box; the same
// label with "A" in it shows the box.
void OVAnchorViewController::refreshSubLabelBox() {
    if (!subLabelBox) return;
    // The box frames what is shown in it: a label with text, or the mixer chooser.
    const bool label = subLabel && !subLabel->isHidden() && !subLabel->stringValue().empty();
    const bool chooser = subSelector && !subSelector->isHidden();
    subLabelBox->setHidden(!label && !chooser);
}

std::optional<Dict> OVAnchorViewController::descriptionFor(const std::shared_ptr<Object>& device) {
    if (!device) return std::nullopt;
    const Value uid = device->valueForKey("modelUID");
    // A model without a string "modelUID" ends here, so a missing uid is never compared with the
    // entries.
    if (!uid.isString()) return std::nullopt;
    // Read afresh: a description file replaced while the panel runs is seen by the next row.
    const auto all = zarn::model::OVUtilities::getDeviceDescriptions();
    if (!all) return std::nullopt;
    const Predicate match = Predicate::parse("(modelUID == %@)", {uid});
    for (const Value& entry : *all)
        if (entry.isDict() && match.evaluate(entry.asDict())) return entry.asDict();
    return std::nullopt;
}

Image OVAnchorViewController::anchorImageFor(const Dict& description) {
    const Value name = description.get("imageName");
    if (!name.isString() || name.asString().empty()) return Image();
    const Value type = description.get("imageType");
    // With "imageName" "Unit" and "imageType" "png" this gives "Unit_Anchor.png"; without a type
    // the name stays "Unit_Anchor".
    std::string file = name.asString() + "_Anchor";
    if (type.isString() && !type.asString().empty()) file += "." + type.asString();
    return Image::named(file);
}

bool OVAnchorViewController::isResetButtonShown() const { return resetButton && !resetButton->isHidden(); }

bool OVAnchorViewController::isSubLabelShown() const { return subLabel && !subLabel->isHidden(); }

void OVAnchorViewController::setMixerSubSelector(const Value& block) {
    // Anything but bytes leaves the present items alone, while an empty block goes on and empties
    // the chooser.
    if (!subSelector || !block.isBytes()) return;
    subSelector->removeAllItems();
    const auto& b = block.asBytes();
    // Bytes left over after the last whole index are ignored: 10 bytes give 2 items.
    const size_t n = b.size() / 4;
    for (size_t i = 0; i < n; ++i) {
        uint32_t index = 0;
        // Copied rather than read through a cast pointer, since the bytes need not be aligned for
        // a uint32_t; the index is taken in the machine's own byte order.
        std::memcpy(&index, b.data() + 4 * i, 4);
        // Indexes 0 and 3 become "Mixer 1" and "Mixer 4". Widening to 64 bits before adding 1
        // keeps the largest 32-bit index from wrapping round to 0.
        subSelector->addItemWithTitle(n == 1 && titlesSingleMixerPlainly() ? std::string("Mixer")
                                                                           : "Mixer " + std::to_string(uint64_t(index) + 1));
        // The tag holds the zero-based index, not the number in the title: "Mixer 4" carries 3.
        // The selection notice and the "mixerID" binding both work with this tag.
        subSelector->itemAtIndex(long(i))->setTag(long(index));
    }
}

// The sub-label is hidden for either value of `show`, so after a call with false both are hidden
// until showSubLabel(true) is called.
void OVAnchorViewController::showSubSelector(bool show) {
    if (subLabel) subLabel->setHidden(true);
    if (subSelector) {
        subSelector->setEnabled(show);
        subSelector->setHidden(!show);
    }
    refreshSubLabelBox();
}

// The result says whether the action was recognised, not whether anything was posted: a
// "selectMixer:" from another kind of sender, or with no item selected, returns true and sends no
// notice.
bool OVAnchorViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectMixer:") {
        auto* popup = dynamic_cast<PopUpButton*>(sender);
        if (!popup || !popup->selectedItem()) return true;
        Dict info;
        info.set("CurrentMixerIndex", Value(popup->selectedItem()->tag()));
        // anchoredModel() locks the weak reference at this moment, so the notice names the model
        // held now, not the one held when the chooser was filled.
        NotificationCenter::defaultCenter().post(kOVAnchorSegmentViewMixerSelected, Value(anchoredModel()), info);
        return true;
    }
    if (action != "onResetButtonClicked:") return false;
    NotificationCenter::defaultCenter().post(kOVAnchorSegmentViewResetButtonClicked, Value(anchoredModel()));
    return true;
}

void OVAnchorDeviceViewController::setDevice(const std::shared_ptr<Object>& device) {
    // Old bindings go before the new device is stored. This also drops the chooser's
    // "selectedTag", which setBindings does not restore, so showSubSelector(true) has to be called
    // again after a change of device.
    clearBindings();
    m_device = device;
    if (!device) return;
    // Must follow the assignment of m_device, because setBindings reads the device back through
    // device().
    setBindings();
    // Without a description (or its picture) the picture stays as loaded.
    if (const auto description = descriptionFor(device); description && deviceImage) {
        deviceImage->setImageScaling(ImageScaling::ProportionallyDown);
        deviceImage->setImage(anchorImageFor(*description));
    }
}

void OVAnchorDeviceViewController::showSystemIcon(bool show) {
    if (deviceImage) deviceImage->setHidden(!show);
    if (identificationButton) identificationButton->setHidden(!show);
}

void OVAnchorDeviceViewController::setBindings() {
    auto d = device();
    if (!d) return;
    if (identificationButton) {
        // Looked at once, when binding: if "identify" gets a value later, the button stays
        // disabled until setBindings runs again.
        const bool hasIdentify = !d->valueForKey("identify").isNilOrNull();
        identificationButton->setEnabled(hasIdentify);
        if (hasIdentify) identificationButton->bind("buttonState", d, "identify");
        identificationButton->bind("devicePrefix", d, "prefix");
    }
    if (deviceLabel) deviceLabel->bind("value", d, "name");
}

// Binding pushes the current "mixerID" at once, so fill the chooser with setMixerSubSelector
// first, or there is no item with that tag to select. Hiding the chooser leaves the binding in
// place; clearBindings removes it.
void OVAnchorDeviceViewController::showSubSelector(bool show) {
    OVAnchorViewController::showSubSelector(show);
    auto d = device();
    if (show && subSelector && d) subSelector->bind("selectedTag", d, "mixerID");
}

void OVAnchorDeviceViewController::clearBindings() {
    if (subSelector) subSelector->unbind("selectedTag");
    if (identificationButton) {
        identificationButton->unbind("buttonState");
        identificationButton->unbind("devicePrefix");
    }
    if (deviceLabel) deviceLabel->unbind("value");
}

void OVAnchorDeviceViewController::selectIdentification() {
    auto d = device();
    if (!d || d->valueForKey("identify").isNilOrNull()) return;
    // Written through the model's key rather than to the button, which follows by its binding. The
    // write comes before the notice, so observers already read the new state.
    d->setValue("identify", Value(!d->valueForKey("identify").boolValue()));
    NotificationCenter::defaultCenter().post("ovIdentifyClicked", Value(d));
}

bool OVAnchorDeviceViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectIdentification:") {
        selectIdentification();
        return true;
    }
    return OVAnchorViewController::performAction(action, sender);
}

// The model is stored even when it has no description, so later notices carry it while the picture
// and label stay as they were.
void OVAnchorSystemViewController::setSystemDevice(const std::shared_ptr<Object>& device) {
    m_device = device;
    const auto description = descriptionFor(device);
    if (!description) return;
    if (systemImage) {
        systemImage->setImageScaling(ImageScaling::ProportionallyDown);
        systemImage->setImage(anchorImageFor(*description));
    }
    const Value name = description->get("name");
    if (systemLabel && name.isString()) systemLabel->setStringValue(name.asString());
}

// Call this after setSystemDevice, which writes the model's name into the same label. A device
// without a name leaves that text standing.
void OVAnchorSystemViewController::showDeviceName(const std::shared_ptr<Object>& device) {
    if (!systemLabel || !device || device->valueForKey("name").isNilOrNull()) return;
    systemLabel->bind("value", device, "name");
}

void OVAnchorSystemViewController::clearBindings() {
    if (systemLabel) systemLabel->unbind("value");
    OVAnchorViewController::clearBindings();
}

void OVAnchorSystemViewController::showResetButton(bool show) {
    if (resetButton) resetButton->setHidden(!show);
}

void OVAnchorSystemViewController::showSystemIcon(bool show) {
    if (systemImage) systemImage->setHidden(!show);
    if (systemLabel) systemLabel->setHidden(!show);
}

// ---- backgrounds -------------------------------------------------------------------------------

OVAnchorTabView::OVAnchorTabView(Rect frame) : View(frame) {}

Color OVAnchorTabView::backgroundColor() const {
    // Made on first use: the grey comes from a virtual method.
    if (!m_color) m_color = Color::gray8(backgroundColorComponent());
    return *m_color;
}

// Fills the whole bounds whatever part is dirty; save and restore keep the fill colour from
// reaching later drawing.
void OVAnchorTabView::drawRect(const Rect&) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    g->save();
    g->setFillColor(backgroundColor());
    g->fillRect(bounds());
    g->restore();
}

void OVAnchorSynchronizedScrollView::awakeFromNib() {
    OVSynchronizedScrollView::awakeFromNib();
    // Set after the base class has woken, so this grey replaces any background set there.
    setBackgroundColor(Color::gray8(kBackgroundComponent));
}

void OVMixerFlippedView::drawRect(const Rect&) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    g->save();
    g->setFillColor(Color::gray8(kBackgroundComponent));
    g->fillRect(bounds());
    g->restore();
}
