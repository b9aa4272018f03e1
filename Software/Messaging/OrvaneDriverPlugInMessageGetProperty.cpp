/*
 * Builds, packs and reads the request for a property, and derives the property-info request from
 * it. The body is six u32 fields, a direction byte with padding, and then the qualifier bytes.
 * PackFields and UnpackFields must list the fields in the same order. The qualifier is an owned
 * copy whose size field has to match it, as both size methods and PackFields go by that number.
 */
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"

#include <utility>

#include "Software/Messaging/PayloadCodec.h"

OrvaneDriverPlugInMessageGetProperty::OrvaneDriverPlugInMessageGetProperty()
    : OrvaneDriverPlugInMessage(kOrvaneMessageGetProperty) {
    // Shared by identifiers 5 and 7, both of which the class check pairs with this code.
    m_ClassCode = kClassGetProperty;
}

OrvaneDriverPlugInMessageGetProperty::OrvaneDriverPlugInMessageGetProperty(unsigned int deviceId, unsigned int selector,
                                                                           unsigned int element, bool isInput,
                                                                           unsigned int dataSize, const void* qualifier,
                                                                           unsigned int qualifierSize,
                                                                           unsigned int objectId)
    : OrvaneDriverPlugInMessageGetProperty() {
    m_DeviceID = deviceId;
    m_ObjectID = objectId;
    m_Selector = selector;
    m_Element = element;
    m_IsInput = isInput;
    m_DataSize = dataSize;
    m_Qualifier = CopyOwnedBytes(qualifier, qualifierSize);
    // Without a copy the size is 0 even if the caller gave another, so PackFields is not told to
    // write bytes from a null buffer.
    m_QualifierSize = m_Qualifier ? qualifierSize : 0;
}

OrvaneDriverPlugInMessageGetProperty::~OrvaneDriverPlugInMessageGetProperty() = default;

unsigned int OrvaneDriverPlugInMessageGetProperty::GetPackedSize() { return kBodySize + m_QualifierSize; }

uint64_t OrvaneDriverPlugInMessageGetProperty::TotalPackedSize64() const {
    // Widened to 64 bits before the addition, so a qualifier size near 2^32 does not wrap the
    // total as it could in GetPackedSize.
    return OrvaneDriverPlugInMessage::TotalPackedSize64() + kBodySize + uint64_t(m_QualifierSize);
}

bool OrvaneDriverPlugInMessageGetProperty::PackFields(PayloadWriter& w) const {
    // Six u32 fields, one byte and three of padding make 28, the value of kBodySize.
    return OrvaneDriverPlugInMessage::PackFields(w) && w.u32(m_DeviceID) && w.u32(m_ObjectID) && w.u32(m_Selector) &&
           w.u32(m_Element) && w.u32(m_DataSize) && w.u32(m_QualifierSize) && w.u8(m_IsInput ? 1 : 0) && w.pad(3) &&
           w.bytes(m_Qualifier.get(), m_QualifierSize);
}

bool OrvaneDriverPlugInMessageGetProperty::UnpackFields(PayloadReader& r) {
    uint32_t device, object, selector, element, dataSize, q;
    uint8_t input;
    if (!(OrvaneDriverPlugInMessage::UnpackFields(r) && r.u32(device) && r.u32(object) && r.u32(selector) &&
          r.u32(element) && r.u32(dataSize) && r.u32(q) && r.u8(input) && r.skip(3)))
        return false;
    const char* qualifier = r.take(q);
    // A null refuses the message whatever q is; a request with no qualifier passes only because
    // take gives a non-null pointer for 0 bytes.
    if (!qualifier) return false;
    OwnedBytes copy = CopyOwnedBytes(qualifier, q);
    if (q && !copy) return false;
    // From here on nothing can fail, so this class's fields change together or not at all; the
    // base header has already been read by then.
    m_DeviceID = device;
    m_ObjectID = object;
    m_Selector = selector;
    m_Element = element;
    m_DataSize = dataSize;
    m_QualifierSize = q;
    // The byte 1 alone means input; 0, 2 or 255 all give false.
    m_IsInput = input == 1;
    m_Qualifier = std::move(copy);
    return true;
}

void OrvaneDriverPlugInMessageGetProperty::ByteSwap() {
    OrvaneDriverPlugInMessage::ByteSwap();
    m_DeviceID = __builtin_bswap32(m_DeviceID);
    m_ObjectID = __builtin_bswap32(m_ObjectID);
    m_Selector = __builtin_bswap32(m_Selector);
    m_Element = __builtin_bswap32(m_Element);
    // m_QualifierSize is left out because it still has to give the length of the buffer in memory.
    m_DataSize = __builtin_bswap32(m_DataSize);
}

OrvaneDriverPlugInGetPropertyInfoMessage::OrvaneDriverPlugInGetPropertyInfoMessage(unsigned int deviceId,
                                                                                   unsigned int selector,
                                                                                   unsigned int element, bool isInput,
                                                                                   unsigned int objectId)
    : OrvaneDriverPlugInMessageGetProperty(deviceId, selector, element, isInput, 12, nullptr, 0, objectId) {
    // The base constructor has already chosen priority 3 for identifier 5, and DefaultPriority
    // gives 3 for identifier 7 as well.
    m_Identifier = kOrvaneMessageGetPropertyInfo;  // priority and unique id stay those of the get
}
