// Message boxes behind the alert presenter seam.
#include "platform/appshell/qt/QtAlertPresenter.h"

#include "platform/appkit/qt/WindowImpl.h"
#include "platform/appshell/Application.h"
#include "platform/foundation/MainThread.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>

#include <cmath>
#include <functional>
#include <map>

namespace zarn::kit::qt {
namespace {

using zarn::alerts::Alert;

QMessageBox::Icon iconFor(CFOptionFlags level) {
    switch (level & 3) {
    case kCFUserNotificationStopAlertLevel: return QMessageBox::Critical;
    case kCFUserNotificationNoteAlertLevel: return QMessageBox::Information;
    case kCFUserNotificationCautionAlertLevel: return QMessageBox::Warning;
    default: return QMessageBox::NoIcon;
    }
}

// An application on its way out asks nothing more: a question would hold the process in its loop.
bool ending() {
    const Application* app = Application::shared();
    return app && app->isTerminating();
}

QWidget* parentWidgetOf(const Alert& a) {
    if (!a.parentWindow) return nullptr;
    const auto* window = static_cast<const Window*>(a.parentWindow);
    return window->impl().widget.data();
}

// A message box for `a` with its answers by button. Texts are never read as markup: device names
// and file paths come from outside.
class AlertBox : public QMessageBox {
public:
    AlertBox(const Alert& a, QWidget* parent) : QMessageBox(parent) {
        setTextFormat(Qt::PlainText);
        setText(QString::fromStdString(a.header));
        if (!a.message.empty()) setInformativeText(QString::fromStdString(a.message));
        QPixmap custom;
        if (!a.iconPath.empty() && custom.load(QString::fromStdString(a.iconPath)))
            setIconPixmap(custom);
        else
            setIcon(iconFor(a.level));
        // The default button sits rightmost, the alternate left of it, the other leftmost.
        const std::pair<const std::string*, CFOptionFlags> places[] = {
            {&a.otherButton, kCFUserNotificationOtherResponse},
            {&a.alternateButton, kCFUserNotificationAlternateResponse},
            {&a.defaultButton, kCFUserNotificationDefaultResponse},
        };
        QPushButton* escape = nullptr;
        QPushButton* only = nullptr;
        int count = 0;
        for (const auto& [title, response] : places) {
            // An alert always has its default button.
            if (title->empty() && response != kCFUserNotificationDefaultResponse) continue;
            const QString text = title->empty() ? QStringLiteral("OK") : QString::fromStdString(*title);
            QPushButton* b = addButton(text, QMessageBox::ActionRole);
            m_responses[b] = response;
            ++count;
            if (response == kCFUserNotificationDefaultResponse) setDefaultButton(b);
            if (text.compare(QStringLiteral("Cancel"), Qt::CaseInsensitive) == 0) escape = b;
            if (count == 1) only = b;
        }
        // Escape means Cancel, or the only button; otherwise the user must choose.
        if (!escape && count == 1) escape = only;
        if (escape) setEscapeButton(escape);
        for (QLabel* label : findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
        if (a.minimumWidth > 0) {
            // The box sizes itself from its layout: a spacer holds it open to the width asked.
            if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
                const QMargins m = grid->contentsMargins();
                const int inner = std::max(0, static_cast<int>(std::ceil(a.minimumWidth)) - m.left() - m.right());
                grid->addItem(new QSpacerItem(inner, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                              1, grid->columnCount());
            }
        }
        if (a.timeoutSeconds > 0)
            QTimer::singleShot(static_cast<int>(std::min(a.timeoutSeconds * 1000.0, 2e9)), this, [this] {
                m_timedOut = true;
                done(QDialog::Rejected);
            });
    }

    CFOptionFlags response() const {
        if (m_timedOut) return kCFUserNotificationCancelResponse;
        const auto it = m_responses.find(clickedButton());
        return it == m_responses.end() ? kCFUserNotificationCancelResponse : it->second;
    }

private:
    std::map<const QAbstractButton*, CFOptionFlags> m_responses;
    bool m_timedOut = false;
};

class MessageBoxPresenter final : public zarn::alerts::AlertPresenter {
public:
    CFOptionFlags present(const Alert& a) override {
        if (!a.waitsForAnswer) {
            showNotice(a);
            return kCFUserNotificationDefaultResponse;
        }
        if (MainThread::isMainThread()) return runModal(a);
        // Shared with the main thread: a stop releases this thread while the box may still be up.
        struct Shared {
            Alert alert;
            CFOptionFlags response = kCFUserNotificationCancelResponse;
        };
        auto shared = std::make_shared<Shared>();
        shared->alert = a;
        shared->alert.parentWindow = nullptr;  // windows belong to the main thread
        if (MainThread::performAndWait([shared] { shared->response = runModal(shared->alert); }) ==
            MainThread::PerformResult::Stopped)
            return kCFUserNotificationCancelResponse;
        return shared->response;
    }

    void presentAsync(const Alert& a, std::function<void(CFOptionFlags)> done) override {
        if (!a.waitsForAnswer) {
            showNotice(a);
            if (done) done(kCFUserNotificationDefaultResponse);
            return;
        }
        if (!MainThread::isMainThread()) {
            Alert copy = a;
            copy.parentWindow = nullptr;
            MainThread::post([copy, done = std::move(done)] { openSheet(copy, done); });
            return;
        }
        openSheet(a, std::move(done));
    }

private:
    static CFOptionFlags runModal(const Alert& a) {
        if (ending()) return kCFUserNotificationCancelResponse;
        AlertBox box(a, parentWidgetOf(a));
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        // Closed by the application's end: no button was chosen.
        if (ending()) return kCFUserNotificationCancelResponse;
        return box.response();
    }

    static void openSheet(const Alert& a, std::function<void(CFOptionFlags)> done) {
        if (ending()) {
            if (done) done(kCFUserNotificationCancelResponse);
            return;
        }
        QWidget* parent = parentWidgetOf(a);
        auto* box = new AlertBox(a, parent);
        // Exactly one answer: the button, or cancel when the window takes the box with it.
        auto answered = std::make_shared<bool>(false);
        auto finish = [answered, done](CFOptionFlags response) {
            if (*answered) return;
            *answered = true;
            if (done) done(response);
        };
        QObject::connect(box, &QDialog::finished, box, [box, finish](int) {
            finish(box->response());
            box->deleteLater();
        });
        QObject::connect(box, &QObject::destroyed, [finish] { finish(kCFUserNotificationCancelResponse); });
        if (parent) {
            box->open();  // window-modal: only the sheet's window is blocked
        } else {
            box->setWindowModality(Qt::ApplicationModal);
            box->show();
        }
        // The keys go to the sheet, as they would to a modal alert.
        box->raise();
        box->activateWindow();
    }

    static void showNotice(const Alert& a) {
        if (!MainThread::isMainThread()) {
            Alert copy = a;
            copy.parentWindow = nullptr;
            MainThread::post([copy] { showNotice(copy); });
            return;
        }
        auto* box = new AlertBox(a, nullptr);
        box->setWindowModality(Qt::NonModal);
        QObject::connect(box, &QDialog::finished, box, [box](int) { box->deleteLater(); });
        box->show();
    }
};

}  // namespace

std::shared_ptr<zarn::alerts::AlertPresenter> makeAlertPresenter() { return std::make_shared<MessageBoxPresenter>(); }

}  // namespace zarn::kit::qt
