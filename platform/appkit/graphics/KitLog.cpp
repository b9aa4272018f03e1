/*
 * Formats one stderr line from the local time with milliseconds, the process name, the process and
 * thread ids, and the text. The once-only variant filters by key through a process-wide set and
 * then hands over to the plain one.
 */
#include "platform/appkit/graphics/KitLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace zarn::kit {

void kitLog(std::string_view text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    // Stays "?" when the name cannot be read, so the line is still written.
    std::string name = "?";
    if (FILE* f = std::fopen("/proc/self/comm", "r")) {
        char buf[64] = {};
        if (std::fgets(buf, sizeof buf, f)) {
            name = buf;
            while (!name.empty() && (name.back() == '\n')) name.pop_back();
        }
        std::fclose(f);
    }
    // The precision bounds the read, since a string_view need not end in a null character.
    std::fprintf(stderr, "%s.%03d %s[%d:%ld] %.*s\n", stamp, static_cast<int>(ms), name.c_str(),
                 static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)),
                 static_cast<int>(text.size()), text.data());
}

void kitLogOnce(std::string_view key, std::string_view text) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> seen;
    {
        std::lock_guard lock(mutex);
        // The lock covers just the set; the write happens after it is released.
        if (!seen.emplace(key).second) return;
    }
    kitLog(text);
}

}  // namespace zarn::kit
