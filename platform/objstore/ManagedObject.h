// ManagedObject: an Object whose attributes and relationships live in the object store. Its keys
// come first in key-value coding; setting one notifies observers after attributeEdited.
//
// Main thread only (as every Object). A deleted object keeps its last values readable, drops
// writes with a log line, has no observers and fails every ObjectHandle.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/objstore/Schema.h"

#include <memory>
#include <string>
#include <vector>

namespace zarn::kit {

class Context;

class ManagedObject : public Object {
public:
    ManagedObject();
    ~ManagedObject() override;

    const Entity& entity() const { return *m_entity; }
    // Null once the context is gone.
    Context* context() const { return m_context; }
    // The identity written to the store file.
    const std::string& objectID() const { return m_id; }

    // Stored values without notifications.
    Value primitiveValueForKey(std::string_view key) const;
    void setPrimitiveValue(std::string_view key, const Value& value);

    // Relationships (inverses are kept in step; each change notifies both sides).
    std::vector<std::shared_ptr<ManagedObject>> relatedObjects(std::string_view relationship) const;
    std::shared_ptr<ManagedObject> relatedObject(std::string_view relationship) const;
    void addObject(std::string_view toManyRelationship, const std::shared_ptr<ManagedObject>& object);
    void removeObject(std::string_view toManyRelationship, const std::shared_ptr<ManagedObject>& object);
    // The fetched list computed now (empty for an unknown name).
    std::vector<std::shared_ptr<ManagedObject>> fetchedList(std::string_view name);

    // Hooks.
    virtual void awakeFromInsert() {}
    virtual void prepareForDeletion() {}
    virtual void willTurnIntoFault() {}
    virtual void didTurnIntoFault() {}
    // An attribute was set (before any observer hears of it); a nil value is given as Null.
    virtual void attributeEdited(std::string_view key, const Value& newValue);
    // Once per process for each class, before its first instance is inserted or loaded.
    virtual void initializeClass() {}

protected:
    bool storedValueForKey(std::string_view key, Value& out) override;
    bool isStoredKey(std::string_view key) override;
    void setStoredValueForKey(std::string_view key, const Value& value) override;
    void keyDidChange(std::string_view key) override;

private:
    friend class Context;
    friend struct StoreAccess;
    struct Slot {
        std::weak_ptr<ManagedObject> one;
        std::vector<std::weak_ptr<ManagedObject>> many;
    };

    std::shared_ptr<ManagedObject> self();
    void becomeDeleted() { markDeleted(); }
    bool refuseIfDeleted(std::string_view what, std::string_view key) const;
    Value relationshipValue(int index) const;
    void setRelationship(int index, const Value& value);
    // The raw side of one end of a relationship, with notifications of that key.
    void linkRaw(int index, const std::shared_ptr<ManagedObject>& other);
    void unlinkRaw(int index, const ManagedObject* other);
    void attachInverse(const RelationshipDesc& r, const std::shared_ptr<ManagedObject>& target);
    void detachInverse(const RelationshipDesc& r, ManagedObject* target);

    const Entity* m_entity = nullptr;
    Context* m_context = nullptr;
    std::string m_id;
    int m_storeIndex = -1;  // -1: not yet saved (goes to the first store)
    bool m_deleting = false;
    std::vector<Value> m_attributes;
    std::vector<Slot> m_relationships;
};

}  // namespace zarn::kit
