// Answered choices survive a kill: clients of the server and of a unit set the two stored choices
// (auto-launch and pop-up) at once while the daemon is killed with SIGKILL, many times; every
// value the daemon answered 0, and that no later answer or unanswered set can have replaced, must
// be in its file afterwards.
#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "daemon/tests/RawLinkClient.h"
#include "platform/base/UniqueFd.h"
#include "tests/support/E2E.h"

using namespace std::chrono_literals;
using zarn::e2e::readFile;

namespace {

constexpr const char* kEngine = "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1";
constexpr int kNever = -1;

// One set as the clients saw it: the choice (0 auto-launch, 1 pop-up), its value, and the round of
// the clients' wait in which its answer (status 0) was read, or kNever.
struct SetRecord {
    int flag;
    bool value;
    int answeredIn = kNever;
};

// The value a file must hold for one choice, when the answers decide it. All clients' answers are
// read by one thread, in rounds of one wait for every link at once: an answer read in a later
// round was written later, and the daemon answers a stored choice before the next store begins,
// so a set answered in a later round than every set of the other value was stored after all of
// them. Nothing decides while a set of the other value is unanswered (it may have been stored) or
// answered in the same round.
std::optional<bool> Decided(const std::vector<SetRecord>& records, int flag) {
    int lastRound[2] = {kNever, kNever};
    bool open[2] = {false, false};
    for (const SetRecord& r : records) {
        if (r.flag != flag) continue;
        if (r.answeredIn == kNever)
            open[r.value] = true;
        else
            lastRound[r.value] = std::max(lastRound[r.value], r.answeredIn);
    }
    for (const bool v : {false, true}) {
        if (lastRound[v] != kNever && !open[!v] && lastRound[!v] < lastRound[v]) return v;
    }
    return std::nullopt;
}

class AnsweredSets : public zarn::e2e::HubrunnerFixture {};

TEST_F(AnsweredSets, EveryAnsweredChoiceIsInItsFileAfterAKill) {
    startSim();
    constexpr int kCycles = 40;
    constexpr int kClients = 8;  // even ones talk to the server, odd ones to it through the unit
    // The value all clients set turns every kPhase answers, so that most kills fall where the
    // value is decided and some where sets of both values are in flight.
    constexpr int kPhase = 32;
    std::mt19937 random(551);
    int decided = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        // Now and then the daemon starts without files, with the defaults.
        if (cycle % 5 == 4) {
            std::filesystem::remove(settingsPath());
            std::filesystem::remove(autoLaunchPath());
        }
        startHubrunner({.env = {{"ZARN_USB", "sim:" + simSocket()}}});
        std::vector<std::unique_ptr<RawLinkClient>> clients;
        std::vector<uint32_t> devices;
        for (int k = 0; k < kClients; ++k) {
            auto c = std::make_unique<RawLinkClient>(NextStandInPid());
            ASSERT_TRUE(c->connect(socketPath()));
            // A bundle that hears no notices of these choices: only answers come back.
            auto r = k % 2 ? c->registerAs(kEngine, "org.example.tool", 0, 10000ms)
                           : c->registerAs("daemon", "org.example.tool");
            ASSERT_TRUE(r && r->status == 0) << "client " << k;
            devices.push_back(r->u32());
            clients.push_back(std::move(c));
        }
        const zarn::UniqueFd epoll(epoll_create1(EPOLL_CLOEXEC));
        ASSERT_TRUE(epoll);
        for (int k = 0; k < kClients; ++k) {
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u32 = uint32_t(k);
            ASSERT_EQ(epoll_ctl(epoll.get(), EPOLL_CTL_ADD, clients[size_t(k)]->fd(), &e), 0);
        }

        std::vector<SetRecord> records;
        std::map<int, std::pair<uint32_t, size_t>> waiting;  // client -> its set's unique ID, record
        int answers = 0;
        int sent = 0;
        const auto sendNext = [&](int k) {
            const int flag = (sent++ + k) % 2;
            const uint32_t value = (answers / kPhase) % 2;
            OrvaneDriverPlugInMessageSetProperty set(
                devices[size_t(k)], 0,
                flag ? kbREvantPrivateProperty_EnablePopUp : kbREvantPrivateProperty_AutoLaunchBrevant, 0, false,
                sizeof value, &value, 0, nullptr);
            waiting[k] = {clients[size_t(k)]->send(set), records.size()};
            records.push_back({flag, value != 0});
        };
        for (int k = 0; k < kClients; ++k) sendNext(k);
        const int killAfter = 1 + int(random() % 120);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (int round = 0; answers < killAfter; ++round) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << answers << " answers";
            epoll_event ready[kClients];
            const int n = epoll_wait(epoll.get(), ready, kClients, 20000);
            ASSERT_GT(n, 0) << "no answer for 20 s";
            for (int i = 0; i < n; ++i) {
                const int k = int(ready[i].data.u32);
                // Readable: the answer is there, or on its way as the rest of its frame.
                auto r = clients[size_t(k)]->awaitResponse(waiting[k].first, 50ms);
                if (!r) continue;
                ASSERT_EQ(r->status, 0u);
                records[waiting[k].second].answeredIn = round;
                ++answers;
                sendNext(k);
            }
        }
        m_Daemon->signal(SIGKILL);
        ASSERT_TRUE(m_Daemon->waitExit(10000ms).has_value());
        m_Daemon.reset();
        // What was answered while the daemon was being killed counts too: it is in a later round.
        for (int k = 0; k < kClients; ++k) {
            auto r = clients[size_t(k)]->awaitResponse(waiting[k].first, 100ms);
            if (r && r->status == 0) records[waiting[k].second].answeredIn = std::numeric_limits<int>::max();
        }

        const std::string files[2] = {autoLaunchPath(), settingsPath()};
        const char* keys[2] = {"AutoLaunchBrevant2", "DTPOPEN"};
        for (int flag = 0; flag < 2; ++flag) {
            const std::optional<bool> want = Decided(records, flag);
            if (!want) continue;
            ++decided;
            EXPECT_EQ(StoredFlag(files[flag], keys[flag]), want) << keys[flag] << " in\n" << readFile(files[flag]);
        }
    }
    // Most kills fall where the values are decided; a run where none did would prove nothing.
    EXPECT_GE(decided, kCycles / 2);
}

}  // namespace
