// The daemon's end of one client link: dispatch, linking, workers and notice filtering.
#include "daemon/ServerBiDirConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "Software/Messaging/LinkThreads.h"
#include "Software/Messaging/PropertyCatalogue.h"
#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "daemon/DaemonLog.h"
#include "daemon/DaemonStatus.h"
#include "daemon/DaemonDeviceController.h"
#include "daemon/ServerServices.h"

std::list<std::unique_ptr<ServerBiDirConnection>>& ServerBiDirConnection::ms_NewConnectionList =
    *new std::list<std::unique_ptr<ServerBiDirConnection>>;
std::mutex ServerBiDirConnection::ms_NewConnectionListMutex;

namespace {
// The set a thread runs for a client, while it runs.
struct RunningSet {
    ServerBiDirConnection* connection;
    const OrvaneDriverPlugInMessage* message;
    bool answered = false;
};
thread_local RunningSet* t_RunningSet = nullptr;
}  // namespace

ServerBiDirConnection::ServerBiDirConnection(ServerServices* services) : BiDirConnection(false), m_Services(services) {}

ServerBiDirConnection::~ServerBiDirConnection() { StopWorkers(); }

void ServerBiDirConnection::Dispose(ServerBiDirConnection* c) {
    if (auto* seam = ms_DisposeStartsForTest.load()) seam(c);
    c->DisposeSelf();
    // Under the lock, so that the retirement waiting for this destroys the connection only once
    // this thread has let go of it.
    std::lock_guard<std::mutex> lock(c->m_HoldMutex);
    if (c->m_Holds > 0) --c->m_Holds;
    c->m_HoldEnded.notify_all();
}

void ServerBiDirConnection::HoldForDispose() {
    std::lock_guard<std::mutex> lock(m_HoldMutex);
    ++m_Holds;
}

bool ServerBiDirConnection::WaitUntilNotHeld(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_HoldMutex);
    return m_HoldEnded.wait_for(lock, limit, [this] { return m_Holds == 0; });
}

bool ServerBiDirConnection::InNewConnectionList(ServerBiDirConnection* c) {
    return std::any_of(ms_NewConnectionList.begin(), ms_NewConnectionList.end(),
                       [c](const std::unique_ptr<ServerBiDirConnection>& listed) { return listed.get() == c; });
}

std::unique_ptr<ServerBiDirConnection> ServerBiDirConnection::TakeFromNewConnectionList(ServerBiDirConnection* c) {
    auto it = std::find_if(ms_NewConnectionList.begin(), ms_NewConnectionList.end(),
                           [c](const std::unique_ptr<ServerBiDirConnection>& listed) { return listed.get() == c; });
    if (it == ms_NewConnectionList.end()) return nullptr;
    std::unique_ptr<ServerBiDirConnection> taken = std::move(*it);
    ms_NewConnectionList.erase(it);
    return taken;
}

void ServerBiDirConnection::HandleMessageReceived(const void* payload, unsigned int size) {
    std::unique_ptr<Transportable> t =
        payload ? Transportable::Unpack(static_cast<const char*>(payload), static_cast<int>(size)) : nullptr;
    if (IsClosing()) return;
    // A payload the factory refuses, a bare object, or a class that does not carry its identifier
    // is discarded; the frame around it was sound, so the link stays in step and the client is kept.
    auto* asMessage = dynamic_cast<OrvaneDriverPlugInMessage*>(t.get());
    if (!asMessage || !OrvaneMessageClassMatchesIdentifier(asMessage)) {
        ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirConnection: malformed message on connection %d discarded\n",
                  ConnectionID());
        return;
    }
    (void)t.release();  // now held as the message it is
    std::unique_ptr<OrvaneDriverPlugInMessage> message(asMessage);
    (void)HandleMessageReceived(message);  // what no handler took goes with `message`
}

