// Draw queue of the unit's screen.
#include "daemon/OLEDDrawQueue.h"

#include <algorithm>

#include "daemon/OLEDBitmapResource.h"
#include "daemon/usb/XMOSUSB.h"

// Queues bitmaps and fills in order and works them off step by step as SendNextMessage is called.
// A fill goes out in one step; a bitmap is first made current, then sent in chunks over later
// calls, and the next element waits until it has ended. Elements keep pointers to bitmap records,
// which must stay valid until sent or cleared.
OLEDDrawQueue::OLEDDrawQueue(int selector, OLEDBitmapResource* resource) : m_Selector(selector), m_Resource(resource) {}

OLEDDrawQueue::~OLEDDrawQueue() { Clear(); }

bool OLEDDrawQueue::DrawBitmap(uint32_t id, uint32_t x, uint32_t y) {
    if (!m_Resource) return false;
    _OLEDBitmapData* data = m_Resource->GetBitmapData(id);
    if (!data) return false;
    return DrawBitmap(data, x, y);
}

bool OLEDDrawQueue::DrawBitmap(_OLEDBitmapData* data, uint32_t x, uint32_t y) {
    auto e = std::make_unique<DrawElement>();
    e->kind = 0;
    e->data = data;
    e->x = x;
    e->y = y;
    m_Queue.push_back(std::move(e));
    return true;
}

bool OLEDDrawQueue::DrawBitmap(OLEDBitmap* bitmap, uint32_t x, uint32_t y) {
    if (bitmap) DrawBitmap(bitmap->getBitmapData(), x, y);
    return true;
}

void OLEDDrawQueue::FillScreen(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint16_t colour) {
    auto e = std::make_unique<DrawElement>();
    e->kind = 1;
    e->x = x;
    e->y = y;
    e->width = width;
    e->height = height;
    e->colour = colour;
    m_Queue.push_back(std::move(e));
}

void OLEDDrawQueue::endTransfer() {
    m_InProgress = false;
    // Deletes the wrapper only; the record and its pixels belong to whoever queued them.
    if (m_CurrentOwned) delete m_Current;
    m_Current = nullptr;
    m_CurrentOwned = false;
}

bool OLEDDrawQueue::SendNextMessage(XMOSUSB* usb) {
    if (m_InProgress) {
        const uint32_t length = m_Current ? m_Current->getDataLength() : 0;
        const uint8_t* pixels = m_Current ? m_Current->getPixelData() : nullptr;
        // A bitmap without pixels ends here, so it cannot block the elements behind it.
        if (!pixels || m_BytesSent >= length) {
            endTransfer();
            return true;
        }
        // A bitmap of 150 bytes goes as 64, 64 and 22, which with the step that made it current
        // takes four calls.
        const uint32_t chunk = std::min(length - m_BytesSent, kChunkBytes);
        if (usb) {
            // The first chunk carries position and size; later ones carry only pixels.
            if (m_BytesSent == 0)
                (void)usb->SendScreenDataStart(unsigned(m_Selector), m_X, m_Y, m_Current->getWidth(),
                                               m_Current->getHeight(), chunk, pixels);
            else
                (void)usb->SendScreenData(unsigned(m_Selector), chunk, pixels + m_BytesSent);
        }
        // Counted even without a USB object, so the queue still drains.
        m_BytesSent += chunk;
        if (m_BytesSent >= length) endTransfer();
        return true;
    }
    if (m_Queue.empty()) return false;
    std::unique_ptr<DrawElement> e = std::move(m_Queue.front());
    m_Queue.pop_front();
    if (e->kind == 1) {
        if (usb) (void)usb->SendScreenFill(unsigned(m_Selector), e->x, e->y, e->width, e->height, e->colour);
    } else {
        m_Current = new OLEDBitmap(e->data);
        m_CurrentOwned = true;
        m_BytesSent = 0;
        // Copied because the element is destroyed on return, while the first chunk needs the
        // position on the next call.
        m_X = e->x;
        m_Y = e->y;
        m_InProgress = true;
    }
    return true;
}

void OLEDDrawQueue::Clear() {
    if (m_InProgress) endTransfer();
    m_Queue.clear();
}
