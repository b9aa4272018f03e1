// Interval statistics for diagnostics: per name, the time from a start event to each end event, printed in batches with over-long intervals flagged.
#pragma once

#include <sys/time.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Any thread may record events; the registry and its objects are guarded by one lock. Times come
// from the monotonic clock, so a clock change never shows up as an interval.
class TimeStat {
public:
    TimeStat(timeval now, bool isStart, int period);

    // Records a start or end event for the named interval; the first event of a name creates its
    // object with this period (later periods are ignored).
    static void Event(const char* name, bool isStart, int period);
    static void SetMax(const char* name, float ms);
    static float msDelta(const timeval* from, const timeval* to);

    // An end event before any start event has no beginning: it is not recorded.
    void Push(timeval now, bool isStart);
    void SetMax(float ms) { m_MaxMs = ms; }
    void PrintStats();
    std::string MyName();
    void printLong(float ms);
    void printShort(float ms);
    void Flush() { m_Samples.clear(); }

    const std::vector<float>& Samples() const { return m_Samples; }
    int Remaining() const { return m_Remaining; }

    static std::map<std::string, std::unique_ptr<TimeStat>> ms_timeStatMap;
    static std::recursive_mutex ms_Mutex;

private:
    std::vector<float> m_Samples;
    timeval m_Start{};
    bool m_HasStart = false;
    int m_Period;
    int m_Remaining;
    float m_MaxMs = 500.0f;
    int m_ShortRun = 1;
    int m_LongRun = 1;
};
