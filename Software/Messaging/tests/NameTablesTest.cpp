// Name tables: every name prints and parses back, and the documented exceptions hold.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Software/Messaging/NameTables.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/FourCC.h"

using zarn::fourcc;

namespace {

struct NameCase {
    const char* name;
    uint32_t value;
    bool printer;
    bool lookup;
};

const NameCase kNames[] = {
    {"kAudioObjectPropertyOwnedObjects", fourcc("ownd"), true, true},
    {"kAudioHardwarePropertyDevices", fourcc("dev#"), true, true},
    {"kAudioHardwarePropertyDefaultInputDevice", fourcc("dIn "), true, true},
    {"kAudioHardwarePropertyDefaultOutputDevice", fourcc("dOut"), true, true},
    {"kAudioHardwarePropertyDefaultSystemOutputDevice", fourcc("sOut"), true, true},
    {"kAudioHardwarePropertyDeviceForUID", fourcc("duid"), true, true},
    {"kAudioHardwarePropertySleepingIsAllowed", fourcc("slep"), true, true},
    {"kAudioHardwarePropertyUnloadingIsAllowed", fourcc("unld"), true, true},
    {"kAudioHardwarePropertyRunLoop", fourcc("rnlp"), true, true},
    {"kAudioHardwarePropertyBootChimeVolumeScalar", fourcc("bbvs"), true, true},
    {"kAudioHardwarePropertyBootChimeVolumeDecibels", fourcc("bbvd"), true, true},
    {"kAudioHardwarePropertyBootChimeVolumeRangeDecibels", fourcc("bbd#"), true, true},
    {"kAudioHardwarePropertyBootChimeVolumeScalarToDecibels", fourcc("bv2d"), true, true},
    {"kAudioHardwarePropertyBootChimeVolumeDecibelsToScalar", fourcc("bd2v"), true, true},
    {"kAudioDevicePropertyDeviceName", fourcc("name"), true, true},
    {"kAudioDevicePropertyDeviceNameCFString", fourcc("lnam"), true, true},
    {"kAudioDevicePropertyDeviceManufacturer", fourcc("makr"), true, true},
    {"kAudioDevicePropertyDeviceManufacturerCFString", fourcc("lmak"), true, true},
    {"kAudioDevicePropertyPlugIn", fourcc("plug"), true, true},
    {"kAudioDevicePropertyConfigurationApplication", fourcc("capp"), true, true},
    {"kAudioDevicePropertyDeviceUID", fourcc("uid "), true, true},
    {"kAudioDevicePropertyTransportType", fourcc("tran"), true, true},
    {"kAudioDevicePropertyRelatedDevices", fourcc("akin"), true, true},
    {"kAudioDevicePropertyDeviceIsAlive", fourcc("livn"), true, true},
    {"kAudioDevicePropertyDeviceHasChanged", fourcc("diff"), true, true},
    {"kAudioDevicePropertyDeviceIsRunning", fourcc("goin"), true, true},
    {"kAudioDevicePropertyDeviceIsRunningSomewhere", fourcc("gone"), true, true},
    {"kAudioDevicePropertyDeviceCanBeDefaultDevice", fourcc("dflt"), true, true},
    {"kAudioDevicePropertyDeviceCanBeDefaultSystemDevice", fourcc("sflt"), true, true},
    {"kAudioDevicePropertyIOCycleUsage", fourcc("ncyc"), true, true},
    {"kAudioDeviceProcessorOverload", fourcc("over"), true, true},
    {"kAudioDevicePropertyHogMode", fourcc("oink"), true, true},
    {"kAudioDevicePropertyRegisterBufferList", fourcc("rbuf"), true, true},
    {"kAudioDevicePropertyLatency", fourcc("ltnc"), true, true},
    {"kAudioDevicePropertyBufferSize", fourcc("bsiz"), true, true},
    {"kAudioDevicePropertyBufferSizeRange", fourcc("bsz#"), true, true},
    {"kAudioDevicePropertyBufferFrameSize", fourcc("fsiz"), true, true},
    {"kAudioDevicePropertyBufferFrameSizeRange", fourcc("fsz#"), true, true},
    {"kAudioDevicePropertyUsesVariableBufferFrameSizes", fourcc("vfsz"), true, true},
    {"kAudioDevicePropertyChannelName", fourcc("chnm"), true, true},
    {"kAudioDevicePropertyChannelNameCFString", fourcc("lchn"), true, true},
    {"kAudioDevicePropertyChannelCategoryName", fourcc("ccnm"), true, true},
    {"kAudioDevicePropertyChannelCategoryNameCFString", fourcc("lccn"), true, true},
    {"kAudioDevicePropertyChannelNumberName", fourcc("cnnm"), true, true},
    {"kAudioDevicePropertyChannelNumberNameCFString", fourcc("lcnn"), true, true},
    {"kAudioDevicePropertyStreams", fourcc("stm#"), true, true},
    {"kAudioDevicePropertySafetyOffset", fourcc("saft"), true, true},
    {"kAudioDevicePropertyStreamConfiguration", fourcc("slay"), true, true},
    {"kAudioDevicePropertyIOProcStreamUsage", fourcc("suse"), true, true},
    {"kAudioDevicePropertyPreferredChannelsForStereo", fourcc("dch2"), true, true},
    {"kAudioDevicePropertyPreferredChannelLayout", fourcc("srnd"), true, true},
    {"kAudioDevicePropertyNominalSampleRate", fourcc("nsrt"), true, true},
    {"kAudioDevicePropertyAvailableNominalSampleRates", fourcc("nsr#"), true, true},
    {"kAudioDevicePropertyActualSampleRate", fourcc("asrt"), true, true},
    {"kAudioDevicePropertyStreamFormat", fourcc("sfmt"), true, true},
    {"kAudioDevicePropertyStreamFormats", fourcc("sfm#"), true, true},
    {"kAudioDevicePropertyStreamFormatSupported", fourcc("sfm?"), true, true},
    {"kAudioDevicePropertyStreamFormatMatch", fourcc("sfmm"), true, true},
    {"kAudioDevicePropertyJackIsConnected", fourcc("jack"), true, true},
    {"kAudioDevicePropertyVolumeScalar", fourcc("volm"), true, true},
    {"kAudioDevicePropertyVolumeDecibels", fourcc("vold"), true, true},
    {"kAudioDevicePropertyVolumeRangeDecibels", fourcc("vdb#"), true, true},
    {"kAudioDevicePropertyVolumeScalarToDecibels", fourcc("v2db"), true, true},
    {"kAudioDevicePropertyVolumeDecibelsToScalar", fourcc("db2v"), true, true},
    {"kAudioDevicePropertyStereoPan", fourcc("span"), true, true},
    {"kAudioDevicePropertyStereoPanChannels", fourcc("spn#"), true, true},
    {"kAudioDevicePropertyMute", fourcc("mute"), true, true},
    {"kAudioDevicePropertyDataSource", fourcc("ssrc"), true, true},
    {"kAudioDevicePropertyDataSources", fourcc("ssc#"), true, true},
    {"kAudioDevicePropertyDataSourceNameForID", fourcc("sscn"), true, true},
    {"kAudioDevicePropertyDataSourceNameForIDCFString", fourcc("lscn"), true, true},
    {"kAudioDevicePropertyClockSource", fourcc("csrc"), true, true},
    {"kAudioDevicePropertyClockSources", fourcc("csc#"), true, true},
    {"kAudioDevicePropertyClockSourceNameForID", fourcc("cscn"), true, true},
    {"kAudioDevicePropertyClockSourceNameForIDCFString", fourcc("lcsn"), true, true},
    {"kAudioDevicePropertyPlayThru", fourcc("thru"), true, true},
    {"kAudioDevicePropertyPlayThruVolumeScalar", fourcc("mvsc"), true, true},
    {"kAudioDevicePropertyPlayThruVolumeDecibels", fourcc("mvdb"), true, true},
    {"kAudioDevicePropertyPlayThruVolumeRangeDecibels", fourcc("mvd#"), true, true},
    {"kAudioDevicePropertyPlayThruVolumeScalarToDecibels", fourcc("mv2d"), true, true},
    {"kAudioDevicePropertyPlayThruVolumeDecibelsToScalar", fourcc("mv2s"), true, true},
    {"kAudioDevicePropertyPlayThruStereoPan", fourcc("mspn"), true, true},
    {"kAudioDevicePropertyPlayThruStereoPanChannels", fourcc("msp#"), true, true},
    {"kAudioDevicePropertyPlayThruDestination", fourcc("mdds"), true, true},
    {"kAudioDevicePropertyPlayThruDestinations", fourcc("mdd#"), true, true},
    {"kAudioDevicePropertyPlayThruDestinationNameForID", fourcc("mddn"), true, true},
    {"kAudioDevicePropertyPlayThruDestinationNameForIDCFString", fourcc("mddc"), true, true},
    {"kAudioDevicePropertyChannelNominalLineLevel", fourcc("nlvl"), true, true},
    {"kAudioDevicePropertyChannelNominalLineLevels", fourcc("nlv#"), true, true},
    {"kAudioDevicePropertyChannelNominalLineLevelNameForID", fourcc("nlvn"), true, true},
    {"kAudioDevicePropertyChannelNominalLineLevelNameForIDCFString", fourcc("lcnl"), true, true},
    {"kAudioDevicePropertyDriverShouldOwniSub", fourcc("isub"), true, true},
    {"kAudioDevicePropertySubVolumeScalar", fourcc("svlm"), true, true},
    {"kAudioDevicePropertySubVolumeDecibels", fourcc("svld"), true, true},
    {"kAudioDevicePropertySubVolumeRangeDecibels", fourcc("svd#"), true, true},
    {"kAudioDevicePropertySubVolumeScalarToDecibels", fourcc("sv2d"), true, true},
    {"kAudioDevicePropertySubVolumeDecibelsToScalar", fourcc("sd2v"), true, true},
    {"kAudioDevicePropertySubMute", fourcc("smut"), true, true},
    {"kAudioStreamPropertyOwningDevice", fourcc("stdv"), true, true},
    {"kAudioStreamPropertyDirection", fourcc("sdir"), true, true},
    {"kAudioStreamPropertyTerminalType", fourcc("term"), true, true},
    {"kAudioStreamPropertyStartingChannel", fourcc("schn"), true, true},
    {"kAudioStreamPropertyPhysicalFormat", fourcc("pft "), true, true},
    {"kAudioStreamPropertyPhysicalFormats", fourcc("pft#"), true, true},
    {"kAudioStreamPropertyPhysicalFormatSupported", fourcc("pft?"), true, true},
    {"kAudioStreamPropertyPhysicalFormatMatch", fourcc("pftm"), true, true},
    {"kAudioPropertyWildcardPropertyID", fourcc("****"), true, true},
    {"kAudioPropertyWildcardSection", 255u, true, true},
    {"kAudioPropertyWildcardChannel", 0xFFFFFFFFu, true, true},
    {"kAudioDeviceStartTimeIsInputFlag", 1u, true, true},
    {"kAudioDeviceStartTimeDontConsultDeviceFlag", 2u, true, true},
    {"kAudioHardwareNoError", 0u, true, true},
    {"kAudioHardwareNotRunningError", fourcc("stop"), true, true},
    {"kAudioHardwareUnspecifiedError", fourcc("what"), true, true},
    {"kAudioHardwareUnknownPropertyError", fourcc("who?"), true, true},
    {"kAudioHardwareBadPropertySizeError", fourcc("!siz"), true, true},
    {"kAudioHardwareIllegalOperationError", fourcc("nope"), true, true},
    {"kAudioHardwareBadDeviceError", fourcc("!dev"), true, true},
    {"kAudioHardwareBadStreamError", fourcc("!str"), true, true},
    {"kAudioHardwareUnsupportedOperationError", fourcc("unop"), true, true},
    {"kAudioDeviceUnsupportedFormatError", fourcc("!dat"), true, true},
    {"kAudioDevicePermissionsError", fourcc("!hog"), true, true},
    {"kbREvantPropertyGetFireWireBandwidth", fourcc("REfw"), true, true},
    {"kbREvantPropertyCDMode", fourcc("REcd"), true, true},
    {"kbREvantPropertyStereoMix", fourcc("REss"), true, true},
    {"kbREVantPropertyClockSource", fourcc("REck"), true, true},
    {"kbREvantPropertyGetHardwareMeters", fourcc("REmm"), true, true},
    {"kbREvantPropertyGetMarquelHardwareMeters", fourcc("REem"), true, true},
    {"kbREvantPropertyNumberOfSubDevices", fourcc("REsd"), true, true},
    {"kbREvantPropertySubDeviceIDList", fourcc("REsi"), true, true},
    {"kbREvantPropertyLoopSyncEnable", fourcc("REle"), true, true},
    {"kbREvantPropertyLoopSyncMaster", fourcc("RElm"), true, true},
    {"kbREvantPropertyLoopSyncMasterCFStringNameForID", fourcc("REln"), true, true},
    {"kbREvantPropertyLoopSyncMasters", fourcc("REls"), true, true},
    {"kbREvantPropertyIdentify", fourcc("REbb"), true, true},
    {"kbREvantPrivateProperty_SorvithCardType", fourcc("OVG7"), true, true},
    {"kbREvantPropertyAllLEDs", fourcc("REid"), true, true},
    {"kbREvantPropertyMetersShowInput", fourcc("REmi"), true, true},
    {"kbREvantPropertyMetersShowIDs", fourcc("REM1"), true, true},
    {"kbREvantPropertyMetersShowNameForIDCFString", fourcc("REM2"), true, true},
    {"kbREvantPropertyMetersFollowSelection", fourcc("REff"), true, true},
    {"kbREvantPropertyMetersEnable", fourcc("REme"), true, true},
    {"kbREvantPropertyHoldOversUntillExplicitClear", fourcc("REoe"), true, true},
    {"kbREvantPropertyGlobalOversClear", fourcc("REoc"), true, true},
    {"kbREvantPropertyMicGain", fourcc("REmg"), true, true},
    {"kbREvantPropertyGroup", fourcc("REgp"), true, true},
    {"kbREvantPropertyRemoveGroup", fourcc("REgm"), true, true},
    {"kbREvantPropertyMicLevel", fourcc("REml"), true, true},
    {"kbREvantPropertyHighPassFilter", fourcc("REhf"), true, true},
    {"kbREvantPropertyPhaseReverse", fourcc("REre"), true, true},
    {"kbREvantPropertyMainOutChannelID", fourcc("REog"), true, true},
    {"kbREvantPropertySoftLimit", fourcc("REsl"), true, true},
    {"kbREvantPropertyZiverelAssignmentID", fourcc("REua"), true, true},
    {"kbREvantPropertyZiverelAssignmentIDs", fourcc("REub"), true, true},
    {"kbREvantPropertyZiverelAssignmentNameForID", fourcc("REuc"), true, true},
    {"kbREvantPropertySRCAssign", fourcc("REca"), true, true},
    {"kbREvantPropertySRCOutRate", fourcc("REco"), true, true},
    {"kbREvantPropertyAnalogIOType", fourcc("RErl"), true, true},
    {"kbREvantPropertyOpticalInFormat", fourcc("REoi"), true, true},
    {"kbREvantPropertyOpticalOutFormat", fourcc("REoo"), true, true},
    {"kbREvantPropertyHeadPhone1Assign", fourcc("REh1"), true, true},
    {"kbREvantPropertyHeadPhone2Assign", fourcc("REh2"), true, true},
    {"kbREvantPropertyHeadPhone1Level", fourcc("REl1"), true, true},
    {"kbREvantPropertyHeadPhone2Level", fourcc("REl2"), true, true},
    {"kbREvantPropertyMainOutLevel", fourcc("REl3"), true, true},
    {"kbREvantPropertyGUIComponentDisable", fourcc("REGE"), true, true},
    {"kbREvantPrivateProperty_MixersVisibleMask", fourcc("OVmv"), true, true},
    {"kbREvantPropertyGUIComponentHide", fourcc("REGH"), true, true},
    {"kBrevantPropertyHeadphone1Mute", fourcc("REm1"), true, true},
    {"kBrevantPropertyHeadphone2Mute", fourcc("REm2"), true, true},
    {"kBrevantPropertyHeadphone1Sum", fourcc("REm7"), true, true},
    {"kBrevantPropertyHeadphone1Dim", fourcc("REm6"), true, true},
    {"kBrevantPropertyHeadphone2Sum", fourcc("REm9"), true, true},
    {"kBrevantPropertyHeadphone2Dim", fourcc("REm8"), true, true},
    {"kbREvantPropertyMainOutMute", fourcc("REm3"), true, true},
    {"kbREvantPropertyMainOutSum", fourcc("REm5"), true, true},
    {"kbREvantPropertyMainOutDim", fourcc("REm4"), true, true},
    {"kbREvantPropertyWCDivide", fourcc("REwd"), true, true},
    {"kbREvantPropertyReset", fourcc("RErs"), true, true},
    {"kbREvantPropertyDeviceType", fourcc("REdt"), true, true},
    {"kbREvantPropertyVersion", fourcc("REve"), true, true},
    {"kbREvantPropertyRoute", fourcc("RErt"), true, true},
    {"kbREvantProperty192KMode", fourcc("REfs"), true, true},
    {"kbREvantPropertyHiZ", fourcc("REhi"), true, true},
    {"kbREvantPropertyMaxVBusChannels", fourcc("REmb"), true, true},
    {"kbREvantPropertyVBusChannels", fourcc("REvb"), true, true},
    {"kbREvantPrivatePropertyMIDIControllerConfig", fourcc("OVG8"), true, true},
    {"kbREvantPropertyMuteStateControl", fourcc("REmc"), true, true},
    {"kbREvantPrivateProperty_AutoLaunchBrevant", fourcc("OVG0"), true, true},
    {"kbREvantPrivateProperty_EnablePopUp", fourcc("OVG4"), true, true},
    {"kbREvantPropertyLimitedGainRange", fourcc("RElg"), true, true},
    {"kbREvantPropertyGainRange", fourcc("REgr"), true, true},
    {"kbREvantPropertyMixerChannelLevelRange", fourcc("REMR"), true, true},
    {"kbREvantPrivateProperty_MixerModelData", fourcc("OVG1"), true, true},
    {"kbREvantPrivateProperty_BinorSelection", fourcc("OVG5"), true, true},
    {"kbREvantPrivatePropertyMarquelFPSelection", fourcc("OVG9"), true, true},
    {"kbREvantPrivateProperty_SorvithStatus", fourcc("OVH2"), true, true},
    {"kbREvantPrivateProperty_SorvithStatusMessage", fourcc("OVH3"), true, true},
    {"kbREvantPrivateProperty_SorvithStatusMessageCFString", fourcc("OVH4"), true, true},
    {"kbREvantPrivateProperty_OrvaneStreamDescriptionFor_io_object_t", fourcc("OVG6"), true, true},
    {"kbREvantPropertyChannelLatency", fourcc("REdl"), true, true},
    {"kbREvantPropertyDaemonAlive", fourcc("REda"), true, true},
    {"kBrevantPropertySPDIFReplaceID", fourcc("REs0"), true, true},
    {"kBrevantPropertySPDIFReplaceIDs", fourcc("REs1"), true, true},
    {"kBrevantPropertySPDIFReplaceNameForID", fourcc("REs2"), true, true},
    {"kbrevantPropertyClockStatusCFString", fourcc("REs3"), true, true},
    {"kBrevantPropertyAudioSystemNameCFString", fourcc("REs4"), true, true},
    {"kBrevantPropertyOversHoldMode", fourcc("REs5"), true, true},
    {"kBrevantPropertyPeakHoldMode", fourcc("REs6"), true, true},
    {"kBrevantPropertySPDIFMirrorID", fourcc("REs7"), true, true},
    {"kBrevantPropertySPDIFMirrorIDs", fourcc("REs8"), true, true},
    {"kBrevantPropertySPDIFMirrorNameForID", fourcc("REs9"), true, true},
    {"kBrevantPropertyVersionCFString", fourcc("REt1"), true, true},
    {"kBrevantPropertyRegistrationXMLCFString", fourcc("REtw"), true, true},
    {"kbREvantPrivateProperty_BundleIDForNextGUIAppPopUpShouldLaunch", fourcc("OVH8"), true, true},
    {"kbREvantPrivateProperty_PopUpMessage", fourcc("OVH9"), true, true},
    {"kBrevantPropertyRouting", fourcc("REsA"), true, true},
    {"kBrevantPropertyResetRouting", fourcc("REt2"), true, true},
    {"kbREvantPrivatePropertyRestoreMode", fourcc("OVSp"), true, true},
    {"kBrevantPropertyDirtyCount", fourcc("REt3"), true, true},
    {"kBrevantPropertyHP1RoutingID", fourcc("REsB"), true, true},
    {"kBrevantPropertyHP1RoutingIDs", fourcc("REsC"), true, true},
    {"kBrevantPropertyHP1RoutingNameForID", fourcc("REsD"), true, true},
    {"kBrevantPropertyHP2RoutingID", fourcc("REsE"), true, true},
    {"kBrevantPropertyHP2RoutingIDs", fourcc("REsF"), true, true},
    {"kBrevantPropertyHP2RoutingNameForID", fourcc("REt0"), true, true},
    {"kBrevantPropertybREvantStreamMeter", fourcc("REsm"), true, true},
    {"kBrevantPropertybREvantStreamMeterPeak", fourcc("REmP"), false, true},
    {"kBrevantPropertybREvantMixerMeter", fourcc("REMM"), true, true},
    {"kBrevantPropertybREvantMixerMeterPeak", fourcc("REMP"), false, true},
    {"kBrevantPropertyMonitorOutput", fourcc("REmo"), true, true},
    {"kBrevantPropertyMonitorOutputs", fourcc("REos"), true, true},
    {"kBrevantPropertyMonitorOutputNameForID", fourcc("REon"), true, true},
    {"kBrevantPropertyMonitorDevice", fourcc("REmd"), true, true},
    {"kBrevantPropertyMonitorDevices", fourcc("REms"), true, true},
    {"kBrevantPropertyMonitorDeviceNameForID", fourcc("REmn"), true, true},
    {"kBrevantPropertyPrefix", fourcc("REpx"), true, true},
    {"kbREvantPrivateProperty_NonCAListenerTransport", fourcc("OVH7"), true, true},
    {"kbREvantPrivateProperty_PropertyTransportInfo", fourcc("OVH6"), true, true},
    {"kbREvantPrivateProperty_PropertyTransport", fourcc("OVH5"), true, true},
    {"kbREvantPropertyPhantom", fourcc("REph"), true, false},
    {"kbREvantOrvaneDeviceTypeMarquel", 160u, true, true},
    {"kbREvantOrvaneDeviceTypeBinor", 161u, true, true},
    {"kbREvantOrvaneDeviceTypePellanorMajor", 162u, true, true},
    {"kbREvantOrvaneDeviceTypePellanorMinor", 163u, true, true},
    {"kbREvantOrvaneDeviceTypeQuillen", 164u, true, true},
    {"kbREvantOrvaneDeviceTypeSarovel", 165u, true, true},
    {"kbREvantOrvaneDeviceTypeTamberin", 166u, true, true},
    {"kbREvantErrorNotImplemented", 5000u, true, true},
    {"kbREvantErrorBadArgumentSize", 5001u, true, true},
    {"kbREvantErrorNoHardware", 5002u, true, true},
    {"kbREvantErrorTransfer", 5003u, true, true},
};

std::string printed(uint32_t code) {
    ::testing::internal::CaptureStdout();
    printCoreAudioOrBrevantCstName(code, "label");
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(NameTables, EveryNamePrintsAndParsesBack) {
    std::set<uint32_t> values;
    size_t printerNames = 0, lookupNames = 0;
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(values.insert(c.value).second) << "value shared by two names";
        printerNames += c.printer;
        lookupNames += c.lookup;
        const int32_t looked = PropertyNameToID(c.name);
        if (c.lookup)
            EXPECT_EQ(static_cast<uint32_t>(looked), c.value);
        else
            EXPECT_EQ(looked, -1);
        if (c.printer)
            EXPECT_EQ(printed(c.value), std::string(c.name) + "\n");
        else
            EXPECT_EQ(printed(c.value).rfind("unknown property : dec:", 0), 0u);
    }
    EXPECT_EQ(std::size(kNames), 252u);
    EXPECT_EQ(printerNames, 250u);
    EXPECT_EQ(lookupNames, 251u);
}

TEST(NameTables, DocumentedCases) {
    EXPECT_EQ(PropertyNameToID("kbREvantPropertyMicGain"), static_cast<int32_t>(fourcc("REmg")));
    for (const char* miss : {"", "kbrevantpropertymicgain", "kbREvantPropertyMicGain ", "kbREvantPropertyPhantom"})
        EXPECT_EQ(PropertyNameToID(miss), -1) << '"' << miss << '"';
    EXPECT_EQ(PropertyNameToID(nullptr), -1);
    EXPECT_EQ(PropertyNameToID("kBrevantPropertybREvantStreamMeterPeak"), static_cast<int32_t>(fourcc("REmP")));
    EXPECT_EQ(printed(fourcc("REph")), "kbREvantPropertyPhantom\n");
    EXPECT_EQ(printed(fourcc("abcd")), "unknown property : dec:1633837924 OSType:abcd\n");
    EXPECT_EQ(printed(0), "kAudioHardwareNoError\n");
    EXPECT_EQ(printed(fourcc("who?")), "kAudioHardwareUnknownPropertyError\n");
    EXPECT_EQ(printed(1), "kAudioDeviceStartTimeIsInputFlag\n");
    EXPECT_EQ(printed(2), "kAudioDeviceStartTimeDontConsultDeviceFlag\n");
    EXPECT_EQ(printed(255), "kAudioPropertyWildcardSection\n");
    EXPECT_EQ(printed(0xFFFFFFFF), "kAudioPropertyWildcardChannel\n");
    EXPECT_EQ(printed(162), "kbREvantOrvaneDeviceTypePellanorMajor\n");
    EXPECT_EQ(printed(5003), "kbREvantErrorTransfer\n");
    ::testing::internal::CaptureStdout();
    printCoreAudioOrBrevantError(static_cast<int>(fourcc("!siz")));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "kAudioHardwareBadPropertySizeError\n");
}

TEST(NameTables, DebugSwitch) {
    EXPECT_FALSE(g_fEnableDebugPrinting);
    AudioPrintEnableDEBUGPRINTF(true);
    EXPECT_TRUE(g_fEnableDebugPrinting);
    AudioPrintEnableDEBUGPRINTF(false);
    EXPECT_FALSE(g_fEnableDebugPrinting);
}
