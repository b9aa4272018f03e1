// A rotary knob on the unit's screen with a two-digit level readout, drawn through a draw queue.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "daemon/OLEDBitmap.h"
#include "daemon/OLEDBitmapSequence.h"

class OLEDBitmapResource;
class OLEDDrawQueue;

enum _eRotaryKnobResource : int32_t {
    kKnobBackground = 0,
    kKnobBackgroundGrouped = 1,
    kKnobSign1 = 2,
    kKnobSignOther = 3,
    kKnobDigits = 4,
    kKnobPositions = 5,
    kKnobOuterRing = 6,
};
enum _eControlRotaryKnobSign : uint32_t { kKnobNoSign = 0 };

class OLEDControlRotaryKnob {
public:
    OLEDControlRotaryKnob();
    ~OLEDControlRotaryKnob();
    OLEDControlRotaryKnob(const OLEDControlRotaryKnob&) = delete;
    OLEDControlRotaryKnob& operator=(const OLEDControlRotaryKnob&) = delete;

    // Fill the resource table with SetBitmap first: Init reads the three sequences.
    void Init(OLEDDrawQueue* queue, OLEDBitmapResource* resource);
    void SetBitmap(_eRotaryKnobResource which, uint32_t id);
    void SetScreenPosition(uint32_t x, uint32_t y) { m_X = x, m_Y = y; }
    void SetRange(uint32_t min, uint32_t max, uint32_t sign) { m_Min = min, m_Max = max, m_Sign = sign; }
    void SetOuterRange(uint32_t min, uint32_t max) { m_OuterMin = min, m_OuterMax = max; }
    void SetBackground(bool on) { m_Background = on; }
    void SetLevelTextPosition(uint32_t x, uint32_t y) { m_TextX = x, m_TextY = y; }
    void SetKnobGropPair(bool grouped) { m_Grouped = grouped; }
    void SetOuterValue(uint32_t v) { m_OuterValue = v; }
    void SetValue(uint32_t v) { m_Value = v; }
    void Draw();
    void Erase();

    // Frame index of `value` in a range a..b (descending when a > b) of `frames` frames; the value
    // is clamped into the range.
    static uint32_t CalculateSequenceIndex(uint32_t& value, uint32_t a, uint32_t b, uint32_t frames);

    uint32_t currentFrame() const { return m_Frame; }
    OLEDBitmap* workBitmap() const { return m_Work.get(); }

private:
    _OLEDBitmapData* bitmap(_eRotaryKnobResource which) const;

    OLEDDrawQueue* m_Queue = nullptr;
    OLEDBitmapResource* m_Resource = nullptr;
    uint32_t m_X = 0, m_Y = 0;
    bool m_Background = true;
    uint32_t m_Min = 0, m_Max = 0, m_Value = 0, m_Sign = 0;
    uint32_t m_OuterMin = 0, m_OuterMax = 0, m_OuterValue = 0;
    bool m_Grouped = false;
    uint32_t m_TextX = 32, m_TextY = 28;
    uint32_t m_Frame = 0;
    std::array<uint32_t, 7> m_IDs{};
    std::unique_ptr<OLEDBitmap> m_Work;
    std::unique_ptr<OLEDBitmapSequence> m_Positions, m_Outer, m_Digits;
};
