// The mixer models of a device with an on-board mixer: one "Mixer" per mixer, with an input strip
// per feeding input channel, a two-channel master fader and, unless the device hides it, a
// two-channel software return. Every strip channel is a mixer channel addressed by a channel
// descriptor word and points to a channel model that carries its meters and routing identity.
#pragma once

#include "App/Model/OVAudioManagedObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OVAudioDeviceModel;
class OVAudioChannelModel;
class OVAudioMixerChannelModel;
class OVAudioMultiChannelMixerStripModel;
class OVAudioMixerMasterChannelModel;
class OVAudioMixerSoftwareReturnModel;

// Main thread. A mixer owns its strips: built by initMixer and, on a warm start, built again over
// the objects it already has (same object for the same channel), so nothing is left behind.
// Derives from the audio model base only so that the device's re-read and tear-down reach it; the
// mixer itself mirrors no audio object and reads nothing.
class OVAudioMixerModel : public OVAudioManagedObject {
    KV_CLASS(OVAudioMixerModel, OVAudioManagedObject)
public:
    void initMixer(UInt32 index);
    void initMixerChannels();
    void initMixerMasterFader();
    void initMixerSoftwareReturn();

    UInt32 mixerIndex() const;
    std::shared_ptr<OVAudioDeviceModel> device() const;
    std::shared_ptr<OVAudioMixerMasterChannelModel> master() const;
    std::shared_ptr<OVAudioMixerSoftwareReturnModel> softwareReturn() const;
    std::vector<std::shared_ptr<OVAudioMixerChannelModel>> mixerInputChannels();

    // The devices whose inputs feed the mixer: for a card the device models two levels below it,
    // else the device alone.
    static std::vector<std::shared_ptr<OVAudioDeviceModel>> getPeripheralDevicesForMixingDevice(
        const std::shared_ptr<OVAudioDeviceModel>& device);

    // Re-reads (stops observing) the input strips, the return's channels, the return, the master's
    // channels and the master, in this order.
    using OVAudioManagedObject::reinitialize;
    void reinitialize() override;
    void removePropertyObservers(bool recursive) override;

private:
    // The word of channel `channel` with descriptor `descriptor` on this mixer.
    UInt32 word(UInt32 channel, UInt32 descriptor) const;
    // A strip of two channels (i = 1, 2) with descriptor `descriptor`, reused when `strip` has them.
    void buildTwoChannelStrip(const std::shared_ptr<OVAudioMultiChannelMixerStripModel>& strip, UInt32 descriptor,
                              bool isInput, bool routingIndexToo);
};

// One channel of a strip: level, mute, pan, solo, label and level range of one mixer input, return
// or master channel.
class OVAudioMixerChannelModel : public OVAudioManagedObject {
    KV_CLASS(OVAudioMixerChannelModel, OVAudioManagedObject)
public:
    // Base set-up on (ID, element, 'glob'), then `index` (kept without notice: it has no property).
    void initWithID(UInt64 objectID, UInt32 element, UInt32 index);
    zarn::kit::Value routingIndex() const { return m_routingIndex; }
    void setRoutingIndex(const zarn::kit::Value& v) { m_routingIndex = v; }
    std::shared_ptr<OVAudioChannelModel> channel() const;
    // First and second double of `mixerLevelRange`; Nil when it holds fewer bytes.
    zarn::kit::Value mixerLevelMinimum();
    zarn::kit::Value mixerLevelMaximum();
    // A return or master channel owns the channel model it points to: it goes with it.
    void prepareForDeletion() override;

protected:
    bool listensOnOwnAddress() const override { return true; }
    // The unit tells other clients' mixer changes on its device, in the output or input scope of
    // the word, also for an input strip that lives on a stream.
    bool listensInAnyScope() const override { return true; }

private:
    zarn::kit::Value rangeHalf(int half);
    zarn::kit::Value m_routingIndex;
};

class OVAudioMultiChannelMixerStripModel : public OVAudioManagedObject {
    KV_CLASS(OVAudioMultiChannelMixerStripModel, OVAudioManagedObject)
public:
    // Its channels come sorted by "index" (the fetched list's order); nothing to set up.
    void initMultichannelMixerStrip() {}
    std::vector<std::shared_ptr<OVAudioMixerChannelModel>> mixerChannels();
};

class OVAudioMixerMasterChannelModel : public OVAudioManagedObject {
    KV_CLASS(OVAudioMixerMasterChannelModel, OVAudioManagedObject)
public:
    void initMaster();
    std::shared_ptr<OVAudioMultiChannelMixerStripModel> multiMixerChannels() const;
    // {"masterOutputOptionID": k, "name": "Out a-b"} for each pair of the mixer's output channels.
    zarn::kit::Value mixerMasterOutputOptions();
    zarn::kit::Value mixerMasterOutputOption();
    void setMixerMasterOutputOption(const zarn::kit::Value& option);
    std::string mixerMasterOutputOptionName() const { return m_optionName; }
    void setMixerMasterOutputOptionName(const std::string& s) { m_optionName = s; }

private:
    std::string m_optionName;
};

class OVAudioMixerSoftwareReturnModel : public OVAudioManagedObject {
    KV_CLASS(OVAudioMixerSoftwareReturnModel, OVAudioManagedObject)
public:
    void initSoftwareReturn();
    std::shared_ptr<OVAudioMultiChannelMixerStripModel> multiMixerChannels() const;
    zarn::kit::Value mixerSoftwareReturnOptions();
    zarn::kit::Value mixerSoftwareReturnOption();
    void setMixerSoftwareReturnOption(const zarn::kit::Value& option);
    std::string mixerSoftwareReturnOptionName() const { return m_optionName; }
    void setMixerSoftwareReturnOptionName(const std::string& s) { m_optionName = s; }

private:
    std::string m_optionName;
};
