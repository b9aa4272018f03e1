// Internal consistency failures that the applications report by method, file and line: one log
// line in the platform's wording, then the caller returns early (apps) or the process aborts
// (tests and debug builds), so a failure a test meets is never passed over.
#pragma once

#include <string_view>

namespace zarn::kit {

class Assert {
public:
    enum class Policy { Abort, LogAndReturn };

    // Logs "*** Assertion failure in <method>, <file>:<line>" and then
    // "*** Internal inconsistency: <text>", then applies the policy. Any thread.
    static void fail(std::string_view method, std::string_view file, int line, std::string_view text);

    // Default: Abort in debug builds and where ZARN_FATAL_ASSERTS=1 (the build's tests run with
    // it), else LogAndReturn. A test of a reported failure sets LogAndReturn for its duration.
    static void setPolicy(Policy policy);
    static Policy policy();
};

}  // namespace zarn::kit
