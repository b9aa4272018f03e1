// The Device Settings panes of the four-channel unit: what each of its touch keys A to D does, and
// what pushing its encoder does. A function code is the tag of a
// menu item of the pane's pop-up: a top-level item carries one itself, or holds a submenu whose
// items do; choosing writes the code to the device at once. The touch-menu refresh is shared with
// the other models' touch panes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Controllers/shared/OVViewController.h"

namespace zarn::kit {
class Button;
class PopUpButton;
}  // namespace zarn::kit

// Shows `code` on a touch pop-up: selects the top-level item tagged with it when there is one;
// titles each item that holds a submenu with the next base string; marks the submenu item tagged
// with it (only that one) and selects its group; then titles the selected group
// "<base> > <item>". Codes are unsigned 32-bit values.
void OVUpdateTouchPopUp(zarn::kit::PopUpButton& popup, uint32_t code, const std::vector<std::string>& baseStrings);

// The function code a touch or encoder action carries: the submenu item the user chose, else the
// pop-up's selected item; nullopt without either.
std::optional<uint32_t> OVChosenFunctionCode(const zarn::kit::PopUpButton& popup);

class OVTetrelTouchAssignmentViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "OVTetrelTouchAssignmentView";
    static constexpr size_t kKeys = 4;

    OVTetrelTouchAssignmentViewController();
    ~OVTetrelTouchAssignmentViewController() override;

    // Keeps the device (not retained), clears the bindings, binds when it is not null.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_device.lock(); }
    // Each key whose function the device has shows it (and follows its changes); a key without
    // one is left as the pane defines it, disabled.
    void setBindings() override;
    void clearBindings() override;
    void updateSpeakerSet(const std::shared_ptr<zarn::kit::Object>& device) { (void)device; }

    // Key k (0 = A): shows its current code.
    void updatePopUpButton(size_t key);
    // Key k's choice: the code (chosen submenu item, else selected item) becomes the key's current
    // code and is written to the device's TouchFunction<k+1>.
    void popupButtonSelected(size_t key, zarn::kit::PopUpButton& sender);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    const std::optional<uint32_t>& currentButtonTag(size_t key) const { return m_currentTags[key]; }
    const std::vector<std::string>& popUpBaseStrings() const { return m_popUpBaseStrings; }

    // Outlets: the pop-ups of keys A to D.
    std::array<std::shared_ptr<zarn::kit::PopUpButton>, kKeys> popUpButtons;

protected:
    // Another model's touch pane: the same keys and writes, its own group titles.
    explicit OVTetrelTouchAssignmentViewController(std::vector<std::string> baseStrings)
        : m_popUpBaseStrings(std::move(baseStrings)) {}

private:
    std::vector<std::string> m_popUpBaseStrings;
    std::array<std::optional<uint32_t>, kKeys> m_currentTags;
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
    std::vector<zarn::kit::ObservationToken> m_observations;
};

class OVTetrelEncoderAssignmentViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "OVTetrelEncoderAssignmentView";

    OVTetrelEncoderAssignmentViewController();
    ~OVTetrelEncoderAssignmentViewController() override;

    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_device.lock(); }
    // The device's encoder function shown (and followed); a lock box, where a view gives the pane
    // one, bound to "LockHomeScreen" (disabled without one). The unit's own pane view has none:
    // the home-screen pane beside it holds the box.
    void setBindings() override;
    void clearBindings() override;

    void updatePopUpButton();
    // A submenu item tagged 0 keeps the current code; a code is written only when there is one.
    void popupEncoderAssignmentButtonSelected(zarn::kit::PopUpButton& sender);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    const std::optional<uint32_t>& currentEncoderAssignmentTag() const { return m_currentTag; }

    // Outlets.
    std::shared_ptr<zarn::kit::PopUpButton> encoderPushAssignmentButton;
    std::shared_ptr<zarn::kit::Button> lockHomeScreenButton;

private:
    std::vector<std::string> m_popUpBaseStrings;
    std::optional<uint32_t> m_currentTag;
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
    std::vector<zarn::kit::ObservationToken> m_observations;
};
