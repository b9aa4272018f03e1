// Several processes on one simulated bus: unitsim, a watching process, unitsim's command line and
// this test's own client see the same unit, its removal and its arrival; killing unitsim removes
// the unit from its clients without a hang.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/runloop/RunLoop.h"
#include "platform/usb/SimClientBus.h"
#include "platform/usb/tests/UsbWatcher.h"

// Starts real unitsim processes and checks what other processes and an in-process client see of
// them. Each test gets its own directory, socket and server from the fixture; spawn starts a child
// with a controlled environment, and Child reads its output, waits for it and cleans it up. Events
// are collected by a watcher that a RunLoop drives, so they arrive only while a test runs that
// loop. Tests wait for each event before causing the next, which keeps the order fixed across
// processes.
extern char** environ;

using namespace zarn;
using namespace zarn::usb;

namespace {

// An upper bound for a hang, not a delay: the waits return as soon as their condition holds.
constexpr auto kWait = std::chrono::seconds(10);

std::string buildDir() {
    const char* b = std::getenv("ZARN_BUILD_DIR");
    return b ? b : ".";
}

// Owns the process and the read end of its output pipe. A pid of -1 means there is nothing left to
// kill or reap.
struct Child {
    pid_t pid = -1;
    int out = -1;   // its standard output
    // Bytes read but not yet returned; one read may bring several lines or only part of one.
    std::string buffered;

    // One line of its output, or "" after `timeout`.
    std::string line(std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto nl = buffered.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffered.substr(0, nl);
                buffered.erase(0, nl + 1);
                return l;
            }
            // Computed again on each pass, so output that trickles in without a newline cannot
            // stretch the total wait beyond the timeout.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd p{out, POLLIN, 0};
            // A time-out or an interrupted poll goes round again, and the deadline test above ends
            // the loop.
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(out, buf, sizeof buf);
            // End of output also gives "", so a caller cannot tell it from a time-out; an
            // unfinished last line stays in buffered.
            if (n <= 0) return "";
            buffered.append(buf, size_t(n));
        }
    }
    // Exit status, or -1 when it had to be killed.
    int wait(std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Once reaped, the number may be reused by another process, so it is forgotten
                // before the destructor or TearDown could signal it.
                pid = -1;
                // Death by a signal is reported as 128 plus its number, as shells do: SIGKILL (9)
                // gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        pid = -1;
        return -1;
    }
    ~Child() {
        // The test matters beyond skipping work: kill with a pid of -1 would signal every process
        // this user may signal.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
    }
};

// args[0] must be a path, because execve does not search PATH. All strings and pointer arrays are
// built before the fork, leaving the child only simple system calls. A failed exec shows up as
// exit status 127, not as a null result.
std::unique_ptr<Child> spawn(std::vector<std::string> args, const std::string& usbEnv = "") {
    int fds[2];
    // Close-on-exec keeps these descriptors out of other children, where a stray write end would
    // stop the reader from seeing the end of output. dup2 clears the flag on the child's
    // descriptor 1.
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    // An inherited ZARN_USB is dropped, so the child uses a simulated bus only when the caller
    // names one.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ZARN_USB=", 9) != 0) envs.emplace_back(*e);
    if (!usbEnv.empty()) envs.push_back("ZARN_USB=" + usbEnv);
    std::vector<char*> envp;
    // Pointers are taken only after the last push_back: growing envs moves its strings, and short
    // ones keep their text inside the object.
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    auto c = std::make_unique<Child>();
    // Read before the fork so the child can notice that its parent died before prctl took effect;
    // in that case no death signal would come.
    const pid_t parent = ::getpid();
    c->pid = ::fork();
    if (c->pid == 0) {
        // Ends with this test however the test ends (a time-out kill leaves no simulator behind).
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(125);
        ::dup2(fds[1], 1);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // Stored before the fork result is checked, so that Child's destructor closes the pipe on
    // failure too.
    c->out = fds[0];
    if (c->pid < 0) return nullptr;
    return c;
}

class UnitSimProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/unitsim-e2e-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        sock = dir + "/bus.sock";
        unitsim = buildDir() + "/platform/usb/sim/unitsim";
        server = spawn({unitsim, "--socket", sock, "--dfu-delay", "10"});
        ASSERT_TRUE(server);
        // Polls for the socket for up to 500 times 10 ms, or 5 seconds, since the server starts in
        // parallel with the test.
        for (int i = 0; i < 500 && !std::filesystem::exists(sock); ++i) ::usleep(10000);
        ASSERT_TRUE(std::filesystem::exists(sock));
    }
    void TearDown() override {
        // A test that killed the server has already reaped it through wait(), which left pid at
        // -1, so the clean-stop check is skipped for it.
        if (server && server->pid > 0) {
            ::kill(server->pid, SIGTERM);
            EXPECT_EQ(server->wait(std::chrono::seconds(5)), 0) << "unitsim did not stop cleanly on SIGTERM";
        }
        std::filesystem::remove_all(dir);
    }
    // Runs "unitsim --socket PATH words..." and returns its exit status.
    int command(std::vector<std::string> words) {
        std::vector<std::string> args{unitsim, "--socket", sock};
        args.insert(args.end(), words.begin(), words.end());
        auto c = spawn(args);
        return c ? c->wait(std::chrono::seconds(10)) : -1;
    }
    std::string dir, sock, unitsim;
    std::unique_ptr<Child> server;
};

