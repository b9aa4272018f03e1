// A small HTTP server on 127.0.0.1 for tests: each path answers with bytes the test wrote
// (well-formed or not), or holds the connection without answering. One thread, owned and joined.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zarn::e2e {

class LocalHttpServer {
public:
    // Listens on an ephemeral port of 127.0.0.1; fails the test (throws) when it cannot.
    LocalHttpServer();
    // Stops the thread and closes every connection, held ones included.
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port><path>".
    std::string url(const std::string& path) const;

    // GET `path` is answered with exactly `raw` (status line, headers, body), then the connection
    // is closed.
    void answer(const std::string& path, std::string raw);
    // GET `path` is read and never answered; the connection stays open until the server ends.
    void hold(const std::string& path);
    // How many requests for `path` arrived.
    int requestCount(const std::string& path) const;

    // A complete answer: status 200, the type, an exact Content-Length, the body.
    static std::string ok(const std::string& body, const std::string& contentType = "application/xml");
    // Status 200 with the body sent chunked (no Content-Length).
    static std::string chunked(const std::string& body, const std::string& contentType = "application/xml");

private:
    void run();
    void serve(int fd);

    int m_listen = -1;
    int m_wake = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_answers;
    std::map<std::string, int> m_counts;
    std::vector<int> m_held;
    std::thread m_thread;
};

}  // namespace zarn::e2e
