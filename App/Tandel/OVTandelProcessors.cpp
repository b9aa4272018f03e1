/*
 * Builds the surface's sections from library controls and carries values both ways. Each
 * constructor loads value tables into the primitives, the parts a control is made of, and adds the
 * controls; the setters then push model values into those tables. In the other direction,
 * OnPrimitiveCallback reads the table entry the library names, drops what does not fit the loaded
 * range, and posts a parameter index with a Value towards the main thread through ParameterSink.
 * Table, accepted range and callback have to agree, so a range change updates the stored range and
 * the table together. The controls are members of the concrete processors, so each concrete
 * destructor removes them before they are destroyed.
 */
#include "App/Tandel/OVTandelProcessors.h"

#include "platform/foundation/MainThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zarn::tandel {

using namespace NTandel;
using zarn::kit::Value;

namespace {

// The one event the callbacks act on; they return at once for the others.
constexpr tEVT kValueChanged = 43;
// The same codes go into Initialize and come back from GetValueType, which is how a callback tells
// a knob's float table from a switch's integer table.
constexpr int kIntegerType = 0, kFloatType = 1, kTextType = 2;

// The pattern must take exactly one int. Text beyond 63 characters is cut by snprintf rather than
// overrunning the buffer.
std::string format(const char* pattern, int value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

void loadText(TdPrimitiveControl* p, unsigned short index, const std::string& utf8) {
    // Puts a text on one entry of a table that Initialize has already sized. Null is accepted, so
    // callers can pass the result of primitiveOf unchecked.
    if (p) p->LoadValueAt(index, tTdString(utf8.c_str()));
}

// A label text display's one entry.
void setUpLabel(TdControlTextDisplay& label, const std::string& text) {
    TdPrimitiveControl* p = primitiveOf(label, 0);
    if (!p) return;
    p->Initialize(kTextType, 1);
    loadText(p, 0, text);
}

void changeLabel(TdControlTextDisplay& label, const std::string& text) {
    if (TdPrimitiveControl* p = primitiveOf(label, 0)) p->ChangeText(tTdString(text.c_str()), 0);
}

// An integer table of max - min + 1 entries from min to max.
void loadIntegerRange(TdPrimitiveControl* p, int min, int max) {
    if (!p) return;
    // The narrowing cast relies on the callers, which pass constants or limits that went through
    // checkedRange. The range -48 to 6 gives 6 + 48 + 1 = 55 entries.
    p->Initialize(kIntegerType, static_cast<unsigned short>(max - min + 1));
    p->LoadValueTableInterpolated(min, max);
}

void setUpMeter(TdPrimitiveControl* p, unsigned short entries) {
    if (!p) return;
    p->Initialize(kFloatType, entries);
    // The ends match the clamp in surfaceMeterValue. 201 entries over 48 dB lie 0.24 dB apart, 101
    // entries 0.48 dB.
    p->LoadValueTableInterpolated(-48.0f, 0.0f, 2);
}

void setSwitchValue(TdPrimitiveControl* p, bool on) {
    if (p) p->SetCurrentValue(on ? 1 : 0);
}

// Selects by position in the table instead of by value, so it works whatever type the entries
// have; setSwitchValue passes an integer value.
void setIndex(TdPrimitiveControl* p, bool on) {
    if (p) p->SetCurrentIndex(on ? 1 : 0, 0);
}

// Switches and off/on tables hold 0 and 1 alone.
bool isOffOn(double v) { return v == 0 || v == 1; }

// The pan knob's table and the monitor knobs' levels.
constexpr double kPanMin = -64, kPanMax = 64;
// The monitor callback negates a level and converts it to unsigned, so the upper limit of 0 is
// also what keeps a negative number out of that conversion.
constexpr double kMonitorMin = -64, kMonitorMax = 0;
constexpr int kOutputLevelMin = -64, kOutputLevelMax = 0;

void setRingMode(TdPrimitiveControl* p, int mode) {
    // The cast yields null both for a null pointer and for a primitive that is not a knob, so
    // either is ignored.
    if (auto* knob = dynamic_cast<TdPrimitiveKnob*>(p)) knob->SetPositionRingMode(mode);
}

// The fader of a mixer strip: integer levels with entry 0 shown as "-Inf".
void loadMixerFader(TdControlFader& fader, int min, int max) {
    // The text goes on after the table is built, because entry 0 exists only then. With -48 to 6
    // it is the -48 position that reads "-Inf".
    TdPrimitiveControl* p = primitiveOf(fader, 0);
    loadIntegerRange(p, min, max);
    loadText(p, 0, "-Inf");
}

// The default mixer fader: -48 to 6 dB, one entry per dB.
constexpr int kFaderMin = -48, kFaderMax = 6;
// The gain range and gain an analog channel starts with; the range is also the fallback when the
// device reports an unusable one.
constexpr int kGainMin = 0, kGainMax = 65, kGainDefault = 20;

}  // namespace

// Turns reported limits into whole-number table limits. On false the outputs are left untouched.
// Equal limits are accepted and give a table of one entry.
bool checkedRange(double min, double max, int& outMin, int& outMax) {
    if (!std::isfinite(min) || !std::isfinite(max) || min > max) return false;
    // Tested before the casts, since converting a double outside int's range is undefined. With
    // min not above max, these two tests bound both numbers.
    if (min < -1e6 || max > 1e6) return false;
    const int lo = static_cast<int>(min), hi = static_cast<int>(max);  // truncated, as the unit gives whole dB
    // For -48.7 to 6.9 the limits become -48 and 6, which is 55 entries. The cap matters because
    // callers narrow the count to unsigned short.
    if (hi < lo || int64_t(hi) - int64_t(lo) + 1 > kMaxTableEntries) return false;
    outMin = lo;
    outMax = hi;
    return true;
}

// Counts UTF-8 characters, not bytes, and cuts only where a new character starts, so a multi-byte
// character is never split.
std::string cutLabel(const std::string& text) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The top two bits are 10 only in a continuation byte. For the pair CE A3, CE is counted
        // and A3 is skipped, so the two bytes make one character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        // Reached at the first byte of the character after the limit. A text of exactly the limit
        // never gets here and is returned whole.
        if (characters == kMaxLabelCharacters) return text.substr(0, i);
        ++characters;
    }
    return text;
}

