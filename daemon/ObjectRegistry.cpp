// The object tree's registry: IDs handed out in order, skipping 0.
#include "daemon/ObjectRegistry.h"

namespace {
// Keeps one process-wide map from ID to object, with the counter for new IDs, behind a single
// recursive lock. Objects are listed as plain pointers and not owned, so each must be removed
// before it goes.
std::recursive_mutex g_RegistryMutex;
std::map<UInt32, DaemonDeviceController*> g_Objects;
UInt32 g_NextID = 0xA0000079u;
}  // namespace

UInt32 ObjectRegistry::Add(DaemonDeviceController* object) {
    std::lock_guard<std::recursive_mutex> lock(g_RegistryMutex);
    const UInt32 id = g_NextID++;
    // After 0xFFFFFFFF the counter wraps to 0 and is moved on to 1.
    if (g_NextID == 0) g_NextID = 1;
    g_Objects[id] = object;
    return id;
}

void ObjectRegistry::Remove(UInt32 id) {
    std::lock_guard<std::recursive_mutex> lock(g_RegistryMutex);
    g_Objects.erase(id);
}

DaemonDeviceController* ObjectRegistry::Find(UInt32 id) {
    // Released on return; a caller that needs the object to stay listed takes Hold() first.
    std::lock_guard<std::recursive_mutex> lock(g_RegistryMutex);
    auto it = g_Objects.find(id);
    return it == g_Objects.end() ? nullptr : it->second;
}

std::unique_lock<std::recursive_mutex> ObjectRegistry::Hold() {
    return std::unique_lock<std::recursive_mutex>(g_RegistryMutex);
}

const std::map<UInt32, DaemonDeviceController*>& ObjectRegistry::Objects() { return g_Objects; }

void ObjectRegistry::SetNextID(UInt32 id) {
    std::lock_guard<std::recursive_mutex> lock(g_RegistryMutex);
    g_NextID = id;
}
