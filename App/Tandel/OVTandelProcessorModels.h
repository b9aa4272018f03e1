// The model-facing half of each surface section: it points at the device's model objects (without
// keeping them alive), owns the section's processor, pushes model values to it and keeps them in
// step by observation, and writes surface moves back into the model objects.
//
// Threads: everything here runs on the main thread except postParameter, which the processor calls
// on the library's thread. A move goes through the model's inbox to the main thread (the newest
// value per parameter; a key press, which toggles, is posted as it is), and is written there only
// while the model and its model object still exist.
#pragma once

#include "App/Tandel/OVTandelProcessors.h"
#include "platform/foundation/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class OVAudioChannelModel;
class OVAudioMixerChannelModel;
class OVAudioMixerModel;

namespace zarn::tandel {

// Posted (object: the device; user info "CurrentMixerIndex") when the surface chooses a mixer: the
// header views' notice of a mixer chosen, which the Mixer tab follows.
inline constexpr const char* kMixerSelectedNotice = "ovAnchorSegmentViewMixerSelected";

class OVTandelProcessorModel {
public:
    OVTandelProcessorModel();
    virtual ~OVTandelProcessorModel();
    OVTandelProcessorModel(const OVTandelProcessorModel&) = delete;
    OVTandelProcessorModel& operator=(const OVTandelProcessorModel&) = delete;

    OVTandelProcessor* getTandelProcessor() const { return m_processor.get(); }
    // A surface move written into the model (main thread).
    virtual void updateParameter(unsigned index, const zarn::kit::Value& value) = 0;
    // Output, master and return meters (main thread); the others ignore them.
    virtual void setMeterAtIndex(unsigned, float) {}

    // Applies the moves waiting now (main thread; tests).
    void drainMoves() { m_sink->drain(); }

protected:
    // One value of a section: the key on its object, its parameter index, the class its values
    // must have and the setter that shows it on the surface.
    struct Row {
        enum class Class { Number, String, Bytes };
        std::string key;
        unsigned index;
        Class cls;
        std::function<void(const zarn::kit::Value&)> setter;
    };
    // Pushes each row whose key has a value, then observes it; the tokens end the observations.
    static void bindRows(const std::shared_ptr<zarn::kit::Object>& object, const std::vector<Row>& rows,
                         std::vector<zarn::kit::ObservationToken>& tokens);
    static bool hasClass(const zarn::kit::Value& value, Row::Class cls);

    ParameterSink* sink() const { return m_sink.get(); }

    // The sink outlives the processor: the processor's callbacks post into it until it is gone.
    std::unique_ptr<ParameterSink> m_sink;
    std::unique_ptr<OVTandelProcessor> m_processor;
};

// A section bound to the device model (outputs, monitor, soft keys).
class OVTandelGeneralProcessorModel : public OVTandelProcessorModel {
public:
    explicit OVTandelGeneralProcessorModel(const std::shared_ptr<zarn::kit::Object>& device) : m_device(device) {}
    std::shared_ptr<zarn::kit::Object> device() const { return m_device.lock(); }

protected:
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
    std::vector<zarn::kit::ObservationToken> m_tokens;
};

class OVTandelOutputControlProcessorModel : public OVTandelGeneralProcessorModel {
public:
    OVTandelOutputControlProcessorModel(const std::shared_ptr<zarn::kit::Object>& device, unsigned type);
    unsigned outputControlType() const { return m_type; }
    OVTandelOutputControlProcessor* processor() const {
        return static_cast<OVTandelOutputControlProcessor*>(m_processor.get());
    }
    void updateParameter(unsigned index, const zarn::kit::Value& value) override;
    void setMeterAtIndex(unsigned index, float dBFS) override;

private:
    void setOutputMode();
    const char* levelKey() const;
    const char* muteKey() const;
    const unsigned m_type;
};

class OVTandelMonitorProcessorModel : public OVTandelGeneralProcessorModel {
public:
    explicit OVTandelMonitorProcessorModel(const std::shared_ptr<zarn::kit::Object>& device);
    void updateParameter(unsigned index, const zarn::kit::Value& value) override;
};

class OVTandelSoftKeyProcessorModel : public OVTandelGeneralProcessorModel {
public:
    OVTandelSoftKeyProcessorModel(const std::shared_ptr<zarn::kit::Object>& device, size_t mixerCount);
    OVTandelSoftKeyProcessor* processor() const { return static_cast<OVTandelSoftKeyProcessor*>(m_processor.get()); }
    void selectMixerIndex(unsigned index);
    void updateParameter(unsigned index, const zarn::kit::Value& value) override;
};

// An input channel and its strip in the shown mixer: OVTandelAnalogInputChannelProcessorModel and
// OVTandelDigitalInputChannelProcessorModel in one class, told apart by `analog`.
class OVTandelInputChannelProcessorModel : public OVTandelProcessorModel {
public:
    OVTandelInputChannelProcessorModel(const std::shared_ptr<OVAudioChannelModel>& channel, bool analog);
    OVTandelInputChannelProcessor* processor() const {
        return static_cast<OVTandelInputChannelProcessor*>(m_processor.get());
    }
    bool isAnalog() const { return m_analog; }
    // Points the strip at a mixer channel, or at none (nothing is written to a mixer then).
    void updateWithMixerChannel(const std::shared_ptr<OVAudioMixerChannelModel>& mixerChannel);
    std::shared_ptr<zarn::kit::Object> mixerChannel() const { return m_mixerChannel.lock(); }
    void updateParameter(unsigned index, const zarn::kit::Value& value) override;

private:
    const bool m_analog;
    zarn::kit::WeakRef<zarn::kit::Object> m_channel;
    zarn::kit::WeakRef<zarn::kit::Object> m_mixerChannel;
    std::vector<zarn::kit::ObservationToken> m_channelTokens, m_mixerTokens;
};

// The shown mixer's software return (its first channel) or master (every channel):
// OVTandelSoftwareReturnProcessorModel and OVTandelMasterOutputProcessorModel in one class.
class OVTandelMixerIOChannelProcessorModel : public OVTandelProcessorModel {
public:
    OVTandelMixerIOChannelProcessorModel(const std::shared_ptr<OVAudioMixerModel>& mixer, bool softwareReturn);
    OVTandelMixerStripProcessor* processor() const {
        return static_cast<OVTandelMixerStripProcessor*>(m_processor.get());
    }
    bool isSoftwareReturn() const { return m_return; }
    void updateWithMixer(const std::shared_ptr<OVAudioMixerModel>& mixer);
    std::shared_ptr<OVAudioMixerModel> mixer() const;
    // The strip's channels in the mixer now.
    std::vector<std::shared_ptr<OVAudioMixerChannelModel>> channels() const;
    void updateParameter(unsigned index, const zarn::kit::Value& value) override;
    void setMeterAtIndex(unsigned index, float dBFS) override;

private:
    void bind();
    const bool m_return;
    std::weak_ptr<OVAudioMixerModel> m_mixer;
    std::vector<zarn::kit::ObservationToken> m_tokens;
};

}  // namespace zarn::tandel
