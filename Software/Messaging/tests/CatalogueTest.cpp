// The catalogue against its reference table: every listed selector's attributes, the defaults for the rest, and the size fallbacks.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Software/Messaging/PropertyCatalogue.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/FourCC.h"

using zarn::fourcc;

namespace {

// Code | constant name | flags | size | list / name selector — the reference table, row by row.
const char* const kTable = R"TABLE(
| 'OVG0' | `kbREvantPrivateProperty_AutoLaunchBrevant` | P D X W | 4 |  |
| 'OVG1' | `kbREvantPrivateProperty_MixerModelData` | P D X W | 228 |  |
| 'OVG2' | – | W | 4 |  |
| 'OVG4' | `kbREvantPrivateProperty_EnablePopUp` | P D X W | 4 |  |
| 'OVG5' | `kbREvantPrivateProperty_BinorSelection` | P D X | 4 |  |
| 'OVG6' | `kbREvantPrivateProperty_OrvaneStreamDescriptionFor_io_object_t` | P D X | 16 |  |
| 'OVG7' | `kbREvantPrivateProperty_SorvithCardType` | P D X | 4 |  |
| 'OVG8' | `kbREvantPrivatePropertyMIDIControllerConfig` | P D X W | 48 |  |
| 'OVG9' | `kbREvantPrivatePropertyMarquelFPSelection` | P D X | 4 |  |
| 'OVH0' | – | X | 0 |  |
| 'OVH1' | – | X | 0 |  |
| 'OVH2' | `kbREvantPrivateProperty_SorvithStatus` | P D X | 4 |  |
| 'OVH3' | `kbREvantPrivateProperty_SorvithStatusMessage` | P D X | 0 |  |
| 'OVH4' | `kbREvantPrivateProperty_SorvithStatusMessageCFString` | C P D X | 8 |  |
| 'OVH5' | `kbREvantPrivateProperty_PropertyTransport` | I P X W | 48 |  |
| 'OVH6' | `kbREvantPrivateProperty_PropertyTransportInfo` | I P X W | 48 |  |
| 'OVH7' | `kbREvantPrivateProperty_NonCAListenerTransport` | P X | 48 |  |
| 'OVH8' | `kbREvantPrivateProperty_BundleIDForNextGUIAppPopUpShouldLaunch` | C P X | 8 |  |
| 'OVH9' | `kbREvantPrivateProperty_PopUpMessage` | C P X | 8 |  |
| 'OVSo' | – | P D X W | 4 |  |
| 'OVSp' | `kbREvantPrivatePropertyRestoreMode` | P X W | 4 |  |
| 'OVSv' | – | P D X W | 4 |  |
| 'OVmv' | `kbREvantPrivateProperty_MixersVisibleMask` | P X W | 4 |  |
| 'RECL' | – | S C P X W | 8 |  |
| 'REE1' | – | P X W | 4 |  |
| 'REE2' | – | P X W | 4 |  |
| 'REGE' | `kbREvantPropertyGUIComponentDisable` | P D X | 4 |  |
| 'REGH' | `kbREvantPropertyGUIComponentHide` | P D X | 4 |  |
| 'REL0' | – | P X W | 4 | 'REL1' / 'REL2' |
| 'REL1' | – | P X Z | 0 |  |
| 'REL2' | – | C P T X | 32 |  |
| 'REL3' | – | P T X | 32 |  |
| 'REL4' | – | P X W | 4 | 'REL5' / 'REL6' |
| 'REL5' | – | P X Z | 0 |  |
| 'REL6' | – | C P T X | 32 |  |
| 'REL7' | – | P T X | 32 |  |
| 'REL8' | – | P X W | 4 |  |
| 'REL9' | – | P X W | 4 |  |
| 'RELA' | – | P X W | 4 |  |
| 'RELB' | – | P X W | 4 |  |
| 'RELC' | – | P X W | 4 |  |
| 'RELD' | – | P X W | 4 |  |
| 'REM1' | `kbREvantPropertyMetersShowIDs` | P X Z | 0 |  |
| 'REM2' | `kbREvantPropertyMetersShowNameForIDCFString` | C P T X | 32 |  |
| 'REMI' | – | P D X W | 4 |  |
| 'REML' | – | C P X W | 8 |  |
| 'REMM' | `kBrevantPropertybREvantMixerMeter` | P X Z | 0 |  |
| 'REMP' | `kBrevantPropertybREvantMixerMeterPeak` | P X Z | 0 |  |
| 'REMR' | `kbREvantPropertyMixerChannelLevelRange` | S P D X | 16 |  |
| 'REMl' | – | M P D X W | 8 |  |
| 'REMm' | – | M P D X W | 4 |  |
| 'REMp' | – | M P D X W | 8 |  |
| 'REMs' | – | M P D X W | 4 |  |
| 'REOC' | – | P D X W | 4 | 'REOD' / 'REOE' |
| 'REOD' | – | P X Z | 0 |  |
| 'REOE' | – | C P T X | 32 |  |
| 'REPN' | – | C P X | 8 |  |
| 'RERP' | – | C P X W | 8 |  |
| 'RESP' | – | C P X W | 8 |  |
| 'REbb' | `kbREvantPropertyIdentify` | P D X W | 4 |  |
| 'REca' | `kbREvantPropertySRCAssign` | P D X W | 4 |  |
| 'REcd' | `kbREvantPropertyCDMode` | P D X W | 4 |  |
| 'REck' | `kbREVantPropertyClockSource` | P D X W | 4 |  |
| 'REco' | `kbREvantPropertySRCOutRate` | P D X W | 4 |  |
| 'REdS' | – | P X Z | 0 |  |
| 'REdT' | – | C P T X | 32 |  |
| 'REda' | `kbREvantPropertyDaemonAlive` | P D X W | 4 |  |
| 'REdr' | – | P D X W | 4 | 'REdS' / 'REdT' |
| 'REdt' | `kbREvantPropertyDeviceType` | P D X | 4 |  |
| 'REem' | `kbREvantPropertyGetMarquelHardwareMeters` | P D X | 46 |  |
| 'REff' | `kbREvantPropertyMetersFollowSelection` | P D X W | 4 |  |
| 'REfs' | `kbREvantProperty192KMode` | P D X W | 4 |  |
| 'REfw' | `kbREvantPropertyGetFireWireBandwidth` | P D X | 4 |  |
| 'REgQ' | – | P X Z | 0 |  |
| 'REgR' | – | C P T X | 32 |  |
| 'REgm' | `kbREvantPropertyRemoveGroup` | P D X W | 4 |  |
| 'REgp' | `kbREvantPropertyGroup` | S P D X W | 4 | 'REgQ' |
| 'REgr' | `kbREvantPropertyGainRange` | S P D X | 16 |  |
| 'REh1' | `kbREvantPropertyHeadPhone1Assign` | P D X W | 4 |  |
| 'REh2' | `kbREvantPropertyHeadPhone2Assign` | P D X W | 4 |  |
| 'REhf' | `kbREvantPropertyHighPassFilter` | S P D X W | 4 |  |
| 'REhi' | `kbREvantPropertyHiZ` | P D X W | 4 |  |
| 'REid' | `kbREvantPropertyAllLEDs` | P D X W | 4 |  |
| 'REie' | – | P T X | 32 |  |
| 'REir' | – | P D X W | 4 |  |
| 'REit' | – | P D X W | 4 | 'REiu' |
| 'REiu' | – | P X Z | 0 |  |
| 'REiv' | – | C P T X W | 32 |  |
| 'REl1' | `kbREvantPropertyHeadPhone1Level` | P D X W | 4 |  |
| 'REl2' | `kbREvantPropertyHeadPhone2Level` | P D X W | 4 |  |
| 'REl3' | `kbREvantPropertyMainOutLevel` | P D X W | 4 |  |
| 'REle' | `kbREvantPropertyLoopSyncEnable` | P D X W | 4 |  |
| 'RElg' | `kbREvantPropertyLimitedGainRange` | P D X W | 4 |  |
| 'RElm' | `kbREvantPropertyLoopSyncMaster` | P X W A | 4 | 'REls' / 'REln' |
| 'REln' | `kbREvantPropertyLoopSyncMasterCFStringNameForID` | C P T X | 32 |  |
| 'REls' | `kbREvantPropertyLoopSyncMasters` | P X Z | 4 |  |
| 'REm1' | `kBrevantPropertyHeadphone1Mute` | P D X W | 4 |  |
| 'REm2' | `kBrevantPropertyHeadphone2Mute` | P D X W | 4 |  |
| 'REm3' | `kbREvantPropertyMainOutMute` | P D X W | 4 |  |
| 'REm4' | `kbREvantPropertyMainOutDim` | P D X W | 4 |  |
| 'REm5' | `kbREvantPropertyMainOutSum` | P D X W | 4 |  |
| 'REm6' | `kBrevantPropertyHeadphone1Dim` | P D X W | 4 |  |
| 'REm7' | `kBrevantPropertyHeadphone1Sum` | P D X W | 4 |  |
| 'REm8' | `kBrevantPropertyHeadphone2Dim` | P D X W | 4 |  |
| 'REm9' | `kBrevantPropertyHeadphone2Sum` | P D X W | 4 |  |
| 'REmI' | – | P X Z | 0 |  |
| 'REmP' | `kBrevantPropertybREvantStreamMeterPeak` | P X Z W | 0 |  |
| 'REmc' | `kbREvantPropertyMuteStateControl` | P D X W | 4 |  |
| 'REmd' | `kBrevantPropertyMonitorDevice` | P X W A | 4 | 'REms' / 'REmn' |
| 'REme' | `kbREvantPropertyMetersEnable` | P D X W | 4 |  |
| 'REmg' | `kbREvantPropertyMicGain` | S P D X W | 4 |  |
| 'REmi' | `kbREvantPropertyMetersShowInput` | P D X W A | 4 | 'REM1' / 'REM2' |
| 'REml' | `kbREvantPropertyMicLevel` | P D X W | 4 |  |
| 'REmm' | `kbREvantPropertyGetHardwareMeters` | P D X | 32 |  |
| 'REmn' | `kBrevantPropertyMonitorDeviceNameForID` | C P T X | 32 |  |
| 'REmo' | `kBrevantPropertyMonitorOutput` | P X W A | 4 | 'REos' / 'REon' |
| 'REms' | `kBrevantPropertyMonitorDevices` | P X Z | 0 |  |
| 'REoc' | `kbREvantPropertyGlobalOversClear` | P D X W | 4 |  |
| 'REoe' | `kbREvantPropertyHoldOversUntillExplicitClear` | P D X W | 4 |  |
| 'REog' | `kbREvantPropertyMainOutChannelID` | P D X W | 4 | 'REoh' / 'REoj' |
| 'REoh' | – | P X Z | 0 |  |
| 'REoi' | `kbREvantPropertyOpticalInFormat` | P D X W | 4 |  |
| 'REoj' | – | C P T X | 32 |  |
| 'REon' | `kBrevantPropertyMonitorOutputNameForID` | C P T X | 32 |  |
| 'REoo' | `kbREvantPropertyOpticalOutFormat` | P D X W | 4 |  |
| 'REor' | – | P D X | 16 |  |
| 'REos' | `kBrevantPropertyMonitorOutputs` | P X Z | 0 |  |
| 'REpc' | – | P D X W | 0 |  |
| 'REph' | `kbREvantPropertyPhantom` | S P D X W | 4 |  |
| 'REpx' | `kBrevantPropertyPrefix` | C P X W | 8 |  |
| 'RErM' | – | P X Z | 0 |  |
| 'RErN' | – | C P T X | 32 |  |
| 'REre' | `kbREvantPropertyPhaseReverse` | S P D X W | 4 |  |
| 'RErl' | `kbREvantPropertyAnalogIOType` | S P D X W | 4 | 'RErM' / 'RErN' |
| 'RErs' | `kbREvantPropertyReset` | P D X W | 4 |  |
| 'RErt' | `kbREvantPropertyRoute` | P D X W | 72 |  |
| 'REs0' | `kBrevantPropertySPDIFReplaceID` | P X W A | 4 | 'REs1' / 'REs2' |
| 'REs1' | `kBrevantPropertySPDIFReplaceIDs` | P X Z | 0 |  |
| 'REs2' | `kBrevantPropertySPDIFReplaceNameForID` | C P T X | 32 |  |
| 'REs3' | `kbrevantPropertyClockStatusCFString` | C P X | 8 |  |
| 'REs4' | `kBrevantPropertyAudioSystemNameCFString` | C P X | 8 |  |
| 'REs5' | `kBrevantPropertyOversHoldMode` | P X W | 4 |  |
| 'REs6' | `kBrevantPropertyPeakHoldMode` | P X W | 4 |  |
| 'REs7' | `kBrevantPropertySPDIFMirrorID` | P X W A | 4 | 'REs8' / 'REs9' |
| 'REs8' | `kBrevantPropertySPDIFMirrorIDs` | P X Z | 0 |  |
| 'REs9' | `kBrevantPropertySPDIFMirrorNameForID` | C P T X | 32 |  |
| 'REsA' | `kBrevantPropertyRouting` | S P X W | 16 |  |
| 'REsB' | `kBrevantPropertyHP1RoutingID` | P X W A | 4 | 'REsC' / 'REsD' |
| 'REsC' | `kBrevantPropertyHP1RoutingIDs` | P X Z | 0 |  |
| 'REsD' | `kBrevantPropertyHP1RoutingNameForID` | C P T X | 32 |  |
| 'REsE' | `kBrevantPropertyHP2RoutingID` | P X W A | 4 | 'REsF' / 'REt0' |
| 'REsF' | `kBrevantPropertyHP2RoutingIDs` | P X Z | 0 |  |
| 'REsM' | – | P X Z | 0 |  |
| 'REsN' | – | C P T X | 32 |  |
| 'REsR' | – | P D X W | 4 | 'REsS' / 'REsT' |
| 'REsS' | – | P X Z | 0 |  |
| 'REsT' | – | C P T X | 32 |  |
| 'REsd' | `kbREvantPropertyNumberOfSubDevices` | P X | 4 |  |
| 'REsi' | `kbREvantPropertySubDeviceIDList` | P X Z | 4 |  |
| 'REsl' | `kbREvantPropertySoftLimit` | S P D X W | 4 | 'REsM' / 'REsN' |
| 'REsm' | `kBrevantPropertybREvantStreamMeter` | P X Z W | 0 |  |
| 'REss' | `kbREvantPropertyStereoMix` | P D X W | 872 |  |
| 'REt0' | `kBrevantPropertyHP2RoutingNameForID` | C P T X | 32 |  |
| 'REt1' | `kBrevantPropertyVersionCFString` | C P X | 8 |  |
| 'REt2' | `kBrevantPropertyResetRouting` | P X W | 4 |  |
| 'REt3' | `kBrevantPropertyDirtyCount` | P X W | 4 |  |
| 'REtr' | – | P X W | 8 |  |
| 'REtv' | – | S P D X | 16 |  |
| 'REtw' | `kBrevantPropertyRegistrationXMLCFString` | C P X | 8 |  |
| 'REua' | `kbREvantPropertyZiverelAssignmentID` | P D X W A | 4 | 'REub' / 'REuc' |
| 'REub' | `kbREvantPropertyZiverelAssignmentIDs` | P X Z | 0 |  |
| 'REuc' | `kbREvantPropertyZiverelAssignmentNameForID` | C P T X | 32 |  |
| 'REve' | `kbREvantPropertyVersion` | P D X | 14 |  |
| 'REwd' | `kbREvantPropertyWCDivide` | P D X W | 4 |  |
| 'capp' | `kAudioDevicePropertyConfigurationApplication` | C | 8 |  |
| 'chnm' | `kAudioDevicePropertyChannelName` | S | 0 |  |
| 'csc#' | `kAudioDevicePropertyClockSources` | Z | 0 |  |
| 'cscn' | `kAudioDevicePropertyClockSourceNameForID` | T | 32 |  |
| 'csrc' | `kAudioDevicePropertyClockSource` | A | 0 | 'csc#' / 'lcsn' |
| 'hip#' | – | Z | 0 |  |
| 'hipl' | – | C T | 32 |  |
| 'lccn' | `kAudioDevicePropertyChannelCategoryNameCFString` | C | 8 |  |
| 'lchn' | `kAudioDevicePropertyChannelNameCFString` | S C | 8 |  |
| 'lcnl' | `kAudioDevicePropertyChannelNominalLineLevelNameForIDCFString` | C | 8 |  |
| 'lcnn' | `kAudioDevicePropertyChannelNumberNameCFString` | C | 8 |  |
| 'lcsn' | `kAudioDevicePropertyClockSourceNameForIDCFString` | C T | 32 |  |
| 'lmak' | `kAudioDevicePropertyDeviceManufacturerCFString` | C | 8 |  |
| 'lnam' | `kAudioDevicePropertyDeviceNameCFString` | C | 8 |  |
| 'lscn' | `kAudioDevicePropertyDataSourceNameForIDCFString` | C | 8 |  |
| 'mddc' | `kAudioDevicePropertyPlayThruDestinationNameForIDCFString` | C | 8 |  |
| 'muid' | – | C | 8 |  |
| 'nsr#' | `kAudioDevicePropertyAvailableNominalSampleRates` | Z | 0 |  |
| 'oplg' | – | C | 8 |  |
| 'piid' | – | C | 8 |  |
| 'scin' | – | C | 8 |  |
| 'uid ' | `kAudioDevicePropertyDeviceUID` | C | 8 |  |
| 'vold' | `kAudioDevicePropertyVolumeDecibels` | Z | 0 |  |
| 'volm' | `kAudioDevicePropertyVolumeScalar` | Z | 0 |  |
)TABLE";

