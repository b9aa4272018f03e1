/*
 * Splits a 32-bit status code into a 6-bit system field, a 12-bit sub-system field and a 14-bit
 * code field, and prints each as a number and then, where known, as a name. The lookups are plain
 * switches that return string constants, or null for a value they do not list. The printing
 * function turns a null into a missing line, so an unknown field still shows up as its number.
 */
#include "Software/Messaging/IOReturnPrintUtil.h"

#include <cstdio>

namespace {

// Expects the top 6 bits left in place, not shifted down, so the case labels are multiples of
// 0x04000000. These strings carry their own line end, unlike those of the two lookups below; a new
// entry needs one too.
const char* SystemName(uint32_t system) {
    switch (system) {
        case 0x00000000: return "err_kern error: kernel\n";
        case 0x04000000: return "err_us error: user space library\n";
        case 0x08000000: return "err_server error: user space servers\n";
        case 0x0C000000: return "err_ipc error: old ipc\n";
        case 0x10000000: return "err_mach_ipc error\n";
        case 0x1C000000: return "err_dipc error: distributed ipc\n";
        case 0xE0000000: return "sys_iokit error\n";
        case 0xF8000000: return "err_local error: user defined\n";
        case 0xFC000000: return "err_ipc_compat error:mach-ipc compatibility\n";
        default: return nullptr;
    }
}

// The labels are the sub-system field still in place at bits 14 to 25, so they differ from the
// number printed for it: 0x4000 here is printed as 0x1, and 0x3FF8000 as 0xFFE.
const char* SubName(uint32_t sub) {
    switch (sub) {
        case 0x0: return "sub_iokit_common";
        case 0x4000: return "sub_iokit_usb";
        case 0x8000: return "sub_iokit_firewire";
        case 0x10000: return "sub_iokit_block_storage";
        case 0x14000: return "sub_iokit_graphics";
        case 0x18000: return "sub_iokit_networking";
        case 0x20000: return "sub_iokit_bluetooth";
        case 0x24000: return "sub_iokit_pmu";
        case 0x28000: return "sub_iokit_acpi";
        case 0x2C000: return "sub_iokit_smbus";
        case 0x30000: return "sub_iokit_ahci";
        case 0x34000: return "sub_iokit_powermanagement";
        case 0x3FF8000: return "sub_iokit_vendor_specific";
        case 0x3FFC000: return "sub_iokit_reserved";
        default: return nullptr;
    }
}

// Takes the low 14 bits alone. The gaps in the labels, such as 0x2CA and 0x2CB, fall to the
// default and give no name.
const char* CodeName(uint32_t low) {
    switch (low) {
        case 0x001: return "kIOReturnInvalid";
        case 0x2BC: return "kIOReturnError";
        case 0x2BD: return "kIOReturnNoMemory";
        case 0x2BE: return "kIOReturnNoResources";
        case 0x2BF: return "kIOReturnIPCError";
        case 0x2C0: return "kIOReturnNoDevice";
        case 0x2C1: return "kIOReturnNotPrivileged";
        case 0x2C2: return "kIOReturnBadArgument";
        case 0x2C3: return "kIOReturnLockedRead";
        case 0x2C4: return "kIOReturnLockedWrite";
        case 0x2C5: return "kIOReturnExclusiveAccess";
        case 0x2C6: return "kIOReturnBadMessageID";
        case 0x2C7: return "kIOReturnUnsupported";
        case 0x2C8: return "kIOReturnVMError";
        case 0x2C9: return "kIOReturnInternalError";
        case 0x2CC: return "kIOReturnCannotLock";
        case 0x2CD: return "kIOReturnNotOpen";
        case 0x2CE: return "kIOReturnNotReadable";
        case 0x2CF: return "kIOReturnNotWritable";
        case 0x2D0: return "kIOReturnNotAligned";
        case 0x2D1: return "kIOReturnBadMedia";
        case 0x2D2: return "kIOReturnStillOpen";
        case 0x2D3: return "kIOReturnRLDError";
        case 0x2D4: return "kIOReturnDMAError";
        case 0x2D5: return "kIOReturnBusy";
        case 0x2D6: return "kIOReturnTimeout";
        case 0x2D7: return "kIOReturnOffline";
        case 0x2D8: return "kIOReturnNotReady";
        case 0x2D9: return "kIOReturnNotAttached";
        case 0x2DA: return "kIOReturnNoChannels";
        case 0x2DB: return "kIOReturnNoSpace";
        case 0x2DD: return "kIOReturnPortExists";
        case 0x2DE: return "kIOReturnCannotWire";
        case 0x2DF: return "kIOReturnNoInterrupt";
        case 0x2E0: return "kIOReturnNoFrames";
        case 0x2E1: return "kIOReturnMessageTooLarge";
        case 0x2E2: return "kIOReturnNotPermitted";
        case 0x2E5: return "kIOReturnUnformattedMedia";
        case 0x2E6: return "kIOReturnUnsupportedMode";
        case 0x2E7: return "kIOReturnUnderrun";
        case 0x2E8: return "kIOReturnOverrun";
        case 0x2E9: return "kIOReturnDeviceError";
        case 0x2EA: return "kIOReturnNoCompletion";
        case 0x2EB: return "kIOReturnAborted";
        case 0x2EC: return "kIOReturnNoBandwidth";
        case 0x2ED: return "kIOReturnNotResponding";
        case 0x2EE: return "kIOReturnIsoTooOld";
        case 0x2EF: return "kIOReturnIsoTooNew";
        case 0x2F0: return "kIOReturnNotFound";
        default: return nullptr;
    }
}

}  // namespace

void IOReturnPrintUtil(uint32_t code) {
    if (code == 0) return;
    // For 0xE00002BC the three numbers are 0x38, 0x0 and 0x2bc, and the names that follow are
    // sys_iokit error, sub_iokit_common and kIOReturnError. The lines go out in separate calls, so
    // output of other threads can fall between them.
    std::printf("System\t: 0x%x\n", code >> 26);
    std::printf("Sub\t: 0x%x\n", (code >> 14) & 0xFFF);
    std::printf("Code\t: 0x%x\n", code & 0x3FFF);
    // Each mask keeps its field in place to match the case labels. The three lookups are
    // independent: a sub-system or code name is printed even when the system is unknown.
    if (const char* s = SystemName(code & 0xFC000000)) std::printf("%s", s);
    if (const char* s = SubName(code & 0x03FFC000)) std::printf("%s\n", s);
    if (const char* s = CodeName(code & 0x3FFF)) std::printf("%s\n", s);
}
