// The surface processors of the control panel's bridge: one per surface section (an input channel,
// an output, the monitor, the soft keys, the shown mixer's software return and master). Each is a
// processor of the control-surface library with its controls as members; model values reach it
// through its setters on the main thread, and surface moves leave it through its sink.
//
// Threads: construction, setters and destruction on the main thread. The library calls
// OnPrimitiveCallback on its own thread; a processor there only reads the moved primitive and
// hands {parameter, value} to its sink, which posts it to the main thread. It never touches a
// model and never waits for the main thread. Destruction detaches callbacks first (waiting for one
// in flight), so the sink outlives every call into it.
#pragma once

#include "platform/foundation/CoalescingInbox.h"
#include "platform/foundation/Value.h"
#include "surface/TdControl.h"
#include "surface/TdProcessor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zarn::tandel {

// Where a processor hands a surface move: the parameter index and its value (Nil for a press that
// toggles). postParameter runs on the library's thread and never waits for the main thread: the
// newest value per parameter goes through a coalescing inbox, a press (which toggles, so every one
// counts) is posted as it is; `apply` runs on the main thread, never after the sink is gone.
// Construction and destruction on the main thread.
class ParameterSink final {
public:
    using Apply = std::function<void(unsigned, const zarn::kit::Value&)>;
    explicit ParameterSink(Apply apply);
    ~ParameterSink();
    ParameterSink(const ParameterSink&) = delete;
    ParameterSink& operator=(const ParameterSink&) = delete;

    void postParameter(unsigned index, zarn::kit::Value value);
    // Applies the moves waiting now (main thread).
    void drain();

private:
    struct Shared {
        Apply apply;
    };
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<zarn::kit::CoalescingInbox<unsigned, zarn::kit::Value>> m_inbox;
};

// Value ranges the bridge accepts from the hardware: a table holds at most this many entries.
inline constexpr int kMaxTableEntries = 1024;
// The longest label text the surface gets, in characters.
inline constexpr size_t kMaxLabelCharacters = 31;

// A range from the hardware, checked: finite, min <= max, at most kMaxTableEntries entries once
// truncated to integers. False: use the control's default table.
bool checkedRange(double min, double max, int& outMin, int& outMax);
// `text` (UTF-8) cut to kMaxLabelCharacters whole characters.
std::string cutLabel(const std::string& text);
// A meter value for a surface table from -48 to 0: clamped, NaN as -48.
float surfaceMeterValue(float dBFS);

class OVTandelProcessor : public NTandel::TdProcessor {
public:
    explicit OVTandelProcessor(ParameterSink* sink) : m_sink(sink) {}
    ~OVTandelProcessor() override;

    // The controls added to the processor, removed from it (in reverse order) at destruction.
    const std::vector<NTandel::TdControl*>& addedControls() const { return m_added; }

protected:
    // Sets the processor's attributes and persistence ID.
    void setUp(const std::vector<std::pair<int, int>>& attributes, const std::string& persistenceID);
    void addControl(NTandel::TdControl& control);
    void post(unsigned index, zarn::kit::Value value) {
        if (m_sink) m_sink->postParameter(index, std::move(value));
    }
    // Every derived destructor calls this first: callbacks end (one running is waited for), then
    // every added control leaves the processor.
    void takeDown();

private:
    ParameterSink* m_sink;
    std::vector<NTandel::TdControl*> m_added;
    bool m_takenDown = false;
};

// Primitive helpers shared by the processors (all do nothing for a null primitive).
NTandel::TdPrimitiveControl* primitiveOf(NTandel::TdControl& control, unsigned index);
// An integer primitive of two entries 0 and 1 with a switch mode (when the primitive is a switch).
void setUpSwitch(NTandel::TdPrimitiveControl* p, int switchMode);
// One text entry with its three texts.
void setUpTexts(NTandel::TdPrimitiveControl* p, const std::string& t4, const std::string& t8, const std::string& tl);
// The value at `index` of a moved primitive: integer or floating by its value type; false for an
// index past the primitive's table or a value that is not a finite number.
bool readValue(NTandel::TdPrimitiveControl* p, unsigned short index, double& value, int& valueType);

