// Fuzz target: a daemon's answer on the direct link, from the received payload to the caller's
// output, for a string, a numeric and a byte-block selector.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/Transportable.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/DirectDaemonCom.h"
#include "platform/base/CoreAudioTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const UInt32 outSize = data[0];  // the caller's room, 0 to 255 bytes
    std::unique_ptr<Transportable> object(
        Transportable::Unpack(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1)));
    if (!object || object->GetClassCode() != Transportable::kClassResponse) return 0;
    const auto& answer = static_cast<const OrvaneDriverPlugInMessageResponse&>(*object);
    const UInt32 selectors[] = {kBrevantPropertyAudioSystemNameCFString,   // a string
                                kAudioDevicePropertyVolumeDecibels,   // swapped when the peer's order differs
                                kBrevantPropertyRouting};
    for (UInt32 selector : selectors) {
        auto out = std::make_unique<unsigned char[]>(outSize + 1);
        if (DirectDaemonCom::StoreAnswer(selector, answer, out.get(), outSize) == 0 && outSize >= sizeof(CFStringRef) &&
            selector == selectors[0]) {
            CFStringRef s;
            std::memcpy(&s, out.get(), sizeof s);
            CFRelease(s);
        }
    }
    return 0;
}
