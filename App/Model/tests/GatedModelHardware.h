// The scripted hardware behind a gate its sets wait at until the test lets them through: an edit
// whose set the unit's server has not answered yet.
#pragma once

#include "App/Model/tests/FakeModelHardware.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace zarn::model::testing {

// Forwards each hardware call to the scripted hardware, but makes the sets of both paths wait
// first, so that a test can look at the model while an edit is unanswered. A set passes the gate
// and only then takes m_lock for the inner call; reads skip the gate and just note whether a set
// was waiting as they came. Construct it after the inner hardware, whose own constructor installs
// itself too. The gate starts closed, so a test must call open() before it waits for an answer.
class GatedHardware final : public ModelHardware {
public:
    explicit GatedHardware(FakeModelHardware& inner) : m_inner(inner) { zarn::model::setModelHardwareForTesting(this); }
    // Puts nullptr in place, not m_inner, so the scripted hardware is not installed again once the
    // gate is gone.
    ~GatedHardware() override { zarn::model::setModelHardwareForTesting(nullptr); }

    void open() {
        std::lock_guard held(m_gate);
        // m_allowed is a running total compared with m_passed, so the largest size_t lets through
        // later sets as well as those waiting now.
        m_allowed = std::numeric_limits<size_t>::max();
        m_changed.notify_all();
    }
    // Sets from now on wait again (one already waiting stays there).
    void close() {
        std::lock_guard held(m_gate);
        // With three sets through, this allows three in total, so the fourth finds 3 < 3 false and
        // waits. No notify is needed, as this cannot end a wait.
        m_allowed = m_passed;
    }
    // Until a set waits at the gate (false after 10 s).
    bool waitForWaitingSet() {
        std::unique_lock held(m_gate);
        // A set that finds the gate open never shows here: pass() then counts its arrival and its
        // passing under one hold of m_gate.
        return m_changed.wait_for(held, std::chrono::seconds(10), [this] { return m_arrived > m_passed; });
    }
    size_t waitingSets() {
        std::lock_guard held(m_gate);
        // A set leaves this count before the inner hardware has recorded it, so zero does not mean
        // that its write is in writes() yet.
        return m_arrived - m_passed;
    }
    bool timedOut() {
        std::lock_guard held(m_gate);
        return m_timedOut;
    }
    void forgetReads() {
        std::lock_guard held(m_gate);
        // The flag stays set once raised, so a test clears it before the stretch it wants to
        // judge.
        m_readWhileWaiting = false;
    }
    bool readWhileASetWaited() {
        std::lock_guard held(m_gate);
        return m_readWhileWaiting;
    }
    template <typename F>
    auto locked(F f) {
        // m_lock is not recursive: f may use the scripted hardware directly, but calling writes()
        // or a forwarded method from it would lock the mutex twice on one thread.
        std::lock_guard held(m_lock);
        return f();
    }
    std::vector<std::pair<UInt32, std::vector<uint8_t>>> writes() {
        return locked([&] {
            std::vector<std::pair<UInt32, std::vector<uint8_t>>> all;
            for (const auto& w : m_inner.writes) all.emplace_back(w.key.selector, w.bytes);
            return all;
        });
    }

    std::vector<Write> fullWrites() {
        // The copy is made under the lock and keeps the path and the full address, which writes()
        // drops.
        return locked([&] { return m_inner.writes; });
    }

    OSStatus getSize(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32* out) override {
        noteRead();
        return locked([&] { return m_inner.getSize(id, a, qs, q, out); });
    }
    OSStatus get(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32* io, void* out) override {
        noteRead();
        return locked([&] { return m_inner.get(id, a, qs, q, io, out); });
    }
    OSStatus set(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32 size,
                 const void* data) override {
        // Must come before locked(): a set held at the gate with m_lock taken would block reads
        // and the test's own locked() calls.
        pass();
        return locked([&] { return m_inner.set(id, a, qs, q, size, data); });
    }
    OSStatus addListener(UInt64 id, const AudioObjectPropertyAddress& a, OVAudioObjectPropertyListenerProc p,
                         void* cd) override {
        return locked([&] { return m_inner.addListener(id, a, p, cd); });
    }
    OSStatus removeListener(UInt64 id, const AudioObjectPropertyAddress& a, OVAudioObjectPropertyListenerProc p,
                            void* cd) override {
        return locked([&] { return m_inner.removeListener(id, a, p, cd); });
    }
    OSStatus caGetSize(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q,
                       UInt32* out) override {
        noteRead();
        return locked([&] { return m_inner.caGetSize(id, a, qs, q, out); });
    }
    OSStatus caGet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32* io,
                   void* out) override {
        noteRead();
        return locked([&] { return m_inner.caGet(id, a, qs, q, io, out); });
    }
    OSStatus caSet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32 size,
                   const void* data) override {
        pass();
        return locked([&] { return m_inner.caSet(id, a, qs, q, size, data); });
    }
    OSStatus caAddListener(AudioObjectID id, const AudioObjectPropertyAddress& a, AudioObjectPropertyListenerProc p,
                           void* cd) override {
        return locked([&] { return m_inner.caAddListener(id, a, p, cd); });
    }
    OSStatus caRemoveListener(AudioObjectID id, const AudioObjectPropertyAddress& a,
                              AudioObjectPropertyListenerProc p, void* cd) override {
        return locked([&] { return m_inner.caRemoveListener(id, a, p, cd); });
    }

private:
    void pass() {
        std::unique_lock held(m_gate);
        ++m_arrived;
        m_changed.notify_all();
        // A gate the test never opened (the main thread waited for the set meanwhile) fails it.
        if (!m_changed.wait_for(held, std::chrono::seconds(20), [this] { return m_passed < m_allowed; }))
            m_timedOut = true;
        // A set that timed out is counted and forwarded like the others, so its thread goes on and
        // the failure shows in timedOut().
        ++m_passed;
        m_changed.notify_all();
    }
    void noteRead() {
        std::lock_guard held(m_gate);
        // Looks at whether a set waits, whatever its address; the size calls count as reads too.
        if (m_arrived > m_passed) m_readWhileWaiting = true;
    }

    FakeModelHardware& m_inner;
    std::mutex m_lock;  // around the scripted hardware, which the writer's thread reaches too
    std::mutex m_gate;
    std::condition_variable m_changed;
    size_t m_allowed = 0, m_arrived = 0, m_passed = 0;
    bool m_readWhileWaiting = false;
    bool m_timedOut = false;
};

}  // namespace zarn::model::testing
