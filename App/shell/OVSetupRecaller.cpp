/*
 * Runs one setup recall at a time on behalf of a display. recall turns a request down or starts
 * it, keeps it in m_current and forwards its progress; when it finishes, ended clears m_current
 * and tells the display. A recall that ends with a write still out is held in m_ending until the
 * answer is in, so that releasing it doesn't block the main thread. The caller's completion comes
 * on a later loop turn.
 */
#include "App/shell/OVSetupRecaller.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/MainThread.h"

using namespace zarn::kit;

OVSetupRecaller::OVSetupRecaller(Display& display) : m_display(display) {}

OVSetupRecaller::~OVSetupRecaller() = default;

void OVSetupRecaller::recall(const std::string& packagePath, std::shared_ptr<const OVSetupRecall::Objects> peripherals,
                             Completion done) {
    auto complete = [done](bool ok, const std::string& refusal) {
        if (done) done(ok, refusal);
    };
    if (packagePath.empty()) {
        // An empty path succeeds with nothing shown on the display.
        MainThread::performLater([complete] { complete(true, {}); });
        return;
    }
    if (isRecalling()) {
        MainThread::performLater([complete] { complete(false, kAnotherRecallRefusal); });
        return;
    }
    auto recall = std::make_shared<OVSetupRecall>(packagePath, std::move(peripherals), m_display);
    std::string refusal;
    if (!recall->check(&refusal)) {
        MainThread::performLater([complete, refusal] { complete(false, refusal); });
        return;
    }
    std::string name = std::filesystem::path(packagePath).filename().string();
    // Drops the last extension only: "My.Set.ext" is shown as "My.Set". A leading dot is not cut.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    m_current = recall;
    m_name = name;
    std::weak_ptr<OVSetupRecaller> weak = weak_from_this();
    // The recall stores both handlers, so a strong pointer in them would make it own itself.
    std::weak_ptr<OVSetupRecall> weakRecall = recall;
    recall->start(
        [weak, weakRecall](const OVSetupRecall::Progress& progress) {
            auto self = weak.lock();
            auto recall = weakRecall.lock();
            if (self && recall && self->m_current == recall && recall->isRunning())
                self->m_display.recallProgressed(progress);
        },
        [weak, weakRecall, complete](bool ok, const std::string& why) {
            auto self = weak.lock();
            auto recall = weakRecall.lock();
            if (self && recall && self->m_current == recall) self->ended(recall);
            // On a turn of its own: a recall cancelled by a warm start ends inside it.
            MainThread::performLater([complete, ok, why] { complete(ok, why); });
        });
    m_display.recallBegan(name);
}

void OVSetupRecaller::ended(const std::shared_ptr<OVSetupRecall>& recall) {
    if (recall->isWriting()) {
        // Let go of now, it would wait for the unit's answer: kept until the answer is in.
        m_ending.push_back(recall);
        std::weak_ptr<OVSetupRecaller> weak = weak_from_this();
        std::weak_ptr<OVSetupRecall> ending = recall;
        recall->whenIdle([weak, ending] {
            auto self = weak.lock();
            if (!self) return;
            auto recall = ending.lock();
            std::erase_if(self->m_ending, [&](const auto& r) { return r == recall; });
        });
    }
    // Cleared before the display is told, so that a recall begun from recallEnded would not be
    // wiped out by this reset.
    m_current.reset();
    m_display.recallEnded();
}

void OVSetupRecaller::unitsWentAway() {
    if (isRecalling()) m_current->cancel(kUnitsGoneRefusal);
}
