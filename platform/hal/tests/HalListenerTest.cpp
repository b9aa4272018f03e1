// Listener matching, delivery order and thread, re-entrant calls from listeners, and removal
// while notices are being delivered (from the listener itself and from another thread).
#include "platform/base/CoreAudioTypes.h"
#include "platform/hal/ListenerRegistry.h"
#include "platform/runloop/RunLoop.h"
#include "platform/hal/tests/HalTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zarn::hal::test {
namespace {

// Tests property listeners at two levels: through the host with the AudioObject calls, and on a
// ListenerRegistry used directly. The usual path is to register a static proc with a struct as its
// client data, post a notice, let the notification thread run the proc, wait until the queue is
// idle, and then read what the proc stored in the struct. A mutex with a condition variable, or an
// atomic, carries that state between the threads. Where a test needs a call to be in progress, it
// first waits for the proc to report that it was entered, then acts, and only then lets the proc
// go on.
constexpr UInt32 kSel = kAudioDevicePropertyVolumeDecibels;
constexpr UInt32 kOther = kAudioDevicePropertyMute;
constexpr UInt32 kIn = kAudioObjectPropertyScopeInput;
constexpr UInt32 kOut = kAudioObjectPropertyScopeOutput;
constexpr UInt32 kGlob = kAudioObjectPropertyScopeGlobal;
constexpr UInt32 kAnyScope = kAudioObjectPropertyScopeWildcard;
constexpr UInt32 kAnyElement = kAudioObjectPropertyElementWildcard;

// One row of the matching rules. The name becomes the suffix of the generated test, so it must be
// unique and hold only letters, digits and underscores.
struct MatchCase {
    const char* name;
    AudioObjectPropertyAddress registered;
    AudioObjectPropertyAddress notice;
    bool matches;
};

class ListenerMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ListenerMatch, FollowsSelectorScopeAndElementRules) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(ListenerRegistry::matches(c.registered, c.notice), c.matches);
}

// Scope and element match when they are equal or when either side holds the wildcard: registered
// element 7 hears a notice for any element, and a registered wildcard hears element 0. The global
// scope is an ordinary value here, so global against output fails. The selector must be equal, and
// even the selector wildcard does not match kSel.
INSTANTIATE_TEST_SUITE_P(
    Rules, ListenerMatch,
    ::testing::Values(MatchCase{"Exact", {kSel, kIn, 3}, {kSel, kIn, 3}, true},
                      MatchCase{"OtherSelector", {kSel, kIn, 3}, {kOther, kIn, 3}, false},
                      MatchCase{"OtherScope", {kSel, kIn, 3}, {kSel, kOut, 3}, false},
                      MatchCase{"GlobIsNotAWildcard", {kSel, kGlob, 3}, {kSel, kOut, 3}, false},
                      MatchCase{"OtherElement", {kSel, kIn, 3}, {kSel, kIn, 4}, false},
                      MatchCase{"RegisteredAnyScope", {kSel, kAnyScope, 3}, {kSel, kOut, 3}, true},
                      MatchCase{"NoticeAnyScope", {kSel, kIn, 3}, {kSel, kAnyScope, 3}, true},
                      MatchCase{"RegisteredAnyElement", {kSel, kIn, kAnyElement}, {kSel, kIn, 0}, true},
                      MatchCase{"NoticeAnyElement", {kSel, kIn, 7}, {kSel, kIn, kAnyElement}, true},
                      MatchCase{"BothWildcards", {kSel, kAnyScope, kAnyElement}, {kSel, kOut, 0x100007}, true},
                      MatchCase{"WildcardsDoNotCoverSelector", {kSel, kAnyScope, kAnyElement}, {kOther, kOut, 0}, false},
                      MatchCase{"SelectorWildcardOnlyMatchesItself",
                                {kAudioObjectPropertySelectorWildcard, kAnyScope, kAnyElement}, {kSel, kOut, 0}, false}),
    [](const auto& i) { return std::string(i.param.name); });

