// PulseDefaultDevices of PulseDefaultDevices.h, on libpulse's threaded main loop: the server's
// state is read again after every change it announces, and kept here for reads that never wait.
#include "platform/pulse/PulseDefaultDevices.h"

#include <pulse/pulseaudio.h>

#include <cctype>
#include <cstdlib>
#include <thread>

namespace zarn::pulse {
namespace {

// Reads an ID with or without a 0x prefix: "0x1a2b" and "1a2b" both give 6699. A bare "0x" keeps
// its x and is refused as a non-digit.
std::optional<unsigned long> hexNumber(const std::string& text) {
    std::string s = text;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    // Eight digits are at most 32 bits, so the conversion below cannot overflow.
    if (s.empty() || s.size() > 8) return std::nullopt;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // strtoul alone would accept leading blanks, a sign or trailing text; the digit check above
    // has ruled these out.
    return std::strtoul(s.c_str(), nullptr, 16);
}

// Compares position by position, so the same devices in another order count as a change.
bool sameDevices(const std::vector<ServerDevice>& a, const std::vector<ServerDevice>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].vendor != b[i].vendor || a[i].product != b[i].product ||
            a[i].serial != b[i].serial)
            return false;
    return true;
}

// An absent property becomes an empty string. hexNumber refuses that, so a device without USB IDs
// matches no unit.
std::string prop(const pa_proplist* list, const char* key) {
    const char* v = list ? pa_proplist_gets(list, key) : nullptr;
    return v ? std::string(v) : std::string();
}

}  // namespace

bool matches(const ServerDevice& device, const hal::UsbIdentity& unit) {
    if (!unit.isValid()) return false;
    const auto vendor = hexNumber(device.vendor), product = hexNumber(device.product);
    if (!vendor || !product || *vendor != unit.vendor || *product != unit.product) return false;
    // A unit without a serial matches any device of its vendor and product; with two alike, the
    // callers take the first.
    if (unit.serial.empty()) return true;
    const std::string& s = device.serial;
    if (s == unit.serial) return true;
    // The server's serial may carry a prefix before the unit's own: "Maker_Box_1234" matches
    // "1234", as the character at 14 - 4 - 1 = 9 is an underscore. "Maker_Box_91234" does not
    // match, since a 9 stands there.
    return s.size() > unit.serial.size() && s.compare(s.size() - unit.serial.size(), unit.serial.size(), unit.serial) == 0 &&
           s[s.size() - unit.serial.size() - 1] == '_';
}

