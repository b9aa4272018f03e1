// consolia-scripted: the control panel over one model's scripted devices instead of a unit, so that
// a person can see the panes of the models no simulated unit plays (scripts/panel-demo).
// Usage: consolia-scripted DESCRIPTION.plist. No instance lock, no bus, no daemon; the window, its
// tabs and ZARN_GRAB are the panel's own.
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "App/Model/OVAudioModelHardware.h"
#include "App/shell/OVApplicationShell.h"
#include "platform/appshell/qt/ProgramStart.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/hal/HalHost.h"
#include "platform/testsupport/ScriptedDevices.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consolia-scripted DESCRIPTION.plist\n");
        return 2;
    }
    zarn::kit::qt::ProgramStart start(argc, argv, {"com.zarn.consolia", "consolia", "consolia-scripted"});

    auto& host = zarn::hal::HalHost::instance();
    host.setMainQueuePump([] { return zarn::kit::MainThread::isMainThread(); },
                          [] { QCoreApplication::sendPostedEvents(); });
    const auto keys = zarn::kit::Bundle::main().dictionaryResource("audioObjectModelPropertyKeys.plist");
    if (!keys) {
        std::fprintf(stderr, "consolia-scripted: the panel's resources are missing (set ZARN_BUNDLE)\n");
        return 1;
    }
    std::string error;
    const auto devices = zarn::testing::loadScriptedDevices(argv[1], &*keys, &error);
    if (!devices) {
        std::fprintf(stderr, "consolia-scripted: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // The framework hears of the devices from the layer's notices, as it does of a unit plugged in:
    // the panel starts once its system object owns them all.
    auto listed = [&host] {
        const AudioObjectPropertyAddress owned{kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal, 0};
        UInt32 size = 0;
        if (zarn::model::hw::getSize(kAudioObjectSystemObject, owned, 0, nullptr, &size) != 0 || size > 4096) return false;
        std::vector<UInt64> ids(size / 8);
        if (zarn::model::hw::get(kAudioObjectSystemObject, owned, 0, nullptr, &size, ids.data()) != 0) return false;
        ids.resize(size / 8);
        for (AudioObjectID id : host.devices())
            if (std::find(ids.begin(), ids.end(), UInt64(id)) == ids.end()) return false;
        return !ids.empty();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!listed() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!listed()) {
        std::fprintf(stderr, "consolia-scripted: the framework did not list the devices of %s\n", argv[1]);
        return 1;
    }
    int status = 0;
    {
        zarn::model::QueuedWrites writes;  // as consolia's edits reach its units
        status = OVApplicationShell::run({});
    }
    zarn::testing::removeScriptedDevices(*devices);
    return status;
}
