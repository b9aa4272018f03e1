// The system-event sources of SystemEvents.h: the Linux defaults, the login manager (served on
// the loop) and the test FIFO, read by a thread of its own so that a login is seen even while the
// loop is not running yet.
#include "platform/system/SystemEvents.h"

#include "platform/base/UniqueFd.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/LogindEvents.h"
#include "platform/system/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn {

namespace {

constexpr size_t kMaxLine = 512;  // longer lines are dropped whole

// Ten characters are enough for 4294967295, and even 9999999999 fits in the 64-bit sum, so the
// range check after the loop cannot be fooled by overflow. Signs and spaces are refused, and `out`
// is left alone on failure.
bool parseU32(const std::string& s, uint32_t* out) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

// ZARN_CONSOLE_USER decides first: set but empty means nobody, and unset means the user of this
// process. A name the password database does not know is kept, with the uid and gid of this
// process.
std::optional<ConsoleUser> initialUser() {
    const char* env = std::getenv("ZARN_CONSOLE_USER");
    if (env && !*env) return std::nullopt;
    ConsoleUser u;
    u.uid = ::getuid();
    u.gid = ::getgid();
    if (env) {
        u.name = env;
        if (const passwd* pw = ::getpwnam(env)) {
            u.uid = pw->pw_uid;
            u.gid = pw->pw_gid;
        }
    } else if (const passwd* pw = ::getpwuid(u.uid)) {
        u.name = pw->pw_name;
    } else {
        u.name = std::to_string(u.uid);
    }
    return u;
}

}  // namespace

// Splits the line at white space and matches on the number of words as well as the verb: "login
// ann 1000 1000" is a login, while "sleep now" is refused. Each output may be null and is written
// only when the line is accepted.
bool ParseEventLine(const std::string& rawLine, EventKind* kind, PowerEvent* power, ConsoleUser* user) {
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return false;
    const std::string& verb = words[0];
    if (words.size() == 1) {
        static const struct {
            const char* word;
            PowerEvent event;
        } kPower[] = {{"sleep", PowerEvent::Sleep},
                      {"wake", PowerEvent::Wake},
                      {"restart", PowerEvent::Restart},
                      {"poweroff", PowerEvent::PowerOff}};
        for (const auto& p : kPower)
            if (verb == p.word) {
                if (kind) *kind = EventKind::Power;
                if (power) *power = p.event;
                return true;
            }
        if (verb == "logout") {
            if (kind) *kind = EventKind::Logout;
            return true;
        }
        return false;
    }
    if (verb == "login" && words.size() == 4) {
        ConsoleUser u;
        u.name = words[1];
        // Both numbers are parsed into a local user first, so a bad gid leaves the caller's values
        // untouched.
        if (!parseU32(words[2], &u.uid) || !parseU32(words[3], &u.gid)) return false;
        if (kind) *kind = EventKind::Login;
        if (user) *user = std::move(u);
        return true;
    }
    return false;
}

// State shared by the FIFO reader thread, the loop's thread and callers of the public methods.
// Events from the FIFO go from readLoop through deliver to a task on the loop; those of the login
// manager already arrive on the loop and go through the member run.
struct SystemEvents::Impl {
    explicit Impl(Options o) : options(std::move(o)) {}

    // Constant after construction, so the reader thread may read it without the lock.
    const Options options;
    mutable std::mutex lock;  // guards user, handlers, loop
    // Filled at construction, so consoleUser() has an answer before start().
    std::optional<ConsoleUser> user = initialUser();
    RunLoop* loop = nullptr;
    // Shared with posted tasks, so a task that runs after stop() finds no handler.
    struct Handlers {
        // Separate from the outer lock because a posted task holds only this structure and may
        // outlive the Impl.
        std::mutex lock;
        bool live = true;
        PowerHandler power;
        LoginHandler login;
        LogoutHandler logout;
    };
    std::shared_ptr<Handlers> handlers;
    std::shared_ptr<LogindEvents> logind;  // loop thread only
    // Also read and written under `lock`; empty whenever no FIFO is in service.
    std::string fifoPath;
    // Device and inode of the FIFO made by startFifo, compared by stop() before it unlinks the
    // path.
    dev_t fifoDev = 0;
    ino_t fifoIno = 0;
    UniqueFd fifoFd;
    // An eventfd that stop() writes to, which wakes the reader out of its endless poll.
    UniqueFd stopFd;
    std::thread reader;

