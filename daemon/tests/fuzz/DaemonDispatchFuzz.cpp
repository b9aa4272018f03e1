// Payloads as they arrive on the daemon's socket, through a client connection's dispatch and the
// server's and a unit's property handlers.
#include <cstdint>
#include <memory>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/Transportable.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/ServerBiDirConnection.h"
#include "daemon/tests/fuzz/FuzzDaemon.h"

namespace {

// A connection without a socket: nothing is read, what is sent is accepted and dropped.
class FuzzConnection : public ServerBiDirConnection {
public:
    explicit FuzzConnection(ServerServices* services) : ServerBiDirConnection(services) {}
    int ReceiveData(void*, int) override { return -1; }
    int TransmitData(void*, int size) override { return size; }
    ~FuzzConnection() override {
        StopWorkers();
        MessageTX::waitForShutDown();
    }
};

struct World {
    fuzzdaemon::FuzzRoot root;
    // The server and unit stay (they are process-wide); their folder goes at exit.
    fuzzdaemon::FuzzServer* server = new fuzzdaemon::FuzzServer(true);
    fuzzdaemon::FuzzUnit* unit = new fuzzdaemon::FuzzUnit(server, nullptr);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    // The connection's own path: unpack, check the class against the identifier, dispatch.
    {
        FuzzConnection c(world.server);
        c.HandleMessageReceived(data, static_cast<unsigned>(size));
    }
    // The handlers a linked connection's workers would call.
    const std::unique_ptr<Transportable> t =
        Transportable::Unpack(reinterpret_cast<const char*>(data), static_cast<int>(size));
    auto* m = dynamic_cast<OrvaneDriverPlugInMessage*>(t.get());
    if (m && OrvaneMessageClassMatchesIdentifier(m)) {
        if (m->GetIdentifier() == kOrvaneMessageGetProperty || m->GetIdentifier() == kOrvaneMessageGetPropertyInfo) {
            auto* get = static_cast<OrvaneDriverPlugInMessageGetProperty*>(m);
            const std::unique_ptr<OrvaneDriverPlugInMessageResponse> fromServer(world.server->GetProperty(get));
            const std::unique_ptr<OrvaneDriverPlugInMessageResponse> fromUnit(world.unit->GetProperty(get));
        } else if (m->GetIdentifier() == kOrvaneMessageSetProperty) {
            auto* set = static_cast<OrvaneDriverPlugInMessageSetProperty*>(m);
            // Server-level sets write the settings files; only the unit's own handlers here.
            if (set->GetSelector() != kbREvantPrivateProperty_AutoLaunchBrevant &&
                set->GetSelector() != kbREvantPrivateProperty_EnablePopUp)
                world.unit->SetProperty(set);
        }
    }
    return 0;
}
