// The daemon's local socket server and the socket transport of each client connection.
#include "daemon/ServerBiDirLocalSocketConnection.h"

#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Software/Messaging/LinkSocketIO.h"
#include "daemon/DaemonLog.h"
#include "daemon/ServerServices.h"

zarn::UniqueFd ServerBiDirLocalSocketConnection::ms_nServerSocket;
ServerServices* ServerBiDirLocalSocketConnection::ms_Services = nullptr;
bool ServerBiDirLocalSocketConnection::ms_fInitDone = false;
std::atomic<bool> ServerBiDirLocalSocketConnection::ms_fLocalServerShutDown{false};
std::atomic<long long> ServerBiDirLocalSocketConnection::ms_SendTimeLimitMs{kSendTimeLimit.count()};
std::atomic<long long> ServerBiDirLocalSocketConnection::ms_RegistrationLimitMs{kRegistrationTimeLimit.count()};
size_t ServerBiDirLocalSocketConnection::ms_MaxPerUser = kMaxConnectionsPerUser;
size_t ServerBiDirLocalSocketConnection::ms_MaxTotal = kMaxConnections;
size_t ServerBiDirLocalSocketConnection::ms_Open = 0;
std::map<unsigned, size_t> ServerBiDirLocalSocketConnection::ms_OpenByUser;
std::map<unsigned, std::chrono::steady_clock::time_point> ServerBiDirLocalSocketConnection::ms_RefusalReported;
zarn::UniqueFd ServerBiDirLocalSocketConnection::ms_WakeRead;
zarn::UniqueFd ServerBiDirLocalSocketConnection::ms_WakeWrite;
std::mutex ServerBiDirLocalSocketConnection::ms_ReaperMutex;
std::condition_variable ServerBiDirLocalSocketConnection::ms_ReaperCV;
std::deque<ServerBiDirLocalSocketConnection*> ServerBiDirLocalSocketConnection::ms_ReaperQueue;
bool ServerBiDirLocalSocketConnection::ms_ReaperStop = false;
bool ServerBiDirLocalSocketConnection::ms_ReaperRescan = false;
ServerBiDirLocalSocketConnection::ServerThreads ServerBiDirLocalSocketConnection::ms_Threads;

namespace {
// The bound address record: length, family and 104 bytes of path.
constexpr size_t kMaxPath = 104;
// Pause after a persistent accept error (descriptors exhausted) before trying again.
constexpr int kAcceptBackOffMs = 100;
// A disposal joins the connection's workers, each bounded by the send time limit.
constexpr std::chrono::seconds kDisposeWaitLimit{30};
}  // namespace

ServerBiDirLocalSocketConnection::ServerBiDirLocalSocketConnection(zarn::UniqueFd fd, ServerServices* services,
                                                                   std::optional<ClientIdentity> peer)
    : ServerBiDirConnection(services),
      m_Socket(std::move(fd)),
      m_Peer(std::move(peer)),
      m_RegistrationDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms_RegistrationLimitMs.load())) {
    if (!LinkSocketLimitSendTime(m_Socket.get(), std::chrono::milliseconds(ms_SendTimeLimitMs.load())))
        ORV_DEBUG("OrvaneDaemon WARN: no send time limit on a client's socket\n");
    m_Started = StartTX() && StartRX();
}

ServerBiDirLocalSocketConnection::~ServerBiDirLocalSocketConnection() {
    (void)ClaimClose();  // the destructor closes whoever claimed first
    // First, so that a worker or the send thread blocked in a send to a client that stopped
    // reading returns at once and none of the joins below waits on the client.
    LinkSocketShutDown(m_Socket.get());
    StopWorkers();
    StopReceiving();
    MessageTX::waitForShutDown();
    {
        std::lock_guard<std::mutex> lock(ms_NewConnectionListMutex);
        Uncount();
    }
    m_Socket.reset();  // shut down above, and no thread is left to use it
}

void ServerBiDirLocalSocketConnection::StopReceiving() {
    std::lock_guard<std::mutex> lock(m_RxStopMutex);
    if (m_RxStopped) return;
    m_RxStopped = true;
    LinkSocketShutDown(m_Socket.get());
    MessageRX::waitForShutDown();
}