class HalListeners : public HalFixture {};

TEST_F(HalListeners, EachMatchingRegistrationIsCalledOnceWithTheNoticesAddress) {
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    // The first four and twice must hear the notice; other asks for the output scope and must not.
    Recorder exact, anyScope, anyElement, both, other, twice;
    ASSERT_EQ(exact.listen(dev, addr(kSel, kIn, 5)), 0);
    ASSERT_EQ(anyScope.listen(dev, addr(kSel, kAnyScope, 5)), 0);
    ASSERT_EQ(anyElement.listen(dev, addr(kSel, kIn, kAnyElement)), 0);
    ASSERT_EQ(both.listen(dev, addr(kSel, kAnyScope, kAnyElement)), 0);
    ASSERT_EQ(other.listen(dev, addr(kSel, kOut, 5)), 0);
    ASSERT_EQ(twice.listen(dev, addr(kSel, kIn, 5)), 0);
    ASSERT_EQ(twice.listen(dev, addr(kSel, kIn, 5)), 0);   // the same registration again
    Recorder onSystem;
    // Both wildcards, but on object 1: wildcards widen the address only, so a notice for dev must
    // not arrive here.
    ASSERT_EQ(onSystem.listen(1, addr(kSel, kAnyScope, kAnyElement)), 0);

    host().notify(dev, addr(kSel, kIn, 5));
    ASSERT_TRUE(idle());
    // One call each, also for twice, whose second registration adds nothing. The listener is
    // handed the notice's own address (input, element 5), not the wildcard address it registered
    // with, and runs on a thread other than the one that posted.
    for (Recorder* r : {&exact, &anyScope, &anyElement, &both, &twice}) {
        const auto calls = r->snapshot();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].object, dev);
        EXPECT_TRUE(calls[0].address == addr(kSel, kIn, 5));
        EXPECT_FALSE(pthread_equal(calls[0].thread, pthread_self()));
    }
    EXPECT_TRUE(other.snapshot().empty());
    EXPECT_TRUE(onSystem.snapshot().empty());
}

// With nothing queued or being delivered, a notice no registration matches is dropped without
// waking the notification thread: a listener added after it is not told of it.
TEST_F(HalListeners, UnheardNoticeOnAnIdleThreadIsDropped) {
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    Recorder late;
    // The drop applies only when nothing is queued or being delivered, so notices left over from
    // adding the device must be finished first.
    ASSERT_TRUE(idle());
    host().notify(dev, addr(kSel, kIn, 1));
    ASSERT_EQ(late.listen(dev, addr(kSel, kIn, 1)), 0);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(late.snapshot().empty());
    // Shows that the registration works, so the empty result above comes from the drop and not
    // from a listener that can never be called.
    host().notify(dev, addr(kSel, kIn, 1));
    ASSERT_TRUE(idle());
    EXPECT_EQ(late.snapshot().size(), 1u);
}

// A listener that, when called, holds the notification thread until released and then registers
// another listener (as a client does for the devices a device-list notice tells it of).
struct Registrar {
    // The wait gives up the mutex, which lets the test thread set release while this call keeps
    // the notification thread busy. The 20 s bound lets a failed test end instead of hanging.
    static OSStatus proc(AudioObjectID object, UInt32, const AudioObjectPropertyAddress*, void* data) {
        auto* self = static_cast<Registrar*>(data);
        std::unique_lock lock(self->mutex);
        self->entered = true;
        self->changed.notify_all();
        self->changed.wait_for(lock, 20s, [&] { return self->release; });
        self->registered = self->added->listen(object, addr(kSel, kIn, 1));
        return 0;
    }
    Recorder* added = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    OSStatus registered = -1;
};

