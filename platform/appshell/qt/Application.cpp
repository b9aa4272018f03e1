/*
 * Runs the application on Qt's event loop: launch, activation, menus and keys, modal runs,
 * background threads and an orderly end. The state sits in Application::Impl, which the Qt event
 * filters, the menu bar and the signal handling share and which belongs to the main thread;
 * terminate and stopModal post themselves there when called elsewhere. A menu choice or a key
 * equivalent goes through performMenuItem to sendAction, which offers an action without a target
 * to a chain built afresh from the windows. run launches, enters the loop and finishes through
 * terminate, whose one-time flag makes later launches, modal runs and background work refuse to
 * start.
 */
#include "platform/appshell/Application.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/qt/QtLoopBackend.h"
#include "platform/appkit/qt/WindowImpl.h"
#include "platform/appkit/views/Window.h"
#include "platform/appshell/Document.h"
#include "platform/appshell/DocumentActions.h"
#include "platform/appshell/MenuBar.h"
#include "platform/appshell/qt/ScreenGrab.h"
#include "platform/appshell/qt/ShellSleep.h"
#include "platform/base/UniqueFd.h"
#include "platform/foundation/Sleeper.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/SystemEvents.h"

namespace zarn::kit {

namespace {

// Set by the first Application and cleared by that one's destructor. Calls posted from other
// threads look it up again on the main thread, so they find null instead of an application that
// went in between.
Application* g_shared = nullptr;

// The write end of the self-pipe of SIGTERM/SIGINT (owned by the application while the handlers
// are installed): the handler writes the signal's number there, the loop reads it.
int g_signalWriteFd = -1;
// Counts SIGTERM and SIGINT together from the time the handlers go in, and is not lowered once a
// signal was served: a SIGINT followed by a SIGTERM makes two.
std::atomic<int> g_signalsSeen{0};

// Runs in signal context, where locks, allocation and Qt are out of bounds, so it leaves the work
// to the loop and uses just write and _exit. The early exit skips destructors and unsaved
// preferences; its status follows the shell's convention, for instance 128 + 2 = 130 for SIGINT.
extern "C" void onTerminatingSignal(int sig) {
    const int saved = errno;
    // A second signal while the first is still being handled: the user insists.
    if (g_signalsSeen.fetch_add(1) >= 1) _exit(128 + sig);
    const unsigned char byte = static_cast<unsigned char>(sig);
    // The pipe is non-blocking, so the write cannot hang the thread that was interrupted.
    ssize_t n = ::write(g_signalWriteFd, &byte, 1);
    (void)n;
    // write may change errno, and the interrupted code may be just about to read its own value.
    errno = saved;
}

// Runs a delegate call; an exception is logged and dropped, as in every other callback.
template <class Fn>
void guarded(const char* what, Fn&& fn) {
    // An exception must not travel up through Qt's event dispatch. Results that `fn` writes into a
    // captured variable keep their starting value when it throws, so callers set that variable
    // beforehand to the answer they want on failure.
    try {
        fn();
    } catch (const std::exception& e) {
        Log::format("%s failed: %s", what, e.what());
    } catch (...) {
        Log::format("%s failed", what);
    }
}

// Null for a top-level widget that is not a kit window, such as a menu or a dialog, and for a
// window that no shared_ptr owns any more, since the lock then fails.
std::shared_ptr<Window> windowOf(QWidget* w) {
    auto* ww = dynamic_cast<qt::WindowWidget*>(w);
    if (!ww || !ww->kitWindow()) return nullptr;
    return std::static_pointer_cast<Window>(ww->kitWindow()->weak_from_this().lock());
}

// Qt reads a single & as the mark of a mnemonic and hides it. Doubled, it is shown as written:
// "Cut & Paste" goes in as "Cut && Paste".
QString menuTitle(const std::string& title) {
    QString t = QString::fromStdString(title);
    t.replace(QLatin1Char('&'), QLatin1String("&&"));
    return t;
}

// The key a key event stands for, in key-equivalent form ("o", "O" with Shift, "1"); empty when
// none.
std::string keyOf(const QKeyEvent* e) {
    // Qt gives the same key code for a letter with and without Shift, so the case comes from the
    // modifiers. For Ctrl+Shift+S the offset from Key_A is 18 and 'A' + 18 is "S"; without Shift
    // it is "s".
    const int k = e->key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return std::string(1, static_cast<char>(((e->modifiers() & Qt::ShiftModifier) ? 'A' : 'a') + (k - Qt::Key_A)));
    // In the printable ASCII range Qt's key codes equal the characters. Function and cursor keys
    // have codes far above it and give the empty string.
    if (k >= 0x20 && k < 0x7f) return std::string(1, static_cast<char>(k));
    return {};
}

// Turns a key equivalent into the shortcut text of a menu entry: "s" gives Ctrl+S, "S" gives
// Ctrl+Shift+S, "1" gives Ctrl+1. The sequence is empty when the normalized key is not exactly one
// character, and the entry then shows no shortcut.
QKeySequence sequenceFor(const std::string& key) {
    const std::string k = MenuBar::normalizedKey(key);
    if (k.size() != 1) return {};
    const char c = k[0];
    if (c >= 'A' && c <= 'Z')
        return QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, static_cast<Qt::Key>(Qt::Key_A + (c - 'A'))));
    const int qtKey = (c >= 'a' && c <= 'z') ? Qt::Key_A + (c - 'a') : int(static_cast<unsigned char>(c));
    return QKeySequence(QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(qtKey)));
}

}  // namespace

namespace {

// The application's own actions in the chain, after its delegate.
class ApplicationActions : public Object, public ActionValidation {
public:
    explicit ApplicationActions(Application& app) : m_app(app) {}
    bool respondsToAction(std::string_view action) const override { return action == "terminate:"; }
    bool performAction(std::string_view action, Object*) override {
        if (action != "terminate:") return false;
        m_app.terminate();
        return true;
    }

private:
    // A plain reference, as the application owns this object; chains hold a further shared_ptr to
    // it while an action is looked up.
    Application& m_app;
};

}  // namespace