struct Row {
    uint32_t code = 0;
    std::string codeText, flags;
    uint32_t size = 0, array = 0, name = 0;
};

uint32_t codeOf(const std::string& quoted) {
    // 'abcd' -> value, first character in the high byte
    uint32_t v = 0;
    for (int i = 1; i <= 4; ++i) v = (v << 8) | static_cast<uint8_t>(quoted.at(i));
    return v;
}

std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '|') {
            const auto b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
            out.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return out;
}

std::vector<Row> rows() {
    std::vector<Row> out;
    std::istringstream in(kTable);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        auto c = cells(line);
        Row r;
        r.codeText = c.at(0);
        r.code = codeOf(c.at(0));
        for (char ch : c.at(2))
            if (ch != ' ') r.flags += ch;
        r.size = static_cast<uint32_t>(std::stoul(c.at(3)));
        std::vector<uint32_t> pair;
        for (size_t at = c.at(4).find('\''); at != std::string::npos; at = c.at(4).find('\'', at + 6))
            pair.push_back(codeOf(c.at(4).substr(at, 6)));
        if (pair.size() > 0) r.array = pair[0];
        if (pair.size() > 1) r.name = pair[1];
        out.push_back(r);
    }
    return out;
}

struct Predicate { char flag; bool (*fn)(uint32_t); };
const Predicate kPredicates[] = {
    {'S', brevantUtilIsStreamProperty},        {'C', brevantUtilIsCFStringProperty},
    {'M', brevantPropertySetRequiresMData},    {'I', brevantPropertyGetRequiresInputData},
    {'P', brevantUtilInbREvantAPI},            {'D', brevantPropertyUsesBrevantData},
    {'T', brevantUtilUsesAudioValueTranslation}, {'X', brevantUtilIsImplemented},
    {'Z', brevantUtilGetSizeInfoFromDaemon},   {'W', brevantUtilCanBeSet},
    {'A', brevantUtilHasArrayAndCFString},
};

}  // namespace

