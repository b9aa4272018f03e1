// What the testkit's main sets up, and event pumping for tests (no Qt in this header).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zarn::kit::test {

// Installs the kit's loop backend and other process-wide test settings; the testkit's main calls it.
void installTestEnvironment();
// Deletes what was deferred for deletion (after each test).
void flushDeferredDeletes();
// Runs every event already posted, paints included, then returns.
void processEvents();
// Runs the event loop until pred() holds or the time-out passes (a bound on a hang, generous);
// returns pred().
bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Counts the ticks of a repeating Qt timer: shows that the event loop ran (a modal run or a menu
// must keep timers firing).
class LoopTicker {
public:
    explicit LoopTicker(std::chrono::milliseconds interval = std::chrono::milliseconds(1));
    ~LoopTicker();
    LoopTicker(const LoopTicker&) = delete;
    LoopTicker& operator=(const LoopTicker&) = delete;
    int ticks() const { return m_ticks; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_ticks = 0;
};

}  // namespace zarn::kit::test
