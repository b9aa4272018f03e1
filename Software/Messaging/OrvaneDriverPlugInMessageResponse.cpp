/*
 * Builds the answer to a request and packs or reads it. The constructor ties the answer to its
 * request by deriving the identifier from it and copying its unique id and sender process id. The
 * body is the status, that process id and the data size, followed by the data bytes. m_DataSize
 * must match the owned copy, since packing goes by it.
 */
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"

#include <cstdio>
#include <utility>

#include "Software/Messaging/LinkLog.h"
#include "Software/Messaging/PayloadCodec.h"

OrvaneDriverPlugInMessageResponse::OrvaneDriverPlugInMessageResponse()
    : OrvaneDriverPlugInMessage(kOrvaneMessageUnboundResponse) {
    m_ClassCode = kClassResponse;
}

OrvaneDriverPlugInMessageResponse::OrvaneDriverPlugInMessageResponse(int status,
                                                                     const OrvaneDriverPlugInMessage* request,
                                                                     int size, const void* data)
    : OrvaneDriverPlugInMessageResponse() {
    // The bits are kept: a status of -1 is stored and packed as 0xFFFFFFFF.
    m_Status = static_cast<unsigned int>(status);
    if (request) {
        const unsigned int id = request->GetIdentifier();
        switch (id) {
            case kOrvaneMessageRegistration:
            case kOrvaneMessageSetProperty:
            case kOrvaneMessageGetProperty:
            case kOrvaneMessageGetPropertyInfo:
                // Each of these requests has its response as the next enum value, for example 5
                // becomes 6; renumbering the enum would break this.
                m_Identifier = static_cast<_orvaneDriverPluginMessageIdentifiers>(id + 1);
                break;
            default:
                LINK_DEBUG("Response message construction error, orginal message of type:%d\n", static_cast<int>(id));
                // Identifiers with no response of their own are kept: 9 stays 9, and the class
                // check then refuses it with kClassResponse.
                m_Identifier = static_cast<_orvaneDriverPluginMessageIdentifiers>(id);
        }
        // Replaces the id drawn by the base constructor. m_SenderPID still names the responding
        // process, so the requester's goes into a separate field.
        m_UniqueID = request->GetUniqueID();
        m_RequestSenderPID = request->GetSenderPID();
    }
    // The sign is tested before the cast, as -1 would turn into a huge unsigned length.
    if (size > 0 && data) {
        m_Data = CopyOwnedBytes(data, static_cast<uint64_t>(size));
        m_DataSize = m_Data ? static_cast<unsigned int>(size) : 0;
    }
    // Computed again because the base constructor saw identifier 0 and chose 0xFFFFFFFF; an answer
    // with identifier 6 now gets 5. With no request it stays 0xFFFFFFFF.
    m_Priority = DefaultPriority();
}

OrvaneDriverPlugInMessageResponse::~OrvaneDriverPlugInMessageResponse() = default;

unsigned int OrvaneDriverPlugInMessageResponse::GetPackedSize() { return kBodySize + m_DataSize; }

uint64_t OrvaneDriverPlugInMessageResponse::TotalPackedSize64() const {
    return OrvaneDriverPlugInMessage::TotalPackedSize64() + kBodySize + uint64_t(m_DataSize);
}

bool OrvaneDriverPlugInMessageResponse::PackFields(PayloadWriter& w) const {
    return OrvaneDriverPlugInMessage::PackFields(w) && w.u32(m_Status) && w.u32(m_RequestSenderPID) &&
           w.u32(m_DataSize) && w.bytes(m_Data.get(), m_DataSize);
}

bool OrvaneDriverPlugInMessageResponse::UnpackFields(PayloadReader& r) {
    uint32_t status, pid, d;
    if (!(OrvaneDriverPlugInMessage::UnpackFields(r) && r.u32(status) && r.u32(pid) && r.u32(d))) return false;
    const char* data = r.take(d);
    if (!data) return false;
    OwnedBytes copy = CopyOwnedBytes(data, d);
    // A null copy is accepted for d 0, which is an answer without data.
    if (d && !copy) return false;
    m_Status = status;
    m_RequestSenderPID = pid;
    m_DataSize = d;
    m_Data = std::move(copy);
    return true;
}

void OrvaneDriverPlugInMessageResponse::ByteSwap() {
    OrvaneDriverPlugInMessage::ByteSwap();
    m_Status = __builtin_bswap32(m_Status);
    // m_DataSize keeps its order, since it gives the length of m_Data in memory.
    m_RequestSenderPID = __builtin_bswap32(m_RequestSenderPID);
}
