// Another client of the unit: sets the route of one output channel, the unit's prefix (which
// begins every channel name) or one mixer value, through the framework as any application would,
// then exits. Arguments: "route ELEMENT WORD", "prefix LETTER" or "mixer SELECTOR WORD VALUE"
// (REMl and REMp take a number of dB or pan, REMm and REMs 0 or 1).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/OVAudio.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/cf/CF.h"
#include "platform/system/BundleIdentifier.h"

namespace {

// Asks the system object (id 1) for its device list every 100 ms for up to 20 seconds, so a helper
// started before the device is published still finds it. The first nonzero id in the list wins; 0
// means the time ran out.
UInt64 findUnit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const AudioObjectPropertyAddress devices{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        UInt32 size = 0;
        // Ids take 8 bytes each, so a size of 24 makes room for three. The vector starts zeroed:
        // if the list shrinks between the two calls, the slots left unfilled read as 0 and are
        // skipped below.
        if (OVAudioObjectGetPropertyDataSize(1, &devices, 0, nullptr, &size) == 0 && size >= 8) {
            std::vector<UInt64> ids(size / 8);
            if (OVAudioObjectGetPropertyData(1, &devices, 0, nullptr, &size, ids.data()) == 0)
                for (UInt64 id : ids)
                    if (id) return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

}  // namespace

// Exit codes: 0 when the set succeeded, 1 when no device appeared or the set returned a nonzero
// status, 2 for bad arguments.
int main(int argc, char** argv) {
    const bool route = argc == 4 && !std::strcmp(argv[1], "route");
    const bool prefix = argc == 3 && !std::strcmp(argv[1], "prefix") && std::strlen(argv[2]) == 1;
    // The selector must have exactly four characters, because four bytes of it are packed into a
    // number below.
    const bool mixer = argc == 5 && !std::strcmp(argv[1], "mixer") && std::strlen(argv[2]) == 4;
    if (!route && !prefix && !mixer) {
        std::fprintf(stderr, "usage: routing_client_helper route ELEMENT WORD | prefix LETTER | mixer SEL WORD VALUE\n");
        return 2;
    }
    zarn::bundle::SetIdentifier("com.zarn.examples");
    const UInt64 unit = findUnit();
    if (!unit) {
        std::fprintf(stderr, "no unit\n");
        return 1;
    }
    OSStatus status = 0;
    if (route) {
        const UInt32 element = UInt32(std::strtoul(argv[2], nullptr, 10));
        // Sixteen bytes: an object id, here 0, then the word, the same layout that routeBytes
        // builds in the model tests.
        const UInt64 value[2] = {0, std::strtoull(argv[3], nullptr, 10)};
        const AudioObjectPropertyAddress a{kBrevantPropertyRouting, kAudioObjectPropertyScopeOutput, element};
        status = OVAudioObjectSetPropertyData(unit, &a, 0, nullptr, sizeof value, value);
        std::printf("set route of output %u: status %d\n", element, int(status));
    } else if (mixer) {
        const auto* c = reinterpret_cast<const unsigned char*>(argv[2]);
        // The first character lands in the top byte: "REMl" becomes 0x52454D6C. Reading through
        // unsigned char keeps a byte above 0x7F from being sign-extended over the others.
        const UInt32 selector = UInt32(c[0]) << 24 | UInt32(c[1]) << 16 | UInt32(c[2]) << 8 | UInt32(c[3]);
        const AudioObjectPropertyAddress a{selector, kAudioObjectPropertyScopeGlobal,
                                           UInt32(std::strtoul(argv[3], nullptr, 10))};
        // Level and pan travel as an 8-byte Float64, the other selectors as a 4-byte UInt32; the
        // size passed has to match the type.
        if (selector == kBrevantPropertyMixerLevel || selector == kBrevantPropertyMixerPan) {
            const Float64 value = std::strtod(argv[4], nullptr);
            status = OVAudioObjectSetPropertyData(unit, &a, 0, nullptr, sizeof value, &value);
        } else {
            const UInt32 value = UInt32(std::strtoul(argv[4], nullptr, 10));
            status = OVAudioObjectSetPropertyData(unit, &a, 0, nullptr, sizeof value, &value);
        }
        std::printf("set %s of %s to %s: status %d\n", argv[2], argv[3], argv[4], int(status));
    } else {
        // The property's data is the string reference itself, so sizeof text is the size of a
        // pointer, not of the characters. `letter` keeps the string alive until the call has
        // returned.
        zarn::CFRef<CFStringRef> letter(zarn::cf::MakeString(argv[2]));
        CFStringRef text = letter.get();
        const AudioObjectPropertyAddress a{kBrevantPropertyPrefix, kAudioObjectPropertyScopeGlobal, 0};
        status = OVAudioObjectSetPropertyData(unit, &a, 0, nullptr, sizeof text, &text);
        std::printf("set prefix %s: status %d\n", argv[2], int(status));
    }
    return status == 0 ? 0 : 1;
}
