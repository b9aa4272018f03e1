// The registration request (identifier 1), a client's first message: an id, the client's name and its bundle identifier.
#pragma once

#include "Software/Messaging/OrvaneDriverPlugInMessage.h"
#include "Software/Messaging/OwnedBytes.h"

class OrvaneDrivePlugInRegistrationMessage : public OrvaneDriverPlugInMessage {
public:
    static constexpr unsigned int kBodySize = 12;

    OrvaneDrivePlugInRegistrationMessage();
    // Copies each string that is not null, with its NUL.
    OrvaneDrivePlugInRegistrationMessage(unsigned int id, const char* name, const char* bundleId);
    ~OrvaneDrivePlugInRegistrationMessage() override;

    unsigned int GetPackedSize() override;
    void ByteSwap() override;
    unsigned int PayLoadSize() const override { return m_NameLength; }

    unsigned int GetID() const { return m_ID; }
    // Always NUL-terminated, also when the peer sent no NUL within the length; null when absent.
    const char* GetName() const { return m_Name.get(); }
    const char* GetBundleID() const { return m_BundleID.get(); }
    unsigned int GetNameLength() const { return m_NameLength; }
    unsigned int GetBundleIDLength() const { return m_BundleIDLength; }

protected:
    unsigned int OwnClassCode() const override { return kClassRegistration; }
    uint64_t TotalPackedSize64() const override;
    [[nodiscard]] bool PackFields(PayloadWriter& w) const override;
    [[nodiscard]] bool UnpackFields(PayloadReader& r) override;

private:
    unsigned int m_ID = 0;
    unsigned int m_NameLength = 0;
    unsigned int m_BundleIDLength = 0;
    OwnedBytes m_Name;      // m_NameLength bytes plus a guard NUL
    OwnedBytes m_BundleID;  // m_BundleIDLength bytes plus a guard NUL
};