    void deliver(const std::string& line);
    void readLoop();
    bool startFifo();
    void startLogind(RunLoop& loop, EventSources* sources);
    // On the loop: calls the handler of the kind, if any and not stopped.
    static void run(const std::shared_ptr<Handlers>& h, EventKind kind, PowerEvent power, const ConsoleUser& u);
    void run(EventKind kind, PowerEvent power, const ConsoleUser& u);
    // On the loop: the login manager's console user changed.
    void consoleUserChanged(const std::optional<ConsoleUser>& now);
};

// Takes its own reference under the lock and calls the handler after letting go. A handler may
// call consoleUser() or stop(), which lock the same mutex and would deadlock otherwise.
void SystemEvents::Impl::run(EventKind kind, PowerEvent power, const ConsoleUser& u) {
    std::shared_ptr<Handlers> h;
    {
        std::lock_guard<std::mutex> g(lock);
        h = handlers;
    }
    run(h, kind, power, u);
}

void SystemEvents::Impl::run(const std::shared_ptr<Handlers>& h, EventKind kind, PowerEvent power,
                             const ConsoleUser& u) {
    // stop() moves the handlers out, which leaves a null pointer for later callers.
    if (!h) return;
    std::unique_lock<std::mutex> g(h->lock);
    if (!h->live) return;
    // Copies: a handler may call stop(), which clears them.
    auto onPower = h->power;
    auto onLogin = h->login;
    auto onLogout = h->logout;
    // Unlocked before the call, since stop() takes this lock too and a handler may call it.
    g.unlock();
    switch (kind) {
    case EventKind::Power:
        if (onPower) onPower(power);
        break;
    case EventKind::Login:
        if (onLogin) onLogin(u);
        break;
    case EventKind::Logout:
        if (onLogout) onLogout();
        break;
    }
}

void SystemEvents::Impl::consoleUserChanged(const std::optional<ConsoleUser>& now) {
    if (now)
        std::fprintf(stderr, "SystemEvents: console user %s (uid %u)\n", now->name.c_str(), now->uid);
    else
        std::fprintf(stderr, "SystemEvents: nobody at the console\n");
    // A switch from one user to another is the first one's logout and the second one's login.
    bool hadUser;
    {
        std::lock_guard<std::mutex> g(lock);
        hadUser = user.has_value();
        // Cleared before the logout handler runs, so consoleUser() already answers nobody inside
        // it. For the same reason the new user is stored before the login handler runs.
        user.reset();
    }
    // The power value is only a filler here: run reads it for EventKind::Power alone.
    if (hadUser) run(EventKind::Logout, PowerEvent::Sleep, {});
    if (now) {
        {
            std::lock_guard<std::mutex> g(lock);
            user = now;
        }
        run(EventKind::Login, PowerEvent::Sleep, *now);
    }
}

// Runs on the reader thread, so it never calls a handler itself; it records the user and posts the
// rest to the loop.
void SystemEvents::Impl::deliver(const std::string& line) {
    EventKind kind;
    PowerEvent power = PowerEvent::Sleep;
    ConsoleUser u;
    // Without options.consoleUser, login and logout lines are ignored even when well formed; power
    // lines still count.
    if (!ParseEventLine(line, &kind, &power, &u) || (kind != EventKind::Power && !options.consoleUser)) {
        // Blank lines are dropped without a message.
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            std::fprintf(stderr, "SystemEvents: ignored event line \"%s\"\n", line.c_str());
        return;
    }
    RunLoop* target;
    std::shared_ptr<Handlers> h;
    {
        std::lock_guard<std::mutex> g(lock);
        // Recorded here and not in the posted task, so consoleUser() shows a login even while the
        // loop is not running yet.
        if (kind == EventKind::Login) user = u;
        if (kind == EventKind::Logout) user.reset();
        target = loop;
        h = handlers;
    }
    if (!target) return;
    // The handlers, not this object: the task may run after stop().
    target->post([h, kind, power, u] { run(h, kind, power, u); });
}

