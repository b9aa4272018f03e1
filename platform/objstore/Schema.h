// The object store's schema, defined in code: entities with typed attributes (model order),
// relationships with inverses and delete rules, and fetched lists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarn::kit {

class ManagedObject;

// Attribute type codes, as the model files number them.
enum class AttributeType : int32_t {
    Integer32 = 200,
    Integer64 = 300,
    Double = 500,
    Float = 600,
    String = 700,
    Boolean = 800,
    Binary = 1000,
};

struct AttributeDesc {
    std::string name;
    AttributeType type = AttributeType::String;
    bool optional = true;  // a required attribute that is nil fails the save (1560)
};

enum class DeleteRule { Nullify, Cascade };

struct RelationshipDesc {
    std::string name;
    std::string target;   // entity name
    bool toMany = false;
    std::string inverse;  // "" = none
    DeleteRule deleteRule = DeleteRule::Nullify;
};

// A list computed at every access: the target entity's objects for which fn(owner, candidate) is
// true, sorted ascending by `sortKey` ("" = "index", else "mixerIndex", when the target has such a
// key; otherwise in insertion order).
struct FetchedListDesc {
    std::string name;
    std::string target;
    std::function<bool(ManagedObject& owner, ManagedObject& candidate)> fn;
    std::string sortKey;
};

struct EntityDesc {
    std::string name;
    // Makes an instance (a ManagedObject subclass); empty = a plain ManagedObject.
    std::function<std::shared_ptr<ManagedObject>()> factory;
    std::vector<AttributeDesc> attributes;
    std::vector<RelationshipDesc> relationships;
    std::vector<FetchedListDesc> fetchedLists;
};

// One entity with its look-up tables.
class Entity {
public:
    explicit Entity(EntityDesc desc);
    const EntityDesc& desc() const { return m_desc; }
    const std::string& name() const { return m_desc.name; }
    const std::vector<AttributeDesc>& attributes() const { return m_desc.attributes; }
    const std::vector<RelationshipDesc>& relationships() const { return m_desc.relationships; }
    const std::vector<FetchedListDesc>& fetchedLists() const { return m_desc.fetchedLists; }
    // -1 when absent.
    int attributeIndex(std::string_view name) const;
    int relationshipIndex(std::string_view name) const;
    int fetchedListIndex(std::string_view name) const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    using Index = std::unordered_map<std::string, int, Hash, std::equal_to<>>;
    static int lookUp(const Index& index, std::string_view name);
    EntityDesc m_desc;
    Index m_attributes, m_relationships, m_fetchedLists;
};

// The entities of one model. A relationship whose target or inverse does not exist is a
// programming error: it is logged and left out.
class Schema {
public:
    explicit Schema(std::vector<EntityDesc> entities);
    const Entity* entity(std::string_view name) const;
    const std::vector<std::unique_ptr<Entity>>& entities() const { return m_entities; }

private:
    std::vector<std::unique_ptr<Entity>> m_entities;
};

}  // namespace zarn::kit
