// Statuses that belong to the link itself rather than to the audio layer, whose codes the daemon
// otherwise answers with.
#pragma once

#include <cstdint>

#include "platform/base/FourCC.h"

// The client's user may not control the units. The daemon answers a registration with it and then
// closes the link; when the seat passes to another user it also sends it, unasked, as the last
// message of each link whose user may no longer control them. A client link that receives a
// response with this status knows that the daemon refuses it (ClientBiDirConnection::WasRefused).
inline constexpr uint32_t kLinkStatusNotPermitted = zarn::fourcc("!usr");
