// Object: the base of the applications' models, controllers and views, with key-value coding,
// key-value observing and bindings; WeakRef and ObjectHandle for what must not keep one alive.
//
// Threads: an Object is used on the main thread only. A change (setValue, a KV_SETTER setter,
// willChange/didChange) made on another thread is a programming error: it aborts (debug builds
// and tests) or logs and is forwarded to the main queue (release builds). KVO never changes
// threads: observers run synchronously inside the change.
//
// Lifetime: Objects are managed by std::shared_ptr (make them with std::make_shared); the kit
// holds observed objects and binding sources weakly.
//
// Key-value coding look-up for a key: storage hooks (the object store's attributes) -> the class's
// key table (KV_CLASS/KV_TABLE/KV_KEY) -> valueForUndefinedKey / setValueForUndefinedKey, which log
// the platform's "not key value coding-compliant" line and answer Nil / drop the value.
// A key path ("a.b.c") hops through Objects and dictionaries; a hop through an Array yields the
// array of each element's value for the rest of the path.
//
// Key-value observing:
//  1. Every setValue and every didChange notifies, also when the value did not change.
//  2. Observers are told synchronously, in registration order; the storage hook keyDidChange
//     (the object store's attributeEdited) runs before them.
//  3. Dependent keys (the table's KV_AFFECTING) are told once each after their base, with the
//     value recomputed; an old value is read at willChange only when an observer wants it. A
//     dependency may be a key path into other objects: the object observes every hop.
//  4. A key-path observation registers at every hop and moves when an intermediate value changes;
//     the elements of an array on the path are not observed.
//  5. Delivery goes over a snapshot: an observation removed before its turn is skipped, one added
//     during a delivery hears the next change; removing an unknown or spent token is harmless.
//  6. willChange/didChange pairs nested for one key notify once, at the outermost didChange.
//  7. invalidate() drops every observation of the object silently.
// In change records a Nil value is given as Null (the "null marker" observers test for).
#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zarn::kit {

class Object;
class ValueTransformer;

// ---- observation --------------------------------------------------------------------------------

struct Change {
    std::string key;      // the key or key path as observed
    Object* object;       // the observed object (the root of a key path)
    Value newValue;       // when asked for (Nil otherwise); a Nil value is given as Null
    Value oldValue;       // when asked for, read at willChange
};

struct ObserveOptions {
    bool wantNew = true;
    bool wantOld = false;
};

using ObserverFn = std::function<void(const Change&)>;

namespace detail {
struct Registration {
    virtual ~Registration() = default;
    virtual void cancel() = 0;
};
}  // namespace detail

// Owns one observation (or one notification-centre registration): it ends when the token is reset
// or destroyed. Movable, not copyable. Safe to destroy after the observed object is gone.
class ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::shared_ptr<detail::Registration> r) : m_reg(std::move(r)) {}
    ObservationToken(ObservationToken&&) noexcept = default;
    ObservationToken& operator=(ObservationToken&& o) noexcept {
        if (this != &o) {
            reset();
            m_reg = std::move(o.m_reg);
        }
        return *this;
    }
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;
    ~ObservationToken() { reset(); }

    void reset() {
        if (auto r = std::move(m_reg)) r->cancel();
    }
    explicit operator bool() const { return m_reg != nullptr; }

private:
    std::shared_ptr<detail::Registration> m_reg;
};

// ---- key table ------------------------------------------------------------------------------------

// Conversions between Values and the typed arguments and results of C++ accessors.
template <typename T>
struct ValueConv;

template <typename T>
Value toValue(const T& v) {
    if constexpr (std::is_constructible_v<Value, const T&>)
        return Value(v);
    else
        return ValueConv<T>::to(v);
}

template <typename T>
T fromValue(const Value& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, Value>)
        return v;
    else if constexpr (std::is_same_v<U, bool>)
        return v.boolValue();
    else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>)
        return static_cast<U>(sizeof(U) <= 4 ? v.intValue() : v.integerValue());
    else if constexpr (std::is_integral_v<U>)
        return static_cast<U>(sizeof(U) <= 4 ? v.unsignedIntValue() : v.unsignedLongLongValue());
    else if constexpr (std::is_floating_point_v<U>)
        return static_cast<U>(v.doubleValue());
    else if constexpr (std::is_same_v<U, std::string>)
        return v.isString() ? v.asString() : (v.isNilOrNull() ? std::string() : v.stringValue());
    else
        return ValueConv<U>::from(v);
}

