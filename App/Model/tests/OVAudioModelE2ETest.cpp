// The model of the simulated unit end to end: the tree and every attribute read from the unit, the
// option families, a user's edit of each settable attribute reaching the unit as its request, and
// the unit's own changes coming back without being written again.
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/Model/OVAudioStreamModel.h"
#include "App/Model/tests/PanelUnitFixture.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/testkit/NotificationRecorder.h"

#include <algorithm>
#include <map>

namespace {

using namespace std::chrono_literals;
using zarn::kit::Value;
using zarn::kit::test::NotificationRecorder;
using Channels = std::vector<std::shared_ptr<OVAudioChannelModel>>;

class ModelE2E : public zarn::model::testing::PanelUnitFixture {
protected:
    void buildModel() {
        ASSERT_TRUE(waitForUnit());
        model = std::make_unique<OVAudioSystemModel>();
        unit = unitModel();
        ASSERT_NE(unit, nullptr);
        inputs = unit->channelsForKey("analogInChannels");
        outputs = unit->channelsForKey("analogOutChannels");
        ASSERT_EQ(inputs.size(), 4u);
        ASSERT_EQ(outputs.size(), 8u);
    }
    static std::vector<std::string> names(const Value& options) {
        std::vector<std::string> out;
        for (const Value& o : options.asArray()) out.push_back(o.asDict().get("name").stringValue());
        return out;
    }

    std::shared_ptr<OVAudioDeviceModel> unit;
    Channels inputs, outputs;
};

TEST_F(ModelE2E, TheUnitsTreeChannelsAndAttributesAreReadFromTheUnit) {
    buildModel();
    // System, unit, an input stream of twelve channels and an output stream of eight.
    auto root = OVAudioSystemModel::systemObject();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->ownedObjects().size(), 1u);
    EXPECT_EQ(root->ownedObjects()[0], unit);
    // The root is the device whose owner is 0; the unit is owned by the system object.
    EXPECT_EQ(root->valueForKey("ownerID"), Value(0));
    EXPECT_EQ(unit->valueForKey("ownerID"), Value(1));
    ASSERT_EQ(unit->ownedObjects().size(), 2u);
    auto in = std::dynamic_pointer_cast<OVAudioStreamModel>(unit->ownedObjects()[0]);
    auto out = std::dynamic_pointer_cast<OVAudioStreamModel>(unit->ownedObjects()[1]);
    ASSERT_TRUE(in && out);
    EXPECT_EQ(in->streamDescription(), "analogIn");
    EXPECT_EQ(in->numberOfChannels(), 12u);
    EXPECT_EQ(in->valueForKey("ownerID"), Value(static_cast<unsigned long long>(unit->audioObjectID())));
    EXPECT_EQ(out->streamDescription(), "analogOut");
    EXPECT_EQ(out->numberOfChannels(), 8u);

