#include "framework/link/ClientBiDirLocalSocketConnection.h"

#include <cassert>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "Software/Messaging/LinkSocketIO.h"
#include "Software/Messaging/LinkThreads.h"
#include "framework/link/BrevantLinkPlugIn.h"

namespace {
constexpr int kConnectAttempts = 5;
constexpr auto kRetryPause = std::chrono::milliseconds(100);
}  // namespace

void ClientBiDirLocalSocketConnection::InitSigPipe() {
    static std::mutex lock;
    static bool done = false;
    std::lock_guard guard(lock);
    if (done) return;
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) != 0) return;
    current.sa_handler = SIG_IGN;
    if (sigaction(SIGPIPE, &current, nullptr) != 0) return;
    done = true;
}

std::unique_ptr<ClientBiDirLocalSocketConnection> ClientBiDirLocalSocketConnection::CreateNewClientBiDirLocalSocketConnection(
    BrevantLinkPlugIn* owner, const char* path, int* error) {
    int lastError = 0;
    auto fail = [&](int e) -> std::unique_ptr<ClientBiDirLocalSocketConnection> {
        if (error) *error = e;
        return nullptr;
    };
    // Checked before anything is copied: a longer path would be cut or overrun the address.
    if (!path) return fail(EINVAL);
    if (::strnlen(path, kMaxPathBytes) >= kMaxPathBytes) return fail(ENAMETOOLONG);
    InitSigPipe();

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, std::strlen(path) + 1);
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + std::strlen(path) + 1);

    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        zarn::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) {
            lastError = errno;
            if (lastError == EMFILE || lastError == ENFILE) return fail(lastError);
        } else {
            int rc;
            do {
                rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length);
            } while (rc != 0 && errno == EINTR);
            if (rc == 0) {
                std::unique_ptr<ClientBiDirLocalSocketConnection> connection(
                    new ClientBiDirLocalSocketConnection(std::move(fd), owner));
                // Out of threads: no usable link; the destructor closes the socket.
                if (!connection->m_Started) return fail(EAGAIN);
                if (error) *error = 0;
                return connection;
            }
            lastError = errno;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    return fail(lastError);
}

ClientBiDirLocalSocketConnection::ClientBiDirLocalSocketConnection(zarn::UniqueFd socket, BrevantLinkPlugIn* owner)
    : ClientBiDirConnection(owner), m_Socket(std::move(socket)) {
    m_Started = PropertyThreadRunning() && StartTX() && StartRX();
}

ClientBiDirLocalSocketConnection::~ClientBiDirLocalSocketConnection() {
    std::thread shutdownThread;
    {
        std::lock_guard lock(m_Mutex);
        m_BeingDestroyed = true;
        shutdownThread = std::move(m_ShutdownThread);
    }
    // Wakes a blocked recv/send; the descriptor is closed only once no thread can use it.
    LinkSocketShutDown(m_Socket.get());
    // Owners never destroy the connection on its shutdown thread (BrevantLinkPlugIn says so: the
    // call holds this object's owner mutex), so the join cannot be a self-join.
    assert(shutdownThread.get_id() != std::this_thread::get_id());
    if (shutdownThread.joinable()) shutdownThread.join();
    MessageTX::waitForShutDown();
    MessageRX::waitForShutDown();
    m_Socket.reset();  // shut down above, and no thread is left to use it
}

int ClientBiDirLocalSocketConnection::ReceiveData(void* buffer, int length) {
    if (!buffer || length < 1) return -1;
    const int n = LinkSocketReceive(m_Socket.get(), buffer, length);
    if (n <= 0) {
        ShutDown();
        return -1;
    }
    return n;
}

int ClientBiDirLocalSocketConnection::TransmitData(void* buffer, int length) {
    if (!buffer || length < 1) return -1;
    const int n = LinkSocketSend(m_Socket.get(), buffer, length);
    if (n < 0) {
        ShutDown();
        return -1;
    }
    return n;
}

void ClientBiDirLocalSocketConnection::ShutDown() {
    std::lock_guard lock(m_Mutex);
    if (m_BeingDestroyed || m_ShutdownThread.joinable() || m_ShutdownReported) return;
    m_ShutdownReported = true;
    try {
        if (LinkThreadStartFailsForTest()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        m_ShutdownThread = std::thread(ShutDownClient, static_cast<void*>(this));
    } catch (const std::system_error&) {
        // Out of threads: the owner is not told, but the link reports itself closed
        // (IsLinkClosed), which owners check before each request.
    }
}

void* ClientBiDirLocalSocketConnection::ShutDownClient(void* connection) {
    if (connection) static_cast<ClientBiDirLocalSocketConnection*>(connection)->NotifyOwnerShutDown();
    return nullptr;
}