// This process's view of the bus: the unit's arrivals and removals, in order.
struct BusView {
    // The watcher starts in the body, when bus and loop both exist. It is declared last and so
    // destroyed first, while both are still alive.
    explicit BusView(const std::string& sock) : bus(sock) { w.start(bus, loop, 0x0B0F); }
    // n is the total since the view was created, not the number of new events. The comparison is
    // exact, so a surplus event makes the wait fail.
    bool waitForEvents(size_t n) { return loop.runUntil([&] { return w.events.size() == n; }, kWait); }
    SimClientBus bus;
    RunLoop loop;
    zarn::usb::testing::UsbWatcher w;
};

}  // namespace

TEST_F(UnitSimProcess, TwoProcessesSeeTheSameUnitLeaveAndReturn) {
    auto probe = spawn({buildDir() + "/platform/usb/tests/usb_probe", "3"}, "sim:" + sock);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->line(kWait), "arrival 14100000 SIM0001");

    SimClientBus mine(sock);
    RunLoop loop;
    zarn::usb::testing::UsbWatcher w;
    w.start(mine, loop, 0x0B0F);
    // This client and the probe must both have seen the arrival before the unplug below; one that
    // connected later would miss the first event.
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 1; }, kWait));
    EXPECT_EQ(w.events[0].second->serialNumber(), "SIM0001");

    EXPECT_EQ(command({"unplug"}), 0);
    EXPECT_EQ(probe->line(kWait), "removal 14100000 SIM0001");
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 2; }, kWait));
    EXPECT_FALSE(w.events[1].first);

    EXPECT_EQ(command({"plug"}), 0);
    EXPECT_EQ(probe->line(kWait), "arrival 14100000 SIM0001");
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 3; }, kWait));
    EXPECT_EQ(probe->wait(kWait), 0);

    // A command's answer and error reach the command line's exit status.
    EXPECT_EQ(command({"knob", "main", "30"}), 0);
    // 99 must be refused. The read below then expects 30, which also shows that the refused
    // command changed nothing.
    EXPECT_NE(command({"knob", "main", "99"}), 0);
    DeviceRequest r;
    uint8_t att = 0;
    r.bmRequestType = 0xC0;
    r.bRequest = 51;
    r.wLength = 1;
    r.data = &att;
    // Uses the device from the second arrival; the one in events[0] belongs to the unit before it
    // was unplugged.
    ASSERT_EQ(w.events[2].second->deviceRequest(r), kIOReturnSuccess);
    EXPECT_EQ(att, 30);
}

TEST_F(UnitSimProcess, KilledSimulatorRemovesTheUnitAndCallsFailFast) {
    BusView view(sock);
    ASSERT_TRUE(view.waitForEvents(1));
    // Keeps the device object beyond its removal, to check that a late call on it returns an error
    // instead of hanging.
    auto dev = view.w.events[0].second;

    ::kill(server->pid, SIGKILL);
    server->wait(kWait);
    ASSERT_TRUE(view.waitForEvents(2));
    EXPECT_FALSE(view.w.events[1].first);
    uint8_t b[7];
    DeviceRequest r;
    r.bmRequestType = 0xC0;
    r.bRequest = 41;
    r.wLength = 7;
    r.data = b;
    EXPECT_EQ(dev->deviceRequest(r), kIOReturnNoDevice);
    EXPECT_NE(command({"state"}), 0) << "the command line reports a missing simulator";
}

TEST_F(UnitSimProcess, CallsTakeTurnsWithinTheirTimeOutsAndFollowARestartedSimulator) {
    BusView view(sock);
    ASSERT_TRUE(view.waitForEvents(1));
    auto dev = view.w.events[0].second;
    SimClientBus& mine = view.bus;
    auto attenuation = [](UsbDevice& d, uint8_t& value) {
        DeviceRequest r;
        r.bmRequestType = 0xC0;
        r.bRequest = 51;
        r.wLength = 1;
        r.data = &value;
        return d.deviceRequest(r);
    };

    // A slow transfer holds the line; a call behind it gives up at its own time-out, and the slow
    // one still gets its own reply.
    ASSERT_EQ(command({"delay", "51", "1200", "1"}), 0);
    IOReturn slow = kIOReturnError;
    uint8_t value = 0;
    // The thread writes slow and value, so neither is read until after the join.
    std::thread t([&] { slow = attenuation(*dev, value); });
    ::usleep(150000);
    const auto t0 = std::chrono::steady_clock::now();
    // Starts about 150 ms into the slow transfer and gives up near 350 ms, so the transfer must
    // still be running then. The 600 ms bound is the 200 ms time-out plus slack for a busy
    // machine.
    EXPECT_FALSE(mine.command("state", std::chrono::milliseconds(200)).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));
    t.join();
    EXPECT_EQ(slow, kIOReturnSuccess);
    // Shows that the connection still works after a call on it was abandoned.
    const auto state = mine.command("state");
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->first);

    // unitsim killed and started again on the same path: the unit returns and transfers work.
    ::kill(server->pid, SIGKILL);
    server->wait(kWait);
    ASSERT_TRUE(view.waitForEvents(2));
    EXPECT_EQ(attenuation(*dev, value), kIOReturnNoDevice);
    server = spawn({unitsim, "--socket", sock});
    ASSERT_TRUE(server);
    // The third event is the sign that the new server is ready. The socket path would not do,
    // because a server ended by SIGKILL has no chance to remove its file.
    ASSERT_TRUE(view.waitForEvents(3));
    ASSERT_TRUE(view.w.events[2].first);
    EXPECT_EQ(command({"knob", "main", "25"}), 0);
    EXPECT_EQ(attenuation(*view.w.events[2].second, value), kIOReturnSuccess);
    EXPECT_EQ(value, 25);
}
