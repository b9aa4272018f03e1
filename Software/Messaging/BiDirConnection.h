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
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"

// Threads: SendMessage and SendRequest run on callers' threads (SendRequest never on this
// connection's receive thread: only that thread could deliver the response); HandleMessageReceived, HandleResponse and ReceiveEnded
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
        ListenerParams(unsigned int uniqueID, unsigned int timeOutSeconds)
            : m_UniqueID(uniqueID), m_TimeOutSeconds(timeOutSeconds) {}
        unsigned int m_UniqueID;
        std::mutex m_Mutex;
        std::condition_variable m_Condition;
        bool m_Done = false;                                             // guarded by m_Mutex
        std::unique_ptr<OrvaneDriverPlugInMessageResponse> m_Response;  // guarded by m_Mutex
        unsigned int m_TimeOutSeconds;
    };

    explicit BiDirConnection(bool withCRC);
    ~BiDirConnection() override;

    // Sends the message (it stays the caller's) without waiting for an answer: for responses and
    // notices (a request sent so is answered to nobody). A request or response is written on the
    // calling thread when the send queue is idle, and may then wait for the peer to read it; a
    // notice is only queued. True when the frame was taken.
    [[nodiscard]] bool SendMessage(OrvaneDriverPlugInMessage* message);
    // Sends a request (identifiers 1, 3, 5 and 7; it stays the caller's) as SendMessage does and
    // waits for its response or the time-out (1 s): the response, or null (no answer in time, the
    // link closing, or a message that needs no response, which is not sent).
    [[nodiscard]] std::unique_ptr<OrvaneDriverPlugInMessageResponse> SendRequest(OrvaneDriverPlugInMessage* message);
    // The same with ten times the time-out (10 s), for this call only.
    [[nodiscard]] std::unique_ptr<OrvaneDriverPlugInMessageResponse> SendRegistrationMessage(
        OrvaneDriverPlugInMessage* message);

    // Sends a message that needs no response (an answer) through MessageTX::SendMessageAtOnce:
    // written before this returns unless the peer has no room or another thread is writing to
    // it, never waiting for the peer. True when the frame was taken.
    [[nodiscard]] bool SendMessageAtOnce(OrvaneDriverPlugInMessage* message);

    static bool ResponseRequired(const OrvaneDriverPlugInMessage* message);

    // Unpacks a payload, drops a bare Transportable or a message whose class does not go with its
    // identifier, and offers the rest to HandleMessageReceived(message); what no handler took is
    // dropped.
    void HandleMessageReceived(const void* payload, unsigned int size) override;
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
    // Packs the message and hands it to the send half; true when the frame was taken.
    [[nodiscard]] bool Transmit(OrvaneDriverPlugInMessage* message);
    [[nodiscard]] std::unique_ptr<OrvaneDriverPlugInMessageResponse> Ask(OrvaneDriverPlugInMessage* message,
                                                                          unsigned int timeOut);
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
