// The loop-backend contract on the run-loop backend and on ManualTimers.
#include "platform/foundation/ManualTimers.h"
#include "platform/foundation/RunLoopBackend.h"
#include "platform/foundation/tests/LoopBackendContract.h"

#include <chrono>
#include <thread>

namespace zarn::kit {
namespace {

// The loop is declared before the backend because the backend is built on a reference to it;
// members are destroyed in reverse order, so the backend goes first.
struct RunLoopTraits {
    RunLoop loop;
    RunLoopBackend impl{loop};
    LoopBackend& backend() { return impl; }
    bool runUntil(const std::function<bool()>& pred, double maxSeconds) {
        return loop.runUntil(pred, RunLoop::Millis(int64_t(maxSeconds * 1000)));
    }
    void stall(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
};

struct ManualTraits {
    FakeClock clock;
    ManualTimers impl{clock};
    LoopBackend& backend() { return impl; }
    bool runUntil(const std::function<bool()>& pred, double maxSeconds) {
        const double end = clock.now() + maxSeconds;
        // Work already pending at the current fake time gets its turn before the first check.
        // After that the clock moves in 1 ms steps, so a limit of 0.05 s allows about 50 checks.
        impl.runPending();
        while (!pred() && clock.now() < end) clock.advance(0.001);
        return pred();
    }
    // No real time passes here: the fake clock is moved by the whole stall in one call.
    void stall(double seconds) { clock.jump(seconds); }
};

}  // namespace
}  // namespace zarn::kit

namespace zarn::kit::contract {
using Backends = ::testing::Types<RunLoopTraits, ManualTraits>;
INSTANTIATE_TYPED_TEST_SUITE_P(Kit, LoopBackendContract, Backends);
}  // namespace zarn::kit::contract