struct Application::Impl {
    // One call of runModalForWindow. It lives on that call's stack, and `modals` points to it
    // until the call takes it out again. `done` is kept beside the loop because a stop can come
    // before the loop has started.
    struct ModalRun {
        QEventLoop* loop = nullptr;
        std::shared_ptr<Window> window;
        // Stands when the loop ends without stopModal, so such a run reports an abort.
        long code = ModalResponseAbort;
        bool done = false;
    };
    // `done` is shared with the thread itself, because this record moves about in its vector while
    // the thread runs.
    struct Background {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Key equivalents: taken from any widget of the application before it sees the key.
    class KeyFilter : public QObject {
    public:
        explicit KeyFilter(Application& app) : m_app(app) {}
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        Application& m_app;
        int m_swallow = 0;  // the key whose press follows an override we took
    };

    Application& app;
    ActivationPolicy policy;
    std::shared_ptr<ApplicationDelegate> delegate;
    std::shared_ptr<DocumentController> documentController;
    std::shared_ptr<DocumentControllerActions> documentControllerActions;
    std::shared_ptr<ApplicationActions> applicationActions;
    std::shared_ptr<MenuBar> mainMenu;
    bool launched = false;
    bool running = false;
    // Atomic because startBackground reads it and may run on another thread.
    std::atomic<bool> terminating{false};
    bool active = false;
    int exitStatus = 0;
    // Queued power messages hold a weak_ptr to it, so resetting it silences them. While set, it
    // also makes a second startPowerMessages return false.
    std::shared_ptr<Application*> powerTarget;  // while power messages are delivered

    // Innermost run last: modalWindow and stopModal look at the back.
    std::vector<ModalRun*> modals;
    // Taken as a whole by the next modal run, and run once.
    std::vector<std::function<void()>> modalStartHooks;

    // Guards `background`. It is not held during a join, since the thread being joined may itself
    // call startBackground or backgroundThreadCount.
    mutable std::mutex backgroundLock;
    std::vector<Background> background;

    // The receiver of the activation, signal and window-close callbacks, which capture the
    // application; destroying it disconnects them and drops timers still pending.
    std::unique_ptr<QObject> context;  // owner of the signal connections
    std::unique_ptr<KeyFilter> keyFilter;
    QPointer<QSocketNotifier> signalNotifier;
    // What the process did on SIGTERM and SIGINT before, put back by uninstallSignals.
    struct sigaction oldTerm {}, oldInt {};
    UniqueFd signalRead, signalWrite;  // the self-pipe, while signalsInstalled
    bool signalsInstalled = false;
    ObservationToken windowCloseToken;

    // The menu bar shown on a window.
    std::weak_ptr<Window> barWindow;
    // A child of the window's widget, which deletes it when it goes; the QPointer then reads null,
    // and attachBar can make a new one.
    QPointer<QMenuBar> bar;
    std::unique_ptr<QObject> barResizeFilter;
    std::unique_ptr<QObject> barPressFilter;
    // What entriesSignature gave when the bar was last filled.
    std::string barSignature;

    Impl(Application& a, ActivationPolicy p) : app(a), policy(p) {}

    void joinBackground();
    void uninstallSignals();
    void lastWindowMaybeClosed();
    void attachBar();
    void detachBar();
    void rebuildBarIfChanged();
    void fillMenu(QMenu* qmenu, const std::shared_ptr<Menu>& menu);
    std::string entriesSignature() const;
};

// ---- key equivalents ----------------------------------------------------------------------------

bool Application::Impl::KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    // Qt offers a key first as a ShortcutOverride and, when that is accepted, sends it again as a
    // KeyPress. The action runs on the first of the two that gets here, and the other is
    // swallowed. False lets the event go on to its widget.
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    // A key reaches its window first, then the widget: take it once, at the widget.
    if (!watched->isWidgetType()) return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    // Ctrl+1 on the number pad counts as Ctrl+1.
    const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::ControlModifier && mods != (Qt::ControlModifier | Qt::ShiftModifier)) return false;
    // Without this, one Ctrl+S would save twice: once for the override and once for the press that
    // follows it. The first real press clears the mark; an auto-repeated one is eaten and leaves
    // it.
    if (type == QEvent::KeyPress && m_swallow != 0 && ke->key() == m_swallow) {
        if (!ke->isAutoRepeat()) m_swallow = 0;
        return true;
    }
    const std::string key = keyOf(ke);
    if (key.empty() || !m_app.mainMenu()) return false;
    const auto item = m_app.mainMenu()->itemForKeyEquivalent(key);
    // A modal window takes the keys, but Quit stays: the application can always be ended.
    if (!item || (m_app.modalWindow() != nullptr && item->action() != "terminate:")) return false;
    if (ke->isAutoRepeat()) return true;  // one action per press
    // No action was run, for instance because the item is disabled. The event stays with the
    // widget, and m_swallow is left alone so that the press reaches it too.
    if (!m_app.performKeyEquivalent(key)) return false;
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override keeps Qt from matching the key against its own shortcuts; it then
        // comes back as a plain press, which m_swallow catches.
        ke->accept();
        m_swallow = ke->key();
    }
    return true;
}

// ---- construction ---------------------------------------------------------------------------------

