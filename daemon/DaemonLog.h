// The daemon's diagnostic lines: printed to standard output only while debug printing is on.
#pragma once

#include <cstdio>

#include "Software/Messaging/NameTables.h"

#define ORV_DEBUG(...)                                     \
    do {                                                   \
        if (g_fEnableDebugPrinting) std::printf(__VA_ARGS__); \
    } while (0)
