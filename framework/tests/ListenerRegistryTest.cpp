// The listener registry under concurrent notices, additions and removals, and the caution notice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/hal/HalHost.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/Alerts.h"
#include "framework/OVAudio.h"
#include "framework/OVAudioObject.h"
#include "framework/OVAudioObjectListener.h"

namespace {

constexpr UInt64 kDirect = (UInt64(0x1FF) << 32) | 77;  // table-only listeners: no audio-layer object
constexpr UInt32 kSel = kbREvantPropertyMicGain;
// Used both as the address listeners register for and as the notice sent, so the two match
// exactly.
const AudioObjectPropertyAddress kNotice{kSel, kAudioObjectPropertyScopeOutput, 1};

// The test sets `removed` once the removal has returned; a call that still sees it set is counted
// as late.
struct Probe {
    std::atomic<int> calls{0};
    std::atomic<bool> removed{false};
    std::atomic<int> lateCalls{0};
};

// The flag is checked twice around a yield: the first check catches a call that starts after the
// removal, the second one that was still running when the removal returned. A single call may
// count twice, which does no harm as the tests expect 0.
OSStatus countingProc(UInt64, UInt32, const AudioObjectPropertyAddress*, void* cd) {
    auto* p = static_cast<Probe*>(cd);
    if (p->removed.load()) p->lateCalls++;
    p->calls++;
    std::this_thread::yield();
    if (p->removed.load()) p->lateCalls++;
    return 0;
}

TEST(ListenerRegistry, NoLostDoubledOrLateCallsUnderConcurrentChurn) {
    Probe stable;
    const AudioObjectPropertyAddress wildcard{kSel, kAudioObjectPropertyScopeWildcard, kAudioObjectPropertyElementWildcard};
    // This listener stays registered throughout the churn and must get each notice exactly once,
    // neither skipped nor doubled as entries around it come and go.
    ASSERT_EQ(OVAudioObjectListener::AddListener(kDirect, &wildcard, countingProc, &stable), 0);

    constexpr int kNotifiers = 4;
    constexpr int kNotices = 2000;
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Probe>> churned;
    std::mutex churnedLock;
    std::thread churn([&] {
        while (!stop) {
            // A new probe each round gives each registration its own client data, so a late call
            // can be traced to the listener that was removed.
            auto probe = std::make_unique<Probe>();
            (void)OVAudioObjectListener::AddListener(kDirect, &kNotice, countingProc, probe.get());
            std::this_thread::yield();
            (void)OVAudioObjectListener::RemoveListener(kDirect, &kNotice, countingProc, probe.get());
            probe->removed = true;  // from here on, no call may start or still run
            std::lock_guard lock(churnedLock);
            // Probes are kept until the end instead of being freed here, so a late call raises a
            // counter rather than touching released memory.
            churned.push_back(std::move(probe));
        }
    });
    std::vector<std::thread> notifiers;
    for (int t = 0; t < kNotifiers; ++t)
        notifiers.emplace_back([&] {
            for (int i = 0; i < kNotices; ++i) (void)OVAudioObjectListener::Call(kDirect, kNotice);
        });
    // The notifiers finish before the churn is told to stop, so additions and removals go on for
    // as long as notices are sent.
    for (auto& t : notifiers) t.join();
    stop = true;
    churn.join();

    // 4 threads with 2000 notices each make 8000 calls.
    EXPECT_EQ(stable.calls.load(), kNotifiers * kNotices);
    int late = 0;
    for (auto& p : churned) late += p->lateCalls.load();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(OVAudioObjectListener::RemoveListener(kDirect, &wildcard, countingProc, &stable), 0);
}

// The same through the audio layer: notices queued from several threads reach a device's
// listeners on the notification thread while other listeners come and go.
TEST(ListenerRegistry, AudioLayerNoticesFromSeveralThreadsUnderChurn) {
    auto& host = zarn::hal::HalHost::instance();
    host.stopUsbDiscovery();
    zarn::hal::DeviceSpec spec;
    spec.name = "Churn";
    spec.uid = "churn-uid";
    const AudioObjectID device = host.addDevice(spec);
    // Lets the notices caused by adding the device run out before the counting listeners are
    // registered.
    host.waitNotificationsIdle(std::chrono::seconds(5));

    const AudioObjectPropertyAddress exact{kSel, kAudioObjectPropertyScopeOutput, 1};
    const AudioObjectPropertyAddress wildcard{kSel, kAudioObjectPropertyScopeWildcard, kAudioObjectPropertyElementWildcard};
    Probe stableExact, stableWildcard;
    ASSERT_EQ(OVAudioObjectListener::AddListener(device, &exact, countingProc, &stableExact), 0);
    // Two listeners on one device, one exact and one matching by wildcard, must both see each
    // notice once.
    ASSERT_EQ(OVAudioObjectListener::AddListener(device, &wildcard, countingProc, &stableWildcard), 0);

    constexpr int kNotifiers = 3;
    constexpr int kNotices = 300;
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Probe>> churned;
    std::thread churn([&] {
        while (!stop) {
            auto probe = std::make_unique<Probe>();
            (void)OVAudioObjectListener::AddListener(device, &exact, countingProc, probe.get());
            std::this_thread::yield();
            (void)OVAudioObjectListener::RemoveListener(device, &exact, countingProc, probe.get());
            probe->removed = true;
            // No lock is needed: only this thread touches the vector until it has been joined.
            churned.push_back(std::move(probe));
        }
    });
    std::vector<std::thread> notifiers;
    for (int t = 0; t < kNotifiers; ++t)
        notifiers.emplace_back([&] {
            // This only queues the notice; the listeners are called later, on the notification
            // thread.
            for (int i = 0; i < kNotices; ++i) host.notify(device, exact);
        });
    for (auto& t : notifiers) t.join();
    // The queue must be empty before the counts are read, because joining the notifiers shows only
    // that everything was queued. It also keeps the churn going while the notices are delivered.
    ASSERT_TRUE(host.waitNotificationsIdle(std::chrono::seconds(30)));
    stop = true;
    churn.join();

    // 3 threads with 300 notices each make 900 calls per listener.
    EXPECT_EQ(stableExact.calls.load(), kNotifiers * kNotices);
    EXPECT_EQ(stableWildcard.calls.load(), kNotifiers * kNotices);
    int late = 0;
    for (auto& p : churned) late += p->lateCalls.load();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(OVAudioObjectListener::RemoveListener(device, &exact, countingProc, &stableExact), 0);
    EXPECT_EQ(OVAudioObjectListener::RemoveListener(device, &wildcard, countingProc, &stableWildcard), 0);
    EXPECT_TRUE(host.removeDevice(device));
}

struct SelfRemover {
    std::atomic<int> calls{0};
};
// Removes its own registration while its call is still running. A removal normally waits for
// running calls, so it must not wait for the one it is made from.
OSStatus removeSelf(UInt64 id, UInt32, const AudioObjectPropertyAddress*, void* cd) {
    auto* s = static_cast<SelfRemover*>(cd);
    s->calls++;
    return OVAudioObjectListener::RemoveListener(id, &kNotice, removeSelf, cd);
}

TEST(ListenerRegistry, ListenerMayRemoveItselfFromInsideItsCall) {
    SelfRemover s;
    // Each test here uses its own offset from kDirect or cleans up behind itself, since the
    // registry is shared by the whole process.
    ASSERT_EQ(OVAudioObjectListener::AddListener(kDirect + 1, &kNotice, removeSelf, &s), 0);
    (void)OVAudioObjectListener::Call(kDirect + 1, kNotice);
    (void)OVAudioObjectListener::Call(kDirect + 1, kNotice);
    // The second notice finds no listener, so the count stays at 1.
    EXPECT_EQ(s.calls.load(), 1);
}

// A call that hands work to the main queue and waits for it, as an application's model does.
struct MainQueueWaiter {
    std::atomic<bool> entered{false};
    std::atomic<bool> handedOff{false};
    std::atomic<bool> finished{false};
};

// Returns only when the main queue has run the posted block, or after 20 seconds. The limit turns
// a blocked main queue into a failed check instead of a test that hangs.
OSStatus waitForMainQueue(UInt64, UInt32, const AudioObjectPropertyAddress*, void* cd) {
    auto* w = static_cast<MainQueueWaiter*>(cd);
    w->entered = true;
    zarn::MainQueue::post([w] { w->handedOff = true; });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!w->handedOff && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stays false if the wait ended by timeout, so the test can tell a completed hand-off from an
    // abandoned one.
    w->finished = w->handedOff.load();
    return 0;
}

TEST(ListenerRegistry, RemovalOnTheMainThreadKeepsTheMainQueueRunningForARunningCall) {
    // The case depends on the removal being made by the very thread that the running call is
    // waiting for.
    ASSERT_TRUE(zarn::MainQueue::isMainThread());
    constexpr UInt64 id = kDirect + 3;
    MainQueueWaiter w;
    ASSERT_EQ(OVAudioObjectListener::AddListener(id, &kNotice, waitForMainQueue, &w), 0);
    // The call runs on a second thread, and the loop below waits until it has been entered, so the
    // removal is certain to come after the call began.
    std::thread notifier([&] { (void)OVAudioObjectListener::Call(id, kNotice); });
    while (!w.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The removal has to wait for the call, and the call waits for the main queue. It can return
    // in time only if it keeps running that queue meanwhile.
    EXPECT_EQ(OVAudioObjectListener::RemoveListener(id, &kNotice, waitForMainQueue, &w), 0);
    // The removal returned: the call it waited for must have ended, its hand-off having run.
    EXPECT_TRUE(w.finished.load());
    notifier.join();
}

// One registered address, one notice and the number of calls expected; the name becomes the test's
// suffix.
struct MatchCase {
    const char* name;
    AudioObjectPropertyAddress listener;
    AudioObjectPropertyAddress notice;
    int calls;
};
class ListenerMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ListenerMatching, FollowsWildcardRules) {
    const MatchCase& c = GetParam();
    // All cases share this id, so each one removes its listener again before the next begins.
    const UInt64 id = kDirect + 2;
    Probe p;
    ASSERT_EQ(OVAudioObjectListener::AddListener(id, &c.listener, countingProc, &p), 0);
    (void)OVAudioObjectListener::Call(id, c.notice);
    EXPECT_EQ(p.calls.load(), c.calls);
    EXPECT_EQ(OVAudioObjectListener::RemoveListener(id, &c.listener, countingProc, &p), 0);
}

// A wildcard scope or element in the listener accepts a notice with any value there, such as input
// scope and element 9. A wildcard selector does not accept a notice that names a concrete
// selector, hence the 0 in the last case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerMatching,
    ::testing::Values(
        MatchCase{"Exact", {kSel, kAudioObjectPropertyScopeOutput, 1}, {kSel, kAudioObjectPropertyScopeOutput, 1}, 1},
        MatchCase{"OtherElement", {kSel, kAudioObjectPropertyScopeOutput, 1}, {kSel, kAudioObjectPropertyScopeOutput, 2}, 0},
        MatchCase{"OtherScope", {kSel, kAudioObjectPropertyScopeInput, 1}, {kSel, kAudioObjectPropertyScopeOutput, 1}, 0},
        MatchCase{"WildcardScopeAndElement",
                  {kSel, kAudioObjectPropertyScopeWildcard, kAudioObjectPropertyElementWildcard},
                  {kSel, kAudioObjectPropertyScopeInput, 9}, 1},
        MatchCase{"WildcardSelectorOnlyForWildcardNotice",
                  {kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeOutput, 1},
                  {kSel, kAudioObjectPropertyScopeOutput, 1}, 0}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(ListenerRegistry, RemoveAllListenersStopsEveryCall) {
    const UInt64 id = kDirect + 3;
    Probe a, b;
    EXPECT_EQ(OVAudioObjectListener::AddListener(id, &kNotice, countingProc, &a), 0);
    EXPECT_EQ(OVAudioObjectListener::AddListener(id, &kNotice, countingProc, &b), 0);
    (void)OVAudioObjectListener::Call(id, kNotice);
    OVAudioObjectListener::RemoveAllListeners(id);
    // With no listener left for the id, the call reports a bad device instead of success.
    EXPECT_EQ(OVAudioObjectListener::Call(id, kNotice), kOVAudioErrorBadDevice);
    // The one call each comes from the notice sent before the removal.
    EXPECT_EQ(a.calls.load(), 1);
    EXPECT_EQ(b.calls.load(), 1);
}

TEST(ListenerRegistry, SubObjectListenerIsRefusedWhenItsRootCannotPassChangesOn) {
    // A root the audio layer does not know (it left, say) while its sub-object is still registered:
    // its changes could never reach the listener.
    constexpr UInt64 kRoot = 0x7E01;
    constexpr UInt64 kSubObject = (kOVSubObjectHighWord << 32) | 41;
    // Creates the root in the object tree only; no device is added to the audio layer under this
    // number.
    ASSERT_NE(OVAudioObject::objectForID(kRoot, true), nullptr);
    ASSERT_NE(OVAudioObject::SubDeviceObjectID(kSubObject, kRoot, kRoot), nullptr);
    Probe probe;
    EXPECT_EQ(OVAudioObjectListener::AddListener(kSubObject, &kNotice, countingProc, &probe), kAudioHardwareBadObjectError);
    (void)OVAudioObjectListener::Call(kSubObject, kNotice);
    // A refused listener must not stay behind in the table, where a direct call would still reach
    // it.
    EXPECT_EQ(probe.calls.load(), 0);
    // The tree is shared by the whole process, so both objects are taken out again, the sub-object
    // before its root.
    OVAudioObject::removeObjectForID(kSubObject);
    OVAudioObject::removeObjectForID(kRoot);
}

// Keeps a copy of each alert and answers at once with the default button, so nothing appears on
// screen and no test waits for a user.
struct RecordingPresenter : zarn::alerts::AlertPresenter {
    std::vector<zarn::alerts::Alert> shown;
    CFOptionFlags present(const zarn::alerts::Alert& alert) override {
        shown.push_back(alert);
        return kCFUserNotificationDefaultResponse;
    }
};

TEST(CautionNotice, DataSourceSetInGlobalScopeShowsRebootNotice) {
    auto presenter = std::make_shared<RecordingPresenter>();
    // Replaces the presenter for the whole process until the last line of the test sets it back to
    // null. The local shared pointer keeps `shown` valid throughout.
    zarn::alerts::SetPresenter(presenter);
    auto& shown = presenter->shown;
    const UInt32 source = 1;
    // Any existing object: the notice comes first, whatever the set then answers.
    const AudioObjectPropertyAddress output{kAudioDevicePropertyDataSource, kAudioObjectPropertyScopeOutput, 0};
    (void)OVAudioObjectSetPropertyData(1, &output, 0, nullptr, 4, &source);
    // Output scope must stay silent: the same property and value bring up the notice only in
    // global scope.
    EXPECT_TRUE(shown.empty());
    const AudioObjectPropertyAddress global{kAudioDevicePropertyDataSource, kAudioObjectPropertyScopeGlobal, 0};
    (void)OVAudioObjectSetPropertyData(1, &global, 0, nullptr, 4, &source);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].header, "Please reboot");
    EXPECT_EQ(shown[0].message, "Please reboot the Mac after changing the number of ports used.");
    // The low two bits of the flags hold the alert level; masking them keeps other option bits out
    // of the comparison.
    EXPECT_EQ(shown[0].level & 3, CFOptionFlags(kCFUserNotificationCautionAlertLevel));
    EXPECT_FALSE(shown[0].waitsForAnswer);
    EXPECT_EQ(shown[0].iconPath,
              "/Library/Audio/Plug-Ins/HAL/Orvane/Sorvith Systems/SorvithPlugin.bundle/Contents/Resources/orvane_logo.png");
    EXPECT_TRUE(shown[0].defaultButton.empty());
    (void)OVAudioObjectSetPropertyData(0, &global, 0, nullptr, 4, &source);  // no object: no notice
    // Still the one alert from the global set on object 1.
    EXPECT_EQ(shown.size(), 1u);
    zarn::alerts::SetPresenter(nullptr);
}

}  // namespace
