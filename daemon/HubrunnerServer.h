// The daemon's server until the USB device server takes its place: the server controller with
// the daemon's name and files, whose device matching finds no unit.
#pragma once

#include "daemon/orvnDriverPlugInServer.h"

class HubrunnerServer : public orvnDriverPlugInServer {
public:
    // The singleton, created under the server's initialisation lock on first call.
    static orvnDriverPlugInServer* instance();
    bool configureDeviceMatching() override;

private:
    HubrunnerServer();
};
