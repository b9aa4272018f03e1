// Context: object registry, deletion rules, fetches, and the XML store files.
//
// Store file: an XML property list {"version": 1, "objects": [{"entity", "id", "attributes",
// "relationships": {name: id | [ids]}}]}. Integers travel as signed 64-bit numbers and are narrowed
// by the schema when read. A file is loaded whole or not at all.
#include "platform/objstore/Context.h"

#include "platform/base/ReadFile.h"
#include "platform/cf/PropertyList.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <random>
#include <set>
#include <sys/stat.h>
#include <typeindex>
#include <unistd.h>
#include <unordered_set>

namespace zarn::kit {

namespace {

// Holds a graph of objects described by a schema and carries it to and from XML store files. m_all
// lists the registered objects in the order they came and m_byEntity lists the same objects by
// entity; registerObject() and deleteOne() must keep the two in step. These lists own the objects,
// while relationship slots hold weak references. addStore() builds a file's objects apart from the
// context and registers them only once the whole file has been checked. save() validates all
// objects first, then writes each store file in full from the objects that carry its index.
constexpr int64_t kStoreVersion = 1;

// The integer an attribute value stands for, as 64 bits (unsigned values above INT64_MAX keep
// their bit pattern).
int64_t integerBits(const Value& v) {
    // The largest unsigned 64-bit value becomes -1, for example.
    if (v.kind() == Value::Kind::UInt) return static_cast<int64_t>(v.unsignedLongLongValue());
    return v.integerValue();
}

// A 32-bit attribute keeps any value a 32-bit field can mean, signed or unsigned; anything wider
// keeps its low 32 bits (as a signed number).
Value narrowInteger32(int64_t v) {
    // 4000000000 fits an unsigned 32-bit field and stays as it is. 6442450944 (0x180000000) keeps
    // only 0x80000000 and becomes -2147483648, and -3000000000 becomes 1294967296.
    if (v >= std::numeric_limits<int32_t>::min() && v <= int64_t{std::numeric_limits<uint32_t>::max()})
        return Value(static_cast<long long>(v));
    return Value(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))));
}

// The value an attribute is written as; Nil to leave it out.
Value toStoredForm(const AttributeDesc& a, const Value& v) {
    // A value left out of the file is read back as Nil, so an unset attribute survives the round
    // trip.
    if (v.isNilOrNull() || v.isNotApplicable()) return {};
    switch (a.type) {
    case AttributeType::Integer32: return narrowInteger32(integerBits(v));
    case AttributeType::Integer64: return Value(static_cast<long long>(integerBits(v)));
    case AttributeType::Double: return Value(v.doubleValue());
    case AttributeType::Float: return Value(v.floatValue());
    // Writing converts where it can, while reading is strict: fromStoredForm() refuses a number
    // where a string is due.
    case AttributeType::String: return v.isString() ? v : Value(v.stringValue());
    case AttributeType::Boolean: return Value(v.boolValue());
    // Bytes have no conversion from other kinds, so anything else is left out of the file.
    case AttributeType::Binary: return v.isBytes() ? v : Value();
    }
    return {};
}