int ServerBiDirLocalSocketConnection::ReceiveData(void* buffer, int size) {
    const int n = LinkSocketReceive(m_Socket.get(), buffer, size);
    if (n > 0) return n;
    // The peer left, the socket failed, or a frame the buffer cannot hold left no room to read:
    // either way the link is over, so close it properly.
    ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirLocalSocketConnection::ReceiveData socket:%d error:...\n", m_Socket.get());
    ShutDown();
    return -1;
}

int ServerBiDirLocalSocketConnection::TransmitData(void* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    return Sent(LinkSocketSend(m_Socket.get(), buffer, size), "TransmitData");
}

int ServerBiDirLocalSocketConnection::TransmitDataNoWait(void* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    return Sent(LinkSocketSendNoWait(m_Socket.get(), buffer, size), "TransmitDataNoWait");
}

int ServerBiDirLocalSocketConnection::Sent(int n, const char* call) {
    if (n >= 0) return n;
    // Gone, or no progress within the send time limit: the client is closed, as a client closes
    // its link on a failed send.
    ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirLocalSocketConnection::%s socket:%d error:%s\n", call, m_Socket.get(),
              std::strerror(errno));
    ShutDown();
    return -1;
}

void ServerBiDirLocalSocketConnection::ShutDown() {
    ServerBiDirConnection::ShutDown();
    if (!ClaimClose()) return;
    std::lock_guard<std::mutex> lock(ms_ReaperMutex);
    // Once the reaper has stopped, the server's shut-down closes what is left in the list.
    if (ms_ReaperStop) return;
    ms_ReaperQueue.push_back(this);
    ms_ReaperCV.notify_one();
}

void ServerBiDirLocalSocketConnection::DisposeSelf() {
    LinkSocketShutDown(m_Socket.get());  // a worker blocked in a send returns before it is joined
    StopWorkers();
    // On to the reaper, unless already on its way (or the server's shut-down retires it).
    ShutDown();
}

void ServerBiDirLocalSocketConnection::Retire(ServerBiDirLocalSocketConnection* c) {
    c->StopReceiving();
    DaemonDeviceController* owner = c->Owner();
    bool mayGo = true;
    if (ServerServices* services = c->Services())
        mayGo = services->Disconnected(c, owner);
    else
        c->StopWorkers();
    // A thread that took it off a client list to dispose of it may still be at it.
    if (!c->WaitUntilNotHeld(kDisposeWaitLimit)) {
        ORV_DEBUG("OrvaneDaemon WARN: a closed client is still being disposed of; it is kept\n");
        mayGo = false;
    }
    std::unique_ptr<ServerBiDirConnection> owned;
    {
        std::lock_guard<std::mutex> lock(ms_NewConnectionListMutex);
        owned = TakeFromNewConnectionList(c);
        if (!mayGo) {
            // A unit that is going still holds it: kept for good rather than freed under that unit.
            static auto* kept = new std::vector<std::unique_ptr<ServerBiDirConnection>>;
            kept->push_back(std::move(owned));
        }
    }
    // Outside the list's lock, which the destructor takes, on the reaper or the shut-down's thread:
    // the destructor joins the connection's threads.
    owned.reset();
}

void ServerBiDirLocalSocketConnection::SetRegistrationTimeLimit(std::chrono::milliseconds limit) {
    ms_RegistrationLimitMs = limit.count();
    std::lock_guard<std::mutex> lock(ms_ReaperMutex);
    ms_ReaperRescan = true;
    ms_ReaperCV.notify_all();
}

void ServerBiDirLocalSocketConnection::SetConnectionLimits(size_t perUser, size_t total) {
    std::lock_guard<std::mutex> lock(ms_NewConnectionListMutex);
    ms_MaxPerUser = perUser;
    ms_MaxTotal = total;
    ms_RefusalReported.clear();
}

void ServerBiDirLocalSocketConnection::Uncount() {
    if (!m_Counted) return;
    m_Counted = false;
    --ms_Open;
    auto it = ms_OpenByUser.find(m_PeerUser);
    if (it != ms_OpenByUser.end() && --it->second == 0) ms_OpenByUser.erase(it);
}

