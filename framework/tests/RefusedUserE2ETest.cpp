// A user who may not control the units, as a client of the framework sees it: every call that
// needs the daemon answers kOVAudioErrorUserNotPermitted, and the link of the seat's user is
// refused once the seat is left. The clients are real processes running as another user (the
// tests run as root), against hubrunner and unitsim.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "framework/OVAudio.h"
#include "platform/base/FourCC.h"
#include "tests/support/E2E.h"

using namespace std::chrono_literals;
using zarn::e2e::contains;
using zarn::e2e::eventually;
using zarn::e2e::Process;
using zarn::e2e::SpawnOptions;

namespace {

constexpr uid_t kNobody = 65534;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const std::string kServed = "get 0 set 0";
const std::string kRefused = "get '" + zarn::fourccString(UInt32(kOVAudioErrorUserNotPermitted)) + "' set '" +
                             zarn::fourccString(UInt32(kOVAudioErrorUserNotPermitted)) + "'";

class RefusedUserE2E : public zarn::e2e::HubrunnerFixture {
protected:
    RefusedUserE2E() : HubrunnerFixture(zarn::e2e::TempRoot::Reach::OtherUsers) {}

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run clients as another user";
        ASSERT_EQ(chmod(m_Root.path().c_str(), 0755), 0);
        // The other user's own folders under the root: its home and its runtime folder.
        for (const char* folder : {"home", "run/user"}) {
            std::filesystem::create_directories(m_Root.at(folder));
            ASSERT_EQ(chown(m_Root.at(folder).c_str(), kNobody, kNobody), 0);
        }
        // The simulated bus is the unit's device node: every user may open it, as the seat's
        // user may open a real unit.
        SpawnOptions o;
        o.args = {"--socket", simSocket()};
        o.logDir = m_Root.at("logs");
        o.umask = 0;
        m_Sim = Process::spawn(zarn::e2e::findExecutable("unitsim"), o);
        ASSERT_TRUE(m_Sim->waitForSocket(simSocket())) << m_Sim->stderrText();
    }

    Process& startDaemon(const std::string& consoleUser, bool waitSocket = true) {
        SpawnOptions o;
        o.args = {"-logging"};
        o.env = {{"ZARN_USB", "sim:" + simSocket()}};
        if (consoleUser.empty())
            o.env["ZARN_CONSOLE_USER"] = "";
        else
            o.unsetEnv = {"ZARN_CONSOLE_USER"};
        return startHubrunner(o, waitSocket);
    }

    // The framework's probe, as root or as the user "nobody".
    std::unique_ptr<Process> probe(bool asNobody, const std::string& name) {
        SpawnOptions o;
        o.args = {"--seconds", "120"};
        o.env = {{"ZARN_ROOT", m_Root.path()},
                 {"ZARN_USB", "sim:" + simSocket()},
                 {"HOME", m_Root.at("home")},
                 {"XDG_RUNTIME_DIR", m_Root.at("run/user")}};
        o.logDir = m_Root.at("logs/" + name);
        if (asNobody) o.user = SpawnOptions::User{kNobody, kNobody};
        return Process::spawn(zarn::e2e::findExecutable("clientry_probe"), o);
    }
};

// Not the seat's user, not in the group: every read and set through the framework says so, the
// daemon logs why, and a client asking ten times a second is not let to register ten times a
// second.
TEST_F(RefusedUserE2E, AUserWhoMayNotControlTheUnitsIsToldWhy) {
    Process& d = startDaemon("root");
    auto refused = probe(true, "nobody");
    ASSERT_TRUE(eventually([&] { return contains(refused->stdoutText(), kRefused); }, 30000ms))
        << refused->stdoutText() << refused->stderrText() << d.stdoutText();
    // Three seconds of requests, ten a second: the refusal holds without asking the daemon each time.
    std::this_thread::sleep_for(3000ms);
    EXPECT_EQ(refused->stop(), 0);
    const std::string out = refused->stdoutText();
    EXPECT_FALSE(contains(out, kServed)) << out;
    EXPECT_EQ(Count(out, "get "), 1u) << "the answer changed: " << out;
    const std::string log = d.stdoutText();
    EXPECT_EQ(Count(log, "refusing user " + std::to_string(kNobody) + " "), 1u) << log;
    // Each refused link ends in one line of the daemon's log: the audio layer's link and the
    // framework's own, each asked once; not one for each request.
    EXPECT_LE(Count(log, "ReceiveData socket:"), 4u) << log;

    // Root is served meanwhile.
    auto root = probe(false, "root");
    EXPECT_TRUE(eventually([&] { return contains(root->stdoutText(), kServed); }, 30000ms)) << root->stdoutText();
}

// The seat's user is served; when it leaves the seat its links are refused, root's are kept, and
// when the seat comes back to it, it is served again.
TEST_F(RefusedUserE2E, LeavingTheSeatEndsTheUsersControlOfTheUnits) {
    Process& d = startDaemon("", false);
    const std::string login = "login nobody " + std::to_string(kNobody) + " " + std::to_string(kNobody);
    ASSERT_TRUE(sendEvent(login));
    ASSERT_TRUE(d.waitForSocket(socketPath())) << d.stderrText();
    auto seat = probe(true, "seat");
    auto root = probe(false, "root");
    ASSERT_TRUE(eventually([&] { return contains(seat->stdoutText(), kServed); }, 30000ms))
        << seat->stdoutText() << seat->stderrText();
    ASSERT_TRUE(eventually([&] { return contains(root->stdoutText(), kServed); }, 30000ms)) << root->stdoutText();

    ASSERT_TRUE(sendEvent("logout"));
    EXPECT_TRUE(eventually([&] { return contains(seat->stdoutText(), kRefused); }, 10000ms)) << seat->stdoutText();
    EXPECT_TRUE(contains(d.stdoutText(), "closing the links of user " + std::to_string(kNobody) + ":"))
        << d.stdoutText();

    ASSERT_TRUE(sendEvent(login));
    // Asked again after the refusal's pause.
    EXPECT_TRUE(eventually([&] { return Count(seat->stdoutText(), kServed) == 2; }, 30000ms)) << seat->stdoutText();

    EXPECT_EQ(seat->stop(), 0);
    EXPECT_EQ(root->stop(), 0);
    // Root's requests were answered all along.
    EXPECT_EQ(Count(root->stdoutText(), "get "), 1u) << root->stdoutText();
}

}  // namespace
