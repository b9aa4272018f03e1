/*
 * Answers HTTP requests with bytes a test has stored, from one background thread that takes
 * connections one at a time. The constructor is listening before it starts the thread, so a client
 * may connect as soon as the object exists. The thread loops in run and hands each accepted socket
 * to serve, which reads the request head, looks up its path and sends the stored bytes or parks
 * the socket. Tests and the thread share the answer and count maps under m_lock. The destructor
 * sets m_stop and writes to an eventfd, which ends the waits for connections and request bytes.
 */
#include "tests/support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace zarn::e2e {

LocalHttpServer::LocalHttpServer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (m_listen < 0 || m_wake < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Taken before the close calls, which may overwrite errno. The destructor does not run
        // after a throw here, so both descriptors are closed by hand.
        const std::string why = std::strerror(errno);
        if (m_listen >= 0) ::close(m_listen);
        if (m_wake >= 0) ::close(m_wake);
        throw std::runtime_error("LocalHttpServer: cannot listen on 127.0.0.1: " + why);
    }
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
}

LocalHttpServer::~LocalHttpServer() {
    m_stop = true;
    // The thread never reads the eventfd, so this one write keeps it readable for the poll in
    // serve and then the one in run.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    if (m_thread.joinable()) m_thread.join();
    // No lock is needed: the thread that fills m_held has been joined.
    for (int fd : m_held) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    ::close(m_listen);
    ::close(m_wake);
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void LocalHttpServer::answer(const std::string& path, std::string raw) {
    std::lock_guard g(m_lock);
    m_answers[path] = std::move(raw);
}

void LocalHttpServer::hold(const std::string& path) {
    std::lock_guard g(m_lock);
    m_answers.erase(path);
    // A hold is an entry in the same map under a suffixed key, which serve looks up before the
    // plain path.
    m_answers.emplace(path + "\n<hold>", std::string());
}

int LocalHttpServer::requestCount(const std::string& path) const {
    std::lock_guard g(m_lock);
    auto it = m_counts.find(path);
    return it == m_counts.end() ? 0 : it->second;
}

std::string LocalHttpServer::ok(const std::string& body, const std::string& contentType) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::string LocalHttpServer::chunked(const std::string& body, const std::string& contentType) {
    char size[32];
    // Chunk sizes are hexadecimal: a 26-byte body is announced as "1a".
    std::snprintf(size, sizeof size, "%zx", body.size());
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
           "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + size + "\r\n" + body + "\r\n0\r\n\r\n";
}

void LocalHttpServer::run() {
    while (!m_stop) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, 1000) <= 0) continue;
        if (fds[1].revents) break;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) serve(fd);
    }
}

void LocalHttpServer::serve(int fd) {
    // The request line and headers, read for up to 5 s.
    std::string request;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && !m_stop) {
        pollfd p[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        // Worked out anew on each pass, so a client that trickles bytes cannot stretch the total
        // past 5 s.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(p, 2, int(left.count())) <= 0 || p[1].revents) break;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, size_t(n));
    }
    std::string path;
    if (request.rfind("GET ", 0) == 0) {
        // For "GET /a.xml HTTP/1.1" the space is at 10, so the path is the 6 characters from 4.
        // Other methods leave the path empty and are counted under "".
        const size_t sp = request.find(' ', 4);
        if (sp != std::string::npos) path = request.substr(4, sp - 4);
    }
    std::string reply;
    bool held = false;
    {
        std::lock_guard g(m_lock);
        ++m_counts[path];
        if (m_answers.count(path + "\n<hold>")) {
            held = true;
            // The descriptor now belongs to m_held, and the destructor closes it.
            m_held.push_back(fd);
        } else if (auto it = m_answers.find(path); it != m_answers.end()) {
            // Copied so that the sending below runs without the lock.
            reply = it->second;
        } else {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
    }
    if (held) return;
    size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    // Let the peer read what was sent before the socket goes.
    char drain[256];
    pollfd p{fd, POLLIN, 0};
    // Closing with unread input can reset the connection and lose the reply, so input is discarded
    // until the peer closes, an error comes or 200 ms pass in silence.
    while (::poll(&p, 1, 200) > 0 && ::recv(fd, drain, sizeof drain, 0) > 0) {
    }
    ::close(fd);
}

}  // namespace zarn::e2e
