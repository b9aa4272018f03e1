// Answered choices survive kills on a busy machine: clients set the pop-up and the auto-launch
// choice as fast as answers come, two more make traffic on the unit, processes that only burn
// CPU share the test's cores with the daemon, and the daemon is killed with SIGKILL at a random
// moment 0.05-1.0 s after it serves, then started again. After each kill a file holds what its
// client's last answer acknowledged, or the value of a later set whose answer the client never
// got (the kill may have come after its file was in place); never that of a set the daemon
// refused.
//
// ZARN_STRESS_KILLS sets the number of kills (default 40, within about 40 s; given, no time
// limit), ZARN_STRESS_BURNERS the number of burning processes (default 3), both on two cores.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "framework/link/BrevantLinkPlugIn.h"
#include "framework/link/ClientBiDirLocalSocketConnection.h"
#include "tests/support/E2E.h"

using namespace std::chrono_literals;
using zarn::e2e::readFile;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kEngine = "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1";

// The process's state and the kernel function it waits in, to tell a stuck flush from a lost child.
std::string KernelWait(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string stat = readFile(proc + "/stat"), wchan = readFile(proc + "/wchan");
    const size_t close = stat.rfind(')');
    const std::string state = close != std::string::npos && close + 2 < stat.size() ? stat.substr(close + 2, 1) : "?";
    return "state " + state + ", wchan " + (wchan.empty() ? "?" : wchan);
}

int EnvCount(const char* name, int fallback) {
    const char* v = getenv(name);
    return v && *v ? std::max(1, atoi(v)) : fallback;
}

struct Silent : BrevantLinkPlugIn {
    void TriggerPropertyListener(OrvaneDriverPlugInPropertyChangeMessage*) override {}
    void ShutDownConnection() override {}
};

// A client as the driver plug-in is one: the client link with its time-out, opened and registered
// when a request needs it and opened again once the daemon is gone.
class LinkClient {
public:
    LinkClient(std::string socket, bool viaUnit) : m_Socket(std::move(socket)), m_ViaUnit(viaUnit) {}
    ~LinkClient() {
        if (m_Link) m_Link->DetachOwner();
    }
    // The answer's status; none when no answer came (no daemon, the link's time-out, or its end).
    std::optional<uint32_t> set(uint32_t selector, uint32_t element, bool isInput, uint32_t value) {
        if (!open()) return std::nullopt;
        OrvaneDriverPlugInMessageSetProperty m(m_Device, 0, selector, element, isInput, sizeof value, &value, 0, nullptr);
        return request(m);
    }
    std::optional<uint32_t> get(uint32_t selector) {
        if (!open()) return std::nullopt;
        OrvaneDriverPlugInMessageGetProperty m(m_Device, selector, 0, false, 4, nullptr, 0, 0);
        return request(m);
    }

private:
    std::optional<uint32_t> request(OrvaneDriverPlugInMessage& m) {
        const std::unique_ptr<OrvaneDriverPlugInMessageResponse> r = m_Link->SendRequest(&m);
        return r ? std::optional<uint32_t>(r->GetStatus()) : std::nullopt;
    }
    bool open() {
        if (m_Link && !m_Link->IsLinkClosed()) return true;
        if (m_Link) m_Link->DetachOwner();
        m_Link = ClientBiDirLocalSocketConnection::CreateNewClientBiDirLocalSocketConnection(&m_Owner, m_Socket.c_str());
        if (!m_Link) return false;
        OrvaneDrivePlugInRegistrationMessage reg(0, m_ViaUnit ? kEngine : "daemon", "org.example.tool");
        const std::unique_ptr<OrvaneDriverPlugInMessageResponse> r = m_Link->SendRegistrationMessage(&reg);
        if (!r || r->GetStatus() != 0 || r->GetDataSize() != 4 || !r->GetData()) {
            m_Link.reset();
            return false;
        }
        std::memcpy(&m_Device, r->GetData(), 4);
        return true;
    }
    std::string m_Socket;
    bool m_ViaUnit;
    Silent m_Owner;
    std::unique_ptr<ClientBiDirLocalSocketConnection> m_Link;
    uint32_t m_Device = 0;
};

// Processes that only burn CPU, on the cores this process (and what it starts) runs on.
class Burners {
public:
    explicit Burners(int n) {
        const pid_t parent = getpid();
        for (int i = 0; i < n; ++i) {
            const pid_t p = fork();
            if (p == 0) {
                // Gone with the test, however it ends.
                if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(0);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (p > 0) m_Pids.push_back(p);
        }
    }
    ~Burners() {
        for (pid_t p : m_Pids) kill(p, SIGKILL);
        for (pid_t p : m_Pids) waitpid(p, nullptr, 0);
    }

private:
    std::vector<pid_t> m_Pids;
};

// One set as its client saw it.
struct SetRecord {
    bool value;
    Clock::time_point returned;
    std::optional<uint32_t> status;
};

// What one choice may hold after a kill: the last value answered 0 before the kill, and the values
// of every later set whose answer did not come before it. A refused set changes nothing.
std::set<bool> Allowed(std::optional<bool> before, const std::vector<SetRecord>& sets, Clock::time_point killed) {
    std::set<bool> allowed;
    if (before) allowed.insert(*before);
    for (const SetRecord& s : sets) {
        const bool answered = s.returned < killed && s.status;
        if (answered && *s.status == 0)
            allowed = {s.value};
        else if (!answered)
            allowed.insert(s.value);
    }
    return allowed;
}

class StoredChoicesKill : public zarn::e2e::HubrunnerFixture {};

TEST_F(StoredChoicesKill, AnAnsweredChoiceIsInItsFileAfterEveryKill) {
    // Two cores for everything this test starts, shared with the burners.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) cores.push_back(c);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (size_t i = cores.size() >= 2 ? cores.size() - 2 : 0; i < cores.size(); ++i) CPU_SET(cores[i], &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    struct RestoreAffinity {
        cpu_set_t set;
        ~RestoreAffinity() { sched_setaffinity(0, sizeof set, &set); }
    } restore{allowed};

