// The daemon's end of one client's link: takes its registration, is linked once to the
// controller that answers it, runs a get worker and a set worker against that controller, and
// sends the client filtered property-change notices.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Software/Messaging/BiDirConnection.h"
#include "Software/Messaging/orvaneDriverPlugInMessageQueue.h"
#include "daemon/ClientAccess.h"
#include "daemon/reflectorNode.h"

class DaemonDeviceController;
class ServerServices;

// Threads: the receive thread runs HandleMessageReceived (registration, queueing); the workers
// run from Link on; notices are queued from any thread. A transport that relays its stream
// (RelayFd) has the set worker wait on the stream beside the receive thread, and whichever of the
// two read a set runs it (one set at a time, in order) while the other reads on: a set is read and
// answered on one thread, and the connection's gets still reach their worker while a set waits on
// a slow unit; the transport's shutdown of its stream ends that worker's wait. The transport
// subclass stops the receive and send threads; the destructor stops and joins the workers.
class ServerBiDirConnection : public BiDirConnection, public reflectorNode {
public:
    // `services`: the server's, which registrations go to (null: none is answered).
    explicit ServerBiDirConnection(ServerServices* services);
    ~ServerBiDirConnection() override;

    // Unpacks one payload; a payload that is no well-formed message is discarded.
    void HandleMessageReceived(const void* payload, unsigned int size) override;
    [[nodiscard]] bool HandleMessageReceived(std::unique_ptr<OrvaneDriverPlugInMessage>& message) override;
    [[nodiscard]] bool sendPropertyChangeNotification(int originatorPID, uint32_t selector, uint32_t channel, uint8_t isInput,
                                        bool force, bool isStream) override;
    size_t sendPropertyChangeNotifications(const std::vector<PropertyChangeNotice>& notices) override;
    size_t queuePropertyChangeNotifications(const std::vector<PropertyChangeNotice>& notices) override;
    void flushPropertyChangeNotifications() override { FlushQueued(); }
    [[nodiscard]] virtual int ConnectionID() { return 0; }
    // The client's credentials as its transport knows them; none when it knows none.
    [[nodiscard]] virtual std::optional<ClientIdentity> PeerIdentity() const { return std::nullopt; }

    // Links a connection that is still in the new-connection list to its owner (once); false
    // when it was not linked (closing, not listed, or already linked).
    [[nodiscard]] static bool Link(DaemonDeviceController* owner, ServerBiDirConnection* connection);
    // Stores the owner and starts the workers; only the first non-null owner is taken.
    void SetDaemonDeviceController(DaemonDeviceController* owner);
    DaemonDeviceController* Owner() const { return m_pOwner.load(); }
    ServerServices* Services() const { return m_Services; }
    [[nodiscard]] bool IsLinked() const { return m_pOwner.load() != nullptr; }
    // The controller ID the registration was answered with (0 for the server); kept so that a
    // repeated registration is answered without touching an owner that may be going away.
    uint32_t OwnerID() const { return m_OwnerID.load(); }
    // The peer is gone: hands the connection to the server's disconnect path (once).
    virtual void ShutDown();
    // The client's user may no longer control the units: nothing it asked that is not running
    // yet is run, it is told `status` in an answer of its own (it waits for none: its link takes
    // the status as the reason of the close), and the link is closed. The caller keeps the
    // connection alive during the call (holds the new-connection list's mutex, or runs on its
    // receive thread).
    void Refuse(uint32_t status);
    // Closes a connection that is off every client list: its workers are joined at once (so its
    // owner may go); the connection itself is destroyed later by the list that owns it, on a
    // thread of the server's, never on one of its own. The caller took it off its client list
    // with HoldForDispose, and the hold ends here, once nothing of the connection is used any more.
    static void Dispose(ServerBiDirConnection* c);
    // Taken under the lock of the client list a connection is taken off to be disposed of: the
    // connection may be closing already (its peer gone) and its retirement, which then no longer
    // finds it on that list, waits for the hold to end before destroying it.
    void HoldForDispose();
    // True once no hold is left; false when one still is after `limit`.
    [[nodiscard]] bool WaitUntilNotHeld(std::chrono::milliseconds limit);
    // Test seam: run on the disposing thread as a disposal starts; null in normal running.
    static inline std::atomic<void (*)(ServerBiDirConnection*)> ms_DisposeStartsForTest{nullptr};
    // Joins both workers (idempotent). Not on one of the workers.
    void StopWorkers();
    // True once the connection is closing (peer gone or the daemon shutting it down).
    [[nodiscard]] bool IsClosing() const { return m_Closing.load(); }