    // Four analog inputs and eight digital ones split from the input stream; the outputs are analog.
    const Channels streamIns = in->channels();
    ASSERT_EQ(streamIns.size(), 12u);
    EXPECT_EQ(inputs, Channels(streamIns.begin(), streamIns.begin() + 4));
    EXPECT_EQ(unit->channelsForKey("digitalInChannels"), Channels(streamIns.begin() + 4, streamIns.end()));
    EXPECT_EQ(outputs, out->channels());
    EXPECT_TRUE(unit->channelsForKey("digitalOutChannels").empty());
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(streamIns[i]->audioObjectElement(), i + 1);
        EXPECT_EQ(streamIns[i]->audioObjectScope(), kAudioObjectPropertyScopeInput);
        EXPECT_EQ(streamIns[i]->stream(), in);
    }

    // The bus channels are the unit's own, one per stream channel, marked as routed; mixer masters
    // follow the outputs. The unit routes from its bus channels.
    const Channels busIn = unit->channelsForKey("busInChannels");
    const Channels busOut = unit->channelsForKey("busOutChannels");
    ASSERT_EQ(busIn.size(), 12u);
    ASSERT_EQ(busOut.size(), 8u + 4u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(busIn[i]->audioObjectID(), unit->audioObjectID());
        EXPECT_EQ(busIn[i]->audioObjectElement(), 0x100001u + i);
        EXPECT_TRUE(busIn[i]->isInput());
        EXPECT_EQ(busIn[i]->valueForKey("routingIndex").intValue(), int(i + 1));
    }
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(busOut[i]->audioObjectElement(), 0x100001u + i);
    EXPECT_EQ(busOut[8]->audioObjectElement(), 0x2001u);
    EXPECT_EQ(busOut[11]->audioObjectElement(), 0x12002u);
    EXPECT_EQ(unit->channelsForKey("routingInChannels"), busIn);
    EXPECT_EQ(unit->channelsForKey("routingOutChannels"), busOut);

    // The unit's attributes in its factory state.
    const std::map<std::string, Value> device{
        {"name", Value("Tesmor | Tetrel")},
        {"manufacturer", Value("Zarn")},
        {"deviceUID", Value("AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1")},
        {"prefix", Value("A")},
        {"transportType", Value(unsigned(kAudioDeviceTransportTypeUSB))},
        {"nominalSampleRate", Value(44100.0)},
        {"mainOutLevel", Value(20)},
        {"headPhone1Level", Value(20)},
        {"mainOutMute", Value(0)},
        {"headPhone1Sum", Value(0)},
        {"mainOutChannelID", Value(1)},
        {"monitorOutputID", Value(0)},
        {"TouchFunction1", Value(10)},
        {"TouchFunction2", Value(6)},
        {"TouchFunction3", Value(9)},
        {"EncoderPushFunction", Value(3)},
        {"SpeakerSetAssignment", Value(7)},
        {"oversHoldMode", Value(1)},
        {"peakHoldMode", Value(0)},
        {"identify", Value(0)},
        {"preferenceFileName", Value("AppleUSBAudioEngineZarnTetrelSIM00011.plist")},
    };
    for (const auto& [key, want] : device) EXPECT_EQ(unit->valueForKey(key), want) << key;
    EXPECT_EQ(unit->valueForKey("mixerIDs"), Value::bytes(std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0}));

    // Inputs: mic type, gains of 0 in 0-75 dB, no group, limit or phantom; names from the unit.
    for (size_t i = 0; i < 4; ++i) {
        auto c = inputs[i];
        EXPECT_EQ(c->valueForKey("elementName"), Value("A Mic " + std::to_string(i + 1)));
        EXPECT_EQ(c->valueForKey("micGain").intValue(), 0);
        EXPECT_EQ(c->valueForKey("refLevel").intValue(), 3);
        EXPECT_EQ(c->valueForKey("phantom").boolValue(), false);
        EXPECT_EQ(c->valueForKey("group").intValue(), 0);
        EXPECT_DOUBLE_EQ(c->valueForKey("gainMinimum").doubleValue(), 0.0);
        EXPECT_DOUBLE_EQ(c->valueForKey("gainMaximum").doubleValue(), 75.0);
        EXPECT_EQ(c->valueForKey("trackingPhantomPower"), Value(true));
    }
    EXPECT_EQ(streamIns[4]->valueForKey("elementName"), Value("A ADAT 1"));
    // Outputs: line level, no trim in -12-0 dB.
    EXPECT_EQ(outputs[0]->valueForKey("elementName"), Value("A Line 1"));
    EXPECT_EQ(outputs[6]->valueForKey("elementName"), Value("A Phones L"));
    EXPECT_EQ(outputs[2]->valueForKey("refLevel").intValue(), 0);
    EXPECT_DOUBLE_EQ(outputs[2]->valueForKey("trimMinimum").doubleValue(), -12.0);
    EXPECT_DOUBLE_EQ(outputs[2]->valueForKey("trimMaximum").doubleValue(), 0.0);

    // Option families: lists named by the unit in the order of its ID lists, the selected option and
    // its name.
    EXPECT_EQ(names(unit->valueForKey("mainOutChannels")),
              (std::vector<std::string>{"Line", "Stereo", "2 Speaker Sets", "3 Speaker Sets", "5.1"}));
    EXPECT_EQ(unit->valueForKey("mainOutChannel").asDict().get("name"), Value("Stereo"));
    EXPECT_EQ(unit->valueForKey("mainOutChannelName"), Value("Stereo"));
    EXPECT_EQ(names(unit->valueForKey("monitorOutputs")), (std::vector<std::string>{"Speaker", "Headphones"}));
    EXPECT_EQ(unit->valueForKey("monitorOutputName"), Value("Speaker"));
    // The unit offers no clock source to choose (nothing it answers selects one), and the audio
    // layer invents none: no list, no name. Its rates.
    EXPECT_TRUE(unit->valueForKey("clockSourceIDs").isNilOrNull()) << unit->valueForKey("clockSourceIDs").describe();
    EXPECT_TRUE(unit->valueForKey("clockSources").isNilOrNull()) << unit->valueForKey("clockSources").describe();
    EXPECT_TRUE(unit->valueForKey("clockSourceName").isNilOrNull()) << unit->valueForKey("clockSourceName").describe();
    EXPECT_EQ(unit->valueForKey("nominalSampleRates"),
              Value(Value::Array{Value(44100.0), Value(48000.0), Value(88200.0), Value(96000.0), Value(176400.0),
                                 Value(192000.0)}));
    EXPECT_EQ(names(inputs[0]->valueForKey("refLevelOptions")),
              (std::vector<std::string>{"+4 dBu", "-10 dBV", "Mic", "Inst"}));
    EXPECT_EQ(inputs[0]->valueForKey("refLevelOption").asDict().get("name"), Value("Mic"));
    EXPECT_EQ(inputs[0]->valueForKey("refLevelOptionIDs"),
              Value(Value::Array{Value(0u), Value(1u), Value(3u), Value(4u)}));
    EXPECT_EQ(names(inputs[0]->valueForKey("groupOptions")), (std::vector<std::string>{"Off", "1", "2"}));
    EXPECT_EQ(names(inputs[0]->valueForKey("softLimitOptions")), (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(inputs[0]->valueForKey("softLimitOption").asDict().get("name"), Value("Off"));
    EXPECT_EQ(names(outputs[0]->valueForKey("refLevelOptions")), (std::vector<std::string>{"+4 dBu", "-10 dBV"}));
}

// One user edit and the request the unit must receive for it: "<bRequest> <wValue> <wIndex> <data>".
struct Edit {
    const char* object;  // "unit", "in<N>", "out<N>", "strip<N>" (mixer 1's input strip N)
    const char* key;
    Value value;
    const char* request;
};

TEST_F(ModelE2E, AnEditOfEachSettableAttributeReachesTheUnitAndMarksTheDocument) {
    buildModel();
    auto mixer = std::dynamic_pointer_cast<OVAudioMixerModel>(unit->mixers().at(0));
    ASSERT_NE(mixer, nullptr);
    auto object = [&](const std::string& name) -> std::shared_ptr<OVAudioManagedObject> {
        if (name == "unit") return unit;
        const int n = std::stoi(name.substr(name.find_first_of("0123456789")));
        if (name.rfind("in", 0) == 0) return inputs.at(size_t(n - 1));
        if (name.rfind("out", 0) == 0) return outputs.at(size_t(n - 1));
        return mixer->mixerInputChannels().at(size_t(n - 1));
    };
    const Edit edits[] = {
        {"unit", "mainOutLevel", Value(30), "51 0000 0000 1e"},
        {"unit", "headPhone1Level", Value(10), "51 0000 0001 0a"},
        {"unit", "mainOutMute", Value(1), "53 0000 0000 01"},
        {"unit", "headPhone1Mute", Value(1), "53 0000 0001 01"},
        {"unit", "mainOutDim", Value(1), "64 0000 0000 01"},
        {"unit", "headPhone1Dim", Value(1), "64 0000 0001 01"},
        {"unit", "mainOutSum", Value(1), "70 0000 0000 01"},
        {"unit", "headPhone1Sum", Value(1), "70 0000 0001 01"},
        {"unit", "monitorOutputID", Value(1), "81 0000 0000 01"},
        {"unit", "mainOutChannelID", Value(3), "69 0000 0000 03"},
        {"unit", "SpeakerSetAssignment", Value(2), "71 0000 0000 02"},
        {"unit", "peakHoldMode", Value(2), "31 0000 0000 02"},
        {"unit", "oversHoldMode", Value(2), "32 0000 0000 02"},
        {"unit", "globalOversClear", Value(1), "39 0000 0000 01"},
        {"unit", "identify", Value(1), "38 0000 0000 01"},
        {"unit", "prefix", Value("B"), "82 0000 0000 42"},
        {"unit", "EncoderPushFunction", Value(2), "75 0000 0000 02"},
        {"unit", "LockHomeScreen", Value(1), "74 0000 0000 01"},
        {"unit", "TouchFunction1", Value(5), "73 0000 0000 05"},
        {"unit", "TouchFunction3", Value(4), "73 0000 0002 04"},
        {"in2", "micGain", Value(30), "52 0000 0001 1e"},
        {"in2", "phantom", Value(true), "21 0000 0001 01"},
        {"in2", "phaseReverse", Value(true), "19 0000 0001 01"},
        {"in2", "group", Value(1), "68 0000 0001 01"},
        {"in2", "softLimit", Value(1), "17 0000 0001 01"},
        {"in3", "refLevel", Value(4), "22 0000 0002 03"},
        {"in2", "customLabel", Value("Vox"), "80 0000 0001 566f780000000000000000000000000000000000"},
        {"out3", "trim", Value(-3.0), "24 0000 0002 1e"},
        {"out3", "refLevel", Value(1), "182 0000 0002 01"},
        {"strip4", "mixerSolo", Value(1), "78 0000 0003 01"},
        {"strip4", "mixerLevel", Value(-6.0), "76 0000 0003 2a"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(std::string(e.object) + "." + e.key);
        auto o = object(e.object);
        sim({"log", "clear"});
        NotificationRecorder modified("DocumentModified");
        o->setValue(e.key, e.value);
        EXPECT_EQ(modified.count("DocumentModified"), 1u);
        ASSERT_FALSE(modified.notifications().empty());
        EXPECT_EQ(modified.notifications()[0].object, Value(e.key));
        EXPECT_TRUE(unitGets(e.request, 5s));
    }
}


// A change made on the unit's front panel and the attribute it must reach.
struct PanelChange {
    std::vector<std::string> command;
    const char* object;  // "unit" or "in<N>"
    const char* key;
    int value;
};

TEST_F(ModelE2E, FrontPanelChangesReachTheAttributesWithoutWriteBackOrDocumentChange) {
    buildModel();
    const PanelChange changes[] = {
        {{"knob", "main", "30"}, "unit", "mainOutLevel", 30},
        {{"knob", "hp", "12"}, "unit", "headPhone1Level", 12},
        {{"mute", "hp"}, "unit", "headPhone1Mute", 1},
        {{"dim", "main"}, "unit", "mainOutDim", 1},
        {{"sum", "hp"}, "unit", "headPhone1Sum", 1},
        {{"phantom", "3"}, "in3", "phantom", 1},
        {{"gain", "2", "+5"}, "in2", "micGain", 5},
        {{"type", "4", "3"}, "in4", "refLevel", 4},
    };
    for (const PanelChange& c : changes) {
        SCOPED_TRACE(::testing::PrintToString(c.command));
        std::shared_ptr<OVAudioManagedObject> o =
            std::string(c.object) == "unit" ? std::static_pointer_cast<OVAudioManagedObject>(unit)
                                            : inputs.at(size_t(c.object[2] - '1'));
        sim({"log", "clear"});
        NotificationRecorder modified("DocumentModified");
        sim(c.command);
        EXPECT_TRUE(pumpUntil([&] { return o->valueForKey(c.key).intValue() == c.value; }, 5s))
            << c.key << " = " << o->valueForKey(c.key).describe();
        // Give a write-back time to happen: none may, and nothing is marked as a user's edit.
        EXPECT_EQ(requestsAfterAWhile(), std::vector<std::string>{});
        EXPECT_EQ(modified.count("DocumentModified"), 0u);
        EXPECT_EQ(o->valueForKey(c.key).intValue(), c.value);
    }
}

TEST_F(ModelE2E, DerivedKeysFollowTheAttributesTheyDependOn) {
    buildModel();
    auto input = inputs[0];
    std::vector<std::string> heard;
    std::vector<zarn::kit::ObservationToken> tokens;
    for (const char* key : {"refLevelOption", "trackingPhantomPower", "trackingDigitalRefLevel"})
        tokens.push_back(input->observe(key, {}, [&heard](const zarn::kit::Change& ch) { heard.push_back(ch.key); }));
    for (const char* key : {"monitorOutput", "mainOutChannel", "monitorOutputs"})
        tokens.push_back(unit->observe(key, {}, [&heard](const zarn::kit::Change& ch) { heard.push_back(ch.key); }));

    // The unit switches input 1 to instrument: the selected option and the phantom tracking follow.
    sim({"type", "1", "3"});
    ASSERT_TRUE(pumpUntil([&] { return input->valueForKey("refLevel").intValue() == 4; }, 5s));
    for (const char* key : {"refLevelOption", "trackingPhantomPower", "trackingDigitalRefLevel"})
        EXPECT_NE(std::count(heard.begin(), heard.end(), key), 0) << key;
    EXPECT_EQ(input->valueForKey("refLevelOption").asDict().get("name"), Value("Inst"));
    EXPECT_EQ(input->valueForKey("trackingPhantomPower"), Value(false));

    // Choosing an option writes its ID to the unit; the selection and its name follow.
    heard.clear();
    sim({"log", "clear"});
    NotificationRecorder modified("DocumentModified");
    const Value headphones = unit->valueForKey("monitorOutputs").asArray().at(1);
    unit->setValue("monitorOutput", headphones);
    EXPECT_EQ(unit->valueForKey("monitorOutputID").intValue(), 1);
    EXPECT_EQ(unit->valueForKey("monitorOutput"), headphones);
    EXPECT_EQ(unit->valueForKey("monitorOutputName"), Value("Headphones"));
    EXPECT_NE(std::count(heard.begin(), heard.end(), "monitorOutput"), 0);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "mainOutChannel"), 0);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "monitorOutputs"), 0);
    EXPECT_EQ(modified.count("DocumentModified"), 1u);
    EXPECT_TRUE(unitGets("81 0000 0000 01", 5s));
    // An input's option likewise.
    const Value inst = inputs[1]->valueForKey("refLevelOptions").asArray().at(3);
    inputs[1]->setValue("refLevelOption", inst);
    EXPECT_EQ(inputs[1]->valueForKey("refLevel").intValue(), 4);
    EXPECT_TRUE(unitGets("22 0000 0001 03", 5s));
}