float surfaceMeterValue(float dBFS) {
    // NaN needs its own test because std::clamp would hand it back unchanged; the infinities are
    // brought to the ends of the meter by the clamp.
    if (std::isnan(dBFS)) return -48.0f;
    return std::clamp(dBFS, -48.0f, 0.0f);
}

// Returns null when the control has no such primitive. The pointer is borrowed from the control:
// nothing here frees it, and it must not be kept beyond the control's life.
TdPrimitiveControl* primitiveOf(TdControl& control, unsigned index) {
    TdPrimitiveControl* p = nullptr;
    return control.GetPrimitive(index, &p) == kTdOK ? p : nullptr;
}

void setUpSwitch(TdPrimitiveControl* p, int switchMode) {
    if (!p) return;
    // Two entries, 0 and 1, so that position and value agree and setIndex and setSwitchValue mean
    // the same thing on this table.
    p->Initialize(kIntegerType, 2);
    p->LoadValueTableInterpolated(0, 1);
    // Primitives that are not switches still get the off/on table; only the mode is left out.
    if (auto* s = dynamic_cast<TdPrimitiveSwitch*>(p)) s->SetSwitchMode(switchMode);
}

void setUpTexts(TdPrimitiveControl* p, const std::string& t4, const std::string& t8, const std::string& tl) {
    if (!p) return;
    p->Initialize(kTextType, 1);
    // One entry carries the same caption in three lengths, shortest first, as in "48v", "48v",
    // "Phantom Power".
    p->LoadValueAt(0, tTdString(t4.c_str()), tTdString(t8.c_str()), tTdString(tl.c_str()));
}

// Widens integer and float entries to double, which holds both exactly, so a callback needs one
// kind of range test. The type is handed back because some callbacks tell a knob from a switch by
// it. The outputs are meaningful only on true.
bool readValue(TdPrimitiveControl* p, unsigned short index, double& value, int& valueType) {
    if (!p) return false;
    // The library names the entry; one past the table is nothing the bridge loaded.
    unsigned short size = 0;
    if (p->GetValueTableSize(size) != kTdOK || index >= size) return false;
    tTYP type = -1;
    if (p->GetValueType(type) != kTdOK) return false;
    valueType = type;
    if (type == kIntegerType) {
        int v = 0;
        if (p->GetValueAt(index, v) != kTdOK) return false;
        value = v;
        return true;
    }
    if (type == kFloatType) {
        float v = 0;
        // Rejecting NaN and infinities here lets the callbacks compare and cast without testing
        // again.
        if (p->GetValueAt(index, v) != kTdOK || !std::isfinite(v)) return false;
        value = v;
        return true;
    }
    // Text tables end here: they hold no number to post.
    return false;
}

// ---- hand-off to the main thread ----------------------------------------------------------------------

ParameterSink::ParameterSink(Apply apply) : m_shared(std::make_shared<Shared>()) {
    // Set before the inbox exists, because the inbox's handler calls through it.
    m_shared->apply = std::move(apply);
    // The handler holds a plain pointer to the shared part, not a share in it. That is sound only
    // while the inbox is destroyed before m_shared is released.
    m_inbox = std::make_unique<zarn::kit::CoalescingInbox<unsigned, Value>>(
        [shared = m_shared.get()](const unsigned& index, Value&& value) { shared->apply(index, value); });
}

ParameterSink::~ParameterSink() {
    // The inbox goes first because its handler points into m_shared. Releasing m_shared afterwards
    // makes the weak pointers of key presses still queued fail to lock, so those presses are
    // dropped.
    m_inbox.reset();
    m_shared.reset();
}

// A nil value stands for "toggle". It bypasses the inbox because merging would lose presses: two
// quick presses should switch a key on and off again, but merged into one they would leave it on.
void ParameterSink::postParameter(unsigned index, Value value) {
    if (value.isNil()) {
        // The task may run after the sink is gone, so it holds only a weak pointer and does
        // nothing when the lock fails.
        zarn::kit::MainThread::post([weak = std::weak_ptr<Shared>(m_shared), index] {
            if (auto shared = weak.lock()) shared->apply(index, Value());
        });
        return;
    }
    m_inbox->post(index, std::move(value));
}

// Applies only what waits in the inbox. Nil presses were posted to the main thread on their own
// and are not run by this call.
void ParameterSink::drain() { m_inbox->drain(); }

// ---- shared pattern ----------------------------------------------------------------------------

OVTandelProcessor::~OVTandelProcessor() { takeDown(); }

// The attributes are pairs of id and value, and they are set on the processor itself, not on one
// of its controls.
void OVTandelProcessor::setUp(const std::vector<std::pair<int, int>>& attributes, const std::string& persistenceID) {
    for (auto [id, value] : attributes) SetAttribute(id, value, 0u);
    SetPersistenceID(tTdString(persistenceID.c_str()));
}

