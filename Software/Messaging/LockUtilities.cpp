/*
 * Builds scoped locking, a use counter and a waitable state on POSIX mutexes and condition
 * variables. The counter and the state each guard one integer with their own mutex, and waiters
 * recheck it in a loop after every wake-up. A use guard raises the counter when built and lowers
 * it when destroyed, which lets the counter's destructor hold back until users have left. Both
 * destructors lock their mutex and hand it over locked to the shared destroy helper, which starts
 * by unlocking.
 */
#include "Software/Messaging/LockUtilities.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Software/Messaging/LinkLog.h"

namespace {
// Our own mutexes check their owner, so an unlock by a thread that does not hold one is refused
// instead of releasing another thread's lock.
void InitCheckedMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}
}  // namespace

int UnLockAndDestroyMutex(pthread_mutex_t* mutex, int limitMicroseconds) {
    if (!mutex) return 1;
    int waited = 0;
    for (;;) {
        // Repeated on each pass with its result ignored: the first call releases the caller's own
        // lock, and on an error-checking mutex a later one cannot release a lock held by another
        // thread.
        pthread_mutex_unlock(mutex);
        const int rc = pthread_mutex_destroy(mutex);
        if (rc == 0) return 0;
        LINK_DEBUG("Error pthread_mutex_destroy failed with error");
        if (rc == EINVAL) {
            LINK_DEBUG("EINVAL: mutex is invalid\n");
            return 1;
        }
        if (rc == EBUSY)
            LINK_DEBUG("EBUSY: mutex is locked\n");
        else
            LINK_DEBUG("Unknown error code: %d\n", rc);
        usleep(100);
        waited += 100;
        // The check comes after the sleep, so at least one attempt is made even with a limit of 0.
        // With 2000 the helper gives up at 2100, after 21 failed attempts.
        if (waited > limitMicroseconds) {
            LINK_DEBUG("Error pthread_mutex_destroy gave up after %d uS\n", waited);
            return 1;
        }
        LINK_DEBUG("Retrying pthread_mutex_destroy\n");
    }
}

// lockWrapper

lockWrapper::lockWrapper(pthread_mutex_t* mutex, int* result) { Lock(mutex, result); }
// Locking writes to the mutex, so the const forms have to cast the const away.
lockWrapper::lockWrapper(const pthread_mutex_t* mutex, int* result) { Lock(const_cast<pthread_mutex_t*>(mutex), result); }
lockWrapper::lockWrapper(pthread_mutex_t& mutex, int* result) { Lock(&mutex, result); }
lockWrapper::lockWrapper(const pthread_mutex_t& mutex, int* result) { Lock(const_cast<pthread_mutex_t*>(&mutex), result); }

void lockWrapper::Lock(pthread_mutex_t* mutex, int* result) {
    if (!mutex) {
        if (result) *result = EINVAL;
        return;
    }
    const int rc = pthread_mutex_lock(mutex);
    if (result) *result = rc;
    // Remembered only after a successful lock, so the destructor never unlocks a mutex this object
    // did not get.
    if (rc == 0) m_Mutex = mutex;
}

lockWrapper::~lockWrapper() {
    if (m_Mutex) pthread_mutex_unlock(m_Mutex);
}

// lockedCounter

lockedCounter::lockedCounter() {
    InitCheckedMutex(&m_Mutex);
    pthread_cond_init(&m_Condition, nullptr);
}

// Copies the value only; the mutex and condition are new. A copied count other than 0 has to be
// lowered on the copy itself before the copy's destructor can finish.
lockedCounter::lockedCounter(const lockedCounter& other) : lockedCounter() { m_nLockCount = other.count(); }

lockedCounter& lockedCounter::operator=(const lockedCounter& other) {
    if (this == &other) return *this;
    // Read before the own mutex is taken, so the two mutexes are never held together and two
    // threads assigning in opposite directions cannot deadlock.
    const int value = other.count();
    pthread_mutex_lock(&m_Mutex);
    m_nLockCount = value;
    // An assigned 0 must wake waiters just as a dec down to 0 does.
    if (m_nLockCount == 0) pthread_cond_broadcast(&m_Condition);
    pthread_mutex_unlock(&m_Mutex);
    return *this;
}

lockedCounter::~lockedCounter() {
    // The wait below gives the mutex up while it sleeps, so users can still call dec, and holds it
    // again on return.
    pthread_mutex_lock(&m_Mutex);
    while (m_nLockCount != 0) pthread_cond_wait(&m_Condition, &m_Mutex);
    pthread_cond_destroy(&m_Condition);
    // Past its time limit the mutex is left as it is: a destructor can do no more.
    (void)UnLockAndDestroyMutex(&m_Mutex, 2000);
}

int lockedCounter::count() const {
    pthread_mutex_lock(&m_Mutex);
    const int value = m_nLockCount;
    pthread_mutex_unlock(&m_Mutex);
    return value;
}

