// A bounded chaos run against the processes: clients set the unit's parameters while the daemon is
// put to sleep and woken, stopped with SIGTERM, killed with SIGKILL, the unit is unplugged, and
// the settings folder is made unwritable for a while. Once the unit runs again it must hold every
// value that was answered 0, and no set answered with an error may have changed the stored file.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/tests/RawLinkClient.h"
#include "platform/base/FourCC.h"
#include "tests/support/E2E.h"

using namespace std::chrono_literals;
using zarn::e2e::eventually;
using zarn::e2e::Process;
using zarn::e2e::readFile;
using zarn::e2e::SpawnOptions;
using zarn::e2e::writeFile;

namespace {

constexpr const char* kEngine = "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1";

// A parameter that a set changes and unitsim's state shows.
struct Control {
    const char* name;
    uint32_t selector;
    uint32_t element;
    bool isInput;
    int low, high;
    bool byte;  // the value travels as one byte, else as a 32-bit integer
};

const Control kControls[] = {
    {"main", kbREvantPropertyMainOutLevel, 0, false, 0, 60, false},  {"hp", kbREvantPropertyHeadPhone1Level, 0, false,
                                                                      0, 60, false},
    {"mic1", kbREvantPropertyMicGain, 1, true, 0, 75, false},   {"mic2", kbREvantPropertyMicGain, 2, true, 0, 75,
                                                                 false},
    {"mic3", kbREvantPropertyMicGain, 3, true, 0, 75, false},   {"mic4", kbREvantPropertyMicGain, 4, true, 0, 75,
                                                                 false},
    {"phantom1", kbREvantPropertyPhantom, 1, true, 0, 1, true}, {"phantom2", kbREvantPropertyPhantom, 2, true, 0, 1,
                                                                 true},
    {"phantom3", kbREvantPropertyPhantom, 3, true, 0, 1, true}, {"phantom4", kbREvantPropertyPhantom, 4, true, 0, 1,
                                                                 true},
    {"ref1", kbREvantPropertyAnalogIOType, 1, false, 0, 1, false},   {"ref2", kbREvantPropertyAnalogIOType, 2, false,
                                                                      0, 1, false},
    {"ref3", kbREvantPropertyAnalogIOType, 3, false, 0, 1, false},   {"ref6", kbREvantPropertyAnalogIOType, 6, false,
                                                                      0, 1, false},
};
constexpr size_t kControlCount = std::size(kControls);
constexpr int kClients = 3;  // client k owns the controls whose index is k modulo kClients

// The values of every control in unitsim's "state" text; -1 where a line is missing.
std::map<std::string, int> UnitValues(const std::string& state) {
    std::map<std::string, int> v;
    std::istringstream lines(state);
    std::string line;
    while (std::getline(lines, line)) {
        int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
        if (std::sscanf(line.c_str(), "output main attenuation %d", &a) == 1) v["main"] = a;
        if (std::sscanf(line.c_str(), "output hp attenuation %d", &a) == 1) v["hp"] = a;
        if (std::sscanf(line.c_str(), "input %d type %d mic %d inst %d group %d softLimit %d phantom %d", &a, &b, &c, &d,
                        &e, &f, &g) == 7) {
            v["mic" + std::to_string(a)] = c;
            v["phantom" + std::to_string(a)] = g;
        }
        int r[6] = {};
        if (std::sscanf(line.c_str(), "referenceLevels %d %d %d %d %d %d", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]) == 6)
            for (int i = 0; i < 6; ++i) v["ref" + std::to_string(i + 1)] = r[i];
    }
    return v;
}

// What the clients were told about one control.
struct Track {
    bool acked = false;
    int value = 0;           // the last value answered 0
    std::set<int> unknown;   // values sent since then that got no answer: they may have landed
    int refused = 0;         // sets answered with an error
};

class SettingsChaos : public zarn::e2e::HubrunnerFixture {
protected:
    void startDaemon() {
        SpawnOptions o;
        o.env["ZARN_USB"] = "sim:" + simSocket();
        startHubrunner(o);
    }
    // One unitsim command; its standard output (empty when it failed).
    std::string sim(const std::vector<std::string>& command) {
        const SimRun run = runSim(command);
        return run.ok() ? run.out : std::string();
    }
    size_t suspends() {
        const std::string s = sim({"suspends"});
        return size_t(std::count(s.begin(), s.end(), '\n'));
    }

