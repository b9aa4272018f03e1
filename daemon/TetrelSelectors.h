// Selector codes the four-channel controller answers, and the byte packing of its replies.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/DaemonStatus.h"
#include "platform/base/FourCC.h"

namespace tetrel {

using zarn::fourcc;

// Core Audio selectors
inline constexpr uint32_t kVolm = fourcc("volm"), kVold = fourcc("vold"), kVdbRange = fourcc("vdb#"),
                          kMute = fourcc("mute"), kLnam = fourcc("lnam"), kChnm = fourcc("chnm"),
                          kLchn = fourcc("lchn"), kPhan = fourcc("phan"), kPhsi = fourcc("phsi");
// Inputs
inline constexpr uint32_t kREph = fourcc("REph"), kREre = fourcc("REre"), kREmg = fourcc("REmg"),
                          kREgr = fourcc("REgr"), kREgp = fourcc("REgp"), kREsl = fourcc("REsl"),
                          kRErl = fourcc("RErl");
// Outputs and front panel
inline constexpr uint32_t kREmo = fourcc("REmo"), kREl3 = fourcc("REl3"), kREl1 = fourcc("REl1"),
                          kREm3 = fourcc("REm3"), kREm4 = fourcc("REm4"), kREm5 = fourcc("REm5"),
                          kREm1 = fourcc("REm1"), kREm6 = fourcc("REm6"), kREm7 = fourcc("REm7"),
                          kREog = fourcc("REog"), kRELC = fourcc("RELC"), kRELD = fourcc("RELD"),
                          kREE1 = fourcc("REE1"), kREE2 = fourcc("REE2"), kREL8 = fourcc("REL8"),
                          kREL9 = fourcc("REL9"), kRELA = fourcc("RELA"), kREGE = fourcc("REGE"),
                          kREbb = fourcc("REbb"), kREs5 = fourcc("REs5"), kREs6 = fourcc("REs6"),
                          kREtr = fourcc("REtr"), kREtv = fourcc("REtv"), kREpx = fourcc("REpx"),
                          kRErs = fourcc("RErs"), kREsA = fourcc("REsA"), kREt1 = fourcc("REt1"),
                          kREt2 = fourcc("REt2"), kREoc = fourcc("REoc"), kREpc = fourcc("REpc"),
                          kRESP = fourcc("RESP"), kRERP = fourcc("RERP");
// Mixers
inline constexpr uint32_t kREMl = fourcc("REMl"), kREMm = fourcc("REMm"), kREMs = fourcc("REMs"),
                          kREMp = fourcc("REMp"), kRECL = fourcc("RECL"), kREML = fourcc("REML"),
                          kREsR = fourcc("REsR");
// Lists and names
inline constexpr uint32_t kRErM = fourcc("RErM"), kRErN = fourcc("RErN"), kREgQ = fourcc("REgQ"),
                          kREgR = fourcc("REgR"), kREsM = fourcc("REsM"), kREsN = fourcc("REsN"),
                          kREoh = fourcc("REoh"), kREoj = fourcc("REoj"), kREos = fourcc("REos"),
                          kREon = fourcc("REon"), kREsS = fourcc("REsS"), kREsT = fourcc("REsT"),
                          kREmI = fourcc("REmI"), kREsi = fourcc("REsi");
// Meters
inline constexpr uint32_t kREMM = fourcc("REMM"), kREMP = fourcc("REMP"), kREsm = fourcc("REsm"),
                          kREmP = fourcc("REmP");
// Notices only
inline constexpr uint32_t kVdbNotice = fourcc("vdb#");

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
