// The base object and the property bridge against a scripted hardware: set-up reads by type,
// edits written once, hardware changes copied in without echo, listeners registered once, the
// nil rules, and the custom-property path with its selector folding.
#include "App/Model/OVAudioManagedObject.h"
#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/tests/FakeModelHardware.h"
#include "App/Model/tests/GatedModelHardware.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "Software/Shared/brevantSharedUtilities.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/base/FourCC.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objstore/Context.h"
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

using zarn::fourcc;
using zarn::kit::AttributeType;
using zarn::kit::Dict;
using zarn::kit::Value;
using zarn::model::ModelHardware;
using zarn::model::OVAudioModelKeys;
using zarn::model::QueuedWrites;
using zarn::model::testing::FakeModelHardware;
using zarn::model::testing::GatedHardware;

namespace {

constexpr UInt32 kGlob = kAudioObjectPropertyScopeGlobal;
constexpr UInt32 kIn = kAudioObjectPropertyScopeInput;
constexpr UInt32 kAnyScope = kAudioObjectPropertyScopeWildcard;
constexpr UInt32 kAnyElement = kAudioObjectPropertyElementWildcard;

class OwnAddressObject : public OVAudioManagedObject {
protected:
    bool listensOnOwnAddress() const override { return true; }
};

std::shared_ptr<const zarn::kit::Schema> testSchema() {
    using zarn::kit::AttributeDesc;
    std::vector<AttributeDesc> attrs = {
        {"count", AttributeType::Integer32},  {"flag", AttributeType::Boolean},   {"big", AttributeType::Integer64},
        {"level", AttributeType::Double},     {"ratio", AttributeType::Float},    {"label", AttributeType::String},
        {"blob", AttributeType::Binary},      {"plain", AttributeType::Integer32}, {"digitalRefLevel", AttributeType::Integer32},
        {"globalOversClear", AttributeType::Integer32}, {"headPhone2Level", AttributeType::Integer32},
        {"mainOutLevel", AttributeType::Integer32}, {"customLabel", AttributeType::String}};
    zarn::kit::EntityDesc thing{"Thing", [] { return std::make_shared<OVAudioManagedObject>(); }, attrs, {}, {}};
    zarn::kit::EntityDesc strip{"Strip", [] { return std::make_shared<OwnAddressObject>(); }, attrs, {}, {}};
    return std::make_shared<zarn::kit::Schema>(std::vector<zarn::kit::EntityDesc>{thing, strip});
}

Dict keys(std::initializer_list<std::pair<const char*, const char*>> entries) {
    Dict d;
    for (const auto& [k, v] : entries) d.set(k, Value(v));
    return d;
}

class ModelObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        OVAudioModelKeys::setTablesForTesting(
            keys({{"count", "'REcn'"}, {"flag", "'REfl'"}, {"big", "'REbg'"}, {"level", "'REl9'"},
                  {"ratio", "'RErt'"}, {"label", "'lnam'"}, {"blob", "'REbl'"}, {"digitalRefLevel", "'REdr'"},
                  {"globalOversClear", "'REoc'"}, {"headPhone2Level", "'REl2'"}, {"mainOutLevel", "'REl3'"},
                  {"mixerLabel", "'RECL'"}}),
            keys({{"'REcn'", "count"}, {"'REfl'", "flag"}, {"'REbg'", "big"}, {"'REl9'", "level"},
                  {"'RErt'", "ratio"}, {"'lnam'", "label"}, {"'REbl'", "blob"}, {"'REdr'", "digitalRefLevel"},
                  {"'REoc'", "globalOversClear"}, {"'REl2'", "headPhone2Level"}, {"'REl3'", "mainOutLevel"},
                  {"'RECL'", "mixerLabel"}, {"'REzz'", "nothingHere"}}));
        m_context = std::make_unique<zarn::kit::Context>(testSchema());
        m_tokens.push_back(zarn::kit::NotificationCenter::defaultCenter().addObserver(
            std::nullopt, Value(), [this](const zarn::kit::Notification& n) { m_posted.push_back(n.name + ":" + n.object.stringValue()); }));
    }
    void TearDown() override {
        m_tokens.clear();
        m_context.reset();
        OVAudioModelKeys::resetForTesting();
    }
    void scriptThing(UInt64 id, UInt32 scope = kGlob, UInt32 element = 0) {
        hw.put<UInt32>(id, zarn::fourcc("REcn"), scope, element, 7);
        hw.put<UInt32>(id, zarn::fourcc("REfl"), scope, element, 0x100);
        hw.put<UInt64>(id, zarn::fourcc("REbg"), scope, element, 0x1122334455667788ull);
        hw.put<Float64>(id, zarn::fourcc("REl9"), scope, element, -6.5);
        hw.put<Float64>(id, kbREvantPropertyRoute, scope, element, 0.25);
        hw.putString(id, kAudioObjectPropertyName, scope, element, "Input 1");
        hw.putBytes(id, zarn::fourcc("REbl"), scope, element, {1, 2, 3});
        hw.put<UInt32>(id, kBrevantPropertyDigitalRefLevel, scope, element, 1);
        hw.put<UInt32>(id, kbREvantPropertyGlobalOversClear, scope, element, 0);
        hw.put<UInt32>(id, kbREvantPropertyHeadPhone2Level, scope, element, 20);
        hw.put<UInt32>(id, kbREvantPropertyMainOutLevel, scope, element, 30);
        hw.putString(id, kBrevantPropertyChannelLabel, scope, element, "Vox");
    }
    std::shared_ptr<OVAudioManagedObject> make(const char* entity, UInt64 id, UInt32 element = 0, UInt32 scope = kGlob) {
        auto o = m_context->insertAs<OVAudioManagedObject>(entity);
        o->initWithID(id, element, scope);
        return o;
    }
    size_t posted(const std::string& what) const {
        size_t n = 0;
        for (const auto& p : m_posted) n += p.rfind(what, 0) == 0;
        return n;
    }

    FakeModelHardware hw;
    std::unique_ptr<zarn::kit::Context> m_context;
    std::vector<zarn::kit::ObservationToken> m_tokens;
    std::vector<std::string> m_posted;
};

