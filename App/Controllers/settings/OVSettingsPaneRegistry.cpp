/*
 * Keeps one map from slot name to factory and makes settings panes from it on request. The
 * built-in panes are registered lazily: registering, making and asking for a slot each make sure
 * of them first, so callers need no set-up call. A later registration for the same slot replaces
 * the earlier one, and each call to make runs the factory again instead of sharing a pane. The map
 * and its flag are plain statics without a lock, so use belongs on one thread.
 */
#include "App/Controllers/settings/OVSettingsPaneRegistry.h"

#include "App/Controllers/settings/OVBinorPanes.h"
#include "App/Controllers/settings/OVCardSystemPanes.h"
#include "App/Controllers/settings/OVInsertLabelViewController.h"
#include "App/Controllers/settings/OVMarquelPanes.h"
#include "App/Controllers/settings/OVSorvithPanes.h"
#include "App/Controllers/settings/OVSystemClockingViewController.h"
#include "App/Controllers/settings/OVSystemMetersViewController.h"
#include "App/Controllers/settings/OVSystemPanes.h"
#include "App/Controllers/settings/OVTetrelPanes.h"

namespace {
// A static inside a function is initialised at its first use, so registration also works from
// another file's static initialisers, whatever their order.
bool& builtInsRegistered() {
    static bool done = false;
    return done;
}
}  // namespace

std::map<std::string, OVSettingsPaneRegistry::Factory>& OVSettingsPaneRegistry::factories() {
    static std::map<std::string, Factory> f;
    return f;
}

// The panes this program has, by the slots of the two rows. Another model's pane is one line more.
void OVSettingsPaneRegistry::registerBuiltInPanes() {
    // Running the list twice would overwrite factories that callers have put in since.
    if (builtInsRegistered()) return;
    // Raised before the first registration, because registerController goes through registerPane,
    // which calls this function again; raised afterwards, the two would recurse without end.
    builtInsRegistered() = true;
    // Device Settings.
    registerController<OVDevicePeripheralPrefixViewController>("peripheralPrefix");
    registerController<OVTetrelTouchAssignmentViewController>("tetrelTouchControls");
    registerController<OVTetrelEncoderAssignmentViewController>("tetrelEncoderControls");
    registerController<OVDeviceLockHomeViewController>("deviceLockHomeViewControl");
    registerController<OVBinorIITouchAssignmentViewController>("binor2TouchControls");
    registerController<OVDeviceBinorSettingsViewController>("binorSettings");
    registerController<OVDeviceMarquelSettingsViewController>("marquelSettings");
    registerController<OVMarquel2TouchAssignmentViewController>("marquel2TouchControls");
    registerController<OVMarquel2TalkbackSettingViewController>("marquel2TalkbackSettingControls");
    registerController<OVMarquel2OpticalFormatViewController>("marquel2OpticalFormatControls");
    registerController<OVMarquel2WordClockTerminationViewController>("marquel2WordClockTerminationControls");
    registerController<OVUnaroChannelFormatSelectionViewController>("unaroChannelSelection");
    registerController<OVInsertLabelViewController>("insertLabels");
    registerController<OVDeviceAudioSystemViewController>("audioSystem");
    registerController<OVDevice32ChannelMetersViewController>("meters");
    registerController<OVDeviceOpticalFormatViewController>("opticalFormat");
    registerController<OVDeviceKV31HRViewController>("kv31HR");
    registerController<OVDeviceVosk192EmulationViewController>("vosk192Emulation");
    registerController<OVDeviceSpecificTypeViewController>("deviceSpecificTypeController");
    // System Setup.
    registerController<OVSystemClockingViewController>("clocking");
    registerController<OVSystemMetersViewController>("metersControl");
    registerController<OVSystemKeyboardVolumeControlViewController>("keyboardVolumeControl");
    registerController<OVSystemSorvithSetupViewController>("sorvithSetup");
}

// The built-ins go in first. Otherwise their later lazy registration would overwrite the caller's
// factory, or bring back a slot removed with a null one.
void OVSettingsPaneRegistry::registerPane(const std::string& slot, Factory factory) {
    registerBuiltInPanes();
    if (factory)
        factories()[slot] = std::move(factory);
    else
        factories().erase(slot);
}

std::optional<OVSettingsPane> OVSettingsPaneRegistry::make(const std::string& slot) {
    registerBuiltInPanes();
    auto it = factories().find(slot);
    if (it == factories().end() || !it->second) return std::nullopt;
    OVSettingsPane pane = it->second();
    // A pane without a controller counts as no pane, so callers may use the controller of a
    // returned pane unchecked, as addPane does.
    if (!pane.controller) return std::nullopt;
    return pane;
}

// Looks up the key only and makes nothing, so true does not promise a pane: make still returns
// nullopt if the factory yields no controller.
bool OVSettingsPaneRegistry::hasFactory(const std::string& slot) {
    registerBuiltInPanes();
    return factories().count(slot) != 0;
}

void OVSettingsPaneRegistry::resetForTesting() {
    factories().clear();
    // With the flag left up, the next call would return at once and the cleared map would stay
    // empty.
    builtInsRegistered() = false;
    registerBuiltInPanes();
}
