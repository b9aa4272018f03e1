// The kit's logging call: one line per call on standard error, with time, process and thread, so
// the fixed messages of the applications are written and testable in one place.
#pragma once

#include <string_view>

namespace zarn::kit {

class Log {
public:
    // Thread-safe. Writes "<ISO time> <process>[<pid>:<tid>] <text>" as one write(2), so lines of
    // several threads and processes never interleave. Trailing line breaks of `text` are dropped
    // (messages written for a C printf often end with "\n").
    static void line(std::string_view text);
    // printf-style form of line().
    static void format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
};

}  // namespace zarn::kit