TEST_F(ModelObjectTest, SetUpReadsEveryAttributeByItsType) {
    scriptThing(0x40);
    auto o = make("Thing", 0x40);
    EXPECT_EQ(o->valueForKey("count"), Value(7));
    // A Boolean is its lowest byte at set-up: 0x100 reads as NO.
    EXPECT_TRUE(o->valueForKey("flag").kind() == Value::Kind::Bool);
    EXPECT_FALSE(o->valueForKey("flag").boolValue());
    EXPECT_EQ(o->valueForKey("big").unsignedLongLongValue(), 0x1122334455667788ull);
    EXPECT_DOUBLE_EQ(o->valueForKey("level").doubleValue(), -6.5);
    EXPECT_DOUBLE_EQ(o->valueForKey("ratio").doubleValue(), 0.25);
    EXPECT_EQ(o->valueForKey("label"), Value("Input 1"));
    EXPECT_EQ(o->valueForKey("blob"), Value::bytes(std::vector<uint8_t>{1, 2, 3}));
    // "customLabel" is read with "mixerLabel"'s selector.
    EXPECT_EQ(o->valueForKey("customLabel"), Value("Vox"));
    EXPECT_TRUE(o->valueForKey("plain").isNil());
    // Building posts nothing: every value came from the hardware.
    EXPECT_EQ(posted("DocumentModified"), 0u);
    EXPECT_TRUE(hw.writes.empty());
}

TEST_F(ModelObjectTest, AFailedReadLeavesTheAttributeNil) {
    hw.put<UInt32>(0x41, zarn::fourcc("REcn"), kGlob, 0, 3);
    auto o = make("Thing", 0x41);
    EXPECT_EQ(o->valueForKey("count"), Value(3));
    EXPECT_TRUE(o->valueForKey("label").isNil());
    EXPECT_TRUE(o->valueForKey("level").isNil());
}

TEST_F(ModelObjectTest, EditsAreWrittenByTypeOnceAndPostDocumentModified) {
    scriptThing(0x42);
    auto o = make("Thing", 0x42);
    // A second and third read of the object (a recall, a warm start) must not write twice.
    o->reinitialize();
    o->reinitialize();
    hw.writes.clear();
    o->setValue("count", Value(9));
    o->setValue("level", Value(-3.0f));  // a float goes as an 8-byte double
    o->setValue("label", Value(5));      // a string attribute set to a number writes ""
    ASSERT_EQ(hw.writes.size(), 3u);
    EXPECT_EQ(hw.writes[0].key.selector, fourcc("REcn"));
    EXPECT_EQ(hw.writes[0].bytes.size(), 4u);
    EXPECT_EQ(hw.writes[1].bytes.size(), 8u);
    Float64 d;
    std::memcpy(&d, hw.writes[1].bytes.data(), 8);
    EXPECT_DOUBLE_EQ(d, -3.0);
    EXPECT_TRUE(hw.writes[2].bytes.empty());
    EXPECT_EQ(posted("DocumentModified:count"), 1u);
    EXPECT_EQ(posted("DocumentModified"), 3u);
}