// Refreshes collect replies in `building` under the main loop's lock and then publish it to
// `state` under stateLock. Readers take stateLock alone and so never wait for the server.
struct PulseDefaultDevices::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    mutable std::mutex stateLock;  // guards `state`
    State state;

    std::mutex handlerLock;  // guards `handler`
    std::function<void()> handler;

    // Main-loop thread only (or with the main loop's lock held).
    State building;
    int pending = 0;             // reads of the running refresh still to answer
    bool refreshAgain = false;   // a change came while a refresh ran
    // Count refreshes begun and finished. Refreshes never overlap, so the two are equal when none
    // is running.
    uint64_t started = 0, done = 0;

    // The handler is copied and called with handlerLock free, so it may replace itself. It can run
    // on the main-loop thread, where libpulse forbids taking the loop's lock, so it must not call
    // sync or makeDefault; state and defaultDevice are allowed.
    void tellChange() {
        std::function<void()> h;
        {
            std::lock_guard g(handlerLock);
            h = handler;
        }
        if (h) h();
    }

    // Main-loop thread, or with its lock held.
    void startRefresh() {
        // Replies of two refreshes would mix in `building`, so a second one is put off. However
        // many changes arrive meanwhile, they lead to one more refresh.
        if (pending > 0) {
            refreshAgain = true;
            return;
        }
        ++started;
        building = State{};
        building.connected = true;
        // Set before the requests go out, because a request that fails calls finishOne at once.
        pending = 3;
        // The unref gives up this reference only; the reply still arrives. A request that could
        // not be sent must count as answered, or pending would stay above 0 and block later
        // refreshes.
        if (pa_operation* op = pa_context_get_server_info(context, &Impl::onServerInfo, this)) pa_operation_unref(op);
        else finishOne();
        if (pa_operation* op = pa_context_get_sink_info_list(context, &Impl::onSink, this)) pa_operation_unref(op);
        else finishOne();
        if (pa_operation* op = pa_context_get_source_info_list(context, &Impl::onSource, this)) pa_operation_unref(op);
        else finishOne();
    }

    void finishOne() {
        // Each of the three reads ends here once, and the last one publishes the result.
        if (--pending > 0) return;
        bool changed;
        {
            std::lock_guard g(stateLock);
            // Coming back from a disconnected state counts as a change even when the devices are
            // the same.
            changed = !state.connected || state.defaultSink != building.defaultSink ||
                      state.defaultSource != building.defaultSource || !sameDevices(state.sinks, building.sinks) ||
                      !sameDevices(state.sources, building.sources);
            state = building;
        }
        ++done;
        pa_threaded_mainloop_signal(loop, 0);
        if (changed) tellChange();
        // Done last, when pending is 0 and this refresh has been counted, so startRefresh really
        // begins a new one.
        if (refreshAgain) {
            refreshAgain = false;
            startRefresh();
        }
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* self) {
        auto* impl = static_cast<Impl*>(self);
        // libpulse passes null when the query fails. The names then stay empty, but the read still
        // counts as answered.
        if (info) {
            impl->building.defaultSink = info->default_sink_name ? info->default_sink_name : "";
            impl->building.defaultSource = info->default_source_name ? info->default_source_name : "";
        }
        impl->finishOne();
    }

    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* impl = static_cast<Impl*>(self);
        // Called once per sink and then once more with eol set: positive at the end of the list,
        // negative on an error. Either one closes this read.
        if (eol) {
            impl->finishOne();
            return;
        }
        if (!info || !info->name) return;
        impl->building.sinks.push_back(ServerDevice{info->name, prop(info->proplist, "device.vendor.id"),
                                                    prop(info->proplist, "device.product.id"),
                                                    prop(info->proplist, "device.serial")});
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (eol) {
            impl->finishOne();
            return;
        }
        // A sink's monitor is no input of its own.
        if (!info || !info->name || info->monitor_of_sink != PA_INVALID_INDEX) return;
        impl->building.sources.push_back(ServerDevice{info->name, prop(info->proplist, "device.vendor.id"),
                                                      prop(info->proplist, "device.product.id"),
                                                      prop(info->proplist, "device.serial")});
    }

    // The event's type and index are ignored, since each event leads to a complete new read.
    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
        static_cast<Impl*>(self)->startRefresh();
    }

    static void onState(pa_context* c, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const pa_context_state_t s = pa_context_get_state(c);
        if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED) {
            bool was;
            {
                std::lock_guard g(impl->stateLock);
                // Remembering the old value limits the handler to one call per loss, and to none
                // when the connection never came up. The last device lists stay in `state`, so
                // readers must look at `connected` first.
                was = impl->state.connected;
                impl->state.connected = false;
            }
            if (was) impl->tellChange();
        }
        pa_threaded_mainloop_signal(impl->loop, 0);
    }

    // With the main loop's lock held: waits (letting the loop run) until done() holds or the time
    // passes.
    bool waitLocked(const std::function<bool()>& doneNow, std::chrono::milliseconds timeout) {
        // The condition is tested before the clock, so one that already holds succeeds even with a
        // timeout of zero.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!doneNow()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            // The loop thread needs this lock to run callbacks; holding it through the sleep would
            // keep the condition from ever changing.
            pa_threaded_mainloop_unlock(loop);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pa_threaded_mainloop_lock(loop);
        }
        return true;
    }

    bool syncLocked(std::chrono::milliseconds timeout) {
        // A refresh that runs now may have read before the change: the next one counts.
        const uint64_t target = started + 1;
        // When idle with started = done = 4, the target is 5 and this call begins refresh 5. With
        // refresh 5 still running, the target is 6: this call just sets refreshAgain, and the wait
        // goes on until the follow-up has finished.
        startRefresh();
        return waitLocked([&] { return done >= target; }, timeout);
    }
};

PulseDefaultDevices::PulseDefaultDevices() : m_impl(std::make_unique<Impl>()) {}

PulseDefaultDevices::~PulseDefaultDevices() {
    setChangeHandler(nullptr);
    // The loop is missing if connect failed at its first step, and there is nothing more to
    // release.
    if (!m_impl->loop) return;
    pa_threaded_mainloop_lock(m_impl->loop);
    if (m_impl->context) {
        // Disconnecting moves the context to its terminated state, so the callbacks are removed
        // first to keep onState from running on an object being destroyed.
        pa_context_set_state_callback(m_impl->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_impl->context, nullptr, nullptr);
        pa_context_disconnect(m_impl->context);
        pa_context_unref(m_impl->context);
        m_impl->context = nullptr;
    }
    // The lock must be released before the stop, which waits for the loop thread to end; that
    // thread may need the lock to get there.
    pa_threaded_mainloop_unlock(m_impl->loop);
    pa_threaded_mainloop_stop(m_impl->loop);
    pa_threaded_mainloop_free(m_impl->loop);
}