TEST_F(ModelE2E, NilValuesStringsAndTheClearMeterKeysFollowTheKeyTableRules) {
    buildModel();
    auto input = inputs[0];
    struct Case {
        std::shared_ptr<OVAudioManagedObject> object;
        const char* key;
        Value value;
        size_t modified;       // "DocumentModified" notices
        size_t cleared;        // "ovClearMeters" notices
        const char* request;   // expected at the unit, or null for no request at all
    };
    const Case cases[] = {
        // A nil number is neither written nor an edit.
        {unit, "mainOutLevel", Value(), 0, 0, nullptr},
        {input, "micGain", Value(), 0, 0, nullptr},
        // A nil string goes as the empty string, and so does a value that is no string.
        {input, "customLabel", Value("Kick"), 1, 0, "80 0000 0000 4b69636b00000000000000000000000000000000"},
        {input, "customLabel", Value(), 1, 0, "80 0000 0000 0000000000000000000000000000000000000000"},
        {input, "customLabel", Value(12), 1, 0, "80 0000 0000 0000000000000000000000000000000000000000"},
        // Nil for the overs-clear key clears the meters on screen only; a value clears the unit's.
        {unit, "globalOversClear", Value(), 0, 1, nullptr},
        {unit, "globalOversClear", Value(1), 1, 0, "39 0000 0000 01"},
        // The peaks clear is a command the catalogue gives no value size; it reaches the unit too.
        {unit, "globalPeaksClear", Value(1), 1, 0, "39 0000 0000 01"},
        // A key without a selector is an edit that stays in the model.
        {input, "index", Value(7), 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.describe());
        sim({"log", "clear"});
        NotificationRecorder notices;
        c.object->setValue(c.key, c.value);
        EXPECT_EQ(notices.count("DocumentModified"), c.modified);
        EXPECT_EQ(notices.count("ovClearMeters", c.object.get()), c.cleared);
        if (c.request) {
            EXPECT_TRUE(unitGets(c.request, 5s));
        } else {
            EXPECT_EQ(requestsAfterAWhile(), std::vector<std::string>{});
        }
    }
    // The unit's clear-meters button clears the meters on screen, and is no edit.
    NotificationRecorder notices;
    sim({"clearmeters"});
    EXPECT_TRUE(pumpUntil([&] { return notices.count("ovClearMeters") > 0; }, 5s));
    EXPECT_EQ(notices.count("DocumentModified"), 0u);
}

TEST_F(ModelE2E, AnEditTheUnitRefusesComesBackToWhatTheUnitHolds) {
    buildModel();
    NotificationRecorder modified("DocumentModified");
    // A prefix must be a visible character: the unit keeps its own.
    unit->setValue("prefix", Value(" "));
    EXPECT_EQ(modified.count("DocumentModified"), 1u);
    EXPECT_TRUE(pumpUntil([&] { return unit->valueForKey("prefix") == Value("A"); }, 5s))
        << unit->valueForKey("prefix").describe();
    EXPECT_EQ(modified.count("DocumentModified"), 1u);
}

}  // namespace
