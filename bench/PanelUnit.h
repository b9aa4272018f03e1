// The simulated unit served to this process as the control panel sees it: unitsim and hubrunner as
// processes, the panel's resources, and the audio layer's USB discovery run until the unit's
// plug-in answers a get. The benchmark's main thread runs the loop while it waits.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "bench/SimProcesses.h"
#include "framework/OVAudio.h"
#include "platform/foundation/Bundle.h"
#include "platform/hal/HalHost.h"
#include "platform/runloop/RunLoop.h"

namespace zarn::bench {

struct PanelUnit : SimProcesses {
    PanelUnit(const char* buildDir, const char* halgatePlugin) : SimProcesses("com.zarn.consolia", buildDir, halgatePlugin) {
        zarn::kit::Bundle::setMainForTesting(std::string(buildDir) + "/consolia.resources");
        auto& host = zarn::hal::HalHost::instance();
        host.startUsbDiscovery();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (host.devices().size() == 1 && host.plugInOpen(host.devices()[0])) {
                UInt32 v = 0, size = sizeof v;
                const AudioObjectPropertyAddress a{kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeGlobal, 0};
                if (OVAudioObjectGetPropertyData(host.devices()[0], &a, 0, nullptr, &size, &v) == 0) break;
            }
            zarn::RunLoop::main().runFor(zarn::RunLoop::Millis(10));
        }
        deviceID = host.devices().empty() ? 0 : host.devices()[0];
    }
    ~PanelUnit() {
        zarn::hal::HalHost::instance().stopUsbDiscovery();
        zarn::RunLoop::main().runFor(zarn::RunLoop::Millis(50));
        zarn::kit::Bundle::setMainForTesting(std::nullopt);
    }

    AudioObjectID deviceID = 0;  // 0 when the unit never answered
};

// The reference the panel's benchmarks stand beside: each of `state`'s iterations one framework get
// of the unit's main-out level in `scope`, timed in microseconds; failed gets are counted.
inline std::vector<double> TimeMainLevelGets(benchmark::State& state, AudioObjectID device,
                                             AudioObjectPropertyScope scope, UInt32& failures) {
    const AudioObjectPropertyAddress a{kbREvantPropertyMainOutLevel, scope, 0};
    std::vector<double> us;
    for (auto _ : state) {
        UInt32 value = 0, size = sizeof value;
        const auto t0 = std::chrono::steady_clock::now();
        failures += OVAudioObjectGetPropertyData(device, &a, 0, nullptr, &size, &value) != 0;
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    return us;
}

}  // namespace zarn::bench