std::chrono::steady_clock::time_point ServerBiDirLocalSocketConnection::CloseUnregistered() {
    const auto now = std::chrono::steady_clock::now();
    // A connection accepted after this scan has its deadline no earlier than one limit from now.
    auto next = now + std::chrono::milliseconds(ms_RegistrationLimitMs.load());
    // ShutDown takes the reaper mutex: the list mutex comes first, as on the linking path.
    std::lock_guard<std::mutex> lock(ms_NewConnectionListMutex);
    for (const std::unique_ptr<ServerBiDirConnection>& n : ms_NewConnectionList) {
        auto* c = dynamic_cast<ServerBiDirLocalSocketConnection*>(n.get());
        if (!c || c->IsLinked() || c->IsClosing()) continue;
        if (c->m_RegistrationDeadline <= now) {
            ORV_DEBUG("OrvaneDaemon WARN: connection %d did not register in time; closed\n", c->m_Socket.get());
            c->ShutDown();
        } else if (c->m_RegistrationDeadline < next) {
            next = c->m_RegistrationDeadline;
        }
    }
    return next;
}

void ServerBiDirLocalSocketConnection::ReaperThread() {
    for (;;) {
        const auto deadline = CloseUnregistered();
        ServerBiDirLocalSocketConnection* c = nullptr;
        {
            std::unique_lock<std::mutex> lock(ms_ReaperMutex);
            if (!ms_ReaperCV.wait_until(lock, deadline,
                                        [] { return ms_ReaperStop || ms_ReaperRescan || !ms_ReaperQueue.empty(); }))
                continue;  // a registration deadline passed
            if (ms_ReaperRescan && ms_ReaperQueue.empty() && !ms_ReaperStop) {
                ms_ReaperRescan = false;
                continue;
            }
            if (ms_ReaperQueue.empty()) return;  // stopping and drained
            c = ms_ReaperQueue.front();
            ms_ReaperQueue.pop_front();
        }
        Retire(c);
    }
}

void ServerBiDirLocalSocketConnection::InitSigPipe() {
    {
        std::lock_guard<std::mutex> lock(ms_NewConnectionListMutex);
        ms_NewConnectionList.clear();
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = SIG_IGN;
    if (sigaction(SIGPIPE, &sa, nullptr) != 0)
        ORV_DEBUG("OrvaneDaemon WARN: ERROR OVERRIDING SIGPIPE error:%d!!!!\n", errno);
}

int ServerBiDirLocalSocketConnection::MoreUNIXErrno(int result) {
    if (result >= 0) return 0;
    int err = errno;
    assert(err != 0 && "err != 0");
    return err ? err : EINVAL;
}

int ServerBiDirLocalSocketConnection::SafeBindUnixDomainSocket(const char* path) {
    if (!path || strlen(path) >= kMaxPath) return EINVAL;
    const std::string full(path);
    const size_t slash = full.rfind('/');
    if (slash == std::string::npos) {
        fprintf(stderr, "SafeBindUnixDomainSocket: Can't get parent for path (%s).\n", path);
        return EINVAL;
    }
    const std::string parent = full.substr(0, slash);
    const size_t slash2 = parent.rfind('/');
    if (slash2 == std::string::npos) {
        fprintf(stderr, "SafeBindUnixDomainSocket: Can't get grandparent for path (%s).\n", path);
        return EINVAL;
    }
    const std::string grandparent = slash2 == 0 ? std::string("/") : parent.substr(0, slash2);
    struct stat st;
    if (stat(grandparent.c_str(), &st) != 0) return errno ? errno : ENOENT;
    if (mkdir(parent.c_str(), 0755) == 0) {
        // The creation mask may have cut the mode; the check below wants exactly 0755.
        if (chmod(parent.c_str(), 0755) != 0) return errno;
    } else if (errno != EEXIST) {
        return errno;
    }
    if (lstat(parent.c_str(), &st) != 0) return errno;
    if (st.st_uid != geteuid()) {
        fprintf(stderr, "SafeBindUnixDomainSocket: Parent (%s) is not owned by us.\n", parent.c_str());
        return EINVAL;
    }
    if (!S_ISDIR(st.st_mode)) {
        fprintf(stderr, "SafeBindUnixDomainSocket: Parent (%s) is not a directory.\n", parent.c_str());
        return EINVAL;
    }
    if ((st.st_mode & 07777) != 0755) {
        fprintf(stderr, "SafeBindUnixDomainSocket: Parent (%s) has wrong permissions.\n", parent.c_str());
        return EINVAL;
    }
    // Read and write for everyone, whatever the caller's mask: the console user changes while the
    // socket stays, so who may control the units is checked when a client registers.
    const mode_t old = umask(0111);
    unlink(path);
    sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path, full.size() + 1);
    const int r = bind(ms_nServerSocket.get(), reinterpret_cast<sockaddr*>(&addr),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + full.size() + 1));
    const int err = MoreUNIXErrno(r);
    umask(old);
    return err;
}