TEST_F(ModelObjectTest, NilRules) {
    scriptThing(0x43);
    auto o = make("Thing", 0x43);
    hw.writes.clear();
    // Without a selector: posted, not written.
    o->setValue("plain", Value(4));
    EXPECT_EQ(posted("DocumentModified:plain"), 1u);
    // Nil on a number: nothing.
    o->setValue("count", Value());
    // Nil on a string: posted, and the empty string written.
    o->setValue("label", Value());
    // Nil on the clear-overs key: the meters are told, nothing written.
    o->setValue("globalOversClear", Value());
    EXPECT_EQ(posted("ovClearMeters"), 1u);
    ASSERT_EQ(hw.writes.size(), 1u);
    EXPECT_EQ(hw.writes[0].key.selector, kAudioObjectPropertyName);
    EXPECT_EQ(posted("DocumentModified"), 2u);
}

TEST_F(ModelObjectTest, HardwareChangesAreCopiedInWithoutEcho) {
    scriptThing(0x44);
    auto o = make("Thing", 0x44);
    hw.writes.clear();
    int heard = 0;
    auto token = o->observe("count", {}, [&](const zarn::kit::Change&) { ++heard; });
    hw.put<UInt32>(0x44, zarn::fourcc("REcn"), kGlob, 0, 11);
    hw.notify(0x44, fourcc("REcn"), kIn, 3);  // a device hears any scope and element
    EXPECT_EQ(o->valueForKey("count"), Value(11));
    EXPECT_EQ(heard, 1);
    // The same value again changes nothing and tells no one.
    hw.notify(0x44, fourcc("REcn"), kGlob, 0);
    EXPECT_EQ(heard, 1);
    // ... except "digitalRefLevel", whose observers hear every report.
    int dref = 0;
    auto t2 = o->observe("digitalRefLevel", {}, [&](const zarn::kit::Change&) { ++dref; });
    hw.notify(0x44, kBrevantPropertyDigitalRefLevel, kGlob, 0);
    hw.notify(0x44, kBrevantPropertyDigitalRefLevel, kGlob, 0);
    EXPECT_EQ(dref, 2);
    // A Boolean updates as the number the hardware reports.
    hw.notify(0x44, fourcc("REfl"), kGlob, 0);
    EXPECT_EQ(o->valueForKey("flag"), Value(256u));
    // A selector without an attribute changes nothing, and the next edit is still written.
    hw.notify(0x44, fourcc("REzz"), kGlob, 0);
    EXPECT_TRUE(hw.writes.empty());
    EXPECT_EQ(posted("DocumentModified"), 0u);
    o->setValue("count", Value(12));
    EXPECT_EQ(hw.writesTo(zarn::fourcc("REcn")), 1u);
}

TEST_F(ModelObjectTest, ListenersAreRegisteredOncePerAddressAndRemovedAtDeletion) {
    scriptThing(0x45);
    scriptThing(0x46, kIn, 2);
    auto device = make("Thing", 0x45);
    auto channel = make("Strip", 0x46, 2, kIn);
    const size_t first = hw.listenerCount();
    // Devices listen on every scope and element, channels on their own address.
    for (const auto& l : hw.listenersSnapshot()) {
        if (l.key.id == 0x45) {
            EXPECT_EQ(l.key.scope, kAnyScope);
            EXPECT_EQ(l.key.element, kAnyElement);
        } else {
            EXPECT_EQ(l.key.scope, kIn);
            EXPECT_EQ(l.key.element, 2u);
        }
    }
    for (int i = 0; i < 5; ++i) {
        device->reinitialize();
        channel->reinitialize();
    }
    EXPECT_EQ(hw.listenerCount(), first);
    EXPECT_EQ(device->registeredListenerCount() + channel->registeredListenerCount(), first);
    m_context->deleteObject(device);
    EXPECT_EQ(hw.listenerCount(), channel->registeredListenerCount());
    m_context.reset();  // faults the rest
    EXPECT_EQ(hw.listenerCount(), 0u);
}