// The in-memory value of an attribute read from a file; nullopt when the kind does not fit.
std::optional<Value> fromStoredForm(const AttributeDesc& a, const Value& v) {
    switch (a.type) {
    case AttributeType::Integer32:
        if (!v.isNumber()) return std::nullopt;
        // Narrowed again on reading, because a file may hold any 64-bit number here.
        return narrowInteger32(integerBits(v));
    case AttributeType::Integer64:
        if (!v.isNumber()) return std::nullopt;
        return Value(static_cast<long long>(integerBits(v)));
    case AttributeType::Double:
        if (!v.isNumber()) return std::nullopt;
        return Value(v.doubleValue());
    case AttributeType::Float:
        if (!v.isNumber()) return std::nullopt;
        return Value(v.floatValue());
    case AttributeType::String:
        if (!v.isString()) return std::nullopt;
        return v;
    case AttributeType::Boolean:
        if (!v.isNumber()) return std::nullopt;
        return Value(v.boolValue());
    case AttributeType::Binary:
        if (!v.isBytes()) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

// One set for the whole process, shared by all contexts. It is not deleted, so it stays usable
// while other static objects are being destroyed.
std::set<std::type_index>& initializedClasses() {
    static std::set<std::type_index>* s = new std::set<std::type_index>();
    return *s;
}

// Keyed by the object's actual C++ class, so two entities that share a class initialize it once.
// The class is entered in the set before the call, so an initializer that creates another object
// of its class does not start over.
void initializeClassOnce(ManagedObject& o) {
    if (initializedClasses().insert(std::type_index(typeid(o))).second) o.initializeClass();
}

// Reads a whole file. Missing and Unreadable as statuses; Ok with the bytes otherwise.
StoreStatus readWholeFile(const std::string& path, std::string& out, std::string& error) {
    ReadFileResult r = ReadWholeFile(path, plist::kMaxDocumentBytes);
    switch (r.status) {
    case ReadFileStatus::Ok:
        out = std::move(r.bytes);
        return StoreStatus::Ok;
    case ReadFileStatus::Missing:
        // No file at that path (also under a file where a folder must be): a new store.
        error = path + ": " + std::strerror(r.error);
        return StoreStatus::Missing;
    case ReadFileStatus::NotRegular:
    case ReadFileStatus::TooLarge:
        error = path + ": not a regular file of a readable size";
        return StoreStatus::Unreadable;
    // Shares the message below, which takes its reason from the saved error number.
    case ReadFileStatus::Failed:
        break;
    }
    error = path + ": " + std::strerror(r.error);
    return StoreStatus::Unreadable;
}

}  // namespace

const char* ToString(StoreStatus status) {
    switch (status) {
    case StoreStatus::Ok: return "ok";
    case StoreStatus::Missing: return "missing";
    case StoreStatus::Empty: return "empty";
    case StoreStatus::Unreadable: return "unreadable";
    case StoreStatus::Malformed: return "malformed";
    }
    return "?";
}

// ---- life cycle ------------------------------------------------------------------------------------

Context::Context(std::shared_ptr<const Schema> schema) : m_schema(std::move(schema)) {
    std::random_device rd;
    char prefix[24];
    // Two 32-bit numbers give 16 hex digits, which fit the 24-byte buffer with the terminator.
    std::snprintf(prefix, sizeof prefix, "%08x%08x", rd(), rd());
    m_idPrefix = prefix;
}

Context::~Context() {
    // Teardown turns every object into a fault and leaves it inert: handles fail from now on.
    std::vector<std::shared_ptr<ManagedObject>> all = std::move(m_all);
    // Both lists are emptied before the hooks run, so a hook that looks at the context finds no
    // objects, while the local list keeps them alive.
    m_byEntity.clear();
    for (auto& o : all) {
        // Cleared before the hook, unlike in deleteOne(), where the object still has its context
        // when the same hook runs.
        o->m_context = nullptr;
        o->willTurnIntoFault();
        o->becomeDeleted();
        o->didTurnIntoFault();
    }
}

// The counter keeps IDs apart within a context. The random prefix keeps them apart from IDs that
// another context wrote to a file loaded here.
std::string Context::newObjectID() { return m_idPrefix + "-" + std::to_string(m_nextID++); }

void Context::registerObject(const std::shared_ptr<ManagedObject>& o) {
    m_all.push_back(o);
    m_byEntity[o->m_entity].push_back(o);
}

// Returns a copy, so a caller can insert or delete objects while going through it.
std::vector<std::shared_ptr<ManagedObject>> Context::registeredObjects() const { return m_all; }

std::shared_ptr<ManagedObject> Context::insert(std::string_view entityName) {
    const Entity* entity = m_schema->entity(entityName);
    if (!entity) {
        Log::line("Object store: no entity named '" + std::string(entityName) + "'");
        return nullptr;
    }
    // A plain ManagedObject is used both when the entity has no factory and when the factory
    // returns null.
    std::shared_ptr<ManagedObject> o = entity->desc().factory ? entity->desc().factory() : nullptr;
    if (!o) o = std::make_shared<ManagedObject>();
    o->m_entity = entity;
    o->m_context = this;
    o->m_id = newObjectID();
    // One slot for each attribute in schema order; save() and serialize() index these slots by the
    // schema's position without a bounds check.
    o->m_attributes.assign(entity->attributes().size(), Value());
    o->m_relationships.assign(entity->relationships().size(), ManagedObject::Slot{});
    initializeClassOnce(*o);
    registerObject(o);
    markDirty();
    // Called last, when the object has its ID, its slots and its place in the context, so an
    // override can use all of them.
    o->awakeFromInsert();
    return o;
}

// ---- deletion ------------------------------------------------------------------------------------------

void Context::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    // Null, an object already deleted or being deleted, and an object of another context are
    // ignored without a message.
    if (!object || object->isDeleted() || object->m_deleting || object->m_context != this) return;
    deleteOne(object);
}

