// Property-change notices as the direct link handles them: each payload through the link's
// checks, then the per-device client's record of recent changes and the listener dispatch on the
// main queue. Input: payloads, each after one length byte.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "Software/Messaging/Transportable.h"
#include "framework/DirectDaemonCom.h"
#include "platform/runloop/RunLoop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A device of a daemon that is not there: notices need no connection.
    DirectDaemonCom device((UInt64(0x1FF) << 32) | 3, "/nonexistent/zarn-fuzz/Socket");
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const char* payload = reinterpret_cast<const char*>(data + at + 1);
        at += 1 + length;
        std::unique_ptr<Transportable> object(Transportable::Unpack(payload, int(length)));
        auto* message = dynamic_cast<OrvaneDriverPlugInMessage*>(object.get());
        if (!message || !OrvaneMessageClassMatchesIdentifier(message) ||
            message->GetIdentifier() != kOrvaneMessagePropertyChange)
            continue;
        device.TriggerPropertyListener(static_cast<OrvaneDriverPlugInPropertyChangeMessage*>(message));
    }
    (void)device.RecentChanges();
    zarn::RunLoop::main().drain();
    return 0;
}
