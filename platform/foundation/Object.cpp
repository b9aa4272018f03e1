// Object: key-value coding, key-value observing, key tables, weak handles.
#include "platform/foundation/Object.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ObjectInternals.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace zarn::kit {

namespace {

// What KeyTable's lookups refer to for an unknown key, so that they can return by reference.
const std::vector<std::string> kNoKeys;

#ifdef NDEBUG
// Atomic because any thread that makes a change off main reads it.
std::atomic<Object::OffMainPolicy> g_offMainPolicy{Object::OffMainPolicy::LogAndPost};
#else
std::atomic<Object::OffMainPolicy> g_offMainPolicy{Object::OffMainPolicy::Abort};
#endif

// Observers and mapped arrays receive an explicit null for "no value", which leaves Nil in a
// Change free to mean "not asked for".
Value nilAsNull(Value v) { return v.isNil() ? Value::null() : v; }

bool isPath(std::string_view s) { return s.find('.') != std::string_view::npos; }

// Gives at least one part: "a.b.c" becomes a, b, c; "a" stays one part; "a." ends with an empty
// one.
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t dot = path.find('.', start);
        out.emplace_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

// The rest of a key path applied to a value reached at one hop.
Value hopValue(const Value& v, std::string_view rest) {
    switch (v.kind()) {
    case Value::Kind::Object: return v.asObject()->valueForKeyPath(rest);
    case Value::Kind::Array: {
        Value::Array out;
        out.reserve(v.asArray().size());
        // One result per element, null where the path leads nowhere, so the output keeps the
        // length and order of the input.
        for (const Value& e : v.asArray()) out.push_back(nilAsNull(hopValue(e, rest)));
        return Value(std::move(out));
    }
    case Value::Kind::Dict: {
        // A dictionary uses up one key per step: for "b.c" it looks up "b" and applies "c" to the
        // result. Without a dot the whole rest is the key.
        size_t dot = rest.find('.');
        const Value& next = v.asDict().get(rest.substr(0, dot));
        return dot == std::string_view::npos ? next : hopValue(next, rest.substr(dot + 1));
    }
    // Nil, null and plain values have nothing to descend into, so the path ends as Nil.
    default: return {};
    }
}

struct KeyRegistration : detail::Registration {
    KeyRegistration(std::weak_ptr<Object::Kvo> k, std::shared_ptr<detail::ObserverEntry> e)
        : kvo(std::move(k)), entry(std::move(e)) {}
    // The observed object's state is held weakly, so cancelling after the object is gone only sets
    // the entry's flag, if it is not set already.
    void cancel() override { ObjectInternals::removeEntry(kvo, entry); }
    std::weak_ptr<Object::Kvo> kvo;
    std::shared_ptr<detail::ObserverEntry> entry;
};

// Observes a key path: one entry at every hop, re-installed below a hop whose value changes.
class PathObserver : public detail::Registration, public std::enable_shared_from_this<PathObserver> {
public:
    PathObserver(Object& root, std::string_view path, ObserveOptions options, ObserverFn fn,
                 std::function<void()> prior)
        : m_root(&root),
          m_rootKvo(ObjectInternals::kvoOf(root)),
          m_path(path),
          m_parts(splitPath(path)),
          m_options(options),
          m_fn(std::move(fn)),
          m_prior(std::move(prior)) {}

    // Separate from the constructor because install needs weak_from_this, which is empty until a
    // shared_ptr owns this observer.
    void start() { install(0, m_root); }

    void cancel() override {
        m_cancelled = true;
        uninstall(0);
    }

private:
    // One watched key of the path: m_hops[i] watches m_parts[i] on the object reached so far.
    struct Hop {
        Object* target;  // valid while `kvo` exists
        std::weak_ptr<Object::Kvo> kvo;
        std::shared_ptr<detail::ObserverEntry> entry;
    };

    // m_root is a bare pointer; its observing state dies with the object and so tells whether the
    // pointer may still be used.
    bool live() const { return !m_cancelled && !m_rootKvo.expired(); }

