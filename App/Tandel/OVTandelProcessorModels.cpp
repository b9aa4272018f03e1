/*
 * Translates between the panel's key-value objects and the surface processors, one model class per
 * kind of section. Downwards, bindRows pushes each key's current value into the processor and
 * observes the key for later changes. Upwards, a surface move arrives through the sink at
 * updateParameter, which turns the parameter index into a key and writes it to the device, channel
 * or mixer strip. The two directions are separate tables that must agree by hand. Setters hold raw
 * processor pointers, so a token must not outlive the processor its setter writes to.
 */
#include "App/Tandel/OVTandelProcessorModels.h"

#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "platform/foundation/NotificationCenter.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace zarn::tandel {

using zarn::kit::Object;
using zarn::kit::ObservationToken;
using zarn::kit::Value;

namespace {

// A range as the model keeps it: two 64-bit floating values, minimum then maximum.
bool readRange(const Value& v, double& min, double& max) {
    // Needs at least 16 bytes and ignores the rest; on failure min and max keep what the caller
    // put in them. The copies avoid reading doubles from bytes that may not be aligned for them.
    // NaN and infinity pass through, so callers test for finite values before converting to int.
    if (!v.isBytes() || v.asBytes().size() < 2 * sizeof(double)) return false;
    std::memcpy(&min, v.asBytes().data(), sizeof min);
    std::memcpy(&max, v.asBytes().data() + sizeof min, sizeof max);
    return true;
}

std::shared_ptr<Object> asObject(const std::shared_ptr<Object>& o) { return o; }

// A null device or an object of another type does not count as a four-channel unit.
bool isFourChannelUnit(const std::shared_ptr<Object>& device) {
    auto model = std::dynamic_pointer_cast<OVAudioDeviceModel>(device);
    const std::string uid = model ? model->modelUID() : std::string();
    return uid == "AppleUSBAudioDevice:Tesmor | Tetrel" || uid == "AppleUSBAudioDevice:Tetrel";
}

}  // namespace

// ---- base ----------------------------------------------------------------------------------------------

OVTandelProcessorModel::OVTandelProcessorModel()
    : m_sink(std::make_unique<ParameterSink>([this](unsigned index, const Value& value) { updateParameter(index, value); })) {}

OVTandelProcessorModel::~OVTandelProcessorModel() {
    // The processor first: its callbacks end (one running is waited for) while the sink stands.
    m_processor.reset();
}

