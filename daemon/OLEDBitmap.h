// Bitmaps for the unit's screen: the plain records their owner fills, and a 16-bit-per-pixel
// bitmap with a blitter.
#pragma once

#include <cstdint>

// Pixels row after row, 2 bytes each, in the byte order sent to the unit; both bytes 0 is
// transparent for transparent drawing.
struct _OLEDBitmapData {
    uint32_t reserved;
    uint32_t width;
    uint32_t height;
    uint32_t length;  // width * height * 2
    uint8_t* pixels;
};

struct _OLEDBitmapSequenceData {
    uint32_t count;
    _OLEDBitmapData* frames;
};

enum _eOLEDBitmapDrawType : int32_t { kOLEDDrawOpaque = 0, kOLEDDrawTransparent = 1 };

class OLEDBitmap {
public:
    // Wraps a record it does not own.
    explicit OLEDBitmap(_OLEDBitmapData* data);
    // A cleared bitmap of its own.
    OLEDBitmap(uint32_t width, uint32_t height);
    ~OLEDBitmap();
    OLEDBitmap(const OLEDBitmap&) = delete;
    OLEDBitmap& operator=(const OLEDBitmap&) = delete;

    uint32_t getWidth() const { return m_Data ? m_Data->width : 0; }
    uint32_t getHeight() const { return m_Data ? m_Data->height : 0; }
    uint32_t getDataLength() const { return m_Data ? m_Data->length : 0; }
    uint8_t* getPixelData() const { return m_Data ? m_Data->pixels : nullptr; }
    _OLEDBitmapData* getBitmapData() const { return m_Data; }

    // Copies `source` to (x, y). The part of the source that falls outside this bitmap is left
    // out, as is everything when either record is inconsistent (pixels shorter than its size).
    void draw(const _OLEDBitmapData* source, uint32_t x, uint32_t y, _eOLEDBitmapDrawType type);

private:
    _OLEDBitmapData* m_Data;
    bool m_Owns;
};
