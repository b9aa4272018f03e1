/*
 * Runs each 32-bit word through the same byte step twice, once per byte order, so one pass yields
 * both checksums that the final check accepts.
 */
#include "Software/Messaging/CRC.h"

void CRC::Reset() {
    m_A = 0;
    m_B = 0;
}

unsigned int CRC::CalcCrc8(unsigned int crc, unsigned char byte) {
    const unsigned int nibbles[2] = {static_cast<unsigned int>(byte >> 4), static_cast<unsigned int>(byte & 0xF)};
    for (unsigned int nibble : nibbles) {
        // From crc 0, byte 0x01 gives 0x1021. Bits above 15 pile up unused, as only bits 12 to 15
        // feed t.
        const unsigned int t = ((crc >> 12) ^ nibble) & 0xF;
        crc = (crc << 4) ^ (t << 12) ^ (t << 5) ^ t;
    }
    return crc;
}

void CRC::Add(unsigned int word) {
    for (int shift = 24; shift >= 0; shift -= 8) m_A = CalcCrc8(m_A, static_cast<unsigned char>(word >> shift));
    for (int shift = 0; shift <= 24; shift += 8) m_B = CalcCrc8(m_B, static_cast<unsigned char>(word >> shift));
}

unsigned short CRC::GetCRC() const { return static_cast<unsigned short>(m_A & 0xFFFF); }

bool CRC::IsGood(unsigned short crc) const {
    return crc == static_cast<unsigned short>(m_A & 0xFFFF) || crc == static_cast<unsigned short>(m_B & 0xFFFF);
}
