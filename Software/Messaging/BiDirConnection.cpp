/*
 * Pairs requests sent over a link with the responses that come back, on top of the sending in
 * MessageTX and the receiving in MessageRX. Ask files a record under the message's unique ID,
 * transmits, and waits until HandleResponse fills the record, the time runs out or the link ends.
 * m_ConnectionMutex guards the map of records, the count of waiters and the two closing flags.
 * Each record has a mutex of its own, and where both are held the connection's is taken first.
 */
#include "Software/Messaging/BiDirConnection.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "Software/Messaging/LinkLog.h"
#include "Software/Messaging/OrvaneDriverPlugInMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"

BiDirConnection::BiDirConnection(bool withCRC) : MessageRX(), MessageTX(withCRC) {}

// The flag goes up under the lock before the wake, so no later Ask can add a record that nobody
// would wake. The wait gives the mutex back while it sleeps; the askers need it to take their
// records off the map.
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

// The caller must hold m_ConnectionMutex, since the map is walked here. Records are marked done
// without a response, so an asker not yet answered returns null.
void BiDirConnection::WakeAllWaiters() {
    for (auto& [id, params] : m_ListenerMap) {
        std::lock_guard<std::mutex> record(params->m_Mutex);
        // Set under the record's mutex: a waiter has either not tested m_Done yet or is already
        // asleep, so the wake-up cannot fall between the two.
        params->m_Done = true;
        params->m_Condition.notify_all();
    }
}

// Lets the askers go at once instead of after their time-outs, and makes later calls of Ask return
// null straight away.
void BiDirConnection::ReceiveEnded() {
    std::lock_guard<std::mutex> lock(m_ConnectionMutex);
    m_LinkClosed = true;
    WakeAllWaiters();
}

// Splits the two ways of sending: Ask takes only these four kinds, SendMessageAtOnce only the
// others.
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

bool BiDirConnection::SendMessage(OrvaneDriverPlugInMessage* message) { return message && Transmit(message); }

std::unique_ptr<OrvaneDriverPlugInMessageResponse> BiDirConnection::SendRequest(OrvaneDriverPlugInMessage* message) {
    return Ask(message, m_TimeOutSeconds);
}

std::unique_ptr<OrvaneDriverPlugInMessageResponse> BiDirConnection::SendRegistrationMessage(
    OrvaneDriverPlugInMessage* message) {
    // Registration may take ten times the usual wait: 3 seconds would become 30.
    return Ask(message, m_TimeOutSeconds * 10);
}

bool BiDirConnection::Transmit(OrvaneDriverPlugInMessage* message) {
    // Requests and responses are written on the sending thread when the send queue is idle (one
    // thread hand-off less per message); notices always go through the queue, because they are
    // sent from threads (a unit's polling) that must not wait for a slow client.
    const unsigned int id = message->GetIdentifier();
    // A range test on the identifier's number: a notice numbered between these two would skip the
    // queue as well.
    const bool direct = id >= kOrvaneMessageRegistration && id <= kOrvaneMessageGetPropertyInfoResponse;
    LinkPayload block = message->AllocateAndPack();
    if (!block) return false;
    const int size = static_cast<int>(message->GetTotalPackedSize());
    const int priority = static_cast<int>(message->GetPriority());
    return direct ? MessageTX::SendMessageDirect(std::move(block), size, priority)
                  : MessageTX::SendMessage(std::move(block), size, priority);
}

