/*
 * Builds, packs and reads the request that sets a property, carrying two byte blocks: the input
 * and the data. Six u32 fields and a padded direction byte come first, then the input bytes, then
 * the data bytes. Each block is an owned copy with its own size field, and sizes and buffers must
 * change together because packing goes by the sizes.
 */
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"

#include <utility>

#include "Software/Messaging/PayloadCodec.h"

OrvaneDriverPlugInMessageSetProperty::OrvaneDriverPlugInMessageSetProperty()
    : OrvaneDriverPlugInMessage(kOrvaneMessageSetProperty) {
    // Must agree with identifier 3, or the class check refuses the message.
    m_ClassCode = kClassSetProperty;
}

OrvaneDriverPlugInMessageSetProperty::OrvaneDriverPlugInMessageSetProperty(
    unsigned int deviceId, unsigned int objectId, unsigned int selector, unsigned int element, bool isInput,
    unsigned int mInputSize, const void* mInput, unsigned int mDataSize, const void* mData)
    : OrvaneDriverPlugInMessageSetProperty() {
    m_DeviceID = deviceId;
    m_ObjectID = objectId;
    m_Selector = selector;
    m_Element = element;
    m_IsInput = isInput;
    m_Input = CopyOwnedBytes(mInput, mInputSize);
    // Each size follows its own copy, so one block may be absent while the other is sent.
    m_InputSize = m_Input ? mInputSize : 0;
    m_Data = CopyOwnedBytes(mData, mDataSize);
    m_DataSize = m_Data ? mDataSize : 0;
}

// Same request without an object id, which is passed on as 0. The two overloads differ only by
// that one argument, so check the argument count at each call.
OrvaneDriverPlugInMessageSetProperty::OrvaneDriverPlugInMessageSetProperty(
    unsigned int deviceId, unsigned int selector, unsigned int element, bool isInput, unsigned int mInputSize,
    const void* mInput, unsigned int mDataSize, const void* mData)
    : OrvaneDriverPlugInMessageSetProperty(deviceId, 0, selector, element, isInput, mInputSize, mInput, mDataSize,
                                           mData) {}

OrvaneDriverPlugInMessageSetProperty::~OrvaneDriverPlugInMessageSetProperty() = default;

unsigned int OrvaneDriverPlugInMessageSetProperty::GetPackedSize() {
    // Summed in 64 bits and then cut to 32; TotalPackedSize64 keeps the full value, header
    // included.
    return static_cast<unsigned int>(kBodySize + uint64_t(m_InputSize) + m_DataSize);
}

uint64_t OrvaneDriverPlugInMessageSetProperty::TotalPackedSize64() const {
    return OrvaneDriverPlugInMessage::TotalPackedSize64() + kBodySize + uint64_t(m_InputSize) + m_DataSize;
}

bool OrvaneDriverPlugInMessageSetProperty::PackFields(PayloadWriter& w) const {
    // The data size is written before the input size, yet the input bytes go before the data
    // bytes. UnpackFields relies on both orders.
    return OrvaneDriverPlugInMessage::PackFields(w) && w.u32(m_DeviceID) && w.u32(m_ObjectID) && w.u32(m_Selector) &&
           w.u32(m_Element) && w.u32(m_DataSize) && w.u32(m_InputSize) && w.u8(m_IsInput ? 1 : 0) && w.pad(3) &&
           w.bytes(m_Input.get(), m_InputSize) && w.bytes(m_Data.get(), m_DataSize);
}

bool OrvaneDriverPlugInMessageSetProperty::UnpackFields(PayloadReader& r) {
    uint32_t device, object, selector, element, dataSize, inputSize;
    uint8_t input;
    if (!(OrvaneDriverPlugInMessage::UnpackFields(r) && r.u32(device) && r.u32(object) && r.u32(selector) &&
          r.u32(element) && r.u32(dataSize) && r.u32(inputSize) && r.u8(input) && r.skip(3)))
        return false;
    // The sum is made in 64 bits: sizes 0x80000000 and 0x80000000 would add up to 0 in 32 bits and
    // pass. Once it fits, both blocks can be taken.
    if (uint64_t(inputSize) + dataSize > r.remaining()) return false;
    const char* inputBytes = r.take(inputSize);
    const char* dataBytes = r.take(dataSize);
    OwnedBytes inputCopy = CopyOwnedBytes(inputBytes, inputSize);
    OwnedBytes dataCopy = CopyOwnedBytes(dataBytes, dataSize);
    // A null copy counts as a failure only when its size is not 0, so empty blocks are accepted.
    if ((inputSize && !inputCopy) || (dataSize && !dataCopy)) return false;
    // The members change after both copies exist, so a refused message leaves this class's fields
    // untouched.
    m_DeviceID = device;
    m_ObjectID = object;
    m_Selector = selector;
    m_Element = element;
    m_DataSize = dataSize;
    m_InputSize = inputSize;
    // Any byte other than 1 is read as not input.
    m_IsInput = input == 1;
    m_Input = std::move(inputCopy);
    m_Data = std::move(dataCopy);
    return true;
}

void OrvaneDriverPlugInMessageSetProperty::ByteSwap() {
    OrvaneDriverPlugInMessage::ByteSwap();
    m_DeviceID = __builtin_bswap32(m_DeviceID);
    m_ObjectID = __builtin_bswap32(m_ObjectID);
    m_Selector = __builtin_bswap32(m_Selector);
    // The two sizes are not swapped, because they still measure the buffers held here. The blocks
    // themselves are left as they are too.
    m_Element = __builtin_bswap32(m_Element);
}
