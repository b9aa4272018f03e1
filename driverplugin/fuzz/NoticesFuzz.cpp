// Property-change notices from the daemon as the plug-in handles them: each payload through the
// link's checks, then the name cache and the hand-off to the host's callbacks on the main queue;
// names are read again after each notice. Input: payloads, each after one length byte.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "driverplugin/ChannelNameCache.h"
#include "driverplugin/TetrelPlugInClient.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/FuzzNotices.h"

namespace {

OSStatus DeviceChanged(AudioDeviceID, UInt32, Boolean, AudioDevicePropertyID) { return 0; }
OSStatus StreamChanged(AudioDeviceID, io_object_t, UInt32, AudioDevicePropertyID) { return 0; }

// Every name request is answered with a short name.
class ScriptedClient : public TetrelPlugInClient {
public:
    ScriptedClient() : TetrelPlugInClient(0x99, 0, DeviceChanged, StreamChanged) {}
    std::unique_ptr<OrvaneDriverPlugInMessageResponse> sendRequest(OrvaneDriverPlugInMessage& request) override {
        static const char kName[] = "A Mic 1";
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, &request, int(sizeof kName), kName);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptedClient client;
    ChannelNameHandler* names = client.getChannelNameHandler();
    zarn::fuzz::forEachNotice(data, size, [&](OrvaneDriverPlugInPropertyChangeMessage* notice) {
        client.TriggerPropertyListener(notice);
        const int channel = int(notice->GetChannel());
        char text[40];
        names->getNameLength(notice->IsInput(), channel);
        names->getChannelName(notice->IsInput(), channel, text, int(sizeof text));
    });
    // The host callbacks run on the main queue.
    zarn::RunLoop::main().drain();
    return 0;
}
