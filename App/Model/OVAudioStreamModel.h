// The model of one audio stream: its description by terminal type and direction, one channel
// model per channel of its physical format, and its channels by group.
#pragma once

#include "App/Model/OVAudioManagedObject.h"

#include <string>
#include <vector>

class OVAudioChannelModel;

class OVAudioStreamModel : public OVAudioManagedObject {
    KV_CLASS(OVAudioStreamModel, OVAudioManagedObject)
public:
    using OVAudioManagedObject::reinitialize;
    void initWithID(UInt64 objectID);
    void reinitialize(bool recursive) override;
    void removePropertyObservers(bool recursive) override;
    void initChannels();
    // The terminal type corrected where one model reports it wrongly; the agent's stream makes
    // no correction.
    virtual void makeDeviceSpecificAdjustment();

    UInt64 streamID() const { return m_streamID; }
    UInt64 numberOfChannels() const { return m_numberOfChannels; }
    std::string streamDescription() const { return m_streamDescription; }
    // The channels sorted by "index".
    std::vector<std::shared_ptr<OVAudioChannelModel>> channels();
    zarn::kit::Value busInChannels();
    zarn::kit::Value busOutChannels();
    void setBusInChannels(const zarn::kit::Value& v) { m_busInChannels = v; }
    void setBusOutChannels(const zarn::kit::Value& v) { m_busOutChannels = v; }
    zarn::kit::Value updateChannelsForKey(const std::string& key);

    // Description of a stream by terminal type and direction (true: input).
    static std::string descriptionFor(UInt32 terminalType, bool input);

protected:
    // The largest channel count a format may give; a larger one gives no channels.
    virtual uint64_t maximumChannels() const { return 128; }
    // Told when a format's count was above that.
    virtual void channelCountRefused(uint64_t) const {}

private:
    zarn::kit::Value channelsValue();
    UInt64 m_streamID = 0;
    UInt64 m_numberOfChannels = 0;
    std::string m_streamDescription;
    zarn::kit::Value m_busInChannels, m_busOutChannels;
};
