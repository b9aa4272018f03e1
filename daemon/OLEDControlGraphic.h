// A multi-state graphic on the unit's screen: one bitmap per value in each of two states.
#pragma once

#include <cstdint>
#include <map>

// Keeps a bitmap ID per value for each of two states, with the position, the size and what was
// last drawn. Setters raise the dirty flag on a change, and Draw lowers it.
class OLEDBitmapResource;
class OLEDDrawQueue;

enum _OLEDControlGraphicState : int32_t { kOLEDGraphicErased = 0, kOLEDGraphicState1 = 1, kOLEDGraphicState2 = 2 };

class OLEDControlGraphic {
public:
    OLEDControlGraphic() = default;
    virtual ~OLEDControlGraphic() = default;
    OLEDControlGraphic(const OLEDControlGraphic&) = delete;
    OLEDControlGraphic& operator=(const OLEDControlGraphic&) = delete;

    virtual void Init(OLEDBitmapResource* resource) { m_Resource = resource; }
    virtual void AddBitmap(uint32_t value, uint32_t bitmapID, _OLEDControlGraphicState state);
    virtual void SetFixedScreenDimensions(uint32_t w, uint32_t h);
    virtual void SetScreenPosition(uint32_t x, uint32_t y);
    virtual void SetValue(uint32_t value);
    virtual void SetState(_OLEDControlGraphicState state);
    virtual void Draw(OLEDDrawQueue* queue);
    virtual void Erase(OLEDDrawQueue* queue);

    [[nodiscard]] bool dirty() const { return m_Dirty; }
    uint32_t width() const { return m_Width; }
    uint32_t height() const { return m_Height; }

private:
    OLEDBitmapResource* m_Resource = nullptr;
    uint32_t m_X = 0, m_Y = 0;
    uint32_t m_Width = 0, m_Height = 0;
    // Once set, AddBitmap leaves the size alone.
    bool m_Fixed = false;
    uint32_t m_Value = 0;
    _OLEDControlGraphicState m_State = kOLEDGraphicState1;
    // Starts true, so a graphic that was never drawn asks for its first draw.
    bool m_Dirty = true;
    uint32_t m_LastValue = 0;
    _OLEDControlGraphicState m_LastState = kOLEDGraphicState1;
    // Value to bitmap ID; the record itself is looked up at each draw.
    std::map<uint32_t, uint32_t> m_State1, m_State2;
};
