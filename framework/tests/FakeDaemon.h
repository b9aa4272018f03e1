// A scripted daemon for tests: serves a socket path with the message link and answers each request
// with a handler the test gives; can send property changes to its clients.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class OrvaneDriverPlugInMessage;

struct FakeAnswer {
    unsigned int status = 0;
    std::vector<unsigned char> data;
    bool respond = true;  // false: no answer (the client times out)
};

class FakeDaemon {
public:
    using Handler = std::function<FakeAnswer(const OrvaneDriverPlugInMessage& request)>;

    // Listens at once; the handler runs on a connection's receive thread.
    FakeDaemon(std::string path, Handler handler);
    ~FakeDaemon();

    // Sends a property change to every client connected now.
    void sendPropertyChange(unsigned int selector, unsigned int channel, bool isInput);
    // Sends any message that needs no answer to every client connected now.
    void sendToClients(OrvaneDriverPlugInMessage& message);
    // Closes every client connection (the clients see the peer close).
    void dropClients();
    // Client connections whose peer has not closed its end.
    int connectedClients() const;
    int requestsSeen() const { return m_Requests.load(); }
    std::vector<unsigned int> identifiersSeen() const;

    struct Connection;

private:
    void acceptLoop();

    const std::string m_Path;
    Handler m_Handler;
    int m_Listen = -1;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Requests{0};
    mutable std::mutex m_Mutex;
    std::vector<std::unique_ptr<Connection>> m_Connections;
    std::vector<unsigned int> m_Identifiers;
    std::thread m_Accept;  // last: started after the members it uses
};
