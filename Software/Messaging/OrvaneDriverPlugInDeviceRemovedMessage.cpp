/*
 * Packs and reads a notice whose whole body is one device id, placed after the base header. The id
 * is the one field that this class adds to the base byte swap.
 */
#include "Software/Messaging/OrvaneDriverPlugInDeviceRemovedMessage.h"

#include "Software/Messaging/PayloadCodec.h"

OrvaneDriverPlugInDeviceRemovedMessage::OrvaneDriverPlugInDeviceRemovedMessage()
    : OrvaneDriverPlugInMessage(kOrvaneMessageDeviceRemoved) {
    // Must agree with identifier 10, or OrvaneMessageClassMatchesIdentifier refuses the object.
    m_ClassCode = kClassDeviceRemoved;
}

unsigned int OrvaneDriverPlugInDeviceRemovedMessage::GetPackedSize() { return kBodySize; }

bool OrvaneDriverPlugInDeviceRemovedMessage::PackFields(PayloadWriter& w) const {
    return OrvaneDriverPlugInMessage::PackFields(w) && w.u32(m_DeviceID);
}

bool OrvaneDriverPlugInDeviceRemovedMessage::UnpackFields(PayloadReader& r) {
    return OrvaneDriverPlugInMessage::UnpackFields(r) && r.u32(m_DeviceID);
}

void OrvaneDriverPlugInDeviceRemovedMessage::ByteSwap() {
    OrvaneDriverPlugInMessage::ByteSwap();
    m_DeviceID = __builtin_bswap32(m_DeviceID);
}
