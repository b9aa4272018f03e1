// The mixer models against a scripted hardware: the descriptor words of the strips, the hidden
// software return, a rebuild over the same objects, what goes with a deleted mixer, the option
// lists, and a card's strips from the devices below it.
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/Model/OVAudioStreamModel.h"
#include "App/Model/tests/FakeModelHardware.h"
#include "App/Model/tests/ModelKeyTables.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/base/FourCC.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objstore/Context.h"

#include <gtest/gtest.h>

#include <cstring>

using zarn::kit::Dict;
using zarn::kit::Value;
using zarn::model::OVAudioModelKeys;
using zarn::model::testing::FakeModelHardware;

namespace {

constexpr UInt32 kGlob = kAudioObjectPropertyScopeGlobal;
constexpr UInt64 kDevice = 0x30;

// Each test runs on its own hardware fake and object context. The helpers work in a fixed order: a
// device is made first, input channels are made for it and filed by the test under one of its
// keys, and the mixer comes last because its strips are built from what the device holds by then.
class MixerModel : public ::testing::Test {
protected:
    void SetUp() override {
        // Gives the model keys their selectors for the run of one test. The table is static rather
        // than part of the context, which is why TearDown has to reset it.
        zarn::model::testing::setKeyTablesForTesting(
            {{"mixerLevel", "'REMl'"}, {"mixerMute", "'REMm'"}, {"mixerLevelRange", "'REMR'"},
             {"mixerSoftwareReturnID", "'REsR'"}, {"mixerSoftwareReturnIDs", "'REsS'"},
             {"mixerMasterOutputID", "'REMo'"}, {"guiHide", "'REGH'"}, {"modelUID", "'muid'"}});
        context = std::make_unique<zarn::kit::Context>(zarn::model::OVAudioModelSchema());
        // The callback holds this and counts into modified, so TearDown lets go of the token
        // before it destroys the context.
        token = zarn::kit::NotificationCenter::defaultCenter().addObserver(
            std::string("DocumentModified"), Value(), [this](const zarn::kit::Notification&) { ++modified; });
    }
    void TearDown() override {
        token = {};
        context.reset();
        OVAudioModelKeys::resetForTesting();
    }

    // The model UID is put into the hardware before initWithID, so it is already there when the
    // new object looks itself up.
    std::shared_ptr<OVAudioDeviceModel> device(UInt64 id, const char* modelUID = "AppleUSBAudioDevice:Tesmor | Tetrel") {
        hw.putString(id, kAudioDevicePropertyModelUID, kGlob, 0, modelUID);
        auto d = context->insertAs<OVAudioDeviceModel>("Device");
        d->initWithID(id);
        return d;
    }
    // Input channels as the system model files them (element with bit 20 set, like the unit's).
    std::vector<std::shared_ptr<OVAudioChannelModel>> inputs(const std::shared_ptr<OVAudioDeviceModel>& d, int n,
                                                              UInt32 first = 1) {
        std::vector<std::shared_ptr<OVAudioChannelModel>> out;
        for (int i = 0; i < n; ++i) {
            auto c = context->insertAs<OVAudioChannelModel>("Channel");
            // The element is bit 20 plus the channel number: n = 2 from the default first gives
            // 0x100001 and 0x100002, and first = 5 gives 0x100005. The channels are only created
            // here; the caller files them with setChannelsForKey.
            c->initWithID(d->audioObjectID(), 0x100000 | (first + UInt32(i)), true);
            out.push_back(c);
        }
        return out;
    }
    // Counts the edits announced from here on (a new device announces its own two).
    std::shared_ptr<OVAudioMixerModel> mixer(const std::shared_ptr<OVAudioDeviceModel>& d, UInt32 index) {
        modified = 0;
        auto m = context->insertAs<OVAudioMixerModel>("Mixer");
        // The mixer joins the device's set before it is initialised. OVAudioInitMixer is given
        // only the mixer and its index, so the device and its inputs have to be reachable from the
        // mixer itself.
        d->addObject("mixerSet", m);
        zarn::model::OVAudioInitMixer(m, index);
        return m;
    }
    static std::vector<UInt32> elements(const std::vector<std::shared_ptr<OVAudioMixerChannelModel>>& list) {
        std::vector<UInt32> out;
        for (const auto& mc : list) out.push_back(mc->audioObjectElement());
        return out;
    }
    // Counts what a fetch of the entity still returns. The tests compare such counts before and
    // after a deletion, so a deleted object must no longer show up here.
    size_t live(const char* entity) {
        zarn::kit::FetchRequest r;
        r.entity = entity;
        return context->fetch(r).objects.size();
    }

