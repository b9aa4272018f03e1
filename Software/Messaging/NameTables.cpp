/*
 * Translates between the numeric codes of audio properties, flags, device types and errors and the
 * text of their constants, in both directions, from one compile-time table. Printing goes from
 * code to name: the error printer calls the general printer, which asks the table search for a
 * name and falls back to showing the raw code. PropertyNameToID goes from name to code over the
 * same table, and two flags in each entry decide which direction sees it. The table is constant
 * and checked while compiling, so the searches need no lock and no set-up call; the only state
 * that changes is the debug-printing switch.
 */
#include "Software/Messaging/NameTables.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/FourCC.h"

using zarn::fourcc;

// Atomic so that one thread can flip the switch while others read it without a data race. It
// starts off, and the print functions in this file write to stdout without consulting it.
std::atomic<bool> g_fEnableDebugPrinting{false};

namespace {

// One row of the table, usable in constant expressions because it holds just a pointer, a number
// and two flags. The flags work independently: a row can be hidden from one direction and still
// serve the other, yet it takes part in the uniqueness check either way.
struct NameEntry {
    // Points to a string literal, which lives as long as the program. That is why a search may
    // hand this pointer out directly, and why a caller must not free it.
    const char* name;
    // Held unsigned so that signed and unsigned constants are compared by the same 32 bits; a
    // constant of -1 would be stored as 0xFFFFFFFF.
    uint32_t value;
    // False for the two meter peak selectors, kBrevantPropertybREvantStreamMeterPeak and
    // kBrevantPropertybREvantMixerMeterPeak: their names can be looked up, but their codes are
    // printed as unknown.
    bool printer;  // known to printCoreAudioOrBrevantCstName
    // False for kbREvantPropertyPhantom alone: its code is printed by name, but looking that name
    // up gives -1.
    bool lookup;   // known to PropertyNameToID
};

// A private selector or constant under the name and value its header gives it.
#define NAMED_FOR(constant, printer, lookup) NameEntry{#constant, uint32_t(constant), printer, lookup}
// The argument passes through a second macro and is therefore macro-expanded before it is turned
// into text. The constants must be enumerators or constexpr objects: one that was a #define would
// be recorded under its expansion instead of its name. Since the text comes from the identifier,
// renaming a constant in its header also changes the string that PropertyNameToID accepts.
#define NAMED(constant) NAMED_FOR(constant, true, true)

// Public selectors and constants with the platform's values, every private selector, the device
// types and the private errors.
constexpr NameEntry kNames[] = {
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
    NAMED(kbREvantPropertyGetFireWireBandwidth),
    NAMED(kbREvantPropertyCDMode),
    NAMED(kbREvantPropertyStereoMix),
    NAMED(kbREVantPropertyClockSource),
    NAMED(kbREvantPropertyGetHardwareMeters),
    NAMED(kbREvantPropertyGetMarquelHardwareMeters),
    NAMED(kbREvantPropertyNumberOfSubDevices),
    NAMED(kbREvantPropertySubDeviceIDList),
    NAMED(kbREvantPropertyLoopSyncEnable),
    NAMED(kbREvantPropertyLoopSyncMaster),
    NAMED(kbREvantPropertyLoopSyncMasterCFStringNameForID),
    NAMED(kbREvantPropertyLoopSyncMasters),
    NAMED(kbREvantPropertyIdentify),
    NAMED(kbREvantPrivateProperty_SorvithCardType),
    NAMED(kbREvantPropertyAllLEDs),
    NAMED(kbREvantPropertyMetersShowInput),
    NAMED(kbREvantPropertyMetersShowIDs),
    NAMED(kbREvantPropertyMetersShowNameForIDCFString),
    NAMED(kbREvantPropertyMetersFollowSelection),
    NAMED(kbREvantPropertyMetersEnable),
    NAMED(kbREvantPropertyHoldOversUntillExplicitClear),
    NAMED(kbREvantPropertyGlobalOversClear),
    NAMED(kbREvantPropertyMicGain),
    NAMED(kbREvantPropertyGroup),
    NAMED(kbREvantPropertyRemoveGroup),
    NAMED(kbREvantPropertyMicLevel),
    NAMED(kbREvantPropertyHighPassFilter),
    NAMED(kbREvantPropertyPhaseReverse),
    NAMED(kbREvantPropertyMainOutChannelID),
    NAMED(kbREvantPropertySoftLimit),
    NAMED(kbREvantPropertyZiverelAssignmentID),
    NAMED(kbREvantPropertyZiverelAssignmentIDs),
    NAMED(kbREvantPropertyZiverelAssignmentNameForID),
    NAMED(kbREvantPropertySRCAssign),
    NAMED(kbREvantPropertySRCOutRate),
    NAMED(kbREvantPropertyAnalogIOType),
    NAMED(kbREvantPropertyOpticalInFormat),
    NAMED(kbREvantPropertyOpticalOutFormat),
    NAMED(kbREvantPropertyHeadPhone1Assign),
    NAMED(kbREvantPropertyHeadPhone2Assign),
    NAMED(kbREvantPropertyHeadPhone1Level),
    NAMED(kbREvantPropertyHeadPhone2Level),
    NAMED(kbREvantPropertyMainOutLevel),
    NAMED(kbREvantPropertyGUIComponentDisable),
    NAMED(kbREvantPrivateProperty_MixersVisibleMask),
    NAMED(kbREvantPropertyGUIComponentHide),
    NAMED(kBrevantPropertyHeadphone1Mute),
    NAMED(kBrevantPropertyHeadphone2Mute),
    NAMED(kBrevantPropertyHeadphone1Sum),
    NAMED(kBrevantPropertyHeadphone1Dim),
    NAMED(kBrevantPropertyHeadphone2Sum),
    NAMED(kBrevantPropertyHeadphone2Dim),
    NAMED(kbREvantPropertyMainOutMute),
    NAMED(kbREvantPropertyMainOutSum),
    NAMED(kbREvantPropertyMainOutDim),
    NAMED(kbREvantPropertyWCDivide),
    NAMED(kbREvantPropertyReset),
    NAMED(kbREvantPropertyDeviceType),
    NAMED(kbREvantPropertyVersion),
    NAMED(kbREvantPropertyRoute),
    NAMED(kbREvantProperty192KMode),
    NAMED(kbREvantPropertyHiZ),
    NAMED(kbREvantPropertyMaxVBusChannels),
    NAMED(kbREvantPropertyVBusChannels),
    NAMED(kbREvantPrivatePropertyMIDIControllerConfig),
    NAMED(kbREvantPropertyMuteStateControl),
    NAMED(kbREvantPrivateProperty_AutoLaunchBrevant),
    NAMED(kbREvantPrivateProperty_EnablePopUp),
    NAMED(kbREvantPropertyLimitedGainRange),
    NAMED(kbREvantPropertyGainRange),
    NAMED(kbREvantPropertyMixerChannelLevelRange),
    NAMED(kbREvantPrivateProperty_MixerModelData),
    NAMED(kbREvantPrivateProperty_BinorSelection),
    NAMED(kbREvantPrivatePropertyMarquelFPSelection),
    NAMED(kbREvantPrivateProperty_SorvithStatus),
    NAMED(kbREvantPrivateProperty_SorvithStatusMessage),
    NAMED(kbREvantPrivateProperty_SorvithStatusMessageCFString),
    NAMED(kbREvantPrivateProperty_OrvaneStreamDescriptionFor_io_object_t),
    NAMED(kbREvantPropertyChannelLatency),
    NAMED(kbREvantPropertyDaemonAlive),
    NAMED(kBrevantPropertySPDIFReplaceID),
    NAMED(kBrevantPropertySPDIFReplaceIDs),
    NAMED(kBrevantPropertySPDIFReplaceNameForID),
    NAMED(kbrevantPropertyClockStatusCFString),
    NAMED(kBrevantPropertyAudioSystemNameCFString),
    NAMED(kBrevantPropertyOversHoldMode),
    NAMED(kBrevantPropertyPeakHoldMode),
    NAMED(kBrevantPropertySPDIFMirrorID),
    NAMED(kBrevantPropertySPDIFMirrorIDs),
    NAMED(kBrevantPropertySPDIFMirrorNameForID),
    NAMED(kBrevantPropertyVersionCFString),
    NAMED(kBrevantPropertyRegistrationXMLCFString),
    NAMED(kbREvantPrivateProperty_BundleIDForNextGUIAppPopUpShouldLaunch),
    NAMED(kbREvantPrivateProperty_PopUpMessage),
    NAMED(kBrevantPropertyRouting),
    NAMED(kBrevantPropertyResetRouting),
    NAMED(kbREvantPrivatePropertyRestoreMode),
    NAMED(kBrevantPropertyDirtyCount),
    NAMED(kBrevantPropertyHP1RoutingID),
    NAMED(kBrevantPropertyHP1RoutingIDs),
    NAMED(kBrevantPropertyHP1RoutingNameForID),
    NAMED(kBrevantPropertyHP2RoutingID),
    NAMED(kBrevantPropertyHP2RoutingIDs),
    NAMED(kBrevantPropertyHP2RoutingNameForID),
    NAMED(kBrevantPropertybREvantStreamMeter),
    NAMED_FOR(kBrevantPropertybREvantStreamMeterPeak, false, true),
    NAMED(kBrevantPropertybREvantMixerMeter),
    NAMED_FOR(kBrevantPropertybREvantMixerMeterPeak, false, true),
    NAMED(kBrevantPropertyMonitorOutput),
    NAMED(kBrevantPropertyMonitorOutputs),
    NAMED(kBrevantPropertyMonitorOutputNameForID),
    NAMED(kBrevantPropertyMonitorDevice),
    NAMED(kBrevantPropertyMonitorDevices),
    NAMED(kBrevantPropertyMonitorDeviceNameForID),
    NAMED(kBrevantPropertyPrefix),
    NAMED(kbREvantPrivateProperty_NonCAListenerTransport),
    NAMED(kbREvantPrivateProperty_PropertyTransportInfo),
    NAMED(kbREvantPrivateProperty_PropertyTransport),
    NAMED_FOR(kbREvantPropertyPhantom, true, false),
    NAMED(kbREvantOrvaneDeviceTypeMarquel),
    NAMED(kbREvantOrvaneDeviceTypeBinor),
    NAMED(kbREvantOrvaneDeviceTypePellanorMajor),
    NAMED(kbREvantOrvaneDeviceTypePellanorMinor),
    NAMED(kbREvantOrvaneDeviceTypeQuillen),
    NAMED(kbREvantOrvaneDeviceTypeSarovel),
    NAMED(kbREvantOrvaneDeviceTypeTamberin),
    NAMED(kbREvantErrorNotImplemented),
    NAMED(kbREvantErrorBadArgumentSize),
    NAMED(kbREvantErrorNoHardware),
    NAMED(kbREvantErrorTransfer),
};

#undef NAMED
#undef NAMED_FOR

// The printer picks a name by value, so no two entries may share one; nor may two share a name.
// Sorted copies, so that the check stays within every compiler's constant-evaluation budget.
constexpr bool namesAndValuesUnique() {
    // string_view makes the sort and the comparison work on the characters. With plain const char*
    // they would work on addresses, which says nothing about equal text and, for unrelated
    // literals, cannot be ordered in a constant expression.
    std::array<std::string_view, std::size(kNames)> names{};
    // Values get an array of their own because the two sorts put the rows in different orders;
    // after them, names[i] and values[i] no longer belong to the same row.
    std::array<uint32_t, std::size(kNames)> values{};
    // Copies every row whatever its printer and lookup flags say. A second name for an existing
    // value is therefore rejected even when it is hidden from the printer, and so is a repeated
    // name that is hidden from lookup.
    for (size_t i = 0; i < std::size(kNames); ++i) {
        names[i] = kNames[i].name;
        values[i] = kNames[i].value;
    }
    // Sorting brings equal items next to each other, so one pass over neighbours finds any
    // duplicate; comparing every pair would take a number of steps that grows with the square of
    // the table. Running std::sort in a constant expression needs C++20.
    std::sort(names.begin(), names.end());
    std::sort(values.begin(), values.end());
    // adjacent_find returns end() when no two neighbours are equal, so both tests must reach the
    // end for the table to pass. Values 1, 2, 2 would stop at the first 2 and make the result
    // false.
    return std::adjacent_find(names.begin(), names.end()) == names.end() &&
           std::adjacent_find(values.begin(), values.end()) == values.end();
}
// Stops the build as soon as a new row repeats a name or a value, including a clash between a
// private constant and a platform one. Both searches rely on this: each returns its first match,
// which is the only possible one, so rows may be added or reordered freely.
static_assert(namesAndValuesUnique());

}  // namespace

