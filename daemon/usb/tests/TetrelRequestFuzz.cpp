// Arbitrary requests and settings documents against a four-channel controller without a unit:
// value blobs, elements, scopes and qualifiers from the wire, and settings files' dictionaries.
#include <cstring>
#include <memory>

#include "daemon/DaemonPlatform.h"
#include "daemon/usb/TetrelDeviceController.h"
#include "daemon/usb/TetrelSelectors.h"

namespace {

using namespace tetrel;

const uint32_t kSelectors[] = {
    kVolm, kVold, kVdbRange, kMute, kLnam, kChnm, kLchn, kPhan, kPhsi, kREph, kREre, kREmg, kREgr, kREgp,
    kREsl, kRErl, kREmo, kREl3, kREl1, kREm3, kREm4, kREm5, kREm1, kREm6, kREm7, kREog, kRELC, kRELD,
    kREE1, kREE2, kREL8, kREL9, kRELA, kREGE, kREbb, kREs5, kREs6, kREtr, kREtv, kREpx, kRErs, kREsA,
    kREt1, kREt2, kREoc, kREpc, kRESP, kRERP, kREMl, kREMm, kREMs, kREMp, kRECL, kREML, kREsR, kRErM,
    kRErN, kREgQ, kREgR, kREsM, kREsN, kREoh, kREoj, kREos, kREon, kREsS, kREsT, kREmI, kREsi, kREMM,
    kREMP, kREsm, kREmP, fourcc("zzzz")};

// Without a unit there is nothing to poll: the polling thread is stopped, so the inputs run alone
// and no thread outlives the process's last input unjoined.
TetrelDeviceController& controller() {
    static auto* c = [] {
        auto* made = new TetrelDeviceController(1, nullptr);
        made->resumeGetHardwareChangesThread(false);
        return made;
    }();
    return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TetrelDeviceController& c = controller();
    if (size > 0 && data[0] == '<') {
        // A settings document.
        zarn::CFRef<CFDataRef> bytes(CFDataCreate(nullptr, data, CFIndex(size)));
        zarn::CFRef<CFPropertyListRef> plist(daemonplatform::CreateFromXMLData(bytes.get(), kCFPropertyListImmutable));
        if (plist && CFGetTypeID(plist.get()) == CFDictionaryGetTypeID())
            c.SetSettingsFromDictionary(static_cast<CFDictionaryRef>(plist.get()));
        zarn::CFRef<CFMutableDictionaryRef> out(
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        c.AddSettings(out.get());
        return 0;
    }
    if (size < 6) return 0;
    TetrelRequest r;
    r.selector = kSelectors[data[0] % (sizeof kSelectors / sizeof kSelectors[0])];
    std::memcpy(&r.rawElement, data + 1, 4);
    r.element = r.rawElement & 0xFFFFF;
    r.isInput = data[5] & 1;
    r.senderPID = 4242;  // no registered client: settings paths are refused
    r.input = size > 6 ? data + 6 : nullptr;
    r.inputSize = size > 6 ? size - 6 : 0;
    (void)c.SetPropertyValue(r);
    (void)c.GetPropertyValue(r);
    TetrelRequest info = r;
    info.element = r.rawElement;
    info.isInfo = true;
    (void)c.GetPropertyInfoValue(info);
    return 0;
}
