// The one meter poll of a process: a 20 Hz main-thread timer that runs while anyone subscribes.
// Each tick asks every subscriber which meter groups it shows, reads each group once however many
// subscribers show it (a device's stream inputs or outputs, or one mixer), so that the channel
// models hold the new peak and over values, then lets every subscriber take them (the window's
// rows, the control surface). A group whose read fails is left alone for a second, and when the
// read timed out the device's other groups with it: a unit that stopped answering costs one link
// time-out per second or so, not one per group and tick.
#pragma once

#include "framework/OVAudio.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OVAudioDeviceModel;

namespace zarn::kit {
class LoopBackend;
class ManagedObject;
}  // namespace zarn::kit

namespace zarn::model {

// One group of meters read with one request per stream or mixer.
struct MeterGroup {
    enum class Kind : uint8_t { StreamInputs, StreamOutputs, Mixer };
    std::shared_ptr<OVAudioDeviceModel> device;
    Kind kind = Kind::StreamInputs;
    std::shared_ptr<zarn::kit::ManagedObject> mixer;  // Kind::Mixer: the mixer model read
    // Read the held peaks this tick (the first tick after a tab or selection change).
    bool recallPeak = false;

    static MeterGroup inputs(std::shared_ptr<OVAudioDeviceModel> d, bool recall = false);
    static MeterGroup outputs(std::shared_ptr<OVAudioDeviceModel> d, bool recall = false);
    static MeterGroup ofMixer(std::shared_ptr<OVAudioDeviceModel> d, std::shared_ptr<zarn::kit::ManagedObject> mixer,
                              bool recall = false);
};

// Main thread only: subscribing, unsubscribing, ticking. Each tick that asks a subscriber for its
// groups then feeds it, so the two calls may share state (a change flag). Subscribing or
// unsubscribing from inside a subscriber's call during a tick is safe: a subscriber that leaves is
// not called again (not even later in the same tick); one that joins is first asked on the next
// tick.
class MeterHub {
public:
    static constexpr double kTickSeconds = 0.05;
    static constexpr double kRetrySeconds = 1.0;
    // A failed read at least this long was a time-out: the device's other groups wait as well.
    static constexpr double kSlowReadSeconds = 0.25;

    // Asked at the start of each tick: the groups the subscriber shows now (may be empty).
    using GroupsFn = std::function<std::vector<MeterGroup>()>;
    // Called once every group of the tick was read: the channel models hold the new values.
    using FeedFn = std::function<void()>;
    // Reads one group into the model; its status (0 = read). Replaceable for tests and benchmarks.
    using Reader = std::function<OSStatus(const MeterGroup&)>;

    // Ends its subscription when destroyed or reset (also once the hub is gone).
    class Subscription {
    public:
        Subscription() = default;
        ~Subscription();
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        void reset();
        bool isActive() const;

    private:
        friend class MeterHub;
        struct State;
        Subscription(std::weak_ptr<State> hub, uint64_t id) : m_hub(std::move(hub)), m_id(id) {}
        std::weak_ptr<State> m_hub;
        uint64_t m_id = 0;
    };

    // What the last tick did.
    struct TickStats {
        size_t groupsRead = 0;     // distinct groups read (failed reads included)
        size_t groupsFailed = 0;   // reads that answered an error: those groups wait a second
        size_t groupsWaiting = 0;  // groups skipped because an earlier read failed less than a second ago
        size_t subscribersFed = 0;
    };

    // The process's hub, on the kit's main loop. Never destroyed.
    static MeterHub& shared();
    // A hub on `backend` (null: the kit's main loop backend at the time the timer starts).
    explicit MeterHub(zarn::kit::LoopBackend* backend = nullptr);
    ~MeterHub();
    MeterHub(const MeterHub&) = delete;
    MeterHub& operator=(const MeterHub&) = delete;

    // The timer starts with the first subscriber and stops when the last one leaves.
    [[nodiscard]] Subscription subscribe(GroupsFn groups, FeedFn feed);
    size_t subscriberCount() const;
    bool isTicking() const;

    // One tick now (the timer calls it; tests and benchmarks may too). A tick reached again from
    // inside a tick (a nested run of the loop) does nothing.
    void tick();
    const TickStats& lastTick() const;

    void setReader(Reader reader);  // null: the device model's reads
    // The device model's read of one group: stream inputs, stream outputs or one mixer.
    [[nodiscard]] static OSStatus readGroup(const MeterGroup& group);

private:
    std::shared_ptr<Subscription::State> m_state;
};

}  // namespace zarn::model
