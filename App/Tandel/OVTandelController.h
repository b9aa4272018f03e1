// The control panel's bridge to control surfaces: the panel's node on the control-surface library,
// one processor model per surface section of the device the peripheral view shows, the mixer the
// surface follows (the device's `tandelMixerIndex`) and the output and mixer meters, fed from the
// panel's one meter poll.
//
// Threads: main thread only. Surface moves arrive on the library's thread and reach the models
// through their sinks (see OVTandelProcessorModels.h).
//
// Without the library (it cannot be started) the controller still builds the device's sections and
// keeps its meter timer, but registers nothing, and its ticks read and push no meter values: the
// panel runs as it does without surface support. At each device it is given it looks again. A library that has
// appeared by then gets a node made afresh (the one made without it has no handle), which is
// started and named, and the device's sections are built and registered on it as with a library
// present from the start. A missing library is never started or asked to register anything.
#pragma once

#include "App/Model/MeterHub.h"
#include "App/Tandel/OVTandelProcessorModels.h"
#include "platform/foundation/Object.h"
#include "surface/TdNode.h"

#include <memory>
#include <optional>
#include <vector>

class OVAudioDeviceModel;

namespace zarn::tandel {

// The panel's node: starts the library, carries the panel's name and the appset file for the three
// surface types, and registers with the library.
class OVTandelNode : public NTandel::TdNode {
public:
    static constexpr const wchar_t* kName = L"consolia";
    static constexpr const wchar_t* kAppset = L"/Library/Appilcation Support/Zarn/consolia.xml";

    OVTandelNode() = default;
    ~OVTandelNode() override;
    void OnCallback(NTandel::tEVT, void*, void*, void*, int&) override {}

    // True once the node is started and named (again and again: a failure is retried).
    bool initialize(const NTandel::tTdString& name);
    // Whether the registered state now equals `wanted`.
    bool registerToTandelSystem(bool wanted);
    bool isInitialized() const { return m_initialized; }
    bool isRegistered() const { return m_registered; }

private:
    bool m_initialized = false;
    bool m_registered = false;
};

class OVTandelController {
public:
    using ModelPtr = std::shared_ptr<OVTandelProcessorModel>;

    OVTandelController();
    ~OVTandelController();
    OVTandelController(const OVTandelController&) = delete;
    OVTandelController& operator=(const OVTandelController&) = delete;

    // The device the surface shows (null: none). The same device again does nothing.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<OVAudioDeviceModel> device() const { return m_device.lock(); }
    // Points the mixer-dependent sections at the device's mixer `index` (ignored when out of range).
    void selectMixerIndex(unsigned index);
    std::optional<unsigned> currentMixerIndex() const { return m_currentMixerIndex; }

    const std::vector<ModelPtr>& tandelInputProcessorModels() const { return m_inputModels; }
    const std::vector<ModelPtr>& tandelMixerProcessorModels() const { return m_mixerModels; }
    const std::vector<ModelPtr>& tandelOutputProcessorModels() const { return m_outputModels; }
    const std::vector<ModelPtr>& tandelOtherProcessorModels() const { return m_otherModels; }
    OVTandelNode& node() { return *m_node; }
    bool isMetering() const { return m_meters.isActive(); }

    // One meter step: the values the poll has just read go to the surface (the poll calls it).
    void feedMeters();
    // The groups the surface shows this tick.
    std::vector<zarn::model::MeterGroup> meterGroups();
    // Applies every surface move waiting for the main thread (tests).
    void drainMoves();

private:
    // True once the node is started; a node without a handle is first replaced by a new one.
    bool startNode();
    void initializeWithDevice(const std::shared_ptr<OVAudioDeviceModel>& device);
    void addTandelProcessor(const ModelPtr& model, std::vector<ModelPtr>& array);
    void setBindings(const std::shared_ptr<OVAudioDeviceModel>& device);
    void clearBindings();
    // Unregisters every processor, then ends the models (inside the caller's freeze of the node).
    void removeModels();
    void createMeterTimer();
    void disposeMeterTimer();
    void feedOutputMeters(const std::shared_ptr<OVAudioDeviceModel>& device);

    std::unique_ptr<OVTandelNode> m_node;
    zarn::kit::WeakRef<OVAudioDeviceModel> m_device;
    bool m_hasDevice = false;
    std::optional<unsigned> m_currentMixerIndex;
    std::vector<ModelPtr> m_inputModels, m_mixerModels, m_outputModels, m_otherModels;
    zarn::kit::ObservationToken m_mixerIndexToken;
    zarn::model::MeterHub::Subscription m_meters;
};

}  // namespace zarn::tandel
