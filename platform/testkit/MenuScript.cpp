// The menu script: an application-wide event filter that answers each QMenu as it shows.
#include "platform/testkit/MenuScript.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <deque>

namespace zarn::kit::test {

namespace {

// Doubled ampersands are parked as \x01 while the mnemonic marks are removed, so "R&&D &Log" reads
// "R&D Log".
std::string plainTitle(const QAction* a) {
    QString t = a->text();
    t.replace(QLatin1String("&&"), QLatin1String("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return t.toStdString();
}

// The actions leading to the item with `tag` (through submenus), empty when absent.
bool pathToTag(QMenu* menu, long tag, std::vector<QAction*>& path) {
    // Searches depth first, and the first match wins. A submenu's action is pushed before the
    // descent and popped when nothing is found inside, so path ends up holding just the route. An
    // action that opens a submenu is never matched by its own tag.
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (QMenu* sub = a->menu()) {
            path.push_back(a);
            if (pathToTag(sub, tag, path)) return true;
            path.pop_back();
        } else if (a->data().isValid() && a->data().toLongLong() == tag) {
            path.push_back(a);
            return true;
        }
    }
    return false;
}

}  // namespace

struct MenuScript::Impl : QObject {
    // A default-constructed Answer is a Cancel, which MenuScript::cancel() relies on.
    struct Answer {
        enum Kind { Path, Tag, Cancel } kind = Cancel;
        std::vector<std::string> titles;
        long tag = 0;
        bool byClick = false;
    };

    std::deque<Answer> answers;
    // The answer being carried out through submenus: the remaining steps.
    bool active = false;
    // Copied from the answer, which is already gone when the later submenus show.
    bool clickLast = false;
    std::vector<std::string> remainingTitles;
    // Guarded pointers, because a menu may delete or rebuild its actions between two steps. A
    // deleted action reads as null and makes the step fail.
    std::vector<QPointer<QAction>> remainingActions;
    QPointer<QMenu> top;
    std::vector<std::vector<std::string>> shown;
    std::vector<std::string> failures;
    std::function<bool()> ready;

    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() == QEvent::Show) {
            if (auto* menu = qobject_cast<QMenu*>(obj)) {
                // A submenu opened by hover, not by a script step, is not a new menu to answer.
                if (!active && qobject_cast<QMenu*>(menu->parentWidget())) return false;
                QPointer<QMenu> m(menu);
                // Answer once the menu has finished showing, from the loop it runs.
                QTimer::singleShot(0, this, [this, m] { whenReady(m, 0); });
            }
        }
        return false;
    }

    void whenReady(QPointer<QMenu> m, int polls) {
        if (!m || !m->isVisible()) return;
        // The condition holds back only the start of an answer; once one is active, its submenus
        // go on without asking.
        if (ready && !active && !ready()) {
            // 2000 polls 5 ms apart give at least about 10 seconds. After that the failure is
            // recorded but the menu is still answered, so a caller waiting in the menu's loop is
            // not left hanging.
            if (polls < 2000) {
                QTimer::singleShot(5, this, [this, m, polls] { whenReady(m, polls + 1); });
                return;
            }
            failures.push_back("the condition to answer a menu did not come true");
        }
        onShown(m);
    }

    void fail(const std::string& why) {
        // Drops the rest of the answer, so the next menu to show starts with a fresh one. It
        // closes the top menu rather than the submenu where the step failed, because the whole
        // choice is over.
        failures.push_back(why);
        active = false;
        remainingTitles.clear();
        remainingActions.clear();
        if (top) top->close();
        top = nullptr;
    }

    static std::vector<std::string> describe(QMenu* m) {
        std::vector<std::string> items;
        for (QAction* a : m->actions()) {
            if (a->isSeparator()) {
                items.push_back("-");
                continue;
            }
            // The marks nest in this order: a checked, disabled "Wrap" is recorded as "(*Wrap)",
            // and a disabled submenu "Recent" as "(Recent >)".
            std::string t = plainTitle(a);
            if (a->menu()) t += " >";
            if (a->isCheckable() && a->isChecked()) t = "*" + t;
            if (!a->isEnabled()) t = "(" + t + ")";
            items.push_back(t);
        }
        return items;
    }

