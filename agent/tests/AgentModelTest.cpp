// The agent's variant of the model against a scripted tree: what it writes back, what it hands to
// the overlay, the default-device offer, the launches, the heartbeat and its older-selector table.
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "agent/tests/AgentTestSupport.h"

#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioModelSchema.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/base/FourCC.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/Sleeper.h"
#include "platform/testkit/NotificationRecorder.h"

#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace traymate::testing {
namespace {

using zarn::kit::Dict;
using zarn::kit::LogCapture;
using zarn::kit::Value;
using zarn::kit::test::NotificationRecorder;

// Drives the agent's system model over a scripted audio-object tree and checks what leaves it:
// writes to the tree, and the overlay updates, offers, launches and MIDI images handed to fake
// services. The tree is laid out before build(), since the model reads it as it is built. Later
// changes are stored with put and announced with notify, or taken in by model->reset(). Recorded
// writes and service calls add up until cleared, so an expected count includes what came before.
// The last two tests need no model: they check the schema and the MIDI image lookup.
constexpr UInt64 kUnit = 0x20, kInStream = 0x21, kSecond = 0x30, kThird = 0x40;
constexpr const char* kTetrel = "AppleUSBAudioDevice:Tesmor | Tetrel";

class AgentModel : public AgentModelFixture {
protected:
    // One unit with one two-channel stream; call it before build(), which reads this tree.
    void unitWithInputs() {
        system({kUnit});
        device(kUnit, kTetrel, "Tetrel", {kInStream});
        stream(kInStream, kUnit, 2);
    }
    // Expects the unit's first owned object to be its stream. Without the unit, or with another
    // kind of object there, the list is empty; at(0) throws for a unit that owns nothing.
    std::vector<std::shared_ptr<OVAudioChannelModel>> channels() {
        auto unit = deviceModel(kUnit);
        auto s = unit ? std::dynamic_pointer_cast<OVAudioStreamModel>(unit->ownedObjects().at(0)) : nullptr;
        return s ? s->channels() : std::vector<std::shared_ptr<OVAudioChannelModel>>{};
    }
    // What the last write to the selector carried, as a 32-bit value.
    UInt32 lastWritten(UInt64 id, UInt32 selector) const {
        // The loop runs to the end so that the latest matching write wins; 0xDEAD comes back when
        // there was none of four bytes.
        UInt32 v = 0xDEAD;
        for (const auto& w : hw.writes)
            if (w.key.id == id && w.key.selector == selector && w.bytes.size() == 4) std::memcpy(&v, w.bytes.data(), 4);
        return v;
    }
};

// Sets attributes in the model and counts the writes that reach the tree. The heartbeat count runs
// 1 at build, still 1 after the unit's own report, 2 after syncWithDaemon, and still 2 once the
// description lacks the interface mark.
TEST_F(AgentModel, OnlyTheHeartbeatAndTheReferenceLevelAreWrittenBack) {
    unitWithInputs();
    build();
    ASSERT_NE(deviceModel(kUnit), nullptr);
    // The first heartbeat, at the unit's set-up.
    EXPECT_EQ(writes(kUnit, kbREvantPropertyDaemonAlive), 1u);
    EXPECT_EQ(lastWritten(kUnit, kbREvantPropertyDaemonAlive), 2u);

    auto ch = channels();
    ASSERT_EQ(ch.size(), 2u);
    // Both values change in the model only; neither may reach the tree.
    ch[0]->setValue("micGain", Value(30));
    deviceModel(kUnit)->setValue("mainOutLevel", Value(12));
    EXPECT_EQ(writes(kInStream, kbREvantPropertyMicGain), 0u);
    EXPECT_EQ(writes(kUnit, kbREvantPropertyMainOutLevel), 0u);
    // The reference level is written to the stream object, not the unit, and under the analog I/O
    // type selector.
    ch[0]->setValue("refLevel", Value(3));
    EXPECT_EQ(writes(kInStream, kbREvantPropertyAnalogIOType), 1u);
    // A missing value is never written.
    ch[0]->setValue("refLevel", Value());
    EXPECT_EQ(writes(kInStream, kbREvantPropertyAnalogIOType), 1u);

    // The unit's own report of the heartbeat is not written back again.
    hw.put(kUnit, kbREvantPropertyDaemonAlive, kGlob, 0, UInt32(1));
    hw.notify(kUnit, kbREvantPropertyDaemonAlive, kGlob, 0);
    EXPECT_EQ(writes(kUnit, kbREvantPropertyDaemonAlive), 1u);

    // Every interface gets the heartbeat; a description without "isInterface" does not.
    model->syncWithDaemon();
    EXPECT_EQ(writes(kUnit, kbREvantPropertyDaemonAlive), 2u);
    // The modelUID still matches the unit, so only the missing "isInterface" can be what stops the
    // heartbeat.
    Dict plain;
    plain.set("modelUID", Value(kTetrel));
    Dict descriptions;
    descriptions.set("Tetrel", Value(plain));
    model->setDeviceDescriptionsForTesting(descriptions);
    model->syncWithDaemon();
    EXPECT_EQ(writes(kUnit, kbREvantPropertyDaemonAlive), 2u);
    EXPECT_EQ(model->countInterfaces(), 1);  // but it counts as an interface for the auto-launch
}

// A daemon that refuses this user: the heartbeat says once why and how to be let in, and beats
// slowly (each beat still asks); served again, it says so and beats as before. Another failure is
// no refusal.
TEST_F(AgentModel, ARefusedHeartbeatIsToldOnceAndSlowsDown) {
    unitWithInputs();
    build();
    ASSERT_EQ(model->heartbeatInterval(), OVAudioSystemModel::kHeartbeatSeconds);
    LogCapture log(true);
    // From here a write fails with this status, yet it is still recorded, which is why refused
    // beats count below.
    hw.writeStatus = kOVAudioErrorUserNotPermitted;
    model->syncWithDaemon();
    model->syncWithDaemon();
    EXPECT_TRUE(model->isRefused());
    EXPECT_EQ(model->heartbeatInterval(), OVAudioSystemModel::kRefusedHeartbeatSeconds);
    // One write at build plus two refused beats. A refusal must not stop the asking, or the model
    // could not notice that it is served again.
    EXPECT_EQ(writes(kUnit, kbREvantPropertyDaemonAlive), 3u);
    EXPECT_EQ(log.count("may not control the units"), 1u);
    EXPECT_EQ(log.count("join the group \"zarn\", then log in again"), 1u);

    hw.writeStatus = 0;
    model->syncWithDaemon();
    EXPECT_FALSE(model->isRefused());
    EXPECT_EQ(model->heartbeatInterval(), OVAudioSystemModel::kHeartbeatSeconds);
    EXPECT_EQ(log.count("serves this user again"), 1u);

    // An unspecified failure must leave the interval and the refusal text alone; the count of 1
    // below is still that of the first refusal.
    hw.writeStatus = kOVAudioErrorUnspecified;
    model->syncWithDaemon();
    EXPECT_FALSE(model->isRefused());
    EXPECT_EQ(model->heartbeatInterval(), OVAudioSystemModel::kHeartbeatSeconds);
    EXPECT_EQ(log.count("may not control the units"), 1u);
}

// Follows value changes from the tree to the overlay's service, then a change of the owned objects
// to the notice that asks for a warm start.
TEST_F(AgentModel, HardwareChangesGoToTheOverlayAndListChangesToAWarmStart) {
    unitWithInputs();
    build();
    auto ch = channels();
    ASSERT_EQ(ch.size(), 2u);
    // Drops what the build itself handed on, so the sizes below count the changes alone.
    services.updates.clear();
    hw.put(kInStream, kbREvantPropertyMicGain, kIn, 2, UInt32(40));
    hw.notify(kInStream, kbREvantPropertyMicGain, kIn, 2);
    ASSERT_EQ(services.updates.size(), 1u);
    // Channel elements count from 1 and the vector from 0, so element 2 is ch[1].
    EXPECT_EQ(services.updates[0].object, ch[1]);
    EXPECT_EQ(services.updates[0].key, "micGain");
    EXPECT_EQ(services.updates[0].channel, 2u);
    EXPECT_EQ(ch[1]->valueForKey("micGain").intValue(), 40);

    hw.put(kUnit, kbREvantPropertyMainOutLevel, kGlob, 0, UInt32(17));
    // The value sits in the global scope while the notice names the output scope; the model must
    // still read 17 and hand it on once.
    hw.notify(kUnit, kbREvantPropertyMainOutLevel, kOut, 0);
    ASSERT_EQ(services.updatesFor("mainOutLevel"), 1u);
    EXPECT_EQ(deviceModel(kUnit)->valueForKey("mainOutLevel").intValue(), 17);

    NotificationRecorder notices("ovDataModelDevicesChanged");
    hw.notify(kUnit, kAudioObjectPropertyOwnedObjects, kGlob, 0);
    EXPECT_EQ(notices.count("ovDataModelDevicesChanged"), 1u);
}

// A change of the owned objects leaves the notice count at 0 for this model UID, unlike the
// Tetrel's in the test before; the REuA change then raises it to 1.
TEST_F(AgentModel, TheOneChannelUnitsListChangesPostNoNoticeButItsChannelChoiceDoes) {
    // Records the sleeps asked for, so that the length of the first one can be checked at the end.
    zarn::kit::RecordingSleeper sleeper;
    system({kUnit});
    device(kUnit, "AppleUSBAudioDevice:Unaro", "Unaro");
    build();
    NotificationRecorder notices("ovDataModelDevicesChanged");
    hw.notify(kUnit, kAudioObjectPropertyOwnedObjects, kGlob, 0);
    EXPECT_EQ(notices.count("ovDataModelDevicesChanged"), 0u);
    hw.put(kUnit, zarn::fourcc("REuA"), kGlob, 0, UInt32(2));
    hw.notify(kUnit, zarn::fourcc("REuA"), kGlob, 0);
    EXPECT_EQ(notices.count("ovDataModelDevicesChanged"), 1u);
    EXPECT_EQ(sleeper.sleeps().front(), 2.0);  // the one-channel unit settles first
}

// Checks both sides of the agent's channel bound: 300 gives a warning and an empty list, while 200
// gives all 200 channels.
TEST_F(AgentModel, AFormatOfThreeHundredChannelsGivesAStreamWithoutChannels) {
    LogCapture log(true);
    system({kUnit});
    device(kUnit, kTetrel, "Tetrel", {kInStream});
    stream(kInStream, kUnit, 300);
    build();
    EXPECT_TRUE(channels().empty());
    EXPECT_TRUE(log.contains("WARNING - Number of channels doesn't make any sense"));
    // 200 is within the agent's bound.
    model.reset();
    // The earlier model was dropped first, so build() makes a new one that reads the changed
    // format.
    stream(kInStream, kUnit, 200);
    build();
    EXPECT_EQ(channels().size(), 200u);
}

// A unit is asked about once, but only an actual offer uses that up: a unit passed over because it
// cannot be a default is offered as soon as it can.
TEST_F(AgentModel, EachNewUnitIsOfferedOnceWhileNeitherDefaultIsOnAUnit) {
    system({kUnit, kSecond});
    device(kUnit, kTetrel, "Tetrel");
    device(kSecond, kTetrel, "Tetrel 2");
    build();
    ASSERT_EQ(services.offers.size(), 1u);
    // Both units come in one offer, led by the first in the system's list.
    ASSERT_EQ(services.offers[0].size(), 2u);
    EXPECT_EQ(services.offers[0][0]->audioObjectID(), kUnit);
    EXPECT_TRUE(model->didAskForDefaultInputAndOutput());
    // This rebuilds within the same model, which remembers the units it asked about;
    // model.reset(), used in other tests, drops the model itself.
    model->reset();
    EXPECT_EQ(services.offers.size(), 1u);  // asked once for these

    // A unit that arrives later is offered then, alone; one that cannot be a default is not.
    device(kThird, kTetrel, "Tetrel 3");
    // Only the output side is refused here, and that alone must keep the unit from being offered.
    hw.put(kThird, kAudioDevicePropertyDeviceCanBeDefaultDevice, kOut, 0, UInt32(0));
    system({kUnit, kSecond, kThird});
    model->reset();
    EXPECT_EQ(services.offers.size(), 1u);
    hw.put(kThird, kAudioDevicePropertyDeviceCanBeDefaultDevice, kOut, 0, UInt32(1));
    model->reset();
    ASSERT_EQ(services.offers.size(), 2u);
    ASSERT_EQ(services.offers[1].size(), 1u);
    EXPECT_EQ(services.offers[1][0]->audioObjectID(), kThird);
}

// An offer needs both defaults to be readable and at least one of them off the units. Both on the
// unit gives none, moving the input to 0x99 gives the first, and an unreadable output gives no
// second.
TEST_F(AgentModel, NoOfferWhileBothDefaultsAreOnUnitsOrTheyCannotBeRead) {
    system({kUnit});
    device(kUnit, kTetrel, "Tetrel");
    hw.put(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice, kGlob, 0, UInt32(kUnit));
    hw.put(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, kGlob, 0, UInt32(kUnit));
    build();
    EXPECT_TRUE(services.offers.empty());
    // Only one of them on the unit: offered.
    hw.put(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice, kGlob, 0, UInt32(0x99));
    model->reset();
    EXPECT_EQ(services.offers.size(), 1u);

    model.reset();
    // The input default still points at 0x99 and the second unit has not been asked about, so an
    // offer would be due if the output default could be read.
    hw.values.erase({kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, kGlob, 0});
    device(kSecond, kTetrel, "Tetrel 2");
    system({kUnit, kSecond});
    build();
    EXPECT_EQ(services.offers.size(), 1u);  // a default that cannot be read ends the check
}

// A launch depends on the interface count against the last count found. With auto-launch on, the
// counts run 1 to 1 (none), 1 to 2 (first launch), 2 to 2 (none), 2 to 1 (none) and 1 to 2 (second
// launch).
TEST_F(AgentModel, TheControlPanelStartsWhenTheInterfaceCountGrowsWithAutoLaunchOn) {
    system({kUnit});
    device(kUnit, kTetrel, "Tetrel");
    build();
    EXPECT_EQ(services.panelLaunches, 0);  // auto-launch is off until the preference says so
    EXPECT_EQ(model->lastNumberOfInterfacesFound(), 1);

    model.reset();
    build();
    // Comes on only after the new model has counted its one unit, so switching it on must not
    // launch anything by itself.
    model->setAutoLaunchBrevant(true);
    model->reset();  // the count did not grow since the first build
    EXPECT_EQ(services.panelLaunches, 0);
    device(kSecond, kTetrel, "Tetrel 2");
    system({kUnit, kSecond});
    model->reset();
    EXPECT_EQ(services.panelLaunches, 1);
    model->reset();
    EXPECT_EQ(services.panelLaunches, 1);
    // One leaves (the mark goes down) and comes back: started again.
    system({kUnit});
    model->reset();
    // The mark must fall with the count; if it stayed at 2, the unit's return would not be growth
    // and the panel would not start.
    EXPECT_EQ(model->lastNumberOfInterfacesFound(), 1);
    system({kUnit, kSecond});
    model->reset();
    EXPECT_EQ(services.panelLaunches, 2);
}

// A bundle identifier stored on the unit reaches the overlay's service during the build. Once it
// is cleared in the model, a rebuild hands nothing on, so the count stays 1, and the clearing is
// not written to the unit.
TEST_F(AgentModel, AnApplicationTheDaemonNamesIsHandedOnAtEveryBuild) {
    system({kUnit});
    device(kUnit, kTetrel, "Tetrel");
    hw.putString(kUnit, kbREvantPrivateProperty_BundleIDForNextGUIAppPopUpShouldLaunch, kGlob, 0, "com.zarn.consolia");
    build();
    EXPECT_EQ(services.updatesFor("applicationToLaunch"), 1u);
    // The overlay's controller clears it once launched; a device without one is left alone.
    deviceModel(kUnit)->setValue("applicationToLaunch", Value());
    model->reset();
    EXPECT_EQ(services.updatesFor("applicationToLaunch"), 1u);
    EXPECT_EQ(writes(kUnit, kbREvantPrivateProperty_BundleIDForNextGUIAppPopUpShouldLaunch), 0u);
}

// One selector carries two levels here, told apart by element: 0x400001 is read as mainOutLevel
// and 0x400002 as headPhone1Level.
TEST_F(AgentModel, OlderSelectorsFoldOntoElementsThatCarryTheMark) {
    system({kUnit});
    device(kUnit, kTetrel, "Tetrel");
    hw.setCustom(AudioObjectID(kUnit), {kbREvantPropertyMainOutLevel, kbREvantPropertyHeadPhone1Level});
    hw.put(kUnit, kbREvantPropertyMainOutLevel, kGlob, 0x400001, UInt32(12), true);
    hw.put(kUnit, kbREvantPropertyMainOutLevel, kGlob, 0x400002, UInt32(3), true);
    build();
    auto unit = deviceModel(kUnit);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->valueForKey("mainOutLevel").intValue(), 12);
    EXPECT_EQ(unit->valueForKey("headPhone1Level").intValue(), 3);
    services.updates.clear();
    // A change under the main-out selector must land on the headphone key and be handed on once
    // under that key.
    hw.put(kUnit, kbREvantPropertyMainOutLevel, kGlob, 0x400002, UInt32(9), true);
    hw.notify(kUnit, kbREvantPropertyMainOutLevel, kGlob, 0x400002);
    EXPECT_EQ(unit->valueForKey("headPhone1Level").intValue(), 9);
    EXPECT_EQ(services.updatesFor("headPhone1Level"), 1u);
    // An element outside the table names nothing.
    hw.notify(kUnit, kbREvantPropertyMainOutLevel, kGlob, 0x400007);
    EXPECT_EQ(services.updatesFor("headPhone1Level"), 1u);
}