void OVTandelProcessor::addControl(TdControl& control) {
    // Only controls the library accepted are recorded, so takeDown removes no other, and
    // addArrayOnce will try a refused array again.
    if (AddControl(control) == kTdOK) m_added.push_back(&control);
}

// Runs from the concrete destructor and again from the base one; the flag turns the second call
// into a no-op. m_added holds plain pointers to members of the concrete class, which no longer
// exist when the base destructor runs.
void OVTandelProcessor::takeDown() {
    if (m_takenDown) return;
    m_takenDown = true;
    // Callbacks stop before the first control is removed, so that none arrives at a processor that
    // is half taken apart.
    DetachCallbacks();
    for (auto it = m_added.rbegin(); it != m_added.rend(); ++it) RemoveControl(**it);
    m_added.clear();
}

// ---- input channels --------------------------------------------------------------------------------

OVTandelInputChannelProcessor::OVTandelInputChannelProcessor(ParameterSink* sink, unsigned channel, bool analog)
    : OVTandelProcessor(sink), m_analog(analog), m_channel(channel) {
    setUp({{17, 0}, {27, 2}}, format(analog ? "AnalogInput%d" : "DigitalInput%d", int(channel)));
    SetAttribute(44, tTdString("Audio"), 0u);
    m_label.SetId(0);
    m_label.SetAttribute(35, 1, 0u);
    if (analog) {
        setUpLabel(m_label, format("In %d", int(channel)));
        addControl(m_label);
    } else {
        addControl(m_label);
        setUpLabel(m_label, format("In %d", int(channel)));
    }
    setUpMixerControls();
    if (analog) setUpMicPre();
}

// The call cannot be left to the base destructor: the label, fader and other controls are members
// of this class and would be destroyed while still added.
OVTandelInputChannelProcessor::~OVTandelInputChannelProcessor() { takeDown(); }

// The ids given here and in setUpMicPre are the cases OnPrimitiveCallback switches on, so an id
// has to change in both places.
void OVTandelInputChannelProcessor::setUpMixerControls() {
    m_fader.SetId(2);
    m_fader.SetAttribute(35, 6, 0u);
    loadMixerFader(m_fader, kFaderMin, kFaderMax);
    // Must describe the table just loaded, since the callback ignores fader values outside it.
    m_faderRange.set(kFaderMin, kFaderMax);
    setUpSwitch(primitiveOf(m_fader, 7), 2);
    addControl(m_fader);

    m_solo.SetId(3);
    m_solo.SetAttribute(35, 9, 0u);
    setUpSwitch(primitiveOf(m_solo, 0), 1);
    addControl(m_solo);

    m_mixer.SetId(4);
    m_mixer.SetAttribute(35, 27, 0u);
    m_mixer.Freeze();
    unsigned index = 0;
    // The library picks the cell number on insertion. The callback compares against the stored
    // one, so the order of insertion can change without touching the callback.
    if (m_mixer.PushBack(&m_pan, index) == kTdOK) m_panIndex = index;
    TdPrimitiveControl* pan = primitiveOf(m_pan, 0);
    if (pan) {
        // 129 entries cover -64 to 64 in steps of 1, so entry i holds i - 64. Entry 10 reads "<
        // 54", entry 64 "< 0 >" and entry 100 "36 >".
        pan->Initialize(kFloatType, 129);
        pan->LoadValueTableInterpolated(-64.0f, 64.0f, 2);
        for (int i = 0; i < 64; ++i) loadText(pan, static_cast<unsigned short>(i), format("< %d", 64 - i));
        loadText(pan, 64, "< 0 >");
        for (int i = 65; i < 129; ++i) loadText(pan, static_cast<unsigned short>(i), format("%d >", i - 64));
        setRingMode(pan, 1);
    }
    // The pan cell's integer switch beside its float knob. The callback tells the two apart by
    // table type and takes a change of this one as a return to centre.
    setUpSwitch(primitiveOf(m_pan, 2), 1);
    setUpTexts(primitiveOf(m_pan, 3), "Pan", "Pan", "Pan");
    m_mixer.Thaw();
    addControl(m_mixer);
}

void OVTandelInputChannelProcessor::setUpMicPre() {
    m_micPre.SetId(1);
    m_micPre.SetAttribute(35, 25, 0u);
    m_micPre.Freeze();
    unsigned index = 0;
    if (m_micPre.PushBack(&m_gain, index) == kTdOK) m_gainIndex = index;
    if (m_micPre.PushBack(&m_phase, index) == kTdOK) m_phaseIndex = index;
    if (m_micPre.PushBack(&m_phantom, index) == kTdOK) m_phantomIndex = index;
    setUpTexts(primitiveOf(m_gain, 3), "Gain", "Gain", "Gain");

    // Gives a primitive an off/on table with texts: float for the knobs, integer for the switches.
    // The switch mode has no effect in the float case.
    auto offOn = [](TdPrimitiveControl* p, bool floating, int switchMode) {
        if (!p) return;
        if (floating) {
            p->Initialize(kFloatType, 2);
            p->LoadValueTableInterpolated(0.0f, 1.0f, 2);
        } else {
            setUpSwitch(p, switchMode);
        }
        loadText(p, 0, "Off");
        loadText(p, 1, "On");
    };
    offOn(primitiveOf(m_phase, 6), false, 1);
    setUpTexts(primitiveOf(m_phase, 3), "\xE2\x88\x85", "Phase", "Phase Invert");
    setUpSwitch(primitiveOf(m_phase, 2), 1);
    offOn(primitiveOf(m_phase, 0), true, 0);
    setRingMode(primitiveOf(m_phase, 0), 2);

    offOn(primitiveOf(m_phantom, 8), false, 1);
    offOn(primitiveOf(m_phantom, 0), true, 0);
    setRingMode(primitiveOf(m_phantom, 0), 2);
    setUpSwitch(primitiveOf(m_phantom, 2), 1);
    setUpTexts(primitiveOf(m_phantom, 3), "48v", "48v", "Phantom Power");
    m_micPre.Thaw();
    addControl(m_micPre);
    // The gain knob's table is not loaded until this call, so the range must come before the
    // default gain is set.
    setMicGainRange(kGainMin, kGainMax);
    setMicGain(kGainDefault);
}

