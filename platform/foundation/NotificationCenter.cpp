// NotificationCenter: registration, filters and snapshot delivery.
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace zarn::kit {

// One observation, shared by the centre's list, the token's registration and the snapshot of a
// running post. `removed` is how the first two tell the third to skip it.
struct NotificationCenter::Entry {
    std::optional<std::string> name;
    Value object;                        // non-Object filter (Nil: any)
    std::weak_ptr<Object> objectFilter;  // Object filter, compared by identity
    bool filtersObject = false;
    Handler handler;
    const void* owner = nullptr;
    bool removed = false;

    bool matches(std::string_view n, const Value& o) const {
        if (name && *name != n) return false;
        if (!filtersObject) return object.isNil() || object.isEqual(o);
        // Identity of the control block: no false match with a new object at a reused address.
        const std::shared_ptr<Object>& p = o.asObject();
        // Neither control block ordering before the other means both pointers share one.
        return p && !objectFilter.owner_before(p) && !p.owner_before(objectFilter) && !objectFilter.expired();
    }
};

// Owned by the centre and held weakly by registrations, so a token may outlive the centre.
struct NotificationCenter::State {
    std::vector<std::shared_ptr<Entry>> entries;

    void remove(const std::shared_ptr<Entry>& e) {
        // The flag comes first because a post under way iterates over its own copy of the list,
        // which the erase below does not reach.
        e->removed = true;
        auto it = std::find(entries.begin(), entries.end(), e);
        if (it != entries.end()) entries.erase(it);
    }
};

namespace {
struct CenterRegistration : detail::Registration {
    std::weak_ptr<NotificationCenter::State> state;
    std::shared_ptr<NotificationCenter::Entry> entry;
    void cancel() override {
        entry->removed = true;
        if (auto s = state.lock()) s->remove(entry);
    }
};
}  // namespace

NotificationCenter::NotificationCenter() : m_state(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() {
    // A handler may destroy the centre during a post; the flags then silence the rest of that
    // snapshot.
    for (auto& e : m_state->entries) e->removed = true;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // lives until the process ends
    return *center;
}

ObservationToken NotificationCenter::addObserver(std::optional<std::string> name, const Value& object, Handler handler,
                                                 const void* owner) {
    auto e = std::make_shared<Entry>();
    e->name = std::move(name);
    if (object.isObject()) {
        e->filtersObject = true;
        e->objectFilter = object.asObject();
    } else {
        e->object = object;
    }
    e->handler = std::move(handler);
    e->owner = owner;
    // Appending keeps registration order, which is the order of delivery.
    m_state->entries.push_back(e);
    auto reg = std::make_shared<CenterRegistration>();
    reg->state = m_state;
    reg->entry = std::move(e);
    return ObservationToken(std::move(reg));
}

void NotificationCenter::removeObserver(const void* owner) {
    // Null is the default owner; going on would end every observation registered without one.
    if (!owner) return;
    auto& list = m_state->entries;
    for (auto& e : list)
        if (e->owner == owner) e->removed = true;
    // Tokens of these entries still exist; cancelling one later finds nothing left to erase.
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& e) { return e->removed; }), list.end());
}

void NotificationCenter::post(std::string_view name, const Value& object, const Dict& userInfo) {
    // Copying the pointers lets handlers add or remove observations without disturbing this loop,
    // and keeps a handler alive that cancels itself while running.
    const std::vector<std::shared_ptr<Entry>> snapshot = m_state->entries;
    std::optional<Notification> note;
    for (const auto& e : snapshot) {
        if (e->removed || !e->matches(name, object)) continue;
        // Built at the first match, so a post nobody hears copies neither name nor userInfo.
        if (!note) note = Notification{std::string(name), object, userInfo};
        e->handler(*note);
    }
}

// Counts observations whose weakly held object is already gone, until they are removed.
size_t NotificationCenter::observerCount() const { return m_state->entries.size(); }

}  // namespace zarn::kit
