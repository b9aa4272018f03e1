/*
 * Serves a Unix socket with a polling accept thread and gives each client its own message link
 * with a send and a receive thread. A request that needs an answer is recorded, passed to the
 * test's handler and answered on the same link. One mutex guards the connection list and the
 * recorded identifiers. Connections are destroyed only outside that mutex, because their receive
 * threads take it too.
 */
#include "framework/tests/FakeDaemon.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "Software/Messaging/BiDirConnection.h"
#include "Software/Messaging/LinkSocketIO.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"

struct FakeDaemon::Connection : BiDirConnection {
    Connection(FakeDaemon* owner, int fd) : BiDirConnection(false), m_Owner(owner), m_Fd(fd) {}
    void start() {
        if (!StartTX() || !StartRX()) std::fprintf(stderr, "FakeDaemon: link threads did not start\n");
    }
    // Shutting the socket down first wakes a thread blocked on it. The descriptor is closed only
    // after both threads have ended, since its number could otherwise be reused while they still
    // use it.
    ~Connection() override {
        LinkSocketShutDown(m_Fd);
        MessageTX::waitForShutDown();
        MessageRX::waitForShutDown();
        LinkSocketClose(m_Fd);
    }
    int ReceiveData(void* buffer, int capacity) override {
        const int n = LinkSocketReceive(m_Fd, buffer, capacity);
        // A receive of 0 means the peer closed, which ends the link just as an error does.
        return n <= 0 ? -1 : n;
    }
    int TransmitData(void* data, int size) override { return LinkSocketSend(m_Fd, data, size); }
    bool HandleMessageReceived(std::unique_ptr<OrvaneDriverPlugInMessage>& message) override {
        if (BiDirConnection::HandleMessageReceived(message)) return true;
        if (!ResponseRequired(message.get())) return false;
        {
            // Held for the record only and released before the handler runs, so a handler may call
            // the daemon's own methods without locking itself out.
            std::lock_guard lock(m_Owner->m_Mutex);
            m_Owner->m_Identifiers.push_back(message->GetIdentifier());
        }
        m_Owner->m_Requests++;
        const FakeAnswer answer = m_Owner->m_Handler(*message);
        if (answer.respond) {
            OrvaneDriverPlugInMessageResponse response(int(answer.status), message.get(), int(answer.data.size()),
                                                       answer.data.empty() ? nullptr : answer.data.data());
            (void)SendMessage(&response);
        }
        return false;
    }
    using BiDirConnection::HandleMessageReceived;

    FakeDaemon* m_Owner;
    int m_Fd;
};

FakeDaemon::FakeDaemon(std::string path, Handler handler) : m_Path(std::move(path)), m_Handler(std::move(handler)) {
    ::unlink(m_Path.c_str());
    m_Listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed structure supplies the
    // terminator.
    std::strncpy(address.sun_path, m_Path.c_str(), sizeof address.sun_path - 1);
    if (::bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_Listen, 20) != 0) {
        ::close(m_Listen);
        // The accept loop ends at once when it finds this value.
        m_Listen = -1;
    }
    m_Accept = std::thread([this] { acceptLoop(); });
}

FakeDaemon::~FakeDaemon() {
    m_Stop = true;
    // Joined before the list is emptied, so no new connection can be added afterwards.
    m_Accept.join();
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(m_Mutex);
        connections.swap(m_Connections);
    }
    connections.clear();
    if (m_Listen >= 0) ::close(m_Listen);
    ::unlink(m_Path.c_str());
}

void FakeDaemon::acceptLoop() {
    while (!m_Stop && m_Listen >= 0) {
        pollfd p{m_Listen, POLLIN, 0};
        // The 20 ms limit bounds how long the destructor waits for the stop flag to be seen.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Listed before it runs, so a change sent after its first answer reaches it.
        auto connection = std::make_unique<Connection>(this, fd);
        Connection* started = connection.get();
        // Held until start() returns, so dropClients cannot take the connection away while the raw
        // pointer is in use.
        std::lock_guard lock(m_Mutex);
        m_Connections.push_back(std::move(connection));
        started->start();
    }
}

void FakeDaemon::sendPropertyChange(unsigned int selector, unsigned int channel, bool isInput) {
    std::lock_guard lock(m_Mutex);
    for (auto& c : m_Connections) {
        OrvaneDriverPlugInPropertyChangeMessage change(1, selector, channel, isInput, false);
        (void)c->SendMessage(&change);
    }
}

void FakeDaemon::sendToClients(OrvaneDriverPlugInMessage& message) {
    std::lock_guard lock(m_Mutex);
    for (auto& c : m_Connections) (void)c->SendMessage(&message);
}

void FakeDaemon::dropClients() {
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(m_Mutex);
        // Only the clients go; the listener stays open, so they can connect again.
        connections.swap(m_Connections);
    }
    connections.clear();
}

int FakeDaemon::connectedClients() const {
    std::lock_guard lock(m_Mutex);
    int open = 0;
    for (const auto& c : m_Connections) {
        pollfd p{c->m_Fd, POLLRDHUP, 0};
        // With a zero timeout, a result of 0 means no hang-up is pending, so the peer still has
        // its end open.
        if (::poll(&p, 1, 0) == 0) ++open;
    }
    return open;
}

std::vector<unsigned int> FakeDaemon::identifiersSeen() const {
    std::lock_guard lock(m_Mutex);
    return m_Identifiers;
}