TEST_F(ModelObjectTest, ListenerProceduresRefuseForeignClientData) {
    const AudioObjectPropertyAddress a{fourcc("REcn"), kGlob, 0};
    int notAnObject = 0;
    EXPECT_EQ(devicesListenerProc(1, 1, &a, nullptr), OSStatus(kAudioHardwareUnspecifiedError));
    EXPECT_EQ(devicesListenerProc(1, 1, &a, &notAnObject), OSStatus(kAudioHardwareUnspecifiedError));
    EXPECT_EQ(CADevicesListenerProc(1, 1, &a, nullptr), OSStatus(kAudioHardwareUnspecifiedError));
}

TEST_F(ModelObjectTest, AChangeFromAnotherThreadIsHandledOnMain) {
    scriptThing(0x47);
    auto o = make("Thing", 0x47);
    hw.put<UInt32>(0x47, zarn::fourcc("REcn"), kGlob, 0, 42);
    std::thread t([&] { hw.notify(0x47, fourcc("REcn"), kGlob, 0); });
    ASSERT_TRUE(zarn::RunLoop::main().runUntil([&] { return o->valueForKey("count") == Value(42); },
                                               std::chrono::seconds(10)));
    t.join();
    EXPECT_TRUE(hw.writes.empty());
    // Once deleted, a late change reaches nothing.
    m_context->deleteObject(o);
    const AudioObjectPropertyAddress a{fourcc("REcn"), kGlob, 0};
    EXPECT_EQ(hw.listenerCount(), 0u);
    (void)a;
}

TEST_F(ModelObjectTest, UndefinedKeysWithASelectorGoToTheHardware) {
    scriptThing(0x48);
    auto o = make("Thing", 0x48);
    OVAudioModelKeys::setTablesForTesting(keys({{"opticalFormat", "'REof'"}}), Dict());
    hw.put<UInt32>(0x48, kBrevantPropertyOpticalFormat, kGlob, 0, 2);
    EXPECT_EQ(o->valueForKey("opticalFormat"), Value(2u));
    o->setValue("opticalFormat", Value(1));
    EXPECT_EQ(hw.writesTo(kBrevantPropertyOpticalFormat), 1u);
    EXPECT_EQ(posted("DocumentModified"), 0u);
}

TEST_F(ModelObjectTest, OptionListsFromIDs) {
    scriptThing(0x49);
    auto o = make("Thing", 0x49);
    hw.putName(0x49, kAudioDevicePropertyClockSourceNameForIDCFString, 1, "Internal");
    hw.putName(0x49, kAudioDevicePropertyClockSourceNameForIDCFString, 3, "Optical");
    const uint8_t seven[7] = {1, 0, 0, 0, 2, 0, 0};
    // Whole entries only: 7 bytes hold one ID.
    Value one = o->objectsArrayWithIDs(Value::bytes(seven, 7), kAudioDevicePropertyClockSourceNameForIDCFString);
    ASSERT_EQ(one.asArray().size(), 1u);
    EXPECT_EQ(one.asArray()[0].asDict().get("name"), Value("Internal"));
    EXPECT_TRUE(o->objectsArrayWithIDs(Value::bytes(seven, 3),
                                       kAudioDevicePropertyClockSourceNameForIDCFString).isNil());
    // An ID whose name cannot be read is left out; the order is kept.
    const UInt32 ids[3] = {3, 2, 1};
    Value list = o->objectsArrayWithIDs(Value::bytes(ids, sizeof ids),
                                        kAudioDevicePropertyClockSourceNameForIDCFString);
    ASSERT_EQ(list.asArray().size(), 2u);
    EXPECT_EQ(list.asArray()[0].asDict().get("audioObjectID"), Value(3u));
    EXPECT_EQ(list.asArray()[1].asDict().get("audioObjectID"), Value(1u));
    EXPECT_EQ(OVAudioManagedObject::objectInArray(list, Value(0x100000001ull)).asDict().get("name"), Value("Internal"));
    EXPECT_TRUE(OVAudioManagedObject::objectInArray(list, Value(2)).isNil());
}

// ---- the custom-property path ----------------------------------------------------------------------