bool ServerBiDirConnection::HandleMessageReceived(std::unique_ptr<OrvaneDriverPlugInMessage>& message) {
    if (!message) return false;
    if (BiDirConnection::HandleMessageReceived(message)) return true;
    switch (message->GetIdentifier()) {
    case kOrvaneMessageRegistration: {
        auto* reg = static_cast<OrvaneDrivePlugInRegistrationMessage*>(message.get());
        if (m_Services) m_Services->driverPlugInRegistration(reg, this);
        return true;  // answered; the caller drops it
    }
    case kOrvaneMessageSetProperty:
    case kOrvaneMessageGetProperty:
    case kOrvaneMessageGetPropertyInfo: {
        orvaneDriverPlugInMessageQueue& queue =
            message->GetIdentifier() == kOrvaneMessageSetProperty ? m_SetQueue : m_GetQueue;
        if (!queue.AddMessage(std::move(message)) && !IsClosing()) {
            ORV_DEBUG("OrvaneDaemon WARN: connection %d sent more than %zu requests it did not wait for; closed\n",
                      ConnectionID(), kMaxQueuedRequests);
            ShutDown();
        }
        return true;
    }
    default:
        ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirConnection::HandleMessageReceived unhandled message !!!!!\n");
        return false;
    }
}

bool ServerBiDirConnection::Link(DaemonDeviceController* owner, ServerBiDirConnection* connection) {
    if (!owner || !connection) return false;
    std::lock_guard<std::mutex> lock(ms_NewConnectionListMutex);
    if (!InNewConnectionList(connection) || connection->IsClosing() || connection->IsLinked()) return false;
    connection->SetDaemonDeviceController(owner);
    // Workers that could not start leave it unlinked and closing: on no client list, which its
    // retirement would not take it off.
    if (!connection->IsLinked()) return false;
    connection->m_OwnerID = owner->LinkClient(connection);
    return connection->IsLinked();
}