// Finds a name by walking the table from the start, which costs up to one comparison per row. It
// reads only constant data, so threads may call it at the same time.
const char* CoreAudioOrBrevantCstName(uint32_t code) {
    // Selectors, flags and errors share this one number space, and the search does not know which
    // kind the caller means. Code 1 gives kAudioDeviceStartTimeIsInputFlag and code 0 gives
    // kAudioHardwareNoError, wherever the number came from.
    for (const auto& e : kNames)
        if (e.printer && e.value == code) return e.name;
    // Reached both for a code that is in no row and for one whose row is hidden from the printer;
    // callers must test for null before using the result as text.
    return nullptr;
}

extern "C" {

// The assignment is a sequentially consistent atomic store, so it may be made from any thread at
// any time; the last call wins, as calls are not counted or nested.
void AudioPrintEnableDEBUGPRINTF(bool enable) { g_fEnableDebugPrinting = enable; }

// Writes exactly one line to stdout per call, whether or not the code is known. The label is
// accepted for the sake of the signature and does not appear in the output.
void printCoreAudioOrBrevantCstName(uint32_t code, const char* /*label*/) {
    // The null result is what selects the fallback below, so a hidden row and a missing one print
    // alike.
    if (const char* name = CoreAudioOrBrevantCstName(code)) {
        std::printf("%s\n", name);
        return;
    }
    // Shows the code as a signed decimal and as four characters, highest byte first, each cast
    // keeping the low 8 bits of the shifted value. A code of 0x61626364 without a printable row
    // gives dec:1633837924 OSType:abcd. Codes from 0x80000000 up appear as negative decimals, as
    // 0xFFFFFFFE does as -2. The bytes are written raw, so a small number puts NUL characters into
    // the line.
    std::printf("unknown property : dec:%d OSType:%c%c%c%c\n", static_cast<int>(code), static_cast<char>(code >> 24),
                static_cast<char>(code >> 16), static_cast<char>(code >> 8), static_cast<char>(code));
}

// The cast keeps the bit pattern, so negative errors are searched for by their unsigned form: -1
// becomes 0xFFFFFFFF and prints kAudioPropertyWildcardChannel. Zero is not treated specially and
// prints kAudioHardwareNoError, so callers that want silence on success must test for it first.
void printCoreAudioOrBrevantError(int code) { printCoreAudioOrBrevantCstName(static_cast<uint32_t>(code), "Property Error:"); }

// The reverse search, from a constant's name to its value as a signed number. Values from
// 0x80000000 up come back negative; a caller gets the original code by casting the result to
// uint32_t.
int32_t PropertyNameToID(const char* name) {
    // Must come before the loop, since strcmp requires a valid string.
    if (!name) return -1;
    // The match is exact and case-sensitive over the whole name, which matters because the table
    // mixes spellings such as kbREvant, kBrevant and kbREVant. The name
    // kAudioPropertyWildcardSection gives 255. The lookup flag is tested first, which also spares
    // the string comparison for a hidden row.
    for (const auto& e : kNames)
        if (e.lookup && std::strcmp(e.name, name) == 0) return static_cast<int32_t>(e.value);
    // Not found. Zero cannot serve here, being the value of kAudioHardwareNoError. The name
    // kAudioPropertyWildcardChannel also yields -1, as its value is 0xFFFFFFFF, so a caller that
    // accepts that name has to tell the two cases apart itself.
    return -1;
}

}  // extern "C"
