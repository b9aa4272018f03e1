// The agent's model variant: its schema, its device model and the rules it installs.
#include "agent/Model/AgentModel.h"

#include "App/Model/OVAudioModelHardware.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/Model/OVAudioModelVariant.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "agent/AgentServices.h"
#include "agent/MidiDevices.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlistFile.h"
#include "platform/system/Paths.h"

#include <unistd.h>

#include <cstdio>

using zarn::kit::Log;
using zarn::kit::Value;
namespace hw = zarn::model::hw;

namespace traymate {

namespace {

// The card systems whose first start shows the one-time panel.
bool isCardSystem(const std::string& uid) {
    // The match is on the whole model UID, so a variant such as the Voltbrig one needs an entry of
    // its own; a UID that merely begins like one of these gets no panel.
    for (const char* s : {"com_orvanesonic_driver_Sorvith64:Sorvith64", "com_orvanesonic_driver_SorvithMobile:SorvithMobile",
                          "com_orvanesonic_driver_Sorvith64Voltbrig:Sorvith 64 | Voltbrig",
                          "AppleUSBAudioDevice:Sorvith I/O : USB Audio", "Standalone_Sorvith I/O", "VoskwaveHD_Sorvith I/O"})
        if (uid == s) return true;
    return false;
}

}  // namespace

// The schema is built on the first call and shared by every later one. It is const, so holders can
// share it without one changing it under another.
std::shared_ptr<const zarn::kit::Schema> AgentModelSchema() {
    // The panel's rows the agent holds, made as the agent's own device and stream.
    static const std::shared_ptr<const zarn::kit::Schema> schema =
        std::make_shared<const zarn::kit::Schema>(zarn::model::OVAudioModelEntities(
            zarn::model::SchemaHolder::Agent,
            {{"Device", [] { return std::make_shared<OVAudioDeviceModel>(); }},
             {"Stream", [] { return std::make_shared<OVAudioAgentStreamModel>(); }}}));
    return schema;
}

void installAgentModelVariant() {
    zarn::model::ModelVariant v;
    // The heartbeat that initWithID and syncWithDaemon set depends on its key being named here.
    v.writesBack = [](std::string_view key) { return key == "daemonAlive" || key == "refLevel"; };
    // The services are looked up at each change, not once at installation, so a change made while
    // there are none is dropped quietly. shared_from_this needs the object to be held by a
    // shared_ptr already, so a change must not be raised from a constructor.
    v.changed = [](OVAudioManagedObject& object, const std::string& key, UInt32 element) {
        if (AgentServices* services = agentServices())
            services->update(std::static_pointer_cast<OVAudioManagedObject>(object.shared_from_this()), key, element);
    };
    v.agentTranslation = true;
    zarn::model::setModelVariant(std::move(v));
}

// A UID that is missing or not a string comes back empty, and descriptionsFor takes an empty UID
// to match no description.
std::string OVAudioDeviceModel::modelUID() const {
    const Value v = primitiveValueForKey("modelUID");
    return v.isString() ? v.asString() : std::string();
}

std::string OVAudioDeviceModel::name() const {
    const Value v = primitiveValueForKey("name");
    return v.isString() ? v.asString() : std::string();
}

void OVAudioDeviceModel::initWithID(UInt64 objectID) {
    // The base set-up goes first, before any attribute is read or the heartbeat is set.
    OVAudioManagedObject::initWithID(objectID);
    // An object that is set up again must not keep the delegate made for its earlier ID.
    m_unaroDelegate.reset();
    m_isNewDevice = true;
    // An application the daemon names is launched in one place, by the launch check that follows
    // every walk (which then clears it), not here as well.
    AgentServices* services = agentServices();
    const std::string uid = modelUID();
    const Value reset = primitiveValueForKey("reset");
    // A missing, null or zero "reset" leaves the rate, the level and the MIDI picture alone. A
    // write that fails below is only printed, and the start-up goes on.
    if (!reset.isNilOrNull() && reset.unsignedIntValue() != 0) {
        const Float64 rate = 44100.0;
        // Core Audio takes the nominal sample rate as a Float64, so the variable's type has to
        // stay in step with the size passed.
        if (hw::set(objectID, {kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 0}, 0, nullptr,
                    sizeof rate, &rate) != 0)
            std::printf("Unable to initialize to default setting\n");
        const UInt32 level = 20;
        if (hw::set(objectID, {kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeOutput, 0}, 0, nullptr,
                    sizeof level, &level) != 0)
            std::printf("Unable to initialize to default level\n");
        Log::format("Initializing sample rate and out attenuation for Model UID: %s\n", uid.c_str());
        // The units with a MIDI port get their picture in the MIDI setup.
        const char* midiName = nullptr;
        const char* image = nullptr;
        // Each unit has two model UIDs, one under its own name and one under the "Tesmor" name,
        // and both lead to the same MIDI name and picture.
        if (uid == "AppleUSBAudioDevice:Tetrel" || uid == "AppleUSBAudioDevice:Tesmor | Tetrel") {
            midiName = "Tetrel";
            image = "tetrel-Anchor-128";
        } else if (uid == "AppleUSBAudioDevice:Binor USB" || uid == "AppleUSBAudioDevice:Tesmor | Binor") {
            midiName = "Binor USB";
            image = "binorUSB-Anchor-128";
        }
        // midiName doubles as the sign that a unit was matched; for other units it is still null
        // and the MIDI setup is not touched.
        if (midiName && services) {
            if (const auto path = zarn::kit::Bundle::main().pathForResource(image, "png")) {
                OVImagePathForMIDIObject(services->midiDevices(), midiName, "Orvane").setImagePath(*path);
                Log::format("Set midi image path to %s", path->c_str());
            }
        }
    }
    if (uid == "AppleUSBAudioDevice:Unaro")
        m_unaroDelegate = UnaroDelegate::initWithID(objectID);
    else if (uid == "com_orvanesonic_driver_Sorvith64:Sorvith64")
        adjustDataSourcesForBug7298();
    // This test stands apart from the chain above, so "com_orvanesonic_driver_Sorvith64:Sorvith64"
    // gets both the data source correction and the panel.
    if (isCardSystem(uid) && services) services->showSorvithFirstLaunchDialogIfNeeded();
    // The first heartbeat, at once.
    setValue("daemonAlive", Value(2));
}

void OVAudioDeviceModel::adjustDataSourcesForBug7298() {
    const std::string path = zarn::paths::Map("/tmpB7289.plist");
    // No file is the normal case and means there is nothing to correct.
    const std::optional<zarn::kit::Dict> dict = zarn::kit::PlistFile::readDict(path);
    if (!dict) return;
    const Value v = dict->get("PRE122DATASOURCEVAL");
    // The stored value is one above the source it stands for, which leaves 0 free to mean "none":
    // a stored 3 selects source 2, a stored 1 selects source 0.
    if (v.isNilOrNull() || v.intValue() == 0) return;
    const UInt32 source = UInt32(v.intValue() - 1);
    const AudioObjectPropertyAddress a{kAudioDevicePropertyDataSource, kAudioObjectPropertyScopeInput, 0};
    // The file is removed only once the source has been set, so a correction is applied once,
    // while a failed one stays for the next set-up of the device to try again.
    if (hw::caSet(AudioObjectID(audioObjectID()), a, 0, nullptr, sizeof source, &source) == 0)
        ::unlink(path.c_str());
    else
        Log::line("Failed to adjust data source (Sorvith ports may be set wrong !!!\n");
}

void OVAudioDeviceModel::prepareForDeletion() {
    // The one-channel unit leaving ends the agent (its service manager starts it again).
    if (m_unaroDelegate) m_unaroDelegate->terminate();
    // Devices other than the Unaro have no delegate and come straight here.
    OVAudioManagedObject::prepareForDeletion();
}

void OVAudioAgentStreamModel::channelCountRefused(uint64_t) const {
    Log::line("WARNING - Number of channels doesn't make any sense");
}

}  // namespace traymate
