#include "Software/Messaging/FrameFormat.h"

#include <cstring>

namespace FrameFormat {

CRC HeaderCRC(uint32_t length) {
    CRC crc;
    crc.Add(kMagicCRC);
    crc.Add(length);
    return crc;
}

CRC PayloadCRC(const void* payload, uint32_t length) {
    CRC crc;
    const auto* bytes = static_cast<const unsigned char*>(payload);
    uint32_t whole = length / 4 * 4;
    for (uint32_t i = 0; i < whole; i += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + i, 4);
        crc.Add(word);
    }
    if (whole < length) {
        // Each tail byte is widened with its sign before the shift, so a high byte also fills
        // the bits above it; peers compute the tail word this way.
        auto widened = [](unsigned char b) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b))); };
        uint32_t tail = 0;
        const int shifts[3] = {24, 16, 8};
        for (uint32_t i = whole, k = 0; i < length; ++i, ++k) tail |= widened(bytes[i]) << shifts[k];
        crc.Add(tail);
    }
    return crc;
}

}  // namespace FrameFormat
