// Alert entry points and the process-wide presenter of Alerts.h.
#include "platform/system/Alerts.h"

#include <cstdio>
#include <mutex>

namespace zarn::alerts {

namespace {

// Prints and answers at once: nobody may be at the screen, and a daemon must never hang on one.
class PrintingPresenter : public AlertPresenter {
public:
    CFOptionFlags present(const Alert& a) override {
        // An empty message also drops its separator: header "Disk" with message "Full" prints
        // "ALERT: Disk: Full", with no message just "ALERT: Disk".
        std::fprintf(stderr, "%s: %s%s%s\n", a.waitsForAnswer ? "ALERT" : "NOTICE", a.header.c_str(),
                     a.message.empty() ? "" : ": ", a.message.c_str());
        return kCFUserNotificationDefaultResponse;
    }
};

std::mutex g_lock;
// Hands out a reference to the shared slot itself, so callers hold g_lock for as long as they use
// it.
std::shared_ptr<AlertPresenter>& installed() {
    static auto* p = new std::shared_ptr<AlertPresenter>();  // never destroyed: alerts may come during exit
    return *p;
}

std::string text(CFStringRef s) { return zarn::cf::ToStdString(s); }

std::string path(CFURLRef u) {
    CFRef<CFStringRef> p(CFURLCopyFileSystemPath(u, kCFURLPOSIXPathStyle));
    return zarn::cf::ToStdString(p.get());
}

SInt32 show(Alert&& a, CFOptionFlags* responseFlags) {
    // Holding a reference of its own, and no lock, during present() keeps the presenter alive if
    // another thread replaces it, and lets a slow presenter block nobody else.
    std::shared_ptr<AlertPresenter> p = Presenter();
    if (!p) return -1;
    const CFOptionFlags r = p->present(a);
    // Whatever a presenter returns for a notice is replaced by the default response here.
    if (responseFlags) *responseFlags = a.waitsForAnswer ? r : kCFUserNotificationDefaultResponse;
    return 0;
}

}  // namespace

void SetPresenter(std::shared_ptr<AlertPresenter> presenter) {
    std::lock_guard<std::mutex> g(g_lock);
    installed() = std::move(presenter);
}

std::shared_ptr<AlertPresenter> Presenter() {
    // Kept apart from the installed slot, so that storing null there is enough to bring the
    // printing presenter back.
    static auto* fallback = new std::shared_ptr<AlertPresenter>(std::make_shared<PrintingPresenter>());
    std::lock_guard<std::mutex> g(g_lock);
    // The copy is made while the lock is held, so its reference counts before another thread can
    // swap the slot.
    return installed() ? installed() : *fallback;
}

}  // namespace zarn::alerts

using zarn::alerts::Alert;

SInt32 CFUserNotificationDisplayAlert(double timeout, CFOptionFlags flags, CFURLRef iconURL, CFURLRef, CFURLRef,
                                      CFStringRef alertHeader, CFStringRef alertMessage, CFStringRef defaultButtonTitle,
                                      CFStringRef alternateButtonTitle, CFStringRef otherButtonTitle,
                                      CFOptionFlags* responseFlags) {
    Alert a;
    a.timeoutSeconds = timeout;
    // Keeps the two lowest bits, which hold the level: flags of 6 give 2, the caution level. The
    // higher bits don't reach the presenter.
    a.level = flags & 3;
    a.iconPath = zarn::alerts::path(iconURL);
    a.header = zarn::alerts::text(alertHeader);
    a.message = zarn::alerts::text(alertMessage);
    a.defaultButton = zarn::alerts::text(defaultButtonTitle);
    a.alternateButton = zarn::alerts::text(alternateButtonTitle);
    a.otherButton = zarn::alerts::text(otherButtonTitle);
    a.waitsForAnswer = true;
    return zarn::alerts::show(std::move(a), responseFlags);
}

// The alternate and other buttons stay empty, and with no place for a response the caller learns
// only the status.
SInt32 CFUserNotificationDisplayNotice(double timeout, CFOptionFlags flags, CFURLRef iconURL, CFURLRef, CFURLRef,
                                       CFStringRef alertHeader, CFStringRef alertMessage,
                                       CFStringRef defaultButtonTitle) {
    Alert a;
    a.timeoutSeconds = timeout;
    a.level = flags & 3;
    a.iconPath = zarn::alerts::path(iconURL);
    a.header = zarn::alerts::text(alertHeader);
    a.message = zarn::alerts::text(alertMessage);
    a.defaultButton = zarn::alerts::text(defaultButtonTitle);
    a.waitsForAnswer = false;
    return zarn::alerts::show(std::move(a), nullptr);
}
