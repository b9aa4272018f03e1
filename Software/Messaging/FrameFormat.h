// Frame constants and the two frame checksums shared by the send and receive halves of the link.
#pragma once

#include <cstdint>

#include "Software/Messaging/CRC.h"

namespace FrameFormat {

constexpr uint32_t kMagicPlain = 0x42564C4B;        // frame without CRCs
constexpr uint32_t kMagicCRC = 0x42564C43;          // frame with CRCs
constexpr uint32_t kMagicPlainSwapped = 0x4B4C5642;  // sender of the other byte order
constexpr uint32_t kMagicCRCSwapped = 0x434C5642;
constexpr uint32_t kMaxFrameBytes = 4096;
constexpr uint32_t kPlainHeaderBytes = 8;
constexpr uint32_t kCRCHeaderBytes = 10;
constexpr uint32_t kMaxPayloadPlain = kMaxFrameBytes - 8;   // 4088
constexpr uint32_t kMaxPayloadCRC = kMaxFrameBytes - 12;    // 4084

// Checksum state over the decoded magic and length (the magic fed is always the CRC magic).
CRC HeaderCRC(uint32_t length);
// Checksum state over a payload: whole 4-byte groups in host order, then a sign-widened tail word.
CRC PayloadCRC(const void* payload, uint32_t length);

}  // namespace FrameFormat
