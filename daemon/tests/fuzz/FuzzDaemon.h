// A daemon server and a unit for the fuzz targets, under a temporary ZARN_ROOT that goes at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "daemon/DeviceController.h"
#include "daemon/orvnDriverPlugInServer.h"
#include "platform/cf/CF.h"

namespace fuzzdaemon {

class FuzzServer : public orvnDriverPlugInServer {
public:
    // `shuttingDown`: no registration waits for a unit.
    explicit FuzzServer(bool shuttingDown)
        : orvnDriverPlugInServer(CFSTR("hubrunner"), CFSTR("/Library/Preferences/com.zarn.hubrunner.plist"),
                                 CFSTR("./hubrunnerConstants.plist")) {
        if (shuttingDown) ms_fShuttingDown = true;
    }
    bool configureDeviceMatching() override { return true; }
};

// A unit with the given UID (its entry in the settings file), or none when `uid` is null.
class FuzzUnit : public DeviceController {
public:
    FuzzUnit(ServerServices* services, const char* uid)
        : DeviceController(7, orvnDriverPlugInServer::DaemonPID(), 4, services), m_UID(uid) {}
    bool HasAudioEngineName(const char*) override { return false; }
    bool SupportAutoLaunchBrevant() override { return false; }
    CFStringRef DeviceUIDCFStringRef() override { return m_UID ? zarn::cf::MakeString(m_UID) : nullptr; }

private:
    const char* m_UID;
};

// A fresh folder under $TMPDIR (or /tmp) as ZARN_ROOT; removed with everything in it on destruction.
struct FuzzRoot {
    std::string path;
    FuzzRoot() {
        const char* tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarn-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) abort();
        path = tmpl;
        setenv("ZARN_ROOT", path.c_str(), 1);
    }
    ~FuzzRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    FuzzRoot(const FuzzRoot&) = delete;
    FuzzRoot& operator=(const FuzzRoot&) = delete;
};

}  // namespace fuzzdaemon
