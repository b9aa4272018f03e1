// The toolkit's event loop as this process's main loop, as the panel runs it: a wait for a listener
// call to end keeps it running, and a test's wait runs it.
#pragma once

#include "platform/foundation/MainThread.h"
#include "platform/testkit/TestEnvironment.h"
// After the test kit: its headers name gtest's namespace, which this one's zarn::testing would hide.
#include "App/Model/tests/PanelUnitFixture.h"

namespace zarn::model::testing {

inline MainLoop toolkitLoop() {
    return {[] { return zarn::kit::MainThread::isMainThread(); }, [] { zarn::kit::test::processEvents(); },
            [](const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
                return zarn::kit::test::pumpUntil(pred, timeout);
            }};
}

}  // namespace zarn::model::testing