void Context::deleteOne(const std::shared_ptr<ManagedObject>& o) {
    o->m_deleting = true;  // a cascade that comes back here stops
    // Runs while the relationships are still whole, so an override can still reach the related
    // objects.
    o->prepareForDeletion();
    const auto& rels = o->m_entity->relationships();
    for (size_t i = 0; i < rels.size(); ++i) {
        const RelationshipDesc& r = rels[i];
        for (const auto& target : o->relatedObjects(r.name)) {
            if (r.deleteRule == DeleteRule::Cascade) {
                // With A cascading to B and B back to A, B's turn finds A marked as deleting and
                // skips it. A target that an earlier branch deleted is skipped too.
                if (!target->isDeleted() && !target->m_deleting && target->m_context == this) deleteOne(target);
            } else {
                // Rules other than Cascade come here: the target lives on and only its reference
                // back to this object is removed.
                o->detachInverse(r, target.get());
            }
        }
    }
    o->willTurnIntoFault();
    o->becomeDeleted();
    o->didTurnIntoFault();
    o->m_deleting = false;
    auto drop = [&](std::vector<std::shared_ptr<ManagedObject>>& list) {
        auto it = std::find(list.begin(), list.end(), o);
        if (it != list.end()) list.erase(it);
    };
    // Comes after the cascade, so the cascaded targets have left the lists before the object that
    // owned them.
    drop(m_all);
    drop(m_byEntity[o->m_entity]);
    markDirty();
}

// ---- fetching ------------------------------------------------------------------------------------------

FetchResult Context::fetch(const FetchRequest& request) {
    FetchResult result;
    const Entity* entity = m_schema->entity(request.entity);
    if (!entity) {
        result.ok = false;
        result.error = "No entity named '" + request.entity + "' in the object store's model";
        return result;
    }
    auto it = m_byEntity.find(entity);
    // A known entity without objects is an empty result, not an error.
    if (it == m_byEntity.end()) return result;
    // A snapshot: a filter may insert or delete.
    const std::vector<std::shared_ptr<ManagedObject>> candidates = it->second;
    for (const auto& o : candidates) {
        // An earlier filter call may have deleted an object that is still in the snapshot. Objects
        // inserted by a filter are not in it and are not returned.
        if (o->isDeleted()) continue;
        if (request.filter && !request.filter(*o)) continue;
        result.objects.push_back(o);
    }
    if (!request.sort.empty()) {
        // Keys are read once per object, not once per comparison.
        std::vector<std::pair<std::vector<Value>, std::shared_ptr<ManagedObject>>> keyed;
        keyed.reserve(result.objects.size());
        for (auto& o : result.objects) {
            std::vector<Value> keys;
            for (const SortDescriptor& d : request.sort) keys.push_back(o->valueForKey(d.key));
            // The pointers move out of the result here and back in after the sort, so the list is
            // cleared and filled again below.
            keyed.emplace_back(std::move(keys), std::move(o));
        }
        // The sort is stable, so objects with equal keys stay in the order they were registered.
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            for (size_t i = 0; i < request.sort.size(); ++i) {
                const Value& x = a.first[i];
                const Value& y = b.first[i];
                int c = 0;
                if (x.isNilOrNull() != y.isNilOrNull())
                    c = x.isNilOrNull() ? -1 : 1;  // no value sorts first
                else if (auto r = x.compare(y))
                    c = *r;
                // Descending order turns the place of missing values as well: the keys nil, 3, 1
                // sort as nil, 1, 3 ascending and as 3, 1, nil descending. Values that cannot be
                // compared count as equal, and the next key decides.
                if (c != 0) return request.sort[i].ascending ? c < 0 : c > 0;
            }
            return false;
        });
        result.objects.clear();
        for (auto& k : keyed) result.objects.push_back(std::move(k.second));
    }
    return result;
}

