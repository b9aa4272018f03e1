// The control panel of a user the daemon refuses: this process takes the user "nobody" (its
// effective IDs, which the daemon reads from its socket) before the unit's link is made, against
// unitsim and hubrunner running as root. The header and the veil over the controls say this user
// may not control the units, and an alert says once who may and how to be let in.
#include <gtest/gtest.h>

// The probe first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/ViewTesting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "App/Controllers/toolbar/OVSystemViewController.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/hal/HalHost.h"
#include "platform/testkit/ScriptedAlertPresenter.h"
#include "platform/usb/SimClientBus.h"
#include "platform/usb/UsbBus.h"

using namespace std::chrono_literals;

namespace {

constexpr uid_t kNobody = 65534;

class RefusedUserTest : public ConsoliaAppTest {
protected:
    RefusedUserTest() : ConsoliaAppTest(zarn::e2e::TempRoot::Reach::OtherUsers) {}

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        ConsoliaAppTest::SetUp();
        if (HasFatalFailure()) return;
        // What the other user reaches: the daemon's socket and the unit's bus under the root,
        // and a home of its own there.
        ASSERT_EQ(chmod(m_Root.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(simSocket().c_str(), 0666), 0);
        std::filesystem::create_directories(m_Root.at("home"));
        ASSERT_EQ(chown(m_Root.at("home").c_str(), kNobody, kNobody), 0);
        // The real IDs stay root's, so that the test takes root's back at its end.
        ASSERT_EQ(setegid(kNobody), 0);
        ASSERT_EQ(seteuid(kNobody), 0);
        m_Nobody = true;
        // The unit found again by this user: its link is made now, as "nobody".
        auto& host = zarn::hal::HalHost::instance();
        host.stopUsbDiscovery();
        pumpFor(50ms);
        zarn::usb::setProcessUsbBus(std::make_shared<zarn::usb::SimClientBus>(simSocket()));
        host.startUsbDiscovery();
    }
    void TearDown() override {
        if (m_Nobody) {
            EXPECT_EQ(seteuid(0), 0);
            EXPECT_EQ(setegid(0), 0);
        }
        ConsoliaAppTest::TearDown();
    }

    bool m_Nobody = false;
};

TEST_F(RefusedUserTest, TheHeaderAndOneAlertSayThisUserMayNotControlTheUnits) {
    zarn::kit::test::ScopedAlertPresenter alerts;
    ASSERT_NO_FATAL_FAILURE(launch());
    auto& status = *window().systemViewController()->clockStatus;
    EXPECT_TRUE(pumpUntil([&] { return status.stringValue() == OVSystemViewController::kUserRefusedStatus; }, 20s))
        << status.stringValue();
    EXPECT_TRUE(window().isUserRefused());
    // The veil over the controls says the same, not that the daemon stopped.
    EXPECT_FALSE(window().canActOnUnits());
    EXPECT_EQ(window().unitVeilHeading(), OVBrevantFullViewWindow::kUserRefusedHeading);
    EXPECT_TRUE(pumpUntil([&] { return !alerts->shown().empty(); }, 10s));
    // The window goes on asking the daemon every second: the alert is not shown again.
    pumpFor(3s);
    EXPECT_EQ(status.stringValue(), OVSystemViewController::kUserRefusedStatus);
    ASSERT_EQ(alerts->shown().size(), 1u) << ::testing::PrintToString(alerts->messageTexts());
    const zarn::alerts::Alert alert = alerts->shown().front();
    EXPECT_EQ(alert.header, OVBrevantFullViewWindow::kUserRefusedMessage);
    EXPECT_NE(alert.message.find("join the group \u201Czarn\u201D, then log in again"), std::string::npos)
        << alert.message;
    EXPECT_NE(alert.message.find("sudo adduser nobody zarn"), std::string::npos) << alert.message;

    // The header shows the text whole, drawn in dark letters on its light ground.
    EXPECT_TRUE(!status.isHiddenOrHasHiddenAncestor() && status.visibleRect() == status.bounds());
    const zarn::kit::Image drawn = zarn::kit::test::renderToImage(status);
    int ink = 0;
    for (int y = 0; y < drawn.pixelHeight(); ++y)
        for (int x = 0; x < drawn.pixelWidth(); ++x) {
            const zarn::kit::Rgba8 p = drawn.pixelAt(x, y);
            ink += p.a > 0 && p.r < 100 && p.g < 100 && p.b < 100;
        }
    EXPECT_GT(ink, 30) << "no text drawn in the status field";
}

}  // namespace
