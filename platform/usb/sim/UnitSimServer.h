// Serves a simulated bus to other processes over a local stream socket (unitsim's server side).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/UniqueFd.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "platform/usb/SimWire.h"

namespace zarn::usb::sim {

// Each client gets a reader thread (requests, answered in order) and a writer thread (replies and
// bus events, queued). start()/stop() from one thread; the destructor stops.
class UnitSimServer {
public:
    UnitSimServer(std::shared_ptr<SimUsbBus> bus, std::string socketPath);
    ~UnitSimServer();
    UnitSimServer(const UnitSimServer&) = delete;
    UnitSimServer& operator=(const UnitSimServer&) = delete;

    // Binds and listens (refuses a path another unitsim answers on). False with `error` set.
    [[nodiscard]] bool start(std::string* error);
    // Closes every connection, joins every thread and removes the socket file.
    void stop();

    // Handle of an attachment on the wire.
    static uint64_t handleOf(size_t unitIndex, uint64_t generation) { return (uint64_t(unitIndex + 1) << 48) | generation; }

private:
    struct Client {
        UniqueFd fd;   // shut down by closeClient, closed with the client once both threads are joined
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::vector<uint8_t>> out;
        uint64_t outBytes = 0;
        bool closing = false;
        bool writing = false;          // a thread is writing to fd now (frames stay in order)
        uint64_t subscription = 0;
        std::atomic<int> running{2};   // reader and writer
        std::thread reader, writer;
    };

    void acceptLoop(std::stop_token stop);
    void readLoop(Client& c);
    void writeLoop(Client& c);
    // Queues a frame for the writer thread. With `direct` (the reader thread's replies), a frame
    // that has nothing queued before it is written at once on the calling thread: one thread hop
    // less per transfer.
    void enqueue(Client& c, const wire::Message& m, bool direct = false);
    void closeClient(Client& c);
    wire::Message handle(Client& c, const wire::Message& req);
    wire::Device deviceOf(size_t unitIndex, const SimDevice& d) const;
    // The unit and generation a handle names, or null.
    std::shared_ptr<SimUnit> unitOf(uint64_t handle, uint64_t& generation) const;
    void reap(bool all);

    std::shared_ptr<SimUsbBus> m_Bus;
    std::string m_Path;
    UniqueFd m_Listen;
    std::mutex m_ClientsMutex;
    std::list<std::unique_ptr<Client>> m_Clients;
    std::jthread m_Acceptor;   // last
};

}  // namespace zarn::usb::sim
