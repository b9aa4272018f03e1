// The model of one audio device: its settings synchronised with the hardware, option families with
// names, channel arrays by kind, sample rates, meter banks, version text and meter reads.
#pragma once

#include "App/Model/OVAudioManagedObject.h"

#include <map>
#include <string>
#include <vector>

class OVAudioChannelModel;
class OVAudioStreamModel;

class OVAudioDeviceModel : public OVAudioManagedObject {
    KV_CLASS(OVAudioDeviceModel, OVAudioManagedObject)
public:
    using OVAudioManagedObject::reinitialize;
    void initWithID(UInt64 objectID);
    void reinitialize(bool recursive) override;
    void removePropertyObservers(bool recursive) override;
    void reinit() {}
    void prepareForDeletion() override;

    UInt64 deviceID() const { return m_deviceID; }
    std::string modelUID() const;
    // Asks the unit's daemon whether it serves this process: the status of a read of its
    // daemon-alive value (kOVAudioErrorUserNotPermitted while it refuses this process's user).
    [[nodiscard]] OSStatus daemonStatus();
    std::shared_ptr<OVAudioDeviceModel> systemDevice() const { return m_systemDevice.lock(); }
    void setSystemDevice(const std::shared_ptr<OVAudioDeviceModel>& d) { m_systemDevice = d; }
    std::shared_ptr<OVAudioDeviceModel> routingDevice() const { return m_routingDevice.lock(); }
    void setRoutingDevice(const std::shared_ptr<OVAudioDeviceModel>& d) { m_routingDevice = d; }
    bool isHiddenInBrevant() const { return m_hiddenInBrevant; }
    zarn::kit::Value tandelMixerIndex() const { return m_tandelMixerIndex; }
    void setTandelMixerIndex(const zarn::kit::Value& v) { m_tandelMixerIndex = v; }
    zarn::kit::Value nominalSampleRates() const { return m_nominalSampleRates; }

    // Option families by list key ("clockSources", ...).
    zarn::kit::Value optionList(const std::string& listKey);
    zarn::kit::Value selectedOption(const std::string& listKey);
    void setSelectedOption(const std::string& listKey, const zarn::kit::Value& option);
    zarn::kit::Value optionName(const std::string& listKey);
    zarn::kit::Value objectsArrayWithIDs(const zarn::kit::Value& ids, UInt32 nameProperty, UInt32 levelProperty);
    using OVAudioManagedObject::objectsArrayWithIDs;

    void setOpticalFormat(const zarn::kit::Value& format);
    [[nodiscard]] OSStatus updateSampleRateProperties();
    void updateMeterBankProperties();

    // Channel arrays ("analogInChannels", ..., "routingOutChannels").
    std::vector<std::shared_ptr<OVAudioChannelModel>> channelsForKey(const std::string& key);
    void setChannelsForKey(const std::string& key, std::vector<std::shared_ptr<OVAudioChannelModel>> channels);
    std::vector<std::shared_ptr<OVAudioChannelModel>> updateChannelsForKey(const std::string& key);
    // Forgets the kept lists derived from the bus lists (the routing lists), so that they follow
    // a new bus list.
    void dropDerivedChannelLists();

    // Meters: the status of the read is answered for the meter hub, which rests a group whose read
    // failed; the views' forms have no use for it.
    void updateInputMeterData(bool recallPeak) { (void)updateMeterData(true, recallPeak); }
    void updateOutputMeterData(bool recallPeak) { (void)updateMeterData(false, recallPeak); }
    [[nodiscard]] OSStatus updateMeterData(bool input, bool recallPeak);
    [[nodiscard]] OSStatus updateMixerMeterData(bool recallPeak,
                                                const std::shared_ptr<zarn::kit::ManagedObject>& mixer);
    // The device's mixers sorted by "mixerIndex".
    std::vector<std::shared_ptr<zarn::kit::ManagedObject>> mixers();

    zarn::kit::Value versionInfo();

    // Family keys, channel lists and the optical format by key.
    zarn::kit::Value valueForUndefinedKey(std::string_view key) override;
    void setValueForUndefinedKey(std::string_view key, const zarn::kit::Value& value) override;

    // One option family: its list, ID list, selected, ID and name keys, and name selector.
    struct Family;

private:
    static const Family* familyFor(const std::string& key);
    UInt64 m_deviceID = 0;
    std::weak_ptr<OVAudioDeviceModel> m_systemDevice, m_routingDevice;
    bool m_hiddenInBrevant = false;
    zarn::kit::Value m_tandelMixerIndex;
    zarn::kit::Value m_nominalSampleRates;
    std::map<std::string, std::string> m_optionNames;
    std::map<std::string, zarn::kit::Value> m_cachedOptions;
    std::map<std::string, std::vector<std::shared_ptr<OVAudioChannelModel>>> m_channelLists;
};

// Reads a meter data block into the channels: value i and over bit i to channel i, for as many as
// both hold. False (nothing set) when the block is shorter than its count needs.
[[nodiscard]] bool OVApplyMeterBlock(const uint8_t* block, uint64_t length,
                                     const std::vector<std::shared_ptr<OVAudioChannelModel>>& channels);
