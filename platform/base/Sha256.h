// SHA-256 (FIPS 180-4) of bytes in memory, whole or in pieces, and its hexadecimal form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;

    Sha256();
    // Adds bytes to the message; any length, in any number of pieces.
    void update(const void* data, size_t length);
    // The digest of everything added; the object starts a new message afterwards.
    Digest finish();

    static Digest of(const void* data, size_t length);
    // 64 lower-case hexadecimal digits.
    static std::string hex(const Digest& digest);
    // 64 hexadecimal digits of either case, nothing else; nullopt otherwise.
    static std::optional<Digest> parseHex(std::string_view text);

private:
    void reset();
    void block(const uint8_t* p);

    std::array<uint32_t, 8> m_State{};
    std::array<uint8_t, 64> m_Buffer{};
    size_t m_Buffered = 0;
    uint64_t m_Length = 0;  // bytes added so far
};

}  // namespace zarn
