// Base of every payload on the message link: the 12-byte class part, packing, unpacking, byte order and the factory.
#pragma once

#include <cstdint>
#include <memory>

#include "Software/Messaging/FailureFlag.h"
#include "Software/Messaging/OwnedBytes.h"

class PayloadWriter;
class PayloadReader;

// Byte order: a payload whose order symbol is the other order's ('B' against our 'L') has every
// field converted on unpacking, not only some, so a peer of the other order is understood fully;
// a symbol that is neither order is refused. Pack and Unpack return false on success, true on failure.
class Transportable {
public:
    enum : unsigned int {
        kClassTransportable = 0,
        kClassMessage = 1,
        kClassResponse = 2,
        kClassRegistration = 3,
        kClassGetProperty = 4,
        kClassSetProperty = 5,
        kClassPropertyChange = 6,
        kClassDeviceRemoved = 7,
    };
    static constexpr unsigned int kPackedSize = 12;

    explicit Transportable(unsigned int classCode = kClassTransportable);
    virtual ~Transportable();
    Transportable(const Transportable&) = delete;
    Transportable& operator=(const Transportable&) = delete;

    virtual unsigned int GetTotalPackedSize();
    virtual unsigned int GetPackedSize();
    [[nodiscard]] virtual FailureFlag Pack(char* buffer, unsigned int size, int* used);
    [[nodiscard]] virtual FailureFlag Unpack(const char* buffer, unsigned int size, int* used);
    // Reverses the byte order of every numeric field of the object (all levels) except the sizes of
    // owned variable parts, which describe this object's own storage. Unpacking does not need it:
    // it converts while reading.
    virtual void ByteSwap();

    // A block of GetTotalPackedSize() bytes holding the packed payload, or null.
    [[nodiscard]] LinkPayload AllocateAndPack();
    // The factory: a new object of the payload's class, or null for a payload that is short, of an
    // unknown class, of an unknown byte order, or malformed.
    [[nodiscard]] static std::unique_ptr<Transportable> Unpack(const char* payload, int size);

    bool IsByteSwapped() const { return m_ByteSwapped; }
    unsigned int GetClassCode() const { return m_ClassCode; }

    static char ms_cEnvironmentOrderSymbol;
    static char OtherOrderSymbol();

protected:
    // The class code this class packs with.
    virtual unsigned int OwnClassCode() const { return m_ClassCode; }
    // The whole payload size in 64 bits, so that blob sizes never wrap.
    virtual uint64_t TotalPackedSize64() const { return kPackedSize; }
    [[nodiscard]] virtual bool PackFields(PayloadWriter& w) const;
    [[nodiscard]] virtual bool UnpackFields(PayloadReader& r);

    unsigned int m_Reserved = 0;
    unsigned int m_ClassCode;
    bool m_ByteSwapped = false;
};