TEST_F(ModelObjectTest, WithoutCustomPropertiesEverySelectorGoesUnfolded) {
    scriptThing(0x50);
    OVAudioModelKeys::setTablesForTesting(keys({{"headPhone2Level", "'REl1'"}}), Dict());
    auto o = make("Thing", 0x50);
    hw.writes.clear();
    o->setValue("headPhone2Level", Value(5));
    ASSERT_EQ(hw.writes.size(), 1u);
    EXPECT_FALSE(hw.writes[0].viaLayer);
    EXPECT_EQ(hw.writes[0].key.selector, kbREvantPropertyHeadPhone1Level);
}

TEST_F(ModelObjectTest, CustomPropertiesAreFoldedAndWrapped) {
    const AudioObjectID dev = 0x51;
    hw.setCustom(dev, {kbREvantPropertyMainOutLevel});
    hw.put<UInt32>(dev, kbREvantPropertyMainOutLevel, kGlob, 3, 17, true);  // headphone 2 level, wrapped
    hw.put<UInt32>(dev, kbREvantPropertyMainOutLevel, kGlob, 1, 33, true);  // main-out level
    auto o = make("Thing", dev);
    EXPECT_EQ(o->valueForKey("headPhone2Level"), Value(17u));
    EXPECT_EQ(o->valueForKey("mainOutLevel"), Value(33u));
    // Listened to on the audio layer at the folded address.
    bool folded = false;
    for (const auto& l : hw.listenersSnapshot())
        folded |= l.viaLayer && l.key.selector == kbREvantPropertyMainOutLevel && l.key.element == 3;
    EXPECT_TRUE(folded);
    hw.writes.clear();
    o->setValue("headPhone2Level", Value(4));
    ASSERT_EQ(hw.writes.size(), 1u);
    EXPECT_TRUE(hw.writes[0].viaLayer);
    EXPECT_EQ(hw.writes[0].key.selector, kbREvantPropertyMainOutLevel);
    EXPECT_EQ(hw.writes[0].key.element, 3u);
    EXPECT_EQ(hw.writes[0].bytes, (std::vector<uint8_t>{4, 0, 0, 0}));
    // A change of 'REl3' element 3 updates headphone 2; element 4 has no reverse entry and
    // updates the attribute of 'REl3' itself.
    hw.put<UInt32>(dev, kbREvantPropertyMainOutLevel, kGlob, 3, 18, true);
    hw.notify(dev, kbREvantPropertyMainOutLevel, kGlob, 3);
    EXPECT_EQ(o->valueForKey("headPhone2Level"), Value(18u));
    hw.put<UInt32>(dev, kbREvantPropertyMainOutLevel, kGlob, 4, 40, true);
    o->objectPropertyChanged(OVAudioObjectChangeInfo(dev, {kbREvantPropertyMainOutLevel, kGlob, 4}));
    EXPECT_EQ(o->valueForKey("mainOutLevel"), Value(40u));
    EXPECT_EQ(hw.writes.size(), 1u);
    EXPECT_EQ(posted("DocumentModified"), 1u);
}

TEST_F(ModelObjectTest, CustomPropertyListenersAreRegisteredOnceAndRemovedAtDeletion) {
    const AudioObjectID dev = 0x53;
    hw.setCustom(dev, {kbREvantPropertyMainOutLevel});
    hw.put<UInt32>(dev, kbREvantPropertyMainOutLevel, kGlob, 3, 17, true);
    hw.put<UInt32>(dev, kbREvantPropertyMainOutLevel, kGlob, 1, 33, true);
    auto o = make("Thing", dev);
    auto onLayer = [&] {
        size_t n = 0;
        for (const auto& l : hw.listenersSnapshot()) n += l.viaLayer;
        return n;
    };
    const size_t layer = onLayer();
    EXPECT_EQ(layer, 2u);  // main out and headphone 2, each at its folded address
    for (int i = 0; i < 5; ++i) o->reinitialize();
    EXPECT_EQ(onLayer(), layer);
    m_context->deleteObject(o);
    EXPECT_EQ(hw.listenerCount(), 0u);
}

TEST_F(ModelObjectTest, AFailedCustomReadIsTriedThroughTheFramework) {
    const AudioObjectID dev = 0x52;
    hw.setCustom(dev, {kbREvantPropertyMainOutLevel});
    hw.put<UInt32>(dev, kbREvantPropertyMainOutLevel, kGlob, 3, 21);  // only on the framework path, folded
    auto o = make("Thing", dev);
    EXPECT_EQ(o->valueForKey("headPhone2Level"), Value(21u));
}

