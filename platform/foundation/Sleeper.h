// The applications' sleeps: real in the apps, zero and recorded in tests.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace zarn::kit {

class Sleeper {
public:
    // Sleeps the calling thread through the installed implementation (a plain sleep by default).
    static void sleep(double seconds);
    // Replaces the implementation (the Qt shell repaints its windows first); empty restores the
    // plain sleep. Thread-safe.
    static void setImplementation(std::function<void(double)> impl);
};

// While it exists, Sleeper::sleep returns at once and records the durations asked for.
class RecordingSleeper {
public:
    RecordingSleeper();
    ~RecordingSleeper();
    RecordingSleeper(const RecordingSleeper&) = delete;
    RecordingSleeper& operator=(const RecordingSleeper&) = delete;

    std::vector<double> sleeps() const;

private:
    mutable std::mutex m_lock;
    std::vector<double> m_sleeps;
};

}  // namespace zarn::kit
