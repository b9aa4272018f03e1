// The file dialog script: an application-wide event filter that answers each QFileDialog as it shows.
#include "platform/testkit/FileDialogScript.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <optional>

namespace zarn::kit::test {

namespace {

// Double-clicks the item `name` in the view the dialog shows, once it is listed (the folder is
// read in the background); false when it never shows up.
void doubleClickWhenListed(QPointer<QFileDialog> d, QString name, int polls) {
    // Each retry comes from a timer, so the dialog may have been closed or destroyed since the
    // last one; polling then just stops.
    if (!d || !d->isVisible()) return;
    for (QAbstractItemView* view : d->findChildren<QAbstractItemView*>()) {
        // The sidebar lists places rather than the folder's contents, and a hidden view cannot
        // take a click.
        if (!view->isVisible() || !view->model() || view->objectName() == QLatin1String("sidebar")) continue;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QModelIndex index = view->model()->index(row, 0, root);
            if (index.data().toString() != name) continue;
            // visualRect depends on the scroll position, so the item is scrolled into view before
            // its centre is computed. Without this a row far down would give a point outside the
            // viewport.
            view->scrollTo(index);
            const QPoint at = view->visualRect(index).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            return;
        }
    }
    // Polls 0 to 999 each schedule another 10 ms later, so the wait is at least about 10 seconds.
    // After that the dialog is rejected, which lets a caller blocked in its loop return. With the
    // dialog as the timer's context, a pending retry dies with it.
    if (polls < 1000) QTimer::singleShot(10, d, [d, name, polls] { doubleClickWhenListed(d, name, polls + 1); });
    else d->reject();
}

}  // namespace

struct FileDialogScript::Impl : QObject {
    // With neither flag set, the path is selected and accepted directly. doubleClick is tested
    // before typed.
    struct Answer {
        std::string path;
        bool doubleClick = false;
        bool typed = false;
    };
    // An empty optional is a queued cancel. That differs from an empty queue: both reject the
    // dialog, but only the empty queue adds to unanswered.
    std::deque<std::optional<Answer>> answers;
    std::vector<std::string> titles, folders, pressed;
    std::function<void()> beforePress;
    size_t unanswered = 0;
    // While a typed answer's button is clicked: its dialog's questions are answered Yes.
    QPointer<QFileDialog> replacing;

    // Types `name` into the dialog's name field, reads and clicks its default button.
    void typeAndPress(QFileDialog* d, const QString& name) {
        // Both names belong to child widgets of Qt's own file dialog. If either lookup fails, the
        // dialog is rejected and no button title is recorded.
        auto* field = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* box = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* button = nullptr;
        if (box)
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) button = qobject_cast<QPushButton*>(b);
        if (!field || !button) {
            d->reject();
            return;
        }
        // The name field has the keys, as it has for a person (typing there updates the view's
        // selection only then).
        d->activateWindow();
        (void)QTest::qWaitForWindowActive(d, 5000);
        field->setFocus();
        QApplication::processEvents();
        field->selectAll();
        // Select all plus Backspace clears any name the dialog had filled in, so the field ends up
        // holding just the typed text.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, name);
        QApplication::processEvents();
        // Read after the typing has been processed, because the title may depend on the name.
        // "&Open" is recorded as "Open".
        pressed.push_back(button->text().remove(QLatin1Char('&')).toStdString());
        if (beforePress) beforePress();
        // A question raised by the click runs its own loop inside mouseClick, so replacing is set
        // for as long as that question can appear. Clearing it afterwards keeps later message
        // boxes out of reach of the automatic Yes.
        replacing = d;
        QTest::mouseClick(button, Qt::LeftButton);
        replacing = nullptr;
    }

    bool eventFilter(QObject* obj, QEvent* ev) override {
        // The filter only watches: every path returns false, so the object still receives its show
        // event.
        if (ev->type() != QEvent::Show) return false;
        if (auto* question = qobject_cast<QMessageBox*>(obj); question && replacing && question->parent() == replacing) {
            // The click waits for the next turn of the event loop, when the box has finished
            // showing. A box without a Yes button is left alone.
            QTimer::singleShot(0, question, [question] {
                if (QAbstractButton* yes = question->button(QMessageBox::Yes)) yes->click();
            });
            return false;
        }
        auto* dialog = qobject_cast<QFileDialog*>(obj);
        if (!dialog) return false;
        // Title and folder are recorded for answered and unanswered dialogs alike, so the same
        // index in both lists means the same dialog.
        titles.push_back(dialog->windowTitle().toStdString());
        folders.push_back(dialog->directory().absolutePath().toStdString());
        QPointer<QFileDialog> d(dialog);
        std::optional<Answer> answer;
        if (answers.empty()) {
            ++unanswered;
        } else {
            // The answer is taken at show time, not in the timer, so answers go out in the order
            // the dialogs show even when two are up together.
            answer = std::move(answers.front());
            answers.pop_front();
        }
        // Answer from the dialog's own loop, once it has finished showing.
        QTimer::singleShot(0, this, [this, d, answer] {
            if (!d) return;
            if (!answer) {
                d->reject();
                return;
            }
            if (answer->doubleClick) {
                doubleClickWhenListed(d, QString::fromStdString(answer->path), 0);
                return;
            }
            if (answer->typed) {
                typeAndPress(d, QString::fromStdString(answer->path));
                return;
            }
            d->selectFile(QString::fromStdString(answer->path));
            // accept is protected in QFileDialog but public in QDialog, hence the cast.
            static_cast<QDialog*>(d.data())->accept();  // the dialog's own checks run (virtual)
        });
        return false;
    }
};

// Installed on the application object, the filter sees the events of its widgets, so a
// QApplication has to exist before the script is created.
FileDialogScript::FileDialogScript() : m_impl(std::make_unique<Impl>()) { qApp->installEventFilter(m_impl.get()); }

FileDialogScript::~FileDialogScript() { qApp->removeEventFilter(m_impl.get()); }

void FileDialogScript::choose(std::string path) { m_impl->answers.push_back(Impl::Answer{std::move(path), false}); }

void FileDialogScript::doubleClick(std::string name) { m_impl->answers.push_back(Impl::Answer{std::move(name), true}); }

const std::vector<std::string>& FileDialogScript::shownFolders() const { return m_impl->folders; }

void FileDialogScript::typeAndPress(std::string name) {
    Impl::Answer a;
    a.path = std::move(name);
    a.typed = true;
    m_impl->answers.push_back(std::move(a));
}

const std::vector<std::string>& FileDialogScript::pressedButtonTitles() const { return m_impl->pressed; }

void FileDialogScript::setBeforePress(std::function<void()> fn) { m_impl->beforePress = std::move(fn); }

void FileDialogScript::cancel() { m_impl->answers.push_back(std::nullopt); }

const std::vector<std::string>& FileDialogScript::shownTitles() const { return m_impl->titles; }

size_t FileDialogScript::unanswered() const { return m_impl->unanswered; }

}  // namespace zarn::kit::test