void ServerBiDirConnection::SetDaemonDeviceController(DaemonDeviceController* owner) {
    if (!owner) {
        ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirConnection::SetDaemonDeviceController(NULL) ERROR\n");
        return;
    }
    std::lock_guard<std::mutex> lock(m_WorkerMutex);
    DaemonDeviceController* expected = nullptr;
    if (m_WorkersStopped || !m_pOwner.compare_exchange_strong(expected, owner)) {
        ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirConnection::SetDaemonDeviceController ERROR CAN NOT CHANGE m_pOwner\n");
        return;
    }
    if (const int fd = RelayedFd(); fd >= 0) m_SetWait = std::make_unique<MessageRX::RelayWait>(fd);
    try {
        if (LinkThreadStartFailsForTest()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        m_GetThread = std::thread([this] { GetWorker(); });
        m_SetThread = std::thread([this] { SetWorker(); });
    } catch (const std::system_error&) {
        // Out of threads: this client cannot be served. Leave it unlinked and let it go.
        m_SetStop = true;
        m_GetStop = true;
        m_SetQueue.waitForShutDown();
        m_GetQueue.waitForShutDown();
        if (m_GetThread.joinable()) m_GetThread.join();
        m_WorkersStopped = true;
        m_pOwner = nullptr;
        printf("OrvaneDaemon WARN: no thread for a client's workers; connection %d closed\n", ConnectionID());
        ShutDown();
    }
}

void ServerBiDirConnection::StopWorkers() {
    std::lock_guard<std::mutex> lock(m_WorkerMutex);
    if (m_WorkersStopped) return;
    m_WorkersStopped = true;
    m_SetStop = true;
    m_GetStop = true;
    m_SetQueue.waitForShutDown();
    m_GetQueue.waitForShutDown();
    if (m_SetThread.joinable()) m_SetThread.join();
    if (m_GetThread.joinable()) m_GetThread.join();
    // A set the receive thread is running ends before the owner may go (no other starts now).
    std::unique_lock<std::mutex> running(m_SetRunMutex);
    m_SetRunDone.wait(running, [this] { return !m_SetRunning || m_SetRunner == std::this_thread::get_id(); });
}

void ServerBiDirConnection::ShutDown() {
    m_SetStop = true;
    m_GetStop = true;
}

void ServerBiDirConnection::Refuse(uint32_t status) {
    if (IsClosing()) return;
    // First, so that no request queued or read from now on reaches the unit (one already running
    // ends as it would have).
    m_SetStop = true;
    m_GetStop = true;
    // Shaped as the answer to a registration, which a client link takes at any time; it is
    // written now or not at all (a client that does not read learns it when it registers again).
    OrvaneDrivePlugInRegistrationMessage asked(RegistrationID(), nullptr, nullptr);
    OrvaneDriverPlugInMessageResponse refusal(static_cast<int>(status), &asked, 0, nullptr);
    (void)SendMessageAtOnce(&refusal);
    ShutDown();
}

void ServerBiDirConnection::SetWorker() {
    if (m_SetWait) {
        // Waits on the stream beside the receive thread; what either reads, it runs. Once the
        // stream ends (the transport shuts it down before the workers are stopped) or this wait
        // fails, the receive thread alone reads and runs the sets.
        RunQueuedSets();  // those that came before the link
        while (!m_SetStop && m_SetWait->wait() && !m_SetStop && RelayRead() >= 0) RunQueuedSets();
        return;
    }
    while (!m_SetStop) {
        const std::unique_ptr<OrvaneDriverPlugInMessage> msg = m_SetQueue.WaitForNextMessageInList();
        if (m_SetStop) break;
        if (!msg) continue;
        RunSet(msg);
    }
}

void ServerBiDirConnection::RunQueuedSets() {
    if (!IsLinked()) return;
    {
        std::lock_guard<std::mutex> lock(m_SetRunMutex);
        if (m_SetRunning || m_SetStop) return;
        m_SetRunning = true;
        m_SetRunner = std::this_thread::get_id();
    }
    for (;;) {
        std::unique_ptr<OrvaneDriverPlugInMessage> msg = m_SetStop ? nullptr : m_SetQueue.TakeMessage();
        if (msg) {
            RunSet(msg);
            continue;
        }
        // Looked at again under the lock: a set queued before another reader found this thread
        // running is run here.
        bool done;
        {
            std::lock_guard<std::mutex> lock(m_SetRunMutex);
            done = m_SetStop || m_SetQueue.IsEmpty();
            if (done) {
                m_SetRunning = false;
                m_SetRunner = {};
            }
        }
        if (done) {
            m_SetRunDone.notify_all();
            return;
        }
    }
}

void ServerBiDirConnection::RunSet(const std::unique_ptr<OrvaneDriverPlugInMessage>& msg) {
    // The notices this set causes to this client leave with its response, response first.
    MessageTX::DeferredWake batch(*this);
    DaemonDeviceController* owner = m_pOwner.load();
    UInt32 status = orv::kWho;
    const bool refused = owner && static_cast<int>(msg->GetSenderPID()) != getPID();
    if (refused) {
        // A set speaks for the process that registered this connection: a message stamped
        // with another process's ID would borrow that client's identity (fan-out, and the
        // credentials a settings-file path is checked with).
        ORV_DEBUG("OrvaneDaemon WARN: set from pid %u on a connection registered as %d refused\n",
                  msg->GetSenderPID(), getPID());
        status = orv::kNope;
    }
    RunningSet running{this, msg.get()};
    RunningSet* const outer = std::exchange(t_RunningSet, &running);
    struct Restore {
        RunningSet* outer;
        ~Restore() { t_RunningSet = outer; }
    } restore{outer};
    const auto respond = [&] {
        if (running.answered) return;  // answered once its value was stored
        OrvaneDriverPlugInMessageResponse response(static_cast<int>(status), msg.get(), 0, nullptr);
        // A reply the link cannot queue goes with the link, which is closing.
        (void)SendMessage(&response);
    };
    if (owner && !refused) {
        DaemonDeviceController::DeferredNotices notices(owner);
        {
            std::lock_guard<std::mutex> lock(owner->setMutex());
            status = owner->SetProperty(static_cast<OrvaneDriverPlugInMessageSetProperty*>(msg.get()));
        }
        // Once the set mutex is free (the next set goes to the unit meanwhile): these and
        // those of the sets before it still waiting join every client's send queue, in the
        // order of the changes; the response follows them, and the other clients' queues are
        // written once it has left (at the scope's end).
        notices.send();
        respond();
    } else {
        respond();
    }
}

void ServerBiDirConnection::AnswerRunningSet(uint32_t status) {
    RunningSet* running = t_RunningSet;
    if (!running || running->answered) return;
    running->answered = true;
    OrvaneDriverPlugInMessageResponse response(static_cast<int>(status), running->message, 0, nullptr);
    // Written on this thread without waiting for the client, which waits for it anyway; a reply
    // the link cannot take goes with the link, which is closing.
    (void)running->connection->SendMessageAtOnce(&response);
}

void ServerBiDirConnection::GetWorker() {
    while (!m_GetStop) {
        const std::unique_ptr<OrvaneDriverPlugInMessage> msg = m_GetQueue.WaitForNextMessageInList();
        if (m_GetStop) break;
        if (!msg) continue;
        MessageTX::DeferredWake batch(*this);
        DaemonDeviceController* owner = m_pOwner.load();
        OwnedResponse response;
        if (owner) {
            std::lock_guard<std::mutex> lock(owner->getMutex());
            response = owner->GetProperty(static_cast<OrvaneDriverPlugInMessageGetProperty*>(msg.get()));
        }
        if (response) {
            // A reply the link cannot queue goes with the link, which is closing.
            (void)SendMessage(response.get());
        } else {
            const UInt32 status = owner ? owner->NoAnswerStatus() : orv::kWhat;
            OrvaneDriverPlugInMessageResponse empty(static_cast<int>(status), msg.get(), 0, nullptr);
            (void)SendMessage(&empty);  // as above
        }
    }
}

bool ServerBiDirConnection::Hears(int originatorPID, uint32_t selector, bool force) const {
    const int pid = getPID();
    if (pid == ms_nPopUpPID.load() && !force) return false;
    if (pid == originatorPID) return false;
    return HasPrivateAPI() || !brevantUtilInbREvantAPI(selector);
}

bool ServerBiDirConnection::sendPropertyChangeNotification(int originatorPID, uint32_t selector, uint32_t channel,
                                                           uint8_t isInput, bool force, bool isStream) {
    if (IsClosing() || !Hears(originatorPID, selector, force)) return false;
    OrvaneDriverPlugInPropertyChangeMessage notice(RegistrationID(), selector, channel, isInput != 0, isStream);
    // A notice the link cannot queue (full or closing) is dropped: the client reads the value
    // again on its next notice.
    (void)SendMessage(&notice);
    return true;
}

size_t ServerBiDirConnection::sendPropertyChangeNotifications(const std::vector<PropertyChangeNotice>& notices) {
    return propertyChangeNotifications(notices, false);
}

size_t ServerBiDirConnection::queuePropertyChangeNotifications(const std::vector<PropertyChangeNotice>& notices) {
    return propertyChangeNotifications(notices, true);
}

size_t ServerBiDirConnection::propertyChangeNotifications(const std::vector<PropertyChangeNotice>& notices,
                                                          bool queueOnly) {
    if (IsClosing()) return 0;
    // One message packed once per change into one buffer; all of them leave in one write.
    OrvaneDriverPlugInPropertyChangeMessage message(RegistrationID(), 0, 0, false, false);
    const unsigned int size = message.GetTotalPackedSize();
    std::vector<char> packed(notices.size() * size_t{size});
    std::vector<PayloadView> payloads;
    payloads.reserve(notices.size());
    for (const PropertyChangeNotice& n : notices) {
        if (!Hears(n.originatorPID, n.selector, n.force)) continue;
        message.SetChange(n.selector, n.channel, n.isInput != 0, n.isStream);
        char* at = packed.data() + payloads.size() * size_t{size};
        int used = 0;
        if (message.Pack(at, size, &used)) continue;
        payloads.push_back({at, static_cast<uint32_t>(used), static_cast<int32_t>(message.GetPriority())});
    }
    // As above, what the link cannot queue is dropped.
    return queueOnly ? QueueMessages(payloads.data(), payloads.size()) : SendMessages(payloads.data(), payloads.size());
}
