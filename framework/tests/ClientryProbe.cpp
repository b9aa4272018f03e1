// A client of the framework for the end-to-end tests, run as whichever user a test chooses: it
// finds the four-channel unit, then every 100 ms reads the main output's attenuation and writes
// it back (a value it could not read is written as 30), through the framework's exports only. It
// prints "unit <id>" once, then "get <status> set <status>" each time the pair changes (statuses
// as four characters, 0 for none), and ends after --seconds (default 60) or at SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/OVAudio.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/base/FourCC.h"
#include "platform/system/BundleIdentifier.h"

namespace {


volatile std::sig_atomic_t g_Stop = 0;

std::string Status(OSStatus s) { return s == 0 ? std::string("0") : "'" + zarn::fourccString(UInt32(s)) + "'"; }

UInt64 FindUnit(std::chrono::steady_clock::time_point deadline) {
    const AudioObjectPropertyAddress devices{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
    while (!g_Stop && std::chrono::steady_clock::now() < deadline) {
        UInt32 size = 0;
        if (OVAudioObjectGetPropertyDataSize(1, &devices, 0, nullptr, &size) == 0 && size >= 8) {
            std::vector<UInt64> ids(size / 8);
            if (OVAudioObjectGetPropertyData(1, &devices, 0, nullptr, &size, ids.data()) == 0)
                for (UInt64 id : ids) {
                    const AudioObjectPropertyAddress uid{kAudioDevicePropertyDeviceUID,
                                                         kAudioObjectPropertyScopeGlobal, 0};
                    CFStringRef s = nullptr;
                    UInt32 n = sizeof s;
                    if (!id || OVAudioObjectGetPropertyData(id, &uid, 0, nullptr, &n, &s) != 0 || !s) continue;
                    char text[256] = {};
                    CFStringGetCString(s, text, sizeof text, kCFStringEncodingUTF8);
                    CFRelease(s);
                    if (std::strncmp(text, "AppleUSBAudioEngine:Zarn:", 25) == 0) return id;
                }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    long seconds = 60;
    if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) seconds = std::strtol(argv[2], nullptr, 10);
    std::signal(SIGTERM, [](int) { g_Stop = 1; });
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    zarn::bundle::SetIdentifier("com.zarn.examples");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);

    const UInt64 unit = FindUnit(deadline);
    if (!unit) {
        std::fprintf(stderr, "clientry_probe: no unit found\n");
        return 1;
    }
    std::printf("unit %llu\n", static_cast<unsigned long long>(unit));
    const AudioObjectPropertyAddress level{kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeOutput, 0};
    std::string last;
    while (!g_Stop && std::chrono::steady_clock::now() < deadline) {
        UInt32 value = 0, size = sizeof value;
        const OSStatus got = OVAudioObjectGetPropertyData(unit, &level, 0, nullptr, &size, &value);
        if (got != 0) value = 30;
        const OSStatus set = OVAudioObjectSetPropertyData(unit, &level, 0, nullptr, sizeof value, &value);
        const std::string now = "get " + Status(got) + " set " + Status(set);
        if (now != last) std::printf("%s\n", now.c_str());
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}