    const bool longRun = getenv("ZARN_STRESS_KILLS") != nullptr;
    const int kills = EnvCount("ZARN_STRESS_KILLS", 40);
    const std::chrono::seconds budget = longRun ? std::chrono::hours(24) : 40s;
    startSim();
    Burners burners(EnvCount("ZARN_STRESS_BURNERS", 3));

    std::mutex mutex;
    std::vector<SetRecord> sets[2];  // 0: auto-launch ('OVG0'), 1: pop-up ('OVG4'); this kill's
    std::atomic<bool> quit{false}, running{false};
    std::atomic<int> busy{0};
    std::atomic<bool> viaUnit[2] = {false, true};
    const auto setter = [&](int flag) {
        std::mt19937 random(unsigned(flag) + 11);
        std::unique_ptr<LinkClient> client;
        bool clientViaUnit = false;
        while (!quit) {
            ++busy;
            if (!running) {
                --busy;
                std::this_thread::sleep_for(1ms);
                continue;
            }
            if (!client || clientViaUnit != viaUnit[flag]) {
                clientViaUnit = viaUnit[flag];
                client = std::make_unique<LinkClient>(socketPath(), clientViaUnit);
            }
            const uint32_t value = random() % 2;
            const auto status =
                client->set(flag ? kbREvantPrivateProperty_EnablePopUp : kbREvantPrivateProperty_AutoLaunchBrevant, 0,
                            false, value);
            {
                std::lock_guard lock(mutex);
                sets[flag].push_back({value != 0, Clock::now(), status});
            }
            --busy;
            if (!status) std::this_thread::sleep_for(2ms);  // the daemon is gone
        }
    };
    const auto traffic = [&](int k) {
        std::mt19937 random(unsigned(k) + 23);
        LinkClient client(socketPath(), true);
        while (!quit) {
            if (!running || !client.set(kbREvantPropertyMicGain, 1 + random() % 4, true, random() % 60) ||
                !client.get(kbREvantPropertyMainOutLevel))
                std::this_thread::sleep_for(2ms);
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(setter, 0);
    threads.emplace_back(setter, 1);
    threads.emplace_back(traffic, 0);
    threads.emplace_back(traffic, 1);
    struct Join {
        std::atomic<bool>& quit;
        std::vector<std::thread>& threads;
        ~Join() {
            quit = true;
            for (auto& t : threads) t.join();
        }
    } join{quit, threads};

    const std::string files[2] = {autoLaunchPath(), settingsPath()};
    const char* keys[2] = {"AutoLaunchBrevant2", "DTPOPEN"};
    std::mt19937 random(4242);
    int checks = 0, decisive = 0, cutOff = 0, unanswered = 0, cycle = 0;
    const auto start = Clock::now();
    for (; cycle < kills && Clock::now() - start < budget; ++cycle) {
        SCOPED_TRACE("kill " + std::to_string(cycle));
        std::optional<bool> before[2];
        for (int flag = 0; flag < 2; ++flag) {
            before[flag] = StoredFlag(files[flag], keys[flag]);
            // Through the unit's link or the server's, now one, now the other.
            viaUnit[flag] = random() % 2;
        }
        startHubrunner({.env = {{"ZARN_USB", "sim:" + simSocket()}}});
        running = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 951));
        running = false;
        const auto killed = Clock::now();  // taken before the signal: a set that ends later was in flight
        m_Daemon->signal(SIGKILL);
        // A killed process ends only once its threads leave the kernel: under a loaded disk a
        // folder flush in flight can hold it for seconds.
        ASSERT_TRUE(m_Daemon->waitExit(60000ms).has_value())
            << "hubrunner not gone 60 s after SIGKILL; its kernel wait: " << KernelWait(m_Daemon->pid());
        m_Daemon.reset();
        while (busy) std::this_thread::sleep_for(1ms);

        std::lock_guard lock(mutex);
        for (int flag = 0; flag < 2; ++flag) {
            const std::set<bool> may = Allowed(before[flag], sets[flag], killed);
            std::optional<bool> lastAnswered;
            for (const SetRecord& s : sets[flag]) {
                unanswered += s.returned < killed && !s.status;
                if (s.returned < killed && s.status == 0u) lastAnswered = s.value;
            }
            const std::optional<bool> stored = StoredFlag(files[flag], keys[flag]);
            sets[flag].clear();
            if (may.empty()) continue;  // no file yet and nothing answered
            ++checks;
            decisive += may.size() == 1;
            ASSERT_TRUE(stored) << keys[flag] << " missing from\n" << readFile(files[flag]);
            EXPECT_TRUE(may.count(*stored)) << keys[flag] << " holds " << *stored;
            // A value in place whose answer the kill cut off.
            cutOff += lastAnswered && *stored != *lastAnswered;
        }
    }
    printf("%d kills, %d checks, %d decisive; %d files held a set whose answer the kill cut off; %d sets had "
           "no answer before a kill\n",
           cycle, checks, decisive, cutOff, unanswered);
    // A run where no check fell where one value is the only one allowed proves nothing. How many do
    // depends on the machine's load (a set in flight at the kill allows two), so only none fails.
    EXPECT_GT(decisive, 0);
}

}  // namespace
