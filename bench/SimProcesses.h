// unitsim (or a unit this process serves) and hubrunner as processes under a temporary ZARN_ROOT
// for a whole benchmark run, with this process's environment pointing at them so that its audio
// layer serves the simulated unit. Both are stopped, the daemon first, when the object goes.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/E2E.h"

namespace zarn::bench {

struct SimProcesses {
    // `buildDir`: where the programs are when ZARN_BUILD_DIR is not set. `halgatePlugin`: the driver
    // plug-in this process's audio layer loads, when not the default.
    // `serveUnit`, when given, serves the unit on the socket path it is handed (from this process)
    // instead of a unitsim process.
    SimProcesses(const char* bundleID, const char* buildDir, const char* halgatePlugin = nullptr,
                 const std::function<void(const std::string&)>& serveUnit = nullptr) {
        if (!std::getenv("ZARN_BUILD_DIR")) ::setenv("ZARN_BUILD_DIR", buildDir, 1);
        ::setenv("ZARN_ROOT", root.path().c_str(), 1);
        ::setenv("ZARN_USB", ("sim:" + root.at("unitsim.sock")).c_str(), 1);
        ::setenv("ZARN_BUNDLE_ID", bundleID, 1);
        if (halgatePlugin) ::setenv("ZARN_HALGATE", halgatePlugin, 1);
        if (serveUnit) {
            serveUnit(root.at("unitsim.sock"));
        } else {
            zarn::e2e::SpawnOptions o;
            o.args = {"--socket", root.at("unitsim.sock")};
            o.logDir = root.at("logs");
            sim = zarn::e2e::Process::spawn(zarn::e2e::findExecutable("unitsim"), o);
            sim->waitForSocket(root.at("unitsim.sock"));
        }
        zarn::e2e::SpawnOptions d;
        d.logDir = root.at("logs");
        daemon = zarn::e2e::Process::spawn(zarn::e2e::findExecutable("hubrunner"), d);
        daemon->waitForSocket(zarn::e2e::daemonSocketPath(root.path()));
    }
    ~SimProcesses() {
        daemon->stop();
        if (sim) sim->stop();
    }
    SimProcesses(const SimProcesses&) = delete;
    SimProcesses& operator=(const SimProcesses&) = delete;

    zarn::e2e::TempRoot root;
    std::unique_ptr<zarn::e2e::Process> sim, daemon;
};

}  // namespace zarn::bench
