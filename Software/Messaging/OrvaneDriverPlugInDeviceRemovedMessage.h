// The device-removed notice (identifier 10): one device id; only the factory builds it.
#pragma once

#include "Software/Messaging/OrvaneDriverPlugInMessage.h"

// Adds a single device id to the message header. The id is set by SetDeviceID or read by
// UnpackFields, and is 0 until then.
class OrvaneDriverPlugInDeviceRemovedMessage : public OrvaneDriverPlugInMessage {
public:
    // Size of the one u32 that PackFields writes after the header; both size methods rely on it,
    // so it must change with PackFields.
    static constexpr unsigned int kBodySize = 4;

    OrvaneDriverPlugInDeviceRemovedMessage();

    unsigned int GetPackedSize() override;
    void ByteSwap() override;
    unsigned int GetDeviceID() const { return m_DeviceID; }
    void SetDeviceID(unsigned int deviceId) { m_DeviceID = deviceId; }

protected:
    unsigned int OwnClassCode() const override { return kClassDeviceRemoved; }
    uint64_t TotalPackedSize64() const override { return OrvaneDriverPlugInMessage::TotalPackedSize64() + kBodySize; }
    [[nodiscard]] bool PackFields(PayloadWriter& w) const override;
    [[nodiscard]] bool UnpackFields(PayloadReader& r) override;

private:
    unsigned int m_DeviceID = 0;
};
