// The daemon's settings file as the server recalls it when a unit arrives and at start: the
// server's own keys, each unit's entry by its UID (channel names) and the object tree's entries.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "daemon/tests/fuzz/FuzzDaemon.h"

namespace {

struct World {
    fuzzdaemon::FuzzRoot root;
    // The server and unit stay (they are process-wide); their folder goes at exit.
    fuzzdaemon::FuzzServer* server = new fuzzdaemon::FuzzServer(false);
    std::string file;
    World() {
        // A unit that takes its settings from the file (its entry: "FUZZUNIT"); no file yet: defaults.
        (void)server->AddDeviceController(new fuzzdaemon::FuzzUnit(server, "FUZZUNIT"));
        file = server->settingsFilePath();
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