void OVTandelInputChannelProcessor::setLabel(const char* utf8) {
    if (!utf8) return;
    const std::string name = utf8;
    // The cut comes after the prefix is added, so the prefix uses up part of the limit: "In 3 - "
    // takes 7 characters. A digital channel shows its name alone.
    changeLabel(m_label, cutLabel(m_analog ? format("In %d - ", int(m_channel)) + name : name));
}

void OVTandelInputChannelProcessor::setMicGainRange(int min, int max) {
    if (!m_analog) return;
    TdPrimitiveControl* p = primitiveOf(m_gain, 0);
    if (!p) return;
    int lo = kGainMin, hi = kGainMax;
    // An unusable range, such as min above max, falls back to 0 to 65 instead of leaving the knob
    // as it was.
    if (!checkedRange(min, max, lo, hi)) lo = kGainMin, hi = kGainMax;
    m_gainRange.set(lo, hi);
    p->Freeze();
    // One entry per dB: 0 to 65 gives 66 entries, and with a range of 10 to 65 entry 0 reads "10
    // dB". No current gain is set here, so the caller should push it afterwards, as setUpMicPre
    // does.
    p->Initialize(kFloatType, static_cast<unsigned short>(hi - lo + 1));
    p->LoadValueTableInterpolated(float(lo), float(hi), 2);
    for (int i = 0; i <= hi - lo; ++i) loadText(p, static_cast<unsigned short>(i), format("%d dB", lo + i));
    p->Refresh();
    p->Thaw();
}

void OVTandelInputChannelProcessor::setMicGain(unsigned gain) {
    // The cast selects the float form of SetCurrentValue, matching the knob's float table.
    if (TdPrimitiveControl* p = m_analog ? primitiveOf(m_gain, 0) : nullptr) p->SetCurrentValue(float(gain));
}

void OVTandelInputChannelProcessor::setPhantomPower(bool on) {
    if (!m_analog) return;
    // The state is shown twice: on the knob's float table here and on the cell's integer switch
    // below. Both must be updated or they disagree.
    if (TdPrimitiveControl* p = primitiveOf(m_phantom, 0)) p->SetCurrentValue(on ? 1.0f : 0.0f);
    setIndex(primitiveOf(m_phantom, 8), on);
}

void OVTandelInputChannelProcessor::setPhaseInverse(bool on) {
    if (!m_analog) return;
    if (TdPrimitiveControl* p = primitiveOf(m_phase, 0)) p->SetCurrentValue(on ? 1.0f : 0.0f);
    setIndex(primitiveOf(m_phase, 6), on);
}

void OVTandelInputChannelProcessor::setMixerFaderRange(int min, int max) {
    int lo = kFaderMin, hi = kFaderMax;
    if (!checkedRange(min, max, lo, hi)) lo = kFaderMin, hi = kFaderMax;
    // The callback tests against this range, so it changes together with the table. A call with 6
    // and -48 is refused and gives the default -48 to 6.
    m_faderRange.set(lo, hi);
    loadMixerFader(m_fader, lo, hi);
}

void OVTandelInputChannelProcessor::setMixerFader(float level) {
    // Converting NaN or an infinity to int is undefined, so such a level is dropped and the fader
    // stays where it is.
    if (!std::isfinite(level)) return;
    // Truncates towards zero to suit the integer table: -12.7 is shown as -12.
    if (TdPrimitiveControl* p = primitiveOf(m_fader, 0)) p->SetCurrentValue(static_cast<int>(level));
}

// Takes the knob's own scale, -64 to 64, while the callback posts -1 to 1, so the caller has to
// scale by 64. NaN and the infinities are dropped; finite values outside the scale are clamped.
void OVTandelInputChannelProcessor::setMixerPan(float pan) {
    if (!std::isfinite(pan)) return;
    if (TdPrimitiveControl* p = primitiveOf(m_pan, 0)) p->SetCurrentValue(std::clamp(pan, -64.0f, 64.0f));
}

void OVTandelInputChannelProcessor::setMixerSolo(bool on) {
    setSwitchValue(primitiveOf(m_solo, 0), on);
    setSwitchValue(primitiveOf(m_solo, 1), on);
}

void OVTandelInputChannelProcessor::setMixerMute(bool on) {
    setSwitchValue(primitiveOf(m_fader, 7), on);
    setIndex(primitiveOf(m_fader, 8), on);
}

