// hubrunner: the daemon that owns the attached units and serves their clients.
#include "daemon/DaemonStartup.h"
#include "daemon/USBDeviceServer.h"

int main(int argc, char** argv) {
    SetPlugInServerFactory(&USBDeviceServer::createInstance);
    return hubrunnerMain(argc, argv);
}
