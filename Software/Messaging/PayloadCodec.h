// Bounds-checked little helpers that write and read payload fields, converting byte order on read when asked.
#pragma once

#include <cstdint>
#include <cstring>

// Writes into a buffer it does not own. A write that does not fit returns false and changes
// neither the buffer nor the position.
class PayloadWriter {
public:
    PayloadWriter(char* buffer, uint64_t size) : m_Buffer(buffer), m_Size(size) {}
    // Fields go out in the host's byte order; it is the reader that swaps.
    [[nodiscard]] bool u32(uint32_t v) { return bytes(&v, 4); }
    [[nodiscard]] bool u8(uint8_t v) { return bytes(&v, 1); }
    [[nodiscard]] bool pad(uint32_t n) {
        if (!fits(n)) return false;
        std::memset(m_Buffer + m_At, 0, n);
        m_At += n;
        return true;
    }
    [[nodiscard]] bool bytes(const void* p, uint64_t n) {
        if (!fits(n)) return false;
        if (n) std::memcpy(m_Buffer + m_At, p, n);
        m_At += n;
        return true;
    }
    uint64_t used() const { return m_At; }

private:
    // m_At never passes m_Size, so the subtraction cannot wrap, while m_At + n could for a huge n.
    // With size 20 and position 16, n = 4 fits and n = 5 does not.
    bool fits(uint64_t n) const { return n <= m_Size - m_At; }
    char* m_Buffer;
    uint64_t m_Size;
    uint64_t m_At = 0;
};

class PayloadReader {
public:
    PayloadReader(const char* buffer, uint64_t size, bool swapped) : m_Buffer(buffer), m_Size(size), m_Swapped(swapped) {}
    [[nodiscard]] bool u32(uint32_t& v) {
        if (!fits(4)) return false;
        // memcpy is used because the position need not be aligned for a 32-bit read.
        std::memcpy(&v, m_Buffer + m_At, 4);
        if (m_Swapped) v = __builtin_bswap32(v);
        m_At += 4;
        return true;
    }
    [[nodiscard]] bool u8(uint8_t& v) {
        if (!fits(1)) return false;
        v = static_cast<uint8_t>(m_Buffer[m_At]);
        m_At += 1;
        return true;
    }
    [[nodiscard]] bool skip(uint64_t n) {
        if (!fits(n)) return false;
        m_At += n;
        return true;
    }
    // A pointer to the next n bytes, or null when fewer remain.
    const char* take(uint64_t n) {
        if (!fits(n)) return nullptr;
        // The pointer leads into the reader's own buffer, so it is good only as long as that
        // buffer; the bytes are not swapped.
        const char* p = m_Buffer + m_At;
        m_At += n;
        return p;
    }
    uint64_t remaining() const { return m_Size - m_At; }
    uint64_t used() const { return m_At; }

private:
    bool fits(uint64_t n) const { return n <= m_Size - m_At; }
    const char* m_Buffer;
    uint64_t m_Size;
    uint64_t m_At = 0;
    bool m_Swapped;
};
