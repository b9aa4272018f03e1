/*
 * Keeps one set of surface models per device and registers their processors on a node of the
 * control-surface library. setDevice stops metering and the mixer binding, then swaps the models
 * inside one Freeze/Thaw pair; initializeWithDevice fills four lists and ends by following
 * `tandelMixerIndex`, which re-aims the inputs, strips and soft keys at one mixer. While a device
 * is set, the meter hub asks meterGroups what to read and then calls feedMeters to push the
 * values. Both callbacks hold `this`, so the subscription and the binding must end before the
 * lists they walk are cleared.
 */
#include "App/Tandel/OVTandelController.h"

#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "surface/Tandel.h"
#include "surface/TdProcessor.h"

namespace zarn::tandel {

using namespace NTandel;
using zarn::kit::Object;
using zarn::kit::Value;
using zarn::model::MeterGroup;

namespace {

// Compared whole by isFourChannel, which names each entry by its index, so a third UID needs a
// third comparison there. OVTandelProcessorModels.cpp tests the same two UIDs for the output mode;
// keep the two places in step.
constexpr const char* kFourChannelUIDs[] = {"AppleUSBAudioDevice:Tesmor | Tetrel", "AppleUSBAudioDevice:Tetrel"};
constexpr const char* kTwoChannelUID = "AppleUSBAudioDevice:Tesmor | Binor";

bool isFourChannel(const std::string& uid) { return uid == kFourChannelUIDs[0] || uid == kFourChannelUIDs[1]; }

// One null result covers a null device, an index past the list, an entry of another type and a
// deleted mixer, so callers need a single test.
std::shared_ptr<OVAudioMixerModel> mixerAt(const std::shared_ptr<OVAudioDeviceModel>& device, unsigned index) {
    if (!device) return nullptr;
    const auto mixers = device->mixers();
    if (index >= mixers.size()) return nullptr;
    auto mixer = std::dynamic_pointer_cast<OVAudioMixerModel>(mixers[index]);
    return mixer && !mixer->isDeleted() ? mixer : nullptr;
}

// A missing channel reads as -48, which moves its meter to that level instead of leaving the last
// peak standing.
float peakOf(const std::shared_ptr<OVAudioChannelModel>& channel) { return channel ? channel->peakValue() : -48.0f; }

}  // namespace

// ---- node ------------------------------------------------------------------------------------------------

OVTandelNode::~OVTandelNode() {
    // Both calls belong in this body: once it ends, the OnCallback override is no longer reachable
    // from the base class.
    DetachCallbacks();
    registerToTandelSystem(false);
}

// Each failed step returns with m_initialized still false, so the next call runs the whole
// sequence again from TandelManager::Initialize. After one success the call costs nothing.
bool OVTandelNode::initialize(const tTdString& name) {
    if (m_initialized) return true;
    if (TandelManager::Initialize(2, 26) != kTdOK) return false;
    if (SetPersistenceID(name) != kTdOK) return false;
    if (SetAttribute(1, name, 0u) != kTdOK) return false;
    for (const char* type : {"Velmar", "K9RT", "Tessin"}) {
        tSurfaceID surface{};
        surface.first = type;
        surface.second = "";
        SetAppsetForSurface(surface, tTdString(kAppset));
    }
    m_initialized = true;
    return true;
}

// The flag follows the library's answer, not the request: if RegisterNode fails, m_registered
// stays false and the result is false. Asking for the state already held makes no library call and
// returns true.
bool OVTandelNode::registerToTandelSystem(bool wanted) {
    if (wanted && !m_registered) {
        if (Tandel::RegisterNode(this, tTdString(L"")) == kTdOK) m_registered = true;
    } else if (!wanted && m_registered) {
        if (Tandel::UnregisterNode(*this) == kTdOK) m_registered = false;
    }
    return wanted == m_registered;
}

// ---- controller ------------------------------------------------------------------------------------------

OVTandelController::OVTandelController() : m_node(std::make_unique<OVTandelNode>()) {
    // The result may be ignored here, because setDevice tries again through startNode.
    m_node->initialize(OVTandelNode::kName);
}

// The node has to outlive removeModels, which unregisters each processor on it, so it is released
// last.
OVTandelController::~OVTandelController() {
    disposeMeterTimer();
    clearBindings();
    if (m_node->isInitialized()) m_node->Freeze();
    removeModels();
    if (m_node->isInitialized()) m_node->Thaw();
    m_node.reset();
}

void OVTandelController::setDevice(const std::shared_ptr<Object>& object) {
    auto device = std::dynamic_pointer_cast<OVAudioDeviceModel>(object);
    if (device && device->isDeleted()) device = nullptr;
    // The same device: its identity, not its address (a deleted model's address may come again).
    if (device ? m_device.lock() == device : !m_hasDevice) return;

    disposeMeterTimer();
    clearBindings();
    // The models and their timer stand whether or not the library does: only the node's calls
    // need it, and a library found at a later device meets models that exist.
    const bool started = startNode();
    // `started` is kept in a local so that Thaw runs below exactly when Freeze ran here.
    if (started) m_node->Freeze();
    removeModels();
    // The new device must not inherit the old index. If it offers no numeric `tandelMixerIndex`,
    // this stays empty and no mixer meters are read or fed until selectMixerIndex is called.
    m_currentMixerIndex.reset();
    // Set before initializeWithDevice, since the first mixer selection made there locks m_device
    // and would return at once without it.
    m_device = device;
    // Tells "no device" from a device that has since died: its weak reference is null as well, but
    // setDevice(null) must still tear its models down.
    m_hasDevice = device != nullptr;
    if (device) initializeWithDevice(device);
    if (started) m_node->Thaw();
    if (device) createMeterTimer();
}

bool OVTandelController::startNode() {
    if (m_node->isInitialized()) return true;
    if (!m_node->GetHandle()) {
        // Made while the library was missing: every call on it would fail, and starting the
        // library for it would be for nothing. A node made now has a handle if the library is here.
        auto node = std::make_unique<OVTandelNode>();
        // The current node is replaced only by one with a handle, so m_node is not null at any
        // point here.
        if (!node->GetHandle()) return false;
        m_node = std::move(node);
    }
    return m_node->initialize(OVTandelNode::kName);
}

void OVTandelController::initializeWithDevice(const std::shared_ptr<OVAudioDeviceModel>& device) {
    const char* levels[] = {"mainOutLevel", "headPhone1Level", "headPhone2Level"};
    // The type number is the position in `levels`, and the output model picks its keys by it. A
    // device that lacks a level key gets no section for that output.
    for (unsigned type = 0; type < 3; ++type)
        if (!device->valueForKey(levels[type]).isNilOrNull())
            addTandelProcessor(std::make_shared<OVTandelOutputControlProcessorModel>(device, type), m_outputModels);
    for (const auto& channel : device->channelsForKey("analogInChannels"))
        if (channel) addTandelProcessor(std::make_shared<OVTandelInputChannelProcessorModel>(channel, true), m_inputModels);
    for (const auto& channel : device->channelsForKey("digitalInChannels"))
        if (channel) addTandelProcessor(std::make_shared<OVTandelInputChannelProcessorModel>(channel, false), m_inputModels);
    const auto mixers = device->mixers();
    // Strips are built for the first mixer only, the software return and then the master;
    // selectMixerIndex later points the same two models at other mixers.
    if (auto first = mixerAt(device, 0)) {
        addTandelProcessor(std::make_shared<OVTandelMixerIOChannelProcessorModel>(first, true), m_mixerModels);
        addTandelProcessor(std::make_shared<OVTandelMixerIOChannelProcessorModel>(first, false), m_mixerModels);
    }
    addTandelProcessor(std::make_shared<OVTandelSoftKeyProcessorModel>(device, mixers.size()), m_otherModels);
    addTandelProcessor(std::make_shared<OVTandelMonitorProcessorModel>(device), m_otherModels);
    // Comes after all the models are added, because it selects the current mixer at once and that
    // walks the lists.
    setBindings(device);
    if (m_node->isInitialized()) m_node->registerToTandelSystem(true);
}

void OVTandelController::addTandelProcessor(const ModelPtr& model, std::vector<ModelPtr>& array) {
    // Attribute 47 gets the one-based position across all four lists: after 3 outputs and 8 analog
    // inputs, the first digital input gets 12. The order of calls in initializeWithDevice
    // therefore decides the numbers. A model whose processor has no handle is still stored and
    // counted, just not registered.
    const size_t before = m_inputModels.size() + m_mixerModels.size() + m_outputModels.size() + m_otherModels.size();
    array.push_back(model);
    if (OVTandelProcessor* p = model->getTandelProcessor(); p && p->GetHandle() && m_node->isInitialized()) {
        p->SetAttribute(47, int(before + 1), 0u);
        m_node->RegisterProcessor(*p);
    }
}

void OVTandelController::removeModels() {
    for (auto* array : {&m_otherModels, &m_mixerModels, &m_inputModels, &m_outputModels})
        for (const auto& model : *array)
            if (OVTandelProcessor* p = model->getTandelProcessor(); p && p->GetHandle() && m_node->isInitialized())
                m_node->UnregisterProcessor(*p);
    // A second pass, so the node has let go of the processors before any of them can be destroyed
    // with its model.
    for (auto* array : {&m_otherModels, &m_mixerModels, &m_inputModels, &m_outputModels}) array->clear();
}

void OVTandelController::setBindings(const std::shared_ptr<OVAudioDeviceModel>& device) {
    const Value index = device->valueForKey("tandelMixerIndex");
    // A device without the key is not followed at all. One whose value is present but not a number
    // is still observed, and a later number selects the mixer.
    if (index.isNilOrNull()) return;
    if (index.isNumber()) selectMixerIndex(index.unsignedIntValue());
    m_mixerIndexToken = device->observe("tandelMixerIndex", {true, true}, [this](const zarn::kit::Change& change) {
        if (change.newValue.isNumber()) selectMixerIndex(change.newValue.unsignedIntValue());
    });
}

void OVTandelController::clearBindings() { m_mixerIndexToken.reset(); }

void OVTandelController::selectMixerIndex(unsigned index) {
    auto device = m_device.lock();
    if (!device) return;
    if (index >= device->mixers().size()) return;
    // With two mixers, 0 and 1 get this far and 2 has already returned with nothing changed.
    m_currentMixerIndex = index;
    auto mixer = mixerAt(device, index);
    if (!mixer) return;
    // Input k takes strip k, and m_inputModels holds the analog inputs before the digital ones:
    // with 8 analog inputs, the first digital one takes strip 8.
    const auto strips = mixer->mixerInputChannels();
    for (size_t k = 0; k < m_inputModels.size(); ++k) {
        auto model = std::static_pointer_cast<OVTandelInputChannelProcessorModel>(m_inputModels[k]);
        // A mixer with fewer strips leaves the surplus inputs on no strip, never on the old mixer's.
        model->updateWithMixerChannel(k < strips.size() ? strips[k] : nullptr);
    }
    for (const auto& model : m_mixerModels)
        std::static_pointer_cast<OVTandelMixerIOChannelProcessorModel>(model)->updateWithMixer(mixer);
    // This list also holds the monitor model, hence the checked cast; the input and mixer lists
    // each hold one type.
    for (const auto& model : m_otherModels)
        if (auto keys = std::dynamic_pointer_cast<OVTandelSoftKeyProcessorModel>(model)) keys->selectMixerIndex(index);
}

void OVTandelController::drainMoves() {
    for (auto* array : {&m_otherModels, &m_mixerModels, &m_inputModels, &m_outputModels}) {
        const auto copy = *array;  // a move may rebuild nothing, but may reselect the mixer
        for (const auto& model : copy) model->drainMoves();
    }
}

// ---- meters -------------------------------------------------------------------------------------------------

void OVTandelController::createMeterTimer() {
    if (m_meters.isActive()) return;
    m_meters = zarn::model::MeterHub::shared().subscribe([this] { return meterGroups(); }, [this] { feedMeters(); });
}

void OVTandelController::disposeMeterTimer() { m_meters.reset(); }

// Names what the poll reads before feedMeters runs. The conditions here must match those in
// feedMeters and feedOutputMeters, or a meter would show peaks that this subscription did not ask
// to have refreshed.
std::vector<MeterGroup> OVTandelController::meterGroups() {
    std::vector<MeterGroup> groups;
    auto device = m_device.lock();
    // Without the library no surface shows them: the tick reads nothing on its behalf.
    if (!device || !m_node->isInitialized()) return groups;
    if (!m_mixerModels.empty() && m_currentMixerIndex)
        if (auto mixer = mixerAt(device, *m_currentMixerIndex)) groups.push_back(MeterGroup::ofMixer(device, mixer));
    const std::string uid = device->modelUID();
    if (!m_outputModels.empty() && (isFourChannel(uid) || uid == kTwoChannelUID))
        groups.push_back(MeterGroup::outputs(device));
    return groups;
}

void OVTandelController::feedMeters() {
    auto device = m_device.lock();
    if (!device || !m_node->isInitialized()) return;
    if (m_currentMixerIndex && !m_mixerModels.empty())
        if (auto mixer = mixerAt(device, *m_currentMixerIndex))
            for (const auto& model : m_mixerModels) {
                auto strip = std::static_pointer_cast<OVTandelMixerIOChannelProcessorModel>(model);
                const auto channels = strip->channels();
                // At most two meters per strip. A null entry leaves its meter as it was, while an
                // entry without an audio channel gets -48.
                for (size_t k = 0; k < channels.size() && k < 2; ++k)
                    if (channels[k]) strip->setMeterAtIndex(unsigned(k), peakOf(channels[k]->channel()));
            }
    feedOutputMeters(device);
}

void OVTandelController::feedOutputMeters(const std::shared_ptr<OVAudioDeviceModel>& device) {
    const std::string uid = device->modelUID();
    const bool four = isFourChannel(uid), two = uid == kTwoChannelUID;
    if (!four && !two) return;
    const auto outputs = device->channelsForKey("analogOutChannels");
    auto output = [&](size_t i) { return i < outputs.size() ? outputs[i] : nullptr; };
    for (const auto& m : m_outputModels) {
        auto model = std::static_pointer_cast<OVTandelOutputControlProcessorModel>(m);
        const unsigned type = model->outputControlType();
        // The values are output indexes and the positions are meter indexes: {6, 7} puts output 6
        // on meter 0 and output 7 on meter 1.
        std::vector<size_t> feed;
        if (two) {
            // On the two-channel unit headphone 1 meters outputs 2 and 3, and the other sections
            // outputs 0 and 1.
            const size_t b = type == 1 ? 2 : 0;
            feed = {b, b + 1};
        } else if (type == 1) {
            feed = {6, 7};
        } else if (type == 0) {
            const Value mode = device->valueForKey("mainOutChannelID");
            if (!mode.isNumber()) continue;
            const uint32_t v = mode.unsignedIntValue();
            if (v == 2 || v == 3) {
                // Each set bit is a pair of outputs, and unused pairs leave no gap: count 3 with
                // assignment 5 (binary 101) gives {0, 1, 4, 5} on meters 0 to 3. The cap of 3
                // keeps the pairs within outputs 0 to 5.
                const uint32_t count = std::min<uint32_t>(device->valueForKey("SpeakerSetAssignmentsCount").unsignedIntValue(), 3);
                const uint32_t sets = device->valueForKey("SpeakerSetAssignment").unsignedIntValue();
                for (uint32_t b = 0; b < count; ++b)
                    if (sets & (1u << b)) feed.insert(feed.end(), {2 * b, 2 * b + 1});
            } else if (v == 4) {
                feed = {0, 1, 2, 3, 4, 5};
            } else if (v == 1) {
                feed = {0, 1};
            }
        }
        // k advances even when an output is missing, so the outputs after it keep their own
        // meters.
        unsigned k = 0;
        for (size_t i : feed) {
            if (auto c = output(i)) model->setMeterAtIndex(k, c->peakValue());
            ++k;
        }
    }
}

}  // namespace zarn::tandel
