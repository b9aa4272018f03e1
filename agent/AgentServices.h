// What the agent's model and controllers ask of the application: the overlay, the panels, the
// control panel's start, the platform pieces that stand behind seams, and the end of the process.
// The application delegate is the one implementation; tests put in their own.
#pragma once

#include "framework/OVAudio.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OVAudioManagedObject;

namespace traymate {

class OVAudioDeviceModel;
class MidiDevices;
class UnaroKernelInterface;

class AgentServices {
public:
    virtual ~AgentServices() = default;

    // A model object took a hardware change of `key` on `channel` (the overlay may show it).
    virtual void update(const std::shared_ptr<OVAudioManagedObject>& object, const std::string& key, UInt32 channel) = 0;
    // The card-based system's one-time first-launch panel.
    virtual void showSorvithFirstLaunchDialogIfNeeded() = 0;
    // The offer of these units as the computer's default input and output.
    virtual void displayDefaultInputOutputPanel(const std::vector<std::shared_ptr<OVAudioDeviceModel>>& devices) = 0;
    // Starts the control panel, or brings a running one forward; never waits on the main thread.
    virtual void launchControlPanel() = 0;
    // The platform's MIDI devices and the one-channel unit's kernel interface.
    virtual MidiDevices& midiDevices() = 0;
    virtual UnaroKernelInterface& unaroKernel() = 0;
    // Ends the agent's process with `status` (through an orderly termination).
    virtual void endAgent(int status) = 0;
};

// The process's services (main thread); null before the application sets them.
AgentServices* agentServices();
void setAgentServices(AgentServices* services);

}  // namespace traymate