// Whole-number bounds a parameter's values keep, set on the main thread and read on the library's
// threads (both ends in one atomic word, never seen half changed).
class SharedRange {
public:
    SharedRange() = default;
    SharedRange(int lo, int hi) { set(lo, hi); }
    void set(int lo, int hi) { m_bits = uint64_t(uint32_t(lo)) << 32 | uint32_t(hi); }
    bool contains(double v) const {
        const uint64_t bits = m_bits.load();
        return v >= double(int32_t(uint32_t(bits >> 32))) && v <= double(int32_t(uint32_t(bits)));
    }

private:
    std::atomic<uint64_t> m_bits{0};
};

// OVTandelAnalogInputChannelProcessor and OVTandelDigitalInputChannelProcessor in one class: `analog`
// tells them apart.
class OVTandelInputChannelProcessor : public OVTandelProcessor {
public:
    OVTandelInputChannelProcessor(ParameterSink* sink, unsigned channel, bool analog);
    ~OVTandelInputChannelProcessor() override;

    bool isAnalog() const { return m_analog; }
    unsigned channelNumber() const { return m_channel; }

    void setLabel(const char* utf8);
    void setMicGainRange(int min, int max);
    void setMicGain(unsigned gain);
    void setPhantomPower(bool on);
    void setPhaseInverse(bool on);
    void setMixerFaderRange(int min, int max);
    void setMixerFader(float level);
    void setMixerPan(float pan);
    void setMixerSolo(bool on);
    void setMixerMute(bool on);

    void OnPrimitiveCallback(NTandel::tEVT event, unsigned, unsigned controlId, unsigned cell, unsigned primitiveIndex,
                             NTandel::TdPrimitiveControl* p, unsigned short valueIndex, void*) override;

    // The controls, for tests.
    NTandel::TdControlFader& fader() { return m_fader; }

private:
    void setUpMixerControls();
    void setUpMicPre();

    const bool m_analog;
    const unsigned m_channel;
    NTandel::TdControlTextDisplay m_label;
    NTandel::TdControlKnobCellArray m_micPre;
    NTandel::TdControlKnobCell m_gain, m_phantom, m_phase;
    NTandel::TdControlFader m_fader;
    NTandel::TdControlSwitch m_solo;
    NTandel::TdControlKnobCellArray m_mixer;
    NTandel::TdControlKnobCell m_pan;
    unsigned m_gainIndex = ~0u, m_phantomIndex = ~0u, m_phaseIndex = ~0u, m_panIndex = ~0u;
    SharedRange m_gainRange, m_faderRange;
};

class OVTandelOutputControlProcessor : public OVTandelProcessor {
public:
    OVTandelOutputControlProcessor(ParameterSink* sink, unsigned outputType);
    ~OVTandelOutputControlProcessor() override;

    unsigned outputType() const { return m_type; }
    bool isEnabled() const { return m_enabled.load(); }
    unsigned numberOfMeterChannels() const { return m_meterChannels; }

    void setNumberSupportedChannels(unsigned count, bool enable);
    void enableOutputControl(bool enable);
    void setOutputLevel(int level);
    void setOutputMute(bool mute);
    void setMeter(unsigned index, float dBFS);
    void setLabel(const char* utf8);

    void OnPrimitiveCallback(NTandel::tEVT event, unsigned, unsigned controlId, unsigned cell, unsigned primitiveIndex,
                             NTandel::TdPrimitiveControl* p, unsigned short valueIndex, void*) override;

private:
    const unsigned m_type;
    NTandel::TdControlTextDisplay m_label;
    NTandel::TdControlMultiMeter m_meter;
    NTandel::TdControlFader m_fader;
    std::atomic<bool> m_enabled{false};
    unsigned m_meterChannels = 0;
};

