// A socket transport for the link's tests and benchmarks: a connection over one stream descriptor that queues every request and notice it receives.
#pragma once

#include <mutex>

#include "Software/Messaging/BiDirConnection.h"
#include "Software/Messaging/LinkSocketIO.h"
#include "Software/Messaging/orvaneDriverPlugInMessageQueue.h"

// Start() begins receiving and sending; call it once the most-derived object is built, so that
// no frame reaches a handler of a half-constructed object.
class SocketLink : public BiDirConnection {
public:
    explicit SocketLink(int fd, bool withCRC = false) : BiDirConnection(withCRC), m_fd(fd), m_ReadFd(fd) {}
    // False when a thread could not start (the link is then failed).
    bool Start() {
        const bool rx = StartRX();
        const bool tx = StartTX();
        return rx && tx;
    }
    ~SocketLink() override { Close(); }

    // Shuts the socket down, joins both threads, then closes the descriptor. Any thread; idempotent.
    void Close() {
        std::lock_guard<std::mutex> lock(m_CloseMutex);
        if (m_fd < 0) return;
        LinkSocketShutDown(m_fd);
        MessageRX::waitForShutDown();
        MessageTX::waitForShutDown();
        incoming.waitForShutDown();
        LinkSocketClose(m_fd);
        m_fd = -1;
    }

    int ReceiveData(void* buffer, int capacity) override { return LinkSocketReceive(m_fd, buffer, capacity); }
    // Waiters read their own responses (the descriptor stays open until both threads are joined).
    int ReadableFd() const override { return m_ReadFd; }
    int TransmitData(void* data, int size) override { return LinkSocketSend(m_fd, data, size); }

    using BiDirConnection::HandleMessageReceived;
    bool HandleMessageReceived(std::unique_ptr<OrvaneDriverPlugInMessage>& message) override {
        if (BiDirConnection::HandleMessageReceived(message)) return true;
        (void)incoming.AddMessage(std::move(message));
        return true;
    }

    orvaneDriverPlugInMessageQueue incoming;  // requests and notices, in arrival order

private:
    std::mutex m_CloseMutex;
    int m_fd;
    const int m_ReadFd;
};