// Listeners are matched when a notice is delivered, not when it is posted: one registered by the
// listener of an earlier notice hears the notices queued behind that one.
TEST_F(HalListeners, ListenerAddedWhileANoticeIsDeliveredHearsTheNoticesQueuedBehindIt) {
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    Recorder added;
    Registrar registrar;
    registrar.added = &added;
    ASSERT_EQ(AudioObjectAddPropertyListener(dev, addr(kOther, kIn, 1), Registrar::proc, &registrar), 0);
    host().notify(dev, addr(kOther, kIn, 1));
    {
        // The next notice has no listener yet. It is kept only because a delivery is running, so
        // the test must know that the proc was entered before it posts; on an idle thread the
        // notice would be dropped.
        std::unique_lock lock(registrar.mutex);
        ASSERT_TRUE(registrar.changed.wait_for(lock, 20s, [&] { return registrar.entered; }));
    }
    host().notify(dev, addr(kSel, kIn, 1));  // nobody listens to it yet
    {
        std::lock_guard lock(registrar.mutex);
        registrar.release = true;
    }
    registrar.changed.notify_all();
    ASSERT_TRUE(idle());
    EXPECT_EQ(registrar.registered, 0);
    EXPECT_EQ(added.snapshot().size(), 1u);
    // The registrar lives on this stack frame, so its registration must be gone before the frame
    // is.
    EXPECT_EQ(AudioObjectRemovePropertyListener(dev, addr(kOther, kIn, 1), Registrar::proc, &registrar), 0);
}

TEST_F(HalListeners, NoticesArriveInPostingOrderOnOneThread) {
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    Recorder rec;
    ASSERT_EQ(rec.listen(dev, addr(kSel, kAnyScope, kAnyElement)), 0);
    constexpr UInt32 kCount = 200;
    // Two posters at once: this thread sends output elements 1000 to 1199 while the test thread
    // sends input elements 0 to 199. Nothing is claimed about how the two series mix, only about
    // the order within each.
    std::thread other([&] {
        for (UInt32 i = 0; i < kCount; ++i) host().notify(dev, addr(kSel, kOut, 1000 + i));
    });
    for (UInt32 i = 0; i < kCount; ++i) host().notify(dev, addr(kSel, kIn, i));
    other.join();
    ASSERT_TRUE(idle());
    const auto calls = rec.snapshot();
    ASSERT_EQ(calls.size(), 2 * kCount);
    // The scope tells which poster a call came from, and each series has its own counter. If input
    // 5 arrived before input 4, the comparison would fail at once; the total of 400 above rules
    // out lost or repeated notices.
    UInt32 nextIn = 0, nextOut = 1000;
    for (const auto& c : calls) {
        EXPECT_TRUE(pthread_equal(c.thread, calls[0].thread));
        if (c.address.mScope == kIn) EXPECT_EQ(c.address.mElement, nextIn++);
        else EXPECT_EQ(c.address.mElement, nextOut++);
    }
}

// A listener that removes another one (registered later for the same notice) and then itself.
struct Remover {
    static OSStatus proc(AudioObjectID object, UInt32, const AudioObjectPropertyAddress* a, void* data) {
        auto* self = static_cast<Remover*>(data);
        self->calls++;
        // The address given must be the one the victim registered with, wildcards included, not
        // the address of the notice being delivered.
        self->removeVictim = self->victim->unlisten(object, addr(kSel, kAnyScope, kAnyElement));
        // The notice's address serves here because this listener registered with exactly that
        // address. The removal comes from inside the call it concerns, so waiting for running
        // calls to end would block for good.
        self->removeSelf = AudioObjectRemovePropertyListener(object, a, proc, data);
        // Calls back into the host from the notification thread.
        UInt32 cls = 0;
        self->reentrant = getU32(object, addr(kAudioObjectPropertyClass), cls);
        return 0;
    }
    Recorder* victim = nullptr;
    std::atomic<int> calls{0};
    OSStatus removeVictim = -1, removeSelf = -1, reentrant = -1;
};