Application::Application(ActivationPolicy policy) : m_impl(std::make_unique<Impl>(*this, policy)) {
    if (g_shared) Log::line("a second Application was made; the first one stays the shared one");
    else g_shared = this;
    auto& d = *m_impl;
    d.context = std::make_unique<QObject>();
    // With a QCoreApplication that has no GUI the cast gives null: activation is not followed and
    // isActive stays false.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The kit decides when the application ends, never Qt's last-window rule.
        gui->setQuitOnLastWindowClosed(false);
        // Starting from the present state makes the handler below report changes and not the state
        // found at construction.
        d.active = QGuiApplication::applicationState() == Qt::ApplicationActive;
        QObject::connect(gui, &QGuiApplication::applicationStateChanged, d.context.get(),
                         [this](Qt::ApplicationState state) {
                             auto& d = *m_impl;
                             if (d.terminating) return;
                             const bool nowActive = state == Qt::ApplicationActive;
                             // Qt has several states that are not active, such as inactive and
                             // hidden; a move between two of them is no change here.
                             if (nowActive == d.active) return;
                             auto& center = NotificationCenter::defaultCenter();
                             if (nowActive) {
                                 d.active = true;
                                 if (d.delegate)
                                     guarded("applicationDidBecomeActive",
                                             [&] { d.delegate->applicationDidBecomeActive(*this); });
                                 center.post(kApplicationDidBecomeActiveNotification);
                             } else {
                                 // isActive still answers true during the will-resign calls and
                                 // false by the time did-resign is posted. On the way in, it is
                                 // already true when the delegate hears of it.
                                 if (d.delegate)
                                     guarded("applicationWillResignActive",
                                             [&] { d.delegate->applicationWillResignActive(*this); });
                                 center.post(kApplicationWillResignActiveNotification);
                                 d.active = false;
                                 center.post(kApplicationDidResignActiveNotification);
                             }
                         });
    }
    d.applicationActions = std::make_shared<ApplicationActions>(*this);
    d.keyFilter = std::make_unique<Impl::KeyFilter>(*this);
    // Needs the Qt application to exist already. A filter on the application object sees an event
    // before its receiver does, which is how key equivalents work whichever widget has the focus.
    QCoreApplication::instance()->installEventFilter(d.keyFilter.get());
    d.windowCloseToken = NotificationCenter::defaultCenter().addObserver(
        std::string("NSWindowWillCloseNotification"), Value(), [this](const Notification&) {
            if (m_impl->terminating) return;
            // The window hides first; look once the close has run to its end.
            QTimer::singleShot(0, m_impl->context.get(), [this] { m_impl->lastWindowMaybeClosed(); });
        });
}

Application::~Application() {
    // The order matters. Queued power messages lose their target first, then the threads are
    // joined while everything their work may use still exists. The signal notifier goes before
    // `context`, its parent, and `context` goes last to cut the remaining callbacks that capture
    // this object.
    auto& d = *m_impl;
    d.powerTarget.reset();
    d.joinBackground();
    d.windowCloseToken.reset();
    d.detachBar();
    // The Qt application may already be gone here, and its filters with it.
    if (d.keyFilter && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(d.keyFilter.get());
    d.uninstallSignals();
    d.context.reset();
    if (g_shared == this) g_shared = nullptr;
}

Application* Application::shared() { return g_shared; }

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { m_impl->delegate = std::move(delegate); }
ApplicationDelegate* Application::delegate() const { return m_impl->delegate.get(); }
const std::shared_ptr<ApplicationDelegate>& Application::delegatePtr() const { return m_impl->delegate; }
void Application::setDocumentController(std::shared_ptr<DocumentController> controller) {
    // The controller and its actions object are replaced together, so the action chain cannot
    // offer the actions of an earlier controller. Null removes both.
    m_impl->documentController = std::move(controller);
    m_impl->documentControllerActions =
        m_impl->documentController ? std::make_shared<DocumentControllerActions>(m_impl->documentController) : nullptr;
}
DocumentController* Application::documentController() const { return m_impl->documentController.get(); }
ActivationPolicy Application::activationPolicy() const { return m_impl->policy; }

void Application::setActivationPolicy(ActivationPolicy policy) {
    if (policy == m_impl->policy) return;
    // Stored before the bar is touched, because attachBar does nothing unless the policy is
    // already Regular.
    m_impl->policy = policy;
    if (policy == ActivationPolicy::Accessory)
        m_impl->detachBar();
    else
        m_impl->attachBar();
}

// ---- launching --------------------------------------------------------------------------------------

void Application::finishLaunching(const std::vector<std::string>& files) {
    auto& d = *m_impl;
    if (d.launched || d.terminating) return;
    // Set before the first callback, so a delegate that calls finishLaunching from one of them
    // gets an immediate return. `terminating` is tested again after each stage, since a delegate
    // may end the application during its own launch.
    d.launched = true;
    // Keep the delegate alive through its own calls even if it replaces itself.
    const auto delegate = d.delegate;
    auto& center = NotificationCenter::defaultCenter();
    if (delegate) guarded("applicationWillFinishLaunching", [&] { delegate->applicationWillFinishLaunching(*this); });
    center.post(kApplicationWillFinishLaunchingNotification);
    if (d.terminating) return;

    if (!files.empty()) {
        for (const std::string& file : files) {
            // Stays false when the delegate throws, and the file then goes to the document
            // controller.
            bool taken = false;
            if (delegate) guarded("applicationOpenFile", [&] { taken = delegate->applicationOpenFile(*this, file); });
            if (taken) continue;
            if (d.documentController)
                d.documentController->openDocument(file, true, [file](std::shared_ptr<Document>, bool, const std::string& error) {
                    if (!error.empty()) Log::format("cannot open \"%s\": %s", file.c_str(), error.c_str());
                });
            else
                Log::format("no document controller to open \"%s\"", file.c_str());
        }
    } else {
        // Without a delegate, or when it throws, the answer is yes. The question is not asked when
        // files were given, even if none of them could be opened.
        bool untitled = true;
        if (delegate)
            guarded("applicationShouldOpenUntitledFile",
                    [&] { untitled = delegate->applicationShouldOpenUntitledFile(*this); });
        if (untitled && d.documentController) {
            std::string error;
            if (!d.documentController->openUntitledDocumentAndDisplay(true, &error))
                Log::format("cannot open an untitled document: %s", error.c_str());
        }
    }
    if (d.terminating) return;

    if (delegate) guarded("applicationDidFinishLaunching", [&] { delegate->applicationDidFinishLaunching(*this); });
    center.post(kApplicationDidFinishLaunchingNotification);
}

bool Application::isLaunched() const { return m_impl->launched; }

int Application::run(const std::vector<std::string>& files) {
    auto& d = *m_impl;
    finishLaunching(files);
    // A terminate during the launch has already done its work, and it sends no exit to a loop that
    // is not running; entering exec now would wait for an exit that has passed.
    if (!d.terminating) {
        d.running = true;
        QCoreApplication::exec();
        d.running = false;
    }
    // Left some other way than terminate: still end in order.
    terminate();
    // The status comes from setExitStatus; the value exec returns is not used.
    return d.exitStatus;
}

void Application::installSignalHandlers() {
    auto& d = *m_impl;
    if (d.signalsInstalled) return;
    int ends[2];
    // Non-blocking on both ends: the handler must not wait, and the reading loop below ends when
    // the pipe is empty. Close-on-exec keeps the pipe out of programs started from here. On
    // failure the signals keep their former effect.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log::format("cannot watch for termination signals: %s", std::strerror(errno));
        return;
    }
    d.signalRead.reset(ends[0]);
    d.signalWrite.reset(ends[1]);
    // The descriptor and the count are ready before sigaction, because a signal can arrive the
    // moment the handler is in place.
    g_signalWriteFd = ends[1];
    g_signalsSeen = 0;
    struct sigaction sa {};
    sa.sa_handler = onTerminatingSignal;
    sigemptyset(&sa.sa_mask);
    // Slow system calls interrupted by the handler are resumed where the system allows it, so they
    // do not fail with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, &d.oldTerm);
    sigaction(SIGINT, &sa, &d.oldInt);
    d.signalsInstalled = true;
    d.signalNotifier = new QSocketNotifier(d.signalRead.get(), QSocketNotifier::Read, d.context.get());
    // From here on the signal is an ordinary event on the main thread, where terminate may lock,
    // allocate and call the delegate. The pipe is emptied first, otherwise the notifier would fire
    // again at once.
    QObject::connect(d.signalNotifier.data(), &QSocketNotifier::activated, d.context.get(), [this, fd = ends[0]] {
        unsigned char buf[16];
        bool any = false;
        while (::read(fd, buf, sizeof buf) > 0) any = true;
        if (any) terminate();
    });
}