    // Answers the client's set that this thread is running, now and once (the set's own answer
    // later is then not sent): for a set whose value was just stored, called while the lock that
    // orders the stores is still held, so that answers leave in the order of the stores and the
    // last answer a client sees for a setting is what the file holds. `status` must be what the
    // controller then returns. Nothing when this thread runs no client's set.
    static void AnswerRunningSet(uint32_t status);

    // Requests of one kind (gets, or sets) waiting for their worker. Clients wait for each answer,
    // so only a client that floods requests without reading the answers comes near it; past it
    // the client is closed.
    static constexpr size_t kMaxQueuedRequests = 256;

    // Every accepted connection that is not yet destroyed: the list owns them. One leaves it only
    // to be destroyed, once it is off every client list and its receive side has stopped. Never
    // destroyed itself, so that a connection still listed at exit is not torn down under
    // threads that may still run.
    static std::list<std::unique_ptr<ServerBiDirConnection>>& ms_NewConnectionList;
    static std::mutex ms_NewConnectionListMutex;
    [[nodiscard]] static bool InNewConnectionList(ServerBiDirConnection* c);  // caller holds the mutex
    // Takes a connection out of the list (caller holds the mutex); null when it is not listed.
    [[nodiscard]] static std::unique_ptr<ServerBiDirConnection> TakeFromNewConnectionList(ServerBiDirConnection* c);

protected:
    // The transport hands the connection on to whatever destroys it.
    virtual void DisposeSelf() { StopWorkers(); }
    // The filter of every notice: whether this client is told of a change by `originatorPID`.
    [[nodiscard]] bool Hears(int originatorPID, uint32_t selector, bool force) const;
    // Packs the notices this client hears and sends them (or only queues them).
    size_t propertyChangeNotifications(const std::vector<PropertyChangeNotice>& notices, bool queueOnly);
    void SetWorker();
    void GetWorker();
    // Runs one set and answers it.
    void RunSet(const std::unique_ptr<OrvaneDriverPlugInMessage>& msg);
    // Runs the queued sets in order unless another thread is running them (which then runs these
    // too) or the connection is not linked yet (its set worker runs them once it starts).
    void RunQueuedSets();
    // A relayed stream's reader runs what it read.
    void AfterRelayRead() override { RunQueuedSets(); }
    // Claims the close for one caller; true for the first.
    [[nodiscard]] bool ClaimClose() { return !m_Closing.exchange(true); }

    ServerServices* const m_Services;
    std::atomic<DaemonDeviceController*> m_pOwner{nullptr};
    std::atomic<uint32_t> m_OwnerID{0};
    orvaneDriverPlugInMessageQueue m_GetQueue{kMaxQueuedRequests};
    orvaneDriverPlugInMessageQueue m_SetQueue{kMaxQueuedRequests};
    std::atomic<bool> m_SetStop{false};
    std::atomic<bool> m_GetStop{false};
    std::atomic<bool> m_Closing{false};
    // Whether a thread runs the queued sets, and which; under m_SetRunMutex.
    std::mutex m_SetRunMutex;
    std::condition_variable m_SetRunDone;
    bool m_SetRunning = false;
    std::thread::id m_SetRunner;
    // The set worker's wait on a relayed stream, made before the worker starts (its descriptor is
    // the link's from the moment the client is answered); used by the worker alone.
    std::unique_ptr<MessageRX::RelayWait> m_SetWait;
    std::mutex m_HoldMutex;
    std::condition_variable m_HoldEnded;
    int m_Holds = 0;  // under m_HoldMutex
    std::mutex m_WorkerMutex;  // guards starting and joining the workers
    bool m_WorkersStopped = false;
    std::thread m_SetThread;
    std::thread m_GetThread;
};
