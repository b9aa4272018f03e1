// Starts the kit's helper process with its standard output on a pipe, for multi-process tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zarn::kit::testing {

// Owns the helper process and the read end of its output pipe. Destroying it kills and reaps a
// helper that is still running, so a failed test leaves no process behind.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int fds[2];
        // On failure both members keep -1 and started() is false. O_CLOEXEC keeps the pipe's own
        // descriptors out of the helper; the copy made on standard output doesn't carry the flag.
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KIT_HELPER));
        // The pointers borrow from args, which outlives the spawn call.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The pid is unspecified after a failed spawn, so it is reset.
        if (::posix_spawn(&m_pid, KIT_HELPER, &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // With the parent's write end closed, reading can reach end of output once the helper
        // exits.
        m_out = fds[0];
    }
    ~Child() {
        // The guard matters because kill(-1) would signal every process it may reach.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }
    bool started() const { return m_pid > 0; }

    // The next line of its output, or nullopt at end of output or after `patience`.
    std::optional<std::string> readLine(std::chrono::milliseconds patience) {
        // One deadline for the whole call, so output arriving in pieces doesn't extend the wait.
        const auto end = std::chrono::steady_clock::now() + patience;
        for (;;) {
            // Buffered text comes first, since one read may bring several lines: "a\nb\n" yields a
            // now and b on the next call.
            if (size_t nl = m_buffer.find('\n'); nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{m_out, POLLIN, 0};
            // Timeouts and interrupted polls both go back to the deadline check.
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            // A last line without a newline is not returned.
            if (n <= 0) return std::nullopt;
            m_buffer.append(buf, size_t(n));
        }
    }
    // Its exit status (-1 when killed or not done within `patience`).
    int wait(std::chrono::milliseconds patience) {
        const auto end = std::chrono::steady_clock::now() + patience;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                // Already reaped, so the destructor must not signal a pid that may have been
                // reused.
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(2000);
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

}  // namespace zarn::kit::testing
