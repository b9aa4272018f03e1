// Warm starts with the simulated unit: unplugging it removes its model objects and their listeners,
// plugging it back builds them again, rescans of an unchanged unit keep every object, and notices
// that arrive while the model is being rebuilt are safe.
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/Model/OVAudioStreamModel.h"
#include "App/Model/tests/PanelUnitFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Paths.h"
#include "platform/testkit/NotificationRecorder.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

namespace {

using namespace std::chrono_literals;
using zarn::kit::ManagedObject;
using zarn::kit::Value;
using zarn::kit::test::NotificationRecorder;
using zarn::model::modelHardwareCounters;

// The counts and comparisons below see just these entities. An entity missing here would escape
// the leak checks.
const char* const kEntities[] = {"Device",        "Stream",         "Channel",        "Mixer",
                                 "MixerChannel",  "MasterChannel",  "SoftwareReturn", "MultiChannelMixerStrip",
                                 "MeterBank"};

// The notice handler only counts. The rebuild itself happens in rebuildUntil(), outside the
// notice, so a test has to pump through that function for the model to follow the hardware.
class WarmStartE2E : public zarn::model::testing::PanelUnitFixture {
protected:
    void TearDown() override {
        // The observer's handler writes to this fixture, so it is removed before the base fixture
        // takes its own parts down.
        devicesChanged.reset();
        PanelUnitFixture::TearDown();
    }
    // Builds the model and, as the application does, rebuilds it on the next loop turn after every
    // "ovDataModelDevicesChanged".
    void buildModel() {
        ASSERT_TRUE(waitForUnit());
        // The model is built before the observer is added, so notices posted during the first
        // build ask for no rebuild.
        model = std::make_unique<OVAudioSystemModel>();
        devicesChanged = std::make_unique<zarn::kit::ObservationToken>(
            zarn::kit::NotificationCenter::defaultCenter().addObserver(
                "ovDataModelDevicesChanged", Value(), [this](const zarn::kit::Notification&) { ++notices; }));
    }
    // Runs the warm starts the notices ask for until `pred` holds.
    bool rebuildUntil(const std::function<bool()>& pred) {
        // Several notices between two turns lead to one reset: with notices at 3 and handled at 0,
        // handled becomes 3 and the model is rebuilt once. Because handled is set before the
        // reset, a notice raised during it makes notices 4 and brings another reset on the next
        // turn.
        return pumpUntil([&] {
            if (notices > handled) {
                handled = notices;
                model->reset();
            }
            return pred();
        });
    }
    // Every object of the store, by entity.
    std::map<std::string, std::vector<std::shared_ptr<ManagedObject>>> objects() {
        std::map<std::string, std::vector<std::shared_ptr<ManagedObject>>> out;
        for (const char* e : kEntities) out[e] = model->managedObjectContext()->fetch({e, nullptr, {}}).objects;
        return out;
    }
    static size_t count(const std::map<std::string, std::vector<std::shared_ptr<ManagedObject>>>& all) {
        size_t n = 0;
        for (const auto& [e, list] : all) n += list.size();
        return n;
    }
    // Hardware listeners the model holds: registered and not removed.
    static int64_t listeners() {
        auto& c = modelHardwareCounters();
        return int64_t(c.listenersAdded.load()) - int64_t(c.listenersRemoved.load());
    }
    // Sums what the objects themselves say they hold. Set against listeners(), it shows a listener
    // whose object has gone, since no object would count it any more.
    static size_t ownListeners(const std::map<std::string, std::vector<std::shared_ptr<ManagedObject>>>& all) {
        size_t n = 0;
        for (const auto& [e, list] : all)
            for (const auto& o : list)
                if (auto m = std::dynamic_pointer_cast<OVAudioManagedObject>(o)) n += m->registeredListenerCount();
        return n;
    }
    // A missing file gives -1, which keeps it apart from an empty file of size 0.
    static off_t fileSize(const std::string& path) {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }

    std::unique_ptr<zarn::kit::ObservationToken> devicesChanged;
    // Both counters only grow; a rebuild is due while notices is ahead of handled.
    int notices = 0;
    int handled = 0;
};

TEST_F(WarmStartE2E, UnpluggingRemovesTheUnitsObjectsAndListenersAndPluggingBackRebuildsThem) {
    // Taken before the model exists, so that the differences below belong to this model.
    const int64_t before = listeners();
    buildModel();
    auto unit = unitModel();
    ASSERT_NE(unit, nullptr);
    auto built = objects();
    EXPECT_EQ(built.at("Stream").size(), 2u);
    EXPECT_EQ(built.at("Mixer").size(), 2u);
    EXPECT_GT(built.at("Channel").size(), 20u);
    // The system object outlives the unit, so this is the number of listeners that must remain
    // after unplugging.
    const size_t rootListeners = OVAudioSystemModel::systemObject()->registeredListenerCount();
    // The hardware's count and the sum over the objects must agree, or some listener belongs to no
    // stored object.
    EXPECT_EQ(listeners() - before, int64_t(ownListeners(built)));

    std::map<std::string, size_t> builtCounts;
    // Weak references can watch the objects without keeping them alive.
    std::vector<std::weak_ptr<ManagedObject>> all;
    for (const auto& [e, list] : built) {
        builtCounts[e] = list.size();
        for (const auto& o : list) all.push_back(o);
    }
    const UInt64 unitID = unit->audioObjectID();
    // The test's own strong references go here. If unit or built still held objects, lock() below
    // would succeed whatever the model did.
    unit.reset();
    built.clear();

    NotificationRecorder changed("ovDataModelDevicesChanged");
    sim({"unplug"});
    ASSERT_TRUE(rebuildUntil([&] { return !unitModel(); })) << "the unit stays in the model";
    EXPECT_GT(changed.count("ovDataModelDevicesChanged"), 0u);
    // Only the system object is left, with only its own listeners.
    const auto left = objects();
    EXPECT_EQ(count(left), 1u);
    EXPECT_EQ(left.at("Device").at(0), OVAudioSystemModel::systemObject());
    EXPECT_EQ(listeners() - before, int64_t(rootListeners));
    // The system object must drop its child as well, not just the store.
    EXPECT_TRUE(OVAudioSystemModel::systemObject()->ownedObjects().empty());
    EXPECT_EQ(OVAudioSystemModel::deviceForObjectID(unitID), nullptr);
    // Nothing of the unit is kept alive by the model.
    for (const auto& w : all)
        if (auto o = w.lock()) {
            EXPECT_TRUE(o.get() == OVAudioSystemModel::systemObject().get()) << o->entity().name();
        }

    sim({"plug"});
    // The unit can be in the model before its contents are complete, so the wait also asks for
    // both mixers and the four analog inputs before anything is compared.
    ASSERT_TRUE(rebuildUntil([&] {
        auto u = unitModel();
        return u && u->mixers().size() == 2 && u->channelsForKey("analogInChannels").size() == 4;
    })) << "the unit does not come back";
    auto back = unitModel();
    const auto rebuilt = objects();
    // The objects are new ones, so the rebuilt tree is compared by its counts per entity and not
    // by identity.
    for (const char* e : kEntities) EXPECT_EQ(rebuilt.at(e).size(), builtCounts.at(e)) << e;
    EXPECT_EQ(listeners() - before, int64_t(ownListeners(rebuilt)));
    EXPECT_EQ(back->valueForKey("mainOutLevel").intValue(), 20);
    EXPECT_EQ(back->channelsForKey("busInChannels").size(), 12u);
    EXPECT_EQ(std::dynamic_pointer_cast<OVAudioMixerModel>(back->mixers()[1])->mixerInputChannels().size(), 12u);
}

TEST_F(WarmStartE2E, RescansOfAnUnchangedUnitKeepEveryObjectAndGrowNothing) {
    buildModel();
    auto unit = unitModel();
    ASSERT_NE(unit, nullptr);
    // Holding the first objects keeps their addresses in use, so equal pointers later really mean
    // the same objects.
    const auto first = objects();
    const int64_t held = listeners();
    const std::string store = model->save();
    const off_t storeSize = fileSize(store);
    ASSERT_GT(storeSize, 0);
    const std::vector<std::string> lists{"analogInChannels", "digitalInChannels", "analogOutChannels",
                                         "busInChannels",    "busOutChannels",    "routingInChannels",
                                         "routingOutChannels"};
    std::map<std::string, std::vector<std::shared_ptr<OVAudioChannelModel>>> channelLists;
    // The channel lists are compared as they stand, so a rescan has to keep their order as well as
    // their members.
    for (const auto& k : lists) channelLists[k] = unit->channelsForKey(k);

    NotificationRecorder modified("DocumentModified");
    for (int i = 0; i < 5; ++i) {
        model->reset();
        // Saving again must go to the same file, not to a new name for each save.
        EXPECT_EQ(model->save(), store);
    }
    // The same objects, no new ones, no more listeners, the same store.
    const auto after = objects();
    for (const char* e : kEntities) {
        auto a = first.at(e), b = after.at(e);
        // Both lists are sorted by pointer because the order in which a fetch returns objects does
        // not matter here.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << e;
    }
    EXPECT_EQ(unitModel(), unit);
    for (const auto& k : lists) EXPECT_EQ(unit->channelsForKey(k), channelLists[k]) << k;
    EXPECT_EQ(listeners(), held);
    EXPECT_EQ(fileSize(store), storeSize);
    // An edit after the rescans is written once and reported once.
    sim({"log", "clear"});
    unit->channelsForKey("analogInChannels")[0]->setValue("micGain", Value(12));
    EXPECT_EQ(modified.count("DocumentModified"), 1u);
    ASSERT_TRUE(pumpUntil([&] {
        const auto r = hostRequests();
        // The request ends in 0c, which is the 12 set above in hexadecimal.
        return std::count(r.begin(), r.end(), "52 0000 0000 0c") > 0;
    }, 5s));
    // The wait above ends with the first matching request. This extra time lets a second one
    // arrive, so that the exact count below can fail.
    pumpFor(200ms);
    const auto r = hostRequests();
    EXPECT_EQ(std::count(r.begin(), r.end(), "52 0000 0000 0c"), 1);
}

TEST_F(WarmStartE2E, TheStoreFileLivesInTheCachesFolderAndReplacesEarlierOnes) {
    const std::string folder = m_Root.path() + "/home/Library/Caches/com.zarn.consolia";
    std::filesystem::create_directories(folder);
    // The ending old123 has six characters, like the ending the model gives its own file, so this
    // passes for the store of an earlier run.
    ASSERT_TRUE(zarn::e2e::writeFile(folder + "/Brevant2dataModel.old123", "<old/>"));
    ASSERT_TRUE(zarn::e2e::writeFile(folder + "/notes.txt", "kept"));
    buildModel();
    const std::string store = model->storeFileURL();
    EXPECT_EQ(store.rfind(folder + "/Brevant2dataModel.", 0), 0u) << store;
    // The name is the fixed beginning plus six characters. They differ from run to run, so the
    // test checks their number and not their value.
    EXPECT_EQ(store.size(), folder.size() + std::string("/Brevant2dataModel.").size() + 6);
    EXPECT_EQ(model->save(), store);
    EXPECT_GT(fileSize(store), 0);
    EXPECT_EQ(fileSize(folder + "/Brevant2dataModel.old123"), -1);
    // Only files with the store's name are replaced; a neighbour in the same folder stays as it
    // was.
    EXPECT_EQ(zarn::e2e::readFile(folder + "/notes.txt"), "kept");
}


// The model's hardware with a hook on framework reads: what a test needs to make something happen
// in the middle of a rebuild.
class HookedHardware : public zarn::model::ModelHardware {
public:
    explicit HookedHardware(zarn::model::ModelHardware& real) : m_real(real) {}
    // Runs before the next get() and is used up by it. A hook that wants to see further reads has
    // to store itself here again.
    std::function<void(UInt64, const AudioObjectPropertyAddress&)> onGet;

