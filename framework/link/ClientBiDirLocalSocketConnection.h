// A client connection over a local stream socket: connecting with retries, the socket transport,
// and reporting a dead socket to the owner.
#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "framework/link/ClientBiDirConnection.h"
#include "platform/base/UniqueFd.h"

// Threads: the receive and send threads of the link, the property-change thread of the client
// part, and on a socket failure one shutdown thread that calls the owner's ShutDownConnection.
// The destructor joins the shutdown thread, so it may run on any thread but that one.
class ClientBiDirLocalSocketConnection : public ClientBiDirConnection {
public:
    // Longest path accepted, NUL included: the socket address holds no more on every platform.
    static constexpr size_t kMaxPathBytes = 104;

    // A connected link, or NULL: after 5 attempts 100 ms apart, at once when the process is out
    // of descriptors, and before any attempt for a NULL path or one of kMaxPathBytes or more.
    // `error` (optional) receives 0 or the errno of the last failure (ENAMETOOLONG for a long path,
    // EAGAIN when the link's threads could not start).
    static std::unique_ptr<ClientBiDirLocalSocketConnection> CreateNewClientBiDirLocalSocketConnection(BrevantLinkPlugIn* owner,
                                                                                       const char* path,
                                                                                       int* error = nullptr);

    ClientBiDirLocalSocketConnection(zarn::UniqueFd socket, BrevantLinkPlugIn* owner);
    ~ClientBiDirLocalSocketConnection() override;

    // Bytes received, or -1 (and the owner is told) when the peer closed or the socket failed;
    // -1 without telling anyone for a NULL buffer or a length below 1.
    int ReceiveData(void* buffer, int length) override;
    // Bytes sent, or -1 as above.
    int TransmitData(void* buffer, int length) override;
    // A thread waiting for a response reads the socket itself (it stays open until the threads end).
    int ReadableFd() const override { return m_Socket.get(); }
    // Tells the owner, on a new thread, that the socket is dead; at most once per connection, and
    // not at all when no thread can start (the link then only reports itself closed).
    void ShutDown();

    // Shutdown-thread entry: tells the connection's owner, when it still has one.
    static void* ShutDownClient(void* connection);

private:
    static void InitSigPipe();

    zarn::UniqueFd m_Socket;
    bool m_Started = false;            // both link threads run
    std::mutex m_Mutex;                // guards the two fields below
    bool m_BeingDestroyed = false;
    bool m_ShutdownReported = false;
    std::thread m_ShutdownThread;
};
