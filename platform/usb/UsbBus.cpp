// Chooses the process's USB bus.
#include "platform/usb/UsbBus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/usb/LibusbBus.h"
#include "platform/usb/SimClientBus.h"

namespace zarn::usb {

namespace {

// Gives the process one USB bus through a single accessor: an installed bus wins, else a default
// is built on first use from the environment. One mutex guards both pointers, so concurrent first
// calls build one bus. Installing leaves the default alone, so passing null returns to it.
std::mutex g_Mutex;
std::shared_ptr<UsbBus> g_Installed;

// Destroyed at exit, after everything created later (watchers' loops are made first).
std::shared_ptr<UsbBus>& defaultBus() {
    static std::shared_ptr<UsbBus> bus;
    return bus;
}

}  // namespace

std::shared_ptr<UsbBus> makeUsbBus() {
    const char* env = std::getenv("ZARN_USB");
    // Only the text after the prefix is handed on: "sim:a.sock" gives "a.sock".
    if (env && std::strncmp(env, "sim:", 4) == 0) return std::make_shared<SimClientBus>(env + 4);
    if (env && *env && std::strcmp(env, "libusb") != 0)
        std::fprintf(stderr, "ZARN_USB=\"%s\" not understood (sim:<socket> or libusb); using libusb\n", env);
    return std::make_shared<LibusbBus>();
}

UsbBus& processUsbBus() {
    std::lock_guard lk(g_Mutex);
    if (g_Installed) return *g_Installed;
    auto& bus = defaultBus();
    if (!bus) bus = makeUsbBus();
    return *bus;
}

void setProcessUsbBus(std::shared_ptr<UsbBus> bus) {
    std::lock_guard lk(g_Mutex);
    g_Installed = std::move(bus);
}

}  // namespace zarn::usb
