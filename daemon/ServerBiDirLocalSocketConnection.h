// The daemon's local stream socket: binds it safely, listens and accepts on a thread of its own,
// and is the transport of each accepted client connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "daemon/ServerBiDirConnection.h"
#include "platform/base/UniqueFd.h"
#include "Software/Messaging/FailureFlag.h"

// Class side: StartUp and ShutDown run on the main thread. The accept thread creates connections,
// within a limit per user and in all, and hands each to the new-connection list, which owns it; the
// reaper thread retires the ones whose peer went away or that were closed (takes each out of the
// list and destroys it, joining its threads: a connection never destroys itself, and none is
// destroyed on one of its own threads) and closes the ones that stay unlinked past the
// registration time limit. Both threads are owned and joined by one static owner:
// ShutDownLocalSocketServer stops them, then retires every connection still listed; an exit that
// skipped it still stops and joins them.
class ServerBiDirLocalSocketConnection : public ServerBiDirConnection {
public:
    // `peer`: the credentials of the socket's peer, when known.
    ServerBiDirLocalSocketConnection(zarn::UniqueFd fd, ServerServices* services,
                                     std::optional<ClientIdentity> peer = std::nullopt);
    // Shuts the socket down, joins the workers and the receive and send threads, then closes the
    // descriptor (never before: the number could be reused while the threads still use it).
    ~ServerBiDirLocalSocketConnection() override;

    [[nodiscard]] int ReceiveData(void* buffer, int size) override;
    [[nodiscard]] int TransmitData(void* buffer, int size) override;
    // Notices to an idle client are written by the thread that raises them (a set's worker, the
    // unit's polling) without waking this connection's send thread; never waits for the client.
    [[nodiscard]] int TransmitDataNoWait(void* buffer, int size) override;
    [[nodiscard]] bool CanTransmitNoWait() const override { return true; }
    [[nodiscard]] int ConnectionID() override { return m_Socket.get(); }
    // Read from the socket when it was accepted.
    [[nodiscard]] std::optional<ClientIdentity> PeerIdentity() const override { return m_Peer; }
    void ShutDown() override;

protected:
    // The receive thread and the set worker both wait on the socket: a set is run by the thread
    // that read it.
    int RelayFd() const override { return m_Socket.get(); }

public:

    // Stops receiving: shutdown of the socket and a join of the receive thread. After it no
    // registration or request of this connection can be in progress. Not on the receive thread.
    void StopReceiving();

    // 0 started, 1 failed. Each accepted connection is handed `services` (the server's; null:
    // registrations go unanswered).
    [[nodiscard]] static int StartUpLocalSocketServer(const char* path, ServerServices* services);
    static void ShutDownLocalSocketServer();
    // 0 or an errno value.
    [[nodiscard]] static int SafeBindUnixDomainSocket(const char* path);
    // Lists a connection for the accepted socket; true when the client was dropped instead: its
    // user, or all users together, already hold the most connections allowed, or its threads
    // could not start.
    [[nodiscard]] static FailureFlag AcceptNewConnection(zarn::UniqueFd fd);  // true: refused or failed
    static void InitSigPipe();
    [[nodiscard]] static int MoreUNIXErrno(int result);
    [[nodiscard]] static bool IsServing() { return ms_fInitDone; }
    // A send to a client that makes no progress for this long closes that client: one that stops
    // reading cannot hold a worker, its unit's removal or the daemon's shut-down.
    static constexpr std::chrono::milliseconds kSendTimeLimit{5000};
    // For tests: the limit of connections accepted from now on.
    static void SetSendTimeLimit(std::chrono::milliseconds limit) { ms_SendTimeLimitMs = limit.count(); }
    // A connection not linked to a unit or to the server this long after it was accepted is
    // closed: an idle connection holds two threads. Applies to connections accepted from now on.
    static constexpr std::chrono::milliseconds kRegistrationTimeLimit{30000};
    static void SetRegistrationTimeLimit(std::chrono::milliseconds limit);
    // Open connections allowed per user (the peer's user ID) and in all; more are refused.
    static constexpr size_t kMaxConnectionsPerUser = 256;
    static constexpr size_t kMaxConnections = 1024;
    static void SetConnectionLimits(size_t perUser, size_t total);

    static bool ms_fInitDone;
    static std::atomic<bool> ms_fLocalServerShutDown;

protected:
    // Shuts the socket down, joins the workers now and hands the connection to the reaper.
    void DisposeSelf() override;

private:
    // A send's byte count, or -1 after a failed send closed the client.
    int Sent(int n, const char* call);
    static void AcceptThread();
    static void ReaperThread();
    // Closes one connection for good: receive side stopped, unlinked from its owner, taken out of
    // the list and destroyed once no disposal holds it. On the reaper, or the shut-down's thread
    // once the reaper has ended.
    static void Retire(ServerBiDirLocalSocketConnection* c);

    // Closes the connections that stayed unlinked past their time; the next deadline to look at.
    static std::chrono::steady_clock::time_point CloseUnregistered();
    // Takes a listed connection off the counts (under ms_NewConnectionListMutex).
    void Uncount();

    zarn::UniqueFd m_Socket;
    bool m_Started = false;  // both link threads run
    std::atomic<bool> m_RxStopped{false};
    std::mutex m_RxStopMutex;
    unsigned m_PeerUser = ~0u;
    std::optional<ClientIdentity> m_Peer;  // set before the link threads start, then only read
    bool m_Counted = false;  // guarded by ms_NewConnectionListMutex
    std::chrono::steady_clock::time_point m_RegistrationDeadline;

    static std::atomic<long long> ms_SendTimeLimitMs;
    static std::atomic<long long> ms_RegistrationLimitMs;
    // Guarded by ms_NewConnectionListMutex.
    static size_t ms_MaxPerUser;
    static size_t ms_MaxTotal;
    static size_t ms_Open;
    static std::map<unsigned, size_t> ms_OpenByUser;
    // When a refusal was last reported: at most once a minute for each user (~0u: the limit in
    // all), so that a client that keeps trying, even while its older connections time out and
    // free places, cannot fill the log.
    static std::map<unsigned, std::chrono::steady_clock::time_point> ms_RefusalReported;
    static constexpr std::chrono::seconds kRefusalReportInterval{60};
    static zarn::UniqueFd ms_nServerSocket;
    // Set while the server runs (before the accept thread starts, after it stops).
    static ServerServices* ms_Services;
    // The accept thread's wake-up: written by stop(), polled beside the listening socket.
    static zarn::UniqueFd ms_WakeRead;
    static zarn::UniqueFd ms_WakeWrite;
    static std::mutex ms_ReaperMutex;
    static std::condition_variable ms_ReaperCV;
    static std::deque<ServerBiDirLocalSocketConnection*> ms_ReaperQueue;
    static bool ms_ReaperStop;
    static bool ms_ReaperRescan;  // the registration limit changed: deadlines are looked at again

    // The accept and reaper threads. stop() wakes both (the wake pipe, the reaper's flag) and
    // joins them; neither wait can hang: the accept thread polls the wake pipe, the reaper's
    // longest step is one connection's teardown, bounded by the send time limit.
    class ServerThreads {
    public:
        ServerThreads() = default;
        ServerThreads(const ServerThreads&) = delete;
        ServerThreads& operator=(const ServerThreads&) = delete;
        ~ServerThreads() { stop(); }
        void start();
        void stop();

    private:
        std::thread m_Accept;
        std::thread m_Reaper;
    };
    // Defined after the statics its threads use, so it is destroyed (and joins them) first.
    static ServerThreads ms_Threads;
};
