#include "Software/Messaging/BiDirConnection.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Software/Messaging/LinkLog.h"
#include "Software/Messaging/OrvaneDriverPlugInMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"

BiDirConnection::BiDirConnection(bool withCRC) : MessageRX(), MessageTX(withCRC) {}

BiDirConnection::~BiDirConnection() {
    std::unique_lock<std::mutex> lock(m_ConnectionMutex);
    m_ShuttingDown = true;
    WakeAllWaiters();
    // Woken senders still touch their records and this map on their way out: let them leave first.
    m_WaitersGone.wait(lock, [this] { return m_Waiters == 0; });
}

bool BiDirConnection::IsLinkClosed() {
    std::lock_guard<std::mutex> lock(m_ConnectionMutex);
    return m_LinkClosed || m_ShuttingDown;
}

void BiDirConnection::WakeAllWaiters() {
    for (auto& [id, params] : m_ListenerMap) {
        std::lock_guard<std::mutex> record(params->m_Mutex);
        params->m_Done = true;
        params->m_Condition.notify_all();
    }
}

void BiDirConnection::ReceiveEnded() {
    std::lock_guard<std::mutex> lock(m_ConnectionMutex);
    m_LinkClosed = true;
    WakeAllWaiters();
}

bool BiDirConnection::ResponseRequired(const OrvaneDriverPlugInMessage* message) {
    if (!message) return false;
    switch (message->GetIdentifier()) {
        case kOrvaneMessageRegistration:
        case kOrvaneMessageSetProperty:
        case kOrvaneMessageGetProperty:
        case kOrvaneMessageGetPropertyInfo: return true;
        default: return false;
    }
}

bool BiDirConnection::SendMessage(OrvaneDriverPlugInMessage* message, OrvaneDriverPlugInMessageResponse** response) {
    return Send(message, response, m_TimeOutSeconds);
}

bool BiDirConnection::SendRegistrationMessage(OrvaneDriverPlugInMessage* message,
                                              OrvaneDriverPlugInMessageResponse** response) {
    return Send(message, response, m_TimeOutSeconds * 10);
}

bool BiDirConnection::Send(OrvaneDriverPlugInMessage* message, OrvaneDriverPlugInMessageResponse** response,
                           unsigned int timeOut) {
    if (response) *response = nullptr;
    if (!message) return false;
    std::shared_ptr<ListenerParams> params;
    if (ResponseRequired(message) && response) {
        params = std::make_shared<ListenerParams>(message->GetUniqueID(), response, timeOut);
        std::lock_guard<std::mutex> lock(m_ConnectionMutex);
        if (m_ShuttingDown || m_LinkClosed || !m_ListenerMap.emplace(params->m_UniqueID, params).second) return false;
        ++m_Waiters;
    }
    // Requests and responses are written on the sending thread when the send queue is idle (one
    // thread hand-off less per message); notices always go through the queue, because they are
    // sent from threads (a unit's polling) that must not wait for a slow client.
    const unsigned int id = message->GetIdentifier();
    const bool direct = id >= kOrvaneMessageRegistration && id <= kOrvaneMessageGetPropertyInfoResponse;
    void* block = message->AllocateAndPack();
    const int size = static_cast<int>(message->GetTotalPackedSize());
    const int priority = static_cast<int>(message->GetPriority());
    const bool queued = block && (direct ? MessageTX::SendMessageDirect(block, size, priority)
                                         : MessageTX::SendMessage(block, size, priority));
    if (block && !queued) std::free(block);
    if (!params) return queued;

    // A refused frame can never be answered: end at once, as a time-out would.
    if (queued) BlockUntillResponse(params.get());
    {
        std::lock_guard<std::mutex> lock(m_ConnectionMutex);
        auto it = m_ListenerMap.find(params->m_UniqueID);
        if (it != m_ListenerMap.end() && it->second == params) m_ListenerMap.erase(it);
        if (--m_Waiters == 0) m_WaitersGone.notify_all();
    }
    // A response that came after the time-out and before the removal is in the slot.
    return *response != nullptr;
}

