// The setups recalled into the units of the panel, one at a time: each recall is checked before it
// starts, shown while it runs (through `Display`, which the main window implements) and kept
// until a write of its own still out is answered, so that letting it go never waits on a unit.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/shell/OVSetupRecall.h"

class OVSetupRecaller : public std::enable_shared_from_this<OVSetupRecaller> {
public:
    // What the window shows of a recall, besides its questions.
    class Display : public OVSetupRecall::Questions {
    public:
        // A recall of the setup named `setupName` started: the controls that act on the units
        // are veiled while it runs.
        virtual void recallBegan(const std::string& setupName) = 0;
        virtual void recallProgressed(const OVSetupRecall::Progress& progress) = 0;
        // It ended, taken or not: the controls come back.
        virtual void recallEnded() = 0;
    };
    using Completion = OVSetupRecall::Completion;

    static constexpr const char* kAnotherRecallRefusal = "Another setup is being recalled into the unit.";
    static constexpr const char* kUnitsGoneRefusal =
        "The unit went away while the setup was being recalled into it; nothing more was applied.";

    // `display` outlives the recaller.
    explicit OVSetupRecaller(Display& display);
    // Recalls still out end with it (each waits for its write under way, within the link's time-out).
    ~OVSetupRecaller();
    OVSetupRecaller(const OVSetupRecaller&) = delete;
    OVSetupRecaller& operator=(const OVSetupRecaller&) = delete;

    // Recalls the package at `packagePath` into the devices behind `peripherals` (the sidebar's
    // peripheral list). `done` runs on a later turn of the main loop, never inside this call: true
    // at once for no path; false with the refusal when another recall runs, when a settings file
    // of the package cannot be read as settings (nothing is shown then, nothing reached a unit),
    // or when a unit refuses its file.
    void recall(const std::string& packagePath, std::shared_ptr<const OVSetupRecall::Objects> peripherals,
                Completion done);
    // The units the recall writes to are being replaced: it ends with kUnitsGoneRefusal.
    void unitsWentAway();

    bool isRecalling() const { return m_current && m_current->isRunning(); }
    // The recall under way (null when none) and the name of its setup.
    const std::shared_ptr<OVSetupRecall>& current() const { return m_current; }
    const std::string& setupName() const { return m_name; }
    // Recalls that ended while a write of theirs was still out.
    size_t endingCount() const { return m_ending.size(); }

private:
    void ended(const std::shared_ptr<OVSetupRecall>& recall);

    Display& m_display;
    std::shared_ptr<OVSetupRecall> m_current;
    std::string m_name;
    std::vector<std::shared_ptr<OVSetupRecall>> m_ending;
};
