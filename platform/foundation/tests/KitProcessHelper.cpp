// A second process for the kit's multi-process tests.
//   listen <name>   observes <name>, prints "ready", then "heard <name>" when it arrives (exit 0)
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "listen") == 0) return listen(argv[2]);
    std::fprintf(stderr, "usage: %s listen <name>\n", argv[0]);
    return 64;
}