TEST_F(HalListeners, ListenerRemovedDuringDeliveryIsNotCalledAndSelfRemovalDoesNotWaitForItself) {
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    Recorder victim;
    Remover remover;
    remover.victim = &victim;
    const auto a = addr(kSel, kIn, 1);
    ASSERT_EQ(AudioObjectAddPropertyListener(dev, a, Remover::proc, &remover), 0);
    ASSERT_EQ(victim.listen(dev, addr(kSel, kAnyScope, kAnyElement)), 0);
    host().notify(dev, a);
    // The second notice must reach nobody, whether it was queued before the removals or posted
    // after them: calls stays at 1. The victim, registered second, also misses the first notice
    // because it is removed before its turn.
    host().notify(dev, a);
    ASSERT_TRUE(idle());
    EXPECT_EQ(remover.calls.load(), 1);
    EXPECT_EQ(remover.removeVictim, 0);
    EXPECT_EQ(remover.removeSelf, 0);
    EXPECT_EQ(remover.reentrant, 0);
    EXPECT_TRUE(victim.snapshot().empty());
}

// A listener that blocks inside its call until released.
struct Blocker {
    // inCall is true from entry until just before the return and changes only under the mutex. The
    // wait gives the mutex up, so other threads can see inCall as true while the call is blocked.
    // release stays set, so a later call would pass straight through.
    static OSStatus proc(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* data) {
        auto* self = static_cast<Blocker*>(data);
        std::unique_lock lock(self->mutex);
        self->inCall = true;
        ++self->calls;
        self->cv.notify_all();
        self->cv.wait_for(lock, std::chrono::seconds(20), [&] { return self->release; });
        self->inCall = false;
        return 0;
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool inCall = false;
    bool release = false;
    int calls = 0;
};

TEST_F(HalListeners, RemoveFromAnotherThreadReturnsOnlyAfterTheRunningCallEnded) {
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    Blocker blocker;
    const auto a = addr(kSel, kIn, 1);
    ASSERT_EQ(AudioObjectAddPropertyListener(dev, a, Blocker::proc, &blocker), 0);
    host().notify(dev, a);
    {
        std::unique_lock lock(blocker.mutex);
        ASSERT_TRUE(blocker.cv.wait_for(lock, 10s, [&] { return blocker.inCall; }));
    }
    host().notify(dev, a);   // queued behind the running call

    std::atomic<bool> removed{false};
    // Starts as true so that the test fails unless the remover thread really saw the call ended.
    // Had the removal returned early, the remover could take the mutex during the proc's wait and
    // would read true.
    bool inCallWhenRemoved = true;
    std::thread remover([&] {
        EXPECT_EQ(AudioObjectRemovePropertyListener(dev, a, Blocker::proc, &blocker), 0);
        std::lock_guard lock(blocker.mutex);
        inCallWhenRemoved = blocker.inCall;
        removed = true;
    });
    // Give the remover every chance to return too early.
    std::this_thread::sleep_for(50ms);
    // release is still false, so the proc cannot have ended yet and the removal must still be
    // waiting for it.
    EXPECT_FALSE(removed.load());
    {
        std::lock_guard lock(blocker.mutex);
        blocker.release = true;
    }
    blocker.cv.notify_all();
    // The join comes before the check of inCallWhenRemoved, a plain bool written by that thread.
    remover.join();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(inCallWhenRemoved);
    std::lock_guard lock(blocker.mutex);
    EXPECT_EQ(blocker.calls, 1) << "the queued notice must not reach the removed listener";
}

// A listener that hands work to the main queue and waits for it, as model code does.
struct MainHandOff {
    static OSStatus proc(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* data) {
        auto* self = static_cast<MainHandOff*>(data);
        // Set before the hand-off, so the test can start the removal while this call is blocked on
        // the main queue.
        self->entered = true;
        MainQueue::postAndWait([self] { self->handedOff = true; });
        self->finished = true;
        return 0;
    }
    std::atomic<bool> entered{false}, handedOff{false}, finished{false};
};

TEST_F(HalListeners, RemovingOnTheMainThreadKeepsTheMainQueueRunningForTheListener) {
    ASSERT_TRUE(MainQueue::isMainThread());
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    MainHandOff l;
    const auto a = addr(kSel, kIn, 1);
    ASSERT_EQ(AudioObjectAddPropertyListener(dev, a, MainHandOff::proc, &l), 0);
    host().notify(dev, a);
    // Sleeping does not run the main queue, so the proc is still waiting for its hand-off when the
    // loop ends. The loop gives up after about 10 s (10000 sleeps of 1 ms).
    for (int i = 0; i < 10000 && !l.entered; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(l.entered.load());
    // Waiting here without running the main queue would never end.
    EXPECT_EQ(AudioObjectRemovePropertyListener(dev, a, MainHandOff::proc, &l), 0);
    // Both flags are read with no further wait: the removal itself must have run the queued work
    // and then waited for the proc to get to its end.
    EXPECT_TRUE(l.handedOff.load());
    EXPECT_TRUE(l.finished.load());
}

// A listener that, once let go, hands work to the main queue and waits for it. The wait is
// bounded so that a host which stops running the queue fails the test instead of hanging it.
struct LateHandOff {
    static OSStatus proc(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* data) {
        auto* self = static_cast<LateHandOff*>(data);
        {
            std::unique_lock lock(self->mutex);
            self->entered = true;
            self->cv.notify_all();
            self->cv.wait_for(lock, 20s, [&] { return self->go; });
        }
        // The flag is shared because the posted work may run after the bounded wait below gave up
        // and this call returned; a flag on the stack would be gone by then.
        auto done = std::make_shared<std::atomic<bool>>(false);
        MainQueue::post([done] { done->store(true); });
        for (int i = 0; i < 10000 && !done->load(); ++i) std::this_thread::sleep_for(1ms);
        self->handedOff = done->load();
        return 0;
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, go = false;
    std::atomic<bool> handedOff{false};
};

TEST_F(HalListeners, ShutdownOnTheMainThreadKeepsTheMainQueueRunningForARunningListener) {
    ASSERT_TRUE(MainQueue::isMainThread());
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    LateHandOff l;
    const auto a = addr(kSel, kIn, 1);
    ASSERT_EQ(AudioObjectAddPropertyListener(dev, a, LateHandOff::proc, &l), 0);
    host().notify(dev, a);
    {
        std::unique_lock lock(l.mutex);
        ASSERT_TRUE(l.cv.wait_for(lock, 10s, [&] { return l.entered; }));
    }
    // Let the listener go once the shutdown is under way (it stops the notification thread last).
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(l.mutex);
        l.go = true;
        l.cv.notify_all();
    });
    // Called while the proc is still held, on the thread that has to run the proc's work.
    // handedOff is checked without another wait, so shutdown must return only after the proc has
    // stored it.
    host().shutdown();
    releaser.join();
    EXPECT_TRUE(l.handedOff.load()) << "the main queue stood still while shutdown waited for the listener";

    // The host starts again and delivers.
    const AudioObjectID again = host().addDevice(simpleDevice("B"));
    Recorder rec;
    ASSERT_EQ(rec.listen(again, a), 0);
    host().notify(again, a);
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.count(again, kSel), 1u);
}

