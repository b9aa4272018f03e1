// Builds frames byte by byte for the link's tests and fuzz seeds, independently of the sender.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Software/Messaging/FrameFormat.h"
#include "Software/Messaging/NameTables.h"

namespace frametest {

// Debug printing on for one scope (the link's diagnostic lines are printed only then).
class DebugPrinting {
public:
    explicit DebugPrinting(bool on) : m_Was(g_fEnableDebugPrinting.exchange(on)) {}
    ~DebugPrinting() { g_fEnableDebugPrinting = m_Was; }
    DebugPrinting(const DebugPrinting&) = delete;
    DebugPrinting& operator=(const DebugPrinting&) = delete;

private:
    const bool m_Was;
};

inline void putU32(std::vector<uint8_t>& out, uint32_t v, bool swapped) {
    if (swapped) v = __builtin_bswap32(v);
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}
inline void putU16(std::vector<uint8_t>& out, uint16_t v, bool swapped) {
    if (swapped) v = __builtin_bswap16(v);
    uint8_t b[2];
    std::memcpy(b, &v, 2);
    out.insert(out.end(), b, b + 2);
}

// A frame around payload; `swapped` writes magic, length and CRCs as a sender of the other order would.
inline std::vector<uint8_t> frame(const std::vector<uint8_t>& payload, bool withCRC = false, bool swapped = false,
                                  uint32_t lengthOverride = UINT32_MAX) {
    std::vector<uint8_t> out;
    const uint32_t length = lengthOverride == UINT32_MAX ? static_cast<uint32_t>(payload.size()) : lengthOverride;
    putU32(out, withCRC ? FrameFormat::kMagicCRC : FrameFormat::kMagicPlain, swapped);
    putU32(out, length, swapped);
    if (withCRC) putU16(out, FrameFormat::HeaderCRC(length).GetCRC(), swapped);
    out.insert(out.end(), payload.begin(), payload.end());
    if (withCRC) putU16(out, FrameFormat::PayloadCRC(payload.data(), static_cast<uint32_t>(payload.size())).GetCRC(), swapped);
    return out;
}

inline std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace frametest
