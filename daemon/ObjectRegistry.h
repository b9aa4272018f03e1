// The published objects of the daemon-side object tree under their IDs. The tree's nodes enter it
// as they are made and leave it as they go; a controller routes a request that names an object
// by its ID through it, without knowing the tree's classes.
#pragma once

#include <map>
#include <mutex>

#include "platform/cf/CF.h"

class DaemonDeviceController;

// Any thread: the registry takes its own (recursive) lock, which a caller walking the objects
// holds through Hold().
class ObjectRegistry {
public:
    // Lists the object under the next ID (never 0) and returns that ID.
    static UInt32 Add(DaemonDeviceController* object);
    static void Remove(UInt32 id);
    // The object listed under that ID, or null.
    static DaemonDeviceController* Find(UInt32 id);
    // Every listed object by ID; only while the caller holds the registry.
    [[nodiscard]] static std::unique_lock<std::recursive_mutex> Hold();
    static const std::map<UInt32, DaemonDeviceController*>& Objects();
    // The next ID handed out (tests start from a known counter).
    static void SetNextID(UInt32 id);
};
