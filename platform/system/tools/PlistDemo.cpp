// Shows the platform base at work: maps the daemon's settings path, writes a settings-like
// property list there atomically, reads it back and prints it; then runs the main loop until a
// timer stops it. It runs only with ZARN_ROOT set, so everything stays under that folder: without
// it the path would be a real installation's settings file.
#include "platform/cf/PropertyList.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

using namespace zarn;

int main() {
    const char* root = std::getenv("ZARN_ROOT");
    if (!root || !*root) {
        std::fprintf(stderr, "plistdemo: refusing to run without ZARN_ROOT (it would overwrite the installed settings file)\n");
        return 2;
    }
    const std::string path = paths::Map("/Library/Preferences/com.zarn.hubrunner.plist");
    std::printf("settings file: %s\n", path.c_str());

    CFRef<CFMutableDictionaryRef> settings(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFRef<CFMutableDictionaryRef> version(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    cf::SetInt32(version.get(), "MAJOR", 1);
    cf::SetInt32(version.get(), "MINOR", 22);
    cf::SetInt32(version.get(), "BUILD", 28);
    CFDictionarySetValue(settings.get(), CFSTR("DAEMON_VERSION"), version.get());
    cf::SetString(settings.get(), "DAEMON_VERSION_STRING", "v1.22.28");
    cf::SetBool(settings.get(), "DTPOPEN", true);
    cf::SetInt32(settings.get(), "OutputReferenceLevel1", -10);
    cf::SetDouble(settings.get(), "OutputTrim1", -3.5);

    std::string error;
    if (!plist::WriteFileAtomically(path, settings.get(), &error)) {
        std::fprintf(stderr, "write failed: %s\n", error.c_str());
        return 1;
    }
    plist::ReadStatus status;
    CFRef<CFDictionaryRef> back(plist::ReadDictionaryFile(path, &error, &status));
    if (!back) {
        std::fprintf(stderr, "read failed (%s): %s\n", plist::ToString(status), error.c_str());
        return 1;
    }
    std::printf("\nthe file:\n");
    std::ifstream in(path);
    std::cout << in.rdbuf();
    std::printf("\nread back (%s), equal to what was written: %s\n%s\n", plist::ToString(status),
                CFEqual(back.get(), settings.get()) ? "yes" : "NO", cf::Describe(back.get()).c_str());

    int32_t level = 0;
    CFNumberGetValue(cf::GetNumber(back.get(), "OutputReferenceLevel1"), kCFNumberSInt32Type, &level);
    std::printf("OutputReferenceLevel1 reads back signed: %d\n", level);

    RunLoop& loop = RunLoop::main();
    int ticks = 0;
    loop.addTimer(RunLoop::Millis(50), true, [&] {
        if (++ticks == 3) loop.stop();
    });
    loop.run();
    std::printf("main loop ran %d timer ticks and stopped\n", ticks);
    return CFEqual(back.get(), settings.get()) && level == -10 ? 0 : 1;
}
