// The menu-bar agent's side of the shared preferences, as a second process for the store's tests.
//   agent <plist> <key> <int>   prints "ready"; on the first reload notice reloads and prints
//                               "kEnablePopUp=<value>", then sets <key> and, once it hears its own
//                               notice, prints "done" (exit 0)
//   hammer <plist> <prefix> <n> sets <prefix>0 ... <prefix><n-1> one by one from a copy read once
#include "App/Model/PersistenceSettingController.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/RunLoopBackend.h"
#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace zarn;
using namespace zarn::kit;
using zarn::model::PersistenceSettingController;

namespace {

int agent(const std::string& path, const std::string& key, int value) {
    RunLoop loop;
    RunLoopBackend backend(loop);
    DistributedNotificationCenter center(&backend);
    auto store = PersistenceSettingController::makeForTesting(path, &center);
    int heard = 0;
    bool done = false;
    auto obs = center.observe(PersistenceSettingController::kReloadNotice, [&](const std::string&) {
        store->reloadPreferenceSettingsFromFile();
        if (++heard == 1) {
            std::printf("kEnablePopUp=%s\n", store->objectForKey("kEnablePopUp").describe().c_str());
            std::fflush(stdout);
            if (!store->setObject(Value(value), key)) std::exit(5);
        } else {
            done = true;
        }
    });
    if (!obs) return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    loop.runUntil([&] { return done; }, std::chrono::seconds(60));
    if (!done) return 3;
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}

int hammer(const std::string& path, const std::string& prefix, int count) {
    RunLoop loop;
    RunLoopBackend backend(loop);
    DistributedNotificationCenter center(&backend);
    auto store = PersistenceSettingController::makeForTesting(path, &center);
    for (int k = 0; k < count; ++k)
        if (!store->setObject(Value(k), prefix + std::to_string(k))) return 4;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "agent") == 0) return agent(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "hammer") == 0) return hammer(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: %s agent <plist> <key> <int> | hammer <plist> <prefix> <n>\n", argv[0]);
    return 64;
}