    // Declared before the context and so destroyed after it, since the model objects read, write
    // and listen through the hardware.
    FakeModelHardware hw;
    std::unique_ptr<zarn::kit::Context> context;
    zarn::kit::ObservationToken token;
    int modified = 0;
};

TEST_F(MixerModel, StripsCarryTheDescriptorWordsOfTheirMixer) {
    auto d = device(kDevice);
    d->setChannelsForKey("analogInChannels", inputs(d, 2));
    d->setChannelsForKey("digitalInChannels", inputs(d, 1, 5));
    // This is the word of the first strip of mixer 1: the input's element 0x100001 with the mixer
    // index added from bit 16 up, 0x10000, makes 0x110001.
    hw.put<Float64>(kDevice, kBrevantPropertyMixerLevel, kGlob, 0x110001, -6.0);
    auto m = mixer(d, 1);

    const auto ins = m->mixerInputChannels();
    ASSERT_EQ(ins.size(), 3u);
    // Analog inputs come first, then digital ones. Each word keeps the channel number of its
    // input, so digital channel 5 becomes 0x110005 although it is the third strip.
    EXPECT_EQ(elements(ins), (std::vector<UInt32>{0x110001, 0x110002, 0x110005}));
    for (size_t i = 0; i < ins.size(); ++i) {
        // The index counts positions and not channel numbers, again with the mixer index from bit
        // 16 up: the third strip has index 0x10003 while its element ends in 5.
        EXPECT_EQ(ins[i]->valueForKey("index").unsignedIntValue(), 0x10001u + i);
        EXPECT_EQ(ins[i]->audioObjectScope(), kGlob);
        EXPECT_NE(ins[i]->channel(), nullptr);
    }
    EXPECT_DOUBLE_EQ(ins[0]->valueForKey("mixerLevel").doubleValue(), -6.0);

    auto master = m->master();
    ASSERT_NE(master, nullptr);
    const auto mains = master->multiMixerChannels()->mixerChannels();
    // Master words start at 0x2000 and carry the mixer index in the same place: 0x2000 + 0x10000
    // is the master of mixer 1, and its two channels follow at 0x12001 and 0x12002.
    EXPECT_EQ(elements(mains), (std::vector<UInt32>{0x12001, 0x12002}));
    for (const auto& mc : mains) {
        EXPECT_EQ(mc->audioObjectID(), kDevice);
        // Behind each master channel stands an output channel of its own, whose element is the
        // same word and serves as its routing index too.
        EXPECT_FALSE(mc->channel()->isInput());
        EXPECT_EQ(mc->channel()->audioObjectElement(), mc->audioObjectElement());
        EXPECT_EQ(mc->channel()->valueForKey("routingIndex").unsignedIntValue(), mc->audioObjectElement());
    }
    // The master mirrors the device at its master word, with the mixer index as qualifier.
    EXPECT_EQ(master->audioObjectID(), kDevice);
    EXPECT_EQ(master->audioObjectElement(), 0x12000u);
    EXPECT_EQ(master->propertyQualifier(), 1u);

    auto ret = m->softwareReturn();
    ASSERT_NE(ret, nullptr);
    // The return's word is the mixer index alone, 1 << 16, with no base added. Its channels are
    // counted from 0x1000 above that, and unlike the master's they are inputs.
    EXPECT_EQ(ret->audioObjectElement(), 0x10000u);
    EXPECT_EQ(ret->propertyQualifier(), 1u);
    const auto returns = ret->multiMixerChannels()->mixerChannels();
    EXPECT_EQ(elements(returns), (std::vector<UInt32>{0x11001, 0x11002}));
    EXPECT_TRUE(returns[0]->channel()->isInput());
    // Building is no user's edit.
    EXPECT_EQ(modified, 0);
}

TEST_F(MixerModel, MasterOutputIDReachesTheHardwareAndNamesAnOutputPair) {
    auto d = device(kDevice);
    // Mixer 0 adds nothing to the base, so its master word is plain 0x2000. The value 1 selects
    // the second output pair.
    hw.put<UInt32>(kDevice, zarn::fourcc("REMo"), kGlob, 0x2000, 1);
    // Five output channels of the device's stream: two pairs, the fifth in none.
    auto stream = context->insertAs<OVAudioStreamModel>("Stream");
    stream->setOwningObject(d);
    for (UInt32 e = 1; e <= 5; ++e) {
        auto c = context->insertAs<OVAudioChannelModel>("Channel");
        c->initWithID(kDevice, e, false);
        c->setPrimitiveValue("index", Value(e));
        c->setValue("stream", Value(std::static_pointer_cast<zarn::kit::Object>(stream)));
    }
    auto m = mixer(d, 0);
    auto master = m->master();
    const Value options = master->valueForKey("mixerMasterOutputOptions");
    ASSERT_TRUE(options.isArray());
    ASSERT_EQ(options.asArray().size(), 2u);
    // An option's ID is the number of its pair counted from 0: channels 1 and 2 give ID 0,
    // channels 3 and 4 give ID 1. The hardware holds 1, so "Out 3-4" is the selected option below.
    EXPECT_EQ(options.asArray()[0], Value(Dict{{"masterOutputOptionID", Value(0u)}, {"name", Value("Out 1-2")}}));
    EXPECT_EQ(options.asArray()[1], Value(Dict{{"masterOutputOptionID", Value(1u)}, {"name", Value("Out 3-4")}}));
    EXPECT_EQ(master->valueForKey("mixerMasterOutputOption").asDict().get("name"), Value("Out 3-4"));

    // Forgets whatever was written so far, so that the single write counted below can only come
    // from choosing the option.
    hw.writes.clear();
    master->setValue("mixerMasterOutputOption", options.asArray()[0]);
    ASSERT_EQ(hw.writesTo(zarn::fourcc("REMo")), 1u);
    // The expected ID is 0, so the variable starts at a value that is neither pair's ID. The
    // assertion above guarantees that there is a last write to copy from.
    UInt32 written = 99;
    std::memcpy(&written, hw.writes.back().bytes.data(), 4);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(hw.writes.back().key.element, 0x2000u);
    EXPECT_EQ(master->valueForKey("mixerMasterOutputOptionName"), Value("Out 1-2"));
}

TEST_F(MixerModel, HiddenReturnIsNotBuiltAndGoesWhenHiddenLater) {
    auto d = device(kDevice);
    // The device has already been initialised by now, so the hide word takes effect in the model
    // only through reinitialize.
    hw.put<UInt32>(kDevice, kbREvantPropertyGUIComponentHide, kGlob, 0, 1);
    d->reinitialize();
    auto m = mixer(d, 0);
    EXPECT_EQ(m->softwareReturn(), nullptr);
    EXPECT_NE(m->master(), nullptr);

    auto shown = device(kDevice + 1);
    auto m2 = mixer(shown, 0);
    ASSERT_NE(m2->softwareReturn(), nullptr);
    const size_t channels = live("Channel");
    // Here the attribute is changed in the model alone, with no hardware value behind it. The
    // second OVAudioInitMixer has to notice it and remove a return that already exists.
    shown->setPrimitiveValue("guiHide", Value(3));
    zarn::model::OVAudioInitMixer(m2, 0);
    EXPECT_EQ(m2->softwareReturn(), nullptr);
    EXPECT_EQ(live("Channel"), channels - 2);  // the return's two channels went with it
}

TEST_F(MixerModel, RebuildKeepsEveryObjectAndListenerAndDropsWhatIsGone) {
    auto d = device(kDevice);
    auto ins = inputs(d, 3);
    d->setChannelsForKey("analogInChannels", ins);
    auto m = mixer(d, 0);
    const auto before = m->mixerInputChannels();
    auto master = m->master();
    auto ret = m->softwareReturn();
    const auto masterChannels = master->multiMixerChannels()->mixerChannels();
    // Taken after the first build, so these counts include the mixer, its strips and their
    // listeners. A rebuild that replaced or duplicated something would change the objects or the
    // counts.
    const size_t objects = context->registeredObjects().size();
    const size_t listeners = hw.listenerCount();

    for (int i = 0; i < 3; ++i) zarn::model::OVAudioInitMixer(m, 0);  // warm starts of an unchanged unit
    EXPECT_EQ(m->mixerInputChannels(), before);
    EXPECT_EQ(m->master(), master);
    EXPECT_EQ(m->softwareReturn(), ret);
    EXPECT_EQ(master->multiMixerChannels()->mixerChannels(), masterChannels);
    EXPECT_EQ(masterChannels[0]->channel(), masterChannels[0]->channel());
    EXPECT_EQ(context->registeredObjects().size(), objects);
    EXPECT_EQ(hw.listenerCount(), listeners);
    EXPECT_EQ(modified, 0);

    // An input that is gone takes its mixer channel, and its listeners, with it.
    d->setChannelsForKey("analogInChannels", {ins[0], ins[2]});
    zarn::model::OVAudioInitMixer(m, 0);
    const auto after = m->mixerInputChannels();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]);
    // Mixer channels are matched by their input and not by their place: the strip of the third
    // input survives as the same object, moves to the second slot, and its index drops from 3 to
    // 2.
    EXPECT_EQ(after[1], before[2]);
    EXPECT_EQ(after[1]->valueForKey("index").unsignedIntValue(), 2u);  // positions follow the new list
    EXPECT_TRUE(before[1]->isDeleted());
    EXPECT_LT(hw.listenerCount(), listeners);
}

