// The system model against a scripted audio-object tree: an owned list that leads back up the tree,
// streams without a usable format, the two-channel unit's one mixer over rescans, and a recall's
// repeated set-up that must neither double writes nor listeners.
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioStreamModel.h"
#include "App/Model/OVAudioSystemModel.h"
#include "App/Model/tests/FakeModelHardware.h"
#include "App/Model/tests/ModelKeyTables.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/tests/EnvGuard.h"
#include "platform/testkit/NotificationRecorder.h"
#include "tests/support/E2E.h"

#include <gtest/gtest.h>

#include <cstring>

using zarn::kit::Value;
using zarn::kit::test::NotificationRecorder;
using zarn::model::OVAudioModelKeys;
using zarn::model::testing::FakeModelHardware;

namespace {

constexpr UInt32 kGlob = kAudioObjectPropertyScopeGlobal;
// Owned lists carry ids as eight bytes, but stream() writes the owner as a UInt32, so an id used
// here has to fit in 32 bits.
constexpr UInt64 kUnit = 0x20, kStream = 0x21;

// A test scripts properties into hw first and creates the model afterwards, because the
// constructor already walks the tree. Later changes reach the model through its reset() or through
// hw.notify().
class SystemModel : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("ZARN_ROOT", root.path());
        env.set("ZARN_BUNDLE_ID", "com.zarn.consolia");
        // The model finds a key's property by these four-character codes, so they must agree with
        // the constants the tests write with: 'clas' is kAudioObjectPropertyClass. The trailing
        // space in 'pft ' belongs to the code, which needs four characters.
        zarn::model::testing::setKeyTablesForTesting({
            {"objectClass", "'clas'"},  {"ownedObjectIDs", "'ownd'"}, {"modelUID", "'muid'"},
            {"name", "'lnam'"},         {"terminalType", "'term'"},   {"direction", "'sdir'"},
            {"physicalFormat", "'pft '"}, {"startingChannel", "'schn'"}, {"ownerID", "'stdv'"},
            {"micGain", "'REmg'"},      {"mixerIDs", "'REmI'"},       {"mixerLevel", "'REMl'"},
            {"mixerLabel", "'REML'"}});
        // The root already names kUnit, but the unit has no properties of its own until a test
        // calls device().
        object(kAudioObjectSystemObject, kAudioSystemObjectClassID, {kUnit});
    }
    void TearDown() override {
        // The model is destroyed while its key tables are still set; resetting the tables first
        // would change them under a living model.
        model.reset();
        OVAudioModelKeys::resetForTesting();
    }
    // Calling this again for the same id replaces its class and list, which is how the tests alter
    // the tree. An empty list is stored as a property of zero bytes, not left out.
    void object(UInt64 id, UInt32 cls, std::vector<UInt64> owned) {
        hw.put(id, kAudioObjectPropertyClass, kGlob, 0, cls);
        std::vector<uint8_t> bytes(owned.size() * 8);
        // An empty vector may hand out a null data pointer, which memcpy must not be given even
        // for a size of zero.
        if (!owned.empty()) std::memcpy(bytes.data(), owned.data(), bytes.size());
        hw.putBytes(id, kAudioObjectPropertyOwnedObjects, kGlob, 0, bytes);
    }
    void device(UInt64 id, const char* modelUID, std::vector<UInt64> owned) {
        object(id, kAudioDeviceClassID, std::move(owned));
        hw.putString(id, kAudioDevicePropertyModelUID, kGlob, 0, modelUID);
    }
    // An input stream whose format record is `format` (none when empty).
    void stream(UInt64 id, UInt64 owner, std::vector<uint8_t> format) {
        // This writes an empty owned list, so a test that wants the stream to own something has to
        // call object() after stream().
        object(id, kAudioStreamClassID, {});
        hw.put(id, kAudioStreamPropertyTerminalType, kGlob, 0, UInt32(0x101));
        hw.put(id, kAudioStreamPropertyDirection, kGlob, 0, UInt32(1));
        hw.put(id, kAudioStreamPropertyStartingChannel, kGlob, 0, UInt32(1));
        hw.put(id, kAudioObjectPropertyOwner, kGlob, 0, UInt32(owner));
        if (!format.empty()) hw.putBytes(id, kAudioStreamPropertyPhysicalFormat, kGlob, 0, std::move(format));
    }
    // The 40 bytes are the size of an AudioStreamBasicDescription, whose channel count is the four
    // bytes at offset 28. The cut comes after the count is written, so a length of 32 or more
    // keeps it and a shorter one loses part or all of it.
    static std::vector<uint8_t> format(UInt32 channels, size_t length = 40) {
        std::vector<uint8_t> f(40, 0);
        std::memcpy(f.data() + 28, &channels, 4);
        f.resize(length);
        return f;
    }
    std::shared_ptr<OVAudioDeviceModel> unit() { return OVAudioSystemModel::deviceForObjectID(kUnit); }
    // The system object is stored as a Device too, so a tree with one unit gives 2 for "Device".
    size_t live(const char* entity) { return model->managedObjectContext()->fetch({entity, nullptr, {}}).objects.size(); }

    // Members are destroyed in reverse order, so the model goes before the hardware it reads from
    // and listens to. Keep the model declared after hw.
    zarn::e2e::TempRoot root;
    zarn::testing::EnvGuard env;
    FakeModelHardware hw;
    std::unique_ptr<OVAudioSystemModel> model;
};

