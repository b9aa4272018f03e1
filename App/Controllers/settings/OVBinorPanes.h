// The Device Settings panes of the two-channel unit: what its left and right touch keys do (menus
// built from the option lists the device publishes: top-level choices, and submenus of choices
// under a top-level entry), and its meter, overload-hold and microphone-gain modes with the four
// boxes that edit its one packed mute-behaviour word.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Controllers/shared/OVViewController.h"
#include "platform/foundation/ValueTransformer.h"

namespace zarn::kit {
class Button;
class PopUpButton;
}  // namespace zarn::kit

// Builds a touch pop-up from option records {"audioObjectID", "name", "level"}: level 1 is a
// top-level choice, level 2 a choice in the submenu of the latest top-level one. A top-level
// choice without a submenu carries its option's ID as its tag (the low 32 bits, unsigned) and
// sends `action` to `target`; one with a submenu is a group (tag -1) whose items do. Records of
// other levels, and level-2 records before any level-1 one, are left out. Returns the top-level
// titles (the base strings of the refresh).
std::vector<std::string> OVBuildTouchOptionsPopUp(zarn::kit::PopUpButton& popup, const zarn::kit::Value& options,
                                                  const std::shared_ptr<zarn::kit::Object>& target,
                                                  const std::string& action);

// Shows `tag` on a touch pop-up built as above: the top-level item with it is selected and every
// item titled with its base string; else the submenu item with it is marked (only it), its group
// selected and titled "<base> > <item>". A tag found nowhere leaves the pop-up as it is.
void OVUpdateOptionsPopUp(zarn::kit::PopUpButton& popup, uint32_t tag, const std::vector<std::string>& baseStrings);

class OVBinorIITouchAssignmentViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "OVBinorIITouchAssignmentView";

    OVBinorIITouchAssignmentViewController() = default;
    ~OVBinorIITouchAssignmentViewController() override;

    // Keeps the device (not retained). With option lists, rebuilds both menus (the right key's
    // from its own list when the device has one, else from the left key's) and shows both keys'
    // choices, following their changes; without, the menus stay as they were.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_device.lock(); }
    void clearBindings() override;

    void setCurrentLeftTag(std::optional<uint32_t> tag) { m_currentTags[0] = tag; }
    void setCurrentRightTag(std::optional<uint32_t> tag) { m_currentTags[1] = tag; }
    const std::optional<uint32_t>& currentLeftTag() const { return m_currentTags[0]; }
    const std::optional<uint32_t>& currentRightTag() const { return m_currentTags[1]; }
    void updateLeftPopUp() { updatePopUp(0); }
    void updateRightPopUp() { updatePopUp(1); }
    // The left key's top-level titles (the right key's are kept beside them).
    const std::vector<std::string>& popUpBaseStrings() const { return m_baseStrings[0]; }

    // The choice of key 0 (left) or 1 (right): its ID is written to TouchLeftID / TouchRightID.
    void itemSelected(size_t key, uint32_t tag);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlets.
    std::shared_ptr<zarn::kit::PopUpButton> leftPopUpButton;
    std::shared_ptr<zarn::kit::PopUpButton> rightPopUpButton;

private:
    void updatePopUp(size_t key);
    const std::shared_ptr<zarn::kit::PopUpButton>& popUp(size_t key) const {
        return key == 0 ? leftPopUpButton : rightPopUpButton;
    }

    std::array<std::vector<std::string>, 2> m_baseStrings;
    std::array<std::optional<uint32_t>, 2> m_currentTags;
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
    std::vector<zarn::kit::ObservationToken> m_observations;
};

// One byte of the mute-behaviour word as a box's state. The four transformers of one pane share
// that pane's copy of its device's word, refreshed by each forward transformation, so a click
// writes back the device's own other three bytes.
class BinorMuteStateControlTransformerBase : public zarn::kit::ValueTransformer {
public:
    BinorMuteStateControlTransformerBase(unsigned byte, std::shared_ptr<uint32_t> word)
        : m_shift(8 * byte), m_word(std::move(word)) {}
    std::optional<zarn::kit::Value> transform(const zarn::kit::Value& value) const override;
    std::optional<zarn::kit::Value> reverse(const zarn::kit::Value& value) const override;
    bool allowsReverse() const override { return true; }

private:
    unsigned m_shift;
    std::shared_ptr<uint32_t> m_word;
};

class OVDeviceBinorSettingsViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "OVDeviceBinorSettingsView";
    // The boxes' transformers, by byte 0 to 3.
    static constexpr const char* kMuteTransformerNames[4] = {
        "BinorMuteStateControlTransformerSpeakerMuteWhenMuteIsEngaged",
        "BinorMuteStateControlTransformerHeadphoneMuteWhenMuteIsEngaged",
        "BinorMuteStateControlTransformerSpeakerMuteWhenMuteIsNotEngaged",
        "BinorMuteStateControlTransformerHeadphoneMuteWhenMuteIsNotEngaged"};

    OVDeviceBinorSettingsViewController();
    ~OVDeviceBinorSettingsViewController() override;

    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_device.lock(); }
    // Each control bound only when the device has its key.
    void setBindings() override;
    void clearBindings() override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlets.
    std::shared_ptr<zarn::kit::PopUpButton> meterDisplayMode, overHoldMode, micGainMode;
    std::shared_ptr<zarn::kit::Button> speakerMuteWhenOutMuteIsEngated, headphoneMuteWhenOutMuteIsEngated,
        speakerMuteWhenOutMuteIsNotEngated, headphoneMuteWhenOutMuteIsNotEngated;

private:
    std::array<std::shared_ptr<zarn::kit::Button>, 4> muteBoxes() const {
        return {speakerMuteWhenOutMuteIsEngated, headphoneMuteWhenOutMuteIsEngated,
                speakerMuteWhenOutMuteIsNotEngated, headphoneMuteWhenOutMuteIsNotEngated};
    }

    std::shared_ptr<uint32_t> m_muteWord = std::make_shared<uint32_t>(0);
    std::array<std::shared_ptr<const BinorMuteStateControlTransformerBase>, 4> m_muteTransformers;
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
};
