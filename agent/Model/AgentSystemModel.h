// The agent's system model: the audio-object tree in the agent's own store, the offer of new units
// as the default input and output, the launch of applications the daemon names and of the control
// panel when interfaces arrive, and the heartbeat that tells the daemon the agent is alive.
#pragma once

#include "App/Model/OVAudioObjectTree.h"
#include "agent/Model/AgentModel.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace traymate {

class OVAudioSystemModel : public OVAudioObjectTree {
public:
    static constexpr double kHeartbeatSeconds = 10.0;
    // While the daemon refuses this user, the heartbeat asks it again only this often: the user
    // may be let in later (the seat comes back to it) but is not to be asked for at every beat.
    static constexpr double kRefusedHeartbeatSeconds = 60.0;

    // Loads the device descriptions ("DeviceDescriptions.plist"); builds nothing yet. Main thread.
    OVAudioSystemModel();
    ~OVAudioSystemModel() override;

    // The walk from the system object, then the default-device offer, the launch check, the
    // interface count and the heartbeat (started once; a warm start keeps it running).
    void initSystemContext();
    // A warm start.
    void reset() { initSystemContext(); }

    std::shared_ptr<OVAudioManagedObject> systemObject() const { return m_asysObject; }
    std::vector<std::shared_ptr<OVAudioDeviceModel>> allDevices();
    // The audio devices whose model UID some device description names.
    std::vector<std::shared_ptr<OVAudioDeviceModel>> getOrvaneDeviceObjects();

    void checkForDefaultInputAndOutput();
    void checkForApplicationLaunch();
    // Counts the interfaces and starts the control panel when the count grew and auto-launch is
    // on; the count is kept either way.
    void checkForBrevantAutoLaunch();
    // The heartbeat: `daemonAlive` = 2 on every interface. A daemon that refuses this user slows
    // it down (kRefusedHeartbeatSeconds), with one log line that says why and how to be let in.
    void syncWithDaemon();
    bool isRefused() const { return m_refused; }
    int countInterfaces();

    bool autoLaunchBrevant() const { return m_autoLaunchBrevant; }
    void setAutoLaunchBrevant(bool on) { m_autoLaunchBrevant = on; }
    bool didAskForDefaultInputAndOutput() const { return m_didAskForDefaultInputAndOutput; }
    int lastNumberOfInterfacesFound() const { return m_lastNumberOfInterfacesFound; }
    bool isHeartbeatRunning() const { return m_syncWithDaemonTimer.isValid(); }
    double heartbeatInterval() const { return m_syncWithDaemonTimer.interval(); }
    const zarn::kit::Dict& deviceDescriptions() const { return m_deviceDescriptions; }
    void setDeviceDescriptionsForTesting(zarn::kit::Dict d) { m_deviceDescriptions = std::move(d); }

protected:
    void initNewObject(const std::shared_ptr<OVAudioManagedObject>& object, UInt64 objectID) override;

private:
    // The description entries whose "modelUID" is this device's.
    std::vector<const zarn::kit::Dict*> descriptionsFor(const OVAudioDeviceModel& device) const;
    static std::string offerKey(const OVAudioDeviceModel& device);

    zarn::kit::Dict m_deviceDescriptions;
    bool m_didAskForDefaultInputAndOutput = false;
    std::set<std::string> m_offered;   // the units offered as defaults in this run
    bool m_autoLaunchBrevant = false;
    int m_lastNumberOfInterfacesFound = 0;
    zarn::kit::Timer m_syncWithDaemonTimer;
    bool m_refused = false;
    std::shared_ptr<OVAudioManagedObject> m_asysObject;
};

}  // namespace traymate
