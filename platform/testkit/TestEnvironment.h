// What the testkit's main sets up, and event pumping for tests (no Qt in this header).
#pragma once

#include <chrono>
#include <functional>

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

}  // namespace zarn::kit::test
