// The application delegate's per-model rules: which tabs a device shows and which panes of the
// Device Settings (tab 2) and System Setup (tab 7) tabs it gets, from the device descriptions
// ("deviceDescriptionsZarn.plist"), and the peripheral devices of a card system. The utility
// class methods (OVUtilities) keep their own, older rules beside these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Value.h"

namespace zarn::kit {
class Object;
}

namespace zarn::model {

// Main thread (the rules read model objects by key).
class OVDeviceRules {
public:
    using ObjectRef = std::shared_ptr<kit::Object>;
    using Objects = std::vector<ObjectRef>;

    // Segments of the Device Settings tab (0-12) and the System Setup tab (0-3).
    enum DeviceSettingsSegment : int32_t {
        kPeripheralPrefix = 0,
        kAudioInterfaceMode = 1,
        kMeters = 2,
        kOpticalFormat = 3,
        kKV31HR = 4,
        kTesmorHD = 5,
        kBinorTouch = 6,
        kUnaroChannelSelection = 7,
        kBinorSettings = 8,
        kMarquelSettings = 9,
        kInsertLabels = 10,
        kTetrel = 11,
        kMarquel2 = 12,
    };
    enum SystemSetupSegment : int32_t {
        kClocking = 0,
        kSystemMeters = 1,
        kKeyboardVolumeControl = 2,
        kSorvithSystem = 3,
    };

    // A device model with a description whose tab entry evaluates true, else any object it owns
    // that supports the tab (depth first, in owned order). No description, an empty one or an
    // absent or empty entry lets the owned objects decide; a tab outside 0-7 is false.
    static bool tabIsSupported(const kit::Value::Array& descriptions, int32_t tab, const ObjectRef& object);
    // The segment table of the two settings tabs; false for any other tab or segment, for an
    // object that is no device model, and for a device without a (non-empty) description. Owned
    // objects are not asked.
    static bool doesDeviceSupportSegment(const kit::Value::Array& descriptions, const ObjectRef& device,
                                         int32_t segment, int32_t tab);
    // For the card systems' driver models the device models three levels below the device, in
    // owned order; for any other device the device alone; empty for none.
    static Objects peripheralDevices(const ObjectRef& device);

    // What the views ask, "the application's delegate": the running delegate answers through the
    // query it sets; without one the rules run over the bundle's descriptions.
    using SegmentQuery = std::function<bool(const ObjectRef& device, int32_t segment, int32_t tab)>;
    static void setSegmentQuery(SegmentQuery query);
    static bool doesDeviceSupportSegmentOnTab(const ObjectRef& device, int32_t segment, int32_t tab);
};

}  // namespace zarn::model
