/*
 * Shows function codes on pop-up menus and writes the user's choice back to the device. Codes
 * reach a pane from three sides: the first read in setBindings, the observers that report later
 * changes, and the pop-up's action. Each stores the code as the current tag and then refreshes the
 * pop-up through the shared OVUpdateTouchPopUp. No pop-up is bound directly, because a code may
 * sit in a submenu, which takes a search and a rewritten title to show.
 */
#include "App/Controllers/settings/OVTetrelPanes.h"

#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"

using namespace zarn::kit;

namespace {

// This table and the next run in parallel: index 1 pairs "TouchFunction2" with
// "popupButtonBSelected:", so both must keep the same order.
constexpr const char* kTouchKeys[OVTetrelTouchAssignmentViewController::kKeys] = {"TouchFunction1", "TouchFunction2",
                                                                                 "TouchFunction3", "TouchFunction4"};
constexpr const char* kTouchActions[OVTetrelTouchAssignmentViewController::kKeys] = {
    "popupButtonASelected:", "popupButtonBSelected:", "popupButtonCSelected:", "popupButtonDSelected:"};

// A function code as the device holds it: a number that fits 32 unsigned bits.
std::optional<uint32_t> codeOf(const Value& v) {
    // No number means that the device lacks the function, and the callers then disable the pop-up.
    if (!v.isNumber()) return std::nullopt;
    return v.unsignedIntValue();
}

}  // namespace

void OVUpdateTouchPopUp(PopUpButton& popup, uint32_t code, const std::vector<std::string>& baseStrings) {
    const auto& menu = popup.menu();
    if (!menu) return;
    const long top = menu->indexOfItemWithTag(long(code));
    if (top >= 0) popup.selectItemAtIndex(top);
    std::shared_ptr<MenuItem> marked;
    size_t group = 0;
    for (size_t i = 0; i < menu->numberOfItems(); ++i) {
        const auto item = menu->itemAtIndex(i);
        // Only items with a submenu use up a base string. With a plain item at index 0 and groups
        // at 1 and 2, the groups get strings 0 and 1.
        if (!item || !item->hasSubmenu()) continue;
        // Restores the plain title first; otherwise the suffix added below would pile up with each
        // refresh.
        if (group < baseStrings.size()) item->setTitle(baseStrings[group]);
        const auto& sub = *item->submenu();
        // When the code is absent this is -1, which no j equals, so each mark in the group is
        // switched off.
        const long found = sub.indexOfItemWithTag(long(code));
        for (size_t j = 0; j < sub.numberOfItems(); ++j)
            sub.itemAtIndex(j)->setState(long(j) == found ? MenuItem::On : MenuItem::Off);
        // A match in a submenu overrides the top-level selection made above, and a later group
        // overrides an earlier one.
        if (found >= 0) {
            popup.selectItemAtIndex(long(i));
            marked = sub.itemAtIndex(size_t(found));
        }
        ++group;
    }
    const auto selected = popup.selectedItem();
    // Done after the loop, which would otherwise reset the title. A group "Dim" with the marked
    // item "X" becomes "Dim > X".
    if (marked && selected && selected->hasSubmenu()) selected->setTitle(selected->title() + " > " + marked->title());
}

std::optional<uint32_t> OVChosenFunctionCode(const PopUpButton& popup) {
    // The submenu choice is asked first, because the selected item may still be a group, which
    // carries no code of its own.
    std::shared_ptr<MenuItem> item = popup.chosenSubmenuItem() ? popup.chosenSubmenuItem() : popup.selectedItem();
    // The range check comes before the narrowing cast: a tag of -1 would otherwise turn into
    // 4294967295.
    if (!item || item->hasSubmenu() || item->tag() < 0 || item->tag() > long(UINT32_MAX)) return std::nullopt;
    return uint32_t(item->tag());
}

// ---- touch keys -------------------------------------------------------------------------------------

OVTetrelTouchAssignmentViewController::OVTetrelTouchAssignmentViewController()
    : m_popUpBaseStrings{"Mute", "Dim", "Sum to Mono", "Engage Speaker Set"} {}

OVTetrelTouchAssignmentViewController::~OVTetrelTouchAssignmentViewController() { m_observations.clear(); }

void OVTetrelTouchAssignmentViewController::setDevice(const std::shared_ptr<Object>& device) {
    m_device = device;
    clearBindings();
    if (device) setBindings();
}

void OVTetrelTouchAssignmentViewController::setBindings() {
    auto device = m_device.lock();
    if (!device) return;
    for (size_t k = 0; k < kKeys; ++k) {
        const std::optional<uint32_t> code = codeOf(device->valueForKey(kTouchKeys[k]));
        if (popUpButtons[k]) popUpButtons[k]->setEnabled(code.has_value());
        if (!code) continue;
        m_currentTags[k] = code;
        updatePopUpButton(k);
        // A change made elsewhere (another client, a recalled setup) moves the key's pop-up.
        std::weak_ptr<Object> weak = shared_from_this();
        // The weak reference keeps the observer from holding the pane alive, and the key index is
        // captured by value because the loop variable moves on. A new value that is no number is
        // ignored.
        m_observations.push_back(device->observe(kTouchKeys[k], {}, [weak, k](const Change& c) {
            auto self = std::dynamic_pointer_cast<OVTetrelTouchAssignmentViewController>(weak.lock());
            if (!self) return;
            if (const auto code = codeOf(c.newValue)) {
                self->m_currentTags[k] = code;
                self->updatePopUpButton(k);
            }
        }));
    }
    updateSpeakerSet(device);
}