void Application::Impl::uninstallSignals() {
    if (!signalsInstalled) return;
    // The old handlers return before the descriptor is closed; in the other order a signal could
    // write into a closed descriptor or one reused for something else. The notifier is likewise
    // deleted before the end it watches is closed.
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    delete signalNotifier.data();
    g_signalWriteFd = -1;
    signalRead.reset();
    signalWrite.reset();
    signalsInstalled = false;
}

// ---- termination ------------------------------------------------------------------------------------

void Application::Impl::joinBackground() {
    // The records move out under the lock and are joined outside it. A second call, as the
    // destructor makes after terminate, finds the list empty and returns.
    std::vector<Background> threads;
    {
        std::lock_guard<std::mutex> lock(backgroundLock);
        threads.swap(background);
    }
    if (threads.empty()) return;
    // All are asked before the first is joined, so they wind down side by side and the wait is
    // about that of the slowest, not the sum.
    for (auto& b : threads) b.thread.request_stop();
    // A thread waiting for the main thread would never be answered while we join: release it.
    const bool allDone = std::all_of(threads.begin(), threads.end(), [](const Background& b) { return b.done->load(); });
    if (!allDone) MainThread::stop();
    for (auto& b : threads)
        if (b.thread.joinable()) b.thread.join();
}

// The end runs in a fixed order: the delegate and observers are told, threads stop, windows close,
// preferences are written, and then the nested loops and the main loop are left. Other threads
// only post the request, so for them it returns before any of this has happened.
void Application::terminate() {
    if (!MainThread::isMainThread()) {
        // Another thread asks: the main thread ends the application (while there is one).
        MainThread::post([] {
            if (Application* app = Application::shared()) app->terminate();
        });
        return;
    }
    auto& d = *m_impl;
    // The exchange lets one call through. A delegate that calls terminate from
    // applicationWillTerminate, or run's closing call, comes back here and returns.
    if (d.terminating.exchange(true)) return;
    const auto delegate = d.delegate;
    if (delegate) guarded("applicationWillTerminate", [&] { delegate->applicationWillTerminate(*this); });
    NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
    d.powerTarget.reset();  // power messages end with will-terminate
    {
        // `terminating` is already set when this lock is taken, and startBackground tests it again
        // under the same lock. A new thread is therefore either in the list by now or not started.
        std::lock_guard<std::mutex> lock(d.backgroundLock);
        for (auto& b : d.background) b.thread.request_stop();
    }
    // Must come before the join: a thread blocked on an answer from the main thread would
    // otherwise wait for it while the main thread waits for the thread.
    MainThread::stop();
    d.joinBackground();
    // windows returns a list of its own with strong references, so a close that removes its window
    // does not disturb the loop. An exception from one close does not keep the others open.
    for (const auto& w : windows())
        if (w->isVisible()) guarded("closing a window", [&] { w->close(); });
    // After the windows, so that what they store while closing is written too.
    if (!UserDefaults::standard().synchronize()) Log::line("the preferences could not be written at exit");
    // Leaves the modal loops that are running, and through `done` also a run that has not entered
    // its loop yet. The calls return as the stack unwinds, innermost first.
    for (Impl::ModalRun* run : d.modals) {
        run->code = ModalResponseAbort;
        run->done = true;
        run->loop->exit(0);
    }
    // Alerts, file dialogs and pop-up menus run loops of their own, also during the launch before
    // the application's loop: each ends as if cancelled, so that nothing holds the process (the
    // presenters open no new one from now on).
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
        else if (auto* menu = qobject_cast<QMenu*>(w)) menu->close();
    }
    // exit has no effect on a loop that has not started; run tests `terminating` for that case.
    if (d.running) QCoreApplication::exit(d.exitStatus);
}

