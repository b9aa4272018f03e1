// 16-bit frame checksum (CRC-16 with polynomial 0x1021, nibble at a time) with two accumulators.
#pragma once

#include <cstdint>

class CRC {
public:
    CRC() = default;

    void Reset();
    // Feeds accumulator A the word's bytes from most to least significant, B the reverse.
    void Add(unsigned int word);
    // Low 16 bits of accumulator A.
    unsigned short GetCRC() const;
    // True when crc equals the low 16 bits of A or of B.
    bool IsGood(unsigned short crc) const;
    // The accumulator after one byte, high nibble first.
    static unsigned int CalcCrc8(unsigned int crc, unsigned char byte);

    unsigned int AccumulatorB() const { return m_B; }

private:
    unsigned int m_A = 0;
    unsigned int m_B = 0;
};
