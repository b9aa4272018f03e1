// A second process for the kit's multi-process tests.
//   listen <name>                   observes <name>, prints "ready", then "heard <name>" (exit 0)
//   update <plist> <prefix> <count>  sets keys <prefix>0 ... <prefix><count-1> one by one (exit 0)
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/PlistFile.h"
#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace zarn;
using namespace zarn::kit;

namespace {

int listen(const std::string& name) {
    bool heard = false;
    auto obs = DistributedNotificationCenter::defaultCenter().observe(name, [&](const std::string& n) {
        std::printf("heard %s\n", n.c_str());
        std::fflush(stdout);
        heard = true;
    });
    if (!obs) return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    RunLoop::main().runUntil([&] { return heard; }, std::chrono::seconds(60));
    return heard ? 0 : 3;
}

int update(const std::string& path, const std::string& prefix, int count) {
    for (int k = 0; k < count; ++k)
        if (PlistFile::updateKey(path, prefix + std::to_string(k), Value(-k)) != PlistFile::Status::Ok) return 4;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "listen") == 0) return listen(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "update") == 0) return update(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: %s listen <name> | update <plist> <prefix> <count>\n", argv[0]);
    return 64;
}
