// The registry of Registry.h: one map of entries under one mutex.
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace zarn::registry {

namespace {

// Keeps the entries in one process-wide map from handle to Entry, which both the publishing
// functions and the C-style calls work on under one mutex. An entry stays in the map while it is
// published or referenced. RemoveEntry ends the first hold and IOObjectRelease the second, and
// both then go through collectIfDead, which erases the entry once neither is left. Parents and
// children are linked by handle, so a link to an erased entry simply fails to look up.
struct Entry {
    std::string className;
    io_object_t parent = 0;
    std::vector<io_object_t> children;
    CFRef<CFMutableDictionaryRef> properties;
    bool published = true;
    uint64_t refs = 0;  // references handed out with IOObjectRetain / Get...Entry
};

struct State {
    std::mutex lock;
    std::map<io_object_t, Entry> entries;
    // The first entry gets 0x1001, the next 0x1002. 0 stays free to mean no parent or failure.
    io_object_t next = 0x1001;
};

State& state() {
    static auto* s = new State();  // never destroyed: entries may be released during exit
    return *s;
}

// With the lock held. Frees the entry when nothing keeps it; the caller releases `doomed`
// after unlocking (property values may be large).
void collectIfDead(State& s, io_object_t id, std::vector<CFRef<CFMutableDictionaryRef>>& doomed) {
    auto it = s.entries.find(id);
    // Both holds must be gone. An entry retained once survives RemoveEntry with refs at 1; the
    // later release brings refs to 0 and gets past this test.
    if (it == s.entries.end() || it->second.published || it->second.refs > 0) return;
    if (auto p = s.entries.find(it->second.parent); p != s.entries.end()) {
        auto& c = p->second.children;
        c.erase(std::remove(c.begin(), c.end(), id), c.end());
    }
    // Moved out first, because the erase would otherwise release the properties under the lock.
    doomed.push_back(std::move(it->second.properties));
    s.entries.erase(it);
}

// Call with the lock held. The pointer survives inserts of other entries, as std::map does not
// move its elements, but not the erase of this one.
Entry* find(State& s, io_object_t id) {
    auto it = s.entries.find(id);
    return it == s.entries.end() ? nullptr : &it->second;
}

}  // namespace

io_object_t CreateEntry(io_object_t parent, const std::string& className, CFDictionaryRef properties) {
    State& s = state();
    CFRef<CFMutableDictionaryRef> props(CFDictionaryCreateMutableCopy(nullptr, 0, properties));
    std::lock_guard<std::mutex> g(s.lock);
    if (parent) {
        Entry* p = find(s, parent);
        // A parent that is unpublished but still referenced is refused too: RemoveEntry has
        // already walked its subtree and would miss the new child.
        if (!p || !p->published) return 0;
    }
    const io_object_t id = s.next++;
    Entry e;
    e.className = className;
    e.parent = parent;
    e.properties = std::move(props);
    s.entries.emplace(id, std::move(e));
    if (parent) find(s, parent)->children.push_back(id);
    return id;
}

void RemoveEntry(io_object_t entry) {
    State& s = state();
    std::vector<CFRef<CFMutableDictionaryRef>> doomed;
    {
        std::lock_guard<std::mutex> g(s.lock);
        // Unpublish the subtree, then free what nobody holds, children first.
        std::vector<io_object_t> order;
        // For A with children B and C the walk yields A, C, B. A parent comes before its children,
        // so the reverse pass below frees B, C, then A.
        std::vector<io_object_t> stack{entry};
        while (!stack.empty()) {
            const io_object_t id = stack.back();
            stack.pop_back();
            Entry* e = find(s, id);
            if (!e || !e->published) continue;
            e->published = false;
            order.push_back(id);
            for (io_object_t c : e->children) stack.push_back(c);
        }
        // Freeing an entry edits its parent's child list, so it waits until the walk over those
        // lists is done.
        for (auto it = order.rbegin(); it != order.rend(); ++it) collectIfDead(s, *it, doomed);
    }
}

std::vector<io_object_t> Children(io_object_t entry) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    std::vector<io_object_t> out;
    // A removed child that is still referenced stays in the list until its last release, hence the
    // published check.
    if (Entry* e = find(s, entry))
        for (io_object_t c : e->children)
            if (Entry* ce = find(s, c); ce && ce->published) out.push_back(c);
    return out;
}

std::vector<io_object_t> FindEntries(const std::string& className) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    std::vector<io_object_t> out;
    // The map is sorted by handle and handles count up, which gives creation order.
    for (auto& [id, e] : s.entries)
        if (e.published && e.className == className) out.push_back(id);
    return out;
}

