// Small thread utilities over POSIX mutexes: a scoped lock, a counter its owner can wait on, bounded mutex destruction and a named state variable.
#pragma once

#include <pthread.h>

#include "Software/Messaging/FailureFlag.h"
#include "Software/Messaging/LinkExport.h"

// Unlocks and destroys a mutex, retrying every 100 µs while it is busy, up to limitMicroseconds.
// 0 when destroyed, 1 otherwise (also for a null mutex).
[[nodiscard]] ZARN_LINK_EXPORT int UnLockAndDestroyMutex(pthread_mutex_t* mutex, int limitMicroseconds);

// Holds a mutex for its scope. result (when given) receives the lock call's result, or 22 (EINVAL)
// for a null mutex, in which case nothing is locked.
class ZARN_LINK_EXPORT lockWrapper {
public:
    explicit lockWrapper(pthread_mutex_t* mutex, int* result = nullptr);
    explicit lockWrapper(const pthread_mutex_t* mutex, int* result = nullptr);
    explicit lockWrapper(pthread_mutex_t& mutex, int* result = nullptr);
    explicit lockWrapper(const pthread_mutex_t& mutex, int* result = nullptr);
    ~lockWrapper();
    lockWrapper(const lockWrapper&) = delete;
    lockWrapper& operator=(const lockWrapper&) = delete;

private:
    void Lock(pthread_mutex_t* mutex, int* result);
    pthread_mutex_t* m_Mutex = nullptr;
};

// A count that users raise before use and lower after; the destructor waits until it is 0.
// inc and dec return true on failure.
class ZARN_LINK_EXPORT lockedCounter {
public:
    lockedCounter();
    lockedCounter(const lockedCounter& other);
    lockedCounter& operator=(const lockedCounter& other);
    ~lockedCounter();

    [[nodiscard]] FailureFlag inc();
    [[nodiscard]] FailureFlag dec();
    int count() const;

    int m_nLockCount = 0;

private:
    mutable pthread_mutex_t m_Mutex;
    pthread_cond_t m_Condition;
};

// Raises a lockedCounter for its scope when *holder names one. Copies copy the holder pointer only.
class ZARN_LINK_EXPORT lockedCounterWrapper {
public:
    explicit lockedCounterWrapper(lockedCounter** holder);
    lockedCounterWrapper(const lockedCounterWrapper& other);
    lockedCounterWrapper& operator=(const lockedCounterWrapper& other);
    ~lockedCounterWrapper();

private:
    lockedCounter** m_Holder;
    lockedCounter* m_Counter = nullptr;  // the counter this guard raised, lowered at its end
};

// A named integer state that threads set and wait for. Waits have no time-out: their stop path
// is another thread's setstate.
class ZARN_LINK_EXPORT waitWrapper {
public:
    waitWrapper(int initialState, const char* name);
    ~waitWrapper();
    waitWrapper(const waitWrapper&) = delete;
    waitWrapper& operator=(const waitWrapper&) = delete;

    bool compare(int value);
    void setstate(int newState);
    void setstate(int newState, int expected);
    // Waits until the state equals target (untilEqual) or differs from it.
    int waitForState(int target, bool untilEqual);
    // The same, only when the state equals onlyIf on entry; otherwise returns at once.
    int waitForState(int target, bool untilEqual, int onlyIf);

    const char* name() const { return m_Name; }

private:
    char m_Name[256] = {};
    pthread_mutex_t m_Mutex;
    pthread_cond_t m_Condition;
    int m_State;
};
