// The get-property request (identifier 5, and 7 for get-property-info): the addressed property, the wanted size and an optional qualifier.
#pragma once

#include "Software/Messaging/OrvaneDriverPlugInMessage.h"
#include "Software/Messaging/OwnedBytes.h"

class OrvaneDriverPlugInMessageGetProperty : public OrvaneDriverPlugInMessage {
public:
    static constexpr unsigned int kBodySize = 28;

    OrvaneDriverPlugInMessageGetProperty();
    // Copies the qualifier when its size is not 0 (and it is given).
    OrvaneDriverPlugInMessageGetProperty(unsigned int deviceId, unsigned int selector, unsigned int element,
                                         bool isInput, unsigned int dataSize, const void* qualifier,
                                         unsigned int qualifierSize, unsigned int objectId);
    ~OrvaneDriverPlugInMessageGetProperty() override;

    unsigned int GetPackedSize() override;
    void ByteSwap() override;
    virtual unsigned int SizeIncludingPayLoad() const { return SizeWithoutPayLoad() + m_QualifierSize; }

    unsigned int GetDeviceID() const { return m_DeviceID; }
    // A client re-addresses a request built before it registered anew (the unit may have a new ID).
    void SetDeviceID(unsigned int id) { m_DeviceID = id; }
    unsigned int GetObjectID() const { return m_ObjectID; }
    unsigned int GetSelector() const { return m_Selector; }
    unsigned int GetElement() const { return m_Element; }
    bool IsInput() const { return m_IsInput; }
    unsigned int GetDataSize() const { return m_DataSize; }
    // The qualifier (followed by a guard NUL), or null when there is none.
    const void* GetQualifier() const { return m_Qualifier.get(); }
    unsigned int GetQualifierSize() const { return m_QualifierSize; }

protected:
    unsigned int OwnClassCode() const override { return kClassGetProperty; }
    uint64_t TotalPackedSize64() const override;
    [[nodiscard]] bool PackFields(PayloadWriter& w) const override;
    [[nodiscard]] bool UnpackFields(PayloadReader& r) override;

private:
    unsigned int m_DeviceID = 0;
    unsigned int m_ObjectID = 0;
    unsigned int m_Selector = 0;
    unsigned int m_Element = 0;
    unsigned int m_DataSize = 0;
    unsigned int m_QualifierSize = 0;
    bool m_IsInput = false;
    OwnedBytes m_Qualifier;
};

// The get-property-info request: a get-property message with wanted size 12, no qualifier, identifier 7.
// Built by clients only; the daemon receives it as a get-property object with identifier 7.
class OrvaneDriverPlugInGetPropertyInfoMessage : public OrvaneDriverPlugInMessageGetProperty {
public:
    OrvaneDriverPlugInGetPropertyInfoMessage(unsigned int deviceId, unsigned int selector, unsigned int element,
                                             bool isInput, unsigned int objectId);
};