bool Application::isTerminating() const { return m_impl->terminating; }
void Application::setExitStatus(int status) { m_impl->exitStatus = status; }
int Application::exitStatus() const { return m_impl->exitStatus; }

void Application::Impl::lastWindowMaybeClosed() {
    // An accessory application is not ended by its windows, and a window closed during the launch
    // must not end one that is still starting.
    if (terminating || policy != ActivationPolicy::Regular || !delegate || !launched) return;
    for (const auto& w : app.windows())
        if (w->isVisible()) return;
    // Stays false when the delegate throws, so a failure keeps the application open.
    bool quit = false;
    guarded("applicationShouldTerminateAfterLastWindowClosed",
            [&] { quit = delegate->applicationShouldTerminateAfterLastWindowClosed(app); });
    if (quit) app.terminate();
}

// ---- system power ----------------------------------------------------------------------------------

namespace {

uint32_t powerMessageFor(zarn::PowerEvent event) {
    switch (event) {
    case zarn::PowerEvent::Sleep: return kPowerMessageSystemWillSleep;
    case zarn::PowerEvent::Wake: return kPowerMessageSystemHasPoweredOn;
    case zarn::PowerEvent::Restart: return kPowerMessageSystemWillRestart;
    case zarn::PowerEvent::PowerOff: return kPowerMessageSystemWillPowerOff;
    }
    // Reached for a value outside the enumeration.
    return 0;
}

}  // namespace

bool Application::startPowerMessages(const std::string& name) {
    // Power events arrive on a background thread, which posts each one to the main thread and
    // waits until the delegate has heard it. That wait holds back the sleep lock, so the machine
    // does not go to sleep before the application could react.
    auto& d = *m_impl;
    if (d.powerTarget || d.terminating) return false;
    zarn::SystemEvents::Options options;
    options.name = name.empty() ? QCoreApplication::applicationName().toStdString() : name;
    options.sleepLockReason = "Telling " + options.name + " that the machine sleeps";
    options.consoleUser = false;
    options.reportMissingLoginManager = false;
    // Main thread only: a message still queued for main after terminate (or after this object
    // went) finds it gone.
    d.powerTarget = std::make_shared<Application*>(this);
    std::weak_ptr<Application*> target = d.powerTarget;
    // The events are served on a loop of their own, on this thread: the login manager's source
    // and its sleep lock belong to the thread that made them.
    return startBackground([options, target](std::stop_token stop) {
        zarn::RunLoop loop;
        zarn::SystemEvents events(options);
        // Lets request_stop end the loop from the thread that asks; when the stop was requested
        // earlier, it runs right here. Declared after the loop, it is destroyed first and cannot
        // reach a loop that is gone.
        std::stop_callback stopLoop(stop, [&loop] { loop.stop(); });
        (void)events.start(
            loop,
            [&stop, target](zarn::PowerEvent event) {
                // Shared by the waiting thread and the posted call. When a stop ends the wait
                // early, the posted call may still run later and needs these members alive.
                struct Told {
                    std::mutex lock;
                    // The _any variant, because its wait can take a stop token.
                    std::condition_variable_any changed;
                    bool done = false;
                };
                auto told = std::make_shared<Told>();
                MainThread::post([target, told, message = powerMessageFor(event)] {
                    // Fails after terminate or after the application is gone. `done` is set all
                    // the same, so the waiting thread is released either way.
                    if (auto app = target.lock()) {
                        const auto delegate = (*app)->impl().delegate;
                        if (delegate)
                            guarded("applicationPowerMessage",
                                    [&] { delegate->applicationPowerMessage(**app, message, 0); });
                    }
                    // Changed under the lock, so the signal cannot fall between the waiter's test
                    // and its sleep.
                    std::lock_guard<std::mutex> g(told->lock);
                    told->done = true;
                    told->changed.notify_all();
                });
                // The sleep lock goes when this returns: once the delegate was told, or at
                // terminate (which may come from the delegate's own call).
                std::unique_lock<std::mutex> g(told->lock);
                told->changed.wait(g, stop, [&] { return told->done; });
            },
            {}, {});
        loop.run();
        events.stop();
    });
}

// ---- activity and windows ---------------------------------------------------------------------------

bool Application::isActive() const { return m_impl->active; }

void Application::activateIgnoringOtherApps(bool) {
    // Picks the key window, else the main one, else the first visible one; with none of these
    // nothing happens. The argument has no effect.
    std::shared_ptr<Window> w = keyWindow();
    if (!w) w = mainWindow();
    if (!w)
        for (const auto& candidate : windows())
            if (candidate->isVisible()) {
                w = candidate;
                break;
            }
    if (!w) return;
    // A minimized window has to be restored first, since raising it would not bring it on the
    // screen.
    w->deminiaturize();
    if (QWidget* widget = w->impl().widget) {
        widget->raise();
        widget->activateWindow();
    }
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    // Built from Qt's widgets at each call, so there is no list of our own to keep in step. The
    // strong references keep the windows alive while the caller walks the result.
    std::vector<std::shared_ptr<Window>> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto window = windowOf(w)) out.push_back(std::move(window));
    return out;
}

std::shared_ptr<Window> Application::keyWindow() const {
    for (const auto& w : windows())
        if (w->isKeyWindow()) return w;
    return nullptr;
}

std::shared_ptr<Window> Application::mainWindow() const {
    for (const auto& w : windows())
        if (w->isMainWindow()) return w;
    return nullptr;
}

// ---- menus and actions --------------------------------------------------------------------------------

void Application::setMainMenu(std::shared_ptr<MenuBar> menu) {
    m_impl->mainMenu = std::move(menu);
    m_impl->barSignature.clear();
    m_impl->attachBar();
}

MenuBar* Application::mainMenu() const { return m_impl->mainMenu.get(); }

void Application::setMenuBarWindow(const std::shared_ptr<Window>& window) {
    auto& d = *m_impl;
    // Before barWindow changes: detachBar uses the old window to remove the resize filter and give
    // back the space at the top.
    d.detachBar();
    d.barWindow = window;
    d.attachBar();
}

