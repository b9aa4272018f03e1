// The simulated unit served to this process as the control panel sees it: unitsim and hubrunner as
// processes, the panel's resources, and the audio layer's USB discovery run until the unit's
// plug-in answers a get. The benchmark's main thread runs the loop while it waits.
#pragma once

#include <chrono>
#include <optional>
#include <string>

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
                const AudioObjectPropertyAddress a{ZARN_FOURCC('R', 'E', 'l', '3'), kAudioObjectPropertyScopeGlobal, 0};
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

}  // namespace zarn::bench
