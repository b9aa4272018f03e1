// The updater program with its window, as a person runs it from a terminal: a separate process
// on a simulated unit served over unitsim's socket, answered with the keyboard and mouse through
// the display server. Its standard output stays empty (nothing of the USB layer's tracing), and
// its status line names the image being written. Screens are saved to
// <build>/screenshots/flashpad-step-*.png.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "platform/usb/sim/UnitSimServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace test = zarn::kit::test;
using namespace std::chrono_literals;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    return out;
}

TEST(FlashpadWindowedProcess, UpdatesWithNothingOnStandardOutput) {
    char tmpl[] = "/tmp/flashpad-windowed-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const fs::path dir = tmpl;
    auto bus = std::make_shared<zarn::usb::sim::SimUsbBus>(1);
    {
        auto o = bus->unit(0)->options();
        o.dfuDelay = 20ms;
        bus->unit(0)->setOptions(o);
    }
    zarn::usb::sim::UnitSimServer server(bus, (dir / "bus.sock").string());
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;

    const std::string program = std::string(getenv("ZARN_BUILD_DIR")) + "/flashpad";
    std::vector<std::string> env = {"ZARN_USB=sim:" + (dir / "bus.sock").string()};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ZARN_USB=", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {program.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, const_cast<char* const*>(argv), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    struct Reaper {
        pid_t& pid;
        ~Reaper() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{pid};

    const fs::path shots = fs::path(getenv("ZARN_BUILD_DIR")) / "screenshots";
    fs::create_directories(shots);
    // The window, found by its title once it is mapped.
    std::string window;
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            window = Capture("xdotool search --onlyvisible --name '^Tetrel Firmware Updater$' 2>/dev/null | head -1");
            while (!window.empty() && window.back() == '\n') window.pop_back();
            return !window.empty();
        },
        60s))
        << Slurp(dir / "err");
    // The first question ("Please quit all open applications...") answered OK with Return.
    int step = 0;
    const auto save = [&] {
        if (zarn::kit::Image shot = test::grabScreen())
            (void)shot.writePng((shots / ("flashpad-step-" + std::to_string(step++) + ".png")).string());
    };
    test::pumpUntil([] { return false; }, 1500ms);
    save();
    ASSERT_EQ(std::system("xdotool key Return"), 0);
    // Once the unit is found: Update, at its place in the window (340, 204, 100 x 28 from the top left).
    test::pumpUntil([] { return false; }, 4000ms);
    save();
    // Update, at its place in the window's content (340, 204, 100 x 28 from the top left), the
    // content being the bottom of what the display server maps (a title may sit above it).
    std::map<std::string, int> geometry;
    std::istringstream lines(Capture("xdotool getwindowgeometry --shell " + window));
    for (std::string line; std::getline(lines, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            geometry[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    ASSERT_GT(geometry["HEIGHT"], 0);
    const int x = geometry["X"] + 390, y = geometry["Y"] + geometry["HEIGHT"] - 250 + 218;
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").c_str()), 0);
    // The three images written and the unit back in its running mode with them (the screen saved
    // then shows the full bar).
    const auto done = [&] {
        const auto state = bus->unit(0)->state();
        return !bus->unit(0)->inUpdateMode() && state.fpgaVersion[0] == 5 &&
               state.firmwareVersion == std::array<uint8_t, 3>{1, 3, 0};
    };
    ASSERT_TRUE(test::pumpUntil(done, 180s)) << Slurp(dir / "err");
    test::pumpUntil([] { return false; }, 3000ms);
    save();
    ::kill(pid, SIGTERM);
    const auto ended = [&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; };
    ASSERT_TRUE(test::pumpUntil(ended, 30s));
    pid = -1;
    // The USB layer's tracing of the image types it sent is on standard error, not output.
    EXPECT_EQ(Slurp(dir / "out"), "");
    EXPECT_NE(Slurp(dir / "err").find("XMOSDFUSetUpdateType(2)"), std::string::npos) << Slurp(dir / "err");
    fs::remove_all(dir);
}

}  // namespace
