// Log and LogCapture.
#include "platform/foundation/Log.h"
#include "platform/foundation/LogCapture.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace zarn::kit {

namespace {

// Sends log lines to standard error and to the registered captures. Log::format() builds the text
// and passes it to Log::line(), which adds time, process and thread for standard error, while
// captures get the bare text. The lock here is held while a line is recorded and written, so lines
// of this process don't mix and a capture can't unregister halfway through. Each capture's own
// lock is taken inside this one, so code running under either must not log.
struct Sinks {
    std::mutex lock;
    std::vector<LogCapture*> captures;
};

Sinks& sinks() {
    static Sinks* s = new Sinks();  // never destroyed: threads may log while the process exits
    return *s;
}

std::string isoTime() {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    tm local{};
    ::localtime_r(&tv.tv_sec, &local);
    char date[40];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    char zone[8];
    // Formatted apart from the date because the milliseconds go between the two: 42000
    // microseconds become ".042" before the zone.
    std::strftime(zone, sizeof zone, "%z", &local);
    char out[64];
    std::snprintf(out, sizeof out, "%s.%03d%s", date, int(tv.tv_usec / 1000), zone);
    return out;
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write() may accept only part of the text, so the loop goes on from what was taken.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to report a broken standard error
        done += size_t(n);
    }
}

}  // namespace

void Log::line(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const int saved = errno;  // callers often log, then look at errno
    std::string out = isoTime();
    out += ' ';
    out += program_invocation_short_name;
    out += '[' + std::to_string(::getpid()) + ':' + std::to_string(::syscall(SYS_gettid)) + "] ";
    out += text;
    out += '\n';
    bool echo = true;
    {
        std::lock_guard<std::mutex> g(sinks().lock);
        for (LogCapture* c : sinks().captures) {
            c->record(text);
            // One quiet capture is enough to silence standard error, but the remaining captures
            // still record the line.
            if (c->quiet()) echo = false;
        }
        if (echo) writeAll(STDERR_FILENO, out);
    }
    errno = saved;
}

void Log::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf uses up `args`, so a second pass needs its own copy, ended on every way
    // out.
    va_copy(again, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        // When formatting fails, the raw format string is logged so the message isn't lost
        // entirely.
        line(fmt);
        return;
    }
    // n leaves out the terminating NUL: 511 characters fit the buffer, 512 take the second pass.
    if (size_t(n) < sizeof small) {
        va_end(again);
        line(std::string_view(small, size_t(n)));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, again);
    va_end(again);
    big.resize(size_t(n));
    line(big);
}

LogCapture::LogCapture(bool quiet) : m_quiet(quiet) {
    std::lock_guard<std::mutex> g(sinks().lock);
    sinks().captures.push_back(this);
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> g(sinks().lock);
    auto& v = sinks().captures;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void LogCapture::record(std::string_view text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.emplace_back(text);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lines;
}

size_t LogCapture::count(std::string_view part) const {
    std::lock_guard<std::mutex> g(m_lock);
    // Counts lines that contain `part`, not its occurrences; an empty `part` matches every line.
    return size_t(std::count_if(m_lines.begin(), m_lines.end(),
                                [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.clear();
}

}  // namespace zarn::kit
