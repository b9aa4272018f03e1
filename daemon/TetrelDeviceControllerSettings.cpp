// Four-channel controller: the settings dictionary, defaults, settings files of setup documents,
// reading every parameter from the unit and sending the whole shadow state to it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "Software/Shared/brevantSharedUtilities.h"
#include "daemon/DaemonStatus.h"
#include "daemon/ServerBiDirLocalSocketConnection.h"
#include "daemon/reflectorNode.h"
#include "daemon/SettingsFileAccess.h"
#include "daemon/TetrelDeviceController.h"
#include "daemon/TetrelReplies.h"
#include "platform/base/CoreAudioTypes.h"

using namespace tetrel;
using zarn::CFRef;

namespace {

// Typed reads: a key that is absent or of another type leaves the field as it was.
void readInt(CFDictionaryRef d, const std::string& k, int32_t& out) {
    // Real numbers are passed over, not rounded: a stored 3.0 leaves the field alone, although
    // readDouble would take it. hasType asks the same of an integer setting, so a setup file it
    // accepts has no integer that is skipped here for its kind.
    CFNumberRef n = zarn::cf::GetNumber(d, k.c_str());
    if (!n || CFNumberIsFloatType(n)) return;
    int64_t v = 0;
    CFNumberGetValue(n, kCFNumberSInt64Type, &v);
    // The value is read through 64 bits and tested before the cast. 4294967297 would become 1 if
    // it were cut to 32 bits; here it lies outside the limits and the field keeps its old value.
    if (v >= INT32_MIN && v <= INT32_MAX) out = int32_t(v);
}
void readDouble(CFDictionaryRef d, const std::string& k, double& out) {
    CFNumberRef n = zarn::cf::GetNumber(d, k.c_str());
    if (!n) return;
    double v = 0;
    CFNumberGetValue(n, kCFNumberFloat64Type, &v);
    // Infinity and NaN are dropped at this point. No ordering comparison with a NaN is true, so
    // the clamp in TetrelSettingsTable::read could not catch one later and it would stay in the
    // shadow.
    if (std::isfinite(v)) out = v;
}
void readBool(CFDictionaryRef d, const std::string& k, bool& out) {
    CFTypeRef v = nullptr;
    // The lookup needs a CFString key, which ks owns until the function returns. The value found
    // is borrowed from the dictionary, so it is not released.
    CFRef<CFStringRef> ks(CFStringCreateWithCString(nullptr, k.c_str(), kCFStringEncodingUTF8));
    v = CFDictionaryGetValue(d, ks.get());
    if (!v) return;
    if (CFGetTypeID(v) == CFBooleanGetTypeID())
        out = CFBooleanGetValue(static_cast<CFBooleanRef>(v));
    else if (CFGetTypeID(v) == CFNumberGetTypeID()) {
        // Numbers count as switches too, 0 being false and 1 true. A value of some other type
        // matches neither branch, and out stays as it was.
        int64_t n = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &n);
        out = n != 0;
    }
}

template <typename T>
void clampInto(T& field, T lo, T hi) {
    // std::clamp is undefined when lo lies above hi. A caller must first rule out the pair lo = 1,
    // hi = 0, which marks a setting without a range, as TetrelSettingsTable::read does.
    field = std::clamp(field, lo, hi);
}

// What each setting the recall reads must be. An integer setting takes no real number (the read
// would skip it); a level takes either; a switch a boolean or a number.
enum class SettingType { Integer, Number, Switch, Text, Numbers, Texts };

bool isNumber(CFTypeRef v) { return v && CFGetTypeID(v) == CFNumberGetTypeID(); }
bool isText(CFTypeRef v) { return v && CFGetTypeID(v) == CFStringGetTypeID(); }

// Looks at types alone; inRange judges the numbers afterwards and relies on this check for its
// casts. The switch and array cases call CFGetTypeID without a null test, so v must not be null.
// IsSettingsDictionary skips absent keys before it gets here.
bool hasType(CFTypeRef v, SettingType type) {
    switch (type) {
    case SettingType::Integer:
        return isNumber(v) && !CFNumberIsFloatType(static_cast<CFNumberRef>(v));
    case SettingType::Number:
        return isNumber(v);
    case SettingType::Switch:
        return isNumber(v) || CFGetTypeID(v) == CFBooleanGetTypeID();
    case SettingType::Text:
        return isText(v);
    case SettingType::Numbers:
    case SettingType::Texts: {
        // An empty array passes, since the loop finds no element to object to. A single wrong
        // element, such as a string among numbers, fails the array as a whole.
        if (CFGetTypeID(v) != CFArrayGetTypeID()) return false;
        auto a = static_cast<CFArrayRef>(v);
        for (CFIndex i = 0, n = CFArrayGetCount(a); i < n; ++i) {
            CFTypeRef e = CFArrayGetValueAtIndex(a, i);
            if (type == SettingType::Numbers ? !isNumber(e) : !isText(e)) return false;
        }
        return true;
    }
    }
    return false;
}

}  // namespace

// ---- dictionary --------------------------------------------------------------------------------

CFMutableDictionaryRef TetrelDeviceController::CreateSettingsDictionary(storeRequestDescription* request, bool force) {
    {
        std::lock_guard lock(m_Mutex);
        // With neither a known shadow nor a queued write, a null result says there is nothing to
        // store, so that plain defaults are not handed out as the unit's state. force skips this
        // test.
        if (!force && !m_ShadowKnown && m_PendingWrites.empty()) return nullptr;
    }
    // The first lock has ended here and the queue takes a fresh one below, so this method does not
    // hold m_Mutex while the base class builds the dictionary. Shadow and queue may change between
    // the two locked parts.
    CFMutableDictionaryRef dict = DeviceController::CreateSettingsDictionary(request, true);
    // StoreSettingsToPreferenceFileFor asks with force, so a setup file carries no queued writes.
    // They are work still owed to this unit, not settings.
    if (dict && !force) {
        std::lock_guard lock(m_Mutex);
        addPendingWritesLocked(dict);
    }
    return dict;
}

// "PendingWrites": one dictionary per write, in order: "Selector", "Element", "Input" and the
// value's bytes as "Value" (absent when the write carried none).
void TetrelDeviceController::addPendingWritesLocked(CFMutableDictionaryRef dict) const {
    if (m_PendingWrites.empty()) return;
    CFRef<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    for (const PendingWrite& w : m_PendingWrites) {
        CFRef<CFMutableDictionaryRef> entry(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                      &kCFTypeDictionaryValueCallBacks));
        // Selector and element are unsigned 32-bit values and are stored as 64-bit numbers,
        // because 0x80000000 and above would turn negative in a signed 32-bit one.
        // recallPendingWritesLocked checks for 0 to 0xFFFFFFFF on the way back.
        zarn::cf::SetInt64(entry.get(), "Selector", int64_t(w.selector));
        zarn::cf::SetInt64(entry.get(), "Element", int64_t(w.element));
        zarn::cf::SetBool(entry.get(), "Input", w.isInput);
        // A write with an empty value differs from one without a value: it still gets a "Value"
        // entry, holding zero bytes, and comes back with hasValue set.
        if (w.hasValue) {
            CFRef<CFDataRef> value(CFDataCreate(nullptr, w.value.data(), CFIndex(w.value.size())));
            CFDictionarySetValue(entry.get(), CFSTR("Value"), value.get());
        }
        CFArrayAppendValue(list.get(), entry.get());
    }
    CFDictionarySetValue(dict, CFSTR("PendingWrites"), list.get());
}

