// One end of a message link: both halves in one object, sending messages and matching each request to its response by unique id.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "Software/Messaging/MessageRX.h"
#include "Software/Messaging/MessageTX.h"

class OrvaneDriverPlugInMessage;
class OrvaneDriverPlugInMessageResponse;

// Threads: SendMessage runs on callers' threads (never on this connection's receive thread: only
// that thread could deliver the response); HandleMessageReceived, HandleResponse and ReceiveEnded
// run on the receive thread. Lock order: the connection mutex, then a record's mutex.
//
// Lifetime: the transport subclass starts both threads once its socket is ready and the most-derived
// object is fully built (a thread started from a base constructor can deliver a frame to the
// handlers of a half-built object), and, before it is
// destroyed, makes the pending ReceiveData/TransmitData return (shutdown of the socket) and calls
// MessageRX::waitForShutDown and MessageTX::waitForShutDown. When the receive thread ends (the peer
// closed), every waiting request is woken at once and later requests fail at once. The destructor
// wakes every waiting sender and waits until each has left before anything is destroyed.
class BiDirConnection : public MessageRX, public MessageTX {
public:
    struct ListenerParams {
        ListenerParams(unsigned int uniqueID, OrvaneDriverPlugInMessageResponse** response, unsigned int timeOutSeconds)
            : m_UniqueID(uniqueID), m_Response(response), m_TimeOutSeconds(timeOutSeconds) {}
        unsigned int m_UniqueID;
        std::mutex m_Mutex;
        std::condition_variable m_Condition;
        bool m_Done = false;                             // guarded by m_Mutex
        OrvaneDriverPlugInMessageResponse** m_Response;  // written under m_Mutex by the receive thread
        unsigned int m_TimeOutSeconds;
    };

    explicit BiDirConnection(bool withCRC);
    ~BiDirConnection() override;

    // Sends the message (it stays the caller's). A request or response is written on the calling
    // thread when the send queue is idle, and may then wait for the peer to read it; a notice is
    // only queued. For identifiers 1, 3, 5 and 7 waits for the
    // response or the time-out (1 s); the slot then holds the response (the caller deletes it) or
    // null. Returns true when a required response arrived, or, for a message that needs none,
    // when the frame was queued.
    [[nodiscard]] bool SendMessage(OrvaneDriverPlugInMessage* message, OrvaneDriverPlugInMessageResponse** response);
    // The same with ten times the time-out (10 s), for this call only.
    [[nodiscard]] bool SendRegistrationMessage(OrvaneDriverPlugInMessage* message, OrvaneDriverPlugInMessageResponse** response);

    // Sends a message that needs no response (an answer) through MessageTX::SendMessageAtOnce:
    // written before this returns unless the peer has no room or another thread is writing to
    // it, never waiting for the peer. True when the frame was taken.
    [[nodiscard]] bool SendMessageAtOnce(OrvaneDriverPlugInMessage* message);

    static bool ResponseRequired(const OrvaneDriverPlugInMessage* message);

    // Unpacks a payload (which it frees), drops a bare Transportable or a message whose class does
    // not go with its identifier, and offers the rest to HandleMessageReceived(message); what no
    // handler took is dropped.
    void HandleMessageReceived(void* payload, unsigned int size) override;
    // Responses go to HandleResponse (true: handled, and taken); anything else returns false. A
    // handler that keeps the message moves it out of `message`; one that leaves it there leaves it
    // to the caller. A subclass override calls this one first.
    [[nodiscard]] virtual bool HandleMessageReceived(std::unique_ptr<OrvaneDriverPlugInMessage>& message);
    // Delivers a response to the sender waiting for it, else reports and drops it.
    void HandleResponse(std::unique_ptr<OrvaneDriverPlugInMessage> response);

    unsigned int GetResponseTimeOut() const { return m_TimeOutSeconds; }
    bool IsLinkClosed();

protected:
    void BlockUntillResponse(ListenerParams* params);
    void ReceiveEnded() override;

private:
    [[nodiscard]] bool Send(OrvaneDriverPlugInMessage* message, OrvaneDriverPlugInMessageResponse** response, unsigned int timeOut);
    void WakeAllWaiters();  // under m_ConnectionMutex

    const unsigned int m_TimeOutSeconds = 1;
    std::mutex m_ConnectionMutex;
    std::condition_variable m_WaitersGone;
    // Shared with the receive thread while it wakes the sender, so the sender is woken after both
    // locks are released and does not wake only to wait for them.
    std::map<unsigned int, std::shared_ptr<ListenerParams>> m_ListenerMap;  // guarded by m_ConnectionMutex
    int m_Waiters = 0;                                      // senders inside SendMessage with a record
    bool m_ShuttingDown = false;
    bool m_LinkClosed = false;
};