class QueuedEditsTest : public ModelObjectTest {
protected:
    void TearDown() override {
        EXPECT_FALSE(gated.timedOut());
        ModelObjectTest::TearDown();
    }
    // Runs the loop until the answers to every edit queued so far have come back to main.
    bool answered() {
        bool done = false;
        zarn::model::hw::afterQueuedSets([&done] { done = true; });
        return zarn::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(10));
    }
    static std::vector<uint8_t> u32(UInt32 v) {
        std::vector<uint8_t> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    }
    GatedHardware gated{hw};
};

TEST_F(QueuedEditsTest, TheMainLoopRunsOnWhileAnEditsSetWaitsForTheUnit) {
    scriptThing(0x61);
    auto o = make("Thing", 0x61);
    QueuedWrites queued;
    o->setValue("count", Value(9));
    ASSERT_TRUE(gated.waitForWaitingSet());
    EXPECT_EQ(posted("DocumentModified"), 1u);
    int ticks = 0;
    const auto timer = zarn::RunLoop::main().addTimer(std::chrono::milliseconds(1), true, [&] { ++ticks; });
    EXPECT_TRUE(zarn::RunLoop::main().runUntil([&] { return ticks >= 5; }, std::chrono::seconds(10)));
    zarn::RunLoop::main().cancelTimer(timer);
    // All that while the set waited, and the edit stayed shown.
    EXPECT_EQ(gated.waitingSets(), 1u);
    EXPECT_EQ(o->valueForKey("count"), Value(9));
    gated.open();
    ASSERT_TRUE(answered());
    EXPECT_EQ(gated.writes(), (std::vector<std::pair<UInt32, std::vector<uint8_t>>>{{fourcc("REcn"), u32(9)}}));
    EXPECT_EQ(o->valueForKey("count"), Value(9));
}

TEST_F(QueuedEditsTest, EditsGoOutInOrderAndWhatTheUnitRefusesComesBack) {
    scriptThing(0x62);
    auto o = make("Thing", 0x62);
    QueuedWrites queued;
    o->setValue("count", Value(1));
    ASSERT_TRUE(gated.waitForWaitingSet());
    o->setValue("count", Value(2));
    o->setValue("flag", Value(true));
    o->setValue("count", Value(3));
    // The unit reports the first edit while the later ones wait: the last edit stays shown.
    gated.locked([&] { hw.put<UInt32>(0x62, zarn::fourcc("REcn"), kGlob, 0, 1); });
    hw.notify(0x62, fourcc("REcn"), kGlob, 0);
    EXPECT_EQ(o->valueForKey("count"), Value(3));
    gated.open();
    ASSERT_TRUE(answered());
    EXPECT_EQ(gated.writes(), (std::vector<std::pair<UInt32, std::vector<uint8_t>>>{
                                  {fourcc("REcn"), u32(1)}, {fourcc("REcn"), u32(2)}, {fourcc("REfl"), u32(1)},
                                  {fourcc("REcn"), u32(3)}}));
    EXPECT_EQ(o->valueForKey("count"), Value(3));
    EXPECT_EQ(posted("DocumentModified"), 4u);

    // A value the unit refuses shows until the answer, then what the unit holds, unwritten.
    gated.locked([&] { hw.writeStatus = OSStatus(kAudioHardwareIllegalOperationError); });
    o->setValue("count", Value(20));
    EXPECT_EQ(o->valueForKey("count"), Value(20));
    ASSERT_TRUE(answered());
    EXPECT_EQ(o->valueForKey("count"), Value(3));
    EXPECT_EQ(o->lastWriteStatus("count"), OSStatus(kAudioHardwareIllegalOperationError));
    EXPECT_EQ(gated.writes().size(), 5u);
    EXPECT_EQ(posted("DocumentModified"), 5u);
}

