// Tests' alert presenter: answers alerts and sheets from a queue, records every alert, never
// blocks. An alert with no answer queued (or whose queued button it lacks) takes its default
// button, with a log line.
#pragma once

#include "platform/system/Alerts.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace zarn::kit::test {

class ScriptedAlertPresenter final : public zarn::alerts::AlertPresenter {
public:
    // The next alert is answered with its button titled `buttonTitle`.
    void answer(std::string buttonTitle);
    // The next alert is answered with its button number `index` in the order the alert added them
    // (0 the first/default button, 1 the second/alternate, 2 the third/other).
    void answerButton(size_t index);

    CFOptionFlags present(const zarn::alerts::Alert& alert) override;

    // Every alert and sheet shown so far (a sheet's parentWindow is its window).
    std::vector<zarn::alerts::Alert> shown() const;
    // Their message texts (the alerts' headers).
    std::vector<std::string> messageTexts() const;
    // Alerts that took their default button because no answer fitted.
    size_t unanswered() const;
    // Answers queued and not used yet.
    size_t pendingAnswers() const;

    // Makes one and installs it for the process (replacing any presenter).
    static std::shared_ptr<ScriptedAlertPresenter> install();

private:
    mutable std::mutex m_lock;
    std::deque<std::variant<std::string, size_t>> m_answers;
    std::vector<zarn::alerts::Alert> m_shown;
    size_t m_unanswered = 0;
};

// Installs a fresh scripted presenter while it lives; the default presenter comes back after.
class ScopedAlertPresenter {
public:
    ScopedAlertPresenter() : m_presenter(ScriptedAlertPresenter::install()) {}
    ~ScopedAlertPresenter() { zarn::alerts::SetPresenter(nullptr); }
    ScopedAlertPresenter(const ScopedAlertPresenter&) = delete;
    ScopedAlertPresenter& operator=(const ScopedAlertPresenter&) = delete;
    ScriptedAlertPresenter* operator->() const { return m_presenter.get(); }
    ScriptedAlertPresenter& operator*() const { return *m_presenter; }

private:
    std::shared_ptr<ScriptedAlertPresenter> m_presenter;
};

}  // namespace zarn::kit::test