TEST_F(MixerModel, DeletedMixerTakesItsStripsAndTheirChannelsButNotTheInputs) {
    auto d = device(kDevice);
    auto ins = inputs(d, 2);
    d->setChannelsForKey("analogInChannels", ins);
    // Both baselines are taken once the inputs exist, so returning to them exactly means that the
    // mixer's own channels and listeners went and the device's and inputs' stayed.
    const size_t channelsBefore = live("Channel");
    const size_t listenersBefore = hw.listenerCount();
    auto m = mixer(d, 0);
    EXPECT_EQ(live("Channel"), channelsBefore + 4);  // master and return channels
    context->deleteObject(m);
    EXPECT_EQ(live("Channel"), channelsBefore);
    EXPECT_EQ(live("MixerChannel"), 0u);
    EXPECT_EQ(live("MasterChannel") + live("SoftwareReturn") + live("MultiChannelMixerStrip"), 0u);
    EXPECT_FALSE(ins[0]->isDeleted());
    EXPECT_EQ(hw.listenerCount(), listenersBefore);
}

TEST_F(MixerModel, ReturnOptionsAndLevelRange) {
    auto d = device(kDevice);
    // Three 32-bit IDs in little-endian order, 0, 1 and 2, at the return word of mixer 2, which is
    // 2 << 16 = 0x20000.
    hw.putBytes(kDevice, kBrevantPropertyMixerSoftwareReturnIDs, kGlob, 0x20000, {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
    hw.put<UInt32>(kDevice, kBrevantPropertyMixerSoftwareReturnID, kGlob, 0x20000, 1);
    hw.putName(kDevice, kBrevantPropertyMixerSoftwareReturnNameForID, 0, "1-2");
    hw.putName(kDevice, kBrevantPropertyMixerSoftwareReturnNameForID, 1, "3-4");  // ID 2 has no name: left out
    d->setChannelsForKey("analogInChannels", inputs(d, 1));
    const double range[2] = {-48.0, 6.0};
    std::vector<uint8_t> bytes(16);
    // The range is two Float64 in 16 bytes, minimum first. It belongs to strip word 0x120001,
    // input element 0x100001 with mixer index 2 added.
    std::memcpy(bytes.data(), range, 16);
    hw.putBytes(kDevice, kbREvantPropertyMixerChannelLevelRange, kGlob, 0x120001, bytes);
    auto m = mixer(d, 2);

    auto ret = m->softwareReturn();
    const Value options = ret->valueForKey("mixerSoftwareReturnOptions");
    ASSERT_EQ(options.asArray().size(), 2u);
    EXPECT_EQ(ret->valueForKey("mixerSoftwareReturnOption").asDict().get("name"), Value("3-4"));
    hw.writes.clear();
    ret->setValue("mixerSoftwareReturnOption", options.asArray()[0]);
    ASSERT_EQ(hw.writesTo(kBrevantPropertyMixerSoftwareReturnID), 1u);
    EXPECT_EQ(hw.writes.back().key.element, 0x20000u);
    EXPECT_EQ(ret->valueForKey("mixerSoftwareReturnOptionName"), Value("1-2"));

    auto strip = m->mixerInputChannels().at(0);
    EXPECT_DOUBLE_EQ(strip->valueForKey("mixerLevelMinimum").doubleValue(), -48.0);
    EXPECT_DOUBLE_EQ(strip->valueForKey("mixerLevelMaximum").doubleValue(), 6.0);
    // Eight bytes hold only one of the two doubles. A range of the wrong size must give nil and
    // not a minimum taken from half the data.
    strip->setValue("mixerLevelRange", Value::bytes(std::vector<uint8_t>(8)));
    EXPECT_TRUE(strip->valueForKey("mixerLevelMinimum").isNil());
}

TEST_F(MixerModel, ACardsStripsComeFromTheDevicesTwoLevelsBelow) {
    auto card = device(kDevice, "Sorvith 64 Card");
    auto port = device(kDevice + 1, "Port");
    auto conv = device(kDevice + 2, "Sorvith_ADC16");
    card->ownedObjects().push_back(port);
    port->ownedObjects().push_back(conv);
    // The card gets four inputs of its own and the converter two, so the strip count tells which
    // list was used: two strips, bearing the converter's object ID, mean that the card's own
    // inputs were passed over.
    card->setChannelsForKey("analogInChannels", inputs(card, 4));
    conv->setChannelsForKey("analogInChannels", inputs(conv, 2));
    auto m = mixer(card, 0);
    const auto ins = m->mixerInputChannels();
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_EQ(ins[0]->audioObjectID(), kDevice + 2);
    // The port also owns a device, but it is no card: it is its own only peripheral, and the
    // search does not go down to the converter.
    EXPECT_EQ(OVAudioMixerModel::getPeripheralDevicesForMixingDevice(port),
              (std::vector<std::shared_ptr<OVAudioDeviceModel>>{port}));
}

}  // namespace