// Runs on the library's thread and only posts. Parameter numbers depend on the kind of channel: 2
// is the gain on an analog channel but the fader on a digital one, and 4 is phantom power on one
// and solo on the other.
void OVTandelInputChannelProcessor::OnPrimitiveCallback(tEVT event, unsigned, unsigned controlId, unsigned cell,
                                                        unsigned primitiveIndex, TdPrimitiveControl* p,
                                                        unsigned short valueIndex, void*) {
    if (event != kValueChanged || !p) return;
    double v = 0;
    int type = -1;
    if (!readValue(p, valueIndex, v, type)) return;
    const bool a = m_analog;
    // Values outside what the bridge loaded are ignored, never converted.
    switch (controlId) {
    case 1:
        if (!a) return;
        // Phantom and phase do not look at the primitive index: the cell's knob and its switch
        // both hold off and on, and either may post.
        if (cell == m_phantomIndex) {
            if (isOffOn(v)) post(4, Value(v != 0));
        } else if (cell == m_phaseIndex) {
            if (isOffOn(v)) post(5, Value(v != 0));
        } else if (cell == m_gainIndex && primitiveIndex == 0 && type == kFloatType && v >= 0 && m_gainRange.contains(v)) {
            // The test for v >= 0 guards this cast, as a negative number cannot be converted to
            // unsigned. In a gain range that starts below zero, the negative positions are
            // therefore not posted.
            post(2, Value(static_cast<unsigned>(v)));
        }
        return;
    case 2:
        if (type != kIntegerType) return;
        if (primitiveIndex == 0 && m_faderRange.contains(v)) post(a ? 6 : 2, Value(double(static_cast<int>(v))));
        else if (primitiveIndex == 7 && isOffOn(v)) post(a ? 8 : 3, Value(v != 0));
        return;
    case 3:
        if (type == kIntegerType && isOffOn(v)) post(a ? 7 : 4, Value(v != 0));
        return;
    case 4:
        if (cell != m_panIndex) return;
        // 0.015625 is 1/64, so -64 posts -1, 32 posts 0.5 and 64 posts 1. An integer value comes
        // from the cell's switch instead, and both its 0 and its 1 post the centre, 0.0.
        if (type == kFloatType && v >= kPanMin && v <= kPanMax) post(a ? 9 : 5, Value(v * 0.015625));
        else if (type == kIntegerType && isOffOn(v)) post(a ? 9 : 5, Value(0.0));
        return;
    default:
        return;
    }
}

// ---- output control ---------------------------------------------------------------------------------

OVTandelOutputControlProcessor::OVTandelOutputControlProcessor(ParameterSink* sink, unsigned outputType)
    : OVTandelProcessor(sink), m_type(outputType) {
    setUp({{17, 0}, {27, 2}}, format("OutputControlProcessor%d", int(outputType)));
    SetAttribute(44, tTdString("Audio"), 0u);
    m_label.SetId(0);
    m_label.SetAttribute(35, 1, 0u);
    setUpLabel(m_label, outputType == 0 ? "Speakrs" : "HP");
    addControl(m_label);

    m_meter.SetId(1);
    m_meter.SetAttribute(35, 63, 0u);
    // All six primitives get a table whatever the channel count, so setMeter can write to each
    // index below 6 at any time.
    for (unsigned i = 0; i < 6; ++i) setUpMeter(primitiveOf(m_meter, i), 201);
    m_fader.SetId(2);
    m_fader.SetAttribute(35, 6, 0u);
    setNumberSupportedChannels(2, true);
    addControl(m_meter);
    addControl(m_fader);
}

OVTandelOutputControlProcessor::~OVTandelOutputControlProcessor() { takeDown(); }

void OVTandelOutputControlProcessor::setNumberSupportedChannels(unsigned count, bool enable) {
    if (count != m_meterChannels) {
        m_meter.SetAttribute(54, int(count), 4u);
        m_meterChannels = count;
    }
    // Whatever the count: a main output whose mode changes between two six-channel modes must
    // still follow the mode into or out of "Line", where the unit takes no level.
    if (enable != m_enabled.load()) enableOutputControl(enable);
}

// Switches the fader between a working table and one pinned at the bottom. Disabling rewrites
// entries of the table that enabling built, so the fader must have been enabled once before.
void OVTandelOutputControlProcessor::enableOutputControl(bool enable) {
    TdPrimitiveControl* level = primitiveOf(m_fader, 0);
    TdPrimitiveControl* mute = primitiveOf(m_fader, 7);
    if (enable) {
        if (level) {
            loadIntegerRange(level, -64, 0);
            // Entry i holds i - 64, so entry 0 reads "-64 dB" and entry 63 "-1 dB". Entry 64,
            // which is 0 dB, gets no text here.
            for (int i = 0; i < 64; ++i) loadText(level, static_cast<unsigned short>(i), format("%d dB", i - 64));
        }
        setUpSwitch(mute, 2);
    } else {
        m_fader.Freeze();
        if (level) {
            // The table keeps its size, but entries 0 to 63 all become -64, so moving among them
            // no longer changes the level shown.
            for (int i = 0; i < 64; ++i) level->LoadValueAt(static_cast<unsigned short>(i), -64);
            level->SetCurrentValue(-64);
        }
        if (mute) {
            // A table whose single entry is 0 leaves the switch no "on" to go to.
            mute->Initialize(kIntegerType, 1);
            mute->LoadValueAt(0, 0);
            if (auto* s = dynamic_cast<TdPrimitiveSwitch*>(mute)) s->SetSwitchMode(2);
        }
        m_fader.Thaw();
    }
    // Set last, so that on enabling the callback goes on ignoring moves until the tables are
    // loaded. It is read on the library's thread.
    m_enabled = enable;
}

// Expects the level as shown, -64 to 0, whereas the callback posts it negated. A level set while
// disabled is dropped, not remembered, so it has to be pushed again after enabling.
void OVTandelOutputControlProcessor::setOutputLevel(int level) {
    if (!m_enabled) return;
    if (TdPrimitiveControl* p = primitiveOf(m_fader, 0)) p->SetCurrentValue(level);
}

