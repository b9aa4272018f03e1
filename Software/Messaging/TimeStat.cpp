#include "Software/Messaging/TimeStat.h"

#include <time.h>

#include <cmath>
#include <cstdio>

std::map<std::string, std::unique_ptr<TimeStat>> TimeStat::ms_timeStatMap;
std::recursive_mutex TimeStat::ms_Mutex;

namespace {
timeval MonotonicNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    timeval tv;
    tv.tv_sec = ts.tv_sec;
    tv.tv_usec = ts.tv_nsec / 1000;
    return tv;
}
}  // namespace

TimeStat::TimeStat(timeval now, bool isStart, int period) : m_Period(period), m_Remaining(period) { Push(now, isStart); }

void TimeStat::Event(const char* name, bool isStart, int period) {
    if (!name) return;
    const timeval now = MonotonicNow();
    std::lock_guard<std::recursive_mutex> lock(ms_Mutex);
    auto it = ms_timeStatMap.find(name);
    if (it == ms_timeStatMap.end())
        ms_timeStatMap.emplace(name, std::make_unique<TimeStat>(now, isStart, period));
    else
        it->second->Push(now, isStart);
}

void TimeStat::SetMax(const char* name, float ms) {
    if (!name) return;
    std::lock_guard<std::recursive_mutex> lock(ms_Mutex);
    auto it = ms_timeStatMap.find(name);
    if (it != ms_timeStatMap.end()) it->second->SetMax(ms);
}

float TimeStat::msDelta(const timeval* from, const timeval* to) {
    long seconds = to->tv_sec - from->tv_sec;
    long micros = to->tv_usec - from->tv_usec;
    if (micros < 0) {
        seconds -= 1;
        micros += 1000000;
    }
    const float wholeMs = static_cast<float>(static_cast<double>(static_cast<float>(seconds)) * 1000.0);
    const float fracMs = static_cast<float>(static_cast<double>(static_cast<float>(micros)) / 1000.0);
    return wholeMs + fracMs;
}

void TimeStat::Push(timeval now, bool isStart) {
    if (isStart) {
        m_Start = now;
        m_HasStart = true;
        return;
    }
    if (!m_HasStart) return;
    const float d = msDelta(&m_Start, &now);
    if (d > m_MaxMs) printLong(d);
    m_Samples.push_back(d);
    --m_Remaining;
    if (m_Remaining == 0) {
        PrintStats();
        m_Samples.clear();
        m_Remaining = m_Period;
    }
}

void TimeStat::PrintStats() {
    if (m_Samples.empty()) return;
    float maxV = 0.0f, minV = 1000000.0f, sum = 0.0f;
    int maxIdx = 0;
    for (size_t i = 0; i < m_Samples.size(); ++i) {
        const float x = m_Samples[i];
        if (x > maxV) {
            maxV = x;
            maxIdx = static_cast<int>(i);
        }
        if (x < minV) minV = x;
        sum += x;
    }
    const float count = static_cast<float>(m_Samples.size());
    const float avg = sum / count;
    float squares = 0.0f;
    for (float x : m_Samples) squares += (x - avg) * (x - avg);
    const float stdDev = std::sqrt(squares / count);
    std::printf("[%s] Avg:%0.0f Min:%0.0f Max:%0.0f StdDev:%0.0f  MaxIdx:%d\n", MyName().c_str(), avg, minV, maxV,
                stdDev, maxIdx);
}

std::string TimeStat::MyName() {
    std::lock_guard<std::recursive_mutex> lock(ms_Mutex);
    for (const auto& [name, object] : ms_timeStatMap)
        if (object.get() == this) return name;
    return {};
}

void TimeStat::printLong(float ms) {
    std::printf("\t[%d,%d]Long %0.0f\n", m_Period - m_Remaining, m_LongRun, ms);
    m_ShortRun = 1;
    m_LongRun += 1;
}

void TimeStat::printShort(float ms) {
    std::printf("\t[%d,%d] Short %0.0f\n", m_Period - m_Remaining, m_ShortRun, ms);
    m_ShortRun += 1;
    m_LongRun = 1;
}
