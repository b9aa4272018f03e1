// Who may control the units: the rule, and the daemon applying it to the credentials of real
// clients of other users (child processes that take another user's IDs; root only).
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/ClientAccess.h"
#include "daemon/DaemonStatus.h"
#include "daemon/tests/DaemonTestSupport.h"

using namespace std::chrono_literals;

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(ClientAccessRule, RootTheDaemonsUserTheConsoleUserAndTheGroupAreServed) {
    using Grant = ClientAccess::Grant;
    const ClientAccess::Facts facts{500, 1000u, 990u};
    const ClientAccess::Facts bare{500, std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        ClientIdentity client;
        const ClientAccess::Facts& facts;
        Grant grant;
    } cases[] = {
        {"root", {1, 0, 0, {}}, bare, Grant::Root},
        {"the daemon's user", {1, 500, 500, {}}, bare, Grant::DaemonUser},
        {"the console user", {1, 1000, 1000, {}}, facts, Grant::ConsoleUser},
        {"a member of the group", {1, 1001, 1001, {27, 990}}, facts, Grant::GroupMember},
        {"the group as primary group", {1, 1001, 990, {}}, facts, Grant::GroupMember},
        {"another user", {1, 1001, 1001, {27, 991}}, facts, Grant::Refused},
        {"nobody at the console", {1, 1000, 1000, {}}, bare, Grant::Refused},
        {"no such group", {1, 1001, 990, {990}}, bare, Grant::Refused},
    };
    for (const Case& c : cases) EXPECT_EQ(ClientAccess::Judge(c.client, c.facts), c.grant) << c.name;
}

class ClientAccessTest : public DaemonTest {
protected:
    // The clients run as other users, who must reach the socket.
    ClientAccessTest() : DaemonTest(zarn::e2e::TempRoot::Reach::OtherUsers) {}
    void SetUp() override {
        DaemonTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run clients as other users";
        ASSERT_EQ(chmod(m_Root.path().c_str(), 0755), 0);
    }
    TestServer& server() { return *m_Server; }
};

// A client of another user is refused at registration with a status and let go, and each refused
// user is logged once; a member of the group (supplementary or primary) and the console user are
// served; root is served all along.
TEST_F(ClientAccessTest, OnlyThoseWhoMayUseTheUnitsAreServed) {
    TestController* unit = addUnit("AC1");
    const uid_t user = UnusedUserID();
    const uid_t other = UnusedUserID(user + 1);
    const gid_t group = UnusedGroupID();
    auto root = registered("daemon", "com.zarn.examples");
    const auto kRefused = orv::kNotPermitted;
    ::testing::internal::CaptureStdout();

    struct Step {
        const char* name;
        int64_t consoleUser, controlGroup;
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
        bool served;
    } steps[] = {
        {"another user", -1, -1, user, user, {}, false},
        {"the same user again", -1, -1, user, user, {}, false},
        {"a member of the group", -1, group, user, user, {group}, true},
        {"the group as primary group", -1, group, other, group, {}, true},
        {"a member of a group that does not exist", -1, -1, user, user, {group}, false},
        {"the console user", user, -1, user, user, {}, true},
        {"another user than the console's", user, -1, other, other, {}, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        server().consoleUser = s.consoleUser;
        server().controlGroup = s.controlGroup;
        for (const bool direct : {false, true}) {
            const RegistrationAsUser r =
                RegisterAsUser(m_Socket, s.uid, s.gid, s.groups, direct ? "direct" : "daemon", "com.zarn.consolia",
                               direct ? unit->GetDeviceControllerID() : 0, s.served ? 0ms : 3000ms);
            ASSERT_TRUE(r.ran);
            ASSERT_TRUE(r.status.has_value()) << "no answer";
            EXPECT_EQ(*r.status, s.served ? 0u : kRefused) << (direct ? "through the unit" : "the server");
            if (!s.served) {
                EXPECT_TRUE(r.closed) << "a refused client's link stays open";
            }
        }
        EXPECT_EQ(root->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u);
    }
    // The served ones went with their processes; the refused never came.
    EXPECT_TRUE(zarn::e2e::eventually([&] { return unit->clientCount() == 0; }));
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(log, "refusing user " + std::to_string(user) + " "), 1u) << log;
    EXPECT_EQ(Count(log, "refusing user " + std::to_string(other) + " "), 1u) << log;
    EXPECT_NE(log.find("members of the group \"zarn\""), std::string::npos) << log;
}

// When the seat's user changes, every linked client is judged again: the user who left the seat
// is told the refusal and let go on every link, to the unit and to the server alike, while a
// member of the group, the new console user and root keep theirs.
TEST_F(ClientAccessTest, TheSeatsChangeRefusesTheLinksOfWhoMayNoLonger) {
    TestController* unit = addUnit("AC2");
    const uid_t leaving = UnusedUserID(), member = UnusedUserID(leaving + 1), coming = UnusedUserID(member + 1);
    // Each client's primary group is its user ID: the control group is none of them.
    const gid_t group = UnusedGroupID(coming + 1);
    server().consoleUser = leaving;
    server().controlGroup = group;
    auto root = registered("daemon", "com.zarn.examples");
    const auto kRefused = orv::kNotPermitted;
    ::testing::internal::CaptureStdout();

    struct Client {
        const char* name;
        uid_t uid;
        std::vector<gid_t> groups;
        bool direct;
        bool kept;
    } clients[] = {
        {"the user leaving the seat, through the unit", leaving, {}, true, false},
        {"the user leaving the seat, the server", leaving, {}, false, false},
        {"a member of the group", member, {group}, true, true},
        {"the user coming to the seat", coming, {}, false, true},
    };
    std::vector<std::unique_ptr<LinkAsUser>> links;
    for (const Client& c : clients) {
        SCOPED_TRACE(c.name);
        // The one coming is not yet at the seat: it registers once it is.
        if (c.uid == coming) continue;
        links.push_back(std::make_unique<LinkAsUser>(m_Socket, c.uid, c.uid, c.groups, c.direct ? "direct" : "daemon",
                                                     "com.zarn.consolia", c.direct ? unit->GetDeviceControllerID() : 0,
                                                     3000ms));
        ASSERT_TRUE(links.back()->ran());
        ASSERT_EQ(links.back()->statuses(1, 10000ms), std::vector<uint32_t>{0u});
    }
    server().consoleUser = coming;
    links.push_back(std::make_unique<LinkAsUser>(m_Socket, coming, coming, std::vector<gid_t>{}, "daemon",
                                                 "com.zarn.consolia", 0, 3000ms));
    ASSERT_TRUE(links.back()->ran());
    ASSERT_EQ(links.back()->statuses(1, 10000ms), std::vector<uint32_t>{0u});

    server().LogoutNotificationCallBack();
    size_t at = 0;
    for (const Client& c : clients) {
        SCOPED_TRACE(c.name);
        if (c.uid == coming) continue;
        LinkAsUser& link = *links[at++];
        EXPECT_EQ(link.closed(), !c.kept);
        const std::vector<uint32_t> told = c.kept ? std::vector<uint32_t>{0u} : std::vector<uint32_t>{0u, kRefused};
        EXPECT_EQ(link.statuses(3, 0ms), told);
    }
    EXPECT_FALSE(links.back()->closed()) << "the new console user lost its link";
    EXPECT_EQ(root->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(log, "closing the links of user " + std::to_string(leaving) + ":"), 1u) << log;
    EXPECT_EQ(Count(log, "closing the links of user"), 1u) << log;
}