TEST(PropertyCatalogue, EveryListedSelectorMatchesItsRow) {
    const auto table = rows();
    ASSERT_FALSE(table.empty());
    for (const auto& r : table) {
        SCOPED_TRACE(r.codeText);
        for (const auto& p : kPredicates) EXPECT_EQ(p.fn(r.code), r.flags.find(p.flag) != std::string::npos) << p.flag;
        EXPECT_EQ(brevantUtilGetPropertySize(r.code), r.size);
        EXPECT_EQ(brevantUtilGetTransportedPropertySize(r.code), r.size);
        EXPECT_EQ(brevantUtilArrayPropertyFor(r.code), r.array);
        EXPECT_EQ(brevantUtilCFStringRefPropertyFor(r.code), r.name);
        // A two-part value never goes with a value-translation record, nor outside the private API.
        if (brevantPropertyUsesBrevantData(r.code)) {
            EXPECT_FALSE(brevantUtilUsesAudioValueTranslation(r.code));
            EXPECT_TRUE(brevantUtilInbREvantAPI(r.code));
        }
    }
}

// Every code of the private spaces ('RE' and 'OV' followed by any two bytes) and every code spelled
// like a public selector (lower-case letters, '#', '?' and blank) that the table does not list gets
// every default: nothing is answered that the table does not say.
TEST(PropertyCatalogue, NothingOutsideTheTableIsAnswered) {
    std::set<uint32_t> listed;
    for (const auto& r : rows()) listed.insert(r.code);
    size_t answered = 0;
    auto check = [&](uint32_t code) {
        if (listed.count(code)) return;
        bool any = brevantUtilGetPropertySize(code) != 0 || brevantUtilArrayPropertyFor(code) != 0 ||
                   brevantUtilCFStringRefPropertyFor(code) != 0;
        for (const auto& p : kPredicates) any = any || p.fn(code);
        if (any) {
            ++answered;
            ADD_FAILURE() << zarn::fourccString(code) << " is answered but not in the table";
        }
    };
    for (uint32_t prefix : {uint32_t('R') << 24 | uint32_t('E') << 16, uint32_t('O') << 24 | uint32_t('V') << 16})
        for (uint32_t low = 0; low <= 0xFFFF && answered < 20; ++low) check(prefix | low);
    const std::string spelling = "abcdefghijklmnopqrstuvwxyz#? ";
    for (char a : spelling)
        for (char b : spelling)
            for (char c : spelling)
                for (char d : spelling)
                    if (answered < 20) check(fourcc({a, b, c, d, 0}));
}