// A listener that stops its registry's notifications from inside its call, and optionally starts
// them again there.
struct SelfStopper {
    // The stop comes from the notification thread itself, so it must return without waiting for
    // that thread to end. calls is raised last: once the test reads 1, the stop and the optional
    // start are both done.
    static OSStatus proc(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* data) {
        auto* self = static_cast<SelfStopper*>(data);
        (void)self->registry->stop();
        if (self->restartInside) self->registry->start();
        self->calls++;
        return 0;
    }
    ListenerRegistry* registry = nullptr;
    bool restartInside = false;
    std::atomic<int> calls{0};
};

// Both ways of starting again must lead to a registry that delivers. The object numbers 7 and 8
// are plain keys, since the registry is used without a host and no device has to exist.
TEST(ListenerRegistryLife, StoppedFromInsideAListenerItDeliversAgainOnceStarted) {
    for (const bool restartInside : {false, true}) {
        SCOPED_TRACE(restartInside ? "started again inside the listener" : "started again from outside");
        ListenerRegistry registry;
        SelfStopper stopper;
        stopper.registry = &registry;
        stopper.restartInside = restartInside;
        const AudioObjectPropertyAddress a{kSel, kIn, 1};
        registry.add(7, a, SelfStopper::proc, &stopper);
        registry.post(7, a);
        for (int i = 0; i < 10000 && stopper.calls.load() == 0; ++i) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(stopper.calls.load(), 1);
        if (!restartInside) registry.start();

        Recorder rec;
        // A different object number, so the notice below reaches only the recorder and the stopper
        // does not stop the registry again.
        registry.add(8, a, Recorder::proc, &rec);
        registry.post(8, a);
        ASSERT_TRUE(registry.waitIdle(10s));
        EXPECT_EQ(rec.count(8, kSel), 1u);
        (void)registry.remove(8, a, Recorder::proc, &rec);
    }
}