// Writes stored by an earlier run come before any made since; a malformed entry is skipped.
void TetrelDeviceController::recallPendingWritesLocked(CFDictionaryRef dict) {
    CFArrayRef list = zarn::cf::GetArray(dict, "PendingWrites");
    if (!list) return;
    std::vector<PendingWrite> recalled;
    // At most the first 1024 entries are looked at, so an overlong stored list cannot grow the
    // queue without limit.
    const CFIndex n = std::min<CFIndex>(CFArrayGetCount(list), CFIndex(1024));
    for (CFIndex i = 0; i < n; ++i) {
        CFTypeRef v = CFArrayGetValueAtIndex(list, i);
        if (!v || CFGetTypeID(v) != CFDictionaryGetTypeID()) continue;
        auto entry = static_cast<CFDictionaryRef>(v);
        CFNumberRef selector = zarn::cf::GetNumber(entry, "Selector");
        CFNumberRef element = zarn::cf::GetNumber(entry, "Element");
        if (!selector || !element) continue;
        int64_t sel = 0, el = 0;
        CFNumberGetValue(selector, kCFNumberSInt64Type, &sel);
        CFNumberGetValue(element, kCFNumberSInt64Type, &el);
        if (sel < 0 || sel > 0xFFFFFFFFll || el < 0 || el > 0xFFFFFFFFll) continue;
        PendingWrite w;
        // Recalled writes draw their tickets from the same counter as new ones. An entry dropped
        // by one of the tests further down has already used up its number, so gaps in the
        // numbering are normal.
        w.ticket = m_NextTicket++;
        // The client that sent this write belonged to an earlier run. The write therefore counts
        // as confirmed, and the daemon's own PID stands in as its sender.
        w.confirmed = true;
        w.selector = UInt32(sel);
        w.element = UInt32(el);
        readBool(entry, "Input", w.isInput);
        w.senderPID = int(DaemonPID());
        CFTypeRef value = CFDictionaryGetValue(entry, CFSTR("Value"));
        if (value && CFGetTypeID(value) == CFDataGetTypeID()) {
            auto data = static_cast<CFDataRef>(value);
            const CFIndex size = CFDataGetLength(data);
            // An oversized value drops the write as a whole. Kept without its bytes, it would look
            // like a write that carried no value.
            if (size > 4096) continue;
            w.hasValue = true;
            w.value.assign(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + size);
        }
        // keepsWhileNotReady takes a request, so a temporary one is filled in with just the
        // selector. A stored selector it does not accept is left out of the queue.
        TetrelRequest probe;
        probe.selector = w.selector;
        if (!keepsWhileNotReady(probe)) continue;
        // A client wrote the same parameter to this controller already: that write is newer.
        if (m_WrittenBeforeRecall.count({w.selector, w.element, w.isInput})) continue;
        recalled.push_back(std::move(w));
    }
    // The entries are collected first and inserted in one go. Putting them at the front one by one
    // would reverse their order.
    m_PendingWrites.insert(m_PendingWrites.begin(), std::make_move_iterator(recalled.begin()),
                           std::make_move_iterator(recalled.end()));
}

void TetrelDeviceController::AddSettings(CFMutableDictionaryRef dict) {
    if (!dict) return;
    {
        // The lock covers the shadow's part alone and ends before the base class adds its own.
        std::lock_guard lock(m_Mutex);
        addSettingsLocked(dict);
    }
    DeviceController::AddSettings(dict);
}

// ---- the settings table ------------------------------------------------------------------------
// Every plain setting of the dictionary: its key, its field and the range a stored value is held to
// when read. Written, read and clamped from here only; the prefix and the routing list have shapes
// of their own and come before and after the unit's part.

struct TetrelSettingsTable {
    using C = TetrelDeviceController;
    using Field = std::variant<int32_t*, double*, bool*, std::optional<std::string>*>;
    // How an instance index appears in a key. For index 0 and the name "MicGain", No gives
    // "MicGain", FromZero "MicGain0" and FromOne "MicGain1". Stored dictionaries are looked up by
    // these spellings, so changing a group's numbering makes values stored earlier miss their
    // field or land in a neighbouring one.
    enum class Numbered { No, FromZero, FromOne };
    struct Setting {
        const char* name;
        Field (*field)(C& c, int mixer, int n);
        double lo = 1, hi = 0;   // the range a read value is clamped to; none when lo > hi
        SettingType type;        // what a file's value must be, from the field's own type

        // The unnamed argument serves for its type alone. The stored function makes a fresh F{}
        // and calls it, which C++20 allows for lambdas without captures, so lambdas returning
        // different pointer types all fit one plain function pointer. The setting type is derived
        // from the same return type, so the check on a file cannot disagree with the field. A
        // lambda with captures would not compile here.
        template <class F>
        Setting(const char* name, F, double lo = 1, double hi = 0)
            : name(name), field([](C& c, int m, int n) -> Field { return F{}(c, m, n); }), lo(lo), hi(hi),
              type(typeOf<std::remove_pointer_t<decltype(F{}(std::declval<C&>(), 0, 0))>>()) {}
    };
    template <class T>
    static constexpr SettingType typeOf() {
        // What is none of the three plain types counts as text. Among the alternatives of Field,
        // that leaves std::optional<std::string>.
        if constexpr (std::is_same_v<T, int32_t>) return SettingType::Integer;
        else if constexpr (std::is_same_v<T, double>) return SettingType::Number;
        else if constexpr (std::is_same_v<T, bool>) return SettingType::Switch;
        else return SettingType::Text;
    }
    // Settings of `count` instances each, written instance by instance.
    struct Group {
        Numbered numbered;
        int count;
        std::vector<Setting> settings;
    };