template <typename T>
struct ValueConv<std::shared_ptr<T>> {
    static std::shared_ptr<T> from(const Value& v) { return std::dynamic_pointer_cast<T>(v.asObject()); }
};

template <typename T>
struct ValueConv<std::vector<T>> {
    static Value to(const std::vector<T>& v) {
        Value::Array a;
        a.reserve(v.size());
        for (const T& e : v) a.push_back(toValue(e));
        return Value(std::move(a));
    }
    static std::vector<T> from(const Value& v) {
        std::vector<T> out;
        for (const Value& e : v.asArray()) out.push_back(fromValue<T>(e));
        return out;
    }
};

// One class's keys: accessors by name and key dependencies, with the base class's entries.
class KeyTable {
public:
    using Getter = std::function<Value(Object&)>;
    using Setter = std::function<void(Object&, const Value&)>;
    struct Accessor {
        Getter get;
        Setter set;  // empty: read-only (a set goes to setValueForUndefinedKey)
    };

    explicit KeyTable(const KeyTable* base = nullptr);

    const Accessor* find(std::string_view key) const;
    // The keys and key paths `key` depends on (direct ones, as declared).
    const std::vector<std::string>& affecting(std::string_view key) const;
    // Keys that depend on the simple key `base`, directly or through other dependent keys, each
    // once, in declaration order.
    const std::vector<std::string>& dependents(std::string_view base) const;
    // Keys whose dependencies include a key path (those need observations of other objects).
    const std::vector<std::string>& keysWithPathDependencies() const { return m_pathDependents; }

    void add(std::string key, Getter get, Setter set);
    void addAffecting(std::string key, std::vector<std::string> bases);
    void finish();  // computes the reverse map; called once the table is filled

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, Accessor, Hash, std::equal_to<>> m_accessors;
    std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>> m_affecting;
    std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>> m_dependents;
    std::vector<std::string> m_affectingOrder;
    std::vector<std::string> m_pathDependents;
};

// Fills a KeyTable with typed member accessors of class C.
template <typename C>
class KeyTableBuilder {
public:
    explicit KeyTableBuilder(KeyTable& t) : m_t(t) {}

    template <typename G, typename S>
    void key(std::string name, G getter, S setter) {
        m_t.add(std::move(name), makeGetter(getter), makeSetter(setter));
    }
    template <typename G>
    void readOnly(std::string name, G getter) {
        m_t.add(std::move(name), makeGetter(getter), nullptr);
    }
    void affecting(std::string name, std::vector<std::string> bases) {
        m_t.addAffecting(std::move(name), std::move(bases));
    }

private:
    template <typename R>
    static KeyTable::Getter makeGetter(R (C::*g)() const) {
        return [g](Object& o) { return toValue<std::remove_cvref_t<R>>((static_cast<C&>(o).*g)()); };
    }
    template <typename R>
    static KeyTable::Getter makeGetter(R (C::*g)()) {
        return [g](Object& o) { return toValue<std::remove_cvref_t<R>>((static_cast<C&>(o).*g)()); };
    }
    template <typename A>
    static KeyTable::Setter makeSetter(void (C::*s)(A)) {
        return [s](Object& o, const Value& v) { (static_cast<C&>(o).*s)(fromValue<std::remove_cvref_t<A>>(v)); };
    }
    KeyTable& m_t;
};

// In the class body (first; leaves the access public): KV_CLASS(Self, Base)
// In one source file: KV_TABLE(Self) { KV_KEY(name, getter, setter); KV_GETTER(name, getter);
//                                        KV_AFFECTING(name, "base", "other.path"); }
#define KV_CLASS(Self, Base)                                                                   \
public:                                                                                       \
    using KvSelf = Self;                                                                      \
    using KvBase = Base;                                                                      \
    static const ::zarn::kit::KeyTable& staticKeyTable();                                     \
    const ::zarn::kit::KeyTable& keyTable() const override { return Self::staticKeyTable(); } \
    static void kvFill(::zarn::kit::KeyTableBuilder<Self>& kv);

