// What the four-channel controller answers with: its statuses, its name, and the byte packing of its replies.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonStatus.h"
#include "platform/base/CoreAudioTypes.h"

namespace tetrel {

// Statuses: the daemon's (orv), defined once by the audio hardware layer.
using orv::kBadSize;
using orv::kNoObj;
using orv::kNope;
using orv::kUnop;
using orv::kWhat;
using orv::kWho;

inline constexpr uint32_t kRoutedNameBit = 0x100000;
inline constexpr uint32_t kMasterBit = 0x2000;
inline constexpr uint32_t kReturnBit = 0x1000;

inline constexpr const char* kDeviceName = "Tesmor | Tetrel";

// Reply building (host byte order).
class Bytes {
public:
    Bytes& u32(uint32_t v) { return raw(&v, 4); }
    Bytes& u64(uint64_t v) { return raw(&v, 8); }
    Bytes& f32(float v) { return raw(&v, 4); }
    Bytes& f64(double v) { return raw(&v, 8); }
    Bytes& u8(uint8_t v) { return raw(&v, 1); }
    Bytes& text(std::string_view s) {
        raw(s.data(), s.size());
        return u8(0);
    }
    Bytes& raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_Data.insert(m_Data.end(), b, b + n);
        return *this;
    }
    std::vector<uint8_t> take() { return std::move(m_Data); }

private:
    std::vector<uint8_t> m_Data;
};

// Reads a value from the start of a blob; false when the blob is shorter than the value.
template <typename T>
[[nodiscard]] bool readValue(const uint8_t* p, uint64_t size, T* out) {
    if (!p || size < sizeof(T)) return false;
    std::memcpy(out, p, sizeof(T));
    return true;
}

// A C string bounded by the blob: false when the blob holds no NUL.
[[nodiscard]] inline bool readCString(const uint8_t* p, uint64_t size, std::string* out) {
    if (!p || size == 0) return false;
    const void* nul = std::memchr(p, 0, size_t(size));
    if (!nul) return false;
    out->assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p);
    return true;
}

// Level in dB of a 14-bit meter word (bit 14, the over flag, is not part of the level), rounded to
// one decimal; minus infinity at or below 64.
inline float MeterWordToDB(uint16_t word) {
    const uint16_t level = word & 0x3FFF;
    if (level <= 64) return -INFINITY;
    double db = 20.0 * std::log10(double(level) / 16383.0);
    return float(std::round(db * 10.0) / 10.0);
}

}  // namespace tetrel
