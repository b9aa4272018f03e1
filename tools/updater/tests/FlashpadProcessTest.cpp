// The updater program unattended ("flashpad -auto"), as a script runs it: separate processes on
// simulated units served over unitsim's socket. Standard output holds the result line alone;
// the exit status says how it went.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "daemon/usb/TetrelUSB.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "platform/usb/sim/UnitSimServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zarn::usb::sim::SimUsbBus;
using zarn::usb::sim::UnitSimServer;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One simulated bus served on its own socket, and one run of the program against it.
struct ProgramRun {
    std::string name;
    fs::path dir;
    std::shared_ptr<SimUsbBus> bus;
    std::unique_ptr<UnitSimServer> server;
    pid_t pid = -1;
    int status = -1;
    std::vector<std::string> extraEnv;  // "NAME=value" entries for the program

    ProgramRun(std::string n, size_t units) : name(std::move(n)), bus(std::make_shared<SimUsbBus>(units)) {
        char tmpl[] = "/tmp/flashpad-e2e-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "";
        for (size_t i = 0; i < units; ++i) {
            auto o = bus->unit(i)->options();
            o.dfuDelay = 20ms;
            bus->unit(i)->setOptions(o);
        }
    }
    ~ProgramRun() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        server.reset();
        if (!dir.empty()) fs::remove_all(dir);
    }
    bool Serve() {
        server = std::make_unique<UnitSimServer>(bus, (dir / "bus.sock").string());
        std::string error;
        return server->start(&error);
    }
    bool Spawn() {
        const std::string program = std::string(getenv("ZARN_BUILD_DIR")) + "/flashpad";
        const std::string usb = "ZARN_USB=sim:" + (dir / "bus.sock").string();
        std::vector<std::string> env = {usb};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const bool replaced = entry.rfind("ZARN_USB=", 0) == 0 ||
                                  std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& x) {
                                      return entry.rfind(x.substr(0, x.find('=') + 1), 0) == 0;
                                  });
            if (!replaced) env.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const char* argv[] = {program.c_str(), "-AUTO", nullptr};
        const int rc = posix_spawn(&pid, program.c_str(), &files, nullptr, const_cast<char* const*>(argv), envp.data());
        posix_spawn_file_actions_destroy(&files);
        return rc == 0;
    }
    // True once the program ended (within a generous bound on a hang).
    bool Wait() {
        const auto deadline = std::chrono::steady_clock::now() + 240s;
        while (std::chrono::steady_clock::now() < deadline) {
            int s = 0;
            if (::waitpid(pid, &s, WNOHANG) == pid) {
                pid = -1;
                status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::string out() const { return Slurp(dir / "out"); }
    std::string err() const { return Slurp(dir / "err"); }
};

// Five runs side by side: an older unit is updated and verified, an up-to-date one is left
// alone, a unit left in update mode is recovered, no unit at all is a failure without a line, and
// a firmware image cut short is refused without a line, the unit left running its old firmware.
TEST(FlashpadProcess, AutoRuns) {
    ProgramRun older("older", 1), current("current", 1), stranded("stranded", 1), none("none", 0),
        damaged("damaged", 1);
    const fs::path damagedResources = damaged.dir / "flashpad.resources";
    fs::copy(std::string(getenv("ZARN_BUILD_DIR")) + "/flashpad.resources", damagedResources);
    fs::resize_file(damagedResources / "TetrelFirmware.bin", fs::file_size(damagedResources / "TetrelFirmware.bin") / 2);
    damaged.extraEnv = {"ZARN_BUNDLE=" + damagedResources.string()};
    current.bus->unit(0)->setFirmware(0, {1, 3, 0});
    current.bus->unit(0)->setFirmware(1, {5, 0, 0});
    {
        zarn::usb::setProcessUsbBus(stranded.bus);
        TetrelUSB usb(zarn::usb::sim::kDefaultLocation);
        ASSERT_TRUE(usb.init(0));
        ASSERT_TRUE(usb.XMOSResetIntoDFU());
        // Until the bus the updater is served from lists it, not only until the unit says so.
        const auto listed = [&] {
            return stranded.bus->unit(0)->inUpdateMode() && stranded.bus->listsPresentAttachment(0);
        };
        for (int i = 0; i < 500 && !listed(); ++i) std::this_thread::sleep_for(10ms);
        zarn::usb::setProcessUsbBus(nullptr);
        ASSERT_TRUE(listed());
    }
    const std::vector<ProgramRun*> runs = {&older, &current, &stranded, &none, &damaged};
    for (ProgramRun* r : runs) ASSERT_TRUE(r->Serve()) << r->name;
    for (ProgramRun* r : runs) ASSERT_TRUE(r->Spawn()) << r->name;
    for (ProgramRun* r : runs) ASSERT_TRUE(r->Wait()) << r->name;

    const std::string resources = std::string(getenv("ZARN_BUILD_DIR")) + "/flashpad.resources/";
    for (ProgramRun* r : {&older, &stranded}) {
        SCOPED_TRACE(r->name);
        EXPECT_EQ(r->status, 0) << r->err();
        EXPECT_EQ(r->out(), "TetrelUpdater OK\n") << r->err();
        const auto state = r->bus->unit(0)->state();
        EXPECT_EQ(state.firmwareVersion, (std::array<uint8_t, 3>{1, 3, 0}));
        EXPECT_EQ(state.fpgaVersion[0], 5);
        ASSERT_TRUE(r->bus->unit(0)->installedImage(1));
        const std::string data = Slurp(resources + "TetrelResourceData.bin");
        EXPECT_EQ(r->bus->unit(0)->installedImage(1)->bytes, std::vector<uint8_t>(data.begin(), data.end()));
    }
    EXPECT_EQ(current.status, 0) << current.err();
    EXPECT_EQ(current.out(), "TetrelUpdater UpToDate\n") << current.err();
    for (const auto& e : current.bus->unit(0)->requestLog()) EXPECT_NE(e.bRequest, 242) << "restarted";

    EXPECT_NE(none.status, 0) << none.err();
    EXPECT_EQ(none.out(), "");
    EXPECT_NE(none.err().find("Could not find a Tetrel connected."), std::string::npos) << none.err();

    EXPECT_EQ(damaged.status, 1) << damaged.err();
    EXPECT_EQ(damaged.out(), "");
    EXPECT_NE(damaged.err().find("TetrelFirmware.bin is damaged: 8192 bytes where the manifest lists 16384"),
              std::string::npos)
        << damaged.err();
    EXPECT_EQ(damaged.bus->unit(0)->state().firmwareVersion, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_FALSE(damaged.bus->unit(0)->inUpdateMode());
    for (const auto& e : damaged.bus->unit(0)->requestLog()) EXPECT_NE(e.bRequest, 242) << "restarted";
}

}  // namespace
