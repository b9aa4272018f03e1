// The updater's window over a test flow.
#pragma once

#include <gtest/gtest.h>

#include "tools/updater/FlashpadWindow.h"
#include "tools/updater/tests/FlowFixture.h"

namespace tooltest {

// Starts the flow with the window attached and in front, and waits until it offers the update.
inline void StartWithWindow(Flow& flow, flashpad::FlashpadWindow& ui) {
    flow.alerts->answer("OK");
    flow.Start({});
    ui.attach(*flow.delegate);
    ui.window().makeKeyAndOrderFront();
    ASSERT_TRUE(flow.RunUntil([&] { return flow.window.status == "Press Update to Proceed."; }));
}

}  // namespace tooltest
