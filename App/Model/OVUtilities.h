// Class methods used throughout the control panel: string and channel-name helpers, stereo pair
// names, boolean and integer user preferences, selection of devices by system and routing device,
// device UID strings, and the per-model tests of which tabs and settings segments a device shows.
// Fonts, modifier keys and scrolling, which need the drawing kit, are in App/controls/OVUtilitiesViews.h.
#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::kit {
class Object;
class UserDefaults;
}  // namespace zarn::kit

namespace zarn::model {

// Main thread (the device methods read model objects). Device models are the objects of entity
// "Device"; their `systemDevice`, `routingDevice` and `ownedObjects` are read by key.
class OVUtilities {
public:
    using ObjectRef = std::shared_ptr<kit::Object>;
    using Objects = std::vector<ObjectRef>;

    // Tab IDs of the main window.
    enum Tab : int32_t {
        kTabInput = 0,
        kTabOutput = 1,
        kTabDeviceSettings = 2,
        kTabStandaloneRouting = 3,
        kTabInputRouting = 4,
        kTabOutputRouting = 5,
        kTabMixer = 6,
        kTabSystemSetup = 7,
    };

    // ---- strings (characters are Unicode code points of UTF-8 text) ----
    // True when `string` holds any one of `characters`.
    static bool isCharacterInString(std::string_view characters, std::string_view string);
    static bool isStringEmpty(std::optional<std::string_view> string);
    // True when the last character of `string` is `character`; false for an empty string.
    static bool stringEndsWithCharacter(std::string_view string, std::string_view character);
    // `string` without the characters outside `legal` at both ends (inner ones stay).
    static std::string stringByTrimmingIllegalCharacters(std::string_view string, std::string_view legal);

    // ---- channel names: [one-character prefix] function words... number ----
    static std::string getChannelNameWithoutPrefix(std::string_view name);
    static std::string getPrefixForChannelName(std::string_view name);
    static std::string getFunctionForChannelName(std::string_view name);
    static std::string getChannelNumberForChannelName(std::string_view name);
    // "A Analog 1" + "A Analog 2" -> "A Analog 1/2"; "Analog 7" + "Digital 8" -> "Analog 7/Digital 8".
    static std::string getStereoNameForLeftChannel(std::string_view left, std::string_view right);
    static std::string getStereoNameWithoutPrefixForLeftChannel(std::string_view left, std::string_view right);

    // ---- user preferences; a null defaults object: setters do nothing, getters answer the default ----
    // A key without a value (stored or registered) is only registered for this process; a key with
    // one is stored. Then the defaults are written.
    static void setBooleanUserPreference(std::string_view key, bool value, kit::UserDefaults* defaults);
    static bool getBooleanUserPreference(std::string_view key, bool fallback, kit::UserDefaults* defaults);
    static void setIntegerUserPreference(std::string_view key, int64_t value, kit::UserDefaults* defaults);
    static int64_t getIntegerUserPreference(std::string_view key, int64_t fallback, kit::UserDefaults* defaults);

    // ---- devices ----
    static bool isDeviceModel(const ObjectRef& object);
    // Distinct system (routing) devices of `devices`, in order of first appearance; nullopt for an
    // empty list.
    static std::optional<Objects> getSystemDevices(const Objects& devices);
    static std::optional<Objects> getRoutingDevices(const Objects& devices);
    // The devices of `selection` whose system (routing) device is that very object, in selection
    // order; nullopt without a device or with an empty selection.
    static std::optional<Objects> getDevicesForSystem(const ObjectRef& system, const Objects& selection);
    static std::optional<Objects> getDevicesForRouting(const ObjectRef& routing, const Objects& selection);
    // For a card ("Sorvith 64 Card", "Sorvith Mobile Card", "Sorvith 64Voltbrig Card"): the device
    // models two levels below it, in tree order; for any other device: the device alone.
    static Objects getPeripheralDevicesForRoutingDevice(const ObjectRef& device);

    // "deviceDescriptionsZarn.plist" of the main bundle, or nullopt.
    static std::optional<kit::Value::Array> getDeviceDescriptions();
    // Tests: descriptions to use instead of the bundle's (nullopt: the bundle's again).
    static void setDeviceDescriptionsForTesting(std::optional<kit::Value::Array> descriptions);

    static bool deviceIsHiddenInBrevant(const ObjectRef& device);
    static bool tabIsSupportedByDevice(int32_t tab, const ObjectRef& device);
    static bool isTabSupportedByAnyDevices(int32_t tab, const Objects& devices);
    static bool doesDeviceSupportSegmentOnTab(const ObjectRef& device, int32_t segment, int32_t tab);

    // One string per object owned by `root`: the concatenated `deviceUID`s of that subtree's device
    // models, depth first. Empty without a root.
    static std::vector<std::string> getCurrentDeviceUIDStrings(const ObjectRef& root);
    static void appendDeviceUID(const ObjectRef& object, std::string& string);
};

}  // namespace zarn::model