// The main thread reads a property whose sets wait at the gate: it gets the newest value queued for
// it at once, without waiting and without asking the hardware; another thread's read waits for the
// queued sets. Once they are answered the hardware answers again.
TEST_F(QueuedEditsTest, AMainThreadReadAnswersTheQueuedValueAtOnce) {
    scriptThing(0x63);
    auto o = make("Thing", 0x63);
    QueuedWrites queued;
    o->setValue("count", Value(5));
    ASSERT_TRUE(gated.waitForWaitingSet());
    o->setValue("count", Value(6));
    o->setValue("label", Value("Drums"));
    o->setValue("blob", Value::bytes(std::vector<uint8_t>{9, 8}));

    UInt32 v = 0;
    EXPECT_TRUE(zarn::model::hw::getU32(0x63, {fourcc("REcn"), kGlob, 0}, &v));
    EXPECT_EQ(v, 6u);
    CFStringRef label = nullptr;
    UInt32 size = sizeof label;
    ASSERT_EQ(zarn::model::hw::get(0x63, {kAudioObjectPropertyName, kGlob, 0}, 0, nullptr, &size, &label), 0);
    zarn::CFRef<CFStringRef> owned(label);
    EXPECT_EQ(zarn::cf::ToStdString(label), "Drums");
    ASSERT_EQ(zarn::model::hw::getSize(0x63, {fourcc("REbl"), kGlob, 0}, 0, nullptr, &size), 0);
    EXPECT_EQ(size, 2u);
    // A read the model makes of an edited attribute keeps the edit.
    EXPECT_TRUE(o->refreshFromHardware("count"));
    EXPECT_EQ(o->valueForKey("count"), Value(6));
    // Another property of the object, and the same one at another element, ask the hardware.
    EXPECT_TRUE(zarn::model::hw::getU32(0x63, {kbREvantPropertyHeadPhone2Level, kGlob, 0}, &v));
    EXPECT_EQ(v, 20u);
    EXPECT_FALSE(zarn::model::hw::getU32(0x63, {fourcc("REcn"), kGlob, 1}, &v));
    // All that while the first set still waited.
    EXPECT_EQ(gated.waitingSets(), 1u);
    EXPECT_TRUE(gated.writes().empty());

    // Another thread's read waits until the queued sets of the property have gone out.
    gated.forgetReads();
    UInt32 seen = 0;
    std::thread reader([&] { (void)zarn::model::hw::getU32(0x63, {fourcc("REcn"), kGlob, 0}, &seen); });
    gated.open();
    reader.join();
    EXPECT_EQ(seen, 6u);
    EXPECT_FALSE(gated.readWhileASetWaited());
    ASSERT_TRUE(answered());
    // What the unit holds again (another client's change, say).
    gated.locked([&] { hw.put<UInt32>(0x63, zarn::fourcc("REcn"), kGlob, 0, 40); });
    EXPECT_TRUE(zarn::model::hw::getU32(0x63, {fourcc("REcn"), kGlob, 0}, &v));
    EXPECT_EQ(v, 40u);
}

TEST_F(QueuedEditsTest, ADirectSetGoesAfterTheQueuedOnesAndTheEndSendsWhatIsQueued) {
    scriptThing(0x64);
    auto o = make("Thing", 0x64);
    std::thread opener;
    {
        QueuedWrites queued;
        gated.open();
        o->setValue("count", Value(5));
        o->setValue("count", Value(8));
        const Float64 level = -1.5;
        (void)zarn::model::hw::set(0x64, {fourcc("REl9"), kGlob, 0}, 0, nullptr, sizeof level, &level);
        gated.close();
        o->setValue("count", Value(9));
        o->setValue("count", Value(10));
        ASSERT_TRUE(gated.waitForWaitingSet());
        // Let through while the writer's end waits for what is queued.
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gated.open();
        });
    }
    if (opener.joinable()) opener.join();
    const auto writes = gated.writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[1], (std::pair<UInt32, std::vector<uint8_t>>{fourcc("REcn"), u32(8)}));
    EXPECT_EQ(writes[2].first, fourcc("REl9"));
    EXPECT_EQ(writes[3], (std::pair<UInt32, std::vector<uint8_t>>{fourcc("REcn"), u32(9)}));
    EXPECT_EQ(writes[4], (std::pair<UInt32, std::vector<uint8_t>>{fourcc("REcn"), u32(10)}));
}