// ---- store files ------------------------------------------------------------------------------------------

AddStoreResult Context::addStore(const std::string& path) {
    std::string data, error;
    StoreStatus s = readWholeFile(path, data, error);
    // The path is kept although there is no file yet, so the next save creates it.
    if (s == StoreStatus::Missing) {
        m_stores.push_back(path);
        return {StoreStatus::Missing, true, error};
    }
    // The path is not added, so save() does not write over a file that could not be read.
    if (s != StoreStatus::Ok) {
        Log::line("Object store: cannot read " + error);
        return {s, false, error};
    }
    return addStoreFromData(path, data);
}

AddStoreResult Context::addStoreFromData(const std::string& path, std::string_view data) {
    // A file of zero length counts as a new store and not as a malformed one.
    if (data.empty()) {
        m_stores.push_back(path);
        return {StoreStatus::Empty, true, path + ": empty; a new store"};
    }
    // All refusals of the content go through here and come before m_stores or the registry is
    // changed, so a refused file leaves the context as it was and is not overwritten by save().
    auto malformed = [&](const std::string& why) {
        Log::line("Object store: " + path + " is not a store file: " + why);
        return AddStoreResult{StoreStatus::Malformed, false, path + ": " + why};
    };
    std::string why;
    plist::ReadStatus rs = plist::ReadStatus::Malformed;
    CFRef<CFPropertyListRef> cf(plist::CreateFromXML(data.data(), data.size(), kCFPropertyListImmutable, &rs, &why));
    if (!cf) return malformed(why);
    const Value root = Value::fromCF(cf.get());
    cf.reset();
    if (!root.isDict()) return malformed("the root is not a dictionary");
    const Value& version = root.asDict().get("version");
    // The kind is checked as well as the number: a version written as the string "1" is refused.
    if (version.kind() != Value::Kind::Int || version.integerValue() != kStoreVersion)
        return malformed("unknown version " + version.describe());
    const Value& objects = root.asDict().get("objects");
    if (!objects.isArray()) return malformed("no object list");

    // First pass: check every entry and make its object, registering nothing yet.
    struct Loaded {
        std::shared_ptr<ManagedObject> object;
        // Points into the parsed tree, so root must stay alive and unchanged until the second pass
        // is done.
        const Dict* relationships;
    };
    std::vector<Loaded> loaded;
    loaded.reserve(objects.asArray().size());
    // Keyed by the identifier in the file, which can differ from the ID the object ends up with.
    std::unordered_map<std::string, std::shared_ptr<ManagedObject>> byFileID;
    std::unordered_set<std::string> liveIDs;
    for (const auto& o : m_all) liveIDs.insert(o->m_id);
    size_t index = 0;
    for (const Value& entry : objects.asArray()) {
        const std::string where = "object " + std::to_string(index++);
        if (!entry.isDict()) return malformed(where + " is not a dictionary");
        const Dict& d = entry.asDict();
        const Value& entityName = d.get("entity");
        const Value& id = d.get("id");
        if (!entityName.isString()) return malformed(where + " has no entity name");
        const Entity* entity = m_schema->entity(entityName.asString());
        if (!entity) return malformed(where + " has an unknown entity '" + entityName.asString() + "'");
        if (!id.isString() || id.asString().empty()) return malformed(where + " has no identifier");
        // With two objects under one identifier, a reference to it would have two possible
        // targets.
        if (byFileID.count(id.asString())) return malformed(where + " repeats the identifier " + id.asString());
        const Value& attributes = d.get("attributes");
        const Value& relationships = d.get("relationships");
        if (!attributes.isNil() && !attributes.isDict()) return malformed(where + ": attributes are not a dictionary");
        if (!relationships.isNil() && !relationships.isDict())
            return malformed(where + ": relationships are not a dictionary");

        std::shared_ptr<ManagedObject> o = entity->desc().factory ? entity->desc().factory() : nullptr;
        if (!o) o = std::make_shared<ManagedObject>();
        o->m_entity = entity;
        // If "A" is already in use in this context, the loaded object gets a new ID. References to
        // "A" within the file still reach the loaded object, because they are resolved through
        // byFileID.
        o->m_id = liveIDs.count(id.asString()) ? newObjectID() : id.asString();  // a second copy of a store
        o->m_attributes.assign(entity->attributes().size(), Value());
        o->m_relationships.assign(entity->relationships().size(), ManagedObject::Slot{});
        // Goes by the schema and not by the file: names the schema does not know are ignored, and
        // attributes the file lacks stay Nil. Required values are checked by save(), not here.
        for (size_t a = 0; a < entity->attributes().size(); ++a) {
            const AttributeDesc& desc = entity->attributes()[a];
            const Value* v = attributes.asDict().find(desc.name);
            if (!v) continue;
            std::optional<Value> stored = fromStoredForm(desc, *v);
            if (!stored) return malformed(where + ": attribute '" + desc.name + "' has the wrong kind of value");
            o->m_attributes[a] = std::move(*stored);
        }
        // Only the shape is checked here. A target may stand further down in the file, so
        // identifiers are looked up in the second pass.
        for (const RelationshipDesc& r : entity->relationships()) {
            const Value* v = relationships.asDict().find(r.name);
            if (!v) continue;
            bool ok = r.toMany ? v->isArray() : v->isString();
            if (r.toMany)
                for (const Value& e : v->asArray()) ok = ok && e.isString();
            if (!ok) return malformed(where + ": relationship '" + r.name + "' is not an identifier list");
        }
        byFileID.emplace(id.asString(), o);
        loaded.push_back({o, &relationships.asDict()});
    }

    // Second pass: relationships by identifier, within this file.
    size_t unresolved = 0;
    for (const Loaded& l : loaded) {
        ManagedObject& o = *l.object;
        const auto& rels = o.m_entity->relationships();
        for (size_t i = 0; i < rels.size(); ++i) {
            const Value* v = l.relationships->find(rels[i].name);
            if (!v) continue;
            auto resolve = [&](const Value& id) -> std::shared_ptr<ManagedObject> {
                auto it = byFileID.find(id.asString());
                // The target must be of exactly the entity the schema names. A reference that does
                // not fit is counted and left out, and the load goes on.
                if (it == byFileID.end() || it->second->m_entity->name() != rels[i].target) {
                    ++unresolved;
                    return nullptr;
                }
                return it->second;
            };
            if (!rels[i].toMany) {
                o.m_relationships[i].one = resolve(*v);
            } else {
                for (const Value& id : v->asArray())
                    if (auto t = resolve(id)) o.m_relationships[i].many.push_back(t);
            }
        }
    }
    if (unresolved) Log::line("Object store: " + path + ": " + std::to_string(unresolved) + " references left out");

    // Inverses that the file left out are added, so the graph is consistent either way.
    for (const Loaded& l : loaded) {
        ManagedObject& o = *l.object;
        const auto& rels = o.m_entity->relationships();
        for (size_t i = 0; i < rels.size(); ++i) {
            if (rels[i].inverse.empty()) continue;
            for (const auto& t : o.relatedObjects(rels[i].name)) {
                int inv = t->m_entity->relationshipIndex(rels[i].inverse);
                if (inv < 0) continue;
                ManagedObject::Slot& back = t->m_relationships[size_t(inv)];
                auto me = l.object;
                // A to-one inverse that is already set is kept. If two objects claim the same
                // target, the one earlier in the file fills the empty slot.
                if (!t->m_entity->relationships()[size_t(inv)].toMany) {
                    // The slot holds a weak reference, so it is locked to see whether it still
                    // leads to an object.
                    if (!back.one.lock()) back.one = me;
                } else if (std::none_of(back.many.begin(), back.many.end(),
                                        [&](const auto& w) { return w.lock() == me; })) {
                    // Reached only when this object is not yet in the list, so a file that gives
                    // both sides of a relationship does not produce doubles.
                    back.many.push_back(me);
                }
            }
        }
    }

    // Taken before the path is added, so it is the position the path gets. No step from here on
    // refuses the file.
    const int storeIndex = int(m_stores.size());
    m_stores.push_back(path);
    for (const Loaded& l : loaded) {
        // Loaded objects join the context only now. Unlike insert(), this path neither calls
        // awakeFromInsert() nor marks the context dirty.
        l.object->m_context = this;
        l.object->m_storeIndex = storeIndex;
        initializeClassOnce(*l.object);
        registerObject(l.object);
    }
    return {StoreStatus::Ok, true, ""};
}

