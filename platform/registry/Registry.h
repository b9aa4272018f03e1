// The process-wide registry of hardware entries: numbered entries with a class name, a parent,
// children and CF properties. Platform code (the HAL host, the USB layer) publishes entries; the
// system's code reads them through the C-style calls below.
//
// Lifetime: an entry lives while it is published or while someone holds a reference
// (IOObjectRetain). A release without a matching retain is tolerated: it never frees an entry
// that is still published, and a release of an unknown or freed handle does nothing but return
// an error. Handles are never reused. All calls are thread-safe.
#pragma once

#include "platform/cf/CF.h"

#include <cstdint>
#include <string>
#include <vector>

typedef uint32_t io_object_t;
typedef io_object_t io_registry_entry_t;
typedef io_object_t io_service_t;
typedef int32_t kern_return_t;
typedef uint32_t IOOptionBits;
typedef char io_name_t[128];

#define kIOServicePlane "IOService"

namespace zarn::registry {
inline constexpr kern_return_t kSuccess = 0;
inline constexpr kern_return_t kBadArgument = int32_t(0xE00002C2);  // unknown or freed handle
inline constexpr kern_return_t kNotFound = int32_t(0xE00002F0);     // no parent or child
}  // namespace zarn::registry

kern_return_t IOObjectRetain(io_object_t object);
kern_return_t IOObjectRelease(io_object_t object);
// The entry's class name into `className` (NUL-terminated, cut to fit).
[[nodiscard]] kern_return_t IOObjectGetClass(io_object_t object, io_name_t className);
Boolean IOObjectConformsTo(io_object_t object, const char* className);

// A copy of one property (caller releases), or NULL when the entry or the key is unknown.
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);
// A new mutable dictionary of all properties (caller releases).
[[nodiscard]] kern_return_t IORegistryEntryCreateCFProperties(io_registry_entry_t entry, CFMutableDictionaryRef* properties,
                                                CFAllocatorRef allocator, IOOptionBits options);
[[nodiscard]] kern_return_t IORegistryEntrySetCFProperty(io_registry_entry_t entry, CFStringRef key, CFTypeRef value);
// The parent / first child, retained for the caller (release with IOObjectRelease). `plane` is
// accepted for the one plane there is.
[[nodiscard]] kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry, const char* plane, io_registry_entry_t* parent);
[[nodiscard]] kern_return_t IORegistryEntryGetChildEntry(io_registry_entry_t entry, const char* plane, io_registry_entry_t* child);

namespace zarn::registry {

// Publishes a new entry under `parent` (0 for the top level) with a copy of `properties` (may be
// NULL). The registry holds it until RemoveEntry; the caller gets no reference. Returns 0 when the
// parent is given but unknown.
io_object_t CreateEntry(io_object_t parent, const std::string& className, CFDictionaryRef properties);
// Unpublishes the entry and its children. Each is freed now, or at the release of its last
// reference.
void RemoveEntry(io_object_t entry);
// The published children, in creation order (borrowed handles).
std::vector<io_object_t> Children(io_object_t entry);
// Published entries of a class, in creation order (borrowed handles).
std::vector<io_object_t> FindEntries(const std::string& className);
// True while the handle names an entry (published or still referenced).
[[nodiscard]] bool Exists(io_object_t entry);
[[nodiscard]] bool IsPublished(io_object_t entry);

}  // namespace zarn::registry
