// The daemon's diagnostic lines: printed to standard output only while debug printing is on.
#pragma once

#include <cstdio>

#include "Software/Messaging/NameTables.h"

#define ORV_DEBUG(...)                                     \
    do {                                                   \
        if (g_fEnableDebugPrinting) std::printf(__VA_ARGS__); \
    } while (0)

// Status codes of the daemon's answers.
#include "platform/base/FourCC.h"
namespace orv {
inline constexpr unsigned kStatusOK = 0;
inline constexpr unsigned kWho = zarn::fourcc("who?");
inline constexpr unsigned kWhat = zarn::fourcc("what");
inline constexpr unsigned kNoDev = zarn::fourcc("!dev");
inline constexpr unsigned kBadSize = zarn::fourcc("!siz");
inline constexpr unsigned kNoObj = zarn::fourcc("!obj");
inline constexpr unsigned kNope = zarn::fourcc("nope");
inline constexpr unsigned kUnop = zarn::fourcc("unop");
}  // namespace orv