// A unit that reports reset as 1 is written its defaults during the build, including mainOutLevel,
// which a plain change in the model does not write. The MIDI image goes to devices that match in
// both name and manufacturer: entries 0 and 2, but not 1 (no manufacturer) or 3 (another name).
TEST_F(AgentModel, AResetUnitGetsItsDefaultsAndItsMidiImage) {
    services.midi.devices = {{"Tetrel", "Orvane", std::nullopt, false}, {"Tetrel", std::nullopt, std::nullopt, false},
                             {"Tetrel", "Orvane", std::nullopt, false}, {"Binor USB", "Orvane", std::nullopt, false}};
    system({kUnit});
    device(kUnit, kTetrel, "Tetrel");
    hw.put(kUnit, kbREvantPropertyReset, kGlob, 0, UInt32(1));
    LogCapture log(true);
    build();
    EXPECT_EQ(writes(kUnit, kAudioDevicePropertyNominalSampleRate), 1u);
    EXPECT_EQ(lastWritten(kUnit, kbREvantPropertyMainOutLevel), 20u);
    ASSERT_TRUE(services.midi.devices[0].image);
    EXPECT_NE(services.midi.devices[0].image->find("tetrel-Anchor-128.png"), std::string::npos);
    EXPECT_EQ(services.midi.devices[2].image, services.midi.devices[0].image);  // every match
    EXPECT_FALSE(services.midi.devices[1].image);   // its manufacturer cannot be read
    EXPECT_FALSE(services.midi.devices[3].image);
    EXPECT_TRUE(log.contains("Set midi image path to"));
}

