// Test helper process: watches the process's USB bus (ZARN_USB) and prints each arrival and
// removal of a unit as a line; exits 0 after the number of events given, 1 after 20 s.
#include <cstdio>
#include <cstdlib>

#include "platform/runloop/RunLoop.h"
#include "platform/usb/UsbBus.h"

using namespace zarn;
using namespace zarn::usb;

int main(int argc, char** argv) {
    int left = argc > 1 ? std::atoi(argv[1]) : 1;
    RunLoop loop;
    auto print = [&](const char* what, const UsbDeviceRef& d) {
        std::printf("%s %x %s\n", what, d->locationId(), d->serialNumber().c_str());
        std::fflush(stdout);
        if (--left <= 0) loop.stop();
    };
    const auto id = processUsbBus().watch(loop, UsbMatch{0x0B0F, std::nullopt}, [&](const UsbDeviceRef& d) { print("arrival", d); },
                          [&](const UsbDeviceRef& d) { print("removal", d); });
    const bool done = loop.runFor(std::chrono::seconds(20));
    processUsbBus().unwatch(id);
    return done ? 0 : 1;
}
