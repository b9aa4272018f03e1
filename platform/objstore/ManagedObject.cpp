// ManagedObject: stored attributes, relationships with inverses, fetched lists.
#include "platform/objstore/ManagedObject.h"

#include "platform/foundation/Log.h"
#include "platform/objstore/Context.h"

#include <algorithm>

namespace zarn::kit {

namespace {
// One shared entity built from an empty description. It is allocated once and not freed, so a
// pointer to it stays valid until the process ends, even for objects destroyed during static
// destruction.
const Entity& placeholderEntity() {
    static const Entity* e = new Entity(EntityDesc{});
    return *e;
}
}  // namespace

// Starting on the placeholder keeps m_entity non-null, so the key lookups below can use it without
// a check, even on an object that has no entity of its own yet.
ManagedObject::ManagedObject() : m_entity(&placeholderEntity()) {}

ManagedObject::~ManagedObject() = default;

// Null when no shared_ptr owns this object, for instance while its constructor or destructor runs.
std::shared_ptr<ManagedObject> ManagedObject::self() {
    return std::static_pointer_cast<ManagedObject>(weak_from_this().lock());
}

// True means the object is deleted, the drop has been logged and the caller must return without
// changing anything.
bool ManagedObject::refuseIfDeleted(std::string_view what, std::string_view key) const {
    if (!isDeleted()) return false;
    Log::line("Dropped " + std::string(what) + " of '" + std::string(key) + "' on a deleted " + className());
    return true;
}

// ---- key-value coding hooks ----------------------------------------------------------------------

bool ManagedObject::storedValueForKey(std::string_view key, Value& out) {
    // Attributes are tried before relationships, and relationships before fetched lists; the
    // setters keep the first two in the same order, so a key reads and writes the same slot.
    if (int i = m_entity->attributeIndex(key); i >= 0) {
        out = m_attributes[size_t(i)];
        return true;
    }
    if (int i = m_entity->relationshipIndex(key); i >= 0) {
        out = relationshipValue(i);
        return true;
    }
    // A fetched list is computed again on each read and has no slot of its own.
    if (int i = m_entity->fetchedListIndex(key); i >= 0) {
        Value::Array a;
        for (auto& o : fetchedList(key)) a.push_back(Value(o));
        out = Value(std::move(a));
        return true;
    }
    return false;
}

// Fetched lists are left out: they can be read by key, but setStoredValueForKey has nowhere to put
// a value for them.
bool ManagedObject::isStoredKey(std::string_view key) {
    return m_entity->attributeIndex(key) >= 0 || m_entity->relationshipIndex(key) >= 0;
}

void ManagedObject::setStoredValueForKey(std::string_view key, const Value& value) {
    if (int i = m_entity->attributeIndex(key); i >= 0) {
        // Null is stored as nil, so an absent attribute has a single stored form. keyDidChange
        // turns it back into Null for the hook.
        m_attributes[size_t(i)] = value.isNull() ? Value() : value;
        if (m_context) m_context->markDirty();
        return;
    }
    if (int i = m_entity->relationshipIndex(key); i >= 0) setRelationship(i, value);
}

// Passes attribute changes on to attributeEdited. Relationship keys have no attribute index and
// stop here, as does any change on a deleted object.
void ManagedObject::keyDidChange(std::string_view key) {
    int i = m_entity->attributeIndex(key);
    if (i < 0 || isDeleted()) return;
    const Value& v = m_attributes[size_t(i)];
    attributeEdited(key, v.isNil() ? Value::null() : v);
}

void ManagedObject::attributeEdited(std::string_view, const Value&) {}

Value ManagedObject::primitiveValueForKey(std::string_view key) const {
    if (int i = m_entity->attributeIndex(key); i >= 0) return m_attributes[size_t(i)];
    if (int i = m_entity->relationshipIndex(key); i >= 0) return relationshipValue(i);
    return {};
}

// Writes the slot directly, without a ChangeScope or attributeEdited, but still marks the context
// changed. Only attributes are written; a relationship key falls through untouched, because
// setting one must also update its inverse.
void ManagedObject::setPrimitiveValue(std::string_view key, const Value& value) {
    if (refuseIfDeleted("a change", key)) return;
    if (int i = m_entity->attributeIndex(key); i >= 0) {
        m_attributes[size_t(i)] = value.isNull() ? Value() : value;
        if (m_context) m_context->markDirty();
    }
}

// ---- relationships ---------------------------------------------------------------------------------

Value ManagedObject::relationshipValue(int index) const {
    // The index must come from this entity's relationshipIndex, since m_relationships runs
    // parallel to the entity's relationships.
    const RelationshipDesc& r = m_entity->relationships()[size_t(index)];
    const Slot& s = m_relationships[size_t(index)];
    if (!r.toMany) {
        auto o = s.one.lock();
        // Slots hold weak references and may still name an object that is gone or deleted.
        // Filtering at read time hides those entries from callers.
        return o && !o->isDeleted() ? Value(o) : Value();
    }
    Value::Array out;
    out.reserve(s.many.size());
    for (const auto& w : s.many)
        if (auto o = w.lock(); o && !o->isDeleted()) out.push_back(Value(o));
    return Value(std::move(out));
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::relatedObjects(std::string_view relationship) const {
    std::vector<std::shared_ptr<ManagedObject>> out;
    int i = m_entity->relationshipIndex(relationship);
    if (i < 0) return out;
    // Serves both kinds: a to-one relationship gives at most one element, a to-many one for each
    // live member in slot order.
    Value v = relationshipValue(i);
    if (v.isObject()) out.push_back(std::static_pointer_cast<ManagedObject>(v.asObject()));
    for (const Value& e : v.asArray()) out.push_back(std::static_pointer_cast<ManagedObject>(e.asObject()));
    return out;
}

std::shared_ptr<ManagedObject> ManagedObject::relatedObject(std::string_view relationship) const {
    int i = m_entity->relationshipIndex(relationship);
    if (i < 0) return nullptr;
    return std::static_pointer_cast<ManagedObject>(relationshipValue(i).asObject());
}

// Changes this end only. The caller handles the other end, which is what lets attachInverse call
// this without the two sides recursing into each other.
void ManagedObject::linkRaw(int index, const std::shared_ptr<ManagedObject>& other) {
    const RelationshipDesc& r = m_entity->relationships()[size_t(index)];
    ChangeScope scope(*this, r.name);
    Slot& s = m_relationships[size_t(index)];
    if (!r.toMany) {
        s.one = other;
    } else {
        bool present = std::any_of(s.many.begin(), s.many.end(), [&](const auto& w) { return w.lock() == other; });
        if (!present) s.many.push_back(other);
    }
    if (m_context) m_context->markDirty();
}

void ManagedObject::unlinkRaw(int index, const ManagedObject* other) {
    const RelationshipDesc& r = m_entity->relationships()[size_t(index)];
    ChangeScope scope(*this, r.name);
    Slot& s = m_relationships[size_t(index)];
    if (!r.toMany) {
        // Clears the slot only if it still points to the given object, so a partner set in the
        // meantime is kept.
        if (s.one.lock().get() == other) s.one.reset();
    } else {
        // Also sweeps out members that no longer exist, not just the one being removed.
        s.many.erase(std::remove_if(s.many.begin(), s.many.end(),
                                    [&](const auto& w) {
                                        auto o = w.lock();
                                        return !o || o.get() == other;
                                    }),
                     s.many.end());
    }
    if (m_context) m_context->markDirty();
}

// `target` now points at this object through r's inverse.
void ManagedObject::attachInverse(const RelationshipDesc& r, const std::shared_ptr<ManagedObject>& target) {
    if (r.inverse.empty() || !target) return;
    int inv = target->m_entity->relationshipIndex(r.inverse);
    if (inv < 0) return;
    const RelationshipDesc& back = target->m_entity->relationships()[size_t(inv)];
    auto me = self();
    if (!back.toMany) {
        // One-to-one or many-to-one: the target's previous partner lets go of it.
        auto previous = target->m_relationships[size_t(inv)].one.lock();
        // Example: A and T are partners, then B takes T. T's slot still names A, so A drops T
        // before T is linked to B. If the previous partner is this object, unlinking is skipped,
        // as it would clear the link the caller has just made.
        if (previous && previous != me && !previous->isDeleted()) {
            int mine = previous->m_entity->relationshipIndex(back.inverse);
            if (mine >= 0) previous->unlinkRaw(mine, target.get());
        }
    }
    target->linkRaw(inv, me);
}

void ManagedObject::detachInverse(const RelationshipDesc& r, ManagedObject* target) {
    // A deleted target is skipped, so it keeps its last values.
    if (r.inverse.empty() || !target || target->isDeleted()) return;
    int inv = target->m_entity->relationshipIndex(r.inverse);
    if (inv >= 0) target->unlinkRaw(inv, this);
}

void ManagedObject::setRelationship(int index, const Value& value) {
    const RelationshipDesc& r = m_entity->relationships()[size_t(index)];
    Slot& s = m_relationships[size_t(index)];
    // Anything that is not a live managed object counts as nil, so setting a deleted object clears
    // a to-one relationship and adds nothing to a to-many one.
    auto asManaged = [](const Value& v) -> std::shared_ptr<ManagedObject> {
        auto o = std::dynamic_pointer_cast<ManagedObject>(v.asObject());
        return o && !o->isDeleted() ? o : nullptr;
    };
    if (!r.toMany) {
        auto target = asManaged(value);
        auto old = s.one.lock();
        // Setting the same target again ends here, with no dirty mark and no work on the inverses.
        if (old == target) return;
        // This end is written before the inverses, so code reacting to a change on the other side
        // already reads the new target here. The strong reference in old keeps the former target
        // alive until it is detached.
        s.one = target;
        if (m_context) m_context->markDirty();
        if (old) detachInverse(r, old.get());
        attachInverse(r, target);
        return;
    }
    // Duplicates are dropped and the first occurrence keeps its place, so [a, b, a] becomes [a,
    // b].
    std::vector<std::shared_ptr<ManagedObject>> wanted;
    for (const Value& e : value.asArray())
        if (auto o = asManaged(e); o && std::find(wanted.begin(), wanted.end(), o) == wanted.end()) wanted.push_back(o);
    std::vector<std::shared_ptr<ManagedObject>> old;
    for (const auto& w : s.many)
        if (auto o = w.lock()) old.push_back(o);
    // The slot takes the new order as a whole, and only the differences reach the inverses. Going
    // from [a, b, c] to [c, b, d] detaches a and attaches d, while b and c are left alone.
    s.many.assign(wanted.begin(), wanted.end());
    if (m_context) m_context->markDirty();
    for (const auto& o : old)
        if (std::find(wanted.begin(), wanted.end(), o) == wanted.end()) detachInverse(r, o.get());
    for (const auto& o : wanted)
        if (std::find(old.begin(), old.end(), o) == old.end()) attachInverse(r, o);
}

void ManagedObject::addObject(std::string_view toManyRelationship, const std::shared_ptr<ManagedObject>& object) {
    if (refuseIfDeleted("an insertion", toManyRelationship)) return;
    int i = m_entity->relationshipIndex(toManyRelationship);
    if (i < 0 || !m_entity->relationships()[size_t(i)].toMany || !object || object->isDeleted()) return;
    const RelationshipDesc& r = m_entity->relationships()[size_t(i)];
    const Slot& s = m_relationships[size_t(i)];
    // linkRaw would skip a duplicate too, but only after opening a change scope and marking the
    // context changed. Returning here avoids both.
    if (std::any_of(s.many.begin(), s.many.end(), [&](const auto& w) { return w.lock() == object; })) return;
    linkRaw(i, object);
    // With a to-one inverse this moves the object: if it belonged to another owner, attachInverse
    // takes it out of that owner's list first.
    attachInverse(r, object);
}

void ManagedObject::removeObject(std::string_view toManyRelationship, const std::shared_ptr<ManagedObject>& object) {
    if (refuseIfDeleted("a removal", toManyRelationship)) return;
    int i = m_entity->relationshipIndex(toManyRelationship);
    // Unlike addObject, this accepts a deleted object, so a leftover entry can be removed;
    // detachInverse then leaves the deleted side as it is.
    if (i < 0 || !m_entity->relationships()[size_t(i)].toMany || !object) return;
    unlinkRaw(i, object.get());
    detachInverse(m_entity->relationships()[size_t(i)], object.get());
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::fetchedList(std::string_view name) {
    std::vector<std::shared_ptr<ManagedObject>> out;
    int i = m_entity->fetchedListIndex(name);
    // Without a context there is nothing to fetch from, so the list is empty.
    if (i < 0 || !m_context) return out;
    const FetchedListDesc& f = m_entity->fetchedLists()[size_t(i)];
    const Entity* target = m_context->schema().entity(f.target);
    if (!target) return out;
    std::string sortKey = f.sortKey;
    if (sortKey.empty()) {
        // The lists of the model sort by "index" or "mixerIndex" when their target has one.
        for (const char* k : {"index", "mixerIndex"}) {
            // The first match wins: a target with both attributes sorts by "index". With neither,
            // the key stays empty and the fetch keeps insertion order.
            if (target->attributeIndex(k) >= 0) {
                sortKey = k;
                break;
            }
        }
    }
    FetchRequest request;
    request.entity = f.target;
    // The filter receives this object first and the candidate second. Capturing this and f by
    // reference is sound because the request is used up before the function returns.
    if (f.fn) request.filter = [this, &f](ManagedObject& candidate) { return f.fn(*this, candidate); };
    if (!sortKey.empty()) request.sort.push_back({sortKey, true});
    return m_context->fetch(request).objects;
}

}  // namespace zarn::kit