// The agent's schema is the rows of the panel's table marked for it: exactly the keys it reads, of
// the panel's types, and none of the agent's own keys in the panel's schema.
TEST(AgentSchema, HoldsTheKeysItReadsFromThePanelsRows) {
    using zarn::kit::AttributeType;
    const auto I = AttributeType::Integer32, S = AttributeType::String, B = AttributeType::Binary;
    struct Entity {
        const char* name;
        std::map<std::string, AttributeType> attributes;
        std::set<std::string> relationships, fetchedLists;
    };
    // Written out by hand and not derived from the panel's schema, so that a key added to the
    // agent's schema or lost from it shows up as a difference.
    const Entity expected[] = {
        {"Device",
         {{"name", S}, {"modelUID", S}, {"deviceUID", S}, {"applicationToLaunch", S}, {"popUpMessage", S},
          {"objectClass", I}, {"transportType", I}, {"daemonAlive", I}, {"reset", I}, {"UnaroChannelSelectionID", I},
          {"mainOutLevel", I}, {"headPhone1Level", I}, {"headPhone2Level", I}, {"mainOutMute", I},
          {"headPhone1Mute", I}, {"headPhone2Mute", I}, {"ownedObjectIDs", B}, {"outputLevelRange", B}},
         {},
         {}},
        {"Stream",
         {{"name", S}, {"terminalType", I}, {"direction", I}, {"startingChannel", I},
          {"ownerID", AttributeType::Integer64}, {"physicalFormat", B}},
         {"channelSet"},
         {"channels"}},
        {"Channel",
         {{"index", I}, {"terminalType", I}, {"micGain", I}, {"refLevel", I}, {"group", I}, {"gainRange", B}},
         {"stream"},
         {}},
    };
    const auto agent = AgentModelSchema();
    const auto panel = zarn::model::OVAudioModelSchema();
    ASSERT_EQ(agent->entities().size(), std::size(expected));
    // Keys the agent reads but the panel's schema must lack; their index there has to be -1, while
    // the other keys must exist in both with the same type.
    const std::set<std::string> agentOnly{"applicationToLaunch", "popUpMessage", "reset"};
    for (const Entity& want : expected) {
        SCOPED_TRACE(want.name);
        const zarn::kit::Entity* got = agent->entity(want.name);
        const zarn::kit::Entity* panels = panel->entity(want.name);
        // Both pointers are used below, so a missing entity has to end the test here.
        ASSERT_TRUE(got && panels);
        std::map<std::string, AttributeType> attributes;
        for (const auto& a : got->attributes()) attributes[a.name] = a.type;
        // Comparing whole maps catches extra keys as well as missing ones and wrong types.
        EXPECT_EQ(attributes, want.attributes);
        std::set<std::string> relationships, fetchedLists;
        // Relationships and fetched lists are compared by name alone, not by what they point to.
        for (const auto& r : got->relationships()) relationships.insert(r.name);
        for (const auto& f : got->fetchedLists()) fetchedLists.insert(f.name);
        EXPECT_EQ(relationships, want.relationships);
        EXPECT_EQ(fetchedLists, want.fetchedLists);
        for (const auto& [name, type] : want.attributes) {
            const int index = panels->attributeIndex(name);
            if (agentOnly.count(name)) {
                EXPECT_EQ(index, -1) << name;
            } else {
                ASSERT_NE(index, -1) << name;
                EXPECT_EQ(panels->attributes()[size_t(index)].type, type) << name;
            }
        }
    }
}

