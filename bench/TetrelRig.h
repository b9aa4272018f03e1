// The four-channel unit controlled by hubrunner for the benchmarks: the simulated unit served from
// the benchmark process, hubrunner as a child process under a temporary root, and registered raw
// link clients of it. HUBRUNNER_PATH names the daemon's program.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "daemon/tests/RawLinkClient.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "platform/usb/sim/UnitSimServer.h"

namespace zarn::bench {

// The unit's engine name, which a client registers with to be linked to its controller.
constexpr const char* kTetrelEngine = "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1";

struct TetrelRig {
    std::string root, simSocket, daemonSocket;
    std::shared_ptr<zarn::usb::sim::SimUsbBus> bus;
    std::unique_ptr<zarn::usb::sim::UnitSimServer> server;
    pid_t daemon = -1;

    TetrelRig() {
        using namespace std::chrono_literals;
        char tmpl[] = "/tmp/zarn-tetrel-bench-XXXXXX";
        root = mkdtemp(tmpl);
        simSocket = root + "/unitsim.sock";
        daemonSocket = root + "/var/run/com.zarn.hubrunner/Socket";
        bus = std::make_shared<zarn::usb::sim::SimUsbBus>(1);
        server = std::make_unique<zarn::usb::sim::UnitSimServer>(bus, simSocket);
        std::string error;
        if (!server->start(&error)) std::fprintf(stderr, "unit server: %s\n", error.c_str());
        daemon = fork();
        if (daemon == 0) {
            (void)prctl(PR_SET_PDEATHSIG, SIGKILL);  // a stopped benchmark leaves nothing running
            setenv("ZARN_ROOT", root.c_str(), 1);
            setenv("ZARN_USB", ("sim:" + simSocket).c_str(), 1);
            if (chdir(root.c_str()) != 0) _exit(127);
            if (!freopen("/dev/null", "w", stdout)) _exit(127);
            execl(HUBRUNNER_PATH, "hubrunner", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Served and the unit running (its first read-back done).
        for (int i = 0; i < 500; ++i) {
            RawLinkClient probe(1);
            if (probe.connect(daemonSocket)) break;
            std::this_thread::sleep_for(10ms);
        }
        for (int i = 0; i < 500; ++i) {
            bool readBack = false;
            for (const auto& e : bus->unit(0)->requestLog()) readBack |= e.bRequest == 82;
            if (readBack) break;
            std::this_thread::sleep_for(10ms);
        }
    }
    ~TetrelRig() {
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            int status = 0;
            waitpid(daemon, &status, 0);
        }
        server->stop();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    TetrelRig(const TetrelRig&) = delete;
    TetrelRig& operator=(const TetrelRig&) = delete;

    std::unique_ptr<RawLinkClient> client(uint32_t pid, const char* bundle, uint32_t* id) const {
        return registeredClient(daemonSocket, pid, bundle, id);
    }

    // A client of the unit on `socket` registered as process `pid`; null when it could not be.
    static std::unique_ptr<RawLinkClient> registeredClient(const std::string& socket, uint32_t pid, const char* bundle,
                                                           uint32_t* id) {
        auto c = std::make_unique<RawLinkClient>(pid);
        if (!c->connect(socket)) return nullptr;
        auto r = c->registerAs(kTetrelEngine, bundle, 0, std::chrono::milliseconds(8000));
        if (!r || r->status != 0) return nullptr;
        *id = r->u32();
        return c;
    }
};

}  // namespace zarn::bench
