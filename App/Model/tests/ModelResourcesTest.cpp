// The model's authored resources as the applications carry them: each parses, holds the keys the
// model relies on, and every predicate string of the device descriptions parses.
#include "platform/foundation/Bundle.h"
#include "platform/foundation/HfsType.h"
#include "platform/foundation/Predicate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

using zarn::kit::Bundle;
using zarn::kit::Dict;
using zarn::kit::HfsType;
using zarn::kit::Predicate;
using zarn::kit::Value;

namespace {

// Loads the property lists from an application's built resource folder and checks them against
// each other and against names fixed in code. The parameterised tests run once for each
// application: one walks the two key tables in both directions, the other walks the device
// descriptions and parses their predicates. A last test looks at one preference of consolia alone.
// The resources are read from disk, so the build must have put them there first.
std::string resourceFolder(const std::string& app) {
    const char* build = std::getenv("ZARN_BUILD_DIR");
    // With ZARN_BUILD_DIR unset, "consolia" gives "./consolia.resources", so the tests then have
    // to run from the folder that holds the resources.
    return std::string(build ? build : ".") + "/" + app + ".resources";
}

class ModelResources : public ::testing::TestWithParam<const char*> {
protected:
    // googletest sets the parameter before it constructs the fixture, so GetParam() can be used in
    // a member's initializer.
    Bundle bundle{resourceFolder(GetParam())};
};

// Attributes whose selectors other parts of the system fix: the HAL host's settings-file name, the
// daemon's setup-file, mixer, routing and meter-clearing selectors, and the keys whose changes
// rebuild the model.
TEST_P(ModelResources, KeyTablesAreInversesAndHoldTheFixedSelectors) {
    ASSERT_TRUE(bundle.exists()) << bundle.resourcePath();
    const auto model = bundle.dictionaryResource("audioObjectModelPropertyKeys.plist");
    const auto coreAudio = bundle.dictionaryResource("CoreAudioPropertyKeys.plist");
    // Ends the test if either table is missing, since both are dereferenced below.
    ASSERT_TRUE(model && coreAudio);

    // Each name must come back from its code. Two names that share a code fail here, as the
    // reverse table holds one name per code and can return only one of them.
    for (const auto& [name, value] : *model) {
        ASSERT_TRUE(value.isString()) << name;
        EXPECT_NE(HfsType::codeFromFileType(value.asString()), 0u) << name << " " << value.asString();
        const Value& back = coreAudio->get(value.asString());
        EXPECT_EQ(back.stringValue(), name) << value.asString();
    }
    // The first loop cannot see a code that no name leads to; walking the reverse table finds it.
    for (const auto& [code, name] : *coreAudio) {
        EXPECT_NE(HfsType::codeFromFileType(code), 0u) << code;
        ASSERT_TRUE(name.isString()) << code;
        EXPECT_EQ(model->get(name.asString()).stringValue(), code) << name.asString();
    }
    EXPECT_EQ(model->size(), coreAudio->size());
    // "customLabel" borrows mixerLabel's selector in code; its own entry would shadow that.
    EXPECT_FALSE(model->contains("customLabel"));

    struct Fixed {
        const char* attribute;
        const char* code;
    };
    // The inverse check still passes when both tables change together, so these pairs pin the code
    // itself. The text is compared as stored, with its quotes and padding: 'uid ' keeps its
    // trailing space.
    for (const Fixed& f : {Fixed{"preferenceFileName", "'zpfn'"}, Fixed{"storePreferenceFile", "'RESP'"},
                           Fixed{"recallPreferenceFile", "'RERP'"}, Fixed{"daemonAlive", "'REda'"},
                           Fixed{"globalOversClear", "'REoc'"}, Fixed{"globalPeaksClear", "'REpc'"},
                           Fixed{"mixersVisibleMask", "'OVmv'"}, Fixed{"mixerIDs", "'REmI'"},
                           Fixed{"mixerLevel", "'REMl'"}, Fixed{"mixerMute", "'REMm'"}, Fixed{"mixerSolo", "'REMs'"},
                           Fixed{"mixerPan", "'REMp'"}, Fixed{"mixerLabel", "'REML'"},
                           Fixed{"mixerSoftwareReturnID", "'REsR'"}, Fixed{"mixerSoftwareReturnIDs", "'REsS'"},
                           Fixed{"routing", "'REsA'"}, Fixed{"resetRouting", "'REt2'"}, Fixed{"micGain", "'REmg'"},
                           Fixed{"refLevel", "'RErl'"}, Fixed{"refLevelIDs", "'RErM'"}, Fixed{"elementName", "'lchn'"},
                           Fixed{"modelUID", "'muid'"}, Fixed{"deviceUID", "'uid '"}, Fixed{"objectClass", "'clas'"},
                           Fixed{"ownedObjectIDs", "'ownd'"}, Fixed{"coreAudioDeviceList", "'dev#'"},
                           Fixed{"UnaroChannelSelectionID", "'REOC'"}, Fixed{"physicalFormat", "'pft '"},
                           Fixed{"mainOutLevel", "'REl3'"}, Fixed{"headPhone2Level", "'REl2'"},
                           Fixed{"opticalFormatPort1", "'REo1'"}, Fixed{"clockSourceID", "'csrc'"}})
        EXPECT_EQ(model->get(f.attribute).stringValue(), f.code) << f.attribute;
}

TEST_P(ModelResources, DeviceDescriptionsHoldEveryEntryAndParsingPredicates) {
    const auto descriptions = bundle.arrayResource("deviceDescriptionsZarn.plist");
    ASSERT_TRUE(descriptions);
    const char* tabs[] = {"hasInput",        "hasOutput",         "hasDeviceSettings", "hasStandaloneRouting",
                          "hasInputRouting", "hasOutputRouting", "hasMixer",          "hasSystemSetup"};
    const char* deviceSegments[] = {"hasPeripheralPrefix", "hasAudioInterfaceMode", "hasMeters",
                                    "hasOpticalFormat",    "hasKV31HR",             "hasTesmorHD"};
    const char* systemSegments[] = {"hasClocking", "hasMeters", "hasKeyboardVolumeControl", "hasSorvithSystem"};
    // An ASSERT returns only from the lambda, so after a bad entry the test goes on to the next
    // one. An entry must be a string even where the feature is absent; the empty string passes
    // without being parsed.
    auto checkPredicate = [](const Value& v, const std::string& where) {
        ASSERT_TRUE(v.isString()) << where;
        if (v.asString().empty()) return;  // not supported
        EXPECT_TRUE(Predicate::parse(v.asString()).isValid()) << where << ": " << v.asString();
    };

    std::set<std::string> uids;
    for (const Value& e : *descriptions) {
        ASSERT_TRUE(e.isDict());
        const Dict& d = e.asDict();
        const std::string uid = d.get("modelUID").stringValue();
        ASSERT_FALSE(uid.empty());
        // The second member is false for a UID already in the set, so a repeated description
        // fails. The set is used again below to look for the required devices.
        EXPECT_TRUE(uids.insert(uid).second) << "duplicate " << uid;
        for (const char* t : tabs) checkPredicate(d.get(t), uid + " " + t);
        // The arrays decay to pointers in the tuples, which gives both tuples one type but loses
        // the lengths. The counts 6 and 4 must therefore follow the arrays: too small leaves names
        // unchecked, too large reads past the end.
        for (auto [group, names, count] : {std::tuple{"DeviceSettingsSegments", deviceSegments, 6},
                                           std::tuple{"SystemSetupSegments", systemSegments, 4}}) {
            // asDict() on the next line needs a dictionary, so anything else ends the test here.
            ASSERT_TRUE(d.get(group).isDict()) << uid << " " << group;
            for (int i = 0; i < count; ++i) checkPredicate(d.get(group).asDict().get(names[i]), uid + " " + names[i]);
        }
        // The anchors show the picture the description names.
        const std::string image = d.get("imageName").stringValue() + "_Anchor";
        EXPECT_TRUE(bundle.pathForResource(image, d.get("imageType").stringValue())) << uid << " " << image;
    }
    // Further descriptions are allowed, but these must exist, character for character. The first
    // is the UID by which ModelE2E::unitModel() finds the simulated unit.
    for (const char* uid : {"AppleUSBAudioDevice:Tesmor | Tetrel", "AppleUSBAudioDevice:Tetrel",
                            "AppleUSBAudioDevice:Binor USB", "AppleUSBAudioDevice:Tesmor | Binor",
                            "AppleUSBAudioDevice:Unaro", "AppleFWAudioDevice:Marquel", "OrvaneThunderboltDevice:Marquel2",
                            "AppleUSBAudioDevice:Sorvith I/O : USB Audio", "Sorvith 64 Card", "Sorvith Mobile Card",
                            "Sorvith 64Voltbrig Card"})
        EXPECT_TRUE(uids.count(uid)) << uid;
}

// googletest appends the returned name to the test's own, so a failure shows the application
// rather than an index. Such a name may hold only letters, digits and underscores, which a new
// application's name must respect.
INSTANTIATE_TEST_SUITE_P(Apps, ModelResources, ::testing::Values("consolia", "traymate"),
                         [](const auto& info) { return std::string(info.param); });

TEST(ConsoliaResources, DefaultPreferencesNameTheLaunchChoice) {
    // Opens consolia's folder only, so this test asks nothing of traymate's resources.
    Bundle bundle(resourceFolder("consolia"));
    const auto prefs = bundle.dictionaryResource("AppPreferences.plist");
    ASSERT_TRUE(prefs);
    const Value& v = prefs->get("openMostRecentConfigurationFile");
    // Checks the type alone: true and false both pass, while a number or a string fails.
    EXPECT_EQ(v.kind(), Value::Kind::Bool);
}

}  // namespace