    void onShown(QMenu* m) {
        // While an answer is active, the menu showing is treated as the submenu the last step
        // opened. It is then neither recorded in shown nor given a new answer.
        if (!active) {
            // A new top-level menu.
            top = m;
            shown.push_back(describe(m));
            if (answers.empty()) {
                fail("a menu showed without a scripted answer");
                return;
            }
            Answer a = std::move(answers.front());
            answers.pop_front();
            if (a.kind == Answer::Cancel) {
                m->close();
                top = nullptr;
                return;
            }
            active = true;
            clickLast = a.byClick;
            if (a.kind == Answer::Path) {
                remainingTitles = a.titles;
            } else {
                std::vector<QAction*> path;
                // The whole route is worked out now, from the submenus as they stand when the top
                // menu shows. Titles are instead looked up menu by menu as each one opens.
                if (!pathToTag(m, a.tag, path)) {
                    fail("no item with tag " + std::to_string(a.tag));
                    return;
                }
                for (QAction* p : path) remainingActions.emplace_back(p);
            }
        }
        step(m);
    }

    // Takes the next step of the active answer in menu m: opens a submenu or chooses the item.
    void step(QMenu* m) {
        QAction* action = nullptr;
        std::string name;
        // The step is removed before the search, so what remains tells whether this was the last
        // one. For {"File", "Open"}, the first menu uses "File" with one title left, and the
        // submenu uses "Open" with none left. An empty title list fails below with an empty name.
        if (!remainingTitles.empty()) {
            name = remainingTitles.front();
            remainingTitles.erase(remainingTitles.begin());
            for (QAction* a : m->actions())
                if (!a->isSeparator() && plainTitle(a) == name) {
                    action = a;
                    break;
                }
        } else if (!remainingActions.empty()) {
            action = remainingActions.front();
            remainingActions.erase(remainingActions.begin());
            name = action ? plainTitle(action) : std::string("?");
            // The action must sit in the menu now showing; otherwise the key or click would go to
            // a menu that does not hold it.
            if (action && !m->actions().contains(action)) action = nullptr;
        }
        if (!action) {
            fail("no item \"" + name + "\" in the menu");
            return;
        }
        if (!action->isEnabled()) {
            fail("the item \"" + name + "\" is disabled");
            return;
        }
        const bool last = remainingTitles.empty() && remainingActions.empty();
        // An answer has to end on a plain item, and each earlier step has to open a submenu.
        // Stopping here avoids waiting for a submenu that would never show.
        if (action->menu() && last) {
            fail("the item \"" + name + "\" opens a submenu");
            return;
        }
        if (!action->menu() && !last) {
            fail("the item \"" + name + "\" has no submenu");
            return;
        }
        // The Return and Right keys below act on the menu's active action, so it has to be set
        // first.
        m->setActiveAction(action);
        if (last && clickLast && m->windowHandle()) {
            // Cleared before the input is sent, because the chosen item's handler may run inside
            // that call and show another menu. With active still true, that menu would be taken
            // for the next submenu of this answer. If the menu has no window handle, a click
            // answer falls through to the Return key.
            active = false;
            top = nullptr;
            // Through the menu's window, as the window system hands a click to it.
            QWindow* w = m->windowHandle();
            const QPoint at = m->actionGeometry(action).center();
            QTest::mouseMove(w, at);
            QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
        } else if (last) {
            active = false;
            top = nullptr;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(m, &press);
        } else {
            // The submenu's own show event carries on with the next step.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QCoreApplication::sendEvent(m, &press);
        }
    }
};

// A QApplication must exist already, since the filter is installed on it.
MenuScript::MenuScript() : m_impl(std::make_unique<Impl>()) { qApp->installEventFilter(m_impl.get()); }

MenuScript::~MenuScript() { qApp->removeEventFilter(m_impl.get()); }

void MenuScript::choosePath(std::vector<std::string> titles) {
    Impl::Answer a;
    a.kind = Impl::Answer::Path;
    a.titles = std::move(titles);
    m_impl->answers.push_back(std::move(a));
}

void MenuScript::clickPath(std::vector<std::string> titles) {
    Impl::Answer a;
    a.kind = Impl::Answer::Path;
    a.titles = std::move(titles);
    a.byClick = true;
    m_impl->answers.push_back(std::move(a));
}

void MenuScript::chooseTag(long tag) {
    Impl::Answer a;
    a.kind = Impl::Answer::Tag;
    a.tag = tag;
    m_impl->answers.push_back(std::move(a));
}

void MenuScript::cancel() { m_impl->answers.push_back(Impl::Answer{}); }

// The condition stays in force for later menus until it is replaced; an empty function removes the
// wait.
void MenuScript::waitBeforeAnswering(std::function<bool()> ready) { m_impl->ready = std::move(ready); }

// Counts the answers not yet started. One still working through submenus has already left the
// queue, so zero does not mean the last choice is finished.
size_t MenuScript::pending() const { return m_impl->answers.size(); }

const std::vector<std::vector<std::string>>& MenuScript::shownMenus() const { return m_impl->shown; }

const std::vector<std::string>& MenuScript::failures() const { return m_impl->failures; }

}  // namespace zarn::kit::test