// stop() with a bound gives up on a listener that does not return. The registry keeps that
// thread: a new one delivers, and the destructor waits for the abandoned call to return before it
// frees what that thread still uses.
TEST(ListenerRegistryLife, AThreadLeftInsideAListenerStaysOwnedUntilItsCallReturns) {
    Blocker blocker;
    // Held by pointer so that the destructor can run on another thread at a chosen moment.
    auto registry = std::make_unique<ListenerRegistry>();
    const AudioObjectPropertyAddress a{kSel, kIn, 1};
    registry->add(7, a, Blocker::proc, &blocker);
    registry->post(7, a);
    {
        std::unique_lock lock(blocker.mutex);
        ASSERT_TRUE(blocker.cv.wait_for(lock, 10s, [&] { return blocker.inCall; }));
    }
    // The blocker can hold its call for 20 s, so false after 50 ms means that stop() gave up, not
    // that the call ended.
    EXPECT_FALSE(registry->stop(50ms));

    registry->start();
    Recorder rec;
    registry->add(8, a, Recorder::proc, &rec);
    registry->post(8, a);
    // The first call is still blocked here. If the registry counted it as work in progress, this
    // wait would run out after 10 s, before the blocker's own 20 s bound.
    ASSERT_TRUE(registry->waitIdle(10s));
    EXPECT_EQ(rec.count(8, kSel), 1u);
    (void)registry->remove(8, a, Recorder::proc, &rec);

    // Starts as true, so only a destructor that returned after the call ended can turn it to
    // false.
    bool inCallWhenDestroyed = true;
    std::thread destroyer([&] {
        registry.reset();
        std::lock_guard lock(blocker.mutex);
        inCallWhenDestroyed = blocker.inCall;
    });
    std::this_thread::sleep_for(100ms);   // lets the destructor reach its wait
    {
        std::lock_guard lock(blocker.mutex);
        blocker.release = true;
    }
    blocker.cv.notify_all();
    destroyer.join();
    EXPECT_FALSE(inCallWhenDestroyed) << "the registry went while its abandoned thread was still in a listener";
    EXPECT_EQ(blocker.calls, 1);
}

// Client data that dies right after its listener is removed: a late call would touch freed memory.
struct Counted {
    static OSStatus proc(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* data) {
        auto* self = static_cast<Counted*>(data);
        // The test sets magic to zero once the removal has returned, so a call that starts later
        // finds the wrong value. The fields are not atomic: the test may touch them only because
        // no call may be running by then.
        if (self->magic != 0x600DF00D) self->corrupt = true;
        self->calls.fetch_add(1);
        return 0;
    }
    uint32_t magic = 0x600DF00D;
    std::atomic<int> calls{0};
    bool corrupt = false;
};

