// Tests' alert presenter: answers from a queue, records every alert, never blocks. An alert with
// no queued answer gets its default button.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/Alerts.h"

namespace tooltest {

class ScriptedAlerts : public zarn::alerts::AlertPresenter {
public:
    // Answers by button title; an unknown title counts as the default button.
    void answer(const std::string& buttonTitle) {
        std::lock_guard<std::mutex> g(m_lock);
        m_answers.push_back(buttonTitle);
    }
    CFOptionFlags present(const zarn::alerts::Alert& alert) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_shown.push_back(alert);
        if (m_answers.empty()) return kCFUserNotificationDefaultResponse;
        const std::string title = m_answers.front();
        m_answers.pop_front();
        if (!alert.alternateButton.empty() && title == alert.alternateButton) return kCFUserNotificationAlternateResponse;
        if (!alert.otherButton.empty() && title == alert.otherButton) return kCFUserNotificationOtherResponse;
        return kCFUserNotificationDefaultResponse;
    }
    std::vector<zarn::alerts::Alert> shown() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_shown;
    }
    std::vector<std::string> headers() const {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<std::string> out;
        for (const auto& a : m_shown) out.push_back(a.header);
        return out;
    }
    size_t unanswered() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_answers.size();
    }

    // Installed for the process while the returned holder lives.
    static std::shared_ptr<ScriptedAlerts> Install() {
        auto p = std::make_shared<ScriptedAlerts>();
        zarn::alerts::SetPresenter(p);
        return p;
    }

private:
    mutable std::mutex m_lock;
    std::deque<std::string> m_answers;
    std::vector<zarn::alerts::Alert> m_shown;
};

}  // namespace tooltest
