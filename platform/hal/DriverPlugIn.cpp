/*
 * Loads a driver plug-in from a shared object and finds the file to load when none is named.
 * Loading either yields an object with all eight entry points filled in or nothing plus a reason.
 * The object owns the library handle, so its function pointers are valid only while a shared
 * pointer to it is held.
 */
#include "platform/hal/DriverPlugIn.h"

#include <dlfcn.h>

#include <cstdlib>

namespace zarn::hal {

namespace {
template <typename Fn>
bool resolve(void* handle, const char* name, Fn& out, std::string& error) {
    dlerror();
    void* sym = dlsym(handle, name);
    if (!sym) {
        error = std::string("missing entry point ") + name;
        return false;
    }
    out = reinterpret_cast<Fn>(sym);
    return true;
}
}  // namespace

std::shared_ptr<DriverPlugIn> DriverPlugIn::load(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved symbols fail here rather than in a later call. RTLD_LOCAL keeps
    // the entry point names out of the global scope.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : ("cannot open " + path);
        return nullptr;
    }
    std::shared_ptr<DriverPlugIn> p(new DriverPlugIn());
    p->m_Path = path;
    // Stored before the lookups, so an early return still closes the library.
    p->m_Handle = handle;
    const bool ok = resolve(handle, "AudioDriverPlugInOpen", p->open, error) &&
                    resolve(handle, "AudioDriverPlugInClose", p->close, error) &&
                    resolve(handle, "AudioDriverPlugInDeviceGetPropertyInfo", p->deviceGetPropertyInfo, error) &&
                    resolve(handle, "AudioDriverPlugInDeviceGetProperty", p->deviceGetProperty, error) &&
                    resolve(handle, "AudioDriverPlugInDeviceSetProperty", p->deviceSetProperty, error) &&
                    resolve(handle, "AudioDriverPlugInStreamGetPropertyInfo", p->streamGetPropertyInfo, error) &&
                    resolve(handle, "AudioDriverPlugInStreamGetProperty", p->streamGetProperty, error) &&
                    resolve(handle, "AudioDriverPlugInStreamSetProperty", p->streamSetProperty, error);
    if (!ok) return nullptr;   // the destructor closes the handle
    return p;
}

DriverPlugIn::~DriverPlugIn() {
    if (m_Handle) dlclose(m_Handle);
}

std::string defaultPlugInPath() {
    if (const char* env = std::getenv("ZARN_HALGATE"); env && *env) return env;
    Dl_info info{};
    // Its address lies in this library, which lets dladdr name the file: "/opt/a/libx.so" gives
    // "/opt/a/halgate.so", and a bare "libx.so" gives "./halgate.so".
    static const int anchor = 0;
    if (dladdr(&anchor, &info) && info.dli_fname) {
        std::string lib = info.dli_fname;
        const auto slash = lib.rfind('/');
        return (slash == std::string::npos ? std::string(".") : lib.substr(0, slash)) + "/halgate.so";
    }
    return "halgate.so";
}

}  // namespace zarn::hal
