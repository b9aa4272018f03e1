// Lists the four-channel unit's controls, sets one, and prints the changes it hears while
// someone turns knobs and presses buttons on the unit. Uses only the framework's exports; the
// platform runs the main queue, as the operating system would.
//
//   unitdemo [--set-main-level A] [--listen SECONDS]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/OVAudio.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/BundleIdentifier.h"
#include "platform/system/CommandLine.h"

namespace {

// Spells a four-character code with its most significant byte first, so 0x6E6F7065 gives "nope".
// The fifth byte ends the C string from which the result is built, and a zero byte inside the code
// cuts the text short.
std::string Text(UInt32 code) {
    char s[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    return s;
}

// Selects the buffer that Value offers for a read and the way it prints the result. A new kind
// needs its own case there.
enum class Kind { U32, F64, Name, Route };
// One row of the table below. main passes a row's address as listener context, so rows must live
// as long as the listeners do.
struct Control {
    const char* label;
    UInt32 selector;
    UInt32 scope;
    UInt32 element;
    Kind kind;
};
// The controls shown: one per kind of setting.
const Control kControls[] = {
    {"input 1 type (0/1 line, 3 mic, 4 inst)", kbREvantPropertyAnalogIOType, kAudioObjectPropertyScopeInput, 1,
     Kind::U32},
    {"input 1 gain (dB)", kbREvantPropertyMicGain, kAudioObjectPropertyScopeInput, 1, Kind::U32},
    {"input 1 phantom power", kbREvantPropertyPhantom, kAudioObjectPropertyScopeInput, 1, Kind::U32},
    {"input 1 name", kAudioDevicePropertyChannelName, kAudioObjectPropertyScopeInput, 1, Kind::Name},
    {"main output attenuation (dB)", kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeOutput, 0, Kind::U32},
    {"main output mute", kbREvantPropertyMainOutMute, kAudioObjectPropertyScopeOutput, 0, Kind::U32},
    {"main output dim", kbREvantPropertyMainOutDim, kAudioObjectPropertyScopeOutput, 0, Kind::U32},
    {"headphone attenuation (dB)", kbREvantPropertyHeadPhone1Level, kAudioObjectPropertyScopeOutput, 0, Kind::U32},
    {"mixer 1 input 1 fader (dB)", kBrevantPropertyMixerLevel, kAudioObjectPropertyScopeInput, 1, Kind::F64},
    {"mixer 1 input 1 pan", kBrevantPropertyMixerPan, kAudioObjectPropertyScopeInput, 1, Kind::F64},
    {"output 1 source", kBrevantPropertyRouting, kAudioObjectPropertyScopeOutput, 1, Kind::Route},
};

// Keeps one heard line and its flush together. Heard takes it only after its property read, so no
// framework call runs under it.
std::mutex g_Print;
// Zero means that no unit was found. main sets it before the first call of Value and before any
// listener is added.
UInt64 g_Device = 0;

// Reads one property and returns printable text either way: the formatted value, or the status
// spelled as a four-character code. The caller must pass a real status pointer, since it is
// written and read without a check.
std::string Value(const AudioObjectPropertyAddress& a, Kind kind, OSStatus* status) {
    char text[64] = {};
    UInt32 size = 0;
    switch (kind) {
        case Kind::U32: {
            UInt32 v = 0;
            // The size goes in as the room available, so it must match the variable that receives
            // the data.
            size = sizeof v;
            *status = OVAudioObjectGetPropertyData(g_Device, &a, 0, nullptr, &size, &v);
            std::snprintf(text, sizeof text, "%u", v);
            break;
        }
        case Kind::F64: {
            Float64 v = 0;
            size = sizeof v;
            *status = OVAudioObjectGetPropertyData(g_Device, &a, 0, nullptr, &size, &v);
            std::snprintf(text, sizeof text, "%.1f", v);
            break;
        }
        case Kind::Name: {
            char name[32] = {};
            size = sizeof name;
            *status = OVAudioObjectGetPropertyData(g_Device, &a, 0, nullptr, &size, name);
            // A 31-character name with its two quotes takes 33 characters and a terminator, well
            // inside the 64 of text.
            std::snprintf(text, sizeof text, "\"%s\"", name);
            break;
        }
        case Kind::Route: {
            UInt64 route[2] = {};
            size = sizeof route;
            *status = OVAudioObjectGetPropertyData(g_Device, &a, 0, nullptr, &size, route);
            // Only the second of the two 64-bit words is printed. The cast makes the argument
            // match %llx whatever type UInt64 is.
            std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(route[1]));
            break;
        }
    }
    // The status is tested after the formatting, so text made from a failed read is dropped here.
    return *status == 0 ? text : "status '" + Text(UInt32(*status)) + "'";
}

// Listener callback; data is the kControls row given at registration. The selector comes from the
// notice, while scope, element and kind come from the row, so the value printed is the one the
// label describes.
OSStatus Heard(UInt64, UInt32 count, const AudioObjectPropertyAddress* addresses, void* data) {
    const auto* control = static_cast<const Control*>(data);
    for (UInt32 i = 0; i < count; ++i) {
        OSStatus status = 0;
        const AudioObjectPropertyAddress a{addresses[i].mSelector, control->scope, control->element};
        const std::string value = Value(a, control->kind, &status);
        std::lock_guard lock(g_Print);
        std::printf("  heard '%s' (%s): %s\n", Text(addresses[i].mSelector).c_str(), control->label, value.c_str());
        std::fflush(stdout);
    }
    return 0;
}

// Polls every 100 ms until a matching device appears, and returns its id, or 0 once the limit has
// passed. The clock is checked between passes, so a slow framework call can stretch the wait.
// Object 1 is the system object.
UInt64 FindUnit(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const AudioObjectPropertyAddress devices{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        UInt32 size = 0;
        // An empty list fails the size test and is treated like a failed call: wait and ask again.
        if (OVAudioObjectGetPropertyDataSize(1, &devices, 0, nullptr, &size) == 0 && size >= 8) {
            // Device ids take 8 bytes, so a size of 24 gives three. The vector starts zeroed, and
            // entries the second call leaves at zero are skipped below.
            std::vector<UInt64> ids(size / 8);
            if (OVAudioObjectGetPropertyData(1, &devices, 0, nullptr, &size, ids.data()) == 0)
                for (UInt64 id : ids) {
                    const AudioObjectPropertyAddress uid{kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal,
                                                         0};
                    CFStringRef s = nullptr;
                    UInt32 n = sizeof s;
                    if (id && OVAudioObjectGetPropertyData(id, &uid, 0, nullptr, &n, &s) == 0 && s) {
                        char text[256] = {};
                        CFStringGetCString(s, text, sizeof text, kCFStringEncodingUTF8);
                        // The string read belongs to this caller, so it is released once its text
                        // has been copied out.
                        CFRelease(s);
                        // 25 is the length of the prefix including its second colon; whatever
                        // follows may vary from unit to unit. The first match wins.
                        if (std::strncmp(text, "AppleUSBAudioEngine:Zarn:", 25) == 0) {
                            std::printf("unit found: device %llu, %s\n", static_cast<unsigned long long>(id), text);
                            return id;
                        }
                    }
                }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

// The defaults named in these help texts repeat the initial values in main, so the two must change
// together.
const zarn::cli::Program kProgram{
    "unitdemo",
    "[--set-main-level A] [--listen SECONDS]",
    "An example client of the framework: it finds a four-channel unit through the system's daemon,\n"
    "lists its controls, sets the main output's attenuation and prints the changes it hears.\n",
    {{"--set-main-level", "A", "the main output attenuation to set, in dB (0-3600; default 20)"},
     {"--listen", "SECONDS", "how long to print the changes heard (0-3600; default 6)"}}};

}  // namespace

int main(int argc, char** argv) {
    const zarn::cli::Parsed arguments = zarn::cli::Parse(kProgram, argc, argv);
    // A set exit status means that parsing has already settled the run, and main has nothing left
    // to do.
    if (arguments.exitStatus) return *arguments.exitStatus;
    long listenSeconds = 6;
    long setLevel = 20;
    for (const auto& [name, text] : arguments.options) {
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // Each test stops a different input: an empty text leaves end at the start, "5s" leaves
        // end on the s, and a number too large for long is clamped by strtol and fails the upper
        // bound.
        if (!end || *end || end == text.c_str() || value < 0 || value > 3600)
            return zarn::cli::UsageError(kProgram, name + " takes a number from 0 to 3600, not \"" + text + "\"");
        (name == "--listen" ? listenSeconds : setLevel) = value;
    }
    zarn::bundle::SetIdentifier("com.zarn.examples");
    // Line buffering makes each line appear as it is printed, also when the output goes to a pipe
    // or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    g_Device = FindUnit(std::chrono::seconds(20));
    if (!g_Device) {
        std::fprintf(stderr, "unitdemo: no four-channel unit found\n");
        return 1;
    }
    std::printf("controls:\n");
    for (const Control& c : kControls) {
        OSStatus status = 0;
        const AudioObjectPropertyAddress a{c.selector, c.scope, c.element};
        std::printf("  %-40s '%s' = %s\n", c.label, Text(c.selector).c_str(), Value(a, c.kind, &status).c_str());
    }

    const AudioObjectPropertyAddress level{kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeOutput, 0};
    // The check above limits the level to 0-3600, so the conversion loses nothing.
    const UInt32 value = UInt32(setLevel);
    OSStatus status = OVAudioObjectSetPropertyData(g_Device, &level, 0, nullptr, sizeof value, &value);
    std::printf("set main output attenuation to %u dB: status %d", value, int(status));
    // Printed separately from the line above because Value overwrites status, which must be shown
    // first.
    std::printf(", reads back %s\n", Value(level, Kind::U32, &status).c_str());
    const AudioObjectPropertyAddress tooBig{kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeOutput, 0};
    UInt64 wide = 1;
    // Sends 8 bytes to a control that is otherwise read and set with 4, to show the status such a
    // size brings.
    status = OVAudioObjectSetPropertyData(g_Device, &tooBig, 0, nullptr, sizeof wide, &wide);
    std::printf("set with an 8-byte value: status '%s'\n", Text(UInt32(status)).c_str());

    for (const Control& c : kControls) {
        // Wildcard scope and element, so that a change on any channel or direction reaches Heard.
        const AudioObjectPropertyAddress any{c.selector, kAudioObjectPropertyScopeWildcard, 0xFFFFFFFF};
        // The API takes a plain void pointer, hence the const_cast; Heard turns it back into a
        // pointer to const.
        if (OVAudioObjectAddPropertyListener(g_Device, &any, Heard, const_cast<Control*>(&c)) != 0)
            std::printf("cannot listen to %s\n", Text(c.selector).c_str());
    }
    std::printf("listening for %ld s (front-panel changes and other applications)...\n", listenSeconds);
    // Runs the main queue, to which the framework posts its notices. Sleeping here instead would
    // leave them undelivered.
    zarn::RunLoop::main().runFor(std::chrono::seconds(listenSeconds));
    for (const Control& c : kControls) {
        // Removal names the same address, function and context as the registration did.
        const AudioObjectPropertyAddress any{c.selector, kAudioObjectPropertyScopeWildcard, 0xFFFFFFFF};
        (void)OVAudioObjectRemovePropertyListener(g_Device, &any, Heard, const_cast<Control*>(&c));  // exiting anyway
    }
    std::printf("done\n");
    return 0;
}
