// The debug printing switch, until the link library provides it (its definition wins).
#include "daemon/DaemonLog.h"

__attribute__((weak)) bool g_fEnableDebugPrinting = false;
__attribute__((weak)) void AudioPrintEnableDEBUGPRINTF(bool enable) { g_fEnableDebugPrinting = enable; }
