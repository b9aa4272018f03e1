// On-screen alerts and notices. The system's code calls the C-style entry points below; where the
// text goes is up to the installed presenter. The default prints to standard error and never
// blocks (a daemon has no screen); applications and tests install their own.
#pragma once

#include "platform/cf/CF.h"

#include <functional>
#include <memory>
#include <string>

// Alert levels (the low bits of the flags) and responses.
enum : CFOptionFlags {
    kCFUserNotificationStopAlertLevel = 0,
    kCFUserNotificationNoteAlertLevel = 1,
    kCFUserNotificationCautionAlertLevel = 2,
    kCFUserNotificationPlainAlertLevel = 3,
};
enum : CFOptionFlags {
    kCFUserNotificationDefaultResponse = 0,
    kCFUserNotificationAlternateResponse = 1,
    kCFUserNotificationOtherResponse = 2,
    kCFUserNotificationCancelResponse = 3,
};

// Shows an alert; returns when the presenter has an answer (the default presenter at once, with
// the default response). `timeout` in seconds, 0 for none. Any object argument may be NULL.
// Returns 0, or -1 when no presenter could show it. `responseFlags` may be NULL.
[[nodiscard]] SInt32 CFUserNotificationDisplayAlert(double timeout, CFOptionFlags flags, CFURLRef iconURL, CFURLRef soundURL,
                                      CFURLRef localizationURL, CFStringRef alertHeader, CFStringRef alertMessage,
                                      CFStringRef defaultButtonTitle, CFStringRef alternateButtonTitle,
                                      CFStringRef otherButtonTitle, CFOptionFlags* responseFlags);
// Shows a notice and returns without waiting for the user.
[[nodiscard]] SInt32 CFUserNotificationDisplayNotice(double timeout, CFOptionFlags flags, CFURLRef iconURL, CFURLRef soundURL,
                                       CFURLRef localizationURL, CFStringRef alertHeader, CFStringRef alertMessage,
                                       CFStringRef defaultButtonTitle);

namespace zarn::alerts {

struct Alert {
    double timeoutSeconds = 0;
    CFOptionFlags level = kCFUserNotificationPlainAlertLevel;
    std::string iconPath;  // file path, may be empty
    std::string header;
    std::string message;
    std::string defaultButton;
    std::string alternateButton;
    std::string otherButton;
    bool waitsForAnswer = true;  // false for notices
    double minimumWidth = 0;     // points; 0 leaves the width to the presenter
    // The window a sheet belongs to (a kit Window, opaque here); null for a free-standing alert.
    const void* parentWindow = nullptr;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Called on the thread that raised the alert. For an alert (waitsForAnswer) it returns the
    // response (kCFUserNotification...Response); for a notice the return value is ignored and it
    // must not wait for the user.
    virtual CFOptionFlags present(const Alert& alert) = 0;
    // Shows an alert without making the caller wait (a sheet); `done` runs once with the response,
    // on any thread. The default answers through present() before it returns.
    virtual void presentAsync(const Alert& alert, std::function<void(CFOptionFlags)> done) {
        const CFOptionFlags response = present(alert);
        if (done) done(response);
    }
};

// Thread-safe. Replaces the presenter for the whole process; NULL restores the default. A call
// already inside the old presenter finishes with it.
void SetPresenter(std::shared_ptr<AlertPresenter> presenter);
std::shared_ptr<AlertPresenter> Presenter();

}  // namespace zarn::alerts