    OSStatus getSize(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32* out) override {
        return m_real.getSize(id, a, qs, q, out);
    }
    OSStatus get(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32* io,
                 void* out) override {
        if (onGet) {
            // The hook is taken out before it runs, so reads made while it is running do not enter
            // it again, and it may set a new hook without having that overwritten.
            auto hook = std::move(onGet);  // once
            // A moved-from std::function is not guaranteed to be empty, so it is cleared
            // explicitly.
            onGet = nullptr;
            hook(id, a);
        }
        // The real read comes after the hook, so it already meets whatever the hook has changed.
        return m_real.get(id, a, qs, q, io, out);
    }
    OSStatus set(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32 size,
                 const void* data) override {
        return m_real.set(id, a, qs, q, size, data);
    }
    OSStatus addListener(UInt64 id, const AudioObjectPropertyAddress& a, OVAudioObjectPropertyListenerProc proc,
                         void* cd) override {
        return m_real.addListener(id, a, proc, cd);
    }
    OSStatus removeListener(UInt64 id, const AudioObjectPropertyAddress& a, OVAudioObjectPropertyListenerProc proc,
                            void* cd) override {
        return m_real.removeListener(id, a, proc, cd);
    }
    OSStatus caGetSize(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q,
                       UInt32* out) override {
        return m_real.caGetSize(id, a, qs, q, out);
    }
    OSStatus caGet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32* io,
                   void* out) override {
        return m_real.caGet(id, a, qs, q, io, out);
    }
    OSStatus caSet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32 size,
                   const void* data) override {
        return m_real.caSet(id, a, qs, q, size, data);
    }
    OSStatus caAddListener(AudioObjectID id, const AudioObjectPropertyAddress& a, AudioObjectPropertyListenerProc proc,
                           void* cd) override {
        return m_real.caAddListener(id, a, proc, cd);
    }
    OSStatus caRemoveListener(AudioObjectID id, const AudioObjectPropertyAddress& a,
                              AudioObjectPropertyListenerProc proc, void* cd) override {
        return m_real.caRemoveListener(id, a, proc, cd);
    }

