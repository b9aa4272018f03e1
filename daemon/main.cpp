// hubrunner: the daemon that owns the attached units and serves their clients.
#include "daemon/DaemonStartup.h"
#include "daemon/HubrunnerServer.h"

int main(int argc, char** argv) {
    SetPlugInServerFactory(&HubrunnerServer::instance);
    return hubrunnerMain(argc, argv);
}
