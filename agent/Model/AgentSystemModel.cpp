// The agent's system model.
#include "agent/Model/AgentSystemModel.h"

#include "App/Model/OVAudioModelHardware.h"
#include "agent/AgentServices.h"
#include "platform/base/FourCC.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

using zarn::fourcc;
using zarn::kit::Dict;
using zarn::kit::Log;
using zarn::kit::ManagedObject;
using zarn::kit::Value;
namespace hw = zarn::model::hw;

namespace traymate {

// Without the descriptions resource the dictionary stays empty: descriptionsFor then matches
// nothing, so no unit is offered as a default, no interface is counted and syncWithDaemon beats on
// no device.
OVAudioSystemModel::OVAudioSystemModel() : OVAudioObjectTree(AgentModelSchema(), "Popup2dataModel", "com.zarn.traymate") {
    if (auto d = zarn::kit::Bundle::main().dictionaryResource("DeviceDescriptions.plist")) m_deviceDescriptions = *d;
}

OVAudioSystemModel::~OVAudioSystemModel() {
    // The timer's callback holds a bare pointer to this object, so it is stopped before anything
    // else goes away.
    m_syncWithDaemonTimer.invalidate();
    m_asysObject.reset();
}

// The casts pick the set-up of the object's own class, which a call through the base pointer need
// not reach. A class with its own initWithID needs a branch here; the system object and the
// channels take the last one.
void OVAudioSystemModel::initNewObject(const std::shared_ptr<OVAudioManagedObject>& object, UInt64 objectID) {
    if (auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(object))
        d->initWithID(objectID);
    else if (auto s = std::dynamic_pointer_cast<OVAudioStreamModel>(object))
        s->initWithID(objectID);
    else
        object->initWithID(objectID);
}

void OVAudioSystemModel::initSystemContext() {
    // Without a store nothing is started, the heartbeat included; a later warm start can still do
    // it all.
    if (!managedObjectContext()) return;
    // The walk and the save come before the three checks, because these find their devices by
    // fetching them from the store.
    m_asysObject = GetOrCreateOVAudioManagedObjectForID(kAudioObjectSystemObject, nullptr);
    saveContext("Error while saving context");
    checkForDefaultInputAndOutput();
    checkForApplicationLaunch();
    checkForBrevantAutoLaunch();
    // One heartbeat for the run: a timer made again at every warm start would never fire while
    // the warm starts come more often than its period.
    if (!m_syncWithDaemonTimer.isValid())
        m_syncWithDaemonTimer = zarn::kit::Timer::repeating(kHeartbeatSeconds, [this] { syncWithDaemon(); });
}

std::vector<std::shared_ptr<OVAudioDeviceModel>> OVAudioSystemModel::allDevices() {
    std::vector<std::shared_ptr<OVAudioDeviceModel>> out;
    if (!managedObjectContext()) return out;
    for (const auto& o : m_context->fetch({"Device", nullptr, {}}).objects)
        if (auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(o)) out.push_back(d);
    return out;
}

// The pointers lead into m_deviceDescriptions and hold only until that dictionary is replaced.
// Several entries may name the same model UID, and all of them are returned.
std::vector<const Dict*> OVAudioSystemModel::descriptionsFor(const OVAudioDeviceModel& device) const {
    std::vector<const Dict*> out;
    const std::string uid = device.modelUID();
    // Stops a device without a UID from matching an entry whose own "modelUID" is empty.
    if (uid.empty()) return out;
    for (const auto& [name, entry] : m_deviceDescriptions) {
        if (!entry.isDict()) continue;
        const Value& m = entry.asDict().get("modelUID");
        if (m.isString() && m.asString() == uid) out.push_back(&entry.asDict());
    }
    return out;
}

std::vector<std::shared_ptr<OVAudioDeviceModel>> OVAudioSystemModel::getOrvaneDeviceObjects() {
    std::vector<std::shared_ptr<OVAudioDeviceModel>> out;
    for (const auto& d : allDevices()) {
        const Value cls = d->primitiveValueForKey("objectClass");
        // The class must be exactly the plain device class; an object that reports another one,
        // such as an aggregate device, is passed over.
        if (cls.isNilOrNull() || cls.unsignedIntValue() != kAudioDeviceClassID) continue;
        if (!descriptionsFor(*d).empty()) out.push_back(d);
    }
    return out;
}

// The device UID is preferred because it stays the same when a unit is unplugged and comes back,
// so the unit is not offered again. Without one the object ID serves, marked with "#": object 57
// gives "#57".
std::string OVAudioSystemModel::offerKey(const OVAudioDeviceModel& device) {
    const Value uid = device.primitiveValueForKey("deviceUID");
    if (uid.isString() && !uid.asString().empty()) return uid.asString();
    return "#" + std::to_string(device.audioObjectID());
}

void OVAudioSystemModel::checkForDefaultInputAndOutput() {
    UInt32 defaultInput = 0, defaultOutput = 0;
    // If either default cannot be read, nothing is offered and nothing is marked, so the next warm
    // start tries again.
    if (!hw::getU32(kAudioObjectSystemObject,
                    {kAudioHardwarePropertyDefaultInputDevice, kAudioObjectPropertyScopeGlobal, 0}, &defaultInput) ||
        !hw::getU32(kAudioObjectSystemObject,
                    {kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal, 0}, &defaultOutput))
        return;
    bool inputOnUnit = false, outputOnUnit = false;
    std::vector<std::shared_ptr<OVAudioDeviceModel>> candidates;
    for (const auto& d : getOrvaneDeviceObjects()) {
        if (d->audioObjectID() == defaultInput) inputOnUnit = true;
        if (d->audioObjectID() == defaultOutput) outputOnUnit = true;
        UInt32 canBeDefault = 0;
        // A unit that cannot be asked, or that says it cannot be the default output, still counts
        // for the two flags above but is not offered.
        if (hw::getU32(d->audioObjectID(), {kAudioDevicePropertyDeviceCanBeDefaultDevice, kAudioObjectPropertyScopeOutput, 0},
                       &canBeDefault) &&
            canBeDefault != 0)
            candidates.push_back(d);
    }
    // The two defaults may sit on different units. Returning here marks no unit as offered, so
    // they can still be offered later in the run if a default moves elsewhere.
    if (inputOnUnit && outputOnUnit) return;
    // Each unit is offered once per run: one that arrives later is offered then.
    std::vector<std::shared_ptr<OVAudioDeviceModel>> fresh;
    // If unit A was offered before and B has just arrived, only B is left here, and the panel
    // lists B alone.
    for (const auto& d : candidates)
        if (!m_offered.count(offerKey(*d))) fresh.push_back(d);
    if (fresh.empty()) return;
    // Marked before the panel is shown, so a check made while it is open does not offer the same
    // units again.
    for (const auto& d : fresh) m_offered.insert(offerKey(*d));
    if (AgentServices* services = agentServices()) services->displayDefaultInputOutputPanel(fresh);
    m_didAskForDefaultInputAndOutput = true;
}

void OVAudioSystemModel::checkForApplicationLaunch() {
    AgentServices* services = agentServices();
    if (!services) return;
    for (const auto& d : allDevices()) {
        const Value app = d->primitiveValueForKey("applicationToLaunch");
        if (app.isNilOrNull()) continue;
        // The key is sent as if it had just changed; sharedPopUpUpdate in the overlay's controller
        // handles it by launching the application and clearing the attribute.
        services->update(d, "applicationToLaunch", 0);
    }
}

int OVAudioSystemModel::countInterfaces() {
    int count = 0;
    for (const auto& d : allDevices()) {
        for (const Dict* entry : descriptionsFor(*d)) {
            const Value& isInterface = entry->get("isInterface");
            // The sum is over description entries, not devices: a device named by two entries adds
            // 2. An entry without "isInterface" counts as an interface here.
            count += isInterface.isNilOrNull() ? 1 : (isInterface.boolValue() ? 1 : 0);
        }
    }
    return count;
}

void OVAudioSystemModel::checkForBrevantAutoLaunch() {
    // Counted and marked here on the main thread: two quick warm starts cannot race on the mark.
    const int count = countInterfaces();
    // Only growth launches the panel: from 1 to 2 it does, from 2 to 2 it does not. Since a fall
    // is stored too, going from 2 to 0 and back to 2 launches it again.
    if (m_autoLaunchBrevant && m_lastNumberOfInterfacesFound < count) {
        if (AgentServices* services = agentServices()) services->launchControlPanel();
    }
    // Kept even with auto-launch off, so turning it on later does not launch the panel for units
    // that were already there.
    m_lastNumberOfInterfacesFound = count;
}

void OVAudioSystemModel::syncWithDaemon() {
    bool refused = false;
    for (const auto& d : allDevices()) {
        if (d->isDeleted()) continue;
        bool isInterface = false;
        for (const Dict* entry : descriptionsFor(*d)) {
            const Value& v = entry->get("isInterface");
            // One matching entry that says so outright is enough; an entry without the flag does
            // not make the device an interface for the heartbeat.
            if (!v.isNilOrNull() && v.boolValue()) isInterface = true;
        }
        if (!isInterface) continue;
        d->setValue("daemonAlive", Value(2));
        // The status is that of the write just made, so it has to be read right after setValue.
        // One refusing unit is enough to slow the beat for all of them.
        if (d->lastWriteStatus("daemonAlive") == kOVAudioErrorUserNotPermitted) refused = true;
    }
    // Only a change of state goes on, which gives one log line per change and leaves the running
    // timer alone otherwise.
    if (refused == m_refused) return;
    m_refused = refused;
    if (refused)
        Log::line("traymate: this user may not control the units (only root, the daemon's user, the user of the "
                  "active session and members of the group \"zarn\" may); to be allowed, join the group \"zarn\", "
                  "then log in again");
    else
        Log::line("traymate: the units' daemon serves this user again");
    // The period belongs to the timer, so a new one replaces it: after a refusal the next beat
    // comes 60 seconds later, and the first beat that is accepted brings back the 10 seconds.
    // initSystemContext finds the new timer valid and keeps it.
    m_syncWithDaemonTimer.invalidate();
    m_syncWithDaemonTimer = zarn::kit::Timer::repeating(refused ? kRefusedHeartbeatSeconds : kHeartbeatSeconds,
                                                        [this] { syncWithDaemon(); });
}

}  // namespace traymate
