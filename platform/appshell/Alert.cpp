// Alerts through the process's alert presenter.
#include "platform/appshell/Alert.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/LoopBackend.h"
#include "platform/system/Alerts.h"

namespace zarn::kit {

namespace {
constexpr long kNoButton = ModalResponseAbort;
}  // namespace

Alert Alert::alertWithMessageText(std::string messageText, std::string defaultButton, std::string alternateButton,
                                  std::string otherButton, std::string informativeText) {
    Alert a;
    // Marks the three-place form: addButtonWithTitle then refuses every button, and results come
    // from the other set of constants.
    a.m_legacy = true;
    a.m_messageText = std::move(messageText);
    a.m_informativeText = std::move(informativeText);
    a.m_default = defaultButton.empty() ? "OK" : std::move(defaultButton);
    a.m_alternate = std::move(alternateButton);
    a.m_other = std::move(otherButton);
    return a;
}

bool Alert::addButtonWithTitle(std::string title) {
    if (m_legacy || m_buttons.size() >= kMaximumButtonCount) {
        Log::format("An alert shows at most %zu buttons; \"%s\" is left out", kMaximumButtonCount, title.c_str());
        return false;
    }
    m_buttons.push_back(std::move(title));
    return true;
}

std::vector<std::string> Alert::buttonTitles() const {
    if (!m_legacy) return m_buttons;
    std::vector<std::string> out;
    // Empty places are skipped, so an index here is not a place: with no alternate, the other
    // button is at index 1 yet still returns AlertOtherReturn.
    for (const std::string* t : {&m_default, &m_alternate, &m_other})
        if (!t->empty()) out.push_back(*t);
    return out;
}

zarn::alerts::Alert Alert::request() const {
    zarn::alerts::Alert a;
    switch (m_style) {
    case AlertStyle::Warning: a.level = kCFUserNotificationCautionAlertLevel; break;
    case AlertStyle::Informational: a.level = kCFUserNotificationNoteAlertLevel; break;
    case AlertStyle::Critical: a.level = kCFUserNotificationStopAlertLevel; break;
    }
    a.header = m_messageText;
    a.message = m_informativeText;
    a.minimumWidth = m_minimumWidth;
    if (m_legacy) {
        a.defaultButton = m_default;
        a.alternateButton = m_alternate;
        a.otherButton = m_other;
    } else {
        // The added "OK" exists only in the request; m_buttons stays empty, and so does the list
        // from buttonTitles().
        a.defaultButton = m_buttons.empty() ? std::string("OK") : m_buttons[0];
        if (m_buttons.size() > 1) a.alternateButton = m_buttons[1];
        if (m_buttons.size() > 2) a.otherButton = m_buttons[2];
    }
    return a;
}

// Static and fed by values, so the sheet's callback can use it after the alert is gone. With two
// added buttons, the alternate response gives 1001 and the other response gives kNoButton.
long Alert::resultFor(bool legacy, size_t buttonCount, unsigned long response) {
    if (legacy) {
        switch (response) {
        case kCFUserNotificationDefaultResponse: return AlertDefaultReturn;
        case kCFUserNotificationAlternateResponse: return AlertAlternateReturn;
        case kCFUserNotificationOtherResponse: return AlertOtherReturn;
        default: return kNoButton;
        }
    }
    // A presenter naming a button the alert does not have ends it without one.
    switch (response) {
    // Needs no count check: request() supplies a default button even when none was added, so a
    // count of 0 still gives AlertFirstButtonReturn.
    case kCFUserNotificationDefaultResponse: return AlertFirstButtonReturn;
    case kCFUserNotificationAlternateResponse: return buttonCount > 1 ? AlertSecondButtonReturn : kNoButton;
    case kCFUserNotificationOtherResponse: return buttonCount > 2 ? AlertThirdButtonReturn : kNoButton;
    default: return kNoButton;
    }
}

long Alert::runModal() {
    const zarn::alerts::Alert a = request();
    const CFOptionFlags response = zarn::alerts::Presenter()->present(a);
    // Reads members after the wait, so the alert must outlive present(), unlike with a sheet.
    return resultFor(m_legacy, m_buttons.size(), response);
}

void Alert::beginSheetModalForWindow(const std::shared_ptr<Window>& window, Completion completion) {
    zarn::alerts::Alert a = request();
    a.parentWindow = window.get();
    // Copied out here so that the callback captures no `this`, which would dangle once the alert
    // is destroyed under its sheet.
    const bool legacy = m_legacy;
    const size_t count = m_buttons.size();
    // The answer may come inside presentAsync (a scripted presenter) or from another thread; the
    // completion always waits for a later turn of the main loop.
    zarn::alerts::Presenter()->presentAsync(
        a, [legacy, count, completion = std::move(completion)](CFOptionFlags response) {
            // Runs on whichever thread answers and touches only captured values; the posted
            // closure takes its own copy of the completion, so it does not depend on this callback
            // staying alive.
            const long result = resultFor(legacy, count, response);
            LoopBackend::main().post([completion, result] {
                // An empty completion is accepted; the result is then dropped.
                if (completion) completion(result);
            });
        });
}

}  // namespace zarn::kit