CFRef<CFTypeRef> Context::serialize(int storeIndex) const {
    Value::Array objects;
    for (const auto& o : m_all) {
        // An object that has not been saved yet has a negative index and goes into the first
        // store, so with two stores a new object is written to store 0.
        const int s = o->m_storeIndex < 0 ? 0 : o->m_storeIndex;
        if (s != storeIndex || o->isDeleted()) continue;
        Dict attributes;
        const auto& attrs = o->m_entity->attributes();
        for (size_t a = 0; a < attrs.size(); ++a) {
            Value v = toStoredForm(attrs[a], o->m_attributes[a]);
            if (!v.isNil()) attributes.set(attrs[a].name, std::move(v));
        }
        Dict relationships;
        for (const RelationshipDesc& r : o->m_entity->relationships()) {
            auto related = o->relatedObjects(r.name);
            if (!r.toMany) {
                // A to-one relationship without a target is left out, while a to-many one is
                // written even when its list is empty.
                if (!related.empty()) relationships.set(r.name, Value(related.front()->m_id));
            } else {
                Value::Array ids;
                for (const auto& t : related) ids.push_back(Value(t->m_id));
                relationships.set(r.name, Value(std::move(ids)));
            }
        }
        objects.push_back(Value(Dict{{"entity", Value(o->m_entity->name())},
                                     {"id", Value(o->m_id)},
                                     {"attributes", Value(std::move(attributes))},
                                     {"relationships", Value(std::move(relationships))}}));
    }
    Value root(Dict{{"version", Value(static_cast<long long>(kStoreVersion))}, {"objects", Value(std::move(objects))}});
    return root.toCF();
}

