// Turns drawing requests into the unit's screen commands, one USB request per step.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "daemon/OLEDBitmap.h"

class OLEDBitmapResource;
class XMOSUSB;

// Used from one thread: the one that queues and calls SendNextMessage.
class OLEDDrawQueue {
public:
    static constexpr uint32_t kChunkBytes = 64;

    OLEDDrawQueue(int selector, OLEDBitmapResource* resource);
    ~OLEDDrawQueue();
    OLEDDrawQueue(const OLEDDrawQueue&) = delete;
    OLEDDrawQueue& operator=(const OLEDDrawQueue&) = delete;

    // False without a resource or for an unknown ID. The record's pixels are read when sent.
    bool DrawBitmap(uint32_t id, uint32_t x, uint32_t y);
    bool DrawBitmap(_OLEDBitmapData* data, uint32_t x, uint32_t y);
    bool DrawBitmap(OLEDBitmap* bitmap, uint32_t x, uint32_t y);
    void FillScreen(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint16_t colour);
    [[nodiscard]] bool HasMessage() const { return m_InProgress || !m_Queue.empty(); }
    // Issues at most one screen command; false when there was nothing to do.
    [[nodiscard]] bool SendNextMessage(XMOSUSB* usb);
    void Clear();

    struct DrawElement {
        uint32_t kind = 0;  // 0 bitmap, 1 fill
        _OLEDBitmapData* data = nullptr;
        uint32_t x = 0, y = 0, width = 0, height = 0;
        uint16_t colour = 0;
    };

private:
    void endTransfer();

    std::deque<std::unique_ptr<DrawElement>> m_Queue;
    bool m_InProgress = false;
    int m_Selector;
    uint32_t m_BytesSent = 0;
    OLEDBitmap* m_Current = nullptr;
    bool m_CurrentOwned = false;
    uint32_t m_X = 0, m_Y = 0;
    OLEDBitmapResource* m_Resource;
};
