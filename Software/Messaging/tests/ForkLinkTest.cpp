// The link between two processes: requests answered across a fork while notices flow back, a clean close, and a peer that dies mid-request.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "Software/Messaging/tests/SocketLink.h"

namespace {

// Forks a child process that answers messages on one end of a socket pair while the test process
// sends requests on the other end and checks the replies. The child loops over its incoming queue
// until the link closes, or exits at its first message when told to die. Its exit status is the
// only verdict it can report, so the parent reaps it and checks that value. Against a serving
// child, the parent must close its link before reaping, because only the close ends the child's
// loop.
enum class ChildMode { Serve, DieOnFirstRequest };

// Runs in the child: answers gets with their selector, sets with status 0 and a change notice,
// until the parent closes the link. Exit status 0 when it ended because of that close.
[[noreturn]] void childMain(int fd, ChildMode mode) {
    initializeMessagingSystem();
    int status = 0;
    {
        // The inner block destroys the link before the _exit below, which runs no destructors.
        SocketLink link(fd);
        link.Start();
        for (;;) {
            std::unique_ptr<OrvaneDriverPlugInMessage> m(link.incoming.WaitForNextMessageInList());
            // Null can mean a wait that ended empty as well as a closed link, so only IsLinkClosed
            // ends the loop; otherwise it waits again.
            if (!m) {
                if (link.IsLinkClosed()) break;
                continue;
            }
            if (mode == ChildMode::DieOnFirstRequest) _exit(0);  // no answer, no orderly close
            if (auto* get = dynamic_cast<OrvaneDriverPlugInMessageGetProperty*>(m.get())) {
                const uint32_t v = get->GetSelector();
                OrvaneDriverPlugInMessageResponse r(0, get, 4, &v);
                // A failed reply doesn't stop the loop; it is remembered as exit status 2 for a
                // get or 3 for a set, and the parent's check for 0 then fails.
                if (!link.SendMessage(&r)) status = 2;
            } else if (auto* set = dynamic_cast<OrvaneDriverPlugInMessageSetProperty*>(m.get())) {
                // Sent ahead of the response, so the notice is already earlier in the stream when
                // the parent's set returns. The set's element comes back as the notice's channel.
                OrvaneDriverPlugInPropertyChangeMessage notice(set->GetDeviceID(), set->GetSelector(), set->GetElement(),
                                                               set->IsInput(), false);
                (void)link.SendMessage(&notice);
                OrvaneDriverPlugInMessageResponse r(0, set, 0, nullptr);
                if (!link.SendMessage(&r)) status = 3;
            } else if (auto* reg = dynamic_cast<OrvaneDrivePlugInRegistrationMessage*>(m.get())) {
                const uint32_t id = 77;
                OrvaneDriverPlugInMessageResponse r(0, reg, 4, &id);
                (void)link.SendMessage(&r);
            }
        }
    }
    _exit(status);
}

// Returns the child's pid to the parent, or -1 on failure. Both tests call it before they start a
// link, since fork copies only the calling thread into the child.
pid_t startChild(int& parentFd, ChildMode mode) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Never returns, so the child can't run on into the parent's test code.
        childMain(fds[1], mode);
    }
    // While the parent held a copy of the child's end, the child's death would not show up as end
    // of stream.
    close(fds[1]);
    parentFd = fds[0];
    return pid;
}

// Blocks until the child ends. A death by signal maps to 128 plus its number, so signal 9 gives
// 137, distinct from the child's own 0, 2 and 3.
int exitStatusOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(ForkLink, RequestsAnsweredAcrossProcessesWithNoticesBack) {
    int fd = -1;
    const pid_t child = startChild(fd, ChildMode::Serve);
    ASSERT_GT(child, 0);
    initializeMessagingSystem();
    {
        SocketLink link(fd);
        link.Start();
        OrvaneDrivePlugInRegistrationMessage reg(0, "daemon", "com.zarn.examples");
        std::unique_ptr<OrvaneDriverPlugInMessageResponse> response = link.SendRegistrationMessage(&reg);
        ASSERT_TRUE(response);
        uint32_t id = 0;
        std::memcpy(&id, response->GetData(), 4);
        EXPECT_EQ(id, 77u);
        constexpr uint32_t kRounds = 200;
        for (uint32_t i = 0; i < kRounds; ++i) {
            // Each round asks for a different selector, so a reply matched to the wrong round
            // would fail the comparison.
            OrvaneDriverPlugInMessageGetProperty get(1, 0x52450000 + i, 0, false, 4, nullptr, 0, 0);
            response = link.SendRequest(&get);
            ASSERT_TRUE(response) << i;
            uint32_t v = 0;
            std::memcpy(&v, response->GetData(), 4);
            EXPECT_EQ(v, 0x52450000 + i);
            const uint32_t value = i;
            // The round number travels as the element: round 5 must later yield a notice with
            // channel 5.
            OrvaneDriverPlugInMessageSetProperty set(1, kbREvantPropertyMicGain, i, true, 0, nullptr, 4, &value);
            response = link.SendRequest(&set);
            ASSERT_TRUE(response) << i;
            EXPECT_EQ(response->GetStatus(), 0u);
        }
        // Every set produced a notice; they all arrive, in the order they were sent.
        for (uint32_t i = 0; i < kRounds; ++i) {
            std::unique_ptr<OrvaneDriverPlugInMessage> m(link.incoming.WaitForNextMessageInList());
            // An empty wait fails the assertion too, because dynamic_cast of a null pointer gives
            // null.
            auto* notice = dynamic_cast<OrvaneDriverPlugInPropertyChangeMessage*>(m.get());
            ASSERT_NE(notice, nullptr) << i;
            EXPECT_EQ(notice->GetChannel(), i);
        }
        // Without this close before the wait below, the child would keep serving and waitpid would
        // block.
        link.Close();
    }
    EXPECT_EQ(exitStatusOf(child), 0);
}

TEST(ForkLink, PeerDyingMidRequestReleasesTheWaiter) {
    int fd = -1;
    const pid_t child = startChild(fd, ChildMode::DieOnFirstRequest);
    ASSERT_GT(child, 0);
    initializeMessagingSystem();
    SocketLink link(fd);
    link.Start();
    OrvaneDrivePlugInRegistrationMessage reg(0, "daemon", nullptr);
    // A registration waits up to 10 s; the child's death ends the wait instead.
    EXPECT_EQ(link.SendRegistrationMessage(&reg), nullptr);
    EXPECT_EQ(exitStatusOf(child), 0);
    EXPECT_TRUE(link.IsLinkClosed());
    // Once the link is closed, a new request must also come back without a response.
    OrvaneDriverPlugInMessageGetProperty get(1, 1, 0, false, 4, nullptr, 0, 0);
    EXPECT_EQ(link.SendRequest(&get), nullptr);
    link.Close();
}