// Null stands for every failure alike: a message that needs no response, a closed link, an ID
// already waiting, a refused send or a time-out.
std::unique_ptr<OrvaneDriverPlugInMessageResponse> BiDirConnection::Ask(OrvaneDriverPlugInMessage* message,
                                                                        unsigned int timeOut) {
    if (!ResponseRequired(message)) return nullptr;
    // Shared, because HandleResponse still notifies through its own reference after the locks are
    // released, when this thread may already have dropped the map entry.
    auto params = std::make_shared<ListenerParams>(message->GetUniqueID(), timeOut);
    {
        std::lock_guard<std::mutex> lock(m_ConnectionMutex);
        // The record is filed before Transmit, as the response may arrive before that call
        // returns. emplace comes last, so a closed link leaves nothing in the map, and a duplicate
        // ID is refused without disturbing the first asker.
        if (m_ShuttingDown || m_LinkClosed || !m_ListenerMap.emplace(params->m_UniqueID, params).second) return nullptr;
        ++m_Waiters;
    }
    // A refused frame can never be answered: end at once, as a time-out would.
    if (Transmit(message)) BlockUntillResponse(params.get());
    {
        std::lock_guard<std::mutex> lock(m_ConnectionMutex);
        auto it = m_ListenerMap.find(params->m_UniqueID);
        if (it != m_ListenerMap.end() && it->second == params) m_ListenerMap.erase(it);
        // Notified with the lock still held, so the destructor cannot finish its wait before this
        // block ends. After it, only the record is touched, not the connection.
        if (--m_Waiters == 0) m_WaitersGone.notify_all();
    }
    // Off the map: nothing delivers into the record now. A response that came after the time-out
    // and before the removal is there.
    std::lock_guard<std::mutex> record(params->m_Mutex);
    return std::move(params->m_Response);
}

bool BiDirConnection::SendMessageAtOnce(OrvaneDriverPlugInMessage* message) {
    if (!message || ResponseRequired(message)) return false;
    LinkPayload block = message->AllocateAndPack();
    if (!block) return false;
    return MessageTX::SendMessageAtOnce(std::move(block), static_cast<int>(message->GetTotalPackedSize()),
                                        static_cast<int>(message->GetPriority()));
}

void BiDirConnection::BlockUntillResponse(ListenerParams* params) {
    // The record outlives this wait: Send and the receive thread share it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(params->m_TimeOutSeconds);
    // In this mode the thread does not sleep on the record's condition. The test locks the record
    // only for a moment each time, because HandleResponse needs the same mutex to deliver.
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
    // The test runs before sleeping too, so a response that came during Transmit returns at once.
    // The deadline is a fixed point in time, so a spurious wake does not lengthen the wait.
    if (!params->m_Condition.wait_until(lock, deadline, [params] { return params->m_Done; }))
        LINK_DEBUG("Message response timed out\n");
}

void BiDirConnection::HandleMessageReceived(const void* payload, unsigned int size) {
    if (!payload) return;
    std::unique_ptr<Transportable> object = Transportable::Unpack(static_cast<const char*>(payload), static_cast<int>(size));
    // A plain Transportable is dropped here, since the cast below needs a message class.
    if (!object || object->GetClassCode() == Transportable::kClassTransportable) return;
    std::unique_ptr<OrvaneDriverPlugInMessage> message(static_cast<OrvaneDriverPlugInMessage*>(object.release()));
    if (!OrvaneMessageClassMatchesIdentifier(message.get())) {
        LINK_DEBUG("Dropping message of class %u with identifier %u\n", message->GetClassCode(),
                    static_cast<unsigned int>(message->GetIdentifier()));
        return;
    }
    (void)HandleMessageReceived(message);  // what no handler took goes with `message`
}

// Takes the pointer by reference so that ownership moves only when true is returned; otherwise the
// caller still holds the message.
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
        // The ID must be waiting and the request must have come from this process. A record
        // already done is left alone, so the first response wins and a second one ends in the log
        // below.
        if (it != m_ListenerMap.end() && response->GetRequestSenderPID() == GetOrvaneDriverPlugInMessageSystemPID()) {
            std::lock_guard<std::mutex> record(it->second->m_Mutex);
            if (!it->second->m_Done) {
                it->second->m_Response = std::move(response);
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
    // The response is moved away only on the delivered path, which has returned, so it can still
    // be read here.
    LINK_DEBUG("Error a response was received for an unknown message!!!\n");
    LINK_DEBUG("ERROR Response received from PID:%d To message From (me?): %d Type:%#x UID:%#x\n",
                static_cast<int>(response->GetSenderPID()), static_cast<int>(response->GetRequestSenderPID()),
                static_cast<unsigned int>(response->GetIdentifier()), response->GetUniqueID());
}
