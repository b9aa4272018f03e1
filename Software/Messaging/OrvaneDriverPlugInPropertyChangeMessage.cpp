/*
 * Builds, packs, unpacks and byte-swaps the body of a property-change notice. Each of the last
 * three handles the base class's part first and then this class's own fields. Packing and
 * unpacking use the same field order, so a change to one needs the same change in the other.
 */
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"

#include "Software/Messaging/PayloadCodec.h"

OrvaneDriverPlugInPropertyChangeMessage::OrvaneDriverPlugInPropertyChangeMessage()
    : OrvaneDriverPlugInMessage(kOrvaneMessagePropertyChange) {
    m_ClassCode = kClassPropertyChange;
}

OrvaneDriverPlugInPropertyChangeMessage::OrvaneDriverPlugInPropertyChangeMessage(unsigned int deviceId,
                                                                                 unsigned int selector,
                                                                                 unsigned int channel, bool isInput,
                                                                                 bool isStreamProperty)
    : OrvaneDriverPlugInPropertyChangeMessage() {
    m_DeviceID = deviceId;
    SetChange(selector, channel, isInput, isStreamProperty);
}

unsigned int OrvaneDriverPlugInPropertyChangeMessage::GetPackedSize() { return kBodySize; }

bool OrvaneDriverPlugInPropertyChangeMessage::PackFields(PayloadWriter& w) const {
    // Four 32-bit fields, one flag byte and three zero bytes make 4 * 4 + 1 + 3 = 20, which is
    // kBodySize. The chain stops at the first write that fails.
    return OrvaneDriverPlugInMessage::PackFields(w) && w.u32(m_DeviceID) && w.u32(m_Reserved2) && w.u32(m_Selector) &&
           w.u32(m_Channel) && w.u8(m_Flags) && w.pad(3);
}

bool OrvaneDriverPlugInPropertyChangeMessage::UnpackFields(PayloadReader& r) {
    // On a false return the fields read before the failing one have already been overwritten.
    return OrvaneDriverPlugInMessage::UnpackFields(r) && r.u32(m_DeviceID) && r.u32(m_Reserved2) &&
           r.u32(m_Selector) && r.u32(m_Channel) && r.u8(m_Flags) && r.skip(3);
}

void OrvaneDriverPlugInPropertyChangeMessage::ByteSwap() {
    OrvaneDriverPlugInMessage::ByteSwap();
    m_DeviceID = __builtin_bswap32(m_DeviceID);
    m_Reserved2 = __builtin_bswap32(m_Reserved2);
    m_Selector = __builtin_bswap32(m_Selector);
    // m_Flags is a single byte, so it has no order to swap.
    m_Channel = __builtin_bswap32(m_Channel);
}
