// A setup's recall into the units, in steps run on the main loop so that the main thread never
// waits: the package is looked at first (every settings file the recall would apply must be one),
// then each unit's file is applied on a thread of the recall's own (a unit's server answers only
// once it has applied the file), then come the missing-settings question or a pause that lets the
// units settle (a timer), the recall-not-supported question, and the recalled units are read
// again. What it asks goes through `Questions` (the main window shows them); it shows nothing
// itself. Main thread only, but for the worker thread it owns and joins.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"

class OVSetupRecall : public std::enable_shared_from_this<OVSetupRecall> {
public:
    using Objects = std::vector<std::shared_ptr<zarn::kit::Object>>;
    enum class Step { Checked, Applying, Settling, Reading, Finished };
    struct Progress {
        Step step = Step::Checked;
        size_t applied = 0;  // settings files the units took so far
        size_t toApply = 0;
        double fraction = 0;  // of the whole recall, 0 to 1
    };
    using ProgressHandler = std::function<void(const Progress&)>;
    // What a recall tells and asks the person at the panel. Each call returns once they have
    // answered (a modal run, the main loop running meanwhile).
    class Questions {
    public:
        virtual ~Questions() = default;
        // The interface modes of card-system units changed since the setup was saved, or a unit's
        // settings file is not in it: `text` says which settings are missing and which are stored.
        virtual void tellModesChanged(const std::string& message, const std::string& text) = 0;
        // Devices that cannot recall, listed in `message`: true when the person asks not to be
        // told again about their models.
        virtual bool tellRecallUnsupported(const std::string& message) = 0;
    };
    // ok false: `refusal` says why, in a sentence for the user.
    using Completion = std::function<void(bool ok, const std::string& refusal)>;

    // How long the units are given to settle when no alert is shown.
    static constexpr double kSettleSeconds = 3.0;

    // The recall of the package at `packagePath` into the devices behind `peripherals` (the
    // sidebar's peripheral list, in its order); `questions` outlives the recall.
    OVSetupRecall(std::string packagePath, std::shared_ptr<const Objects> peripherals, Questions& questions);
    // Stops the worker (a write under way runs to its end, within the link's time-out) and joins it.
    ~OVSetupRecall();
    OVSetupRecall(const OVSetupRecall&) = delete;
    OVSetupRecall& operator=(const OVSetupRecall&) = delete;

    // The package looked at, at once: false with the reason when one of the settings files the
    // recall would apply cannot be read as settings. Nothing has reached a unit either way.
    bool check(std::string* refusal);
    // The rest, after a passed check: progress and then the completion come on later turns of the
    // main loop, never inside this call. A unit that refuses its file ends the recall with a
    // refusal; the units recalled before it are read again, so the window shows what they hold.
    void start(ProgressHandler progress, Completion done);
    // Ends a started recall at its next step, with `why` as the refusal (the units went away).
    void cancel(const std::string& why);
    bool isRunning() const { return m_running; }
    // A write is with the worker and its answer has not come back. A recall let go of meanwhile
    // would wait for it (within the link's time-out) as it ends: keep it until `idle` is called,
    // on the main loop once the answer is in (at once when none is out).
    bool isWriting() const { return m_writing; }
    void whenIdle(std::function<void()> idle);
    const Progress& progress() const { return m_progress; }
    // The devices whose settings file the recall applies, in order (known after check()).
    Objects recalledDevices() const;

private:
    struct Target {
        std::shared_ptr<zarn::kit::Object> device;
        std::string file;
        std::function<int32_t()> write;  // the detached write, when the device offers one
    };

    void applyNext();
    void applied(size_t index, int32_t status);
    void settle();
    void askUnsupported();
    void readAgain(const Objects& devices);
    void finish(bool ok, const std::string& refusal);
    void report();
    std::string missingModeText() const;
    // The worker: runs one write at a time, handed over by applyNext.
    void workerLoop();

    std::string m_package;
    std::shared_ptr<const Objects> m_peripherals;
    Questions& m_questions;
    std::map<std::string, std::vector<std::string>> m_storedModes;
    std::vector<std::string> m_cardList;
    std::vector<Target> m_targets;
    Objects m_unsupported, m_missingMode;
    size_t m_next = 0;
    bool m_checked = false, m_running = false, m_writing = false;
    std::function<void()> m_idle;
    Progress m_progress;
    ProgressHandler m_onProgress;
    Completion m_onDone;
    zarn::kit::Timer m_pause, m_tick;
    double m_settleStarted = 0;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::function<int32_t()> m_job;  // the write the worker runs next
    size_t m_jobIndex = 0;
    bool m_stop = false;
    std::thread m_worker;  // last: started after, joined before the members it uses
};

// What a device holds under `key`, as a string (empty when it holds another kind or nothing) and as
// an object (null likewise). The window reads the devices' keys with these too.
namespace ovsetup {
std::string stringKey(const std::shared_ptr<zarn::kit::Object>& o, const char* key);
std::shared_ptr<zarn::kit::Object> objectKey(const std::shared_ptr<zarn::kit::Object>& o, const char* key);
}  // namespace ovsetup
