// The registry of the screen's bitmaps and frame sequences by ID (the caller's records, not owned).
#pragma once

#include <cstdint>
#include <map>

#include "daemon/OLEDBitmap.h"
#include "platform/cf/CF.h"

class OLEDBitmapResource {
public:
    // True when the ID was new; an existing ID keeps its first record.
    [[nodiscard]] bool AddBitmap(uint32_t id, _OLEDBitmapData& data) { return m_Bitmaps.emplace(id, &data).second; }
    [[nodiscard]] bool AddSequence(uint32_t id, _OLEDBitmapSequenceData& data) { return m_Sequences.emplace(id, &data).second; }
    _OLEDBitmapData* GetBitmapData(uint32_t id) const {
        auto it = m_Bitmaps.find(id);
        return it == m_Bitmaps.end() ? nullptr : it->second;
    }
    // Lookup by name is not provided.
    _OLEDBitmapData* GetBitmapData(CFStringRef) const { return nullptr; }
    _OLEDBitmapSequenceData* GetSequenceData(uint32_t id) const {
        auto it = m_Sequences.find(id);
        return it == m_Sequences.end() ? nullptr : it->second;
    }

private:
    std::map<uint32_t, _OLEDBitmapData*> m_Bitmaps;
    std::map<uint32_t, _OLEDBitmapSequenceData*> m_Sequences;
};