void OVTandelOutputControlProcessor::setOutputMute(bool mute) {
    if (!m_enabled) return;
    setSwitchValue(primitiveOf(m_fader, 7), mute);
    setIndex(primitiveOf(m_fader, 8), mute);
}

void OVTandelOutputControlProcessor::setMeter(unsigned index, float dBFS) {
    if (index >= 6) return;
    if (TdPrimitiveControl* p = primitiveOf(m_meter, index)) p->SetCurrentValue(surfaceMeterValue(dBFS));
}

void OVTandelOutputControlProcessor::setLabel(const char* utf8) {
    if (utf8) changeLabel(m_label, cutLabel(utf8));
}

void OVTandelOutputControlProcessor::OnPrimitiveCallback(tEVT event, unsigned, unsigned controlId, unsigned,
                                                         unsigned primitiveIndex, TdPrimitiveControl* p,
                                                         unsigned short valueIndex, void*) {
    // A disabled fader is pinned: the unit takes no level in that mode.
    if (event != kValueChanged || controlId != 2 || !p || !m_enabled.load()) return;
    double v = 0;
    int type = -1;
    if (!readValue(p, valueIndex, v, type) || type != kIntegerType) return;
    // Posts attenuation, not level: a fader at -20 posts 20, and one at 0 posts 0.
    if (primitiveIndex == 0 && v >= kOutputLevelMin && v <= kOutputLevelMax) post(0, Value(-static_cast<int>(v)));
    else if (primitiveIndex == 7 && isOffOn(v)) post(1, Value(v != 0));
}

// ---- monitor ---------------------------------------------------------------------------------------------

OVTandelMonitorProcessor::OVTandelMonitorProcessor(ParameterSink* sink) : OVTandelProcessor(sink) {
    setUp({{17, 2}, {27, 6}}, "MonitorProcessor");
    struct Knob {
        TdControlKnob& knob;
        unsigned id;
        int attribute, switchMode;
        const char *t4, *t8, *tl;
    };
    // Both knobs go through the same steps and differ only in these values. The ids 0 and 2 are
    // the ones the callback accepts.
    for (const Knob& k : {Knob{m_speaker, 0, 1, 1, "Spkr", "Spkr", "Speaker Monitor"},
                          Knob{m_headphone, 2, 10, 2, "HP", "Headphone", "Headphone"}}) {
        k.knob.SetId(k.id);
        k.knob.SetAttribute(35, k.attribute, 0u);
        if (TdPrimitiveControl* level = primitiveOf(k.knob, 0)) {
            level->Initialize(kFloatType, 65);
            level->LoadValueTableInterpolated(-64.0f, 0.0f, 2);
        }
        setUpSwitch(primitiveOf(k.knob, 3), k.switchMode);
        setUpTexts(primitiveOf(k.knob, 1), k.t4, k.t8, k.tl);
        addControl(k.knob);
    }
}

OVTandelMonitorProcessor::~OVTandelMonitorProcessor() { takeDown(); }

void OVTandelMonitorProcessor::setMainOutputLevel(int level) {
    // Takes the level as shown, at most 0, as a float to match the knob's table; the callback
    // posts the opposite sign.
    if (TdPrimitiveControl* p = primitiveOf(m_speaker, 0)) p->SetCurrentValue(float(level));
}

void OVTandelMonitorProcessor::setHeadphone1OutputLevel(int level) {
    if (TdPrimitiveControl* p = primitiveOf(m_headphone, 0)) p->SetCurrentValue(float(level));
}

// Each knob's own switch shows its output's mute, so that a press on it (which mutes) lights it.
void OVTandelMonitorProcessor::setMainOutputMute(bool mute) { setSwitchValue(primitiveOf(m_speaker, 3), mute); }

void OVTandelMonitorProcessor::setHeadphone1OutputMute(bool mute) {
    setSwitchValue(primitiveOf(m_headphone, 3), mute);
}

void OVTandelMonitorProcessor::OnPrimitiveCallback(tEVT event, unsigned, unsigned controlId, unsigned, unsigned,
                                                   TdPrimitiveControl* p, unsigned short valueIndex, void*) {
    if (event != kValueChanged || !p || (controlId != 0 && controlId != 2)) return;
    double v = 0;
    int type = -1;
    if (!readValue(p, valueIndex, v, type)) return;
    // Each output has two consecutive parameters, level then mute: 0 and 1 for the speaker knob, 2
    // and 3 for the headphone knob.
    const unsigned base = controlId == 0 ? 0 : 2;
    if (type == kFloatType) {
        if (v < kMonitorMin || v > kMonitorMax) return;  // the knob runs from -64 to 0
        // The range test before this makes -v zero or more, so the cast is defined: -12 posts 12.
        // The table's type alone tells a level from a mute, as the primitive index is not looked
        // at.
        post(base, Value(static_cast<unsigned>(-v)));
    } else if (type == kIntegerType && isOffOn(v)) {
        post(base + 1, Value(v != 0));
    }
}

// ---- soft keys -------------------------------------------------------------------------------------------

namespace {
// The name is what the key shows, the persistence ID is a separate plain text; they differ for
// keys 3, 5 and 6.
struct SoftKey {
    unsigned id;
    const char* name;
    const char* persistenceID;
};
// Looked up as id - 1, so the entries must stay in id order and in step with the list of keys in
// addOutputControl.
constexpr SoftKey kSoftKeys[] = {{1, "Mute Speakers", "Mute Speakers"}, {2, "Dim Speakers", "Dim Speakers"},
                                 {3, "\xCE\xA3 Speakers", "Sum Speaker"}, {4, "Mute HP", "Mute HP"},
                                 {5, "Dim HP", "Dim Headphone"},          {6, "\xCE\xA3 HP", "Sum Headphone"}};
}  // namespace