int ServerBiDirLocalSocketConnection::StartUpLocalSocketServer(const char* path, ServerServices* services) {
    if (ms_fInitDone) {
        ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirLocalSocketConnection::StartUpLocalSocketServer() already intialized\n");
        return 1;
    }
    InitSigPipe();
    ms_nServerSocket.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!ms_nServerSocket) {
        ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirLocalSocketConnection::StartUpLocalSocketServer error creating socket: %d\n",
                  errno);
        return 1;
    }
    const int bindErr = SafeBindUnixDomainSocket(path);
    if (bindErr != 0) {
        ORV_DEBUG("OrvaneDaemon WARN: Error SafeBindUnixDomainSocket:%d\n", bindErr);
        ms_nServerSocket.reset();
        return 1;
    }
    if (listen(ms_nServerSocket.get(), 20) != 0) {
        ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirLocalSocketConnection::StartUpLocalSocketServer error listen()\n");
        ms_nServerSocket.reset();
        return 1;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ms_nServerSocket.reset();
        return 1;
    }
    ms_WakeRead.reset(wake[0]);
    ms_WakeWrite.reset(wake[1]);
    ms_fLocalServerShutDown = false;
    ms_Services = services;
    ms_Threads.start();
    ms_fInitDone = true;
    return 0;
}

void ServerBiDirLocalSocketConnection::ServerThreads::start() {
    {
        std::lock_guard<std::mutex> lock(ms_ReaperMutex);
        ms_ReaperStop = false;
    }
    m_Reaper = std::thread(ReaperThread);
    m_Accept = std::thread(AcceptThread);
}

void ServerBiDirLocalSocketConnection::ServerThreads::stop() {
    ms_fLocalServerShutDown = true;
    if (m_Accept.joinable()) {
        const char one = 1;
        ssize_t ignored = write(ms_WakeWrite.get(), &one, 1);
        (void)ignored;
        m_Accept.join();
    }
    {
        std::lock_guard<std::mutex> lock(ms_ReaperMutex);
        ms_ReaperStop = true;
        ms_ReaperCV.notify_all();
    }
    if (m_Reaper.joinable()) m_Reaper.join();
}