TEST_F(SystemModel, AnOwnedListThatLeadsBackUpTheTreeEndsTheWalk) {
    // The unit lists itself and the system object; its stream lists the unit.
    device(kUnit, "AppleUSBAudioDevice:Tesmor | Tetrel", {kUnit, kAudioObjectSystemObject, kStream});
    stream(kStream, kUnit, format(2));
    // Replaces the empty list that stream() has just written; swapping these two calls would lose
    // the loop back to the unit.
    object(kStream, kAudioStreamClassID, {kUnit});
    model = std::make_unique<OVAudioSystemModel>();
    // The constructor has walked the loop once; a second walk over the same tree must end as well
    // and add nothing.
    model->reset();
    EXPECT_EQ(live("Device"), 2u);
    EXPECT_EQ(live("Stream"), 1u);
    ASSERT_NE(unit(), nullptr);
    // The unit's references to itself and to the system object are dropped, which leaves the
    // stream as its one child.
    ASSERT_EQ(unit()->ownedObjects().size(), 1u);
    EXPECT_EQ(unit()->ownedObjects()[0]->audioObjectID(), kStream);
    EXPECT_TRUE(unit()->ownedObjects()[0]->ownedObjects().empty());
}

TEST_F(SystemModel, AUnitThatArrivesWhileTheWalkReadsTheListIsNotLost) {
    // The first read of the system object's children finds none; the unit is listed right after,
    // with no notice (it came before the model listened).
    device(kUnit, "AppleUSBAudioDevice:Tesmor | Tetrel", {});
    // Takes back the list from SetUp, which already names the unit.
    hw.putBytes(kAudioObjectSystemObject, kAudioObjectPropertyOwnedObjects, kGlob, 0, {});
    bool arrived = false;
    // The hook runs between the read of the list's size and whatever the model reads next, so the
    // size it has just been given, zero bytes, is out of date at once. The flag limits the change
    // to the first such read.
    hw.afterSizeRead = [&](const zarn::model::testing::Key& k) {
        if (arrived || k.id != kAudioObjectSystemObject || k.selector != kAudioObjectPropertyOwnedObjects) return;
        arrived = true;
        object(kAudioObjectSystemObject, kAudioSystemObjectClassID, {kUnit});
    };
    model = std::make_unique<OVAudioSystemModel>();
    EXPECT_TRUE(arrived);
    // No reset() has run yet, so the constructor by itself has to end with the unit in the model.
    EXPECT_NE(unit(), nullptr);

    // And it leaves during a warm start's read: the model lets it go.
    arrived = false;
    // The same gap the other way round: the size read still counts one unit of eight bytes, and
    // the list is empty right after it.
    hw.afterSizeRead = [&](const zarn::model::testing::Key& k) {
        if (arrived || k.id != kAudioObjectSystemObject || k.selector != kAudioObjectPropertyOwnedObjects) return;
        arrived = true;
        object(kAudioObjectSystemObject, kAudioSystemObjectClassID, {});
    };
    model->reset();
    EXPECT_TRUE(arrived);
    EXPECT_EQ(unit(), nullptr);
}