namespace {

void appendUnique(std::vector<std::shared_ptr<Object>>& chain, std::shared_ptr<Object> object) {
    if (!object) return;
    // The first place counts: an object that is both a window's delegate and the application's is
    // asked once, at the window's position.
    if (std::find(chain.begin(), chain.end(), object) != chain.end()) return;
    chain.push_back(std::move(object));
}

// What a window does for the Window menu: Minimize and Zoom, where its style allows them.
class WindowActions : public Object, public ActionValidation {
public:
    explicit WindowActions(std::weak_ptr<Window> window) : m_window(std::move(window)) {}
    bool respondsToAction(std::string_view action) const override {
        return action == "performMiniaturize:" || action == "performZoom:";
    }
    bool validateMenuItem(const MenuItem& item) override {
        auto w = m_window.lock();
        if (!w || !w->isVisible()) return false;
        // Minimize needs the style bit and a window not yet minimized; Zoom, below, needs a
        // resizable one. A window that is hidden or gone disables both.
        if (item.action() == "performMiniaturize:") return (w->styleMask() & MiniaturizableWindowMask) && !w->isMiniaturized();
        return (w->styleMask() & ResizableWindowMask) != 0;
    }
    bool performAction(std::string_view action, Object*) override {
        auto w = m_window.lock();
        if (!w || !respondsToAction(action)) return false;
        if (action == "performMiniaturize:")
            w->miniaturize();
        else
            w->zoom();
        return true;
    }

private:
    // Weak, so a chain that is still held does not keep a closed window alive.
    std::weak_ptr<Window> m_window;
};

void appendWindowChain(std::vector<std::shared_ptr<Object>>& chain, Window& window) {
    // From the focused view outwards, then the window, its Minimize and Zoom, its delegate, and
    // what the delegate links to, typically the document. Objects that no shared_ptr owns are left
    // out, because their lock gives null.
    for (Responder* r = window.firstResponder(); r; r = r->nextResponder()) appendUnique(chain, r->weak_from_this().lock());
    appendUnique(chain, window.weak_from_this().lock());
    // A fresh object for each chain, so there is no duplicate to look for.
    if (auto self = std::static_pointer_cast<Window>(window.weak_from_this().lock()))
        chain.push_back(std::make_shared<WindowActions>(self));
    // A delegate takes part only if it is also an Object.
    if (auto* controller = dynamic_cast<Object*>(window.delegate())) {
        appendUnique(chain, controller->weak_from_this().lock());
        if (auto* link = dynamic_cast<ActionChainLink*>(controller)) appendUnique(chain, link->nextActionTarget());
    }
}

}  // namespace

std::vector<std::shared_ptr<Object>> Application::actionChain() const {
    std::vector<std::shared_ptr<Object>> chain;
    // During a modal run other windows get no actions, but the application-wide targets at the end
    // remain, so "terminate:" still works. A run without a window gives null here and restricts
    // nothing.
    if (auto modal = modalWindow()) {
        appendWindowChain(chain, *modal);
    } else {
        auto key = keyWindow();
        if (key) appendWindowChain(chain, *key);
        auto main = mainWindow();
        // With one window both key and main, it is added once.
        if (main && main != key) appendWindowChain(chain, *main);
        // The menu bar lives in a window: choosing from it acts on that window, also when the
        // window system has not (or no longer) made it the active one.
        if (auto bar = m_impl->barWindow.lock(); !key && !main && bar && bar->isVisible()) appendWindowChain(chain, *bar);
    }
    // The delegate before the application's own actions: a delegate that takes "terminate:" (to
    // refuse it while work runs) decides.
    appendUnique(chain, m_impl->delegate);
    appendUnique(chain, m_impl->applicationActions);
    appendUnique(chain, m_impl->documentControllerActions);
    return chain;
}

bool Application::sendAction(std::string_view action, const std::shared_ptr<Object>& target, Object* sender) {
    // With a target of its own the action needs no search, and the chain is left empty and not
    // built.
    return MenuBar::send(action, target, target ? MenuBar::Chain{} : actionChain(), sender);
}

void Application::updateMenus() {
    if (!m_impl->mainMenu) return;
    // Validates against one chain for the whole menu, then refills the bar if its top-level
    // entries changed.
    m_impl->mainMenu->validate(actionChain());
    m_impl->rebuildBarIfChanged();
}

bool Application::validateMenuItem(const MenuItem& item) const { return MenuBar::validateItem(item, actionChain()); }

bool Application::performKeyEquivalent(std::string_view key) {
    auto& d = *m_impl;
    if (!d.mainMenu || d.terminating) return false;
    std::shared_ptr<MenuItem> item = d.mainMenu->itemForKeyEquivalent(key);
    if (!item) return false;
    bool enabled = item->isEnabled();
    // The stored state dates from the last time the menus were validated, and the focus may have
    // moved since, so the item is validated anew. A menu that does not enable its items itself
    // keeps the state the application gave them.
    if (!item->menu() || item->menu()->autoenablesItems()) {
        enabled = validateMenuItem(*item);
        item->setEnabled(enabled);
    }
    // A disabled item leaves the key to the focused view (a text field's own Ctrl+C), whose
    // chain beeps when nobody wants it.
    if (!enabled) return false;
    (void)performMenuItem(item);
    return true;
}

bool Application::performMenuItem(const std::shared_ptr<MenuItem>& item) {
    if (!item || item->action().empty()) return false;
    // Copied because sendAction gets a string_view, and the receiver of the action may change the
    // item while that view is in use.
    const std::string action = item->action();
    return sendAction(action, item->target(), nullptr);
}

// ---- the menu bar on a window -------------------------------------------------------------------------

std::string Application::Impl::entriesSignature() const {
    // One line for each top-level entry, with + for one that the bar shows. A visible "File" with
    // a submenu and a hidden "Debug" give "+File", then "-Debug". What the submenus contain is
    // left out, as they are refilled when they open.
    std::string sig;
    if (!mainMenu) return sig;
    for (const auto& entry : mainMenu->rootMenu()->items()) {
        sig += entry->isHidden() || !entry->submenu() ? '-' : '+';
        sig += entry->title();
        sig += '\n';
    }
    return sig;
}

