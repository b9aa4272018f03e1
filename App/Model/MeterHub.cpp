// The meter hub.
#include "App/Model/MeterHub.h"

#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelHardware.h"
#include "platform/base/FourCC.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LoopBackend.h"
#include "platform/foundation/Timer.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace zarn::model {

MeterGroup MeterGroup::inputs(std::shared_ptr<OVAudioDeviceModel> d, bool recall) {
    return MeterGroup{std::move(d), Kind::StreamInputs, nullptr, recall};
}
MeterGroup MeterGroup::outputs(std::shared_ptr<OVAudioDeviceModel> d, bool recall) {
    return MeterGroup{std::move(d), Kind::StreamOutputs, nullptr, recall};
}
MeterGroup MeterGroup::ofMixer(std::shared_ptr<OVAudioDeviceModel> d, std::shared_ptr<kit::ManagedObject> mixer,
                               bool recall) {
    return MeterGroup{std::move(d), Kind::Mixer, std::move(mixer), recall};
}

namespace {

// A group by what it reads on the hardware, so that the wait after a failure outlives a rebuild of
// the model objects.
struct GroupKey {
    // The device's ID rather than its model pointer, which would change when the model is rebuilt.
    UInt64 device;
    MeterGroup::Kind kind;
    // Stays 0 for the two stream kinds, where the kind alone tells the groups of a device apart.
    UInt32 mixerIndex;
    bool operator<(const GroupKey& o) const {
        return std::tie(device, kind, mixerIndex) < std::tie(o.device, o.kind, o.mixerIndex);
    }
};

// Held by shared pointer, so a tick's own list keeps the callbacks alive after the subscriber has
// left; the active flag tells that tick to skip it.
struct Subscriber {
    uint64_t id;
    MeterHub::GroupsFn groups;
    MeterHub::FeedFn feed;
    bool active = true;
};

}  // namespace

// Owned by the hub and reached through weak pointers from the subscriptions and the timer, so
// either may outlive the hub.
struct MeterHub::Subscription::State {
    kit::LoopBackend* backend = nullptr;
    kit::Timer timer;
    bool ticking = false;
    bool inTick = false;
    uint64_t nextId = 1;
    std::vector<std::shared_ptr<Subscriber>> subscribers;  // in subscription order
    std::map<GroupKey, double> retryAt;                     // groups waiting after a failed read
    Reader reader;
    TickStats last;

    void startTimer(const std::weak_ptr<State>& self) {
        if (ticking) return;
        // Captures a weak pointer: the state owns the timer, and a strong one would form a cycle
        // that keeps both alive.
        auto fire = [self] {
            if (auto s = self.lock()) s->tick();
        };
        timer = backend ? kit::Timer::repeating(*backend, kTickSeconds, fire) : kit::Timer::repeating(kTickSeconds, fire);
        ticking = true;
    }
    void stopTimerIfIdle() {
        if (!subscribers.empty() || !ticking) return;
        timer.invalidate();
        ticking = false;
    }
    void remove(uint64_t id) {
        // An ID that is no longer listed is ignored, so removing twice does no harm.
        auto it = std::find_if(subscribers.begin(), subscribers.end(), [id](const auto& s) { return s->id == id; });
        if (it == subscribers.end()) return;
        (*it)->active = false;  // a tick holding it skips it from now on
        subscribers.erase(it);
        stopTimerIfIdle();
    }
    void tick();
};

namespace {

UInt32 mixerIndexOf(const MeterGroup& g) {
    return g.mixer ? g.mixer->valueForKey("mixerIndex").unsignedIntValue() : 0;
}

}  // namespace

