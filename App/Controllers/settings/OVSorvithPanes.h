// The card systems' Device Settings and System Setup panes: what each of the two hardware meter
// banks shows (a block of 8 channels of one kind, or one of the device's own meter sources), the
// interface-mode icon, the optical format of each card, the dither assignment, the converter
// type, the emulation and the system's VBus and data-source choice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Controllers/settings/OVMarquelPanes.h"
#include "platform/foundation/ValueTransformer.h"

namespace zarn::kit {
class ImageView;
class Matrix;
class PopUpButton;
class TextField;
}  // namespace zarn::kit

// A bank's "metersShowInput" (4 x block + code; codes analog out 0, analog in 1, digital out 2,
// digital in 3) as a row tag of the fixed layout (4 x kind + block; kinds analog in 0, analog out
// 1, digital in 2, digital out 3), and back. Values and tags outside 0-15 give 0.
class MeterBankValueTransformer : public zarn::kit::ValueTransformer {
public:
    static constexpr const char* kName = "SorvIO_32channelMeterBankTransformer";
    std::optional<zarn::kit::Value> transform(const zarn::kit::Value& value) const override;
    std::optional<zarn::kit::Value> reverse(const zarn::kit::Value& value) const override;
    bool allowsReverse() const override { return true; }
    long numChannels = 0;   // kept, not used
};

class OVDeviceMetersViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVDevice32ChannelMetersView";
    explicit OVDeviceMetersViewController(long numChannels);
    ~OVDeviceMetersViewController() override;

    // Rebuilds the rows (tags, titles, usable rows) and the bindings from the device.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device) override;
    // The rows from the device's own list of meter sources: one named row per source (as many
    // as the matrices have rows), tagged with its object ID.
    void populateMetersShowBasedOnIDs();
    void setBindings() override;
    void clearBindings() override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;
    long numChannels() const { return m_numChannels; }

    // Outlets.
    std::shared_ptr<zarn::kit::Matrix> meterBank1Matrix, meterBank2Matrix, LabelsMatrix;

private:
    void setUsableRows(size_t rows);
    long m_numChannels;
};

class OVDevice32ChannelMetersViewController : public OVDeviceMetersViewController {
public:
    OVDevice32ChannelMetersViewController() : OVDeviceMetersViewController(32) {}
};

// A model identifier as the name of its interface-mode image ("aimImageName" of the first device
// description naming that model); Nil for a model no description names.
class AudioSystemIconTransformer : public zarn::kit::ValueTransformer {
public:
    static constexpr const char* kName = "AudioSystemIconTransformer";
    AudioSystemIconTransformer();
    std::optional<zarn::kit::Value> transform(const zarn::kit::Value& value) const override;
    zarn::kit::Value::Array deviceDescriptions;
};

class OVDeviceAudioSystemViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVDeviceAudioSystemView";
    static constexpr const char* kToolTip = "Set Audio Interface Mode (AIM) from Sorvith I/O's front panel";
    OVDeviceAudioSystemViewController();
    ~OVDeviceAudioSystemViewController() override;
    void setBindings() override;
    void clearBindings() override;
    std::shared_ptr<zarn::kit::ImageView> audioSystemIcon;
};

// "ADAT/SMUX", "SPDIF" or "N/A" for a format index, for views that show a format as text.
class OpticalFormatIndexTransformer : public zarn::kit::ValueTransformer {
public:
    static constexpr const char* kName = "OpticalFormatIndexTransformer";
    std::optional<zarn::kit::Value> transform(const zarn::kit::Value& value) const override;
    std::optional<zarn::kit::Value> reverse(const zarn::kit::Value& value) const override;
    bool allowsReverse() const override { return true; }
};

class OVDeviceOpticalFormatViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVDeviceOpticalFormatView";
    OVDeviceOpticalFormatViewController();
    ~OVDeviceOpticalFormatViewController() override;
    // The first two owned devices are the cards.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device) override;
    // A card with an optical port fills the next slot ("Card 1", "Card 2"); the others are hidden.
    void setBindings() override;
    void clearBindings() override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    std::shared_ptr<zarn::kit::PopUpButton> card1OpticalFormatPopup, card2OpticalFormatPopup;
    std::shared_ptr<zarn::kit::TextField> card1OpticalFormatLabel, card2OpticalFormatLabel;
    zarn::kit::WeakRef<zarn::kit::Object> sorvithIOCard1, sorvithIOCard2;
};

class OVDeviceKV31HRViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVDeviceKV31HRView";
    ~OVDeviceKV31HRViewController() override;
    void setBindings() override;
    void clearBindings() override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;
    std::shared_ptr<zarn::kit::PopUpButton> kv31HRPopup;
};

// Holds its device; the pop-up works through what its view definition binds.
class OVDeviceVosk192EmulationViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVDeviceVosk192EmulationView";
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device) override { m_device = device; }
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;
    std::shared_ptr<zarn::kit::PopUpButton> vosk192EmulationPopup;
};

class OVDeviceSpecificTypeViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVDeviceSpecificTypeView";
    ~OVDeviceSpecificTypeViewController() override;
    // A converter's pop-up lists its two types; the device's type is selected and followed.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device) override;
    void setBindings() override;
    void clearBindings() override;
    // The chosen index is the device's type.
    void selectDeviceType(zarn::kit::PopUpButton& sender);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;
    std::shared_ptr<zarn::kit::PopUpButton> deviceSpecificTypePopUp;

private:
    void showType();
};

class OVSystemSorvithSetupViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVSystemSorvithSetupView";
    ~OVSystemSorvithSetupViewController() override;
    void setBindings() override;
    void clearBindings() override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;
    std::shared_ptr<zarn::kit::PopUpButton> vBusPopup, sorvithSourcePopup;
    std::shared_ptr<zarn::kit::TextField> sorvithSourceLabel;
};
