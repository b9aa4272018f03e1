#include "Software/Messaging/Transportable.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInDeviceRemovedMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "Software/Messaging/PayloadCodec.h"

char Transportable::ms_cEnvironmentOrderSymbol = (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? 'L' : 'B';

char Transportable::OtherOrderSymbol() { return ms_cEnvironmentOrderSymbol == 'L' ? 'B' : 'L'; }

Transportable::Transportable(unsigned int classCode) : m_ClassCode(classCode) {}

Transportable::~Transportable() = default;

unsigned int Transportable::GetTotalPackedSize() {
    const uint64_t total = TotalPackedSize64();
    return total > std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                            : static_cast<unsigned int>(total);
}

unsigned int Transportable::GetPackedSize() { return kPackedSize; }

bool Transportable::PackFields(PayloadWriter& w) const {
    return w.u32(m_Reserved) && w.u32(m_ClassCode) && w.u8(static_cast<uint8_t>(ms_cEnvironmentOrderSymbol)) && w.pad(3);
}

bool Transportable::UnpackFields(PayloadReader& r) {
    uint8_t symbol;
    return r.u32(m_Reserved) && r.u32(m_ClassCode) && r.u8(symbol) && r.skip(3);
}

FailureFlag Transportable::Pack(char* buffer, unsigned int size, int* used) {
    m_ClassCode = OwnClassCode();
    const uint64_t total = TotalPackedSize64();
    if (!buffer || size < total) return true;
    PayloadWriter w(buffer, size);
    if (!PackFields(w)) return true;
    if (used) *used = static_cast<int>(w.used());
    return false;
}

FailureFlag Transportable::Unpack(const char* buffer, unsigned int size, int* used) {
    if (!buffer || size < TotalPackedSize64() || size < kPackedSize) return true;
    const char symbol = buffer[8];
    bool swapped;
    if (symbol == ms_cEnvironmentOrderSymbol)
        swapped = false;
    else if (symbol == OtherOrderSymbol())
        swapped = true;
    else
        return true;
    const unsigned int expected = OwnClassCode();
    m_ByteSwapped = swapped;
    PayloadReader r(buffer, size, swapped);
    if (!UnpackFields(r) || m_ClassCode != expected) return true;
    if (used) *used = static_cast<int>(r.used());
    return false;
}

void Transportable::ByteSwap() {
    m_Reserved = __builtin_bswap32(m_Reserved);
    m_ClassCode = __builtin_bswap32(m_ClassCode);
}

LinkPayload Transportable::AllocateAndPack() {
    const uint64_t total = TotalPackedSize64();
    if (total == 0 || total > std::numeric_limits<unsigned int>::max()) return nullptr;
    LinkPayload block(std::malloc(total));
    if (!block || Pack(static_cast<char*>(block.get()), static_cast<unsigned int>(total), nullptr)) return nullptr;
    return block;
}

std::unique_ptr<Transportable> Transportable::Unpack(const char* payload, int size) {
    if (!payload || size < static_cast<int>(kPackedSize)) return nullptr;
    uint32_t classCode;
    std::memcpy(&classCode, payload + 4, 4);
    if (payload[8] == OtherOrderSymbol())
        classCode = __builtin_bswap32(classCode);
    else if (payload[8] != ms_cEnvironmentOrderSymbol)
        return nullptr;
    std::unique_ptr<Transportable> object;
    switch (classCode) {
        case kClassTransportable: object = std::make_unique<Transportable>(); break;
        case kClassMessage: object = std::make_unique<OrvaneDriverPlugInMessage>(); break;
        case kClassResponse: object = std::make_unique<OrvaneDriverPlugInMessageResponse>(); break;
        case kClassRegistration: object = std::make_unique<OrvaneDrivePlugInRegistrationMessage>(); break;
        case kClassGetProperty: object = std::make_unique<OrvaneDriverPlugInMessageGetProperty>(); break;
        case kClassSetProperty: object = std::make_unique<OrvaneDriverPlugInMessageSetProperty>(); break;
        case kClassPropertyChange: object = std::make_unique<OrvaneDriverPlugInPropertyChangeMessage>(); break;
        case kClassDeviceRemoved: object = std::make_unique<OrvaneDriverPlugInDeviceRemovedMessage>(); break;
        default: return nullptr;
    }
    if (object->Unpack(payload, static_cast<unsigned int>(size), nullptr)) return nullptr;
    return object;
}