// Two lists are compared with what the last walk saw: the system object's owned objects and
// hw.layerDevices. The test moves them one at a time, so a check that looked at one of them alone
// would fail.
TEST_F(SystemModel, TheWalkIsCurrentUntilEitherDeviceListMoves) {
    device(kUnit, "AppleUSBAudioDevice:Tesmor | Tetrel", {});
    hw.layerDevices = std::vector<AudioObjectID>{AudioObjectID(kUnit)};
    model = std::make_unique<OVAudioSystemModel>();
    ASSERT_NE(unit(), nullptr);
    EXPECT_TRUE(model->walkIsCurrent());  // a late notice of what was walked

    // Id 0x30 is added to this list alone and has no properties. The system object's list still
    // holds just the unit, yet the walk is out of date.
    hw.layerDevices = std::vector<AudioObjectID>{AudioObjectID(kUnit), 0x30};
    EXPECT_FALSE(model->walkIsCurrent());
    // A reset takes the new lists as the ones to compare with, even though 0x30 led to no new
    // object in the system object's tree.
    model->reset();
    EXPECT_TRUE(model->walkIsCurrent());

    object(kAudioObjectSystemObject, kAudioSystemObjectClassID, {});
    EXPECT_FALSE(model->walkIsCurrent());
    model->reset();
    EXPECT_TRUE(model->walkIsCurrent());
    EXPECT_EQ(unit(), nullptr);

    // An optional without a value stands for a failed read, which differs from a list that was
    // read and is empty.
    hw.layerDevices.reset();  // a list that cannot be read is never taken as unchanged
    EXPECT_FALSE(model->walkIsCurrent());
}

TEST_F(SystemModel, AChainOfDevicesIsWalkedOnlyToABoundedDepth) {
    // Each device owns the next: far deeper than any real tree.
    hw.putBytes(kAudioObjectSystemObject, kAudioObjectPropertyOwnedObjects, kGlob, 0, {0x40, 0, 0, 0, 0, 0, 0, 0});
    // The chain runs from 0x40 to 0x5d, and the last device names 0x5e, which has no properties.
    for (UInt64 id = 0x40; id < 0x40 + 30; ++id) device(id, "Chain", {id + 1});
    model = std::make_unique<OVAudioSystemModel>();
    const size_t devices = live("Device");
    // The count includes the system object, so between four and eight devices of the chain may be
    // taken in. The range leaves the exact depth limit open.
    EXPECT_GT(devices, 4u);
    EXPECT_LE(devices, 9u);
}

TEST_F(SystemModel, AStreamWithoutAUsableFormatHasNoChannels) {
    struct Case {
        const char* name;
        std::vector<uint8_t> format;
        uint64_t channels;
    };
    // A record is usable if it reaches past the count at bytes 28 to 31: 20 bytes end before it,
    // while 36 bytes hold it although the record is short of 40. A count of 200 is refused as a
    // whole and gives 0, not a lower limit.
    const Case cases[] = {
        {"NoFormat", {}, 0},
        {"ShortFormat", format(6, 20), 0},
        {"FormatEndingAfterTheCount", format(3, 36), 3},
        {"TooManyChannels", format(200), 0},
        {"Whole", format(2), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This empties the unique_ptr and so destroys the last case's model before its hardware
        // values go. It is not the model's own reset().
        model.reset();
        hw.values.clear();
        // Clearing the values also removed the system object that SetUp had scripted.
        object(kAudioObjectSystemObject, kAudioSystemObjectClassID, {kUnit});
        device(kUnit, "AppleUSBAudioDevice:Tesmor | Tetrel", {kStream});
        stream(kStream, kUnit, c.format);
        model = std::make_unique<OVAudioSystemModel>();
        auto s = std::dynamic_pointer_cast<OVAudioStreamModel>(unit()->ownedObjects().at(0));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->numberOfChannels(), c.channels);
        EXPECT_EQ(s->channels().size(), c.channels);
    }
}

