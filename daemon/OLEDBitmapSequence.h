// A sequence of frames (an animation, knob positions, digits 0-9) over a record it does not own.
#pragma once

#include "daemon/OLEDBitmap.h"

class OLEDBitmapSequence {
public:
    explicit OLEDBitmapSequence(_OLEDBitmapSequenceData* data) : m_Data(data) {}
    uint32_t GetLength() const { return m_Data && m_Data->frames ? m_Data->count : 0; }
    // Frame i, or null past the end or without data.
    _OLEDBitmapData* GetBitmapData(uint32_t i) const { return i < GetLength() ? &m_Data->frames[i] : nullptr; }

private:
    _OLEDBitmapSequenceData* m_Data;
};