TEST_F(HalListeners, NoCallAfterRemoveReturnsUnderConcurrentNotices) {
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    const auto a = addr(kSel, kAnyScope, kAnyElement);
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        UInt32 i = 0;
        while (!stop) {
            // The element runs through 0 to 7 (post number 9 carries element 1), and the wildcard
            // registration matches all of them.
            host().notify(dev, addr(kSel, kOut, i++ % 8));
            if (i % 64 == 0) std::this_thread::yield();
        }
    });
    int delivered = 0;
    // Every tenth round waits for at least one call before it removes the listener, which gives 30
    // rounds with a delivery. The other rounds remove at once, so the removal can fall before,
    // during or after a call.
    for (int round = 0; round < 300; ++round) {
        // A fresh allocation for each round, deleted at its end, so the client data's life really
        // ends soon after the removal.
        auto* c = new Counted();
        ASSERT_EQ(AudioObjectAddPropertyListener(dev, a, Counted::proc, c), 0);
        while (c->calls.load() == 0 && round % 10 == 0) std::this_thread::yield();
        ASSERT_EQ(AudioObjectRemovePropertyListener(dev, a, Counted::proc, c), 0);
        // The count is final once the removal has returned; a higher value after the yield would
        // mean a late call.
        const int atRemove = c->calls.load();
        c->magic = 0;   // poisons it: a late call marks corrupt
        std::this_thread::yield();
        EXPECT_EQ(c->calls.load(), atRemove);
        EXPECT_FALSE(c->corrupt);
        delivered += atRemove;
        delete c;
    }
    // The poster is stopped and joined first, so that no new notices come in while idle() waits.
    stop = true;
    poster.join();
    ASSERT_TRUE(idle());
    // Without any delivery the checks in the loop would prove nothing.
    EXPECT_GT(delivered, 0);
}

// Listeners call back into the host, add and remove listeners, while devices come and go.
struct Reentrant {
    // Runs on the notification thread for device-list notices, so object is 1. The extra
    // registration uses an address this test does not post to, so it adds no calls to the count. A
    // bad-object status is accepted because the object may have gone in the meantime.
    static OSStatus proc(AudioObjectID object, UInt32, const AudioObjectPropertyAddress*, void* data) {
        auto* self = static_cast<Reentrant*>(data);
        // The list itself is not used; the call is made to show that the host can be asked from
        // inside a listener, which would hang if a lock needed here were held during delivery.
        const auto ids = getIds(1, addr(kAudioHardwarePropertyDevices));
        const auto extra = addr(kOther, kGlob, 0);
        const OSStatus added = AudioObjectAddPropertyListener(object, extra, proc, data);
        const OSStatus removed = AudioObjectRemovePropertyListener(object, extra, proc, data);
        if ((added != 0 && added != kAudioHardwareBadObjectError) || (removed != 0 && removed != kAudioHardwareBadObjectError))
            self->failures++;
        self->calls++;
        (void)ids;
        return 0;
    }
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};
};

TEST_F(HalListeners, ListenersMayCallTheHostWhileDevicesComeAndGo) {
    Reentrant r;
    ASSERT_EQ(AudioObjectAddPropertyListener(1, addr(kAudioHardwarePropertyDevices), Reentrant::proc, &r), 0);
    std::thread churn([&] {
        for (int i = 0; i < 20; ++i) {
            const AudioObjectID d = host().addDevice(simpleDevice("X" + std::to_string(i)));
            (void)host().removeDevice(d);
        }
    });
    for (int i = 0; i < 20; ++i) host().addDevice(simpleDevice("Y" + std::to_string(i)));
    churn.join();
    ASSERT_TRUE(idle());
    EXPECT_EQ(r.failures.load(), 0);
    // 20 devices added here, and 20 added and 20 removed by the churn thread. An exact 60 means
    // that each change is told separately, with none merged or lost.
    EXPECT_EQ(r.calls.load(), 60);   // 20 + 2 x 20 device-list changes
    // Takes the registration away before r goes out of scope, since the host holds a pointer to
    // it.
    EXPECT_EQ(AudioObjectRemovePropertyListener(1, addr(kAudioHardwarePropertyDevices), Reentrant::proc, &r), 0);
}

}  // namespace
}  // namespace zarn::hal::test