void SystemEvents::Impl::readLoop() {
    // Carries an unfinished line over to the next read. "sle" followed by "ep\n" is delivered as
    // one "sleep", and text without a newline waits until one comes.
    std::string pending;
    bool discarding = false;  // inside an over-long line
    char buf[1024];
    for (;;) {
        pollfd fds[2] = {{fifoFd.get(), POLLIN, 0}, {stopFd.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::perror("SystemEvents: poll");
            return;
        }
        // Checked before the FIFO, so a stop wins over lines still waiting; those are not
        // delivered.
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        const ssize_t n = ::read(fifoFd.get(), buf, sizeof buf);
        if (n < 0) {
            // The descriptor is non-blocking, so a wakeup with nothing to read ends in EAGAIN and
            // goes back to poll.
            if (errno == EINTR || errno == EAGAIN) continue;
            std::perror("SystemEvents: read");
            return;
        }
        for (ssize_t k = 0; k < n; ++k) {
            const char c = buf[k];
            if (c == '\n') {
                // The newline that ends an over-long line only resets the state; nothing of that
                // line is delivered.
                if (!discarding) deliver(pending);
                pending.clear();
                discarding = false;
            } else if (!discarding) {
                pending += c;
                // Tested after the byte is added: a line of 512 bytes passes, and the 513th byte
                // discards it.
                if (pending.size() > kMaxLine) {
                    std::fprintf(stderr, "SystemEvents: ignored an event line longer than %zu bytes\n", kMaxLine);
                    pending.clear();
                    discarding = true;
                }
            }
        }
    }
}

SystemEvents::SystemEvents() : SystemEvents(Options{}) {}

SystemEvents::SystemEvents(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

SystemEvents::~SystemEvents() { stop(); }

// Stores the loop and the handlers first and opens the sources afterwards, because the reader
// thread may deliver a line as soon as it starts. A second call without stop() in between changes
// nothing and drops the handlers it was given.
EventSources SystemEvents::start(RunLoop& loop, PowerHandler power, LoginHandler login, LogoutHandler logout) {
    Impl& d = *m_impl;
    {
        std::lock_guard<std::mutex> g(d.lock);
        if (d.loop) {
            std::fprintf(stderr, "SystemEvents: already started\n");
            return {};
        }
        d.loop = &loop;
        d.handlers = std::make_shared<Impl::Handlers>();
        d.handlers->power = std::move(power);
        d.handlers->login = std::move(login);
        d.handlers->logout = std::move(logout);
    }
    EventSources sources;
    // The FIFO exists only under ZARN_ROOT; without it the login manager is the only source.
    if (paths::Root() && d.startFifo()) {
        sources.power = true;
        sources.login = d.options.consoleUser;
    }
    // Only ever raises flags in `sources`, so a missing login manager does not take back what the
    // FIFO offers.
    d.startLogind(loop, &sources);
    return sources;
}

void SystemEvents::Impl::startLogind(RunLoop& target, EventSources* sources) {
    LogindEvents::Options logindOptions;
    if (paths::Root()) {
        // A test's own bus only: never the machine's login manager.
        const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (!address || !*address) return;
        logindOptions.address = address;
    }
    // ZARN_CONSOLE_USER turns tracking off even when it is empty, so that the answer of
    // initialUser() is not overwritten by the real seat.
    logindOptions.trackConsoleUser = options.consoleUser && std::getenv("ZARN_CONSOLE_USER") == nullptr;
    logindOptions.lockHolder = options.name;
    logindOptions.lockReason = options.sleepLockReason;
    // Used when the active session of seat0 cannot be read, as on a machine without a seat.
    logindOptions.headlessUser = initialUser();
    LogindEvents::Callbacks callbacks;
    // These run in tasks of the login source, which stop() ends on this loop before this object
    // goes.
    callbacks.power = [this](PowerEvent p) { run(EventKind::Power, p, {}); };
    callbacks.consoleUser = [this](const std::optional<ConsoleUser>& now) { consoleUserChanged(now); };
    callbacks.lost = [this, track = logindOptions.trackConsoleUser] {
        // Back to the defaults: without a login manager a user counts as logged in.
        if (!track) return;
        // If nobody was at the console when the bus went away, the default user now logs in
        // through the usual handler; if that user was there already, no handler is called.
        std::optional<ConsoleUser> now = initialUser();
        bool same;
        {
            std::lock_guard<std::mutex> g(lock);
            same = user.has_value() == now.has_value() && (!user || (user->name == now->name && user->uid == now->uid));
        }
        // Called after the lock is released, because consoleUserChanged takes the same mutex,
        // which is not recursive.
        if (!same) consoleUserChanged(now);
    };
    std::optional<ConsoleUser> now;
    std::string why;
    logind = LogindEvents::connect(target, logindOptions, std::move(callbacks), &now, &why);
    if (!logind) {
        if (options.reportMissingLoginManager)
            std::fprintf(stderr, "SystemEvents: %s; no sleep, wake or shutdown events%s\n", why.c_str(),
                         options.consoleUser ? ", a user counts as logged in" : "");
        return;
    }
    sources->power = true;
    if (logindOptions.trackConsoleUser) {
        sources->login = true;
        std::lock_guard<std::mutex> g(lock);
        // Stored without calling the login handler: the user present at the start is read through
        // consoleUser(), and only later changes reach the handlers.
        user = now;
    }
}

bool SystemEvents::Impl::startFifo() {
    Impl& d = *this;
    // The name comes from the program; it never reaches outside the run folder.
    if (options.name.empty() || options.name.find('/') != std::string::npos) {
        std::fprintf(stderr, "SystemEvents: \"%s\" cannot name an events FIFO\n", options.name.c_str());
        return false;
    }
    // Map also creates "$ZARN_ROOT/var/run" when it is missing, which mkfifo needs.
    const std::string path = paths::Map("/var/run/" + options.name + ".events");
    struct stat st {};
    // lstat looks at the entry itself, so a link is refused even when it points to a FIFO.
    if (::lstat(path.c_str(), &st) == 0) {
        // Left behind by a process that did not stop cleanly: only a FIFO is ours to replace.
        if (!S_ISFIFO(st.st_mode)) {
            std::fprintf(stderr, "SystemEvents: %s exists and is not a FIFO\n", path.c_str());
            return false;
        }
        ::unlink(path.c_str());
    }
    // mkfifo fails when something has appeared at the path since the check, so it never replaces
    // it. Mode 0600 lets only this user write events.
    if (::mkfifo(path.c_str(), 0600) != 0) {
        std::fprintf(stderr, "SystemEvents: cannot make %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    // Read-write, so the FIFO never reports end-of-file between writers and open never blocks.
    d.fifoFd.reset(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    d.stopFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // fstat reads the identity from the open descriptor, so it belongs to the FIFO that is really
    // being read, whatever happens to the path later.
    if (!d.fifoFd || !d.stopFd || ::fstat(d.fifoFd.get(), &st) != 0) {
        std::fprintf(stderr, "SystemEvents: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        d.fifoFd.reset();
        d.stopFd.reset();
        ::unlink(path.c_str());
        return false;
    }
    {
        // The path is published only once the FIFO is open, so eventsPath() never names one that
        // failed to start.
        std::lock_guard<std::mutex> g(d.lock);
        d.fifoPath = path;
    }
    d.fifoDev = st.st_dev;
    d.fifoIno = st.st_ino;
    // Started last, since the reader uses both descriptors without a lock. It holds a plain
    // reference to this object, so stop() must join it before the object goes.
    d.reader = std::thread([&d] { d.readLoop(); });
    return true;
}

// Ends the sources first and the handlers last. Each step checks whether there is anything to do,
// so the destructor may call it again after an explicit stop().
void SystemEvents::stop() {
    Impl& d = *m_impl;
    // The callbacks of the login source hold a bare pointer to the Impl, so the source must be
    // closed before the rest is taken down. Call this on the loop's thread, or while the loop does
    // not run.
    if (d.logind) {
        d.logind->close();
        d.logind.reset();
    }
    if (d.reader.joinable()) {
        const uint64_t one = 1;
        ssize_t r = ::write(d.stopFd.get(), &one, sizeof one);
        (void)r;
        // Joined before `loop` is cleared below: after this no line can be posted to a loop that
        // the caller may be about to destroy.
        d.reader.join();
    }
    d.fifoFd.reset();  // the reader is joined: nothing polls them now
    d.stopFd.reset();
    std::string fifo;
    {
        std::lock_guard<std::mutex> g(d.lock);
        // The swap leaves the stored path empty, so eventsPath() stops naming the FIFO and a
        // second stop() does not look for it again.
        fifo.swap(d.fifoPath);
    }
    if (!fifo.empty()) {
        // Only our own FIFO: a later process may have made a new one at the same path.
        struct stat st {};
        if (::lstat(fifo.c_str(), &st) == 0 && st.st_dev == d.fifoDev && st.st_ino == d.fifoIno)
            ::unlink(fifo.c_str());
    }
    std::shared_ptr<Impl::Handlers> h;
    {
        std::lock_guard<std::mutex> g(d.lock);
        d.loop = nullptr;
        // Moved out so that the handlers' own lock is taken after this one is released; the two
        // are never held together.
        h = std::move(d.handlers);
    }
    if (h) {
        std::lock_guard<std::mutex> g(h->lock);
        // Tasks still queued on the loop keep their own reference to the handlers; they find this
        // false and return without calling anything.
        h->live = false;
        // Clearing the handlers frees what they captured now, and not when the last queued task
        // goes.
        h->power = nullptr;
        h->login = nullptr;
        h->logout = nullptr;
    }
}

// Returns a copy made under the lock, because the reader thread may change the user at any moment.
std::optional<ConsoleUser> SystemEvents::consoleUser() const {
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->user;
}

std::string SystemEvents::eventsPath() const {
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->fifoPath;
}

}  // namespace zarn
