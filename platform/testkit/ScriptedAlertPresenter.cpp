// The scripted alert presenter.
#include "platform/testkit/ScriptedAlertPresenter.h"

#include "platform/foundation/Log.h"

namespace zarn::kit::test {

namespace {

// The alert's buttons in the order added, with the response each gives.
std::vector<std::pair<std::string, CFOptionFlags>> buttonsOf(const zarn::alerts::Alert& a) {
    std::vector<std::pair<std::string, CFOptionFlags>> out;
    // Added even when it has no title, so the list is never empty and present() can use front().
    // Places close up when a title is missing: with "Save" as the default, no alternate and
    // "Cancel" as the other, number 1 is "Cancel" and gives kCFUserNotificationOtherResponse.
    out.emplace_back(a.defaultButton.empty() ? std::string("OK") : a.defaultButton, kCFUserNotificationDefaultResponse);
    if (!a.alternateButton.empty()) out.emplace_back(a.alternateButton, kCFUserNotificationAlternateResponse);
    if (!a.otherButton.empty()) out.emplace_back(a.otherButton, kCFUserNotificationOtherResponse);
    return out;
}

}  // namespace

void ScriptedAlertPresenter::answer(std::string buttonTitle) {
    std::lock_guard<std::mutex> g(m_lock);
    m_answers.emplace_back(std::move(buttonTitle));
}

void ScriptedAlertPresenter::answerButton(size_t index) {
    std::lock_guard<std::mutex> g(m_lock);
    // Held as the size_t alternative, which makes present() match by place instead of by title.
    m_answers.emplace_back(index);
}

CFOptionFlags ScriptedAlertPresenter::present(const zarn::alerts::Alert& alert) {
    std::unique_lock<std::mutex> g(m_lock);
    // Recorded ahead of every return, so alerts that want no answer are in shown() too.
    m_shown.push_back(alert);
    // Such an alert uses up no queued answer; the next one that waits gets it.
    if (!alert.waitsForAnswer) return kCFUserNotificationDefaultResponse;
    const auto buttons = buttonsOf(alert);
    if (m_answers.empty()) {
        ++m_unanswered;
        // Unlocked first so that logging does not run with m_lock held; the text needs only the
        // caller's alert and the local button list.
        g.unlock();
        Log::format("Scripted alerts: no answer queued for \"%s\"; its default button \"%s\" is taken",
                    alert.header.c_str(), buttons.front().first.c_str());
        return kCFUserNotificationDefaultResponse;
    }
    // The answer leaves the queue even if it fits no button, so a wrong title affects one alert
    // and does not shift the later answers.
    const auto answer = std::move(m_answers.front());
    m_answers.pop_front();
    // Buttons are looked up by their place in the alert: the other form may leave the alternate out.
    if (const auto* title = std::get_if<std::string>(&answer)) {
        // Titles must match exactly; of two alike, the first added wins.
        for (const auto& [t, response] : buttons)
            if (t == *title) return response;
    } else {
        const size_t index = std::get<size_t>(answer);
        if (index < buttons.size()) return buttons[index].second;
    }
    ++m_unanswered;
    g.unlock();
    const std::string wanted =
        std::holds_alternative<std::string>(answer) ? "\"" + std::get<std::string>(answer) + "\""
                                                    : "number " + std::to_string(std::get<size_t>(answer));
    Log::format("Scripted alerts: \"%s\" has no button %s; its default button \"%s\" is taken", alert.header.c_str(),
                wanted.c_str(), buttons.front().first.c_str());
    return kCFUserNotificationDefaultResponse;
}

std::vector<zarn::alerts::Alert> ScriptedAlertPresenter::shown() const {
    std::lock_guard<std::mutex> g(m_lock);
    // A copy made under the lock, so the caller can read it while another thread presents.
    return m_shown;
}

std::vector<std::string> ScriptedAlertPresenter::messageTexts() const {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<std::string> out;
    for (const auto& a : m_shown) out.push_back(a.header);
    return out;
}

size_t ScriptedAlertPresenter::unanswered() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_unanswered;
}

size_t ScriptedAlertPresenter::pendingAnswers() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_answers.size();
}

std::shared_ptr<ScriptedAlertPresenter> ScriptedAlertPresenter::install() {
    auto p = std::make_shared<ScriptedAlertPresenter>();
    zarn::alerts::SetPresenter(p);
    return p;
}

}  // namespace zarn::kit::test
