// The file dialog script: an application-wide event filter that answers each QFileDialog as it shows.
#include "platform/testkit/FileDialogScript.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <optional>

namespace zarn::kit::test {

struct FileDialogScript::Impl : QObject {
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> titles;
    size_t unanswered = 0;

    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() != QEvent::Show) return false;
        auto* dialog = qobject_cast<QFileDialog*>(obj);
        if (!dialog) return false;
        titles.push_back(dialog->windowTitle().toStdString());
        QPointer<QFileDialog> d(dialog);
        std::optional<std::string> answer;
        if (answers.empty()) {
            ++unanswered;
        } else {
            answer = std::move(answers.front());
            answers.pop_front();
        }
        // Answer from the dialog's own loop, once it has finished showing.
        QTimer::singleShot(0, this, [d, answer] {
            if (!d) return;
            if (!answer) {
                d->reject();
                return;
            }
            d->selectFile(QString::fromStdString(*answer));
            static_cast<QDialog*>(d.data())->accept();  // the dialog's own checks run (virtual)
        });
        return false;
    }
};

FileDialogScript::FileDialogScript() : m_impl(std::make_unique<Impl>()) { qApp->installEventFilter(m_impl.get()); }

FileDialogScript::~FileDialogScript() { qApp->removeEventFilter(m_impl.get()); }

void FileDialogScript::choose(std::string path) { m_impl->answers.push_back(std::move(path)); }

void FileDialogScript::cancel() { m_impl->answers.push_back(std::nullopt); }

const std::vector<std::string>& FileDialogScript::shownTitles() const { return m_impl->titles; }

size_t FileDialogScript::unanswered() const { return m_impl->unanswered; }

}  // namespace zarn::kit::test