// Returns null on failure, with the reason in `error` if one was given. The timeout applies to the
// connection and again to the first read, so the call can take about twice as long.
std::shared_ptr<PulseDefaultDevices> PulseDefaultDevices::connect(std::chrono::milliseconds timeout, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::shared_ptr<PulseDefaultDevices>();
    };
    // From here on each early return drops this pointer, and the destructor releases whatever has
    // been made so far.
    std::shared_ptr<PulseDefaultDevices> self(new PulseDefaultDevices());
    Impl& d = *self->m_impl;
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop) return fail("cannot make a sound server main loop");
    d.context = pa_context_new(pa_threaded_mainloop_get_api(d.loop), "zarn");
    if (!d.context) return fail("cannot make a sound server context");
    // The loop thread does not run yet, so the context can be set up without the lock.
    pa_context_set_state_callback(d.context, &Impl::onState, &d);
    // Connects to the default server, and fails rather than starting one.
    if (pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail(std::string("no sound server: ") + pa_strerror(pa_context_errno(d.context)));
    if (pa_threaded_mainloop_start(d.loop) < 0) return fail("cannot start the sound server thread");

    pa_threaded_mainloop_lock(d.loop);
    const bool settled = d.waitLocked(
        [&] {
            const pa_context_state_t s = pa_context_get_state(d.context);
            return s == PA_CONTEXT_READY || s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
        },
        timeout);
    const pa_context_state_t s = pa_context_get_state(d.context);
    if (!settled || s != PA_CONTEXT_READY) {
        // The error text is taken while the lock is still held, as it reads the context.
        const std::string why = settled ? std::string("no sound server: ") + pa_strerror(pa_context_errno(d.context))
                                        : std::string("the sound server did not answer in time");
        pa_threaded_mainloop_unlock(d.loop);
        return fail(why);
    }
    // Subscribing before the first read leaves no gap: a change during that read triggers another
    // refresh.
    pa_context_set_subscribe_callback(d.context, &Impl::onEvent, &d);
    if (pa_operation* op = pa_context_subscribe(
            d.context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr))
        pa_operation_unref(op);
    const bool read = d.syncLocked(timeout);
    pa_threaded_mainloop_unlock(d.loop);
    if (!read) return fail("the sound server did not list its devices in time");
    return self;
}

PulseDefaultDevices::State PulseDefaultDevices::state() const {
    std::lock_guard g(m_impl->stateLock);
    return m_impl->state;
}

// The main loop's lock is taken before stateLock, here through state(). The loop's callbacks use
// the same order, and reversing it anywhere could deadlock.
bool PulseDefaultDevices::sync(std::chrono::milliseconds timeout) {
    pa_threaded_mainloop_lock(m_impl->loop);
    const bool ok = state().connected && m_impl->syncLocked(timeout);
    pa_threaded_mainloop_unlock(m_impl->loop);
    return ok;
}

// Returns nothing when disconnected, -1 when the default is none of the given units, and otherwise
// the unit's index. A default source that is a sink's monitor gives -1, because onSource leaves
// monitors out of the list.
std::optional<int> PulseDefaultDevices::defaultDevice(bool input, const std::vector<hal::UsbIdentity>& devices) {
    std::lock_guard g(m_impl->stateLock);
    const State& s = m_impl->state;
    if (!s.connected) return std::nullopt;
    const std::string& name = input ? s.defaultSource : s.defaultSink;
    const std::vector<ServerDevice>& list = input ? s.sources : s.sinks;
    for (const ServerDevice& device : list) {
        if (device.name != name) continue;
        for (size_t i = 0; i < devices.size(); ++i)
            if (matches(device, devices[i])) return int(i);
    }
    return -1;
}

OSStatus PulseDefaultDevices::makeDefault(bool input, const hal::UsbIdentity& unit) {
    // The name is copied out so that stateLock is free again before the main loop's lock is taken.
    std::string name;
    {
        std::lock_guard g(m_impl->stateLock);
        const State& s = m_impl->state;
        if (!s.connected) return kAudioHardwareNotRunningError;
        for (const ServerDevice& device : input ? s.sources : s.sinks)
            if (matches(device, unit)) {
                name = device.name;
                break;
            }
    }
    if (name.empty()) return kAudioHardwareIllegalOperationError;
    Impl& d = *m_impl;
    struct Result {
        bool answered = false;
        bool ok = false;
    } result;
    auto onDone = [](pa_context*, int success, void* r) {
        static_cast<Result*>(r)->answered = true;
        static_cast<Result*>(r)->ok = success != 0;
    };
    pa_threaded_mainloop_lock(d.loop);
    pa_operation* op = input ? pa_context_set_default_source(d.context, name.c_str(), onDone, &result)
                             : pa_context_set_default_sink(d.context, name.c_str(), onDone, &result);
    bool answered = false;
    if (op) {
        // The second condition ends the wait when the operation stops without an answer, as when
        // the connection is lost.
        answered = d.waitLocked([&] { return result.answered || pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                                std::chrono::seconds(5));
        // The answer's slot lives on this stack: no callback may come after the return.
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    // The state read after the change, so that a read right after this one sees it.
    if (answered && result.ok) (void)d.syncLocked(std::chrono::seconds(5));
    pa_threaded_mainloop_unlock(d.loop);
    // Success means that the server acknowledged the change; a slow refresh after it does not turn
    // the result into an error.
    return answered && result.ok ? OSStatus(0) : OSStatus(kAudioHardwareNotRunningError);
}

// An empty function turns notifications off. A call that tellChange has already copied may still
// run after this returns.
void PulseDefaultDevices::setChangeHandler(std::function<void()> handler) {
    std::lock_guard g(m_impl->handlerLock);
    m_impl->handler = std::move(handler);
}

}  // namespace zarn::pulse
