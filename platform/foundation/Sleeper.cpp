// Sleeper and RecordingSleeper.
#include "platform/foundation/Sleeper.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace zarn::kit {

namespace {
// Routes sleeps through one process-wide function that can be replaced, kept behind a mutex.
// Sleeper::sleep uses it when set and otherwise sleeps for real; RecordingSleeper installs one
// that only notes the durations and clears it again when destroyed.
struct Installed {
    std::mutex lock;
    std::function<void(double)> impl;
};
Installed& installed() {
    static Installed* i = new Installed();
    return *i;
}
}  // namespace

void Sleeper::sleep(double seconds) {
    // Copied out so that the call runs without the lock: a long sleep would otherwise hold up
    // setImplementation in other threads.
    std::function<void(double)> impl;
    {
        std::lock_guard<std::mutex> g(installed().lock);
        impl = installed().impl;
    }
    if (impl) {
        impl(seconds);
        return;
    }
    // NaN, infinite, zero and negative durations return at once.
    if (std::isfinite(seconds) && seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void Sleeper::setImplementation(std::function<void(double)> impl) {
    std::lock_guard<std::mutex> g(installed().lock);
    installed().impl = std::move(impl);
}

RecordingSleeper::RecordingSleeper() {
    Sleeper::setImplementation([this](double s) {
        std::lock_guard<std::mutex> g(m_lock);
        m_sleeps.push_back(s);
    });
}

RecordingSleeper::~RecordingSleeper() { Sleeper::setImplementation({}); }

std::vector<double> RecordingSleeper::sleeps() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sleeps;
}

}  // namespace zarn::kit