#define KV_TABLE(Self)                                                           \
    const ::zarn::kit::KeyTable& Self::staticKeyTable() {                        \
        static const ::zarn::kit::KeyTable table = [] {                          \
            ::zarn::kit::KeyTable t(&Self::KvBase::staticKeyTable());            \
            ::zarn::kit::KeyTableBuilder<Self> b(t);                             \
            Self::kvFill(b);                                                     \
            t.finish();                                                          \
            return t;                                                            \
        }();                                                                     \
        return table;                                                            \
    }                                                                            \
    void Self::kvFill([[maybe_unused]] ::zarn::kit::KeyTableBuilder<Self>& kv)

#define KV_KEY(name, getter, setter) kv.key(#name, &KvSelf::getter, &KvSelf::setter)
#define KV_GETTER(name, getter) kv.readOnly(#name, &KvSelf::getter)
#define KV_AFFECTING(name, ...) kv.affecting(#name, {__VA_ARGS__})

// In a C++ setter: tells observers of `key` about the change at the end of the scope (nested
// pairs for the same key notify once, so a setter reached through setValue notifies once).
#define KV_SETTER(key) ::zarn::kit::Object::ChangeScope kvChangeScope_(*this, key)

// ---- bindings ---------------------------------------------------------------------------------------

enum class BindingKind { Value, Range, Content, State, Generic };

// What a target offers for one binding name: how a pushed value is applied and read back.
struct BindingSlot {
    BindingKind kind = BindingKind::Generic;
    std::function<void(const Value&)> apply;
    std::function<Value()> current;
};

struct BindingOptions {
    std::string transformerName;                       // looked up in the registry ("" = none)
    std::shared_ptr<const ValueTransformer> transformer;  // takes precedence over the name
    Value notApplicablePlaceholder;                    // Nil = none
    Value nullPlaceholder;                             // Nil = none
};

struct BindingInfo {
    std::weak_ptr<Object> source;
    std::string keyPath;
    BindingOptions options;
};

// The echo rule: while a binding pushes a value into its target, the target is "being pushed" on
// this thread: its write-backs are dropped and a control's sendAction answers NO without calling
// anyone. Scopes nest.
class PushScope {
public:
    explicit PushScope(const Object* target);
    ~PushScope();
    PushScope(const PushScope&) = delete;
    PushScope& operator=(const PushScope&) = delete;
    // True while a binding is pushing into `target` on the calling thread.
    static bool isPushing(const Object* target);
};

// ---- Object ---------------------------------------------------------------------------------------------

class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // The class's key table (KV_CLASS overrides it).
    virtual const KeyTable& keyTable() const { return staticKeyTable(); }
    static const KeyTable& staticKeyTable();

    // Key-value coding.
    Value valueForKey(std::string_view key);
    void setValue(std::string_view key, const Value& value);
    Value valueForKeyPath(std::string_view path);
    void setValueForKeyPath(std::string_view path, const Value& value);
    virtual Value valueForUndefinedKey(std::string_view key);
    virtual void setValueForUndefinedKey(std::string_view key, const Value& value);

    // Key-value observing. `keyOrPath` may be a key path. The token ends the observation.
    [[nodiscard]] ObservationToken observe(std::string_view keyOrPath, ObserveOptions options, ObserverFn fn);
    void willChange(std::string_view key);
    void didChange(std::string_view key);
    // Drops every observation of this object without telling anyone.
    void invalidate();
    // Observations currently registered on this object (all keys, internal hops included).
    size_t observationCount() const;

    // RAII willChange/didChange pair (KV_SETTER).
    class ChangeScope {
    public:
        ChangeScope(Object& o, std::string_view key) : m_o(o), m_key(key) { m_o.willChange(m_key); }
        ~ChangeScope() { m_o.didChange(m_key); }
        ChangeScope(const ChangeScope&) = delete;
        ChangeScope& operator=(const ChangeScope&) = delete;

    private:
        Object& m_o;
        std::string m_key;
    };

    // Bindings (this object is the target). bind replaces a binding of the same name and pushes
    // the source's value at once; unbinding an unbound name does nothing. Bindings end with the
    // target. The source is held weakly: once it is gone or deleted, the binding is inert.
    void bind(std::string_view name, const std::shared_ptr<Object>& source, std::string_view keyPath,
              BindingOptions options = {});
    void unbind(std::string_view name);
    void unbindAll();
    // Null when the name is not bound.
    const BindingInfo* infoForBinding(std::string_view name) const;
    // Writes a value from the target back to the bound source: reverse transform (when the
    // transformer allows it), then setValueForKeyPath. Dropped while this target is being pushed,
    // when the name is not bound, and (with a log line) when the source is gone or deleted.
    void writeBack(std::string_view name, const Value& value);
    // The binding slot for a name. The default is Generic: setValue(name) / valueForKey(name).
    virtual BindingSlot exposedBinding(std::string_view name);

    // Runs once an interface builder has made this object and every object it builds with it and
    // wired their outlets (the kit's NibRegistry), in creation order, the owner last.
    virtual void awakeFromNib() {}

    // Target/action: runs the action named `action` ("selectFaderValue:") sent by `sender`; false
    // when this object has no such action (the sender then tries elsewhere).
    virtual bool performAction(std::string_view action, Object* sender) {
        (void)action;
        (void)sender;
        return false;
    }

    // Deletion (object store): a deleted object keeps its last values, drops writes with a log
    // line and has no observers. The generation changes at deletion, so ObjectHandles fail.
    bool isDeleted() const { return m_deleted; }
    uint64_t generation() const { return m_generation; }

    // The class name used in log lines.
    std::string className() const;

    // What a change off the main thread does (default: Abort in debug builds, LogAndPost in
    // release builds). Tests set Abort.
    enum class OffMainPolicy { Abort, LogAndPost };
    static void setOffMainPolicy(OffMainPolicy policy);