bool Exists(io_object_t entry) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return find(s, entry) != nullptr;
}

bool IsPublished(io_object_t entry) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    Entry* e = find(s, entry);
    return e && e->published;
}

}  // namespace zarn::registry

using namespace zarn::registry;

kern_return_t IOObjectRetain(io_object_t object) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    Entry* e = find(s, object);
    if (!e) return kBadArgument;
    ++e->refs;
    return kSuccess;
}

kern_return_t IOObjectRelease(io_object_t object) {
    State& s = state();
    // Declared before the lock guard and so destroyed after it, which releases the properties with
    // the mutex already unlocked.
    std::vector<zarn::CFRef<CFMutableDictionaryRef>> doomed;
    std::lock_guard<std::mutex> g(s.lock);
    Entry* e = find(s, object);
    if (!e) return kBadArgument;
    if (e->refs > 0) --e->refs;  // a release without a retain is tolerated
    collectIfDead(s, object, doomed);
    return kSuccess;
}

kern_return_t IOObjectGetClass(io_object_t object, io_name_t className) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    Entry* e = find(s, object);
    if (!e || !className) return kBadArgument;
    // className is really a pointer here, so the size comes from the type: 128 less one for the
    // NUL. A 200-character name is cut to 127.
    const size_t n = std::min(e->className.size(), sizeof(io_name_t) - 1);
    std::memcpy(className, e->className.data(), n);
    className[n] = '\0';
    return kSuccess;
}

Boolean IOObjectConformsTo(io_object_t object, const char* className) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    Entry* e = find(s, object);
    // Compares the exact name; an entry records no base classes.
    return e && className && e->className == className;
}

CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef, IOOptionBits) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    Entry* e = find(s, entry);
    if (!e || !key) return nullptr;
    // A deep copy: the caller may keep it while platform code changes the entry.
    return CFPropertyListCreateDeepCopy(nullptr, CFDictionaryGetValue(e->properties.get(), key),
                                        kCFPropertyListImmutable);
}

// The result is a deep copy with mutable containers, so the caller can edit it, nested levels
// included, without changing the entry.
kern_return_t IORegistryEntryCreateCFProperties(io_registry_entry_t entry, CFMutableDictionaryRef* properties,
                                                CFAllocatorRef, IOOptionBits) {
    if (!properties) return kBadArgument;
    *properties = nullptr;
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    Entry* e = find(s, entry);
    if (!e) return kBadArgument;
    *properties = static_cast<CFMutableDictionaryRef>(const_cast<void*>(
        CFPropertyListCreateDeepCopy(nullptr, e->properties.get(), kCFPropertyListMutableContainers)));
    return kSuccess;
}

kern_return_t IORegistryEntrySetCFProperty(io_registry_entry_t entry, CFStringRef key, CFTypeRef value) {
    if (!key || !value) return kBadArgument;
    zarn::CFRef<CFPropertyListRef> copy(CFPropertyListCreateDeepCopy(nullptr, value, kCFPropertyListImmutable));
    // Keeps the replaced value alive past the set below, which drops the dictionary's own
    // reference. It must stay declared before the lock guard to outlive it.
    zarn::CFRef<CFTypeRef> old;
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    Entry* e = find(s, entry);
    if (!e) return kBadArgument;
    old = zarn::CFRef<CFTypeRef>::retain(CFDictionaryGetValue(e->properties.get(), key));  // released after unlock
    CFDictionarySetValue(e->properties.get(), key, copy.get());
    return kSuccess;
}

kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry, const char*, io_registry_entry_t* parent) {
    if (!parent) return kBadArgument;
    *parent = 0;
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    Entry* e = find(s, entry);
    if (!e) return kBadArgument;
    // A top-level entry has parent 0, which is not in the map, and a freed parent is missing too;
    // both give kNotFound. A removed parent that is still referenced is returned.
    Entry* p = find(s, e->parent);
    if (!p) return kNotFound;
    ++p->refs;
    *parent = e->parent;
    return kSuccess;
}

kern_return_t IORegistryEntryGetChildEntry(io_registry_entry_t entry, const char*, io_registry_entry_t* child) {
    if (!child) return kBadArgument;
    *child = 0;
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    Entry* e = find(s, entry);
    if (!e) return kBadArgument;
    for (io_object_t c : e->children) {
        Entry* ce = find(s, c);
        if (ce && ce->published) {
            ++ce->refs;
            *child = c;
            return kSuccess;
        }
    }
    return kNotFound;
}
