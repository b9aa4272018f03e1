// Schema and Entity: name look-ups and the consistency check of relationships.
#include "platform/objstore/Schema.h"

#include "platform/foundation/Log.h"

namespace zarn::kit {

// The tables are built from m_desc, because the parameter has already been moved out. They hold
// positions in the descriptor's vectors, so those vectors must keep their order for the life of
// the Entity.
Entity::Entity(EntityDesc desc) : m_desc(std::move(desc)) {
    // emplace does not overwrite, so of two attributes with one name the first keeps the entry:
    // "a", "b", "a" gives a=0 and b=1.
    for (size_t i = 0; i < m_desc.attributes.size(); ++i) m_attributes.emplace(m_desc.attributes[i].name, int(i));
    for (size_t i = 0; i < m_desc.relationships.size(); ++i)
        m_relationships.emplace(m_desc.relationships[i].name, int(i));
    for (size_t i = 0; i < m_desc.fetchedLists.size(); ++i) m_fetchedLists.emplace(m_desc.fetchedLists[i].name, int(i));
}

int Entity::lookUp(const Index& index, std::string_view name) {
    // Hash and equal_to<> are transparent, so the string_view is looked up directly, with no
    // temporary std::string.
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

int Entity::attributeIndex(std::string_view name) const { return lookUp(m_attributes, name); }
int Entity::relationshipIndex(std::string_view name) const { return lookUp(m_relationships, name); }
int Entity::fetchedListIndex(std::string_view name) const { return lookUp(m_fetchedLists, name); }

Schema::Schema(std::vector<EntityDesc> entities) {
    // A relationship must name an existing target, and its inverse (when named) must point back.
    auto find = [&](const std::string& name) -> const EntityDesc* {
        // A linear scan over the descriptors, where the first entity of a repeated name wins.
        for (const EntityDesc& e : entities)
            if (e.name == name) return &e;
        return nullptr;
    };
    for (EntityDesc& e : entities) {
        std::vector<RelationshipDesc> kept;
        for (RelationshipDesc& r : e.relationships) {
            const EntityDesc* target = find(r.target);
            bool ok = target != nullptr;
            if (ok && !r.inverse.empty()) {
                ok = false;
                for (const RelationshipDesc& back : target->relationships)
                    if (back.name == r.inverse && back.target == e.name && back.inverse == r.name) ok = true;
            }
            if (ok)
                kept.push_back(std::move(r));
            else
                Log::line("Object store schema: relationship " + e.name + "." + r.name +
                          " has no valid target or inverse; left out");
        }
        e.relationships = std::move(kept);
    }
    // This must follow the checks, since find reads the descriptors that are moved out here. Each
    // Entity has its own allocation, so its address stays put while the vector grows.
    for (EntityDesc& e : entities) m_entities.push_back(std::make_unique<Entity>(std::move(e)));
}

const Entity* Schema::entity(std::string_view name) const {
    // The pointer returned belongs to the Schema and lasts as long as it does.
    for (const auto& e : m_entities)
        if (e->name() == name) return e.get();
    return nullptr;
}

}  // namespace zarn::kit