    void install(size_t i, Object* target) {
        // The entries live in the watched objects. Capturing the observer weakly keeps them from
        // prolonging its life after the token let it go.
        std::weak_ptr<PathObserver> weak = weak_from_this();
        // No values are requested here: the observer reads the whole path from the root itself.
        auto entry = ObjectInternals::addEntry(
            *target, m_parts[i], ObserveOptions{false, false},
            [weak, i](const Change&) {
                if (auto self = weak.lock()) self->changed(i);
            },
            [weak] {
                if (auto self = weak.lock()) self->willChange();
            });
        m_hops.resize(i);
        m_hops.push_back(Hop{target, ObjectInternals::kvoOf(*target), std::move(entry)});
        // For "a.b.c" the hops watch a on the root, b on root.a and c on root.a.b. While root.a is
        // Nil only the first hop exists; it installs the rest once a is set.
        if (i + 1 < m_parts.size()) {
            Value next = target->valueForKey(m_parts[i]);
            if (next.isObject()) install(i + 1, next.asObject().get());  // arrays end the chain
        }
    }

    void uninstall(size_t from) {
        for (size_t j = from; j < m_hops.size(); ++j) ObjectInternals::removeEntry(m_hops[j].kvo, m_hops[j].entry);
        if (from < m_hops.size()) m_hops.resize(from);
    }

    void willChange() {
        if (!live()) return;
        // Read before the hop changes, and only by the outermost of nested changes; afterwards the
        // path would already lead to the new value.
        if (m_depth++ == 0 && m_options.wantOld) m_old = nilAsNull(m_root->valueForKeyPath(m_path));
        if (m_prior) m_prior();
    }

    void changed(size_t i) {
        if (!live()) return;
        // The callback may cancel its own token and drop the last reference to this observer.
        auto keep = shared_from_this();
        // The last hop has nothing below it. For the others, the target must still exist before it
        // is asked for its new value.
        if (i + 1 < m_parts.size() && i < m_hops.size() && !m_hops[i].kvo.expired()) {
            // The objects below the old value leave the path here; left installed, their later
            // changes would still be reported.
            uninstall(i + 1);
            Value next = m_hops[i].target->valueForKey(m_parts[i]);
            if (next.isObject()) install(i + 1, next.asObject().get());
        }
        Value old;
        if (m_depth > 0 && --m_depth == 0) old = std::move(m_old);
        m_old = Value();
        // Checked again because the getters run above may have cancelled the observation.
        if (!m_fn || !live()) return;
        // Whichever hop changed, the observer is told the full path, the root and the value read
        // through the whole path.
        Change c{m_path, m_root, m_options.wantNew ? nilAsNull(m_root->valueForKeyPath(m_path)) : Value(),
                 m_options.wantOld ? old : Value()};
        m_fn(c);
    }

