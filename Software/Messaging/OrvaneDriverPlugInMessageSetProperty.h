// The set-property request (identifier 3): the addressed property and the value as the two blobs of the two-part value record.
#pragma once

#include "Software/Messaging/OrvaneDriverPlugInMessage.h"
#include "Software/Messaging/OwnedBytes.h"

class OrvaneDriverPlugInMessageSetProperty : public OrvaneDriverPlugInMessage {
public:
    static constexpr unsigned int kBodySize = 28;

    OrvaneDriverPlugInMessageSetProperty();
    // Copies each blob whose pointer and size are both non-zero; otherwise that blob is absent (size 0).
    OrvaneDriverPlugInMessageSetProperty(unsigned int deviceId, unsigned int objectId, unsigned int selector,
                                         unsigned int element, bool isInput, unsigned int mInputSize,
                                         const void* mInput, unsigned int mDataSize, const void* mData);
    // The same with object id 0 (the device itself).
    OrvaneDriverPlugInMessageSetProperty(unsigned int deviceId, unsigned int selector, unsigned int element,
                                         bool isInput, unsigned int mInputSize, const void* mInput,
                                         unsigned int mDataSize, const void* mData);
    ~OrvaneDriverPlugInMessageSetProperty() override;

    unsigned int GetPackedSize() override;
    void ByteSwap() override;
    void* AuxPayLoad() override { return m_Data.get(); }
    unsigned int PayLoadSize() const override { return m_InputSize; }
    unsigned int AuxPayLoadSize() const override { return m_DataSize; }

    unsigned int GetDeviceID() const { return m_DeviceID; }
    // A client re-addresses a request built before it registered anew (the unit may have a new ID).
    void SetDeviceID(unsigned int id) { m_DeviceID = id; }
    unsigned int GetObjectID() const { return m_ObjectID; }
    unsigned int GetSelector() const { return m_Selector; }
    unsigned int GetElement() const { return m_Element; }
    bool IsInput() const { return m_IsInput; }
    // The blobs are followed by a guard NUL; null when absent.
    void* GetBrevantDatamInput() const { return m_Input.get(); }
    void* GetBrevantDatamData() const { return m_Data.get(); }
    unsigned int GetBrevantDatamInputSize() const { return m_InputSize; }
    unsigned int GetBrevantDatamDataSize() const { return m_DataSize; }

protected:
    unsigned int OwnClassCode() const override { return kClassSetProperty; }
    uint64_t TotalPackedSize64() const override;
    [[nodiscard]] bool PackFields(PayloadWriter& w) const override;
    [[nodiscard]] bool UnpackFields(PayloadReader& r) override;

private:
    unsigned int m_DeviceID = 0;
    unsigned int m_ObjectID = 0;
    unsigned int m_Selector = 0;
    unsigned int m_Element = 0;
    unsigned int m_DataSize = 0;
    unsigned int m_InputSize = 0;
    bool m_IsInput = false;
    OwnedBytes m_Input;
    OwnedBytes m_Data;
};
