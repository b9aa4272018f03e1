// The property-change notice (identifier 9): which property of which device changed; needs no response.
#pragma once

#include "Software/Messaging/OrvaneDriverPlugInMessage.h"

class OrvaneDriverPlugInPropertyChangeMessage : public OrvaneDriverPlugInMessage {
public:
    // Must equal what PackFields writes after the base fields, padding included, because
    // TotalPackedSize64 adds it to the base size.
    static constexpr unsigned int kBodySize = 20;
    enum : unsigned char { kFlagInput = 0x1, kFlagStreamProperty = 0x2 };

    OrvaneDriverPlugInPropertyChangeMessage();
    OrvaneDriverPlugInPropertyChangeMessage(unsigned int deviceId, unsigned int selector, unsigned int channel,
                                            bool isInput, bool isStreamProperty);

    // Gives the 20 bytes of this class's body alone; TotalPackedSize64 adds the base part.
    unsigned int GetPackedSize() override;
    void ByteSwap() override;

    // One message packed again for each change of a fan-out (what it says, not its identity).
    void SetChange(unsigned int selector, unsigned int channel, bool isInput, bool isStreamProperty) {
        // m_DeviceID is left alone, so a message reused through SetChange keeps addressing the
        // same device.
        m_Selector = selector;
        m_Channel = channel;
        // The byte is rebuilt from zero, so no bit of the previous change remains: input alone
        // gives 0x1, input and stream together 0x3.
        m_Flags = static_cast<unsigned char>((isInput ? kFlagInput : 0) | (isStreamProperty ? kFlagStreamProperty : 0));
    }

    unsigned int GetDeviceID() const { return m_DeviceID; }
    unsigned int GetSelector() const { return m_Selector; }
    unsigned int GetChannel() const { return m_Channel; }
    unsigned char GetFlags() const { return m_Flags; }
    bool IsInput() const { return (m_Flags & kFlagInput) != 0; }
    bool IsStreamProperty() const { return (m_Flags & kFlagStreamProperty) != 0; }

protected:
    unsigned int OwnClassCode() const override { return kClassPropertyChange; }
    uint64_t TotalPackedSize64() const override { return OrvaneDriverPlugInMessage::TotalPackedSize64() + kBodySize; }
    [[nodiscard]] bool PackFields(PayloadWriter& w) const override;
    [[nodiscard]] bool UnpackFields(PayloadReader& r) override;

private:
    unsigned int m_DeviceID = 0;
    // No setter exists; it stays 0 unless UnpackFields reads another value, and it keeps its four
    // bytes in the layout.
    unsigned int m_Reserved2 = 0;
    unsigned int m_Selector = 0;
    unsigned int m_Channel = 0;
    unsigned char m_Flags = 0;
};