void Application::Impl::attachBar() {
    // Does nothing until policy, menu and window are all there, so it can be called whenever one
    // of them has changed. With a bar already up it returns at once.
    if (bar || policy != ActivationPolicy::Regular || !mainMenu) return;
    auto window = barWindow.lock();
    if (!window) return;
    QWidget* widget = window->impl().widget;
    if (!widget) return;
    bar = new QMenuBar(widget);
    // Keeps the bar inside the widget and out of a desktop-wide menu bar, since the inset below
    // makes room for it there.
    bar->setNativeMenuBar(false);
    barSignature.clear();
    // Filled before it is measured, because the height hint depends on the entries.
    rebuildBarIfChanged();
    const int height = std::max(bar->sizeHint().height(), 1);
    window->impl().setTopInset(height);
    bar->setGeometry(0, 0, widget->width(), height);
    bar->show();
    bar->raise();

    // The bar follows the window's width.
    class ResizeFilter : public QObject {
    public:
        ResizeFilter(QMenuBar* b, int h) : m_bar(b), m_height(h) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize && m_bar)
                m_bar->setGeometry(0, 0, static_cast<QWidget*>(watched)->width(), m_height);
            return false;
        }

    private:
        // The widget can delete the bar while this filter still receives its resize events; the
        // pointer then reads null.
        QPointer<QMenuBar> m_bar;
        int m_height;
    };
    barResizeFilter = std::make_unique<ResizeFilter>(bar.data(), height);
    widget->installEventFilter(barResizeFilter.get());

    // Entries the application added or hid since: brought up to date before the bar takes a press.
    class PressFilter : public QObject {
    public:
        explicit PressFilter(Application& a) : m_app(a) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress) m_app.updateMenus();
            return false;
        }

    private:
        Application& m_app;
    };
    barPressFilter = std::make_unique<PressFilter>(app);
    bar->installEventFilter(barPressFilter.get());
}

void Application::Impl::detachBar() {
    // Works without a bar and after the window has gone, in which case the widget took the bar
    // with it and the pointer is already null.
    auto window = barWindow.lock();
    if (window) {
        if (QWidget* widget = window->impl().widget) {
            if (barResizeFilter) widget->removeEventFilter(barResizeFilter.get());
        }
        window->impl().setTopInset(0);
    }
    delete bar.data();
    barResizeFilter.reset();
    barPressFilter.reset();
    bar = nullptr;
    barSignature.clear();
}