// The tokens are all there is to clear, since this pane binds no control.
void OVTetrelTouchAssignmentViewController::clearBindings() { m_observations.clear(); }

void OVTetrelTouchAssignmentViewController::updatePopUpButton(size_t key) {
    if (key >= kKeys || !popUpButtons[key] || !m_currentTags[key]) return;
    OVUpdateTouchPopUp(*popUpButtons[key], *m_currentTags[key], m_popUpBaseStrings);
}

void OVTetrelTouchAssignmentViewController::popupButtonSelected(size_t key, PopUpButton& sender) {
    if (key >= kKeys) return;
    const std::optional<uint32_t> code = OVChosenFunctionCode(sender);
    if (!code) return;
    // The tag is stored before the write, so an observer triggered by the write finds the same
    // code and merely repeats the refresh. The pop-up is refreshed even if the device has gone.
    m_currentTags[key] = code;
    if (auto device = m_device.lock()) device->setValue(kTouchKeys[key], Value(*code));
    updatePopUpButton(key);
}

bool OVTetrelTouchAssignmentViewController::performAction(std::string_view action, Object* sender) {
    for (size_t k = 0; k < kKeys; ++k) {
        if (action != kTouchActions[k]) continue;
        // The action counts as handled even when the sender is not a pop-up.
        if (auto* popup = dynamic_cast<PopUpButton*>(sender)) popupButtonSelected(k, *popup);
        return true;
    }
    return OVViewController::performAction(action, sender);
}

// ---- encoder ---------------------------------------------------------------------------------------

OVTetrelEncoderAssignmentViewController::OVTetrelEncoderAssignmentViewController() : m_popUpBaseStrings{"Mute"} {}

OVTetrelEncoderAssignmentViewController::~OVTetrelEncoderAssignmentViewController() {
    OVTetrelEncoderAssignmentViewController::clearBindings();
}

void OVTetrelEncoderAssignmentViewController::setDevice(const std::shared_ptr<Object>& device) {
    m_device = device;
    clearBindings();
    if (device) setBindings();
}

void OVTetrelEncoderAssignmentViewController::setBindings() {
    auto device = m_device.lock();
    if (!device) return;
    const std::optional<uint32_t> code = codeOf(device->valueForKey("EncoderPushFunction"));
    if (encoderPushAssignmentButton) encoderPushAssignmentButton->setEnabled(code.has_value());
    if (code) {
        // Must be stored before the refresh, which reads the code from this member.
        m_currentTag = code;
        updatePopUpButton();
        std::weak_ptr<Object> weak = shared_from_this();
        m_observations.push_back(device->observe("EncoderPushFunction", {}, [weak](const Change& c) {
            auto self = std::dynamic_pointer_cast<OVTetrelEncoderAssignmentViewController>(weak.lock());
            if (!self) return;
            if (const auto code = codeOf(c.newValue)) {
                self->m_currentTag = code;
                self->updatePopUpButton();
            }
        }));
    }
    if (lockHomeScreenButton) {
        const bool hasLock = !device->valueForKey("LockHomeScreen").isNilOrNull();
        lockHomeScreenButton->setEnabled(hasLock);
        if (hasLock) lockHomeScreenButton->bind("value", device, "LockHomeScreen");
    }
}

void OVTetrelEncoderAssignmentViewController::clearBindings() {
    m_observations.clear();
    if (lockHomeScreenButton) lockHomeScreenButton->unbind("value");
}

void OVTetrelEncoderAssignmentViewController::updatePopUpButton() {
    // Code 0 is no function of the encoder: the pop-up stays as it is.
    if (!encoderPushAssignmentButton || !m_currentTag || *m_currentTag == 0) return;
    OVUpdateTouchPopUp(*encoderPushAssignmentButton, *m_currentTag, m_popUpBaseStrings);
}

void OVTetrelEncoderAssignmentViewController::popupEncoderAssignmentButtonSelected(PopUpButton& sender) {
    // A submenu choice is handled apart from OVChosenFunctionCode so that tag 0 can mean no
    // change. With current code 5, choosing a submenu item tagged 0 leaves 5, while one tagged 7
    // makes it 7. The other branch runs only when no submenu item was chosen.
    if (const auto& item = sender.chosenSubmenuItem()) {
        // A submenu item tagged 0 keeps the current function.
        if (item->tag() > 0 && item->tag() <= long(UINT32_MAX)) m_currentTag = uint32_t(item->tag());
    } else if (const std::optional<uint32_t> code = OVChosenFunctionCode(sender)) {
        m_currentTag = code;
    }
    // No function known yet: nothing to write.
    if (!m_currentTag) return;
    // A kept code is written again too, and the refresh then returns the pop-up to the item for
    // that code, unless it is 0.
    if (auto device = m_device.lock()) device->setValue("EncoderPushFunction", Value(*m_currentTag));
    updatePopUpButton();
}

bool OVTetrelEncoderAssignmentViewController::performAction(std::string_view action, Object* sender) {
    if (action == "popupEncoderAssignmentButtonSelected:") {
        if (auto* popup = dynamic_cast<PopUpButton*>(sender)) popupEncoderAssignmentButtonSelected(*popup);
        return true;
    }
    if (action == "selectLockHomeScreen:") return true;  // the binding writes the box's state
    return OVViewController::performAction(action, sender);
}
