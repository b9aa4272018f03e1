// Another client of the unit, as any application would be: sets or reads one of its settings
// through the framework and exits. Arguments:
//   set SELECTOR VALUE    a 4-byte private value of the unit ("REL8 5")
//   prefix LETTER         the unit's channel-name prefix
//   rate HZ | source ID   the unit's sample rate or clock source
//   get                   prints "<rate> <source>" as this process sees them
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/OVAudio.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/base/FourCC.h"
#include "platform/cf/CF.h"
#include "platform/system/BundleIdentifier.h"

namespace {

// Asks the system object, ID 1, for the device list every 100 ms and returns the first nonzero ID.
// An empty list or a failed call is simply tried again, so a unit that appears late is still
// found; after 20 seconds the result is 0, which main reports as "no unit".
UInt64 findUnit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const AudioObjectPropertyAddress devices{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        UInt32 size = 0;
        // IDs are 8 bytes wide, so a size under 8 means no device yet; 24 bytes would make three
        // slots.
        if (OVAudioObjectGetPropertyDataSize(1, &devices, 0, nullptr, &size) == 0 && size >= 8) {
            std::vector<UInt64> ids(size / 8);
            // Here size goes in as the room in ids. The vector starts zeroed, so a slot the call
            // leaves unfilled is passed over below.
            if (OVAudioObjectGetPropertyData(1, &devices, 0, nullptr, &size, ids.data()) == 0)
                for (UInt64 id : ids)
                    if (id) return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

AudioObjectPropertyAddress global(UInt32 selector) {
    return AudioObjectPropertyAddress{selector, kAudioObjectPropertyScopeGlobal, 0};
}

// A selector given on the command line as its four characters.
UInt32 selectorOf(const char* s) {
    if (std::strlen(s) != 4) return 0;
    // The first character is the high byte: "REL8" gives 0x52454C38. Going through UInt8 first
    // keeps a char above 0x7F from being sign-extended over its neighbours.
    return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) | UInt32(UInt8(s[3]));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    // Checked before findUnit, so a bad command line ends with 2 at once instead of after the
    // search. For set, the length test here rules out selectorOf's 0 for a wrong length.
    const bool ok = (command == "set" && argc == 4 && std::strlen(argv[2]) == 4) ||
                    (command == "prefix" && argc == 3 && std::strlen(argv[2]) == 1) ||
                    ((command == "rate" || command == "source") && argc == 3) || (command == "get" && argc == 2) ||
                    command == "probe";
    if (!ok) {
        std::fprintf(stderr, "usage: settings_client_helper set SEL VALUE | prefix L | rate HZ | source ID | get\n");
        return 2;
    }
    zarn::bundle::SetIdentifier("com.zarn.examples");
    const UInt64 unit = findUnit();
    if (!unit) {
        std::fprintf(stderr, "no unit\n");
        return 1;
    }
    OSStatus status = 0;
    if (command == "set") {
        const auto a = global(selectorOf(argv[2]));
        const UInt32 value = UInt32(std::strtoul(argv[3], nullptr, 10));
        status = OVAudioObjectSetPropertyData(unit, &a, 0, nullptr, sizeof value, &value);
    } else if (command == "prefix") {
        // The property's value is the string reference itself, so the call gets the address of
        // text and the size of a pointer. letter stays in scope until the call has returned.
        zarn::CFRef<CFStringRef> letter(zarn::cf::MakeString(argv[2]));
        CFStringRef text = letter.get();
        const auto a = global(kBrevantPropertyPrefix);
        status = OVAudioObjectSetPropertyData(unit, &a, 0, nullptr, sizeof text, &text);
    } else if (command == "rate") {
        const Float64 rate = std::strtod(argv[2], nullptr);
        const auto a = global(kAudioDevicePropertyNominalSampleRate);
        status = OVAudioObjectSetPropertyData(unit, &a, 0, nullptr, sizeof rate, &rate);
    } else if (command == "source") {
        const UInt32 source = UInt32(std::strtoul(argv[2], nullptr, 10));
        const auto a = global(kAudioDevicePropertyClockSource);
        status = OVAudioObjectSetPropertyData(unit, &a, 0, nullptr, sizeof source, &source);
    } else if (command == "probe") {
        // Only sizes are asked for. A selector that fails prints its own status and the loop goes
        // on; the outer status stays 0, so probe then exits with 0.
        for (UInt32 sel : {kAudioDevicePropertyClockSources, kAudioDevicePropertyAvailableNominalSampleRates,
                           kAudioDevicePropertyClockSourceNameForIDCFString, kAudioDevicePropertyClockSource,
                           kAudioDevicePropertyNominalSampleRate}) {
            UInt32 size = 0;
            const auto a = global(sel);
            const OSStatus st = OVAudioObjectGetPropertyDataSize(unit, &a, 0, nullptr, &size);
            std::printf("%s: %d size %u\n", zarn::fourccString(sel).c_str(), int(st), size);
        }
    } else {
        Float64 rate = 0;
        UInt32 source = 0, size = sizeof rate;
        const auto r = global(kAudioDevicePropertyNominalSampleRate), s = global(kAudioDevicePropertyClockSource);
        status = OVAudioObjectGetPropertyData(unit, &r, 0, nullptr, &size, &rate);
        // The calls take size as the room available: 8 for the rate before, 4 for the source now.
        size = sizeof source;
        if (status == 0) status = OVAudioObjectGetPropertyData(unit, &s, 0, nullptr, &size, &source);
        // Printed only when both reads worked, so stdout carries a full pair or nothing.
        if (status == 0) std::printf("%g %u\n", rate, source);
    }
    if (status != 0) std::fprintf(stderr, "%s: status %d\n", command.c_str(), int(status));
    return status == 0 ? 0 : 1;
}