    Object* m_root;
    std::weak_ptr<Object::Kvo> m_rootKvo;
    std::string m_path;
    std::vector<std::string> m_parts;
    ObserveOptions m_options;
    ObserverFn m_fn;
    std::function<void()> m_prior;
    std::vector<Hop> m_hops;
    int m_depth = 0;
    Value m_old;
    bool m_cancelled = false;
};

// While a change verified on the main thread runs, the nested checks of the same thread are skipped:
// asking the main queue costs a lock each time.
thread_local int t_verifiedDepth = 0;

// Raises the depth for one scope; a counter rather than a flag because changes nest, and the
// destructor restores it when an exception passes through.
struct MainVerified {
    MainVerified() { ++t_verifiedDepth; }
    ~MainVerified() { --t_verifiedDepth; }
};

bool onMainThread() { return t_verifiedDepth > 0 || MainThread::isMainThread(); }

// A change off the main thread: logged, then aborted or (release builds) forwarded to main.
void offMain(Object& o, std::string_view what, std::string_view key, std::function<void()> forward) {
    // Fixed size: snprintf cuts a longer message. The key is a view without a terminating zero, so
    // its length is passed along.
    char line[512];
    std::snprintf(line, sizeof line, "%s of key '%.*s' on %s %p called off the main thread",
                  std::string(what).c_str(), int(key.size()), key.data(), o.className().c_str(),
                  static_cast<void*>(&o));
    Log::line(line);
    // The line is logged before the abort, so that the process leaves the reason behind.
    if (g_offMainPolicy.load(std::memory_order_relaxed) == Object::OffMainPolicy::Abort) std::abort();
    // willChange passes no task and is only logged; setValue and didChange are repeated on main.
    if (forward) MainThread::post(std::move(forward));
}

// A vector borrowed from a per-thread pool: deliveries nest, and most would otherwise allocate.
template <typename T>
class Scratch {
public:
    // Taking the vector out of the pool gives each nested delivery its own, with the capacity of
    // an earlier use.
    Scratch() {
        if (!pool().empty()) {
            m_v = std::move(pool().back());
            pool().pop_back();
        }
    }
    ~Scratch() {
        // Cleared before it goes back: the pool keeps capacity, not references to entries or
        // values. At most 32 vectors are kept per thread.
        m_v.clear();
        if (pool().size() < 32) pool().push_back(std::move(m_v));
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::vector<T>& operator*() { return m_v; }
    std::vector<T>* operator->() { return &m_v; }

private:
    static std::vector<std::vector<T>>& pool() {
        thread_local std::vector<std::vector<T>> p;
        return p;
    }
    std::vector<T> m_v;
};

}  // namespace

// ---- KeyTable ------------------------------------------------------------------------------------------

KeyTable::KeyTable(const KeyTable* base) {
    if (!base) return;
    // Starts from copies of the base class's declarations. The reverse tables are not copied:
    // finish() derives them from the merged declarations.
    m_accessors = base->m_accessors;
    m_affecting = base->m_affecting;
    m_affectingOrder = base->m_affectingOrder;
}

const KeyTable::Accessor* KeyTable::find(std::string_view key) const {
    auto it = m_accessors.find(key);
    return it == m_accessors.end() ? nullptr : &it->second;
}

const std::vector<std::string>& KeyTable::affecting(std::string_view key) const {
    auto it = m_affecting.find(key);
    return it == m_affecting.end() ? kNoKeys : it->second;
}

const std::vector<std::string>& KeyTable::dependents(std::string_view base) const {
    auto it = m_dependents.find(base);
    return it == m_dependents.end() ? kNoKeys : it->second;
}

void KeyTable::add(std::string key, Getter get, Setter set) {
    // Assignment, so a key declared again replaces the inherited getter and setter.
    m_accessors[std::move(key)] = Accessor{std::move(get), std::move(set)};
}

void KeyTable::addAffecting(std::string key, std::vector<std::string> bases) {
    auto it = m_affecting.find(key);
    if (it == m_affecting.end()) {
        // The key is copied here before the next line moves it. A redeclared key keeps its first
        // position, which fixes the order of notices.
        m_affectingOrder.push_back(key);
        m_affecting.emplace(std::move(key), std::move(bases));
    } else {
        it->second = std::move(bases);  // a subclass redeclares a key's dependencies
    }
}

// Turns "key is affected by bases" into "base tells keys", the form willChange and didChange look
// up. Must run after the last addAffecting, since dependents() sees only what was computed here;
// it may be run again.
void KeyTable::finish() {
    m_dependents.clear();
    m_pathDependents.clear();
    // Direct reverse edges, in declaration order.
    std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>> direct;
    for (const std::string& key : m_affectingOrder) {
        // A key may have both kinds of bases: with "a" and "b.c" it becomes a direct dependent of
        // a and is also listed for installPathDependencies.
        bool hasPath = false;
        for (const std::string& base : m_affecting[key]) {
            if (isPath(base))
                hasPath = true;
            else
                direct[base].push_back(key);
        }
        if (hasPath) m_pathDependents.push_back(key);
    }
    // Closure: a key told for a base also tells the keys that depend on it; each once.
    for (const auto& [base, firstLevel] : direct) {
        std::vector<std::string> out;
        std::vector<std::string> queue = firstLevel;
        // Breadth first over a queue that grows during the loop, hence the index instead of
        // iterators.
        for (size_t i = 0; i < queue.size(); ++i) {
            // Refers into the queue, so it must not be used after the insert below, which may move
            // the elements.
            const std::string& k = queue[i];
            // Also ends cycles: if a and b affect each other, the queue for a gets b, then a
            // again, which is skipped, leaving just b.
            if (k == base || std::find(out.begin(), out.end(), k) != out.end()) continue;
            out.push_back(k);
            auto next = direct.find(k);
            if (next != direct.end()) queue.insert(queue.end(), next->second.begin(), next->second.end());
        }
        m_dependents.emplace(base, std::move(out));
    }
}

// ---- ObjectInternals -------------------------------------------------------------------------------------

std::shared_ptr<detail::ObserverEntry> ObjectInternals::addEntry(Object& o, std::string key, ObserveOptions options,
                                                                 ObserverFn fn, std::function<void()> prior) {
    auto e = std::make_shared<detail::ObserverEntry>();
    e->key = std::move(key);
    e->options = options;
    e->fn = std::move(fn);
    e->prior = std::move(prior);
    Object::Kvo& k = o.kvo();
    // Appended, so observers of a key are told in the order they registered. The count beside the
    // map spares observationCount a walk.
    k.observers[e->key].push_back(e);
    ++k.count;
    return e;
}

std::weak_ptr<Object::Kvo> ObjectInternals::kvoOf(Object& o) {
    // Creates the state first; otherwise the weak pointer would be empty and look like that of a
    // destroyed object.
    o.kvo();
    return o.m_kvo;
}

void ObjectInternals::removeEntry(const std::weak_ptr<Object::Kvo>& kvo, const std::shared_ptr<detail::ObserverEntry>& e) {
    // Makes removal repeatable, and keeps the count right for entries that invalidate has already
    // flagged and counted out.
    if (!e || e->removed) return;
    // Set before the list is touched: a delivery in progress holds its own copy and sees just this
    // flag.
    e->removed = true;
    auto k = kvo.lock();
    if (!k) return;
    auto it = k->observers.find(e->key);
    if (it == k->observers.end()) return;
    auto& list = it->second;
    auto pos = std::find(list.begin(), list.end(), e);
    if (pos == list.end()) return;
    list.erase(pos);
    --k->count;
    // Keys without observers leave the map, so that a lookup miss means there is nobody to tell.
    if (list.empty()) k->observers.erase(it);
}

// ---- Object ----------------------------------------------------------------------------------------------

Object::Object() = default;

Object::~Object() {
    // Bindings first: their observations of sources end with them.
    m_bindings.reset();
    if (m_kvo) {
        // Tokens share these entries and may outlive the object; the flag makes their later cancel
        // return at once.
        for (auto& [key, list] : m_kvo->observers)
            for (auto& e : list) e->removed = true;
    }
}

const KeyTable& Object::staticKeyTable() {
    static const KeyTable table;
    return table;
}

Object::Kvo& Object::kvo() {
    // Created on the first observation or change, so an object that has had neither carries just
    // an empty pointer.
    if (!m_kvo) m_kvo = std::make_shared<Kvo>();
    return *m_kvo;
}

void Object::setOffMainPolicy(OffMainPolicy policy) { g_offMainPolicy.store(policy, std::memory_order_relaxed); }

std::string Object::className() const {
    // typeid of the dereferenced object gives the dynamic class, so log lines name the subclass.
    // The mangled name serves when demangling fails.
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = status == 0 && demangled ? demangled : mangled;
    // __cxa_demangle allocates with malloc, so the buffer is freed here; free accepts null.
    std::free(demangled);
    return out;
}

// By default an object has no stored keys, and valueForKey and setValue go on to the key table. A
// subclass that returns true here must have filled the value.
bool Object::storedValueForKey(std::string_view, Value&) { return false; }
bool Object::isStoredKey(std::string_view) { return false; }
void Object::setStoredValueForKey(std::string_view, const Value&) {}
void Object::keyDidChange(std::string_view) {}

// ---- key-value coding ---------------------------------------------------------------------------------------

Value Object::valueForKey(std::string_view key) {
    Value out;
    // Stored keys win over accessors of the same name, for reading as in setValue for writing.
    if (storedValueForKey(key, out)) return out;
    if (const KeyTable::Accessor* a = keyTable().find(key)) return a->get(*this);
    return valueForUndefinedKey(key);
}

void Object::setValue(std::string_view key, const Value& value) {
    if (!onMainThread()) {
        std::weak_ptr<Object> weak = weak_from_this();
        // The task owns copies of key and value, since the caller's view may be gone when it runs.
        // The weak pointer lets the object die first; the change is then dropped.
        offMain(*this, "setValue", key, [weak, k = std::string(key), value] {
            if (auto self = weak.lock()) self->setValue(k, value);
        });
        return;
    }
    MainVerified verified;
    // Tested after the thread check, so a change forwarded to main is also dropped if the object
    // was deleted in the meantime.
    if (m_deleted) {
        Log::line("Dropped a change of '" + std::string(key) + "' on a deleted " + className());
        return;
    }
    if (isStoredKey(key)) {
        ChangeScope scope(*this, key);
        setStoredValueForKey(key, value);
        return;
    }
    const KeyTable::Accessor* a = keyTable().find(key);
    // A key with a getter but no setter is handled like an unknown one: by default it is logged
    // and nothing changes.
    if (!a || !a->set) {
        setValueForUndefinedKey(key, value);
        return;
    }
    ChangeScope scope(*this, key);
    a->set(*this, value);
}

Value Object::valueForKeyPath(std::string_view path) {
    size_t dot = path.find('.');
    if (dot == std::string_view::npos) return valueForKey(path);
    // "a.b.c" reads a here and applies "b.c" to the result, whatever kind of value that is.
    return hopValue(valueForKey(path.substr(0, dot)), path.substr(dot + 1));
}

void Object::setValueForKeyPath(std::string_view path, const Value& value) {
    size_t dot = path.find('.');
    if (dot == std::string_view::npos) {
        setValue(path, value);
        return;
    }
    // Each hop handles one key: for "a.b.c" this reads a, and the object found there continues
    // with "b.c".
    Value hop = valueForKey(path.substr(0, dot));
    std::string_view rest = path.substr(dot + 1);
    if (hop.isObject()) {
        hop.asObject()->setValueForKeyPath(rest, value);
    } else if (hop.isArray()) {
        // Sets the same value through every object in the array; other elements are skipped.
        for (const Value& e : hop.asArray())
            if (e.isObject()) e.asObject()->setValueForKeyPath(rest, value);
    } else if (!hop.isNilOrNull()) {
        // Dictionaries and plain values cannot be written through and are logged; a Nil or null
        // hop drops the change silently.
        Log::line("Cannot set '" + std::string(rest) + "' through a " + hop.describe() + " on " + className());
    }
}

Value Object::valueForUndefinedKey(std::string_view key) {
    char line[600];
    std::snprintf(line, sizeof line,
                  "[<%s %p> valueForUndefinedKey:]: this class is not key value coding-compliant for the key %.*s.",
                  className().c_str(), static_cast<void*>(this), int(key.size()), key.data());
    Log::line(line);
    // Unless a subclass overrides this, an unknown key reads as Nil instead of failing, so
    // bindings and paths carry on.
    return {};
}

void Object::setValueForUndefinedKey(std::string_view key, const Value&) {
    char line[600];
    std::snprintf(line, sizeof line,
                  "[<%s %p> setValue:forUndefinedKey:]: this class is not key value coding-compliant for the key "
                  "%.*s.",
                  className().c_str(), static_cast<void*>(this), int(key.size()), key.data());
    Log::line(line);
}

// ---- key-value observing -------------------------------------------------------------------------------------

ObservationToken Object::observe(std::string_view keyOrPath, ObserveOptions options, ObserverFn fn) {
    // Nothing is registered for a deleted object or an empty key; the caller gets an empty token.
    if (m_deleted || keyOrPath.empty()) return {};
    // Done for whichever key is observed: computed keys that depend on a path are watched from the
    // first observation on, not from construction.
    installPathDependencies();
    if (isPath(keyOrPath)) {
        auto p = std::make_shared<PathObserver>(*this, keyOrPath, options, std::move(fn), nullptr);
        p->start();
        return ObservationToken(std::move(p));
    }
    auto e = ObjectInternals::addEntry(*this, std::string(keyOrPath), options, std::move(fn), nullptr);
    // m_kvo exists by now, because addEntry created it if needed.
    return ObservationToken(std::make_shared<KeyRegistration>(m_kvo, std::move(e)));
}

void Object::installPathDependencies() {
    const KeyTable& table = keyTable();
    if (table.keysWithPathDependencies().empty()) return;
    Kvo& k = kvo();
    if (k.pathDependenciesInstalled) return;
    // Set before the loop because installing runs getters, and one that observes this object would
    // otherwise install everything twice.
    k.pathDependenciesInstalled = true;
    for (const std::string& dependent : table.keysWithPathDependencies()) {
        // A path base is turned into a change of the dependent key: if "title" depends on
        // "document.name", a new name on the document calls willChange and didChange for "title"
        // here, which also reaches the keys that depend on "title".
        for (const std::string& base : table.affecting(dependent)) {
            if (!isPath(base)) continue;
            // `this` outlives these: they belong to this object's own state.
            auto p = std::make_shared<PathObserver>(
                *this, base, ObserveOptions{false, false}, [this, dependent](const Change&) { didChange(dependent); },
                [this, dependent] { willChange(dependent); });
            p->start();
            k.pathDependencies.push_back(std::move(p));
        }
    }
}

void Object::willChange(std::string_view key) {
    if (!onMainThread()) {
        // Not repeated on main: by then the value may have changed, and it would be too late to
        // read the old one. A didChange without its willChange is accepted below.
        offMain(*this, "willChange", key, nullptr);
        return;
    }
    MainVerified verified;
    Kvo& k = kvo();
    auto begin = [&](const std::string& name) {
        auto it = std::find_if(k.pending.begin(), k.pending.end(), [&](const Kvo::Pending& p) { return p.key == name; });
        // Nested changes of a key only deepen its record: two willChange and two didChange calls
        // take the depth through 1, 2, 1, 0 and notify once.
        if (it != k.pending.end()) {
            ++it->depth;
            return;
        }
        Kvo::Pending p;
        p.key = name;
        p.depth = 1;
        auto obs = k.observers.find(name);
        if (obs != k.observers.end()) {
            // Copy: a prior callback may add or remove observations.
            Scratch<std::shared_ptr<detail::ObserverEntry>> scratch;
            auto& entries = *scratch;
            entries.assign(obs->second.begin(), obs->second.end());
            // The getter runs only if some live observer asked for the old value.
            bool wantOld = std::any_of(entries.begin(), entries.end(),
                                       [](const auto& e) { return !e->removed && e->options.wantOld; });
            if (wantOld) {
                p.hasOld = true;
                p.old = nilAsNull(valueForKey(name));
            }
            // Recorded before the prior callbacks run, so one that changes the same key finds the
            // record and deepens it instead of starting a second change.
            k.pending.push_back(std::move(p));
            for (const auto& e : entries)
                if (!e->removed && e->prior) e->prior();
            return;
        }
        // Recorded without observers too: didChange needs the depth, and an observer added before
        // it is told null as the old value.
        k.pending.push_back(std::move(p));
    };
    const std::string base(key);
    begin(base);
    // The table already holds the closure, so one pass reaches indirect dependents as well.
    for (const std::string& d : keyTable().dependents(key)) begin(d);
}

void Object::didChange(std::string_view key) {
    if (!onMainThread()) {
        std::weak_ptr<Object> weak = weak_from_this();
        // Repeats the whole notification on main, where the key is read afresh; an object
        // destroyed before then is skipped.
        offMain(*this, "didChange", key, [weak, k = std::string(key)] {
            if (auto self = weak.lock()) self->didChange(k);
        });
        return;
    }
    MainVerified verified;
    auto keep = weak_from_this().lock();  // observers may drop the last reference to this object
    // Ends the change of one key; true when it was the outermost (or had no willChange).
    auto end = [&](std::string_view name, Value& old, bool& hasOld) {
        Kvo& k = kvo();
        auto it = std::find_if(k.pending.begin(), k.pending.end(), [&](const Kvo::Pending& p) { return p.key == name; });
        // No record means a bare didChange, such as one forwarded from another thread; it is
        // delivered at once, without an old value.
        if (it == k.pending.end()) return true;
        if (--it->depth > 0) return false;
        // Moved out before the erase, which destroys the record.
        old = std::move(it->old);
        hasOld = it->hasOld;
        k.pending.erase(it);
        return true;
    };
    const std::string base(key);
    // Keys whose change ended here: the base first, then its dependents (the table's strings).
    struct Ready {
        const std::string* name;
        Value old;
        bool hasOld;
    };
    Scratch<Ready> scratch;
    auto& ready = *scratch;
    {
        Value old;
        bool hasOld = false;
        if (end(base, old, hasOld)) ready.push_back({&base, std::move(old), hasOld});
    }
    // A dependent waits for its outermost change. If c depends on a and b, and b changes inside a
    // change of a, c reaches depth 2; ending b leaves it at 1, and ending a tells a, then c, once.
    for (const std::string& d : keyTable().dependents(key)) {
        Value old;
        bool hasOld = false;
        if (end(d, old, hasOld)) ready.push_back({&d, std::move(old), hasOld});
    }
    // Delivery starts only when every finished record is gone, so an observer that changes one of
    // these keys begins a fresh change. Comparing addresses singles out the base.
    for (Ready& r : ready) deliver(*r.name, r.name == &base, r.old, r.hasOld);
}

void Object::deliver(const std::string& key, bool isBase, const Value& oldValue, bool hasOld) {
    // The object's own hook runs before any observer, even when there are none, and just for the
    // key that was named, not for its dependents.
    if (isBase) keyDidChange(key);
    if (!m_kvo) return;
    auto it = m_kvo->observers.find(key);
    if (it == m_kvo->observers.end()) return;
    // Snapshot: removals before their turn are skipped (the removed flag), additions wait.
    Scratch<std::shared_ptr<detail::ObserverEntry>> scratch;
    auto& entries = *scratch;
    entries.assign(it->second.begin(), it->second.end());
    bool newRead = false;
    Value newValue;
    Change c{key, this, Value(), Value()};
    for (const auto& e : entries) {
        if (e->removed) continue;
        // Read on first demand and then shared: if an observer changes the key, the remaining ones
        // in this round still get the value read first.
        if (e->options.wantNew && !newRead) {
            newValue = nilAsNull(valueForKey(key));
            newRead = true;
        }
        c.newValue = e->options.wantNew ? newValue : Value();
        // Null stands for an old value that was wanted but not captured, Nil for one not asked
        // for.
        c.oldValue = e->options.wantOld ? (hasOld ? oldValue : Value::null()) : Value();
        e->fn(c);
    }
}

void Object::invalidate() {
    if (!m_kvo) return;
    // The map is emptied first and the entries are destroyed when this function returns, after the
    // state below has been reset.
    auto old = std::exchange(m_kvo->observers, {});
    for (auto& [key, list] : old)
        for (auto& e : list) e->removed = true;
    // Cancelling the path observers below cannot push this under zero: their entries on this
    // object are flagged, so removeEntry returns early.
    m_kvo->count = 0;
    m_kvo->pending.clear();
    auto deps = std::exchange(m_kvo->pathDependencies, {});
    // An object that lives on can be observed again; the next observe then reinstalls the path
    // dependencies.
    m_kvo->pathDependenciesInstalled = false;
    // Needed for the hops on other objects, whose entries are not in this object's map.
    for (auto& d : deps) d->cancel();
}

// Includes the entries that path observers keep on this object, so it can exceed the number of
// observe calls made on it.
size_t Object::observationCount() const { return m_kvo ? m_kvo->count : 0; }

void Object::markDeleted() {
    if (m_deleted) return;
    // Set before the bindings are undone, so that a value set during that is dropped by setValue
    // and a new observe gets an empty token. Repeated calls return above, so the generation rises
    // once.
    m_deleted = true;
    ++m_generation;
    unbindAll();
    invalidate();
}

}  // namespace zarn::kit
