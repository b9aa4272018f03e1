// The daemon's settings file as the server recalls it when a unit arrives and at start: the
// server's own keys, each unit's entry by its UID (channel names) and the object tree's entries.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "daemon/DeviceController.h"
#include "daemon/orvnDriverPlugInServer.h"
#include "platform/cf/CF.h"

namespace {

class FuzzServer : public orvnDriverPlugInServer {
public:
    FuzzServer()
        : orvnDriverPlugInServer(CFSTR("hubrunner"), CFSTR("/Library/Preferences/com.zarn.hubrunner.plist"),
                                 CFSTR("./hubrunnerConstants.plist")) {}
    bool configureDeviceMatching() override { return true; }
};

// A unit that takes its settings from the file (its entry: "FUZZUNIT").
class FuzzUnit : public DeviceController {
public:
    FuzzUnit() : DeviceController(7, orvnDriverPlugInServer::DaemonPID(), 4) {}
    bool HasAudioEngineName(const char*) override { return false; }
    bool SupportAutoLaunchBrevant() override { return false; }
    CFStringRef DeviceUIDCFStringRef() override { return zarn::cf::MakeString("FUZZUNIT"); }
};

struct World {
    FuzzServer* server;
    std::string root;
    std::string file;
    World() {
        const char* tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarn-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) abort();
        root = tmpl;
        setenv("ZARN_ROOT", root.c_str(), 1);
        server = new FuzzServer();
        (void)server->AddDeviceController(new FuzzUnit());  // no file yet: defaults
        file = server->settingsFilePath();
    }
    // The server and unit stay (they are process-wide); their folder goes at exit.
    ~World() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    {
        std::ofstream out(world.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    world.server->RecallServerSettings();
    (void)world.server->RecallSettings(nullptr);  // bad files are refused; only bounds matter here
    // An unreadable file is moved aside; the next input starts from no file.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(world.file).parent_path(), ec))
        if (e.path() != world.file) std::filesystem::remove(e.path(), ec);
    return 0;
}
