// Assert.h.
#include "platform/foundation/Assert.h"

#include "platform/foundation/Log.h"

#include <atomic>
#include <cstdlib>

namespace zarn::kit {

namespace {

// In NDEBUG builds only the exact text "1" selects Abort; an unset variable or "true" gives
// LogAndReturn.
Assert::Policy defaultPolicy() {
#ifdef NDEBUG
    const char* fatal = std::getenv("ZARN_FATAL_ASSERTS");
    return fatal && std::string_view(fatal) == "1" ? Assert::Policy::Abort : Assert::Policy::LogAndReturn;
#else
    return Assert::Policy::Abort;
#endif
}

// The environment is read once, at program start; later changes go through setPolicy.
std::atomic<Assert::Policy> g_policy{defaultPolicy()};

}  // namespace

void Assert::fail(std::string_view method, std::string_view file, int line, std::string_view text) {
    // A string_view need not end in NUL, hence the explicit lengths.
    Log::format("*** Assertion failure in %.*s, %.*s:%d", int(method.size()), method.data(), int(file.size()),
                file.data(), line);
    Log::format("*** Internal inconsistency: %.*s", int(text.size()), text.data());
    // Comes last, so both lines are logged before the process ends.
    if (g_policy.load(std::memory_order_relaxed) == Policy::Abort) std::abort();
}

void Assert::setPolicy(Policy policy) { g_policy.store(policy, std::memory_order_relaxed); }

Assert::Policy Assert::policy() { return g_policy.load(std::memory_order_relaxed); }

}  // namespace zarn::kit
