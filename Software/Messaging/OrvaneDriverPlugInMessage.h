// The message header every link message carries (unique id, priority, sender process, identifier), the identifiers and the process-wide id source.
#pragma once

#include <cstdint>

#include "Software/Messaging/LinkExport.h"
#include "Software/Messaging/Transportable.h"

enum _orvaneDriverPluginMessageIdentifiers : uint8_t {
    kOrvaneMessageUnboundResponse = 0,
    kOrvaneMessageRegistration = 1,
    kOrvaneMessageRegistrationResponse = 2,
    kOrvaneMessageSetProperty = 3,
    kOrvaneMessageSetPropertyResponse = 4,
    kOrvaneMessageGetProperty = 5,
    kOrvaneMessageGetPropertyResponse = 6,
    kOrvaneMessageGetPropertyInfo = 7,
    kOrvaneMessageGetPropertyInfoResponse = 8,
    kOrvaneMessagePropertyChange = 9,
    kOrvaneMessageDeviceRemoved = 10,
    kOrvaneMessageBare = 11,
};

// Records the calling process's id as the sender id of every message made afterwards.
ZARN_LINK_EXPORT void initializeMessagingSystem();
// The recorded process id; 0 before initializeMessagingSystem.
unsigned int GetOrvaneDriverPlugInMessageSystemPID();

// A message is used by one thread at a time; only the unique-id source is shared (under its lock).
class OrvaneDriverPlugInMessage : public Transportable {
public:
    static constexpr unsigned int kPackedSize = 16;

    // Class code 1, the next unique id, the recorded process id, DefaultPriority().
    explicit OrvaneDriverPlugInMessage(_orvaneDriverPluginMessageIdentifiers identifier = kOrvaneMessageBare);
    ~OrvaneDriverPlugInMessage() override;

    unsigned int GetPackedSize() override;
    void ByteSwap() override;

    virtual void* AuxPayLoad() { return nullptr; }
    virtual unsigned int PayLoadSize() const { return 0; }
    virtual unsigned int AuxPayLoadSize() const { return 0; }
    virtual unsigned int SizeWithoutPayLoad() const { return Transportable::kPackedSize + kPackedSize; }

    // By the current identifier: 1→6, 2→7, 3→2, 4→4, 5→3, 6→5, 7→3, 8→5, 9→1, 10→8, else 0xFFFFFFFF.
    unsigned int DefaultPriority() const;

    unsigned int GetUniqueID() const { return m_UniqueID; }
    unsigned int GetPriority() const { return m_Priority; }
    unsigned int GetSenderPID() const { return m_SenderPID; }
    _orvaneDriverPluginMessageIdentifiers GetIdentifier() const { return m_Identifier; }
    void SetIdentifier(_orvaneDriverPluginMessageIdentifiers identifier) { m_Identifier = identifier; }
    void SetPriority(unsigned int priority) { m_Priority = priority; }

    // The next value of the process-wide unique-id counter (first 1, wraps at 2^32).
    static unsigned int NextUniqueID();

protected:
    unsigned int OwnClassCode() const override { return kClassMessage; }
    uint64_t TotalPackedSize64() const override { return Transportable::kPackedSize + kPackedSize; }
    [[nodiscard]] bool PackFields(PayloadWriter& w) const override;
    [[nodiscard]] bool UnpackFields(PayloadReader& r) override;

    unsigned int m_UniqueID;
    unsigned int m_Priority;
    unsigned int m_SenderPID;
    _orvaneDriverPluginMessageIdentifiers m_Identifier;
};

// True only for the pairs of identifier and class that the link defines (1↔3, 3↔5, 5↔4, 7↔4,
// 2/4/6/8↔2, 9↔6, 10↔7). Any other pair would make a handler cast the object to a class it is
// not, so the receiver drops it.
bool OrvaneMessageClassMatchesIdentifier(const OrvaneDriverPlugInMessage* message);
bool OrvaneMessageClassMatchesIdentifier(unsigned int classCode, unsigned int identifier);