void MeterHub::Subscription::State::tick() {
    // A callback that runs the loop can let the timer fire again; the nested call must not read or
    // feed in the middle of this one.
    if (inTick) return;
    // While this holds the whole tick is dropped: nobody is asked or fed, and lastTick() keeps its
    // earlier numbers.
    if (hw::setsQueued()) return;
    inTick = true;
    // Clears the flag on every way out, exceptions included; left set, it would block all later
    // ticks.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{inTick};

    TickStats stats;
    // Whoever subscribes during the tick waits for the next one.
    const std::vector<std::shared_ptr<Subscriber>> round = subscribers;

    // Each group once: held peaks when any subscriber asks for them.
    std::map<GroupKey, MeterGroup> wanted;
    // The map sorts by key, so this list keeps the order in which the groups were first asked for,
    // and the reads follow it.
    std::vector<GroupKey> order;
    for (const auto& s : round) {
        // A subscriber without a groups function is passed over here but still fed below.
        if (!s->active || !s->groups) continue;
        for (MeterGroup& g : s->groups()) {
            if (!g.device || g.device->isDeleted()) continue;
            if (g.kind == MeterGroup::Kind::Mixer && (!g.mixer || g.mixer->isDeleted())) continue;
            const GroupKey key{g.device->deviceID(), g.kind, g.kind == MeterGroup::Kind::Mixer ? mixerIndexOf(g) : 0};
            // Two subscribers showing the same inputs, one with recallPeak false and one with
            // true, give a single entry with true, hence one read that serves both.
            auto [it, inserted] = wanted.try_emplace(key, g);
            if (inserted)
                order.push_back(key);
            else
                it->second.recallPeak = it->second.recallPeak || g.recallPeak;
        }
    }

    // Drops expired waits of groups that nobody asks for now, so the map does not grow with
    // devices that are gone. Expired waits of wanted groups are erased just before their read.
    const double now = kit::Clock::now();
    for (auto it = retryAt.begin(); it != retryAt.end();)
        it = (it->second <= now && !wanted.count(it->first)) ? retryAt.erase(it) : std::next(it);

    for (const GroupKey& key : order) {
        if (auto r = retryAt.find(key); r != retryAt.end()) {
            // The clock is read afresh because earlier reads of this tick may have taken long. If
            // one group fails from 10.0 to 10.3 s, its device's groups wait until 11.3 s,
            // including those still to come in this very loop.
            if (kit::Clock::now() < r->second) {
                ++stats.groupsWaiting;
                continue;
            }
            retryAt.erase(r);
        }
        const MeterGroup& g = wanted.at(key);
        const double start = kit::Clock::now();
        const OSStatus status = reader ? reader(g) : MeterHub::readGroup(g);
        const double end = kit::Clock::now();
        ++stats.groupsRead;
        // Success needs no bookkeeping: the expired wait, if there was one, is already erased.
        if (status == 0) continue;
        ++stats.groupsFailed;
        // Counted from the end of the read: a read that timed out took the whole time-out.
        retryAt[key] = end + kRetrySeconds;
        // A failure that took that long is a unit that stopped answering: its other groups would
        // each cost the same time-out, so they wait with it. A quick refusal concerns this group only.
        if (end - start >= kSlowReadSeconds)
            for (const GroupKey& other : order)
                if (other.device == key.device) retryAt[other] = std::max(retryAt[other], end + kRetrySeconds);
    }

    // Feeding starts after the last read, so each subscriber sees the whole tick's values. It also
    // happens when reads failed or were skipped. The active flag is tested again because an
    // earlier callback may have ended this subscription.
    for (const auto& s : round) {
        if (!s->active) continue;
        ++stats.subscribersFed;
        if (s->feed) s->feed();
    }
    // Published last: a feed callback that asks lastTick() still gets the previous tick's numbers.
    last = stats;
}

MeterHub::Subscription::~Subscription() { reset(); }

// The source is left with ID 0, which stands for no subscription since IDs start at 1, so its
// destructor removes nothing.
MeterHub::Subscription::Subscription(Subscription&& other) noexcept
    : m_hub(std::move(other.m_hub)), m_id(std::exchange(other.m_id, 0)) {}

MeterHub::Subscription& MeterHub::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Ends the subscription held so far; overwriting the ID without this would leave the old
        // subscriber listed with no handle to remove it.
        reset();
        m_hub = std::move(other.m_hub);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void MeterHub::Subscription::reset() {
    // The lock fails once the hub's state is gone, and then there is nothing left to remove.
    if (auto hub = m_hub.lock(); hub && m_id) hub->remove(m_id);
    m_hub.reset();
    m_id = 0;
}

bool MeterHub::Subscription::isActive() const {
    auto hub = m_hub.lock();
    if (!hub || !m_id) return false;
    return std::any_of(hub->subscribers.begin(), hub->subscribers.end(), [this](const auto& s) { return s->id == m_id; });
}

MeterHub& MeterHub::shared() {
    static MeterHub* hub = new MeterHub();  // never destroyed: subscribers may outlive static destruction
    return *hub;
}

MeterHub::MeterHub(kit::LoopBackend* backend) : m_state(std::make_shared<Subscription::State>()) {
    m_state->backend = backend;
}

MeterHub::~MeterHub() {
    m_state->timer.invalidate();
    // A tick may still be running on a state kept alive by its caller; clearing the flags stops it
    // from calling the remaining subscribers.
    for (const auto& s : m_state->subscribers) s->active = false;
}

MeterHub::Subscription MeterHub::subscribe(GroupsFn groups, FeedFn feed) {
    auto s = std::make_shared<Subscriber>();
    // IDs count up and are not reused, so a stale one cannot match a later subscriber.
    s->id = m_state->nextId++;
    s->groups = std::move(groups);
    s->feed = std::move(feed);
    m_state->subscribers.push_back(s);
    m_state->startTimer(m_state);
    return Subscription(m_state, s->id);
}

size_t MeterHub::subscriberCount() const { return m_state->subscribers.size(); }
bool MeterHub::isTicking() const { return m_state->ticking; }
void MeterHub::tick() {
    const auto keep = m_state;  // a subscriber may destroy the hub during the tick
    keep->tick();
}
const MeterHub::TickStats& MeterHub::lastTick() const { return m_state->last; }
void MeterHub::setReader(Reader reader) { m_state->reader = std::move(reader); }

OSStatus MeterHub::readGroup(const MeterGroup& g) {
    // Null devices are refused here as well, because this function is public and can be called
    // without the filtering done in tick().
    if (!g.device) return kAudioHardwareUnspecifiedError;
    switch (g.kind) {
        case MeterGroup::Kind::StreamInputs: return g.device->updateMeterData(true, g.recallPeak);
        case MeterGroup::Kind::StreamOutputs: return g.device->updateMeterData(false, g.recallPeak);
        case MeterGroup::Kind::Mixer: return g.device->updateMixerMeterData(g.recallPeak, g.mixer);
    }
    return kAudioHardwareUnspecifiedError;
}

}  // namespace zarn::model