OVTandelSoftKeyProcessor::OVTandelSoftKeyProcessor(ParameterSink* sink) : OVTandelProcessor(sink) {
    setUp({{17, 3}, {48, 1}, {56, 1}}, "SoftKeyProcessors");
    SetAttribute(5, tTdString("Key Commands"), 0u);
    struct Array {
        TdControlSwitchArray& array;
        unsigned id;
        const char* name;
    };
    // The arrays are only prepared here. They join the processor later, through addArrayOnce, and
    // their ids choose the map in OnPrimitiveCallback.
    for (const Array& a : {Array{m_mixerArray, 0, "Mixer"}, Array{m_muteArray, 1, "Mute"}, Array{m_dimArray, 2, "Dim"},
                           Array{m_sumArray, 3, "Sum To Mono"}}) {
        a.array.SetId(a.id);
        a.array.SetAttribute(5, tTdString(a.name), 0u);
        a.array.SetPersistenceID(tTdString(a.name));
        if (a.id != 0) a.array.SetAttribute(56, 1, 0u);
    }
}

OVTandelSoftKeyProcessor::~OVTandelSoftKeyProcessor() {
    // takeDown also detaches, but only after the switches have been removed; callbacks have to
    // stop before that.
    DetachCallbacks();
    // Switches leave their arrays (last index first, so the others keep theirs), then the arrays
    // leave the processor.
    auto clear = [](TdControlSwitchArray& array, const std::map<unsigned, unsigned>& map) {
        for (auto it = map.rbegin(); it != map.rend(); ++it) array.Remove(it->first);
    };
    clear(m_muteArray, m_muteMap);
    clear(m_dimArray, m_dimMap);
    clear(m_sumArray, m_sumMap);
    clear(m_mixerArray, m_mixerMap);
    takeDown();
    // The switches are freed last, when no array refers to them any more.
    m_mixerSwitches.clear();
}

void OVTandelSoftKeyProcessor::addArrayOnce(TdControlSwitchArray& array) {
    // Keys share arrays, for example keys 1 and 4 the mute array, so the second key must not add
    // the array again.
    const auto& added = addedControls();
    if (std::find(added.begin(), added.end(), &array) == added.end()) addControl(array);
}

void OVTandelSoftKeyProcessor::addMixerSelection(unsigned count) {
    for (unsigned m = 1; m <= count; ++m) {
        auto key = std::make_unique<TdControlSwitch>();
        const std::string name = format("Mixer %d", int(m));
        key->SetAttribute(5, tTdString(name.c_str()), 0u);
        key->SetPersistenceID(tTdString(name.c_str()));
        setUpSwitch(primitiveOf(*key, 0), 2);
        unsigned index = 0;
        // Maps the cell to a mixer index counted from zero: "Mixer 1" gives 0.
        if (m_mixerArray.PushBack(key.get(), index) == kTdOK) m_mixerMap[index] = m - 1;
        // Kept even when the array refused the switch, so that position i in the list stays mixer
        // i, which selectMixer relies on.
        m_mixerSwitches.push_back(std::move(key));
    }
    addArrayOnce(m_mixerArray);
}

void OVTandelSoftKeyProcessor::addOutputControl(unsigned softKeyID) {
    TdControlSwitch* keys[] = {&m_speakerMute, &m_speakerDim, &m_speakerSum,
                               &m_headphoneMute, &m_headphoneDim, &m_headphoneSum};
    if (softKeyID < 1 || softKeyID > 6) return;
    const SoftKey& k = kSoftKeys[softKeyID - 1];
    TdControlSwitch& key = *keys[softKeyID - 1];
    // The remainder by 3 picks the array: 1 and 4 mute, 2 and 5 dim, 3 and 6 sum. The map below
    // has to follow the same rule.
    TdControlSwitchArray& array = (softKeyID % 3 == 1) ? m_muteArray : (softKeyID % 3 == 2) ? m_dimArray : m_sumArray;
    auto& map = (softKeyID % 3 == 1) ? m_muteMap : (softKeyID % 3 == 2) ? m_dimMap : m_sumMap;
    key.SetAttribute(5, tTdString(k.name), 0u);
    key.SetPersistenceID(tTdString(k.persistenceID));
    setUpSwitch(primitiveOf(key, 0), 2);
    unsigned index = 0;
    // A refused key gets no map entry and its array is not added on its account.
    if (array.PushBack(&key, index) != kTdOK) return;
    map[index] = softKeyID;
    addArrayOnce(array);
}

// Lights one mixer key and puts out the rest. An index past the end changes nothing and returns
// false; otherwise the result tells whether the chosen key had a primitive to light.
bool OVTandelSoftKeyProcessor::selectMixer(unsigned m) {
    if (m >= m_mixerSwitches.size()) return false;
    bool had = false;
    for (size_t i = 0; i < m_mixerSwitches.size(); ++i) {
        TdPrimitiveControl* p = primitiveOf(*m_mixerSwitches[i], 0);
        if (!p) continue;
        if (i == m) {
            had = true;
            int current = 0;
            // A key already lit is not set again; if its value cannot be read, it is set to be
            // sure.
            if (p->GetCurrentValue(current) != kTdOK || current == 0) p->SetCurrentValue(1);
        } else {
            p->SetCurrentValue(0);
        }
    }
    return had;
}

void OVTandelSoftKeyProcessor::setKey(TdControlSwitch& key, bool on) { setSwitchValue(primitiveOf(key, 0), on); }