bool OVTandelProcessorModel::hasClass(const Value& value, Row::Class cls) {
    switch (cls) {
    case Row::Class::Number: return value.isNumber();
    case Row::Class::String: return value.isString();
    case Row::Class::Bytes: return value.isBytes();
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets a compiler
    // warn when a class is added but not handled above.
    return false;
}

// A key that is nil now gets neither a push nor an observer, so it stays unbound even if a value
// appears later. A key of the wrong class is observed but not pushed, and takes effect once a
// value of the right class arrives. The first pushes run in row order, which matters where one
// setter depends on another.
void OVTandelProcessorModel::bindRows(const std::shared_ptr<Object>& object, const std::vector<Row>& rows,
                                      std::vector<ObservationToken>& tokens) {
    if (!object) return;
    for (const Row& row : rows) {
        const Value value = object->valueForKey(row.key);
        if (value.isNilOrNull()) continue;
        if (hasClass(value, row.cls)) row.setter(value);
        // The setter and class are copied into the observer because `rows` is often a temporary
        // that is gone after the call. A change to nil or to another class is dropped, and the
        // processor keeps its last value.
        tokens.push_back(object->observe(row.key, {true, true}, [setter = row.setter, cls = row.cls](const auto& change) {
            if (change.newValue.isNilOrNull() || !hasClass(change.newValue, cls)) return;
            setter(change.newValue);
        }));
    }
}

// ---- outputs --------------------------------------------------------------------------------------------

OVTandelOutputControlProcessorModel::OVTandelOutputControlProcessorModel(const std::shared_ptr<Object>& device,
                                                                         unsigned type)
    : OVTandelGeneralProcessorModel(device), m_type(type) {
    // Must exist before bindRows, which calls the setters straight away.
    m_processor = std::make_unique<OVTandelOutputControlProcessor>(sink(), type);
    // A type above 2 has a processor but no keys; updateParameter refuses it as well, since the
    // key helpers would take it for headphone 2.
    if (type > 2) return;
    auto* p = processor();
    // The level changes sign on its way to the surface: a panel value of 20 is set as -20.
    std::vector<Row> rows = {
        {levelKey(), 0, Row::Class::Number, [p](const Value& v) { p->setOutputLevel(-v.intValue()); }},
        {muteKey(), 1, Row::Class::Number, [p](const Value& v) { p->setOutputMute(v.boolValue()); }},
    };
    // The mode depends on two keys, so both rows run setOutputMode, which ignores the value passed
    // in and reads the keys itself. Whichever of them changes, the result is the same.
    if (type == 0 && isFourChannelUnit(device)) {
        rows.push_back({"mainOutChannelID", 2, Row::Class::Number, [this](const Value&) { setOutputMode(); }});
        rows.push_back({"SpeakerSetAssignment", 2, Row::Class::Number, [this](const Value&) { setOutputMode(); }});
    }
    bindRows(device, rows, m_tokens);
}

const char* OVTandelOutputControlProcessorModel::levelKey() const {
    return m_type == 0 ? "mainOutLevel" : m_type == 1 ? "headPhone1Level" : "headPhone2Level";
}
const char* OVTandelOutputControlProcessorModel::muteKey() const {
    return m_type == 0 ? "mainOutMute" : m_type == 1 ? "headPhone1Mute" : "headPhone2Mute";
}

// The main output's meters and fader follow its mode: "Line" (0) takes no level from the panel.
void OVTandelOutputControlProcessorModel::setOutputMode() {
    auto d = device();
    if (!d) return;
    const Value mode = d->valueForKey("mainOutChannelID");
    if (!mode.isNumber()) return;
    const uint32_t v = mode.unsignedIntValue();
    unsigned channels = 0;
    // Mode 4 takes six channels and mode 1 two. Modes 2 and 3 take two per assigned speaker set,
    // counted in the low three bits: an assignment of 5 (binary 101) has two bits set and gives 4
    // channels, and 0 gives none. An unknown mode also gives none.
    switch (v) {
    case 0: channels = 6; break;
    case 1: channels = 2; break;
    case 2:
    case 3: channels = 2 * unsigned(std::popcount(d->valueForKey("SpeakerSetAssignment").unsignedIntValue() & 7u)); break;
    case 4: channels = 6; break;
    default: channels = 0; break;
    }
    processor()->setNumberSupportedChannels(channels, v != 0);
    // The level is sent again after the channel count, so the processor has the current level
    // under the new mode without waiting for the key to change.
    const Value level = d->valueForKey(levelKey());
    if (level.isNumber()) processor()->setOutputLevel(-level.intValue());
}

// Index 0 is the level and 1 the mute. The two mode rows have no path back, so a move with index 2
// is dropped here.
void OVTandelOutputControlProcessorModel::updateParameter(unsigned index, const Value& value) {
    auto d = device();
    if (!d || m_type > 2 || index > 1) return;
    d->setValue(index == 0 ? levelKey() : muteKey(), value);
}

void OVTandelOutputControlProcessorModel::setMeterAtIndex(unsigned index, float dBFS) {
    processor()->setMeter(index, dBFS);
}

// ---- monitor ---------------------------------------------------------------------------------------------

namespace {
// The position is the parameter index the processor reports, and updateParameter looks keys up by
// it directly. Reordering or extending the list means changing the rows and the bound of 3 with
// it.
constexpr const char* kMonitorKeys[] = {"mainOutLevel", "mainOutMute", "headPhone1Level", "headPhone1Mute"};
}

OVTandelMonitorProcessorModel::OVTandelMonitorProcessorModel(const std::shared_ptr<Object>& device)
    : OVTandelGeneralProcessorModel(device) {
    auto owned = std::make_unique<OVTandelMonitorProcessor>(sink());
    // The typed pointer is taken before the move because m_processor is declared in the shared
    // base; moving the owner leaves the processor itself in place, so p stays valid.
    auto* p = owned.get();
    m_processor = std::move(owned);
    bindRows(device,
             {{kMonitorKeys[0], 0, Row::Class::Number, [p](const Value& v) { p->setMainOutputLevel(-v.intValue()); }},
              {kMonitorKeys[1], 1, Row::Class::Number, [p](const Value& v) { p->setMainOutputMute(v.boolValue()); }},
              {kMonitorKeys[2], 2, Row::Class::Number,
               [p](const Value& v) { p->setHeadphone1OutputLevel(-v.intValue()); }},
              {kMonitorKeys[3], 3, Row::Class::Number,
               [p](const Value& v) { p->setHeadphone1OutputMute(v.boolValue()); }}},
             m_tokens);
}

void OVTandelMonitorProcessorModel::updateParameter(unsigned index, const Value& value) {
    auto d = device();
    if (!d || index > 3) return;
    d->setValue(kMonitorKeys[index], value);
}

// ---- soft keys -------------------------------------------------------------------------------------------

namespace {
// Indexed by soft-key id, 1 to 6. Slot 0 is a placeholder for the mixer selection, which
// updateParameter handles before it looks up a key.
constexpr const char* kSoftKeyKeys[] = {"",           "mainOutMute",    "mainOutDim",   "mainOutSum",
                                        "headPhone1Mute", "headPhone1Dim", "headPhone1Sum"};
}

OVTandelSoftKeyProcessorModel::OVTandelSoftKeyProcessorModel(const std::shared_ptr<Object>& device, size_t mixerCount)
    : OVTandelGeneralProcessorModel(device) {
    m_processor = std::make_unique<OVTandelSoftKeyProcessor>(sink());
    auto* p = processor();
    // With fewer than two mixers there is nothing to choose between, so no mixer selection is
    // added.
    if (mixerCount >= 2) p->addMixerSelection(unsigned(mixerCount));
    if (!device) return;
    // Controls are added only for keys the device answers. bindRows applies the same nil test
    // below, so a control and its binding appear together.
    for (unsigned id = 1; id <= 6; ++id)
        if (!device->valueForKey(kSoftKeyKeys[id]).isNilOrNull()) p->addOutputControl(id);
    using S = void (OVTandelSoftKeyProcessor::*)(bool);
    // Runs parallel to kSoftKeyKeys: the setter at an id must belong to the key at that id, or a
    // key would light up for another control's state.
    const S setters[] = {nullptr,
                         &OVTandelSoftKeyProcessor::setSpeakerMute,
                         &OVTandelSoftKeyProcessor::setSpeakerDim,
                         &OVTandelSoftKeyProcessor::setSpeakerSum,
                         &OVTandelSoftKeyProcessor::setHeadphone1Mute,
                         &OVTandelSoftKeyProcessor::setHeadphone1Dim,
                         &OVTandelSoftKeyProcessor::setHeadphone1Sum};
    std::vector<Row> rows;
    for (unsigned id = 1; id <= 6; ++id)
        rows.push_back({kSoftKeyKeys[id], id, Row::Class::Number,
                        [p, s = setters[id]](const Value& v) { (p->*s)(v.boolValue()); }});
    bindRows(device, rows, m_tokens);
}

// Tells the processor only and writes nothing to the device, so a selection coming from the
// controller does not start another one.
void OVTandelSoftKeyProcessorModel::selectMixerIndex(unsigned index) { processor()->selectMixer(index); }

void OVTandelSoftKeyProcessorModel::updateParameter(unsigned index, const Value& value) {
    auto d = device();
    if (!d || index > 6) return;
    if (index == 0) {
        if (!value.isNumber()) return;
        const unsigned m = value.unsignedIntValue();
        // A mixer the processor refuses is neither written to the device nor announced.
        if (!processor()->selectMixer(m)) return;
        const Value current = d->valueForKey("tandelMixerIndex");
        // Choosing the mixer that is already current ends here, with no write and no notice.
        if (current.isNumber() && current.unsignedIntValue() == m) return;
        // This write is what the controller's binding observes; the input sections and mixer
        // strips are re-aimed there, not here.
        d->setValue("tandelMixerIndex", Value(m));
        // The panel's Mixer tab shows the mixer the surface chose, as if chosen in its header.
        zarn::kit::Dict info;
        info.set("CurrentMixerIndex", Value(m));
        zarn::kit::NotificationCenter::defaultCenter().post(kMixerSelectedNotice, Value(d), info);
        return;
    }
    // The soft keys toggle: the incoming value is ignored and the device's own state is flipped,
    // so 0 becomes 1 and any other number becomes 0. A key the device does not have is left alone.
    const Value current = d->valueForKey(kSoftKeyKeys[index]);
    if (current.isNilOrNull()) return;
    d->setValue(kSoftKeyKeys[index], Value(current.unsignedIntValue() != 0 ? 0 : 1));
}

// ---- input channels ---------------------------------------------------------------------------------------

OVTandelInputChannelProcessorModel::OVTandelInputChannelProcessorModel(
    const std::shared_ptr<OVAudioChannelModel>& channel, bool analog)
    : m_analog(analog), m_channel(asObject(channel)) {
    // Only the low 20 bits of the element number are passed on, and a null channel gives 0.
    m_processor = std::make_unique<OVTandelInputChannelProcessor>(sink(), channel ? channel->audioObjectElement() & 0xFFFFF : 0,
                                                                  analog);
    auto* p = processor();
    std::vector<Row> rows = {
        {"elementName", 0, Row::Class::String, [p](const Value& v) { p->setLabel(v.asString().c_str()); }}};
    // A digital input binds its name alone; gain, range, phantom and phase belong to the analog
    // inputs.
    if (analog) {
        rows.push_back({"micGain", 2, Row::Class::Number, [p](const Value& v) { p->setMicGain(v.unsignedIntValue()); }});
        // A range that is too short or not finite is skipped and the earlier one stays. The clamp
        // precedes the cast because converting a double outside int's range is undefined: 3e9
        // becomes 1000000.
        rows.push_back({"gainRange", 3, Row::Class::Bytes, [p](const Value& v) {
                            double lo = 0, hi = 0;
                            if (readRange(v, lo, hi) && std::isfinite(lo) && std::isfinite(hi))
                                p->setMicGainRange(int(std::clamp(lo, -1e6, 1e6)), int(std::clamp(hi, -1e6, 1e6)));
                        }});
        rows.push_back({"phantom", 4, Row::Class::Number, [p](const Value& v) { p->setPhantomPower(v.boolValue()); }});
        rows.push_back(
            {"phaseReverse", 5, Row::Class::Number, [p](const Value& v) { p->setPhaseInverse(v.boolValue()); }});
    }
    // These tokens are kept apart from the mixer strip's, so a change of mixer leaves the
    // channel's own bindings in place.
    bindRows(asObject(channel), rows, m_channelTokens);
}

void OVTandelInputChannelProcessorModel::updateWithMixerChannel(
    const std::shared_ptr<OVAudioMixerChannelModel>& mixerChannel) {
    const std::shared_ptr<Object> next = mixerChannel;
    // Only a strip with live bindings counts as done. One that had no usable keys the last time is
    // bound again.
    if (m_mixerChannel.lock() == next && !m_mixerTokens.empty()) return;
    // The old strip's observers go first, so it can no longer move this fader once another strip,
    // or none, has taken over.
    m_mixerTokens.clear();
    m_mixerChannel = next;
    if (!next) return;
    auto* p = processor();
    // Analog inputs number the strip's controls 6 level, 7 solo, 8 mute and 9 pan; digital ones 2
    // level, 3 mute, 4 solo and 5 pan. Solo and mute change places between the two, and
    // updateParameter has to mirror that.
    const unsigned base = m_analog ? 6 : 2;
    // The range first, so that the level lands in the right table; it is not followed.
    double lo = 0, hi = 0;
    if (readRange(next->valueForKey("mixerLevelRange"), lo, hi) && std::isfinite(lo) && std::isfinite(hi))
        p->setMixerFaderRange(int(std::clamp(lo, -1e6, 1e6)), int(std::clamp(hi, -1e6, 1e6)));
    // Pan is scaled by 64 on the way down, so 0.5 is set as 32.
    bindRows(next,
             {{"mixerLevel", base, Row::Class::Number, [p](const Value& v) { p->setMixerFader(v.floatValue()); }},
              {"mixerSolo", m_analog ? 7u : 4u, Row::Class::Number,
               [p](const Value& v) { p->setMixerSolo(v.boolValue()); }},
              {"mixerMute", m_analog ? 8u : 3u, Row::Class::Number,
               [p](const Value& v) { p->setMixerMute(v.boolValue()); }},
              {"mixerPan", m_analog ? 9u : 5u, Row::Class::Number,
               [p](const Value& v) { p->setMixerPan(v.floatValue() * 64.0f); }}},
             m_mixerTokens);
}

void OVTandelInputChannelProcessorModel::updateParameter(unsigned index, const Value& value) {
    // Indexed by parameter number. The null slots 0, 1 and 3 take no writes: the gain range at 3,
    // for one, only travels from the panel to the surface.
    const char* channelKeys[] = {nullptr, nullptr, "micGain", nullptr, "phantom", "phaseReverse"};
    if (m_analog && index < 6) {
        if (!channelKeys[index]) return;
        if (auto c = m_channel.lock()) c->setValue(channelKeys[index], value);
        return;
    }
    // Index 8 on an analog input and index 3 on a digital one both end at "mixerMute". Any index
    // outside the two ranges leaves the key null and the move is dropped.
    const char* mixerKey = nullptr;
    if (m_analog) {
        const char* keys[] = {"mixerLevel", "mixerSolo", "mixerMute", "mixerPan"};
        if (index >= 6 && index <= 9) mixerKey = keys[index - 6];
    } else {
        const char* keys[] = {"mixerLevel", "mixerMute", "mixerSolo", "mixerPan"};
        if (index >= 2 && index <= 5) mixerKey = keys[index - 2];
    }
    if (!mixerKey) return;
    // With no strip assigned, or one that has since gone, the move has no target and is discarded.
    if (auto mc = m_mixerChannel.lock()) mc->setValue(mixerKey, value);
}

// ---- mixer master and software return ------------------------------------------------------------------------

OVTandelMixerIOChannelProcessorModel::OVTandelMixerIOChannelProcessorModel(
    const std::shared_ptr<OVAudioMixerModel>& mixer, bool softwareReturn)
    : m_return(softwareReturn), m_mixer(mixer) {
    m_processor = std::make_unique<OVTandelMixerStripProcessor>(sink(), softwareReturn);
    bind();
}

// A mixer marked deleted may still be held by someone else, so a successful lock is not enough.
std::shared_ptr<OVAudioMixerModel> OVTandelMixerIOChannelProcessorModel::mixer() const {
    auto m = m_mixer.lock();
    return m && !m->isDeleted() ? m : nullptr;
}

// Resolved anew on each call instead of being cached, so a deleted mixer or a missing strip shows
// up as an empty list. Entries may still be null, and callers test them one by one.
std::vector<std::shared_ptr<OVAudioMixerChannelModel>> OVTandelMixerIOChannelProcessorModel::channels() const {
    auto m = mixer();
    if (!m) return {};
    std::shared_ptr<OVAudioMultiChannelMixerStripModel> strip;
    if (m_return) {
        if (auto r = m->softwareReturn()) strip = r->multiMixerChannels();
    } else {
        if (auto master = m->master()) strip = master->multiMixerChannels();
    }
    if (!strip) return {};
    return strip->mixerChannels();
}

void OVTandelMixerIOChannelProcessorModel::updateWithMixer(const std::shared_ptr<OVAudioMixerModel>& mixer) {
    // The same mixer keeps its bindings; for another one the old tokens are dropped before bind
    // adds new ones to the same list.
    if (m_mixer.lock() == mixer) return;
    m_tokens.clear();
    m_mixer = mixer;
    bind();
}

void OVTandelMixerIOChannelProcessorModel::bind() {
    const auto list = channels();
    // Only the first channel is followed. For the master it stands for the whole strip, because
    // updateParameter writes one level to all of its channels.
    if (list.empty() || !list.front()) return;
    const std::shared_ptr<Object> channel = list.front();
    auto* p = processor();
    // The range goes in before the level is pushed. Without a readable one the software return
    // falls back to 0 to 6, and the master keeps the range its processor already has.
    double lo = 0, hi = 0;
    if (readRange(channel->valueForKey("mixerLevelRange"), lo, hi) && std::isfinite(lo) && std::isfinite(hi))
        p->setMixerFaderRange(int(std::clamp(lo, -1e6, 1e6)), int(std::clamp(hi, -1e6, 1e6)));
    else if (m_return)
        p->setMixerFaderRange(0, 6);
    // The cast drops the fraction towards zero, so 3.9 is set as 3; the input sections pass their
    // level on as a float.
    std::vector<Row> rows = {
        {"mixerLevel", 0, Row::Class::Number, [p](const Value& v) { p->setMixerFader(int(v.floatValue())); }}};
    if (m_return) {
        rows.push_back({"mixerSolo", 1, Row::Class::Number, [p](const Value& v) { p->setMixerSolo(v.boolValue()); }});
        rows.push_back({"mixerMute", 2, Row::Class::Number, [p](const Value& v) { p->setMixerMute(v.boolValue()); }});
    }
    bindRows(channel, rows, m_tokens);
}

void OVTandelMixerIOChannelProcessorModel::updateParameter(unsigned index, const Value& value) {
    const auto list = channels();
    if (list.empty() || !list.front()) return;
    // The software return writes to its first channel only, the one bind follows.
    if (m_return) {
        const char* keys[] = {"mixerLevel", "mixerSolo", "mixerMute"};
        if (index <= 2) list.front()->setValue(keys[index], value);
        return;
    }
    // The master moves as one: every channel of it, so the surface never unbalances it.
    if (index != 0) return;
    for (const auto& channel : list)
        if (channel) channel->setValue("mixerLevel", value);
}

// The index is the channel's position in channels(), the list the controller's feedMeters walks.
void OVTandelMixerIOChannelProcessorModel::setMeterAtIndex(unsigned index, float dBFS) {
    processor()->setMeter(index, dBFS);
}

}  // namespace zarn::tandel
