// The loop-backend contract on the Qt event loop (a third backend beside the run loop's and
// ManualTimers), and the main queue going through it.
#include "platform/appkit/qt/QtLoopBackend.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/tests/LoopBackendContract.h"
#include "platform/testkit/TestEnvironment.h"

#include <chrono>
#include <thread>

namespace zarn::kit {
namespace {

struct QtTraits {
    QtLoopBackend impl;
    LoopBackend& backend() { return impl; }
    bool runUntil(const std::function<bool()>& pred, double maxSeconds) {
        return test::pumpUntil(pred, std::chrono::milliseconds(int64_t(maxSeconds * 1000)));
    }
    void stall(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
};

TEST(QtLoopBackend, MainThreadWorkFromAnotherThreadRunsOnTheQtLoop) {
    // The testkit installed the Qt backend as the main queue: a thread's post and its
    // performAndWait both run on this (the Qt) thread, in order.
    std::vector<int> order;
    const auto mainId = std::this_thread::get_id();
    bool onMain = true;
    std::thread worker([&] {
        MainThread::post([&] { order.push_back(1); });
        const auto r = MainThread::performAndWait([&] {
            onMain = onMain && std::this_thread::get_id() == mainId;
            order.push_back(2);
        });
        EXPECT_EQ(r, MainThread::PerformResult::Ran);
    });
    ASSERT_TRUE(test::pumpUntil([&] { return order.size() == 2; }));
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(MainThread::isMainThread());
}

}  // namespace
}  // namespace zarn::kit

namespace zarn::kit::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, LoopBackendContract, ::testing::Types<QtTraits>);
}  // namespace zarn::kit::contract