FailureFlag ServerBiDirLocalSocketConnection::AcceptNewConnection(zarn::UniqueFd fd) {
    // Unknown users share one count (and may register as nobody).
    std::optional<ClientIdentity> peer;
    if (ClientIdentity id; ReadClientIdentity(fd.get(), &id)) peer = std::move(id);
    const unsigned user = peer ? unsigned(peer->uid) : ~0u;
    // Listed (the list owns it) under the list's lock, which its registration takes too, so its
    // registration always finds it there. Out of threads: the client is dropped (its socket
    // closed), the daemon goes on serving. Freed outside the list lock, which its destructor takes.
    std::unique_ptr<ServerBiDirLocalSocketConnection> failed;
    {
        std::lock_guard<std::mutex> lock(ms_NewConnectionListMutex);
        size_t& mine = ms_OpenByUser[user];
        const bool userFull = mine >= ms_MaxPerUser;
        if (userFull || ms_Open >= ms_MaxTotal) {
            if (mine == 0) ms_OpenByUser.erase(user);
            const unsigned key = userFull ? user : ~0u;
            const auto now = std::chrono::steady_clock::now();
            auto last = ms_RefusalReported.find(key);
            if (last == ms_RefusalReported.end() || now - last->second >= kRefusalReportInterval) {
                ms_RefusalReported[key] = now;
                if (userFull)
                    printf("OrvaneDaemon WARN: refusing connections of user %u: it has %zu open, the most one user may "
                           "have\n", user, ms_MaxPerUser);
                else
                    printf("OrvaneDaemon WARN: refusing connections: %zu are open, the most the daemon serves\n",
                           ms_MaxTotal);
            }
            return true;  // fd closes the refused client's socket
        }
        auto connection = std::make_unique<ServerBiDirLocalSocketConnection>(std::move(fd), ms_Services, std::move(peer));
        if (connection->m_Started) {
            connection->m_PeerUser = user;
            connection->m_Counted = true;
            ++mine;
            ++ms_Open;
            ms_NewConnectionList.push_back(std::move(connection));
        } else {
            if (mine == 0) ms_OpenByUser.erase(user);
            failed = std::move(connection);
        }
    }
    return failed != nullptr;
}

void ServerBiDirLocalSocketConnection::AcceptThread() {
    while (!ms_fLocalServerShutDown) {
        pollfd fds[2] = {{ms_nServerSocket.get(), POLLIN, 0}, {ms_WakeRead.get(), POLLIN, 0}};
        int r = poll(fds, 2, -1);
        if (ms_fLocalServerShutDown) break;
        if (r < 0) continue;
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        zarn::UniqueFd fd(accept4(ms_nServerSocket.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (fd) {
            (void)AcceptNewConnection(std::move(fd));  // a refused or failed client is logged and dropped inside
            continue;
        }
        const int err = errno;
        const char* name = nullptr;
        switch (err) {
        case EOPNOTSUPP: name = "EOPNOTSUPP"; break;
        case ENOTSOCK: name = "ENOTSOCK"; break;
        case EWOULDBLOCK: name = "EWOULDBLOCK"; break;
        case EMFILE: name = "EMFILE"; break;
        case ENFILE: name = "ENFILE"; break;
        case EFAULT: name = "EFAULT"; break;
        case ENOMEM: name = "ENOMEM"; break;
        case EBADF: name = "EBADF"; break;
        case EINTR: name = "EINTR"; break;
        default: break;
        }
        if (name) ORV_DEBUG("OrvaneDaemon WARN: accept returned %s\n", name);
        if (err == EMFILE || err == ENFILE || err == ENOMEM || err == ENOBUFS) {
            // Out of descriptors or memory: the pending connection stays readable, so retrying at
            // once would spin. Wait a little (or until shut-down).
            pollfd wake = {ms_WakeRead.get(), POLLIN, 0};
            poll(&wake, 1, kAcceptBackOffMs);
        }
    }
}

void ServerBiDirLocalSocketConnection::ShutDownLocalSocketServer() {
    ms_Threads.stop();
    if (ms_fInitDone && ms_nServerSocket) {
        shutdown(ms_nServerSocket.get(), SHUT_RDWR);
        ms_nServerSocket.reset();
    }
    // Close every connection still open, so no client thread outlives the server.
    for (;;) {
        ServerBiDirLocalSocketConnection* c = nullptr;
        {
            std::lock_guard<std::mutex> lock(ms_NewConnectionListMutex);
            for (const std::unique_ptr<ServerBiDirConnection>& n : ms_NewConnectionList) {
                if ((c = dynamic_cast<ServerBiDirLocalSocketConnection*>(n.get()))) break;
            }
        }
        if (!c) break;
        (void)c->ClaimClose();  // closing it here whoever asked first
        Retire(c);
    }
    {
        std::lock_guard<std::mutex> lock(ms_ReaperMutex);
        ms_ReaperQueue.clear();
    }
    ms_fInitDone = false;
    ms_Services = nullptr;
    ms_WakeRead.reset();
    ms_WakeWrite.reset();
}