protected:
    // Storage looked at before the key table (the object store's attributes): true when `key` is
    // stored there (`out` then holds its value).
    virtual bool storedValueForKey(std::string_view key, Value& out);
    virtual bool isStoredKey(std::string_view key);
    // Stores a value of a stored key (setValue calls it between willChange and didChange).
    virtual void setStoredValueForKey(std::string_view key, const Value& value);
    // Runs at a notifying didChange of `key`, before any observer (the object store's
    // attributeEdited). Not for dependent keys.
    virtual void keyDidChange(std::string_view key);
    // Marks the object deleted: invalidate(), bindings made inert, writes dropped from now on.
    void markDeleted();

public:
    // Internal state, defined in ObjectInternals.h.
    struct Kvo;
    struct Bindings;

private:
    friend struct ObjectInternals;
    Kvo& kvo();
    void installPathDependencies();
    void deliver(const std::string& key, bool isBase, const Value& oldValue, bool hasOld);

    std::shared_ptr<Kvo> m_kvo;  // shared so that tokens can tell whether it still exists
    std::unique_ptr<Bindings> m_bindings;
    uint64_t m_generation = 0;
    bool m_deleted = false;
};

// A weak reference to a model object that also fails once the object is deleted: for a holder
// that points at an object without keeping it alive.
template <typename T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(const std::shared_ptr<T>& p) : m_p(p), m_generation(p ? p->generation() : 0) {}
    WeakRef& operator=(const std::shared_ptr<T>& p) { return *this = WeakRef(p); }
    // Null when the object is gone or deleted.
    std::shared_ptr<T> lock() const {
        std::shared_ptr<T> p = m_p.lock();
        if (p && (p->isDeleted() || p->generation() != m_generation)) return nullptr;
        return p;
    }
    bool expired() const { return lock() == nullptr; }
    void reset() { m_p.reset(); }

private:
    std::weak_ptr<T> m_p;
    uint64_t m_generation = 0;
};

// What outlives a possible deletion (a posted hand-off, a listener's client data): lock() is null
// once the object is gone or deleted. Copy it anywhere; lock() on the main thread.
struct ObjectHandle {
    std::weak_ptr<Object> object;
    uint64_t generation = 0;

    ObjectHandle() = default;
    explicit ObjectHandle(const std::shared_ptr<Object>& o) : object(o), generation(o ? o->generation() : 0) {}
    std::shared_ptr<Object> lock() const {
        std::shared_ptr<Object> p = object.lock();
        if (p && (p->isDeleted() || p->generation() != generation)) return nullptr;
        return p;
    }
    template <typename T>
    std::shared_ptr<T> lockAs() const {
        return std::dynamic_pointer_cast<T>(lock());
    }
};

}  // namespace zarn::kit