    // One client: sets its own controls one after the other, reconnecting whenever its link goes.
    void runClient(int k, uint32_t seed) {
        std::mt19937 random(seed);
        std::unique_ptr<RawLinkClient> c;
        uint32_t id = 0;
        while (!m_Stop) {
            if (!c) {
                c = std::make_unique<RawLinkClient>(80000 + k);
                auto r = c->connect(socketPath()) ? c->registerAs(kEngine, "com.zarn.consolia", 0, 6000ms) : std::nullopt;
                if (!r || r->status != 0) {
                    c.reset();
                    std::this_thread::sleep_for(50ms);
                    continue;
                }
                id = r->u32();
            }
            size_t index = k + kClients * (random() % ((kControlCount - k + kClients - 1) / kClients));
            const Control& control = kControls[index];
            const int value = control.low + int(random() % uint32_t(control.high - control.low + 1));
            std::vector<uint8_t> input;
            if (control.byte) {
                input.push_back(uint8_t(value));
            } else {
                input.resize(4);
                const int32_t v = value;
                std::memcpy(input.data(), &v, 4);
            }
            // Counted before the hold is looked at, so that a hold that sees none in flight keeps
            // every later set back.
            ++m_InFlight;
            if (m_Hold) {
                --m_InFlight;
                std::this_thread::sleep_for(1ms);
                continue;
            }
            // Even between windows, odd inside one: a set that overlapped none has the same even
            // number before and after.
            const int windowBefore = m_WindowEpoch;
            auto r = c->set(control.selector, input, id, control.element, control.isInput);
            const int windowAfter = m_WindowEpoch;
            --m_InFlight;
            {
                std::lock_guard lock(m_Mutex);
                Track& t = m_Tracks[index];
                if (!r) {
                    t.unknown.insert(value);
                } else if (r->status == 0) {
                    t.acked = true;
                    t.value = value;
                    t.unknown.clear();
                    ++m_Acked;
                } else {
                    ++t.refused;
                    ++m_Refused;
                    if (windowBefore == windowAfter && windowBefore % 2 == 0) {
                        ++m_RefusedOutsideWindow;
                        ADD_FAILURE() << control.name << " refused outside an unwritable window: status "
                                      << zarn::fourccString(r->status);
                    }
                }
            }
            if (!r) c.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 8));
        }
    }

    // Holds the clients' next sets and waits until none is under way (false when one stays
    // unanswered). A set's store is over once it is answered.
    [[nodiscard]] bool holdClients() {
        m_Hold = true;
        return eventually([&] { return m_InFlight == 0; }, 10000ms);
    }
    void releaseClients() { m_Hold = false; }

    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Hold{false};
    std::atomic<int> m_InFlight{0};
    std::atomic<int> m_WindowEpoch{0};
    std::mutex m_Mutex;
    Track m_Tracks[kControlCount];
    int m_Acked = 0, m_Refused = 0, m_RefusedOutsideWindow = 0;
};