// The value itself is not read: each change counts as a press, and the cell says which key. Index
// 0 is free for the mixer choice because soft key ids start at 1.
void OVTandelSoftKeyProcessor::OnPrimitiveCallback(tEVT event, unsigned, unsigned controlId, unsigned cell, unsigned,
                                                   TdPrimitiveControl* p, unsigned short, void*) {
    if (event != kValueChanged || !p) return;
    const std::map<unsigned, unsigned>* map = nullptr;
    switch (controlId) {
    case 0: map = &m_mixerMap; break;
    case 1: map = &m_muteMap; break;
    case 2: map = &m_dimMap; break;
    case 3: map = &m_sumMap; break;
    default: return;
    }
    // A cell without an entry belongs to no key added here, and its event is dropped.
    auto it = map->find(cell);
    if (it == map->end()) return;
    // The mixer choice is lit and written on the main thread; a key press toggles its model value.
    if (controlId == 0) post(0, Value(it->second));
    else post(it->second, Value());
}

// ---- mixer master and software return ------------------------------------------------------------------------

OVTandelMixerStripProcessor::OVTandelMixerStripProcessor(ParameterSink* sink, bool softwareReturn)
    : OVTandelProcessor(sink), m_return(softwareReturn) {
    setUp({{17, 0}, {27, 2}}, softwareReturn ? "MixerSoftwareReturn" : "MixerMasterOutput");
    SetAttribute(44, tTdString("Audio"), 0u);
    m_label.SetId(0);
    m_label.SetAttribute(35, 1, 0u);
    setUpLabel(m_label, softwareReturn ? "SW Retrn" : "Mxr Mstr");
    addControl(m_label);

    m_fader.SetId(2);
    m_fader.SetAttribute(35, 6, 0u);
    loadMixerFader(m_fader, kFaderMin, kFaderMax);
    m_faderRange.set(kFaderMin, kFaderMax);
    // Only the software return has mute and solo. On the master, setMixerMute and setMixerSolo
    // return at once, and no solo control is added.
    if (softwareReturn) setUpSwitch(primitiveOf(m_fader, 7), 2);
    addControl(m_fader);

    if (softwareReturn) {
        // The solo's id is 4 here but 3 on an input channel, so the two callbacks cannot share
        // their cases.
        m_solo.SetId(4);
        m_solo.SetAttribute(35, 9, 0u);
        setUpSwitch(primitiveOf(m_solo, 0), 1);
        addControl(m_solo);
    }

    m_meter.SetId(1);
    m_meter.SetAttribute(35, 63, 0u);
    setUpMeter(primitiveOf(m_meter, 0), 101);
    setUpMeter(primitiveOf(m_meter, 1), 101);
    // The same attribute through which the output section sends its channel count; the strip has
    // two meters and never changes it.
    m_meter.SetAttribute(54, 2, 4u);
    addControl(m_meter);
}

OVTandelMixerStripProcessor::~OVTandelMixerStripProcessor() { takeDown(); }

void OVTandelMixerStripProcessor::setMixerFaderRange(int min, int max) {
    int lo = kFaderMin, hi = kFaderMax;
    if (!checkedRange(min, max, lo, hi)) lo = kFaderMin, hi = kFaderMax;
    // Kept equal to the loaded table, as on the input channels: the callback posts only levels
    // this range contains.
    m_faderRange.set(lo, hi);
    loadMixerFader(m_fader, lo, hi);
}

// Takes whole dB, unlike the input channel's fader, which takes a float and truncates it.
void OVTandelMixerStripProcessor::setMixerFader(int level) {
    if (TdPrimitiveControl* p = primitiveOf(m_fader, 0)) p->SetCurrentValue(level);
}

void OVTandelMixerStripProcessor::setMeter(unsigned index, float dBFS) {
    // Only primitives 0 and 1 were given a meter table.
    if (index >= 2) return;
    if (TdPrimitiveControl* p = primitiveOf(m_meter, index)) p->SetCurrentValue(surfaceMeterValue(dBFS));
}

void OVTandelMixerStripProcessor::setMixerSolo(bool on) {
    if (!m_return) return;
    setSwitchValue(primitiveOf(m_solo, 0), on);
    setSwitchValue(primitiveOf(m_solo, 1), on);
}

void OVTandelMixerStripProcessor::setMixerMute(bool on) {
    if (!m_return) return;
    setSwitchValue(primitiveOf(m_fader, 7), on);
    setIndex(primitiveOf(m_fader, 8), on);
}

// Posts 0 for the level, 1 for solo and 2 for mute. The tables that matter here are integer ones,
// so float values are dropped before the control is looked at.
void OVTandelMixerStripProcessor::OnPrimitiveCallback(tEVT event, unsigned, unsigned controlId, unsigned,
                                                      unsigned primitiveIndex, TdPrimitiveControl* p,
                                                      unsigned short valueIndex, void*) {
    if (event != kValueChanged || !p) return;
    double v = 0;
    int type = -1;
    if (!readValue(p, valueIndex, v, type) || type != kIntegerType) return;
    if (controlId == 2) {
        // On the master any primitive of the fader counts as the level, since it has no mute
        // switch set up. On the return, primitive 0 is the level and 7 the mute.
        if (!m_return || primitiveIndex == 0) {
            if (m_faderRange.contains(v)) post(0, Value(double(static_cast<int>(v))));
        } else if (primitiveIndex == 7 && isOffOn(v)) {
            post(2, Value(v != 0));
        }
    } else if (controlId == 4 && m_return && isOffOn(v)) {
        post(1, Value(v != 0));
    }
}

}  // namespace zarn::tandel
