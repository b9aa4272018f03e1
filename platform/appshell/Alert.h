// Alerts of the applications: a message, an informative text and up to three buttons, run modally
// or as a sheet on a window, shown by the process's alert presenter (the toolkit's message box in
// the applications, a scripted presenter in tests).
#pragma once

#include "platform/appshell/ModalResponse.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarn::alerts {
struct Alert;
}

namespace zarn::kit {

class Window;

enum class AlertStyle { Warning, Informational, Critical };

// Results of the button-list form: the first, second and third button added.
constexpr long AlertFirstButtonReturn = 1000;
constexpr long AlertSecondButtonReturn = 1001;
constexpr long AlertThirdButtonReturn = 1002;
// Results of the default/alternate/other form.
constexpr long AlertDefaultReturn = 1;
constexpr long AlertAlternateReturn = 0;
constexpr long AlertOtherReturn = -1;
// Neither form: the alert ended without a button (its time ran out, its window went away):
// ModalResponseAbort.

// Main thread only.
class Alert {
public:
    static constexpr size_t kMaximumButtonCount = 3;

    Alert() = default;
    // The default/alternate/other form: results AlertDefaultReturn, AlertAlternateReturn and
    // AlertOtherReturn. An empty default title becomes "OK"; an empty alternate or other title
    // leaves that button out. Warning style.
    static Alert alertWithMessageText(std::string messageText, std::string defaultButton, std::string alternateButton,
                                      std::string otherButton, std::string informativeText);

    const std::string& messageText() const { return m_messageText; }
    void setMessageText(std::string text) { m_messageText = std::move(text); }
    const std::string& informativeText() const { return m_informativeText; }
    void setInformativeText(std::string text) { m_informativeText = std::move(text); }
    AlertStyle alertStyle() const { return m_style; }
    void setAlertStyle(AlertStyle style) { m_style = style; }
    // The alert's window is at least this wide (points; 0: as wide as its texts need).
    double minimumWidth() const { return m_minimumWidth; }
    void setMinimumWidth(double width) { m_minimumWidth = width < 0 ? 0 : width; }

    // Adds the next button (the first is the default, placed rightmost); results count from
    // AlertFirstButtonReturn. A fourth is refused with a log line (false). An alert run without
    // buttons gets one "OK".
    bool addButtonWithTitle(std::string title);
    // The buttons in the order added (for the other form: default, alternate, other, present ones).
    std::vector<std::string> buttonTitles() const;

    // Shows the alert and waits for a button; timers and the main queue keep running meanwhile.
    long runModal();

    using Completion = std::function<void(long response)>;
    // Shows the alert on `window` (null: on no window) without waiting: only that window is blocked,
    // and `completion` runs with the result on a later turn of the main loop, never inside this
    // call. The alert may be destroyed while its sheet is up.
    void beginSheetModalForWindow(const std::shared_ptr<Window>& window, Completion completion);

private:
    zarn::alerts::Alert request() const;
    static long resultFor(bool legacy, size_t buttonCount, unsigned long response);

    std::string m_messageText, m_informativeText;
    // The default/alternate/other form keeps its three places (empty: absent).
    std::string m_default, m_alternate, m_other;
    std::vector<std::string> m_buttons;
    AlertStyle m_style = AlertStyle::Warning;
    double m_minimumWidth = 0;
    bool m_legacy = false;
};

}  // namespace zarn::kit
