// The daemon's local socket server and the socket transport of each client connection.
#include "daemon/ServerBiDirLocalSocketConnection.h"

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
#include <string>
#include <vector>

#include "Software/Messaging/LinkSocketIO.h"
#include "daemon/DaemonLog.h"
#include "daemon/orvnDriverPlugInServer.h"

int ServerBiDirLocalSocketConnection::ms_nServerSocket = -1;
bool ServerBiDirLocalSocketConnection::ms_fInitDone = false;
std::atomic<bool> ServerBiDirLocalSocketConnection::ms_fLocalServerShutDown{false};
std::atomic<long long> ServerBiDirLocalSocketConnection::ms_SendTimeLimitMs{kSendTimeLimit.count()};
int ServerBiDirLocalSocketConnection::ms_WakePipe[2] = {-1, -1};
std::thread ServerBiDirLocalSocketConnection::ms_PthreadAcceptingNewConnections;
std::thread ServerBiDirLocalSocketConnection::ms_Reaper;
std::mutex ServerBiDirLocalSocketConnection::ms_ReaperMutex;
std::condition_variable ServerBiDirLocalSocketConnection::ms_ReaperCV;
std::deque<ServerBiDirLocalSocketConnection*> ServerBiDirLocalSocketConnection::ms_ReaperQueue;
bool ServerBiDirLocalSocketConnection::ms_ReaperStop = false;

namespace {
// The bound address record: length, family and 104 bytes of path.
constexpr size_t kMaxPath = 104;
// Pause after a persistent accept error (descriptors exhausted) before trying again.
constexpr int kAcceptBackOffMs = 100;
}  // namespace

ServerBiDirLocalSocketConnection::ServerBiDirLocalSocketConnection(int fd) : m_Socket(fd) {
    LinkSocketLimitSendTime(fd, std::chrono::milliseconds(ms_SendTimeLimitMs.load()));
    m_Started = StartTX() && StartRX();
}

ServerBiDirLocalSocketConnection::~ServerBiDirLocalSocketConnection() {
    ClaimClose();
    // First, so that a worker or the send thread blocked in a send to a client that stopped
    // reading returns at once and none of the joins below waits on the client.
    LinkSocketShutDown(m_Socket);
    StopWorkers();
    StopReceiving();
    MessageTX::waitForShutDown();
    {
        std::lock_guard<std::mutex> lock(ms_NewConnectionListMutex);
        ms_NewConnectionList.remove(this);
    }
    LinkSocketClose(m_Socket);
    m_Socket = -1;
}

void ServerBiDirLocalSocketConnection::StopReceiving() {
    std::lock_guard<std::mutex> lock(m_RxStopMutex);
    if (m_RxStopped) return;
    m_RxStopped = true;
    LinkSocketShutDown(m_Socket);
    MessageRX::waitForShutDown();
}

int ServerBiDirLocalSocketConnection::ReceiveData(void* buffer, int size) {
    const int n = LinkSocketReceive(m_Socket, buffer, size);
    if (n > 0) return n;
    // The peer left, the socket failed, or a frame the buffer cannot hold left no room to read:
    // either way the link is over, so close it properly.
    ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirLocalSocketConnection::ReceiveData socket:%d error:...\n", m_Socket);
    ShutDown();
    return -1;
}

int ServerBiDirLocalSocketConnection::TransmitData(void* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    const int n = LinkSocketSend(m_Socket, buffer, size);
    if (n >= 0) return n;
    // Gone, or no progress within the send time limit: the client is closed, as a client closes
    // its link on a failed send.
    ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirLocalSocketConnection::TransmitData socket:%d error:%s\n", m_Socket,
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
    LinkSocketShutDown(m_Socket);  // a worker blocked in a send returns before it is joined
    StopWorkers();
    if (!ClaimClose()) return;  // already queued for the reaper, which deletes it
    {
        std::lock_guard<std::mutex> lock(ms_ReaperMutex);
        if (!ms_ReaperStop) {
            ms_ReaperQueue.push_back(this);
            ms_ReaperCV.notify_one();
            return;
        }
    }
    delete this;
}

void ServerBiDirLocalSocketConnection::Retire(ServerBiDirLocalSocketConnection* c) {
    c->StopReceiving();
    DaemonDeviceController* owner = c->Owner();
    if (auto* server = orvnDriverPlugInServer::Current()) {
        server->Disconnected(c, owner);
    } else {
        delete c;
    }
}

void ServerBiDirLocalSocketConnection::ReaperThread() {
    for (;;) {
        ServerBiDirLocalSocketConnection* c = nullptr;
        {
            std::unique_lock<std::mutex> lock(ms_ReaperMutex);
            ms_ReaperCV.wait(lock, [] { return ms_ReaperStop || !ms_ReaperQueue.empty(); });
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
    const mode_t old = umask(0);
    unlink(path);
    sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path, full.size() + 1);
    const int r = bind(ms_nServerSocket, reinterpret_cast<sockaddr*>(&addr),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + full.size() + 1));
    const int err = MoreUNIXErrno(r);
    umask(old);
    return err;
}

