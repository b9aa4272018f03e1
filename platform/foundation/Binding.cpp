// The bindings engine: a target's named bindings to key paths of source objects.
#include "platform/foundation/Log.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/ObjectInternals.h"
#include "platform/foundation/ValueTransformer.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace zarn::kit {

namespace {

// The targets whose bindings are applying a value on this thread, innermost last. A target appears
// twice when pushes to it nest.
thread_local std::vector<const Object*> t_pushing;

// An unknown transformer name is reported once per process.
void reportUnknownTransformer(const std::string& name) {
    static std::mutex lock;
    // Allocated and not freed, so it can still be used while static objects are being destroyed.
    static std::set<std::string>* reported = new std::set<std::string>();
    {
        std::lock_guard<std::mutex> g(lock);
        if (!reported->insert(name).second) return;
    }
    Log::line("Cannot find value transformer with name " + name + "; binding without it");
}

}  // namespace

// Scopes must end in the reverse of the order they began in, as local variables do, because the
// destructor drops the last entry without looking whose it is.
PushScope::PushScope(const Object* target) { t_pushing.push_back(target); }

PushScope::~PushScope() { t_pushing.pop_back(); }

bool PushScope::isPushing(const Object* target) {
    return target && std::find(t_pushing.begin(), t_pushing.end(), target) != t_pushing.end();
}

namespace detail {

// One binding, owned by its target's list. The observation callback holds it weakly, so removal
// from the list ends it once any push in progress returns. `target` is a plain pointer back to the
// owner.
struct BindingRecord : std::enable_shared_from_this<BindingRecord> {
    Object* target = nullptr;
    std::string name;
    BindingInfo info;
    BindingSlot slot;
    std::shared_ptr<const ValueTransformer> transformer;
    ObservationToken token;

    // Null when the source is gone or deleted: the binding is inert.
    std::shared_ptr<Object> source() const {
        // Taking a strong reference first keeps the source alive for as long as the caller uses
        // it.
        auto s = info.source.lock();
        return s && !s->isDeleted() ? s : nullptr;
    }

    // Carries the source's value to the target: read the key path, put in a placeholder,
    // transform, compare, apply. The placeholder comes before the transformer, so a null with
    // nullPlaceholder "none" reaches the transformer as "none".
    void push(bool atBind) {
        auto keep = shared_from_this();  // the target may unbind while it applies the value
        auto src = source();
        if (!src || !slot.apply) return;
        Value v = src->valueForKeyPath(info.keyPath);
        if (v.isNotApplicable() && !info.options.notApplicablePlaceholder.isNil())
            v = info.options.notApplicablePlaceholder;
        else if (v.isNilOrNull() && !info.options.nullPlaceholder.isNil())
            v = info.options.nullPlaceholder;
        if (transformer) {
            std::optional<Value> t = transformer->transform(v);
            // A value the transformer cannot convert leaves the target as it was.
            if (!t) return;
            v = std::move(*t);
        }
        // Only Generic bindings skip an equal value, and only after bind time: it breaks loops of
        // models that bind to each other.
        if (!atBind && slot.kind == BindingKind::Generic && slot.current && slot.current().isEqual(v)) return;
        // While this scope lives, writeBack on the target returns at once; otherwise a setter that
        // reports its new value would send it straight back to the source. The destructor ends the
        // scope even if apply throws.
        PushScope scope(target);
        slot.apply(v);
    }
};

}  // namespace detail

using detail::BindingRecord;

namespace {
// Returns a strong reference, so the caller's record stays valid if the binding is removed
// meanwhile.
std::shared_ptr<BindingRecord> findBinding(const std::vector<std::shared_ptr<BindingRecord>>& records,
                                           std::string_view name) {
    for (const auto& r : records)
        if (r->name == name) return r;
    return nullptr;
}
}  // namespace

// Treats the binding's name as a key of the object itself. The key is copied into the closures
// because `name` may be gone when they run.
BindingSlot Object::exposedBinding(std::string_view name) {
    BindingSlot slot;
    slot.kind = BindingKind::Generic;
    std::string key(name);
    slot.apply = [this, key](const Value& v) { setValue(key, v); };
    slot.current = [this, key] { return valueForKey(key); };
    return slot;
}

// Replaces a binding of the same name, so there is at most one record per name. With a null source
// or a deleted target the old binding is still removed and no new one is made.
void Object::bind(std::string_view name, const std::shared_ptr<Object>& source, std::string_view keyPath,
                  BindingOptions options) {
    unbind(name);
    if (m_deleted || !source) return;
    auto rec = std::make_shared<BindingRecord>();
    rec->target = this;
    rec->name = std::string(name);
    rec->info.source = source;
    rec->info.keyPath = std::string(keyPath);
    rec->transformer = options.transformer;
    // A transformer given directly wins over one given by name.
    if (!rec->transformer && !options.transformerName.empty()) {
        rec->transformer = ValueTransformer::named(options.transformerName);
        if (!rec->transformer) reportUnknownTransformer(options.transformerName);
    }
    // Moved only now, since the transformer and its name were still needed above.
    rec->info.options = std::move(options);
    rec->slot = exposedBinding(name);
    // The record owns the token; a strong reference in the callback could keep the record alive
    // through its own observation.
    std::weak_ptr<BindingRecord> weak = rec;
    rec->token = source->observe(keyPath, ObserveOptions{false, false}, [weak](const Change&) {
        if (auto r = weak.lock()) r->push(false);
    });
    if (!m_bindings) m_bindings = std::make_unique<Bindings>();
    // Stored before the first push, so that a target which unbinds or looks up this binding while
    // applying finds it.
    m_bindings->records.push_back(rec);
    rec->push(true);
}

void Object::unbind(std::string_view name) {
    if (!m_bindings) return;
    auto& recs = m_bindings->records;
    auto it = std::find_if(recs.begin(), recs.end(), [&](const auto& r) { return r->name == name; });
    if (it == recs.end()) return;
    // The record leaves the list before its observation ends, so code run by the reset sees a
    // consistent list.
    std::shared_ptr<BindingRecord> rec = std::move(*it);
    recs.erase(it);
    rec->token.reset();
}

void Object::unbindAll() {
    if (!m_bindings) return;
    // Empties the list first, so nothing that runs during the resets can disturb the loop.
    auto recs = std::exchange(m_bindings->records, {});
    for (auto& r : recs) r->token.reset();
}

// The pointer leads into the record and is good only until the binding is replaced or removed.
const BindingInfo* Object::infoForBinding(std::string_view name) const {
    if (!m_bindings) return nullptr;
    auto rec = findBinding(m_bindings->records, name);
    return rec ? &rec->info : nullptr;
}

// The way back, from target to source. Ignored during a push to this object, and dropped without a
// log line when the transformer is one-way or cannot reverse the value.
void Object::writeBack(std::string_view name, const Value& value) {
    if (PushScope::isPushing(this) || !m_bindings) return;
    auto rec = findBinding(m_bindings->records, name);
    if (!rec) return;
    auto src = rec->source();
    if (!src) {
        Log::line("Dropped a write-back of binding '" + rec->name + "' of " + className() +
                  ": its source is gone or deleted");
        return;
    }
    Value v = value;
    if (rec->transformer) {
        if (!rec->transformer->allowsReverse()) return;
        std::optional<Value> r = rec->transformer->reverse(v);
        if (!r) return;
        v = std::move(*r);
    }
    src->setValueForKeyPath(rec->info.keyPath, v);
}

}  // namespace zarn::kit