TEST_F(SettingsChaos, EveryAnsweredSetReachesTheUnitAndNoRefusedSetIsStored) {
    uint32_t seed = 24;
    if (const char* s = std::getenv("ZARN_CHAOS_SEED")) seed = uint32_t(std::strtoul(s, nullptr, 10));
    const auto budget = std::chrono::seconds(std::getenv("ZARN_CHAOS_SECONDS") ? std::atoi(std::getenv("ZARN_CHAOS_SECONDS")) : 20);
    SCOPED_TRACE("seed " + std::to_string(seed));
    startSim();
    startDaemon();

    // Stopped and joined however the run ends (a failed assertion returns early).
    struct Clients {
        std::atomic<bool>& stop;
        std::vector<std::thread> threads;
        void join() {
            stop = true;
            for (auto& t : threads)
                if (t.joinable()) t.join();
        }
        ~Clients() { join(); }
    } clients{m_Stop, {}};
    for (int k = 0; k < kClients; ++k)
        clients.threads.emplace_back([this, k, seed] { runClient(k, seed * 31 + uint32_t(k)); });

    std::mt19937 random(seed);
    std::map<std::string, int> events;
    int windows = 0;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (std::chrono::steady_clock::now() < deadline && !HasFatalFailure()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 350));
        switch (random() % 5) {
        case 0: {  // sleep, sometimes with the settings folder unwritable, then wake
            const size_t before = suspends();
            ASSERT_TRUE(sendEvent("sleep"));
            // The unit may be between an unplug and its arrival: then there is nothing to suspend.
            const bool asleep = eventually([&] { return suspends() > before; }, 3000ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 300));
            if (asleep && random() % 2) {
                // Every set that needs the file now fails; none of them may change it.
                const std::string prefs = m_Root.at("Library/Preferences");
                std::error_code error;
                // No store may be under way at either edge of the window. The file is replaced by
                // path: a store that made its temporary file before the window opened, on a disk
                // slow to flush, renames it into the folder once it is back; one that begins as the
                // window closes may land before the comparison. Both are answered 0, rightly.
                ASSERT_TRUE(holdClients()) << "a set stayed unanswered";
                ++m_WindowEpoch;
                // The file takes the folder's place in one step: the daemon, still storing, may
                // otherwise make the folder again between a rename and the file's creation.
                ASSERT_TRUE(writeFile(prefs + ".file", "not a folder"));
                ASSERT_EQ(renameat2(AT_FDCWD, (prefs + ".file").c_str(), AT_FDCWD, prefs.c_str(), RENAME_EXCHANGE), 0)
                    << std::strerror(errno);
                std::filesystem::rename(prefs + ".file", prefs + ".away", error);
                ASSERT_FALSE(error) << error.message();
                releaseClients();
                std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 200));
                ASSERT_TRUE(holdClients()) << "a set stayed unanswered";
                // Sets made since the exchange cannot reach the folder. What it holds at the end
                // of the window is what no refused set may change.
                const std::string stored = readFile(prefs + ".away/com.zarn.hubrunner.plist");
                ASSERT_EQ(renameat2(AT_FDCWD, (prefs + ".away").c_str(), AT_FDCWD, prefs.c_str(), RENAME_EXCHANGE), 0)
                    << std::strerror(errno);
                std::filesystem::remove(prefs + ".away", error);
                ASSERT_FALSE(error) << error.message();
                ++m_WindowEpoch;
                EXPECT_EQ(readFile(settingsPath()), stored) << "the stored file changed while it could not be written";
                releaseClients();
                ++windows;
            }
            sim({"resume"});
            ASSERT_TRUE(sendEvent("wake"));
            ++events["sleep"];
            break;
        }
        case 1:  // SIGTERM: the unit is suspended and waits for a resume
            stopAndCheck();
            startDaemon();
            sim({"resume"});
            ++events["sigterm"];
            break;
        case 2:
            m_Daemon->signal(SIGKILL);
            ASSERT_TRUE(m_Daemon->waitExit(10s));
            m_Daemon.reset();
            startDaemon();
            ++events["sigkill"];
            break;
        case 3:
            sim({"unplug"});
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 300));
            sim({"plug"});
            ++events["unplug"];
            break;
        default:  // the clients alone
            break;
        }
    }
    clients.join();
    sim({"resume"});

    std::string summary;
    for (const auto& [name, n] : events) summary += " " + name + " " + std::to_string(n);
    std::printf("chaos (seed %u):%s, %d unwritable windows; %d sets answered 0, %d refused\n", seed, summary.c_str(),
                windows, m_Acked, m_Refused);
    EXPECT_GT(m_Acked, 0);
    EXPECT_EQ(m_RefusedOutsideWindow, 0);

    // Once the unit runs, it holds every value answered 0 (or one sent after it whose answer was
    // lost with the daemon).
    auto matches = [&](std::string* report) {
        const auto unit = UnitValues(sim({"state"}));
        bool all = true;
        std::lock_guard lock(m_Mutex);
        for (size_t i = 0; i < kControlCount; ++i) {
            const Track& t = m_Tracks[i];
            if (!t.acked) continue;
            auto it = unit.find(kControls[i].name);
            const int held = it == unit.end() ? -1 : it->second;
            if (held == t.value || t.unknown.count(held)) continue;
            all = false;
            if (report) *report += std::string(kControls[i].name) + ": unit " + std::to_string(held) + ", answered " +
                                   std::to_string(t.value) + "\n";
        }
        return all;
    };
    const bool settled = eventually([&] { return matches(nullptr); }, 20000ms);
    std::string report;
    if (!settled) {
        matches(&report);
        // What the daemon answers, and the unit's run state, to tell a lost write from a unit
        // that never ran again.
        RawLinkClient c(89999);
        if (c.connect(socketPath())) {
            auto r = c.registerAs(kEngine, "com.zarn.consolia", 0, 6000ms);
            if (r && r->status == 0)
                for (const Control& control : kControls) {
                    auto g = c.get(control.selector, 4, r->u32(), control.element, control.isInput);
                    report += std::string(control.name) + " reads " + (g ? std::to_string(g->u32()) : "-") + "\n";
                }
        }
        const std::string state = sim({"state"});
        report += state.substr(0, state.find("input 1"));
        report += "suspends:\n" + sim({"suspends"});
    }
    EXPECT_TRUE(settled) << report;
}

}  // namespace
