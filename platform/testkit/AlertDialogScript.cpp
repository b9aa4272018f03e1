// The alert dialog script: an application-wide event filter that answers each QMessageBox as it
// shows.
#include "platform/testkit/AlertDialogScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace zarn::kit::test {

// Takes one queued answer as each box shows, then records and answers the box from a zero-delay
// timer. Being the context object of the timers and connections, it makes Qt drop them if the
// script is destroyed first.
struct AlertDialogScript::Impl : QObject {
    std::deque<std::string> answers;
    // Appending to a deque keeps references to its elements valid, so a callback may hold one
    // while another box shows.
    std::deque<Shown> shown;
    // Counts boxes that showed with the queue empty, even when an answerer handles them, and
    // answers that named no button of their box.
    size_t unanswered = 0;
    std::function<void(const Shown&)> whileShown;
    std::function<void(const Shown&)> answerer;

    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() != QEvent::Show) return false;
        auto* box = qobject_cast<QMessageBox*>(obj);
        // A box hidden and shown again sends another Show event; the property keeps it from using
        // up a second answer.
        if (!box || box->property("zarnScripted").toBool()) return false;
        box->setProperty("zarnScripted", true);
        std::string answer;
        if (answers.empty()) {
            ++unanswered;
        } else {
            answer = std::move(answers.front());
            answers.pop_front();
        }
        const size_t index = shown.size();
        shown.emplace_back();
        QPointer<QMessageBox> b(box);
        QObject::connect(box, &QMessageBox::buttonClicked, this, [this, index](QAbstractButton* button) {
            if (index < shown.size()) shown[index].clicked = button->text().toStdString();
        });
        // Answer from the box's own loop, once it has finished showing and is laid out.
        QTimer::singleShot(0, this, [this, b, index, answer] {
            if (!b) return;
            record(*b, shown[index]);
            if (whileShown) whileShown(shown[index]);
            // The callback may have closed and deleted the box, so the guarded pointer is tested
            // again.
            if (!b) return;
            if (answerer) {
                // Real input goes to the focused window: wait (bounded) until the box has the focus.
                QElapsedTimer waited;
                waited.start();
                // After 5 seconds the answerer is called even without focus.
                while (b && !b->isActiveWindow() && waited.elapsed() < 5000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                if (!b) return;
                answerer(shown[index]);
                return;
            }
            QAbstractButton* target = nullptr;
            for (QAbstractButton* button : b->buttons())
                if (!answer.empty() && button->text().toStdString() == answer) target = button;
            // Without a match the default button is clicked; if there is none, the box stays open.
            // An empty answer was already counted at Show, so only a wrong title adds to the count
            // here.
            if (!target) {
                if (!answer.empty()) ++unanswered;  // a title the box lacks
                target = b->defaultButton();
            }
            if (target) target->click();
        });
        return false;
    }

    static void record(QMessageBox& box, Shown& s) {
        s.text = box.text().toStdString();
        s.informativeText = box.informativeText().toStdString();
        auto buttons = box.buttons();
        // Orders buttons from left to right as seen. mapTo converts to the box's coordinates,
        // since the buttons sit in a nested widget.
        std::sort(buttons.begin(), buttons.end(), [&](QAbstractButton* l, QAbstractButton* r) {
            return l->mapTo(&box, QPoint(0, 0)).x() < r->mapTo(&box, QPoint(0, 0)).x();
        });
        for (QAbstractButton* button : buttons) s.buttons.push_back(button->text().toStdString());
        if (box.defaultButton()) s.defaultButton = box.defaultButton()->text().toStdString();
        s.width = box.width();
        s.height = box.height();
        const QRect g = box.geometry();
        const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
        // Flips y to a bottom-left origin: on a screen 1080 high, a box at y 300 with height 200
        // gets 1080 - 300 - 200 = 580.
        s.screenRect = Rect{double(g.x()), double(screenHeight - g.y() - g.height()), double(g.width()),
                            double(g.height())};
        s.plainText = box.textFormat() == Qt::PlainText;
        for (QLabel* label : box.findChildren<QLabel*>())
            if (!label->text().isEmpty() && label->textFormat() != Qt::PlainText) s.plainText = false;
        if (auto* info = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")); info && info->isVisible()) {
            // Broken into lines as the label draws it: wrapped at words, its line breaks kept.
            QString text = info->text();
            // QTextLayout does not break at a newline character. The swap is one for one, so text
            // positions still match.
            text.replace(QLatin1Char('\n'), QChar::LineSeparator);
            QTextLayout layout(text, info->font());
            QTextOption option;
            option.setWrapMode(info->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
            layout.setTextOption(option);
            // Contents 300 wide with margin 2 and indent 10 leave 286; a negative indent counts as
            // 0.
            const qreal width = info->contentsRect().width() - 2 * info->margin() - std::max(0, info->indent());
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // Has to precede reading the line's range, because the width decides how much text
                // fits.
                line.setLineWidth(width);
                s.informativeLines.push_back(text.mid(line.textStart(), line.textLength()).trimmed().toStdString());
            }
            layout.endLayout();
        }
        s.windowModal = box.windowModality() == Qt::WindowModal;
        s.hasParent = box.parentWidget() != nullptr;
    }
};

// The QApplication must exist before the script is created and outlive it, as both ends use qApp.
AlertDialogScript::AlertDialogScript() : m_impl(std::make_unique<Impl>()) { qApp->installEventFilter(m_impl.get()); }

AlertDialogScript::~AlertDialogScript() { qApp->removeEventFilter(m_impl.get()); }

void AlertDialogScript::click(std::string title) { m_impl->answers.push_back(std::move(title)); }

void AlertDialogScript::setWhileShown(std::function<void(const Shown&)> fn) { m_impl->whileShown = std::move(fn); }

void AlertDialogScript::setAnswerer(std::function<void(const Shown&)> fn) { m_impl->answerer = std::move(fn); }

const std::deque<AlertDialogScript::Shown>& AlertDialogScript::shown() const { return m_impl->shown; }

size_t AlertDialogScript::unanswered() const { return m_impl->unanswered; }

}  // namespace zarn::kit::test
