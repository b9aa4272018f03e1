#include "framework/link/ClientBiDirConnection.h"

#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <system_error>

#include "Software/Messaging/LinkLog.h"
#include "Software/Messaging/LinkStatus.h"
#include "Software/Messaging/LinkThreads.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "framework/link/BrevantLinkPlugIn.h"

ClientBiDirConnection::ClientBiDirConnection(BrevantLinkPlugIn* owner) : BiDirConnection(false), m_Owner(owner) {
    // Out of threads: the link is unusable, which the transport reports instead of ending the process.
    try {
        if (LinkThreadStartFailsForTest()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        m_PropertyThread = std::thread([this] { HandlePropertyChanges(); });
    } catch (const std::system_error& e) {
        LINK_DEBUG("ClientBiDirConnection cannot start the property-change thread: %s\n", e.what());
    }
}

ClientBiDirConnection::~ClientBiDirConnection() {
    m_ShuttingDown = true;
    m_Queue.waitForShutDown();
    if (m_PropertyThread.joinable()) m_PropertyThread.join();
}

bool ClientBiDirConnection::HandleMessageReceived(std::unique_ptr<OrvaneDriverPlugInMessage>& message) {
    if (!message) return false;
    // Noted before the answer is handed on (or dropped, when nobody waits for it), so that the
    // request it wakes finds the reason.
    if (message->GetClassCode() == Transportable::kClassResponse &&
        static_cast<const OrvaneDriverPlugInMessageResponse*>(message.get())->GetStatus() == kLinkStatusNotPermitted)
        m_Refused = true;
    if (BiDirConnection::HandleMessageReceived(message)) return true;
    if (message->GetIdentifier() == kOrvaneMessagePropertyChange) {
        (void)m_Queue.AddMessage(std::move(message));  // a full or closed queue drops the notice
        return true;
    }
    return false;
}

void* ClientBiDirConnection::PthreadHandlingPropertyChanges(void* connection) {
    if (connection) static_cast<ClientBiDirConnection*>(connection)->HandlePropertyChanges();
    return nullptr;
}

void ClientBiDirConnection::HandlePropertyChanges() {
    // Notices are background work: a notice that came with a reply must not preempt the thread
    // that read the reply and is about to go on. Batch policy keeps this thread from preempting on
    // its wake-ups; it still runs at once on an idle core. Without the policy it runs as before.
    {
        const sched_param none{};
        (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
    }
    while (!m_ShuttingDown) {
        const std::unique_ptr<OrvaneDriverPlugInMessage> message = m_Queue.WaitForNextMessageInList();
        if (m_ShuttingDown) break;
        if (!message) continue;  // a time-out slice
        std::lock_guard lock(m_OwnerMutex);
        if (m_Owner) m_Owner->TriggerPropertyListener(static_cast<OrvaneDriverPlugInPropertyChangeMessage*>(message.get()));
    }
}

void ClientBiDirConnection::DetachOwner() {
    std::lock_guard lock(m_OwnerMutex);
    m_Owner = nullptr;
}

void ClientBiDirConnection::NotifyOwnerShutDown() {
    std::lock_guard lock(m_OwnerMutex);
    if (m_Owner) m_Owner->ShutDownConnection();
}
