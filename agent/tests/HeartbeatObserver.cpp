// A client of the unit beside the agent: prints "alive <time>" for every notice of the unit's
// `daemonAlive` it hears, for the seconds given, through the framework's exports alone.
//
//   HeartbeatObserver SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/OVAudio.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/BundleIdentifier.h"

namespace {

// Finds the first audio device the system object owns, listens to it for a given number of seconds
// and prints a line with the elapsed time for each daemon-alive notice. The search and the
// listening both run the main run loop rather than sleep. The exit status is 1 if no device
// appears within 60 seconds or the listener is refused.
const auto g_start = std::chrono::steady_clock::now();

OSStatus heard(UInt64, UInt32 count, const AudioObjectPropertyAddress* addresses, void*) {
    for (UInt32 i = 0; i < count; ++i) {
        // One call can carry several changed addresses, so each is checked and unrelated ones are
        // skipped.
        if (addresses[i].mSelector != kbREvantPropertyDaemonAlive) continue;
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
        std::printf("alive %.1f\n", t);
    }
    return 0;
}

// Returns 0 if no device turns up in time; failed reads are simply tried again on the next pass.
UInt64 findUnit(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const AudioObjectPropertyAddress ownd{kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal, 0};
        UInt32 size = 0;
        // Ids are 8 bytes each, so a size of 24 means three ids; lists above 4096 bytes, or 512
        // ids, are not read.
        if (OVAudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &ownd, 0, nullptr, &size) == 0 && size > 0 &&
            size <= 4096) {
            std::vector<UInt64> ids(size / 8);
            if (OVAudioObjectGetPropertyData(kAudioObjectSystemObject, &ownd, 0, nullptr, &size, ids.data()) == 0) {
                for (UInt64 id : ids) {
                    const AudioObjectPropertyAddress clas{kAudioObjectPropertyClass, kAudioObjectPropertyScopeGlobal, 0};
                    UInt32 cls = 0, n = sizeof cls;
                    if (OVAudioObjectGetPropertyData(id, &clas, 0, nullptr, &n, &cls) == 0 && cls == kAudioDeviceClassID) return id;
                }
            }
        }
        zarn::RunLoop::main().runFor(std::chrono::milliseconds(100));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    zarn::bundle::SetIdentifier("com.zarn.examples");
    // Line buffering lets a reader on a pipe see each notice as it happens, not when a block
    // fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 30;
    const UInt64 unit = findUnit(std::chrono::seconds(60));
    if (!unit) {
        std::fprintf(stderr, "HeartbeatObserver: no unit\n");
        return 1;
    }
    // Wildcard scope and element match the notice wherever it is raised; removal passes the same
    // address, function and context.
    const AudioObjectPropertyAddress any{kbREvantPropertyDaemonAlive, kAudioObjectPropertyScopeWildcard,
                                         kAudioObjectPropertyElementWildcard};
    if (OVAudioObjectAddPropertyListener(unit, &any, heard, nullptr) != 0) {
        std::fprintf(stderr, "HeartbeatObserver: cannot listen\n");
        return 1;
    }
    // Printed only once the listener is in place, so a reader can wait for this line before
    // causing notices.
    std::printf("listening\n");
    zarn::RunLoop::main().runFor(std::chrono::seconds(seconds));
    (void)OVAudioObjectRemovePropertyListener(unit, &any, heard, nullptr);
    return 0;
}
