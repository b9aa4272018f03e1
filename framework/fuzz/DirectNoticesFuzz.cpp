// Property-change notices as the direct link handles them: each payload through the link's
// checks, then the per-device client's record of recent changes and the listener dispatch on the
// main queue. Input: payloads, each after one length byte.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "framework/DirectDaemonCom.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/FuzzNotices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A device of a daemon that is not there: notices need no connection.
    DirectDaemonCom device((UInt64(0x1FF) << 32) | 3, "/nonexistent/zarn-fuzz/Socket");
    zarn::fuzz::forEachNotice(data, size, [&](OrvaneDriverPlugInPropertyChangeMessage* notice) {
        device.TriggerPropertyListener(notice);
    });
    (void)device.RecentChanges();
    zarn::RunLoop::main().drain();
    return 0;
}
