// Multi-state graphic control of the unit's screen.
#include "daemon/OLEDControlGraphic.h"

#include <algorithm>

#include "daemon/OLEDBitmapResource.h"
#include "daemon/OLEDDrawQueue.h"

// Maps values to bitmap IDs per state and turns the current pair into a queued bitmap or a fill.
// The setters only record and mark the graphic dirty; Draw looks up the record and queues it. The
// first bitmap given for a value stays. Unless the size is fixed, it grows to the largest bitmap
// added, which needs Init to have run before.
void OLEDControlGraphic::AddBitmap(uint32_t value, uint32_t bitmapID, _OLEDControlGraphicState state) {
    std::map<uint32_t, uint32_t>* map = state == kOLEDGraphicState1 ? &m_State1 : state == kOLEDGraphicState2 ? &m_State2 : nullptr;
    if (!map || !map->emplace(value, bitmapID).second) return;
    if (m_Fixed || !m_Resource) return;
    if (const _OLEDBitmapData* d = m_Resource->GetBitmapData(bitmapID)) {
        m_Width = std::max(m_Width, d->width);
        m_Height = std::max(m_Height, d->height);
    }
}

void OLEDControlGraphic::SetFixedScreenDimensions(uint32_t w, uint32_t h) {
    m_Fixed = true;
    m_Width = w;
    m_Height = h;
}

void OLEDControlGraphic::SetScreenPosition(uint32_t x, uint32_t y) {
    if (x != m_X || y != m_Y) m_Dirty = true;
    m_X = x;
    m_Y = y;
}

void OLEDControlGraphic::SetValue(uint32_t value) {
    // Compared with the value last drawn, not the one last set.
    if (value != m_LastValue) m_Dirty = true;
    m_Value = value;
}

void OLEDControlGraphic::SetState(_OLEDControlGraphicState state) {
    if (state != m_LastState) m_Dirty = true;
    m_State = state;
}

void OLEDControlGraphic::Draw(OLEDDrawQueue* queue) {
    if (m_State == kOLEDGraphicErased) {
        Erase(queue);
    } else if (m_State == kOLEDGraphicState1 || m_State == kOLEDGraphicState2) {
        const auto& map = m_State == kOLEDGraphicState1 ? m_State1 : m_State2;
        auto it = map.find(m_Value);
        // A value without a bitmap in this state queues nothing, while a listed ID without a
        // record erases the area.
        if (it != map.end()) {
            _OLEDBitmapData* d = m_Resource ? m_Resource->GetBitmapData(it->second) : nullptr;
            if (!d)
                Erase(queue);
            else if (queue)
                queue->DrawBitmap(d, m_X, m_Y);
        }
    }
    m_Dirty = false;
    m_LastValue = m_Value;
    m_LastState = m_State;
}

// With a zero width or height there is no area to fill.
void OLEDControlGraphic::Erase(OLEDDrawQueue* queue) {
    if (m_Width && m_Height && queue) queue->FillScreen(m_X, m_Y, m_Width, m_Height, 0);
}