TEST(PropertyCatalogue, UnlistedSelectorsGetEveryDefault) {
    std::set<uint32_t> listed;
    for (const auto& r : rows()) listed.insert(r.code);
    // Named private selectors with no attribute entry, public selectors outside the table, and
    // neighbours of listed codes.
    const uint32_t others[] = {kbREvantPropertyMaxVBusChannels, kbREvantPropertyVBusChannels,
                               kbREvantPropertyChannelLatency, fourcc("nsrt"), fourcc("dev#"), fourcc("akin"),
                               fourcc("REzz"), fourcc("OVH:"), 0, 0xFFFFFFFF, fourcc("reMG")};
    for (uint32_t code : others) {
        ASSERT_EQ(listed.count(code), 0u) << zarn::fourccString(code);
        for (const auto& p : kPredicates) EXPECT_FALSE(p.fn(code)) << zarn::fourccString(code) << " " << p.flag;
        EXPECT_EQ(brevantUtilGetPropertySize(code), 0u);
        EXPECT_EQ(brevantUtilArrayPropertyFor(code), 0u);
        EXPECT_EQ(brevantUtilCFStringRefPropertyFor(code), 0u);
    }
}

TEST(PropertyCatalogue, EdgeCases) {
    EXPECT_TRUE(brevantUtilInbREvantAPI(fourcc("OVH7")));
    EXPECT_EQ(brevantUtilGetPropertySize(fourcc("OVH7")), 48u);
    EXPECT_FALSE(brevantPropertyGetRequiresInputData(fourcc("OVH7")));
    EXPECT_TRUE(brevantPropertyGetRequiresInputData(fourcc("OVH5")));
    EXPECT_FALSE(brevantPropertyUsesBrevantData(fourcc("OVH6")));
    EXPECT_TRUE(brevantUtilCanBeSet(fourcc("OVG2")));
    EXPECT_FALSE(brevantUtilInbREvantAPI(fourcc("OVG2")));
    EXPECT_FALSE(brevantUtilIsImplemented(fourcc("OVG2")));
    EXPECT_TRUE(brevantUtilIsImplemented(fourcc("OVH0")));
    EXPECT_FALSE(brevantUtilInbREvantAPI(fourcc("OVH1")));
    EXPECT_EQ(brevantUtilGetPropertySize(kbREvantPropertyLoopSyncMasters), 4u);
    EXPECT_TRUE(brevantUtilGetSizeInfoFromDaemon(kbREvantPropertySubDeviceIDList));
    EXPECT_EQ(brevantUtilGetTransportedPropertySize(kbREvantPropertyMuteStateControl), 4u);
    EXPECT_EQ(brevantUtilArrayPropertyFor(kbREvantPropertyMetersShowInput), kbREvantPropertyMetersShowIDs);
    EXPECT_EQ(brevantUtilCFStringRefPropertyFor(fourcc("csrc")), fourcc("lcsn"));
    EXPECT_EQ(brevantUtilArrayPropertyFor(kbREvantPropertyGroup), fourcc("REgQ"));
    EXPECT_EQ(brevantUtilCFStringRefPropertyFor(kbREvantPropertyGroup), 0u);
    EXPECT_TRUE(brevantUtilValidSubDeviceID(0));
    EXPECT_FALSE(brevantUtilValidSubDeviceID(1));
    EXPECT_FALSE(brevantUtilValidSubDeviceID(0xF00000001ull & 0xFFFFFFFF));
    EXPECT_EQ(sizeof(_bREvantData), 32u);
    EXPECT_EQ(offsetof(_bREvantData, mInputSize), 4u);
    EXPECT_EQ(offsetof(_bREvantData, mInput), 8u);
    EXPECT_EQ(offsetof(_bREvantData, mDataSize), 16u);
    EXPECT_EQ(offsetof(_bREvantData, mData), 24u);
}