    // These rows drive writing, reading and the rules for files at once, so a new row is stored,
    // recalled and checked without further code, while a renamed one no longer finds values stored
    // under its old key. The lambdas index their arrays without a bounds check: a group's count
    // must not exceed the size of the arrays its rows name.
    static const std::vector<Group>& unit() {
        static const std::vector<Group> groups = {
            {Numbered::No, 1,
             {{"OverHold", [](C& c, int, int) { return &c.m_OverHoldMode; }, 0, 255},
              {"PeakHold", [](C& c, int, int) { return &c.m_PeakHoldMode; }, 0, 255}}},
            {Numbered::FromOne, 4,
             {{"InputType", [](C& c, int, int i) { return &c.m_Inputs[size_t(i)].type; }, 0, 3},
              {"MicGain", [](C& c, int, int i) { return &c.m_Inputs[size_t(i)].micGain; }, 0, kTetrelMaxMicGain},
              {"InstrumentGain", [](C& c, int, int i) { return &c.m_Inputs[size_t(i)].instrumentGain; }, 0,
               kTetrelMaxInstrumentGain},
              {"Group", [](C& c, int, int i) { return &c.m_Inputs[size_t(i)].group; }, 0, 2},
              {"SoftLimit", [](C& c, int, int i) { return &c.m_Inputs[size_t(i)].softLimit; }, 0, 1},
              {"PhantomPower", [](C& c, int, int i) { return &c.m_Inputs[size_t(i)].phantomPower; }},
              {"PhaseInvert", [](C& c, int, int i) { return &c.m_Inputs[size_t(i)].phaseInvert; }}}},
            {Numbered::FromOne, 6,
             {{"OutputReferenceLevel", [](C& c, int, int o) { return &c.m_OutputReferenceLevel[size_t(o)]; }, 0, 1},
              {"OutputTrim", [](C& c, int, int o) { return &c.m_OutputTrim[size_t(o)]; }, -12, 0}}},
            {Numbered::No, 1,
             {{"MonitorOutput", [](C& c, int, int) { return &c.m_MonitorOutput; }, 0, 1},
              {"MainOutLevel", [](C& c, int, int) { return &c.m_MainOut.attenuation; }, 0, 64},
              {"MainOutChannelMode", [](C& c, int, int) { return &c.m_MainOut.channelMode; }, 0, 4},
              {"MainOutMute", [](C& c, int, int) { return &c.m_MainOut.mute; }},
              {"MainOutDim", [](C& c, int, int) { return &c.m_MainOut.dim; }},
              {"MainOutSum", [](C& c, int, int) { return &c.m_MainOut.sumToMono; }},
              {"HeadphoneOutLevel", [](C& c, int, int) { return &c.m_HeadphoneOut.attenuation; }, 0, 64},
              {"HeadphoneMute", [](C& c, int, int) { return &c.m_HeadphoneOut.mute; }},
              {"HeadphoneDim", [](C& c, int, int) { return &c.m_HeadphoneOut.dim; }},
              {"HeadphoneSum", [](C& c, int, int) { return &c.m_HeadphoneOut.sumToMono; }},
              {"SpeakerSetAssignment", [](C& c, int, int) { return &c.m_ActiveSpeakerSet; }, 0, 7}}},
            {Numbered::FromZero, 3,
             {{"TouchButton", [](C& c, int, int b) { return &c.m_TouchButtonFunction[size_t(b)]; }, 0, 255}}},
            {Numbered::No, 1,
             {{"EncoderPushFunction", [](C& c, int, int) { return &c.m_EncoderPushFunction; }, 0, 255},
              {"LockHomeScreen", [](C& c, int, int) { return &c.m_LockHomeScreen; }}}},
        };
        return groups;
    }

    // Each mixer's, under "Mixer<m>_".
    static const std::vector<Group>& mixer() {
        // The mixer counts from 0 in the key and the channel from 1. Mixer index 1 and channel
        // index 0 of "Level" make "Mixer1_Level1", which belongs to m_Mixers[1].channelLevel[0].
        static const std::vector<Group> groups = {
            {Numbered::FromOne, 12,
             {{"Level", [](C& c, int m, int n) { return &c.m_Mixers[size_t(m)].channelLevel[size_t(n)]; }, -200, 12},
              {"Pan", [](C& c, int m, int n) { return &c.m_Mixers[size_t(m)].channelPan[size_t(n)]; }, -1, 1},
              {"Mute", [](C& c, int m, int n) { return &c.m_Mixers[size_t(m)].channelMute[size_t(n)]; }},
              {"Solo", [](C& c, int m, int n) { return &c.m_Mixers[size_t(m)].channelSolo[size_t(n)]; }},
              {"Label", [](C& c, int m, int n) { return &c.m_Mixers[size_t(m)].channelLabel[size_t(n)]; }}}},
            {Numbered::FromOne, 2,
             {{"SoftwareReturnLevel", [](C& c, int m, int n) { return &c.m_Mixers[size_t(m)].returnLevel[size_t(n)]; },
               -200, 12}}},
            {Numbered::No, 1,
             {{"SoftwareReturnSource", [](C& c, int m, int) { return &c.m_Mixers[size_t(m)].returnSource; }, 0, 3},
              {"SoftwareReturnMute", [](C& c, int m, int) { return &c.m_Mixers[size_t(m)].returnMute; }},
              {"SoftwareReturnSolo", [](C& c, int m, int) { return &c.m_Mixers[size_t(m)].returnSolo; }}}},
            {Numbered::FromOne, 2,
             {{"MasterLevel", [](C& c, int m, int n) { return &c.m_Mixers[size_t(m)].masterLevel[size_t(n)]; },
               -200, 12}}},
        };
        return groups;
    }

    static std::string keyOf(const std::string& prefix, Numbered numbered, const char* name, int n) {
        if (numbered == Numbered::No) return prefix + name;
        return prefix + name + std::to_string(numbered == Numbered::FromOne ? n + 1 : n);
    }

    static void write(C& c, CFMutableDictionaryRef d, const std::vector<Group>& groups, const std::string& prefix, int mixer) {
        using namespace zarn::cf;
        for (const Group& g : groups) {
            for (int n = 0; n < g.count; ++n) {
                for (const Setting& s : g.settings) {
                    const std::string k = keyOf(prefix, g.numbered, s.name, n);
                    // The generic lambda is compiled for each pointer type in Field, and the if
                    // constexpr chain keeps the setter that fits. The last branch tests the
                    // optional first: a channel label without a value writes no key, so a later
                    // recall leaves that label alone.
                    std::visit(
                        [&](auto* field) {
                            using T = std::remove_pointer_t<decltype(field)>;
                            if constexpr (std::is_same_v<T, int32_t>) SetInt32(d, k.c_str(), *field);
                            else if constexpr (std::is_same_v<T, double>) SetDouble(d, k.c_str(), *field);
                            else if constexpr (std::is_same_v<T, bool>) SetBool(d, k.c_str(), *field);
                            else if (*field) SetString(d, k.c_str(), **field);
                        },
                        s.field(c, mixer, n));
                }
            }
        }
    }

    // A key that is absent or of another type leaves its field as it was; the range holds either way.
    static void read(C& c, CFDictionaryRef d, const std::vector<Group>& groups, const std::string& prefix, int mixer) {
        for (const Group& g : groups) {
            for (int n = 0; n < g.count; ++n) {
                for (const Setting& s : g.settings) {
                    const std::string k = keyOf(prefix, g.numbered, s.name, n);
                    std::visit(
                        [&](auto* field) {
                            using T = std::remove_pointer_t<decltype(field)>;
                            if constexpr (std::is_same_v<T, int32_t>) {
                                readInt(d, k, *field);
                                // A value from the daemon's own stored dictionary is moved to the
                                // nearest limit here, so a MainOutLevel of 70 becomes 64. In a
                                // setup file the same 70 does not get this far, because
                                // IsSettingsDictionary refuses the file first.
                                if (s.lo <= s.hi) clampInto(*field, int32_t(s.lo), int32_t(s.hi));
                            } else if constexpr (std::is_same_v<T, double>) {
                                readDouble(d, k, *field);
                                if (s.lo <= s.hi) clampInto(*field, s.lo, s.hi);
                            } else if constexpr (std::is_same_v<T, bool>) {
                                readBool(d, k, *field);
                            } else if (CFStringRef text = zarn::cf::GetString(d, k.c_str())) {
                                *field = zarn::cf::ToStdString(text);
                            }
                        },
                        s.field(c, mixer, n));
                }
            }
        }
    }

