// One loaded driver plug-in: its dlopen handle and its eight entry points.
#pragma once

#include "platform/hal/AudioDriverPlugIn.h"

#include <memory>
#include <string>

namespace zarn::hal {

// Immutable after load(); the entry points may be called from any thread. The destructor
// dlcloses the module: the owner keeps it until no call can be running.
class DriverPlugIn {
public:
    // Opens `path` with RTLD_NOW | RTLD_LOCAL and resolves the eight entry points by name. Null,
    // with the reason in `error`, when the file cannot be opened or any entry point is missing.
    static std::shared_ptr<DriverPlugIn> load(const std::string& path, std::string& error);
    ~DriverPlugIn();
    DriverPlugIn(const DriverPlugIn&) = delete;
    DriverPlugIn& operator=(const DriverPlugIn&) = delete;

    const std::string& path() const { return m_Path; }

    AudioDriverPlugInOpenProc open = nullptr;
    AudioDriverPlugInCloseProc close = nullptr;
    AudioDriverPlugInDeviceGetPropertyInfoProc deviceGetPropertyInfo = nullptr;
    AudioDriverPlugInDeviceGetPropertyProc deviceGetProperty = nullptr;
    AudioDriverPlugInDeviceSetPropertyProc deviceSetProperty = nullptr;
    AudioDriverPlugInStreamGetPropertyInfoProc streamGetPropertyInfo = nullptr;
    AudioDriverPlugInStreamGetPropertyProc streamGetProperty = nullptr;
    AudioDriverPlugInStreamSetPropertyProc streamSetProperty = nullptr;

private:
    DriverPlugIn() = default;
    std::string m_Path;
    void* m_Handle = nullptr;
};

// The plug-in path a unit's devices use: $ZARN_HALGATE when set, else "halgate.so" in the folder
// of the library holding the HAL host.
std::string defaultPlugInPath();

}  // namespace zarn::hal
