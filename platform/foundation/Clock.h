// Monotonic time in seconds for the kit, and a fake clock that tests move by hand.
#pragma once

namespace zarn::kit {

class ManualTimers;

class Clock {
public:
    // Thread-safe. Seconds on a monotonic clock (the installed FakeClock's time while one exists).
    static double now();
};

// While it exists, Clock::now() answers its time. One at a time; main thread. A ManualTimers made
// on it fires its timers as the clock advances.
class FakeClock {
public:
    explicit FakeClock(double start = 1000.0);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    double now() const;
    // Time passes with the loop running: an attached ManualTimers fires every timer due on the
    // way, earliest first, with now() at the timer's due time, and runs the tasks they post.
    void advance(double seconds);
    // Time passes while the loop is blocked: nothing fires now; the next advance() fires a timer
    // that fell behind once.
    void jump(double seconds);

private:
    friend class ManualTimers;
    void set(double t);
    double m_time;
    ManualTimers* m_timers = nullptr;
};

}  // namespace zarn::kit
