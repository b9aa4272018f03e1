// Rotary knob control of the unit's screen.
#include "daemon/OLEDControlRotaryKnob.h"

#include <algorithm>

#include "daemon/OLEDBitmapResource.h"
#include "daemon/OLEDDrawQueue.h"

// Composes a knob picture in one work bitmap and queues it as a whole. Init wraps the frame
// sequences and sizes the work bitmap; Draw then picks frames from the values, layers background,
// rings and digits, and hands the result to the queue. Before Init, Draw does nothing.
OLEDControlRotaryKnob::OLEDControlRotaryKnob() = default;
OLEDControlRotaryKnob::~OLEDControlRotaryKnob() = default;

void OLEDControlRotaryKnob::SetBitmap(_eRotaryKnobResource which, uint32_t id) {
    if (which >= 0 && size_t(which) < m_IDs.size()) m_IDs[size_t(which)] = id;
}

_OLEDBitmapData* OLEDControlRotaryKnob::bitmap(_eRotaryKnobResource which) const {
    return m_Resource ? m_Resource->GetBitmapData(m_IDs[size_t(which)]) : nullptr;
}

void OLEDControlRotaryKnob::Init(OLEDDrawQueue* queue, OLEDBitmapResource* resource) {
    m_Queue = queue;
    m_Resource = resource;
    // A missing sequence still gets a wrapper, of length zero, so Draw needs no null checks on
    // them.
    auto sequence = [&](_eRotaryKnobResource which) {
        return std::make_unique<OLEDBitmapSequence>(resource ? resource->GetSequenceData(m_IDs[size_t(which)])
                                                             : nullptr);
    };
    m_Positions = sequence(kKnobPositions);
    m_Outer = sequence(kKnobOuterRing);
    m_Digits = sequence(kKnobDigits);
    uint32_t w = 0, h = 0;
    for (uint32_t i = 0; i < m_Positions->GetLength(); ++i) {
        const _OLEDBitmapData* f = m_Positions->GetBitmapData(i);
        w = std::max(w, f->width);
        h = std::max(h, f->height);
    }
    // As large as the largest position frame; whatever reaches beyond that is cut off by the
    // blitter.
    m_Work = std::make_unique<OLEDBitmap>(w, h);
}

uint32_t OLEDControlRotaryKnob::CalculateSequenceIndex(uint32_t& value, uint32_t a, uint32_t b, uint32_t frames) {
    if (frames == 0) return 0;
    uint64_t span, position;
    // The span counts both ends in 64 bits, since b + 1 would wrap to 0 at the 32-bit maximum.
    if (a <= b) {
        value = std::clamp(value, a, b);
        span = uint64_t(b) + 1 - a;
        position = uint64_t(value) - a;
    } else {
        value = std::clamp(value, b, a);
        span = uint64_t(a) + 1 - b;
        position = uint64_t(a) + 1 - value;
    }
    const uint32_t index = uint32_t((uint64_t(frames) - 1) * position / span);
    // The division alone can miss the last frame: for 0..100 with 11 frames, value 100 gives 10 *
    // 100 / 101 = 9, and this makes it 10. A range of one value stays at frame 0.
    if (value == b && value != a) return frames - 1;
    return index;
}

void OLEDControlRotaryKnob::Draw() {
    if (!m_Queue || !m_Work) return;
    uint32_t outerFrame = 0;
    if (m_Grouped) outerFrame = CalculateSequenceIndex(m_OuterValue, m_OuterMin, m_OuterMax, m_Outer->GetLength());
    // Clamps m_Value in place when there are frames, so it has to come before the digits are taken
    // from it.
    m_Frame = CalculateSequenceIndex(m_Value, m_Min, m_Max, m_Positions->GetLength());

    // Drawn opaque and first, to cover the previous picture in the reused bitmap.
    m_Work->draw(bitmap(m_Background && m_Grouped ? kKnobBackgroundGrouped : kKnobBackground), 0, 0, kOLEDDrawOpaque);
    if (m_Grouped) m_Work->draw(m_Outer->GetBitmapData(outerFrame), 0, 0, kOLEDDrawTransparent);
    m_Work->draw(m_Positions->GetBitmapData(m_Frame), 0, 0, kOLEDDrawTransparent);

    const uint32_t tens = (m_Value / 10) % 10, ones = m_Value % 10;
    const _OLEDBitmapData* sign = nullptr;
    if (m_Sign != 0 && m_Value != 0) sign = bitmap(m_Sign == 1 ? kKnobSign1 : kKnobSignOther);
    const _OLEDBitmapData* tensBitmap = tens != 0 ? m_Digits->GetBitmapData(tens) : nullptr;
    const _OLEDBitmapData* onesBitmap = m_Digits->GetBitmapData(ones);
    uint32_t total = 0;
    if (sign) total += sign->width;
    if (tensBitmap) total += tensBitmap->width + 1;
    if (onesBitmap) total += onesBitmap->width;
    // Centres the text on m_TextX: two digits 8 wide total 17, so 32 becomes 24. Where half the
    // text would not fit, it starts at m_TextX, as the subtraction would wrap.
    uint32_t x = m_TextX >= total / 2 ? m_TextX - total / 2 : m_TextX;
    for (const _OLEDBitmapData* part : {sign, tensBitmap, onesBitmap}) {
        if (!part) continue;
        m_Work->draw(part, x, m_TextY, kOLEDDrawTransparent);
        x += part->width + 1;
    }
    // The queue reads the pixels when it sends them, so the work bitmap must outlive the transfer.
    m_Queue->DrawBitmap(m_Work.get(), m_X, m_Y);
}

void OLEDControlRotaryKnob::Erase() {
    if (!m_Queue) return;
    if (const _OLEDBitmapData* bg = bitmap(kKnobBackground)) m_Queue->FillScreen(m_X, m_Y, bg->width, bg->height, 0);
}
