// The application's power messages from its own events FIFO under ZARN_ROOT: delivered to the
// delegate on the main thread in order, ended at terminate or destruction without a hang, and the
// daemon's FIFO left alone.
#include "platform/appshell/Application.h"

#include "platform/foundation/MainThread.h"
#include "platform/system/tests/EnvGuard.h"
#include "platform/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Message {
    uint32_t type;
    bool onMain;
};

class PowerDelegate : public ApplicationDelegate {
public:
    void applicationPowerMessage(Application& app, uint32_t type, intptr_t) override {
        messages.push_back({type, MainThread::isMainThread()});
        if (type == terminateOn) app.terminate();
    }
    std::vector<Message> messages;
    uint32_t terminateOn = 0;
};

class PowerMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "powertest.XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(t.data()));
        root = t;
        run = root + "/var/run";
        fs::create_directories(run);
        env.set("ZARN_ROOT", root);
        env.set("DBUS_SYSTEM_BUS_ADDRESS", std::nullopt);  // no login manager: the FIFO only
        // The daemon's FIFO, there before the application and not the application's to touch.
        ASSERT_EQ(::mkfifo(daemonFifo().c_str(), 0600), 0);
        daemonIno = inodeOf(daemonFifo());
    }
    void TearDown() override {
        MainThread::restartForTesting();  // terminate() stops the main queue for the process
        fs::remove_all(root);
    }

    std::string fifo() const { return run + "/powertest.events"; }
    std::string daemonFifo() const { return run + "/hubrunner.events"; }
    static ino_t inodeOf(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // Once the application reads its FIFO (a writer finds no reader before that).
    bool send(const std::string& text) {
        int fd = -1;
        test::pumpUntil([&] { return (fd = ::open(fifo().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
        if (fd < 0) return false;
        const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        return ok;
    }

    testing::EnvGuard env;
    std::string root, run;
    ino_t daemonIno = 0;
};

TEST_F(PowerMessagesTest, EachEventReachesTheDelegateOnMainInOrderUntilTerminate) {
    Application app;
    auto delegate = std::make_shared<PowerDelegate>();
    app.setDelegate(delegate);
    app.finishLaunching();
    // Nothing of the system's until asked.
    test::pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(app.backgroundThreadCount(), 0u);
    EXPECT_FALSE(fs::exists(fifo()));

    ASSERT_TRUE(app.startPowerMessages("powertest"));
    EXPECT_FALSE(app.startPowerMessages("powertest"));
    ASSERT_TRUE(send("sleep\nwake\nrestart\npoweroff\nlogin bob 1 2\n"));
    ASSERT_TRUE(test::pumpUntil([&] { return delegate->messages.size() >= 4; }));
    const uint32_t want[] = {kPowerMessageSystemWillSleep, kPowerMessageSystemHasPoweredOn,
                             kPowerMessageSystemWillRestart, kPowerMessageSystemWillPowerOff};
    ASSERT_EQ(delegate->messages.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(delegate->messages[i].type, want[i]) << i;
        EXPECT_TRUE(delegate->messages[i].onMain) << i;
    }
    EXPECT_EQ(inodeOf(daemonFifo()), daemonIno);

    app.terminate();
    EXPECT_EQ(app.backgroundThreadCount(), 0u);
    EXPECT_FALSE(fs::exists(fifo()));
    EXPECT_EQ(inodeOf(daemonFifo()), daemonIno);
    EXPECT_EQ(delegate->messages.size(), 4u);
}

TEST_F(PowerMessagesTest, TheDelegateMayTerminateFromAMessage) {
    Application app;
    auto delegate = std::make_shared<PowerDelegate>();
    delegate->terminateOn = kPowerMessageSystemWillPowerOff;
    app.setDelegate(delegate);
    app.finishLaunching();
    ASSERT_TRUE(app.startPowerMessages("powertest"));
    ASSERT_TRUE(send("poweroff\nwake\n"));
    ASSERT_TRUE(test::pumpUntil([&] { return app.isTerminating(); }));
    EXPECT_EQ(app.backgroundThreadCount(), 0u);
    test::pumpUntil([] { return false; }, 50ms);
    ASSERT_EQ(delegate->messages.size(), 1u);  // nothing after terminate
    EXPECT_EQ(delegate->messages[0].type, kPowerMessageSystemWillPowerOff);
    EXPECT_FALSE(fs::exists(fifo()));
}

TEST_F(PowerMessagesTest, DestroyingTheApplicationWithAMessageOnItsWayEndsCleanly) {
    auto delegate = std::make_shared<PowerDelegate>();
    {
        Application app;
        app.setDelegate(delegate);
        ASSERT_TRUE(app.startPowerMessages("powertest"));
        ASSERT_TRUE(send("sleep\n"));
        // Gone before the main thread ran the delivery (or while the line is still being read).
    }
    EXPECT_FALSE(fs::exists(fifo()));
    // A delivery still queued for main finds no application.
    test::pumpUntil([] { return false; }, 50ms);
    EXPECT_TRUE(delegate->messages.empty());
    EXPECT_EQ(inodeOf(daemonFifo()), daemonIno);
}

}  // namespace
}  // namespace zarn::kit