int ServerBiDirLocalSocketConnection::StartUpLocalSocketServer(const char* path) {
    if (ms_fInitDone) {
        ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirLocalSocketConnection::StartUpLocalSocketServer() already intialized\n");
        return 1;
    }
    InitSigPipe();
    ms_nServerSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ms_nServerSocket < 0) {
        ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirLocalSocketConnection::StartUpLocalSocketServer error creating socket: %d\n",
                  errno);
        return 1;
    }
    const int bindErr = SafeBindUnixDomainSocket(path);
    if (bindErr != 0) {
        ORV_DEBUG("OrvaneDaemon WARN: Error SafeBindUnixDomainSocket:%d\n", bindErr);
        close(ms_nServerSocket);
        ms_nServerSocket = -1;
        return 1;
    }
    if (listen(ms_nServerSocket, 20) != 0) {
        ORV_DEBUG("OrvaneDaemon WARN: ServerBiDirLocalSocketConnection::StartUpLocalSocketServer error listen()\n");
        close(ms_nServerSocket);
        ms_nServerSocket = -1;
        return 1;
    }
    if (pipe2(ms_WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(ms_nServerSocket);
        ms_nServerSocket = -1;
        return 1;
    }
    ms_fLocalServerShutDown = false;
    {
        std::lock_guard<std::mutex> lock(ms_ReaperMutex);
        ms_ReaperStop = false;
    }
    ms_Reaper = std::thread(ReaperThread);
    ms_PthreadAcceptingNewConnections = std::thread(AcceptThread);
    ms_fInitDone = true;
    return 0;
}

bool ServerBiDirLocalSocketConnection::AcceptNewConnection(int fd) {
    // Listed before its threads run, so its registration always finds it in the list.
    ServerBiDirLocalSocketConnection* failed = nullptr;
    {
        std::lock_guard<std::mutex> lock(ms_NewConnectionListMutex);
        auto* connection = new ServerBiDirLocalSocketConnection(fd);
        if (connection->m_Started)
            ms_NewConnectionList.push_back(connection);
        else
            failed = connection;
    }
    // Out of threads: the client is dropped (its socket closed), the daemon goes on serving.
    // Deleted outside the list lock, which its destructor takes.
    delete failed;
    return failed != nullptr;
}

void ServerBiDirLocalSocketConnection::AcceptThread() {
    while (!ms_fLocalServerShutDown) {
        pollfd fds[2] = {{ms_nServerSocket, POLLIN, 0}, {ms_WakePipe[0], POLLIN, 0}};
        int r = poll(fds, 2, -1);
        if (ms_fLocalServerShutDown) break;
        if (r < 0) continue;
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = accept4(ms_nServerSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            AcceptNewConnection(fd);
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
            pollfd wake = {ms_WakePipe[0], POLLIN, 0};
            poll(&wake, 1, kAcceptBackOffMs);
        }
    }
}

void ServerBiDirLocalSocketConnection::ShutDownLocalSocketServer() {
    ms_fLocalServerShutDown = true;
    if (ms_fInitDone) {
        const char one = 1;
        ssize_t ignored = write(ms_WakePipe[1], &one, 1);
        (void)ignored;
        if (ms_PthreadAcceptingNewConnections.joinable()) ms_PthreadAcceptingNewConnections.join();
        if (ms_nServerSocket >= 0) {
            shutdown(ms_nServerSocket, SHUT_RDWR);
            close(ms_nServerSocket);
            ms_nServerSocket = -1;
        }
    }
    {
        std::lock_guard<std::mutex> lock(ms_ReaperMutex);
        ms_ReaperStop = true;
        ms_ReaperCV.notify_all();
    }
    if (ms_Reaper.joinable()) ms_Reaper.join();
    // Close every connection still open, so no client thread outlives the server.
    for (;;) {
        ServerBiDirLocalSocketConnection* c = nullptr;
        {
            std::lock_guard<std::mutex> lock(ms_NewConnectionListMutex);
            for (auto* n : ms_NewConnectionList) {
                if ((c = dynamic_cast<ServerBiDirLocalSocketConnection*>(n))) break;
            }
        }
        if (!c) break;
        c->ClaimClose();
        Retire(c);
    }
    {
        std::lock_guard<std::mutex> lock(ms_ReaperMutex);
        ms_ReaperQueue.clear();
    }
    ms_fInitDone = false;
    if (ms_WakePipe[0] >= 0) close(ms_WakePipe[0]);
    if (ms_WakePipe[1] >= 0) close(ms_WakePipe[1]);
    ms_WakePipe[0] = ms_WakePipe[1] = -1;
}
