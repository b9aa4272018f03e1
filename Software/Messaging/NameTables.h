// Name tables for diagnostics: a selector, status or constant printed as its constant name, a name looked up as its value, and the process-wide debug switch.
#pragma once

#include <atomic>
#include <cstdint>

#include "Software/Messaging/LinkExport.h"

// Process-wide; false at start. The diagnostic lines of the daemon, the link and the plug-in are
// printed only while it is set; the printers below do not look at it. Any thread may read it.
extern ZARN_LINK_EXPORT std::atomic<bool> g_fEnableDebugPrinting;

extern "C" {
ZARN_LINK_EXPORT void AudioPrintEnableDEBUGPRINTF(bool enable);
// One line on standard output: the constant's name, or
// "unknown property : dec:<signed> OSType:<four characters>". The label is not printed.
ZARN_LINK_EXPORT void printCoreAudioOrBrevantCstName(uint32_t code, const char* label);
ZARN_LINK_EXPORT void printCoreAudioOrBrevantError(int code);
// The named constant's value; -1 for a name the lookup does not know (exact, case-sensitive match).
ZARN_LINK_EXPORT int32_t PropertyNameToID(const char* name);
}

// The printer's name for a code, or null; for callers that format their own lines.
const char* CoreAudioOrBrevantCstName(uint32_t code);
