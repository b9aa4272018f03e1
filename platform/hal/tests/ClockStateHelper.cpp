// Another client process of the audio hardware layer: makes one machine-wide device with the UID
// given and sets its rate and clock source, as another application would; then prints what the
// device holds. Usage: hal_clock_helper UID RATE SOURCE
#include "platform/hal/AudioHardware.h"
#include "platform/hal/HalHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zarn::hal;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    HalHost& host = HalHost::instance();
    host.stopUsbDiscovery();
    DeviceSpec spec;
    spec.name = "Unit";
    spec.uid = argv[1];
    spec.availableSampleRates = {44100.0, 48000.0, 96000.0};
    spec.clockSources = {{0, "Internal"}, {1, "Optical"}};
    spec.machineWideClock = true;
    const AudioObjectID dev = host.addDevice(spec);
    const Float64 rate = std::strtod(argv[2], nullptr);
    const UInt32 source = UInt32(std::strtoul(argv[3], nullptr, 10));
    const AudioObjectPropertyAddress r{kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 0};
    const AudioObjectPropertyAddress s{kAudioDevicePropertyClockSource, kAudioObjectPropertyScopeGlobal, 0};
    const OSStatus a = AudioObjectSetPropertyData(dev, &r, 0, nullptr, sizeof rate, &rate);
    const OSStatus b = AudioObjectSetPropertyData(dev, &s, 0, nullptr, sizeof source, &source);
    std::printf("%d %d\n", int(a), int(b));
    return a == 0 && b == 0 ? 0 : 1;
}