private:
    zarn::model::ModelHardware& m_real;
};

// Puts HookedHardware between the model and the real hardware, so that a test can act at a chosen
// read in the middle of a rebuild. A test arms one action with duringTheNextRebuild() and then
// calls rebuild().
class RebuildRaceE2E : public WarmStartE2E {
protected:
    void SetUp() override {
        WarmStartE2E::SetUp();
        hooked = std::make_unique<HookedHardware>(zarn::model::modelHardware());
        // This has to come before buildModel(), so that the model registers its listeners and does
        // its reads through the hook.
        zarn::model::setModelHardwareForTesting(hooked.get());
    }
    void TearDown() override {
        // The model goes first: it removes its listeners through the hooked hardware.
        resetOnNotice.reset();
        model.reset();
        // The global pointer is cleared while hooked still exists; the object itself goes later,
        // with the fixture.
        zarn::model::setModelHardwareForTesting(nullptr);
        WarmStartE2E::TearDown();
    }
    // The first read of `selector` on `object` during the next rebuild runs `what`.
    void duringTheNextRebuild(UInt64 object, UInt32 selector, std::function<void()> what) {
        // Returns false for reads it does not wait for and true once the action has run, which
        // tells rebuild() to disarm it. An action whose read does not come stays armed for the
        // following rebuild.
        armed = [object, selector, what = std::move(what)](UInt64 id, const AudioObjectPropertyAddress& a) {
            if (id != object || a.mSelector != selector) return false;
            what();
            return true;
        };
    }
    // Rebuilds at once, inside the notice, as an impatient application would; the model runs such
    // a request after the rebuild in progress.
    void rebuildInsideNotices() {
        resetOnNotice = std::make_unique<zarn::kit::ObservationToken>(
            zarn::kit::NotificationCenter::defaultCenter().addObserver(
                "ovDataModelDevicesChanged", Value(), [this](const zarn::kit::Notification&) { model->reset(); }));
    }
    void rebuild() {
        // The hook watches every read; it fires on the one it waits for.
        std::function<void(UInt64, const AudioObjectPropertyAddress&)> watch;
        // The function refers to itself by reference in order to store itself again, so no copy of
        // it may outlive this call.
        watch = [this, &watch](UInt64 id, const AudioObjectPropertyAddress& a) {
            if (!armed) return;
            auto once = armed;  // kept alive while it runs
            // Disarming comes after the action has returned, so an action armed from inside
            // another one would be wiped out here.
            if (once(id, a)) armed = nullptr;
            // get() uses up its hook on each read, so the watch is set again until the awaited
            // read has come.
            hooked->onGet = watch;
        };
        hooked->onGet = watch;
        model->reset();
        // Without this the hardware would keep a function that refers to the local watch after it
        // has gone.
        hooked->onGet = nullptr;
    }

