// The panel's waits on the main thread: a one-shot timer, so that its windows keep drawing and
// answering meanwhile, never a sleep. While a recording exists (tests) each wait is noted and
// ends on the next turn of the loop instead.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/foundation/Timer.h"

class OVPause {
public:
    // Calls `then` on the main loop once `seconds` have passed. The returned timer is the wait:
    // destroying or invalidating it first means `then` never runs. Main thread only.
    [[nodiscard]] static zarn::kit::Timer after(double seconds, std::function<void()> then);

    // While it exists, waits end at once (on the next turn) and their lengths are kept.
    class Recording {
    public:
        Recording();
        ~Recording();
        Recording(const Recording&) = delete;
        Recording& operator=(const Recording&) = delete;
        std::vector<double> pauses() const;

    private:
        friend class OVPause;
        mutable std::mutex m_lock;
        std::vector<double> m_pauses;
    };
};