    static std::string mixerPrefix(int m) { return "Mixer" + std::to_string(m) + "_"; }

    // What a key's value must be: its type, and the range its numbers must lie in (none when
    // lo > hi).
    struct Rule {
        SettingType type;
        double lo = 1, hi = 0;
    };

    // Every key a settings file may hold, with what its value must be.
    static const std::map<std::string, Rule>& rules() {
        // Built from the table rows on first use and kept from then on; C++ runs the initialiser
        // of a function-local static once, even when several threads arrive together. Switches and
        // labels bring lo = 1, hi = 0 along, which means no range.
        static const std::map<std::string, Rule> all = [] {
            std::map<std::string, Rule> t;
            auto add = [&](const std::vector<Group>& groups, const std::string& prefix) {
                for (const Group& g : groups)
                    for (int n = 0; n < g.count; ++n)
                        for (const Setting& s : g.settings) t[keyOf(prefix, g.numbered, s.name, n)] = {s.type, s.lo, s.hi};
            };
            add(unit(), "");
            for (int m = 0; m < 2; ++m) add(mixer(), mixerPrefix(m));
            // These keys have no table row and are added by hand. IsSettingsDictionary ignores
            // keys without a rule, so one missing here would go unchecked and would not count as a
            // setting. The range 0 to 5 applies to the single elements of the routing list and
            // matches the test in applyDictionaryLocked.
            t["Prefix"] = {SettingType::Text};
            t["OutputPairRouting"] = {SettingType::Numbers, 0, 5};
            t["INPUT_NAMES"] = t["OUTPUT_NAMES"] = {SettingType::Texts};
            return t;
        }();
        return all;
    }
};

namespace {

// A number the recall may apply to a setting held to [lo, hi]: an integer setting only whole
// numbers, a switch 0 or 1. Read through 64 bits, so a huge stored integer is never cut into range.
bool numberFits(CFNumberRef n, SettingType type, double lo, double hi) {
    if (type == SettingType::Switch || !CFNumberIsFloatType(n)) {
        int64_t v = 0;
        CFNumberGetValue(n, kCFNumberSInt64Type, &v);
        if (type == SettingType::Switch) return v == 0 || v == 1;
        // Both ends belong to the range. An integer stored for a level comes this way as well: -12
        // for "OutputTrim1" passes and -13 does not.
        return lo > hi || (double(v) >= lo && double(v) <= hi);
    }
    double v = 0;
    CFNumberGetValue(n, kCFNumberFloat64Type, &v);
    if (!std::isfinite(v)) return false;
    return lo > hi || (v >= lo && v <= hi);
}

bool inRange(CFTypeRef v, SettingType type, double lo, double hi) {
    switch (type) {
    case SettingType::Integer:
    case SettingType::Number:
    case SettingType::Switch:
        // A boolean gets this far for a switch alone, since hasType refuses it for the other two
        // types, and both of its values fit. Once it is out of the way, the cast to a number below
        // is valid.
        if (CFGetTypeID(v) == CFBooleanGetTypeID()) return true;
        return numberFits(static_cast<CFNumberRef>(v), type, lo, hi);
    case SettingType::Numbers: {
        auto a = static_cast<CFArrayRef>(v);
        for (CFIndex i = 0, n = CFArrayGetCount(a); i < n; ++i) {
            auto e = static_cast<CFNumberRef>(CFArrayGetValueAtIndex(a, i));
            // The separate test for real numbers is needed because numberFits would accept a whole
            // one such as 2.0 even for an integer setting.
            if (CFNumberIsFloatType(e) || !numberFits(e, SettingType::Integer, lo, hi)) return false;
        }
        return true;
    }
    case SettingType::Text:
    case SettingType::Texts:
        return true;
    }
    return false;
}

}  // namespace

bool TetrelDeviceController::IsSettingsDictionary(CFDictionaryRef dict, std::string* why) {
    if (!dict) return false;
    // The loop walks the rules, not the dictionary, so unknown keys neither count nor cause a
    // refusal, and with several bad values the one whose key sorts first is reported. This runs
    // before anything is applied, so a refused file leaves the shadow unchanged. At least one
    // known key must be present.
    size_t settings = 0;
    for (const auto& [name, rule] : TetrelSettingsTable::rules()) {
        CFRef<CFStringRef> k(CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8));
        CFTypeRef v = CFDictionaryGetValue(dict, k.get());
        if (!v) continue;
        if (!hasType(v, rule.type)) {
            if (why) *why = "\"" + name + "\" has a value of the wrong type";
            return false;
        }
        // A value the unit cannot hold is not brought into range: the whole file is refused.
        if (!inRange(v, rule.type, rule.lo, rule.hi)) {
            if (why) *why = "\"" + name + "\" has a value out of range";
            return false;
        }
        ++settings;
    }
    if (settings == 0 && why) *why = "it holds no setting";
    return settings > 0;
}

// The file's own record of the unit that stored it (a dictionary under that unit's UID,
// "<model>_<serial>"): a file stored by another model is not this unit's to apply. A file without
// such a record, or with one of this model (a setup moved to a twin unit), is.
bool TetrelDeviceController::IsAnotherModelsSettings(CFDictionaryRef dict, std::string* why) {
    if (!dict) return false;
    CFRef<CFStringRef> own(DeviceUIDCFStringRef());
    const std::string mine = zarn::cf::ToStdString(own.get());
    // The cut is at the last underscore, so a model name may contain one itself: "A_B_7" gives
    // "A_B". A text without an underscore would come back whole, and such keys are skipped below.
    const auto model = [](const std::string& uid) { return uid.substr(0, uid.rfind('_')); };
    const CFIndex count = CFDictionaryGetCount(dict);
    // CFDictionaryGetKeysAndValues fills arrays supplied by the caller, so both need room for
    // count entries. It retains nothing; the pointers rely on dict keeping its entries during the
    // loop.
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    std::string other;
    for (CFIndex i = 0; i < count; ++i) {
        auto key = static_cast<CFTypeRef>(keys[static_cast<size_t>(i)]);
        auto value = static_cast<CFTypeRef>(values[static_cast<size_t>(i)]);
        // Settings and unit records lie side by side in the same dictionary. A record is
        // recognised by a dictionary as its value and an underscore in its key: "Mixer0_Level1"
        // has the underscore too, but its value is a number.
        if (!key || !value || CFGetTypeID(key) != CFStringGetTypeID() || CFGetTypeID(value) != CFDictionaryGetTypeID())
            continue;
        const std::string uid = zarn::cf::ToStdString(static_cast<CFStringRef>(key));
        if (uid.find('_') == std::string::npos) continue;
        // One record of this model settles the matter, wherever it turns up in the unordered
        // dictionary, even if records of other models were met before it. other keeps the first
        // foreign UID just for the message.
        if (model(uid) == model(mine)) return false;
        if (other.empty()) other = uid;
    }
    if (other.empty()) return false;
    if (why) *why = "it was stored by another unit (" + other + ")";
    return true;
}