    std::unique_ptr<HookedHardware> hooked;
    std::function<bool(UInt64, const AudioObjectPropertyAddress&)> armed;
    std::unique_ptr<zarn::kit::ObservationToken> resetOnNotice;
};

TEST_F(RebuildRaceE2E, AUnitLeavingDuringARebuildLeavesAConsistentModel) {
    buildModel();
    rebuildInsideNotices();
    auto unit = unitModel();
    ASSERT_NE(unit, nullptr);
    const UInt64 unitID = unit->audioObjectID();
    // Gives up the test's own reference, so that it does not hold on to a unit that is about to
    // leave.
    unit.reset();
    bool fired = false;
    duringTheNextRebuild(unitID, kAudioObjectPropertyOwnedObjects, [&] {
        fired = true;
        // The unit leaves while the model reads it; its notices are handled right here.
        sim({"unplug"});
        EXPECT_TRUE(waitForNoUnit());
        // Pumping inside the hook delivers the notices while the rebuild is still on the stack.
        // Their handler calls reset() from within the running reset().
        pumpFor(200ms);
    });
    rebuild();
    EXPECT_TRUE(fired);
    ASSERT_TRUE(rebuildUntil([&] { return !unitModel(); }));
    // One more rebuild on the settled hardware must change nothing; what remains is the system
    // object.
    model->reset();
    const auto left = objects();
    EXPECT_EQ(count(left), 1u);
    bool plugged = false;

    // It comes back while another rebuild runs; the model ends with the whole unit once.
    duringTheNextRebuild(kAudioObjectSystemObject, kAudioObjectPropertyClass, [&] {
        plugged = true;
        sim({"plug"});
        EXPECT_TRUE(waitForUnit());
    });
    // The unit appears during this rebuild, so the wait below may need further rebuilds until both
    // mixers and all twelve bus inputs are there.
    rebuild();
    EXPECT_TRUE(plugged);
    ASSERT_TRUE(rebuildUntil([&] {
        auto u = unitModel();
        return u && u->mixers().size() == 2 && u->channelsForKey("busInChannels").size() == 12;
    })) << (unitModel() ? std::to_string(unitModel()->mixers().size()) + " mixers, " +
                              std::to_string(unitModel()->channelsForKey("busInChannels").size()) + " bus inputs, " +
                              std::to_string(unitModel()->ownedObjects().size()) + " streams"
                        : "no unit");
    model->reset();
    const auto back = objects();
    // The two are the system object and the unit. A unit taken in twice would give three.
    EXPECT_EQ(back.at("Device").size(), 2u);
    EXPECT_EQ(back.at("Stream").size(), 2u);
    EXPECT_EQ(back.at("Mixer").size(), 2u);
}

TEST_F(RebuildRaceE2E, AFrontPanelChangeDuringARebuildIsTakenWithoutWriteBack) {
    buildModel();
    rebuildInsideNotices();
    auto unit = unitModel();
    ASSERT_NE(unit, nullptr);
    auto input = unit->channelsForKey("analogInChannels").at(0);
    NotificationRecorder modified("DocumentModified");
    // The changes are made just before the unit's owned list is read, and the hook waits until the
    // model shows them. The rest of the rebuild then runs over values newer than its start.
    duringTheNextRebuild(unit->audioObjectID(), kAudioObjectPropertyOwnedObjects, [&] {
        sim({"log", "clear"});
        sim({"knob", "main", "40"});
        sim({"gain", "1", "+7"});
        EXPECT_TRUE(pumpUntil([&] {
            return unit->valueForKey("mainOutLevel").intValue() == 40 && input->valueForKey("micGain").intValue() == 7;
        }, 5s));
    });
    rebuild();
    // Leaves time for a late write to reach the unit before the request log is checked.
    pumpFor(300ms);
    // The rebuild must keep the unit it had, so the new values are checked on the same objects.
    EXPECT_EQ(unitModel(), unit);
    EXPECT_EQ(unit->valueForKey("mainOutLevel").intValue(), 40);
    EXPECT_EQ(input->valueForKey("micGain").intValue(), 7);
    EXPECT_EQ(modified.count("DocumentModified"), 0u);
    // The log was cleared before the knob and the gain were moved, so an entry here would be the
    // model sending something back to the unit.
    EXPECT_EQ(hostRequests(), std::vector<std::string>{});
}

}  // namespace
