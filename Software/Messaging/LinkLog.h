// The link's diagnostic lines: printed to standard output only while debug printing is on, so that
// the link (and the processes that carry it) stays silent unless asked to talk.
#pragma once

#include <cstdio>

#include "Software/Messaging/NameTables.h"

#define LINK_DEBUG(...)                                            \
    do {                                                           \
        if (g_fEnableDebugPrinting.load(std::memory_order_relaxed)) \
            std::printf(__VA_ARGS__);                              \
    } while (0)