void TetrelDeviceController::addSettingsLocked(CFMutableDictionaryRef d) {
    using namespace zarn::cf;
    // SetSettingsFromDictionary raises this flag when there is nothing to recall. Writing the
    // settings out lowers it again, as does an explicit recall from a file.
    m_SettingsReset = false;
    // An empty prefix writes no key, so a later recall keeps the prefix it finds.
    if (!m_Prefix.empty()) SetString(d, "Prefix", m_Prefix);
    TetrelSettingsTable::write(*this, d, TetrelSettingsTable::unit(), "", 0);
    CFRef<CFMutableArrayRef> routing(CFArrayCreateMutable(nullptr, 4, &kCFTypeArrayCallBacks));
    for (int32_t r : m_OutputPairRouting) {
        CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt32Type, &r));
        CFArrayAppendValue(routing.get(), n.get());
    }
    CFRef<CFStringRef> routingKey(CFStringCreateWithCString(nullptr, "OutputPairRouting", kCFStringEncodingUTF8));
    CFDictionarySetValue(d, routingKey.get(), routing.get());
    for (int m = 0; m < 2; ++m)
        TetrelSettingsTable::write(*this, d, TetrelSettingsTable::mixer(), TetrelSettingsTable::mixerPrefix(m), m);
}

void TetrelDeviceController::SetSettingsFromDictionary(CFDictionaryRef dict) {
    // This controller reads its unit's own state when the unit runs, so a recall without stored
    // settings (the server's answer to a missing or unreadable file) must not reset the shadow
    // under a running read-back. It only notes that nothing was recalled.
    std::lock_guard lock(m_Mutex);
    if (!dict) {
        // m_RecalledOnce is left as it is, so a later call that does bring a dictionary can still
        // count as the first recall.
        m_SettingsReset = true;
        return;
    }
    // Only the first recall is this controller's own: later ones (another unit arrived) hand it
    // what it stored itself since.
    if (m_RecalledOnce) return;
    m_RecalledOnce = true;
    // What the daemon stored answers reads until the unit's own state is read; after that the
    // shadow is the unit's, and a stored copy is older.
    if (!m_UnitRead) {
        applyDictionaryLocked(dict);
        // From now on CreateSettingsDictionary returns a dictionary without force as well, because
        // the shadow holds recalled values.
        m_ShadowKnown = true;
    }
    // Writes a killed daemon answered but never applied; the unit may already run.
    recallPendingWritesLocked(dict);
    // This has to follow the recall of the queue, which consults the set to drop stored writes
    // older than a client's own. Later calls return before they reach it.
    m_WrittenBeforeRecall.clear();
    // If the unit already runs, the queue is applied at once; otherwise the recalled writes wait
    // in m_PendingWrites.
    if (TetrelDeviceReady()) applyPendingWritesLocked();
}

void TetrelDeviceController::applyDictionaryLocked(CFDictionaryRef d) {
    // The first recall of the daemon's own settings and the explicit recall of a file both end
    // here, with m_Mutex held by the caller. Values are laid over the present shadow and not over
    // defaults, so a table key that is absent keeps its current value and a partial file changes
    // just a part.
    DeviceController::SetSettingsFromDictionary(d);
    if (CFStringRef prefix = zarn::cf::GetString(d, "Prefix")) {
        const std::string text = zarn::cf::ToStdString(prefix);
        // The first character alone counts, and it must be visible ASCII, from '!' (0x21) to '~'
        // (0x7E). A space or a byte of a multi-byte character leaves the prefix as it is.
        if (!text.empty() && text[0] >= 0x21 && text[0] <= 0x7E) setPrefixLocked(text[0]);
    }
    TetrelSettingsTable::read(*this, d, TetrelSettingsTable::unit(), "", 0);
    if (CFArrayRef routing = zarn::cf::GetArray(d, "OutputPairRouting")) {
        // Other lengths are tolerated: a shorter list sets the leading pairs, and entries past the
        // fourth are ignored. A bad entry is skipped without shifting the rest, so a list of 1, a
        // string and 3 sets pairs 0 and 2 and leaves pair 1 alone.
        const CFIndex n = std::min<CFIndex>(CFArrayGetCount(routing), 4);
        for (CFIndex i = 0; i < n; ++i) {
            CFTypeRef v = CFArrayGetValueAtIndex(routing, i);
            if (!v || CFGetTypeID(v) != CFNumberGetTypeID()) continue;
            int32_t r = 0;
            CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt32Type, &r);
            if (r >= 0 && r <= 5) m_OutputPairRouting[size_t(i)] = r;
        }
    }
    for (int m = 0; m < 2; ++m)
        TetrelSettingsTable::read(*this, d, TetrelSettingsTable::mixer(), TetrelSettingsTable::mixerPrefix(m), m);
}

void TetrelDeviceController::ResetToDefaults(void*) {
    std::lock_guard lock(m_Mutex);
    resetToDefaultsLocked();
}

void TetrelDeviceController::resetToDefaultsLocked() {
    // These assignments change the shadow; ApplySettingsToHardware is what sends such values to
    // the unit. m_Prefix is not among them, so the prefix survives a reset.
    m_OverHoldMode = 1;
    m_PeakHoldMode = 0;
    for (TetrelInputState& in : m_Inputs) {
        // ignoreNextVolume has no key in the settings table. It is carried across the reset while
        // the rest of the input returns to its initial values.
        const bool ignore = in.ignoreNextVolume;
        in = TetrelInputState{};
        in.ignoreNextVolume = ignore;
    }
    m_OutputReferenceLevel = {};
    m_OutputTrim = {};
    m_MonitorOutput = 0;
    m_MainOut = TetrelMonitorOutputState{};
    m_HeadphoneOut = TetrelMonitorOutputState{};
    m_ActiveSpeakerSet = 7;
    m_TouchButtonFunction = {10, 6, 9};
    m_EncoderPushFunction = 3;
    m_LockHomeScreen = false;
    m_OutputPairRouting = {0, 1, 2, 0};
    m_Mixers = {};
    ClearPeakAndOverMeterInfo();
}

// ---- settings files of setup documents ---------------------------------------------------------