TEST_F(SystemModel, TheFireWireUnitsDigitalStreamIsCorrectedWithoutAWriteOrAnEdit) {
    device(kUnit, "AppleFWAudioDevice:Marquel", {kStream});
    stream(kStream, kUnit, format(2));
    // Overrides the starting channel 1 from stream(). With 9 on this unit the stream is expected
    // to come out as the digital input.
    hw.put(kStream, kAudioStreamPropertyStartingChannel, kGlob, 0, UInt32(9));
    // The correction happens while the model is built, so the recorder has to be listening before
    // that.
    NotificationRecorder modified("DocumentModified");
    model = std::make_unique<OVAudioSystemModel>();
    auto s = std::dynamic_pointer_cast<OVAudioStreamModel>(unit()->ownedObjects().at(0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->streamDescription(), "digitalIn");
    // The hardware still reports 0x101, which is 257; the corrected value lives in the model
    // alone.
    EXPECT_EQ(s->valueForKey("terminalType").intValue(), 1541);
    EXPECT_EQ(hw.writesTo(kAudioStreamPropertyTerminalType), 0u);
    for (const auto& n : modified.notifications()) EXPECT_NE(n.object, Value("terminalType"));
}

TEST_F(SystemModel, TheTwoChannelUnitKeepsItsOneMixerOverRescans) {
    device(kUnit, "AppleUSBAudioDevice:Binor USB", {});
    model = std::make_unique<OVAudioSystemModel>();
    ASSERT_EQ(unit()->mixers().size(), 1u);
    // The copy keeps the first mixer alive, so a replacement could not reuse its address and pass
    // the comparison below.
    const auto mixer = unit()->mixers()[0];
    const auto outs = unit()->channelsForKey("busOutChannels");
    EXPECT_EQ(outs.size(), 2u);  // the master's pair
    // A reset that added a mixer instead of finding the one it has would leave four after these
    // three rounds.
    for (int i = 0; i < 3; ++i) model->reset();
    ASSERT_EQ(unit()->mixers().size(), 1u);
    EXPECT_EQ(unit()->mixers()[0], mixer);
    EXPECT_EQ(unit()->channelsForKey("busOutChannels"), outs);
    EXPECT_EQ(live("Mixer"), 1u);
}

TEST_F(SystemModel, ARecallsRepeatedSetUpNeitherDoublesWritesNorListeners) {
    device(kUnit, "AppleUSBAudioDevice:Tesmor | Tetrel", {kStream});
    stream(kStream, kUnit, format(2));
    for (UInt32 e : {1u, 2u}) hw.put(kStream, kbREvantPropertyMicGain, kAudioObjectPropertyScopeInput, e, UInt32(0));
    model = std::make_unique<OVAudioSystemModel>();
    auto s = std::dynamic_pointer_cast<OVAudioStreamModel>(unit()->ownedObjects().at(0));
    ASSERT_NE(s, nullptr);
    // Index 1 is the second channel. With starting channel 1 it belongs to element 2, one of the
    // two elements given a gain above.
    auto channel = s->channels().at(1);
    // Taken after the first build, this is the number that the repeated set-ups have to come back
    // to.
    const size_t listeners = hw.listenerCount();

    // A recall sets the tree up again, with and without taking the observations away first.
    for (int i = 0; i < 3; ++i) unit()->reinitialize(true);
    unit()->removePropertyObservers(true);
    unit()->reinitialize(true);
    model->reset();
    EXPECT_EQ(hw.listenerCount(), listeners);

    NotificationRecorder modified("DocumentModified");
    hw.writes.clear();
    channel->setValue("micGain", Value(9));
    // An observation registered twice would send this one edit to the hardware twice.
    EXPECT_EQ(hw.writesTo(kbREvantPropertyMicGain), 1u);
    EXPECT_EQ(modified.count("DocumentModified"), 1u);

    // Once the observations are taken away, an edit stays in the model.
    unit()->removePropertyObservers(true);
    channel->setValue("micGain", Value(10));
    // The count is still the 1 from the edit before, so the second edit added no write.
    EXPECT_EQ(hw.writesTo(kbREvantPropertyMicGain), 1u);
}


// Builds the model in SetUp, so its tests start from a finished tree and change the hardware
// underneath it. The gain and the label are scripted for element 2, the element behind channel.
class ChannelOfTheTree : public SystemModel {
protected:
    void SetUp() override {
        SystemModel::SetUp();
        device(kUnit, "AppleUSBAudioDevice:Tesmor | Tetrel", {kStream});
        stream(kStream, kUnit, format(2));
        hw.put(kStream, kbREvantPropertyMicGain, kAudioObjectPropertyScopeInput, 2, UInt32(4));
        hw.putString(kStream, kBrevantPropertyMixerLabel, kAudioObjectPropertyScopeInput, 2, "");
        model = std::make_unique<OVAudioSystemModel>();
        channel = std::dynamic_pointer_cast<OVAudioStreamModel>(unit()->ownedObjects().at(0))->channels().at(1);
    }
    std::shared_ptr<OVAudioChannelModel> channel;
};

TEST_F(ChannelOfTheTree, ARefusedEditShowsWhatTheUnitHoldsAgainWithoutWritingIt) {
    NotificationRecorder modified("DocumentModified");
    // The fake still records a write that it refuses, which is why one write is counted below.
    hw.writeStatus = OSStatus(kAudioHardwareIllegalOperationError);
    channel->setValue("micGain", Value(9));
    EXPECT_EQ(modified.count("DocumentModified"), 1u);
    // The old value 4 comes back on a later turn of the run loop, not inside setValue(), so the
    // test has to let the loop run.
    EXPECT_TRUE(zarn::RunLoop::main().runUntil([&] { return channel->valueForKey("micGain").intValue() == 4; },
                                               std::chrono::seconds(5)));
    EXPECT_EQ(hw.writesTo(kbREvantPropertyMicGain), 1u);
    EXPECT_EQ(modified.count("DocumentModified"), 1u);
    // An accepted edit stays as made.
    hw.writeStatus = 0;
    channel->setValue("micGain", Value(11));
    // Gives a late return to the hardware's value time to show, as the refused edit's return also
    // came through the loop.
    zarn::RunLoop::main().runFor(zarn::RunLoop::Millis(50));
    EXPECT_EQ(channel->valueForKey("micGain").intValue(), 11);
}

TEST_F(ChannelOfTheTree, AChannelsLabelFollowsAChangeMadeElsewhere) {
    NotificationRecorder modified("DocumentModified");
    hw.putString(kStream, kBrevantPropertyMixerLabel, kAudioObjectPropertyScopeInput, 2, "Vox");
    // Changing the stored string tells the model nothing; this call delivers the notice, and the
    // new label is expected without a turn of the run loop.
    hw.notify(kStream, kBrevantPropertyMixerLabel, kAudioObjectPropertyScopeInput, 2);
    EXPECT_EQ(channel->valueForKey("customLabel"), Value("Vox"));
    EXPECT_TRUE(hw.writes.empty());
    EXPECT_EQ(modified.count("DocumentModified"), 0u);
    // The user's label goes out with the mixer label's selector.
    channel->setValue("customLabel", Value("Kick"));
    EXPECT_EQ(hw.writesTo(kBrevantPropertyMixerLabel), 1u);
}

}  // namespace
