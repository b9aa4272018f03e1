/*
 * Gives each message its header and decides which class may carry which identifier. A new message
 * draws a unique id from a locked process-wide counter and takes the recorded process id and a
 * default priority. Subclasses call PackFields, UnpackFields and ByteSwap here before handling
 * their own fields, which keeps the header in front. initializeMessagingSystem has to run before
 * messages are made, or their sender id is 0.
 */
#include "Software/Messaging/OrvaneDriverPlugInMessage.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "Software/Messaging/PayloadCodec.h"

namespace {
std::atomic<unsigned int> g_SystemPID{0};
std::mutex g_UniqueIDMutex;
// Read and changed under g_UniqueIDMutex.
unsigned int g_UniqueID = 0;
}  // namespace

void initializeMessagingSystem() { g_SystemPID = static_cast<unsigned int>(getpid()); }

unsigned int GetOrvaneDriverPlugInMessageSystemPID() { return g_SystemPID.load(); }

unsigned int OrvaneDriverPlugInMessage::NextUniqueID() {
    std::lock_guard<std::mutex> lock(g_UniqueIDMutex);
    // Incremented before it is returned, so the first id is 1; 0 turns up only after the counter
    // wraps.
    return ++g_UniqueID;
}

OrvaneDriverPlugInMessage::OrvaneDriverPlugInMessage(_orvaneDriverPluginMessageIdentifiers identifier)
    : Transportable(kClassMessage),
      m_UniqueID(NextUniqueID()),
      m_SenderPID(GetOrvaneDriverPlugInMessageSystemPID()),
      m_Identifier(identifier) {
    // Needs m_Identifier, so it runs after the initializers. A later SetIdentifier does not
    // recompute the priority.
    m_Priority = DefaultPriority();
}

OrvaneDriverPlugInMessage::~OrvaneDriverPlugInMessage() = default;

unsigned int OrvaneDriverPlugInMessage::GetPackedSize() { return kPackedSize; }

unsigned int OrvaneDriverPlugInMessage::DefaultPriority() const {
    switch (m_Identifier) {
        case kOrvaneMessageRegistration: return 6;
        case kOrvaneMessageRegistrationResponse: return 7;
        case kOrvaneMessageSetProperty: return 2;
        case kOrvaneMessageSetPropertyResponse: return 4;
        case kOrvaneMessageGetProperty: return 3;
        case kOrvaneMessageGetPropertyResponse: return 5;
        case kOrvaneMessageGetPropertyInfo: return 3;
        case kOrvaneMessageGetPropertyInfoResponse: return 5;
        case kOrvaneMessagePropertyChange: return 1;
        case kOrvaneMessageDeviceRemoved: return 8;
        // Covers the unbound response (0), the bare message (11) and values outside the enum.
        default: return 0xFFFFFFFF;
    }
}

bool OrvaneDriverPlugInMessage::PackFields(PayloadWriter& w) const {
    // Three u32 fields, one byte and three bytes of padding make the 16 of kPackedSize.
    return Transportable::PackFields(w) && w.u32(m_UniqueID) && w.u32(m_Priority) && w.u32(m_SenderPID) &&
           w.u8(m_Identifier) && w.pad(3);
}

bool OrvaneDriverPlugInMessage::UnpackFields(PayloadReader& r) {
    uint8_t identifier;
    // Read straight into the members, replacing the id and priority that the constructor assigned;
    // a read that fails midway can leave some of them changed.
    if (!(Transportable::UnpackFields(r) && r.u32(m_UniqueID) && r.u32(m_Priority) && r.u32(m_SenderPID) &&
          r.u8(identifier) && r.skip(3)))
        return false;
    // Not range-checked: a byte such as 200 is kept as it is, and
    // OrvaneMessageClassMatchesIdentifier later returns false for it.
    m_Identifier = static_cast<_orvaneDriverPluginMessageIdentifiers>(identifier);
    return true;
}

void OrvaneDriverPlugInMessage::ByteSwap() {
    Transportable::ByteSwap();
    m_UniqueID = __builtin_bswap32(m_UniqueID);
    m_Priority = __builtin_bswap32(m_Priority);
    // The identifier is a single byte and has no order to swap.
    m_SenderPID = __builtin_bswap32(m_SenderPID);
}

bool OrvaneMessageClassMatchesIdentifier(unsigned int classCode, unsigned int identifier) {
    switch (identifier) {
        case kOrvaneMessageRegistration: return classCode == Transportable::kClassRegistration;
        case kOrvaneMessageSetProperty: return classCode == Transportable::kClassSetProperty;
        case kOrvaneMessageGetProperty:
        case kOrvaneMessageGetPropertyInfo: return classCode == Transportable::kClassGetProperty;
        case kOrvaneMessageRegistrationResponse:
        case kOrvaneMessageSetPropertyResponse:
        case kOrvaneMessageGetPropertyResponse:
        case kOrvaneMessageGetPropertyInfoResponse: return classCode == Transportable::kClassResponse;
        case kOrvaneMessagePropertyChange: return classCode == Transportable::kClassPropertyChange;
        case kOrvaneMessageDeviceRemoved: return classCode == Transportable::kClassDeviceRemoved;
        // Identifiers 0 and 11 end here too, so an unbound response or a bare message does not
        // match, whatever its class.
        default: return false;
    }
}

bool OrvaneMessageClassMatchesIdentifier(const OrvaneDriverPlugInMessage* message) {
    return message && OrvaneMessageClassMatchesIdentifier(message->GetClassCode(), message->GetIdentifier());
}
