// Context: the object graph of one model. Inserts, deletes (with cascade and nullify), fetches,
// and saves to XML property-list store files, each object to the store it came from.
//
// Main thread only. The context holds every live object; a deleted object leaves it at once (it
// stays valid for whoever still holds it, inert). Destroying the context turns every object into a
// fault (willTurnIntoFault/didTurnIntoFault) and leaves them inert.
#pragma once

#include "platform/objstore/ManagedObject.h"
#include "platform/objstore/Schema.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarn::kit {

enum class StoreStatus {
    Ok,          // read and loaded
    Missing,     // no file: a new, empty store
    Empty,       // a file of no bytes: a new, empty store
    Unreadable,  // the file exists but cannot be read
    Malformed,   // not a store file this version reads
};
const char* ToString(StoreStatus status);

struct AddStoreResult {
    StoreStatus status = StoreStatus::Ok;
    bool added = false;  // Ok, Missing and Empty add the store; the others add nothing
    std::string error;   // one line, when not Ok
};

struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

struct FetchRequest {
    std::string entity;
    // Optional filter: only objects it accepts are fetched.
    std::function<bool(ManagedObject&)> filter;
    std::vector<SortDescriptor> sort;
};

struct FetchResult {
    bool ok = true;
    std::string error;  // description, when not ok
    std::vector<std::shared_ptr<ManagedObject>> objects;
};

// A failed save. Codes: 512 (a store file could not be written; the description carries the
// system's error text), 1560 (validation: one detail per nil required attribute).
struct SaveError {
    int code = 0;
    std::string description;
    std::vector<std::string> details;
};

class Context {
public:
    explicit Context(std::shared_ptr<const Schema> schema);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const Schema& schema() const { return *m_schema; }

    // A new object of the entity (its factory's class): awakeFromInsert has run. Null (with a log
    // line) for an unknown entity.
    std::shared_ptr<ManagedObject> insert(std::string_view entity);
    template <typename T>
    std::shared_ptr<T> insertAs(std::string_view entity) {
        return std::dynamic_pointer_cast<T>(insert(entity));
    }

    // prepareForDeletion, cascade, nullify the inverses, willTurnIntoFault, invalidate and mark
    // deleted, didTurnIntoFault; then the object leaves the context. Deleting again does nothing.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    // The non-deleted objects of exactly that entity, in insertion (file) order unless sorted.
    FetchResult fetch(const FetchRequest& request);

    // Adds a store file. Absent or empty: a new store (written at the next save); a store file is
    // loaded whole or not at all. `path` is where the store is saved.
    AddStoreResult addStore(const std::string& path);
    // The same with the file's bytes already read (restore, the fuzz target).
    AddStoreResult addStoreFromData(const std::string& path, std::string_view data);
    const std::vector<std::string>& storePaths() const { return m_stores; }

    // Validates, then writes each store file atomically (objects to the store they came from,
    // new ones to the first store). Nothing is written when validation fails. nullopt = saved.
    [[nodiscard]] std::optional<SaveError> save();
    bool hasChanges() const { return m_dirty; }

    // Every live object, in insertion order (tests, debugging).
    std::vector<std::shared_ptr<ManagedObject>> registeredObjects() const;

private:
    friend class ManagedObject;
    void markDirty() { m_dirty = true; }
    std::string newObjectID();
    void registerObject(const std::shared_ptr<ManagedObject>& o);
    void deleteOne(const std::shared_ptr<ManagedObject>& o);
    CFRef<CFTypeRef> serialize(int storeIndex) const;

    std::shared_ptr<const Schema> m_schema;
    std::vector<std::string> m_stores;
    // Live objects per entity, in insertion order.
    std::unordered_map<const Entity*, std::vector<std::shared_ptr<ManagedObject>>> m_byEntity;
    std::vector<std::shared_ptr<ManagedObject>> m_all;
    std::string m_idPrefix;
    uint64_t m_nextID = 1;
    bool m_dirty = false;
};

}  // namespace zarn::kit
