// The agent's own variant of the audio model: devices, streams and channels with the rows of the
// panel's schema the agent holds, the device's agent-only start-up, and the variant's rules (only
// the heartbeat and the reference level are written back; every hardware change goes to the overlay).
#pragma once

#include "App/Model/OVAudioManagedObject.h"
#include "App/Model/OVAudioStreamModel.h"
#include "agent/UnaroDelegate.h"
#include "platform/objstore/Schema.h"

#include <memory>
#include <string>

namespace traymate {

// The agent's entities "Device", "Stream" and "Channel", with the attributes the schema's table
// gives the agent (the channel is the control panel's class).
std::shared_ptr<const zarn::kit::Schema> AgentModelSchema();

// Installs the agent's variant of the model (main thread, before any model object is made).
void installAgentModelVariant();

class OVAudioDeviceModel : public OVAudioManagedObject {
public:
    void initWithID(UInt64 objectID);
    void prepareForDeletion() override;

    std::string modelUID() const;
    std::string name() const;
    const std::shared_ptr<UnaroDelegate>& unaroDelegate() const { return m_unaroDelegate; }
    bool isNewDevice() const { return m_isNewDevice; }
    void setIsNewDevice(bool v) { m_isNewDevice = v; }

    // The card-system's data source correction from "/tmpB7289.plist" (read only; nothing in the
    // system writes it).
    void adjustDataSourcesForBug7298();

private:
    std::shared_ptr<UnaroDelegate> m_unaroDelegate;
    bool m_isNewDevice = false;
};

// A stream of the agent: the panel's stream with the agent's bound on a format's channel count,
// and its terminal type as the unit reports it (the panel's correction for one model is not made).
class OVAudioAgentStreamModel : public OVAudioStreamModel {
public:
    void makeDeviceSpecificAdjustment() override {}

protected:
    uint64_t maximumChannels() const override { return 256; }
    void channelCountRefused(uint64_t count) const override;
};

}  // namespace traymate