class OVTandelMonitorProcessor : public OVTandelProcessor {
public:
    explicit OVTandelMonitorProcessor(ParameterSink* sink);
    ~OVTandelMonitorProcessor() override;

    void setMainOutputLevel(int level);
    void setHeadphone1OutputLevel(int level);
    void setMainOutputMute(bool mute);
    void setHeadphone1OutputMute(bool mute);

    void OnPrimitiveCallback(NTandel::tEVT event, unsigned, unsigned controlId, unsigned cell, unsigned primitiveIndex,
                             NTandel::TdPrimitiveControl* p, unsigned short valueIndex, void*) override;

private:
    NTandel::TdControlKnob m_speaker, m_headphone;
};

class OVTandelSoftKeyProcessor : public OVTandelProcessor {
public:
    explicit OVTandelSoftKeyProcessor(ParameterSink* sink);
    ~OVTandelSoftKeyProcessor() override;

    void addMixerSelection(unsigned count);
    void addOutputControl(unsigned softKeyID);
    // Lights switch m alone; false when there is no switch m.
    bool selectMixer(unsigned m);
    size_t mixerSwitchCount() const { return m_mixerSwitches.size(); }

    void setSpeakerMute(bool on) { setKey(m_speakerMute, on); }
    void setSpeakerDim(bool on) { setKey(m_speakerDim, on); }
    void setSpeakerSum(bool on) { setKey(m_speakerSum, on); }
    void setHeadphone1Mute(bool on) { setKey(m_headphoneMute, on); }
    void setHeadphone1Dim(bool on) { setKey(m_headphoneDim, on); }
    void setHeadphone1Sum(bool on) { setKey(m_headphoneSum, on); }

    void OnPrimitiveCallback(NTandel::tEVT event, unsigned, unsigned controlId, unsigned cell, unsigned primitiveIndex,
                             NTandel::TdPrimitiveControl* p, unsigned short valueIndex, void*) override;

private:
    void setKey(NTandel::TdControlSwitch& key, bool on);
    void addArrayOnce(NTandel::TdControlSwitchArray& array);

    NTandel::TdControlSwitchArray m_mixerArray, m_muteArray, m_dimArray, m_sumArray;
    NTandel::TdControlSwitch m_speakerMute, m_speakerDim, m_speakerSum, m_headphoneMute, m_headphoneDim, m_headphoneSum;
    std::vector<std::unique_ptr<NTandel::TdControlSwitch>> m_mixerSwitches;
    // Built on the main thread before the processor is registered; read-only afterwards, so the
    // library's thread reads them without a lock.
    std::map<unsigned, unsigned> m_muteMap, m_dimMap, m_sumMap, m_mixerMap;
};

// The shown mixer's master (withMuteAndSolo false) or software return (true):
// OVTandelMasterOutputProcessor and OVTandelSoftwareReturnProcessor in one class.
class OVTandelMixerStripProcessor : public OVTandelProcessor {
public:
    OVTandelMixerStripProcessor(ParameterSink* sink, bool softwareReturn);
    ~OVTandelMixerStripProcessor() override;

    bool isSoftwareReturn() const { return m_return; }
    void setMixerFaderRange(int min, int max);
    void setMixerFader(int level);
    void setMeter(unsigned index, float dBFS);
    void setMixerSolo(bool on);
    void setMixerMute(bool on);

    void OnPrimitiveCallback(NTandel::tEVT event, unsigned, unsigned controlId, unsigned cell, unsigned primitiveIndex,
                             NTandel::TdPrimitiveControl* p, unsigned short valueIndex, void*) override;

private:
    const bool m_return;
    NTandel::TdControlTextDisplay m_label;
    NTandel::TdControlMultiMeter m_meter;
    NTandel::TdControlFader m_fader;
    NTandel::TdControlSwitch m_solo;
    SharedRange m_faderRange;
};

}  // namespace zarn::tandel