void Application::Impl::rebuildBarIfChanged() {
    if (!bar || !mainMenu) return;
    const std::string sig = entriesSignature();
    if (sig == barSignature) return;
    barSignature = sig;
    // Deleted later, not now: this can run from the aboutToShow of one of these very menus,
    // through updateMenus, and that menu must survive its own signal.
    for (QMenu* old : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
    bar->clear();
    for (const auto& entry : mainMenu->rootMenu()->items()) {
        if (entry->isHidden() || !entry->submenu()) continue;
        auto* qmenu = new QMenu(menuTitle(entry->title()), bar);
        bar->addMenu(qmenu);
        // Weak, so a Qt menu does not keep a removed kit menu alive; opening it then changes
        // nothing.
        std::weak_ptr<Menu> weakMenu = entry->submenu();
        QObject::connect(qmenu, &QMenu::aboutToShow, qmenu, [this, qmenu, weakMenu] {
            auto menu = weakMenu.lock();
            if (!menu) return;
            // Validation comes before filling, because fillMenu copies the enabled state of the
            // items as it finds it.
            app.updateMenus();
            fillMenu(qmenu, menu);
        });
        fillMenu(qmenu, entry->submenu());
    }
}

void Application::Impl::fillMenu(QMenu* qmenu, const std::shared_ptr<Menu>& menu) {
    // clear removes the entries but leaves the submenu widgets, which are children of `qmenu` and
    // would pile up with every opening.
    for (QMenu* old : qmenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
    qmenu->clear();
    for (const auto& item : menu->items()) {
        if (item->isHidden()) continue;
        if (item->isSeparatorItem()) {
            qmenu->addSeparator();
            continue;
        }
        if (item->submenu()) {
            auto* sub = new QMenu(menuTitle(item->title()), qmenu);
            // Submenus are filled to their full depth here, as they have no refresh of their own
            // when they open.
            fillMenu(sub, item->submenu());
            qmenu->addMenu(sub)->setEnabled(item->isEnabled());
            continue;
        }
        QAction* action = qmenu->addAction(menuTitle(item->title()));
        action->setEnabled(item->isEnabled());
        // A state other than Off gets the same check mark.
        if (item->state() != MenuItem::Off) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (!item->keyEquivalent().empty()) {
            // Shown in the menu; the key itself is taken by the application's key filter, which
            // works whichever window has the focus.
            action->setShortcut(sequenceFor(item->keyEquivalent()));
            // Narrows the shortcut to the menu having the focus, so that Qt does not trigger the
            // action in addition to the key filter.
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        // If the item was removed between the opening of the menu and the choice, the choice is
        // dropped.
        std::weak_ptr<MenuItem> weakItem = item;
        QObject::connect(action, &QAction::triggered, qmenu, [this, weakItem] {
            if (auto it = weakItem.lock()) (void)app.performMenuItem(it);
        });
    }
}

// ---- modal runs ---------------------------------------------------------------------------------------

long Application::runModalForWindow(const std::shared_ptr<Window>& window) {
    auto& d = *m_impl;
    if (d.terminating) return ModalResponseAbort;
    QEventLoop loop;
    Impl::ModalRun run;
    run.loop = &loop;
    run.window = window;
    // Registered before the window is shown, so that modalWindow and stopModal already see this
    // run in whatever the showing sets off.
    d.modals.push_back(&run);

    // The widget can be destroyed while the loop runs; the code after the loop then finds null and
    // restores nothing.
    QPointer<QWidget> widget = window ? window->impl().widget.data() : nullptr;
    const Qt::WindowModality oldModality = widget ? widget->windowModality() : Qt::NonModal;
    if (widget && oldModality != Qt::ApplicationModal) {
        const bool wasVisible = widget->isVisible();
        // Qt applies a new modality when a window is shown, not while it is visible, hence the
        // hiding. makeKeyAndOrderFront below brings it back.
        if (wasVisible) widget->hide();
        widget->setWindowModality(Qt::ApplicationModal);
    }
    if (window) window->makeKeyAndOrderFront();

    std::vector<std::function<void()>> hooks;
    // Swapped out, so a hook that registers another, or starts a nested run, does not touch the
    // list being walked; what it adds waits for a later run.
    hooks.swap(d.modalStartHooks);
    if (!hooks.empty())
        QTimer::singleShot(0, &loop, [hooks = std::move(hooks)] {
            for (const auto& fn : hooks) guarded("a modal run's start", fn);
        });
    // Showing the window may already have led to stopModal or terminate. Their exit has no effect
    // before exec, so `done` is what keeps the run from waiting for good.
    if (!run.done) loop.exec();

    d.modals.erase(std::find(d.modals.begin(), d.modals.end(), &run));
    if (widget && widget->windowModality() != oldModality) {
        // The old modality needs the same hiding. A window closed during the run stays closed.
        const bool visible = widget->isVisible();
        if (visible) widget->hide();
        widget->setWindowModality(oldModality);
        if (visible) widget->show();
    }
    return run.code;
}

void Application::stopModal(long code) {
    if (!MainThread::isMainThread()) {
        MainThread::post([code] {
            if (Application* app = Application::shared()) app->stopModal(code);
        });
        return;
    }
    auto& d = *m_impl;
    if (d.modals.empty()) {
        Log::line("stopModal outside a modal run: ignored");
        return;
    }
    // Ends the innermost run; the outer ones go on.
    Impl::ModalRun* run = d.modals.back();
    // The first answer counts: after stopModal(1), a stopModal(2) before the loop has returned
    // changes nothing.
    if (run->done) return;
    run->code = code;
    run->done = true;
    run->loop->exit(0);
}

void Application::abortModal() { stopModal(ModalResponseAbort); }

std::shared_ptr<Window> Application::modalWindow() const {
    // Null also for a run that was started without a window; modalDepth tells the two cases apart.
    if (m_impl->modals.empty()) return nullptr;
    return m_impl->modals.back()->window;
}

size_t Application::modalDepth() const { return m_impl->modals.size(); }

void Application::onModalRunStarted(std::function<void()> fn) {
    // Waits for the next run that starts; a run already under way does not call it. An empty
    // function is ignored.
    if (fn) m_impl->modalStartHooks.push_back(std::move(fn));
}

// ---- background work ----------------------------------------------------------------------------------

bool Application::startBackground(std::function<void(std::stop_token)> work) {
    auto& d = *m_impl;
    if (d.terminating || !work) return false;
    // Each new start also clears away threads that have finished, so the list does not grow with
    // every job.
    std::vector<Impl::Background> finished;
    {
        std::lock_guard<std::mutex> lock(d.backgroundLock);
        // Tested again under the lock, since terminate may have come after the first test and
        // already gone through the list.
        if (d.terminating) return false;
        // Moves the running threads to the front in their order: running, done, running becomes
        // running, running, done, and the tail is taken out.
        auto split = std::stable_partition(d.background.begin(), d.background.end(),
                                           [](const Impl::Background& b) { return !b.done->load(); });
        for (auto it = split; it != d.background.end(); ++it) finished.push_back(std::move(*it));
        d.background.erase(split, d.background.end());
        auto done = std::make_shared<std::atomic<bool>>(false);
        d.background.push_back(Impl::Background{
            std::jthread([work = std::move(work), done](std::stop_token stop) {
                guarded("background work", [&] { work(stop); });
                // Follows guarded, so it is set also when the work threw.
                done->store(true);
            }),
            done});
    }
    // Joined outside the lock. The wait is short, because setting `done` was the last step of
    // these threads.
    for (auto& b : finished)
        if (b.thread.joinable()) b.thread.join();
    return true;
}

size_t Application::backgroundThreadCount() const {
    // Threads that have finished but were not yet cleared by a later startBackground are counted
    // too.
    std::lock_guard<std::mutex> lock(m_impl->backgroundLock);
    return m_impl->background.size();
}

// ---- main -------------------------------------------------------------------------------------------------

int applicationMain(int argc, char** argv, ActivationPolicy policy, const std::function<void(Application&)>& build) {
    // First in and last out: the loop backend, the fonts and the application below all build on
    // Qt.
    QApplication qapp(argc, argv);
    QtLoopBackend loop;
    loop.install();
    if (!registerKitFonts()) Log::line("the kit's fonts are missing (package fonts-dejavu-core)");
    Sleeper::setImplementation(qt::sleepDrawingWindows);
    std::vector<std::string> files;
    const QStringList args = QCoreApplication::arguments();
    // Skips the program's name and whatever begins with a dash: for "app a.txt -v b.txt" the files
    // are a.txt and b.txt.
    for (qsizetype i = 1; i < args.size(); ++i)
        if (!args[i].startsWith(QLatin1Char('-'))) files.push_back(args[i].toStdString());
    int status = 0;
    {
        // The inner block destroys the application, and so joins its threads, while the loop
        // backend and Qt are still there.
        Application app(policy);
        app.installSignalHandlers();
        // The caller sets up delegate, menus and windows here, before run starts the launch that
        // uses them.
        if (build) build(app);
        (void)qt::installScreenGrabFromEnvironment([&app] { app.terminate(); });
        status = app.run(files);
    }
    Sleeper::setImplementation({});
    loop.uninstall();
    return status;
}

}  // namespace zarn::kit