std::optional<SaveError> Context::save() {
    // Gathers the missing required values of all objects before anything is written, so a
    // validation error leaves the files untouched and names every gap at once.
    SaveError validation{1560, "", {}};
    for (const auto& o : m_all) {
        const auto& attrs = o->m_entity->attributes();
        for (size_t a = 0; a < attrs.size(); ++a) {
            if (attrs[a].optional || !o->m_attributes[a].isNilOrNull()) continue;
            validation.details.push_back("The attribute \"" + attrs[a].name + "\" of a " + o->m_entity->name() +
                                         " object is a required value.");
        }
    }
    if (!validation.details.empty()) {
        validation.description = std::to_string(validation.details.size()) + " validation errors have occurred";
        return validation;
    }
    // Without a store there is nowhere to write. That is a success only when there is nothing to
    // save.
    if (m_stores.empty()) {
        if (m_all.empty()) {
            m_dirty = false;
            return std::nullopt;
        }
        return SaveError{512, "The objects could not be saved: the context has no store file.", {}};
    }
    // Stores are written one after another. If the second fails, the first has already been
    // replaced, but the context stays dirty and the next save writes them all again.
    for (int s = 0; s < int(m_stores.size()); ++s) {
        std::string error;
        CFRef<CFTypeRef> root = serialize(s);
        // Written through a temporary file renamed over the store: a failure leaves the old file.
        if (!root || !plist::WriteFileAtomically(m_stores[size_t(s)], root.get(), &error))
            return SaveError{512, "The store could not be written. " + error, {}};
    }
    // Makes lasting what serialize() assumed: new objects now belong to store 0. This waits until
    // all files are written, so a failed save leaves the objects marked as new.
    for (const auto& o : m_all)
        if (o->m_storeIndex < 0) o->m_storeIndex = 0;
    m_dirty = false;
    return std::nullopt;
}

}  // namespace zarn::kit