FailureFlag lockedCounter::inc() {
    if (pthread_mutex_lock(&m_Mutex) != 0) {
        LINK_DEBUG("error lockedCounter::inc() pthread_mutex_lock\n");
        return true;
    }
    ++m_nLockCount;
    if (pthread_mutex_unlock(&m_Mutex) != 0) {
        LINK_DEBUG("error lockedCounter::inc() pthread_mutex_unlock\n");
        return true;
    }
    return false;
}

// Each call must match an earlier successful inc: a count below 0 is not 0 either, so the
// destructor would go on waiting.
FailureFlag lockedCounter::dec() {
    if (pthread_mutex_lock(&m_Mutex) != 0) {
        LINK_DEBUG("error lockedCounter::dec() pthread_mutex_lock\n");
        LINK_DEBUG("m_nLockCount=%d (note may be transitional value!)\n", m_nLockCount);
        return true;
    }
    // A failed broadcast is noted rather than returned at once, so that the mutex is still
    // unlocked.
    bool failed = false;
    --m_nLockCount;
    // Broadcast: the owner's destructor is the one that waits, but nothing stops a second waiter.
    if (m_nLockCount == 0 && pthread_cond_broadcast(&m_Condition) != 0) failed = true;
    if (pthread_mutex_unlock(&m_Mutex) != 0) {
        LINK_DEBUG("error lockedCounter::dec() pthread_mutex_unlock\n");
        return true;
    }
    return failed;
}

// lockedCounterWrapper

lockedCounterWrapper::lockedCounterWrapper(lockedCounter** holder) : m_Holder(holder) {
    // inc returns false on success, hence the negation. Keeping the counter's own pointer makes
    // the destructor lower the counter that was raised, even if *holder has changed since.
    if (m_Holder && *m_Holder && !(*m_Holder)->inc()) m_Counter = *m_Holder;
}

// m_Counter stays null in the copy, so one raise is never lowered twice.
lockedCounterWrapper::lockedCounterWrapper(const lockedCounterWrapper& other) : m_Holder(other.m_Holder) {}

// The target keeps its own m_Counter and still lowers that one at its end; it does not raise the
// counter of the new holder.
lockedCounterWrapper& lockedCounterWrapper::operator=(const lockedCounterWrapper& other) {
    m_Holder = other.m_Holder;
    return *this;
}

lockedCounterWrapper::~lockedCounterWrapper() {
    // Nothing is left to undo at the end of the guard's scope.
    if (m_Counter) (void)m_Counter->dec();
}

// waitWrapper

waitWrapper::waitWrapper(int initialState, const char* name) : m_State(initialState) {
    InitCheckedMutex(&m_Mutex);
    pthread_cond_init(&m_Condition, nullptr);
    // Copies at most 255 characters into the zeroed array, so a longer name is cut and still ends
    // in a null. A null name leaves it empty.
    if (name) std::strncpy(m_Name, name, sizeof(m_Name) - 1);
}

waitWrapper::~waitWrapper() {
    pthread_mutex_lock(&m_Mutex);
    // Past its time limit the mutex is left as it is: a destructor can do no more.
    (void)UnLockAndDestroyMutex(&m_Mutex, 2000);
    if (pthread_cond_destroy(&m_Condition) != 0) LINK_DEBUG("~waitWrapper pthread_cond_destroy error\n");
}

bool waitWrapper::compare(int value) {
    pthread_mutex_lock(&m_Mutex);
    const bool equal = m_State == value;
    pthread_mutex_unlock(&m_Mutex);
    return equal;
}

void waitWrapper::setstate(int newState) {
    pthread_mutex_lock(&m_Mutex);
    // Setting the value already held wakes nobody, since no waiter's condition can have changed.
    if (m_State != newState) {
        m_State = newState;
        pthread_cond_signal(&m_Condition);
    }
    pthread_mutex_unlock(&m_Mutex);
}

// A compare-and-set under the mutex: setstate(2, 1) turns 1 into 2 but leaves 3 as it is, and the
// caller is not told which happened.
void waitWrapper::setstate(int newState, int expected) {
    pthread_mutex_lock(&m_Mutex);
    if (m_State != newState && m_State == expected) {
        m_State = newState;
        pthread_cond_signal(&m_Condition);
    }
    pthread_mutex_unlock(&m_Mutex);
}

// With untilEqual true the loop sleeps while the state differs from target; with false it sleeps
// while they are equal. The result is that of the unlock call, 0 on success, and says nothing
// about the state.
int waitWrapper::waitForState(int target, bool untilEqual) {
    pthread_mutex_lock(&m_Mutex);
    while ((m_State == target) != untilEqual) pthread_cond_wait(&m_Condition, &m_Mutex);
    return pthread_mutex_unlock(&m_Mutex);
}

int waitWrapper::waitForState(int target, bool untilEqual, int onlyIf) {
    pthread_mutex_lock(&m_Mutex);
    // Tested once, under the same mutex as the wait, so no change can slip in between.
    // waitForState(2, true, 1) waits for 2 if the state is 1, and returns at once if it is 3.
    if (m_State == onlyIf)
        while ((m_State == target) != untilEqual) pthread_cond_wait(&m_Condition, &m_Mutex);
    return pthread_mutex_unlock(&m_Mutex);
}
