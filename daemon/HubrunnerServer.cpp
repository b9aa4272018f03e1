// The daemon's server without USB matching.
#include "daemon/HubrunnerServer.h"

#include "daemon/DaemonLog.h"

// Builds the daemon's server under a fixed name and property-list paths, hands it out as one
// shared instance, and reports device matching as successful without looking for a unit.
HubrunnerServer::HubrunnerServer()
    : orvnDriverPlugInServer(CFSTR("hubrunner"), CFSTR("/Library/Preferences/com.zarn.hubrunner.plist"),
                             CFSTR("./hubrunnerConstants.plist")) {}

orvnDriverPlugInServer* HubrunnerServer::instance() {
    static HubrunnerServer* s_Instance = nullptr;
    std::lock_guard<std::mutex> lock(m_initLock);
    // Tested under the lock, so two threads making the first call cannot each create a server.
    if (!s_Instance) s_Instance = new HubrunnerServer();
    return s_Instance;
}

bool HubrunnerServer::configureDeviceMatching() {
    ORV_DEBUG("OrvaneDaemon: USBDeviceServer::configureDeviceMatching\n");
    return true;
}