std::vector<PeerCredentials> TetrelDeviceController::peerCredentials(int senderPID) {
    std::vector<PeerCredentials> peers;
    // A negative PID means that no client asked, as in StoreSettingsToPreferenceFile, and gives an
    // empty list.
    if (senderPID < 0) return peers;
    // Under the client-list lock no connection of the list can close its socket.
    std::lock_guard lock(m_ReflectorMutex);
    for (reflectorNode* node : m_ReflectorList) {
        if (node->getPID() != senderPID) continue;
        PeerCredentials p;
        // An entry starts out unidentified and is added even when the node is another kind of
        // connection or getsockopt fails. SettingsFileAccess can then see that a connection with
        // this PID exists whose credentials are not known.
        p.pid = -1;
        if (auto* socket = dynamic_cast<ServerBiDirLocalSocketConnection*>(node)) {
            ucred cred{};
            socklen_t len = sizeof cred;
            // SO_PEERCRED returns what the Linux kernel recorded when the connection was set up,
            // so the result does not depend on anything the client sends.
            if (getsockopt(socket->ConnectionID(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
                p.pid = cred.pid;
                p.uid = cred.uid;
                p.gid = cred.gid;
            }
        }
        peers.push_back(p);
    }
    return peers;
}

UInt32 TetrelDeviceController::StoreSettingsToPreferenceFile(const char* path) {
    return StoreSettingsToPreferenceFileFor(path, -1);
}

UInt32 TetrelDeviceController::StoreSettingsToPreferenceFileFor(const char* path, int senderPID) {
    // Refusals return kNope, a missing path or a failure of the work itself kWhat, and a written
    // file 0.
    if (!path || !*path) return kWhat;
    SettingsFileAccess access(senderPID, peerCredentials(senderPID));
    if (!access.mayWrite(path)) {
        std::printf("OrvaneDaemon: refused to write settings file at %s\n", path);
        return kNope;
    }
    // The file's other entries are kept, so its content must be the client's to read.
    struct stat existing {};
    // lstat examines the path itself and follows no link, so a link whose target is gone also
    // counts as existing and needs read permission. Where nothing exists, the read test is left
    // out and a new file can be created.
    if (lstat(path, &existing) == 0 && !access.mayRead(path)) {
        std::printf("OrvaneDaemon: refused to rewrite settings file at %s\n", path);
        return kNope;
    }
    // This object stays in scope until the function returns, so reading the old content and
    // writing the new both happen while it exists. If it cannot be set up, the file is left as it
    // is.
    ClientFileIdentity identity(access);
    if (!identity.ok()) return kWhat;
    CFRef<CFMutableDictionaryRef> file;
    switch (ReadSettingsFile(path, &file)) {
    case SettingsFileState::Missing:
    case SettingsFileState::Dictionary:
        break;
    case SettingsFileState::NotADictionary:
    case SettingsFileState::Unreadable:
        // Only a settings file is ever replaced: anything else at that path stays.
        std::printf("OrvaneDaemon: %s is not a settings file; not replaced\n", path);
        return kNope;
    }
    // file is still null when nothing was there before. Otherwise the entries just read are
    // carried along, and the keys set below replace their earlier values.
    if (!file) file.reset(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                    &kCFTypeDictionaryValueCallBacks));
    storeRequestDescription request{6, nullptr};
    // The file gets the settings at its top level through AddSettings, where a recall reads them,
    // and this dictionary under the unit's UID, which IsAnotherModelsSettings looks for. Without
    // force the result could be null while the shadow is not yet known.
    CFRef<CFMutableDictionaryRef> version(CreateSettingsDictionary(&request, true));
    AddSettings(file.get());
    CFRef<CFStringRef> uid(DeviceUIDCFStringRef());
    if (version && uid) CFDictionarySetValue(file.get(), uid.get(), version.get());
    int error = 0;
    if (!WriteSettingsFile(path, file.get(), access, &error)) {
        std::printf("Trouble saving BrevantLink settings file at %s (error=%d)\n", path, error);
        return kWhat;
    }
    return 0;
}

bool TetrelDeviceController::RecallSettingsFromPreferenceFile(const char* path) {
    // The caller learns of success or failure alone; a refusal and a missing file look the same
    // here.
    return RecallSettingsFromPreferenceFileFor(path, -1) == 0;
}

UInt32 TetrelDeviceController::RecallSettingsFromPreferenceFileFor(const char* path, int senderPID) {
    if (!path || !*path) return kWhat;
    SettingsFileAccess access(senderPID, peerCredentials(senderPID));
    switch (access.readAccess(path)) {
    case SettingsFileAccess::ReadAccess::Permitted:
        break;
    case SettingsFileAccess::ReadAccess::Missing:
        std::printf("OrvaneDaemon: no settings file at %s; nothing recalled\n", path);
        return kWhat;
    case SettingsFileAccess::ReadAccess::Refused:
        std::printf("OrvaneDaemon: refused to read settings file at %s\n", path);
        return kNope;
    }
    CFRef<CFMutableDictionaryRef> file;
    SettingsFileState state;
    {
        // The inner block ends the identity as soon as the file has been read. The checks and the
        // changes to the shadow run after it is gone.
        ClientFileIdentity identity(access);
        if (!identity.ok()) return kWhat;
        state = ReadSettingsFile(path, &file);
    }
    std::string why;
    switch (state) {
    case SettingsFileState::Dictionary:
        // The origin is checked before the values, so a file from another model is reported as
        // such even if its values would not fit this unit either.
        if (IsAnotherModelsSettings(file.get(), &why)) {
            std::printf("OrvaneDaemon: %s is not this unit's settings file (%s); nothing recalled\n", path, why.c_str());
            return kNope;
        }
        if (IsSettingsDictionary(file.get(), &why)) break;
        std::printf("OrvaneDaemon: %s is not a settings file (%s); nothing recalled\n", path, why.c_str());
        return kNope;
    case SettingsFileState::NotADictionary:
        std::printf("OrvaneDaemon: %s is not a settings file; nothing recalled\n", path);
        return kNope;
    case SettingsFileState::Missing:
    case SettingsFileState::Unreadable:
        std::printf("OrvaneDaemon: settings file %s cannot be read; nothing recalled\n", path);
        return kWhat;
    }
    // An explicit recall applies the file whatever an earlier recall left behind.
    std::lock_guard lock(m_Mutex);
    m_SettingsReset = false;
    // This changes the shadow and touches neither m_RecalledOnce nor the queue of pending writes,
    // so a first recall still to come is not used up by it.
    applyDictionaryLocked(file.get());
    return 0;
}

// ---- unit <-> shadow ---------------------------------------------------------------------------

void TetrelDeviceController::RecallSettingsFromHardware() {
    if (!m_USB) return;
    std::lock_guard lock(m_Mutex);
    // The getters below report success, and on failure the shadow keeps what it had. A unit that
    // answers in part leaves a mix of fresh and older values, not zeros.
    TetrelUSB& u = *m_USB;
    for (unsigned i = 0; i < 4; ++i) {
        TetrelInputState& in = m_Inputs[i];
        _TetrelInputAnalogReferenceLevel type{};
        if (u.GetInputType(i, &type)) in.type = std::clamp(int32_t(type), 0, 3);
        char gain = 0;
        // Whether plain char is signed depends on the platform. Through signed char, the byte 0xFF
        // is -1 everywhere and is clamped to 0; taken as 255 it would become the maximum gain.
        if (u.GetMicInputGain(i, &gain)) in.micGain = std::clamp(int(static_cast<signed char>(gain)), 0, kTetrelMaxMicGain);
        if (u.GetInstrumentInputGain(i, &gain))
            in.instrumentGain = std::clamp(int(static_cast<signed char>(gain)), 0, kTetrelMaxInstrumentGain);
        bool b = false;
        if (u.GetSoftLimit(i, &b)) in.softLimit = b ? 1 : 0;
        if (u.GetPhantomPower(i, &b)) in.phantomPower = b;
        if (u.GetPhaseInvert(i, &b)) in.phaseInvert = b;
        char group = 0;
        if (u.GetMicGroup(i, &group)) in.group = std::clamp(int(group), 0, 2);
    }
    for (unsigned o = 0; o < 6; ++o) {
        _TetrelOutputAnalogReferenceLevel level{};
        // The shadow knows two levels: 1 stays 1 and other answers become 0, which keeps the value
        // within the range of its table row.
        if (u.GetOutputReferenceLevel(o, &level)) m_OutputReferenceLevel[o] = int32_t(level) == 1 ? 1 : 0;
    }
    for (unsigned o = 0; o < 8; ++o) {
        double trim = 0;
        if (u.GetOutputTrim(o, &trim)) m_OutputTrim[o] = trim;
    }
    _TetrelMainOutChannelModes mode{};
    if (u.GetMainOutputMode(&mode)) m_MainOut.channelMode = std::clamp(int32_t(mode), 0, 4);
    // Channel modes 0 and 4 each have their own value in the mask, 2 for the former and 8 for the
    // latter; for modes 1 to 3 both conditions are false. A notification goes out when the helper
    // returns true.
    if (brevantSharedUtilitiesSetBitMask(&m_GUIComponentDisableMask, 2, m_MainOut.channelMode == 0))
        notifyD(kbREvantPropertyGUIComponentDisable, 0, true);
    if (brevantSharedUtilitiesSetBitMask(&m_GUIComponentDisableMask, 8, m_MainOut.channelMode == 4))
        notifyD(kbREvantPropertyGUIComponentDisable, 0, true);
    auto readOutput = [&](int index, TetrelMonitorOutputState& o) {
        const auto which = static_cast<_TetrelMonitorOutput>(index);
        unsigned att = 0;
        // The limit is applied while the number is still unsigned. Converted first, 4294967295
        // would become -1 and slip under the maximum of 64.
        if (u.GetOutputAttenuation(which, &att)) o.attenuation = int32_t(std::min(att, 64u));
        bool b = false;
        if (u.GetOutputMute(which, &b)) o.mute = b;
        if (u.GetOutputDim(which, &b)) o.dim = b;
        if (u.GetOutputSumToMono(which, &b)) o.sumToMono = b;
    };
    readOutput(0, m_MainOut);
    unsigned set = 0;
    if (u.GetActiveSpeakerSet(&set)) m_ActiveSpeakerSet = int32_t(set);
    _TetrelMonitorOutput monitor{};
    if (u.GetMonitorOutput(&monitor)) m_MonitorOutput = std::clamp(int32_t(monitor), 0, 1);
    readOutput(1, m_HeadphoneOut);
    _TetrelMeterOverHold over{};
    if (u.GetMeterOverHold(&over)) m_OverHoldMode = int32_t(over);
    _TetrelMeterPeakHold peak{};
    if (u.GetMeterPeakHold(&peak)) m_PeakHoldMode = int32_t(peak);
    for (unsigned p = 0; p < 4; ++p) {
        _TetrelRouteSource source{};
        if (u.GetOutputRoute(static_cast<_TetrelOutputPair>(p), &source))
            m_OutputPairRouting[p] = std::clamp(int32_t(source), 0, 5);
    }
    for (unsigned m = 0; m < 2; ++m) {
        TetrelMixerState& mx = m_Mixers[m];
        for (unsigned c = 0; c < 12; ++c) {
            double v = 0;
            if (u.GetMixerChannelFaderLevel(m, c, &v)) mx.channelLevel[c] = v;
            bool b = false;
            if (u.GetMixerChannelMute(m, c, &b)) mx.channelMute[c] = b;
            if (u.GetMixerChannelSolo(m, c, &b)) mx.channelSolo[c] = b;
            if (u.GetMixerChannelPan(m, c, &v)) mx.channelPan[c] = std::clamp(v, -1.0, 1.0);
            // Labels are read for mixer 0 alone, since GetMixerChannelLabel takes no mixer index.
            // ApplySettingsToHardware sends them under the same condition.
            if (m == 0) {
                uint8_t field[21] = {};
                if (u.GetMixerChannelLabel(c, field)) {
                    // The buffer has one byte more than the 20-byte field used for sending, so
                    // this zero ends the text even when all 20 bytes are filled. Without it the
                    // string constructor could read past the buffer.
                    field[20] = 0;
                    mx.channelLabel[c] = std::string(reinterpret_cast<const char*>(field));
                }
            }
        }
        double v = 0;
        // Past the twelve channels, strip 12 carries the software return and strip 14 the master.
        // The unit gives one fader value for what the shadow keeps as a pair, so it is copied to
        // both halves; ApplySettingsToHardware sends the first half back.
        if (u.GetMixerChannelFaderLevel(m, 12, &v)) mx.returnLevel = {v, v};
        if (u.GetMixerChannelFaderLevel(m, 14, &v)) mx.masterLevel = {v, v};
        bool b = false;
        if (u.GetMixerChannelMute(m, 12, &b)) mx.returnMute = b;
        if (u.GetMixerChannelSolo(m, 12, &b)) mx.returnSolo = b;
        _TetrelSoftwareReturnSource source{};
        if (u.GetSoftwareReturn(m, &source)) mx.returnSource = std::clamp(int32_t(source), 0, 3);
    }
    char prefix = 0;
    // The prefix begins every channel name: a byte that is no visible character is not taken.
    if (u.GetDevicePrefix(&prefix) && prefix >= 0x21 && prefix <= 0x7E) setPrefixLocked(prefix);
    bool locked = false;
    if (u.GetLockHomeScreen(&locked)) m_LockHomeScreen = locked;
    for (unsigned b = 0; b < 3; ++b) {
        _TetrelTouchButtonFunction f{};
        if (u.GetTouchPadAssignment(static_cast<_TetrelTouchPad>(b), &f)) m_TouchButtonFunction[b] = int32_t(f);
    }
    _TetrelEncoderPushFunction push{};
    if (u.GetEncoderPushAssignment(&push)) m_EncoderPushFunction = int32_t(push);
}

// A recalled mute is already the shadow's, so the change operation would send nothing and the
// unit would keep its own: it is sent, and announced, as it stands.
void TetrelDeviceController::applyOutputMuteLocked(int output, bool mute) {
    TetrelMonitorOutputState& o = output == 0 ? m_MainOut : m_HeadphoneOut;
    o.mute = mute;
    if (TetrelDeviceReady()) (void)m_USB->SetOutputMute(static_cast<_TetrelMonitorOutput>(output), mute);
    notifyD(output == 0 ? kbREvantPropertyMainOutMute : kBrevantPropertyHeadphone1Mute, 0, false);
    // The device-wide mute property follows the output chosen by m_MonitorOutput, so that output's
    // mute is announced under both properties.
    if (output == m_MonitorOutput) notifyD(kAudioDevicePropertyMute, 0, false);
}

void TetrelDeviceController::ApplySettingsToHardware(bool flag) {
    if (m_USB) {
        std::lock_guard lock(m_Mutex);
        // The results of the setters are dropped on purpose: a value the unit does not take must
        // not keep the rest from being sent.
        TetrelUSB& u = *m_USB;
        for (unsigned i = 0; i < 4; ++i) {
            // Each input goes to group 0 before its gain is sent, and its real group follows after
            // the loop. With inputs 0 and 1 both in group 1 at gains of 20 and 35, each gain is
            // thus sent while its input belongs to no group. The type also comes before the gain,
            // as it decides which gain is sent.
            const TetrelInputState& in = m_Inputs[i];
            (void)u.SetInputType(i, static_cast<_TetrelInputAnalogReferenceLevel>(in.type));
            (void)u.SetMicGroup(i, 0);
            // The gain that matches the input type is sent. The other one stays in the shadow, and
            // an input that is neither microphone nor instrument gets no gain here.
            if (in.type == kTetrelInputMic) (void)u.SetMicInputGain(i, char(in.micGain));
            if (in.type == kTetrelInputInst) (void)u.SetInstrumentInputGain(i, char(in.instrumentGain));
            (void)u.SetSoftLimit(i, in.softLimit != 0);
            (void)u.SetPhantomPower(i, in.phantomPower);
            (void)u.SetPhaseInvert(i, in.phaseInvert);
        }
        // A loop of its own, so that no group is formed before the last input has its gain.
        for (unsigned i = 0; i < 4; ++i) (void)u.SetMicGroup(i, char(m_Inputs[i].group));
        for (unsigned o = 0; o < 6; ++o)
            (void)u.SetOutputReferenceLevel(o, static_cast<_TetrelOutputAnalogReferenceLevel>(m_OutputReferenceLevel[o]));

        // These fields are copied before UpdateMainOutputChannelMode runs, because it works on the
        // same shadow. Whatever it leaves in them, the copies are what is put back and sent
        // afterwards. Reading the members again below could lose the recalled values.
        const auto routing = m_OutputPairRouting;
        const int32_t speakerSet = m_ActiveSpeakerSet;
        const bool dim = m_MainOut.dim;
        const bool mainMute = m_MainOut.mute;
        const bool mainSum = m_MainOut.sumToMono;
        const int32_t mainAtt = m_MainOut.attenuation;
        UpdateMainOutputChannelMode(m_MainOut.channelMode, true);
        m_MainOut.dim = dim;
        (void)u.SetOutputDim(static_cast<_TetrelMonitorOutput>(0), dim);
        ProcessOutputLevelChange(0, mainAtt, false);
        applyOutputMuteLocked(0, mainMute);
        ProcessOutputSumToMono(0, mainSum, false);
        // Speaker set and routing are restored after the channel mode and the main output's level,
        // mute and sum have been processed, so the recalled values are the last ones written to
        // them here.
        m_ActiveSpeakerSet = speakerSet;
        (void)u.SetActiveSpeakerSet(unsigned(speakerSet));
        m_OutputPairRouting = routing;
        for (unsigned p = 0; p < 4; ++p)
            (void)u.SetOutputRoute(static_cast<_TetrelOutputPair>(p), static_cast<_TetrelRouteSource>(routing[p]));

        ProcessOutputLevelChange(1, m_HeadphoneOut.attenuation, false);
        applyOutputMuteLocked(1, m_HeadphoneOut.mute);
        ProcessOutputSumToMono(1, m_HeadphoneOut.sumToMono, false);
        // The headphone dim would not reach the unit otherwise (the main dim is sent above).
        (void)u.SetOutputDim(static_cast<_TetrelMonitorOutput>(1), m_HeadphoneOut.dim);
        notifyD(kBrevantPropertyHeadphone1Dim, 0, false);

        for (unsigned o = 0; o < 8; ++o) (void)u.SetOutputTrim(o, m_OutputTrim[o]);
        (void)u.SetMonitorOutput(static_cast<_TetrelMonitorOutput>(m_MonitorOutput));

        for (unsigned m = 0; m < 2; ++m) {
            const TetrelMixerState& mx = m_Mixers[m];
            for (unsigned c = 0; c < 12; ++c) {
                (void)u.SetMixerChannelFaderLevel(m, c, mx.channelLevel[c]);
                (void)u.SetMixerChannelMute(m, c, mx.channelMute[c]);
                (void)u.SetMixerChannelSolo(m, c, mx.channelSolo[c]);
                (void)u.SetMixerChannelPan(m, c, mx.channelPan[c]);
                // A channel whose label has no value sends nothing, so the unit keeps the label it
                // has. An empty label is a value and is sent as zeros.
                if (m == 0 && mx.channelLabel[c]) {
                    std::array<uint8_t, 20> field{};
                    const std::string& text = *mx.channelLabel[c];
                    // At most 19 bytes are used, so the zeroed 20-byte field keeps a terminating
                    // zero. The loop below then backs out of a split UTF-8 character: with a
                    // two-byte character at bytes 18 and 19 of a 20-byte text, n starts at 19,
                    // byte 19 is a continuation byte, and n drops to 18. A text that fits is not
                    // shortened.
                    size_t n = std::min<size_t>(text.size(), 19);
                    while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
                    std::memcpy(field.data(), text.data(), n);
                    (void)u.SetMixerChannelLabel(c, field.data());
                }
            }
            (void)u.SetMixerChannelFaderLevel(m, 12, mx.returnLevel[0]);
            (void)u.SetMixerChannelFaderLevel(m, 14, mx.masterLevel[0]);
            (void)u.SetMixerChannelMute(m, 12, mx.returnMute);
            (void)u.SetMixerChannelSolo(m, 12, mx.returnSolo);
            (void)u.SetSoftwareReturn(m, static_cast<_TetrelSoftwareReturnSource>(mx.returnSource));
            UpdateMixer(m);
        }
        for (unsigned b = 0; b < 3; ++b)
            (void)u.SetTouchPadAssignment(static_cast<_TetrelTouchPad>(b),
                                          static_cast<_TetrelTouchButtonFunction>(m_TouchButtonFunction[b]));
        // The unit takes a single character, so the first one is sent. The test avoids sending the
        // terminating zero of an empty prefix, and the unit then keeps its own.
        if (!m_Prefix.empty()) (void)u.SetDevicePrefix(m_Prefix[0]);
        (void)u.SetLockHomeScreen(m_LockHomeScreen);
        (void)u.SetEncoderPushAssignment(static_cast<_TetrelEncoderPushFunction>(m_EncoderPushFunction));
        (void)u.SetMeterOverHold(static_cast<_TetrelMeterOverHold>(m_OverHoldMode));
        (void)u.SetMeterPeakHold(static_cast<_TetrelMeterPeakHold>(m_PeakHoldMode));
        (void)u.ClearMeters();
    }
    // The lock has been released by now, and the call is made without a USB object too, so the
    // base class does its part either way. flag is not used here beyond being passed on.
    DaemonDeviceController::ApplySettingsToHardware(flag);
}
