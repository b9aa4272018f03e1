// 16-bit-per-pixel bitmaps for the unit's screen.
#include "daemon/OLEDBitmap.h"

#include <algorithm>
#include <cstring>

namespace {

// Widening to 64 bits before multiplying stops a 65536 x 65536 bitmap from wrapping to 0 bytes and
// passing. Spare bytes in length are allowed.
bool consistent(const _OLEDBitmapData* d) {
    return d && d->pixels && uint64_t(d->width) * d->height * 2 <= d->length;
}

}  // namespace

// Borrows the caller's data without copying it, so it must outlive this object; the destructor
// leaves it alone.
OLEDBitmap::OLEDBitmap(_OLEDBitmapData* data) : m_Data(data), m_Owns(false) {}

OLEDBitmap::OLEDBitmap(uint32_t width, uint32_t height) : m_Data(new _OLEDBitmapData{}), m_Owns(true) {
    const uint64_t length = uint64_t(width) * height * 2;
    m_Data->width = width;
    m_Data->height = height;
    m_Data->length = uint32_t(length);
    m_Data->pixels = new uint8_t[length]();
}

OLEDBitmap::~OLEDBitmap() {
    if (m_Owns) {
        delete[] m_Data->pixels;
        delete m_Data;
    }
}

void OLEDBitmap::draw(const _OLEDBitmapData* source, uint32_t x, uint32_t y, _eOLEDBitmapDrawType type) {
    if (!consistent(source) || !consistent(m_Data)) return;
    if (x >= m_Data->width || y >= m_Data->height) return;
    // Clips at the right edge: 20 columns drawn at x = 120 on a width of 128 leave 8. The check
    // above keeps the subtraction from wrapping.
    const uint32_t cols = std::min(source->width, m_Data->width - x);
    const uint32_t rows = std::min(source->height, m_Data->height - y);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            const uint8_t* s = source->pixels + (uint64_t(r) * source->width + c) * 2;
            // Only a pixel with both bytes zero is see-through; one zero byte still copies.
            if (type == kOLEDDrawTransparent && s[0] == 0 && s[1] == 0) continue;
            uint8_t* d = m_Data->pixels + (uint64_t(y + r) * m_Data->width + x + c) * 2;
            d[0] = s[0];
            d[1] = s[1];
        }
    }
}