// A change the unit reports while a set waits for it is not read then (the read would wait for the
// unit's server): it is read once the queued sets have ended, each address once.
TEST_F(QueuedEditsTest, AChangeReportedWhileASetWaitsIsReadAfterIt) {
    scriptThing(0x66);
    auto o = make("Thing", 0x66);
    QueuedWrites queued;
    o->setValue("count", Value(5));
    ASSERT_TRUE(gated.waitForWaitingSet());
    gated.locked([&] { hw.put<UInt32>(0x66, kbREvantPropertyHeadPhone2Level, kGlob, 0, 44); });
    hw.notify(0x66, kbREvantPropertyHeadPhone2Level, kGlob, 0);
    hw.notify(0x66, kbREvantPropertyHeadPhone2Level, kGlob, 0);
    EXPECT_EQ(o->valueForKey("headPhone2Level"), Value(20u));
    EXPECT_FALSE(gated.readWhileASetWaited());
    size_t reads = 0;
    const auto token = o->observe("headPhone2Level", {}, [&](const zarn::kit::Change&) { ++reads; });
    gated.open();
    ASSERT_TRUE(answered());
    EXPECT_EQ(o->valueForKey("headPhone2Level"), Value(44u));
    EXPECT_EQ(reads, 1u);
    EXPECT_EQ(o->valueForKey("count"), Value(5));
}

// A custom property's edit goes out through the writer as the others do: the loop runs while its
// set waits, reads answer the edit, a report of the property meanwhile waits for the answer, and a
// value the device refuses comes back.
TEST_F(QueuedEditsTest, CustomPropertyEditsGoThroughTheWriter) {
    const AudioObjectID dev = 0x65;
    hw.setCustom(dev, {kbREvantPropertyMainOutLevel});
    hw.put<UInt32>(dev, kbREvantPropertyMainOutLevel, kGlob, 3, 17, true);  // headphone 2 level
    hw.put<UInt32>(dev, kbREvantPropertyMainOutLevel, kGlob, 1, 33, true);  // main-out level
    auto o = make("Thing", dev);
    QueuedWrites queued;
    o->setValue("headPhone2Level", Value(4));
    ASSERT_TRUE(gated.waitForWaitingSet());
    int ticks = 0;
    const auto timer = zarn::RunLoop::main().addTimer(std::chrono::milliseconds(1), true, [&] { ++ticks; });
    EXPECT_TRUE(zarn::RunLoop::main().runUntil([&] { return ticks >= 3; }, std::chrono::seconds(10)));
    zarn::RunLoop::main().cancelTimer(timer);
    EXPECT_EQ(gated.waitingSets(), 1u);
    EXPECT_EQ(o->valueForKey("headPhone2Level"), Value(4u));
    // The folded address answers the edit.
    CFDictionaryRef wrapper = nullptr;
    UInt32 size = sizeof wrapper;
    ASSERT_EQ(zarn::model::hw::caGet(dev, {kbREvantPropertyMainOutLevel, kGlob, 3}, 0, nullptr, &size, &wrapper), 0);
    ASSERT_TRUE(wrapper);
    zarn::CFRef<CFDictionaryRef> owned(wrapper);
    CFDataRef data = nullptr;
    ASSERT_TRUE(copyDataFromCFPropertyList(wrapper, &data) && data);
    zarn::CFRef<CFDataRef> bytes(data);
    EXPECT_EQ(std::vector<uint8_t>(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data)), u32(4));
    // The unit reports the property (an earlier turn of its knob) while the edit waits.
    gated.locked([&] { hw.put<UInt32>(dev, kbREvantPropertyMainOutLevel, kGlob, 3, 12, true); });
    hw.notify(dev, kbREvantPropertyMainOutLevel, kGlob, 3);
    EXPECT_EQ(o->valueForKey("headPhone2Level"), Value(4u));
    gated.open();
    ASSERT_TRUE(answered());
    ASSERT_EQ(gated.fullWrites().size(), 1u);
    EXPECT_TRUE(gated.fullWrites()[0].viaLayer);
    EXPECT_EQ(gated.fullWrites()[0].key.element, 3u);
    EXPECT_EQ(gated.fullWrites()[0].bytes, u32(4));
    EXPECT_EQ(o->valueForKey("headPhone2Level"), Value(4u));

    // Refused: shown until the answer, then what the device holds, unwritten.
    gated.locked([&] { hw.writeStatus = OSStatus(kAudioHardwareIllegalOperationError); });
    o->setValue("headPhone2Level", Value(30));
    EXPECT_EQ(o->valueForKey("headPhone2Level"), Value(30u));
    ASSERT_TRUE(answered());
    EXPECT_EQ(o->valueForKey("headPhone2Level"), Value(4u));
    EXPECT_EQ(o->lastWriteStatus("headPhone2Level"), OSStatus(kAudioHardwareIllegalOperationError));
    EXPECT_EQ(gated.fullWrites().size(), 2u);
}

}  // namespace