bool BiDirConnection::SendMessageAtOnce(OrvaneDriverPlugInMessage* message) {
    if (!message || ResponseRequired(message)) return false;
    void* block = message->AllocateAndPack();
    if (!block) return false;
    const bool taken = MessageTX::SendMessageAtOnce(block, static_cast<int>(message->GetTotalPackedSize()),
                                                    static_cast<int>(message->GetPriority()));
    if (!taken) std::free(block);
    return taken;
}

void BiDirConnection::BlockUntillResponse(ListenerParams* params) {
    // The record outlives this wait: Send and the receive thread share it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(params->m_TimeOutSeconds);
    if (WaitersRead()) {
        ReadWhileWaiting(
            [params] {
                std::lock_guard<std::mutex> record(params->m_Mutex);
                return params->m_Done;
            },
            deadline);
        std::lock_guard<std::mutex> record(params->m_Mutex);
        if (!params->m_Done) LINK_DEBUG("Message response timed out\n");
        return;
    }
    std::unique_lock<std::mutex> lock(params->m_Mutex);
    if (!params->m_Condition.wait_until(lock, deadline, [params] { return params->m_Done; }))
        LINK_DEBUG("Message response timed out\n");
}

void BiDirConnection::HandleMessageReceived(void* payload, unsigned int size) {
    if (!payload) return;
    std::unique_ptr<Transportable> object(Transportable::Unpack(static_cast<const char*>(payload), static_cast<int>(size)));
    std::free(payload);
    if (!object || object->GetClassCode() == Transportable::kClassTransportable) return;
    std::unique_ptr<OrvaneDriverPlugInMessage> message(static_cast<OrvaneDriverPlugInMessage*>(object.release()));
    if (!OrvaneMessageClassMatchesIdentifier(message.get())) {
        LINK_DEBUG("Dropping message of class %u with identifier %u\n", message->GetClassCode(),
                    static_cast<unsigned int>(message->GetIdentifier()));
        return;
    }
    (void)HandleMessageReceived(message);  // what no handler took goes with `message`
}

bool BiDirConnection::HandleMessageReceived(std::unique_ptr<OrvaneDriverPlugInMessage>& message) {
    if (!message) return false;
    switch (message->GetIdentifier()) {
        case kOrvaneMessageRegistrationResponse:
        case kOrvaneMessageSetPropertyResponse:
        case kOrvaneMessageGetPropertyResponse:
        case kOrvaneMessageGetPropertyInfoResponse:
            HandleResponse(std::move(message));
            return true;
        default: return false;
    }
}

void BiDirConnection::HandleResponse(std::unique_ptr<OrvaneDriverPlugInMessage> message) {
    // Only the response class may be delivered into a response slot.
    if (!message || !OrvaneMessageClassMatchesIdentifier(message.get()) ||
        message->GetClassCode() != Transportable::kClassResponse)
        return;
    std::unique_ptr<OrvaneDriverPlugInMessageResponse> response(
        static_cast<OrvaneDriverPlugInMessageResponse*>(message.release()));
    std::shared_ptr<ListenerParams> delivered;
    {
        std::lock_guard<std::mutex> lock(m_ConnectionMutex);
        auto it = m_ListenerMap.find(response->GetUniqueID());
        if (it != m_ListenerMap.end() && response->GetRequestSenderPID() == GetOrvaneDriverPlugInMessageSystemPID()) {
            std::lock_guard<std::mutex> record(it->second->m_Mutex);
            if (!it->second->m_Done) {
                // The slot's sender owns what it finds there (SendMessage's contract).
                if (it->second->m_Response) *it->second->m_Response = response.release();
                it->second->m_Done = true;
                delivered = it->second;
            }
        }
    }
    if (delivered) {
        // After both locks are released: the sender wakes once and finds them free.
        delivered->m_Condition.notify_all();
        NotifyDelivered();
        return;
    }
    LINK_DEBUG("Error a response was received for an unknown message!!!\n");
    LINK_DEBUG("ERROR Response received from PID:%d To message From (me?): %d Type:%#x UID:%#x\n",
                static_cast<int>(response->GetSenderPID()), static_cast<int>(response->GetRequestSenderPID()),
                static_cast<unsigned int>(response->GetIdentifier()), response->GetUniqueID());
}
