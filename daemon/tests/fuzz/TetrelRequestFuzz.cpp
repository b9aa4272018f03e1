// Arbitrary requests and settings documents against a four-channel controller without a unit:
// value blobs, elements, scopes and qualifiers from the wire, and settings files' dictionaries.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonPlatform.h"
#include "daemon/TetrelDeviceController.h"
#include "daemon/TetrelReplies.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/base/FourCC.h"

namespace {

using namespace tetrel;

// Turns one raw input into either a settings document or a single property request and runs it
// against one long-lived controller. An input starting with '<' is parsed, applied, written to a
// temporary file and recalled, and the two verdicts on it are compared. Other inputs become a
// TetrelRequest: the first byte picks a selector from this table, and the request is set, read
// back and asked for its info. The controller is shared by the inputs, so what one leaves behind
// is there for the next. Failures show as traps or sanitizer reports, not as return values.
const uint32_t kSelectors[] = {
    kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyVolumeDecibels, kAudioDevicePropertyVolumeRangeDecibels,
    kAudioDevicePropertyMute, kAudioObjectPropertyName, kAudioDevicePropertyChannelName,
    kAudioDevicePropertyChannelNameCFString, kAudioDevicePropertyPhantomPower, kAudioDevicePropertyPhaseInvert,
    kbREvantPropertyPhantom, kbREvantPropertyPhaseReverse, kbREvantPropertyMicGain, kbREvantPropertyGainRange,
    kbREvantPropertyGroup, kbREvantPropertySoftLimit, kbREvantPropertyAnalogIOType, kBrevantPropertyMonitorOutput,
    kbREvantPropertyMainOutLevel, kbREvantPropertyHeadPhone1Level, kbREvantPropertyMainOutMute,
    kbREvantPropertyMainOutDim, kbREvantPropertyMainOutSum, kBrevantPropertyHeadphone1Mute,
    kBrevantPropertyHeadphone1Dim, kBrevantPropertyHeadphone1Sum, kbREvantPropertyMainOutChannelID,
    kBrevantPropertySpeakerSetAssignmentsCount, kBrevantPropertySpeakerSetAssignment,
    kBrevantPropertyEncoderPushFunction, kBrevantPropertyLockHomeScreen, kBrevantPropertyTouchFunction1,
    kBrevantPropertyTouchFunction2, kBrevantPropertyTouchFunction3, kbREvantPropertyGUIComponentDisable,
    kbREvantPropertyIdentify, kBrevantPropertyOversHoldMode, kBrevantPropertyPeakHoldMode, kBrevantPropertyTrim,
    kBrevantPropertyTrimValueRange, kBrevantPropertyPrefix, kbREvantPropertyReset, kBrevantPropertyRouting,
    kBrevantPropertyVersionCFString, kBrevantPropertyResetRouting, kbREvantPropertyGlobalOversClear,
    kBrevantPropertyGlobalPeaksClear, kBrevantPropertyStorePreferenceFile, kBrevantPropertyRecallPreferenceFile,
    kBrevantPropertyMixerLevel, kBrevantPropertyMixerMute, kBrevantPropertyMixerSolo, kBrevantPropertyMixerPan,
    kBrevantPropertyChannelLabel, kBrevantPropertyMixerLabel, kBrevantPropertyMixerSoftwareReturnID,
    kBrevantPropertyAnalogIOTypeIDs, kBrevantPropertyAnalogIOTypeNameForID, kBrevantPropertyGroupIDs,
    kBrevantPropertyGroupNameForID, kBrevantPropertySoftLimitIDs, kBrevantPropertySoftLimitNameForID,
    kBrevantPropertyMainOutChannelIDs, kBrevantPropertyMainOutChannelNameForID, kBrevantPropertyMonitorOutputs,
    kBrevantPropertyMonitorOutputNameForID, kBrevantPropertyMixerSoftwareReturnIDs,
    kBrevantPropertyMixerSoftwareReturnNameForID, kBrevantPropertyMixerIDs, kbREvantPropertySubDeviceIDList,
    kBrevantPropertybREvantMixerMeter, kBrevantPropertybREvantMixerMeterPeak, kBrevantPropertybREvantStreamMeter,
    kBrevantPropertybREvantStreamMeterPeak, zarn::fourcc("zzzz")};

// Without a unit there is nothing to poll: the polling thread is stopped, so the inputs run alone
// and no thread outlives the process's last input unjoined.
TetrelDeviceController& controller() {
    // Built on the first input and kept for the life of the process; nothing deletes it, so its
    // destructor does not run at exit.
    static auto* c = [] {
        auto* made = new TetrelDeviceController(1, nullptr, nullptr);
        made->resumeGetHardwareChangesThread(false);
        return made;
    }();
    return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TetrelDeviceController& c = controller();
    // The request path therefore does not see a first byte of 60 ('<'). The table has 74 entries,
    // so entry 60 is still reached through 134, as 134 % 74 = 60.
    if (size > 0 && data[0] == '<') {
        // A settings document.
        zarn::CFRef<CFDataRef> bytes(CFDataCreate(nullptr, data, CFIndex(size)));
        zarn::CFRef<CFPropertyListRef> plist(daemonplatform::CreateFromXMLData(bytes.get(), kCFPropertyListImmutable));
        if (plist && CFGetTypeID(plist.get()) == CFDictionaryGetTypeID()) {
            // Any dictionary is applied here, before it is known to be a settings dictionary, so
            // the setter has to cope with missing keys and wrong value types.
            c.SetSettingsFromDictionary(static_cast<CFDictionaryRef>(plist.get()));
            std::string why;
            // A refusal must come with a reason: returning false and leaving the text empty is
            // treated as a bug.
            if (!TetrelDeviceController::IsSettingsDictionary(static_cast<CFDictionaryRef>(plist.get()), &why) &&
                why.empty())
                __builtin_trap();
        }
        // The same bytes as a setup's settings file recalled: applied only when it is one, and
        // then answered 0.
        static const struct TempFile {
            // One folder and file serve the whole process. The file is rewritten for later
            // documents, which avoids making a folder per input.
            std::string dir, path;
            TempFile() {
                // mkdtemp writes the chosen name over the X's, so the template has to be a
                // writable array and not a pointer to a literal.
                char t[] = "/tmp/fuzz-tetrel-XXXXXX";
                if (mkdtemp(t)) dir = t;
                path = dir + "/setup.plist";
            }
            ~TempFile() {
                // The file goes first, because a folder can be removed only when it is empty.
                std::remove(path.c_str());
                std::remove(dir.c_str());
            }
        } temp;
        const std::string& file = temp.path;
        // An empty dir means mkdtemp failed; the recall check is then skipped.
        if (FILE* f = temp.dir.empty() ? nullptr : std::fopen(file.c_str(), "wb")) {
            const bool written = std::fwrite(data, 1, size, f) == size;
            // Buffered bytes may fail to reach the disk only at fclose. A cut-off file could be
            // judged differently from the bytes in memory and trap for no reason, so both results
            // are checked.
            if (std::fclose(f) == 0 && written) {
                const UInt32 status = c.RecallSettingsFromPreferenceFileFor(file.c_str(), -1);
                // The expected verdict comes from the bytes parsed in memory, the actual one from
                // the file.
                const bool settings = plist && CFGetTypeID(plist.get()) == CFDictionaryGetTypeID() &&
                                      TetrelDeviceController::IsSettingsDictionary(
                                          static_cast<CFDictionaryRef>(plist.get()), nullptr);
                // Traps both ways: on a recall that answers 0 for something that is no settings
                // dictionary, and on one that refuses a real one.
                if ((status == 0) != settings) __builtin_trap();
            }
        }
        zarn::CFRef<CFMutableDictionaryRef> out(
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        // Writes out the state the document has just left in the controller, so odd values that
        // were accepted are exercised on the way back too.
        c.AddSettings(out.get());
        return 0;
    }
    // Selector (1 byte), raw element (4) and direction (1) are the least a request needs.
    if (size < 6) return 0;
    TetrelRequest r;
    r.selector = kSelectors[data[0] % (sizeof kSelectors / sizeof kSelectors[0])];
    // data + 1 need not be aligned for a 32-bit read, hence the copy; the bytes are taken in host
    // order.
    std::memcpy(&r.rawElement, data + 1, 4);
    // Keeps the low 20 bits: a raw 0x12345678 gives element 0x45678.
    r.element = r.rawElement & 0xFFFFF;
    r.isInput = data[5] & 1;
    r.senderPID = 4242;  // no registered client: settings paths are refused
    // Points into the fuzzer's buffer, which lasts only for this call. Six bytes give a null value
    // of size 0; eight give the two bytes from data + 6.
    r.input = size > 6 ? data + 6 : nullptr;
    r.inputSize = size > 6 ? size - 6 : 0;
    (void)c.SetPropertyValue(r);
    (void)c.GetPropertyValue(r);
    TetrelRequest info = r;
    // The info query gets the unmasked element, so the bits above the low 20 reach that handler as
    // well.
    info.element = r.rawElement;
    info.isInfo = true;
    (void)c.GetPropertyInfoValue(info);
    return 0;
}
