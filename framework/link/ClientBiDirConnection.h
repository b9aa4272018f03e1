// The client side of a message link: responses go to their waiting requests, property changes to
// the owner on a thread of their own.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "Software/Messaging/BiDirConnection.h"
#include "Software/Messaging/orvaneDriverPlugInMessageQueue.h"

class BrevantLinkPlugIn;

// Threads: HandleMessageReceived runs on the receive thread; the owner's TriggerPropertyListener
// on m_PropertyThread. The destructor stops and joins m_PropertyThread; the transport subclass
// must have stopped its receive and send threads before (it is destroyed first).
class ClientBiDirConnection : public BiDirConnection {
public:
    explicit ClientBiDirConnection(BrevantLinkPlugIn* owner);
    ~ClientBiDirConnection() override;

    using BiDirConnection::HandleMessageReceived;
    // A response a request waits for: consumed. A property change: queued for the owner. Anything
    // else: false (the base drops it).
    bool HandleMessageReceived(std::unique_ptr<OrvaneDriverPlugInMessage>& message) override;

    static void* PthreadHandlingPropertyChanges(void* connection);

    // False when the property-change thread could not start (the process is out of threads).
    bool PropertyThreadRunning() const { return m_PropertyThread.joinable(); }

    // True once the daemon answered anything on this link with kLinkStatusNotPermitted: it
    // refuses this process's user, and closes the link. A request whose answer the close cut
    // off ends for that reason.
    bool WasRefused() const { return m_Refused.load(); }

    // Stops every later call into the owner and waits for one in progress on another thread. An
    // owner that goes while others still hold the connection calls it first.
    void DetachOwner();

protected:
    void HandlePropertyChanges();
    // Tells the owner that the socket failed (on the shutdown thread); nothing once detached.
    void NotifyOwnerShutDown();

    std::atomic<bool> m_ShuttingDown{false};
    std::atomic<bool> m_Refused{false};
    std::recursive_mutex m_OwnerMutex;  // held while the owner is called
    BrevantLinkPlugIn* m_Owner;         // guarded by m_OwnerMutex
    orvaneDriverPlugInMessageQueue m_Queue;
    std::thread m_PropertyThread;  // started last, in the constructor's body
};