// Of the four devices, 0, 1 and 3 match in name and manufacturer. /a.png is read first, device 1
// fails and is logged, and /d.png then replaces /a.png as the answer.
TEST(MidiImageTest, TheLastReadableImageOfTheMatchingDevicesIsAnswered) {
    FakeMidiDevices midi;
    midi.devices = {{"Tetrel", "Orvane", "/a.png", false}, {"Tetrel", "Orvane", std::nullopt, true},
                    {"Tetrel", "Other", "/c.png", false}, {"Tetrel", "Orvane", "/d.png", false}};
    LogCapture log(true);
    OVImagePathForMIDIObject object(midi, "Tetrel", "Orvane");
    EXPECT_EQ(object.imagePath(), std::optional<std::string>("/d.png"));
    EXPECT_EQ(log.count("Failed to Get kMIDIPropertyImage"), 1u);
    // Setting goes to each match: 0 and 3 change, while 1 fails with one log line and does not
    // stop the walk before 3. Device 2 keeps its image because its manufacturer differs.
    object.setImagePath("/new.png");
    EXPECT_EQ(midi.devices[0].image, std::optional<std::string>("/new.png"));
    EXPECT_EQ(midi.devices[3].image, std::optional<std::string>("/new.png"));
    EXPECT_EQ(midi.devices[2].image, std::optional<std::string>("/c.png"));
    EXPECT_EQ(log.count("Failed to set kMIDIPropertyImage"), 1u);
    // Without a matching device the answer is nullopt, not an empty path.
    NullMidiDevices none;
    EXPECT_EQ(OVImagePathForMIDIObject(none, "Tetrel", "Orvane").imagePath(), std::nullopt);
}

}  // namespace
}  // namespace traymate::testing
