// The login manager's power and console-user events over sd-bus (LogindEvents.h).
#include "platform/system/LogindEvents.h"

#include "platform/runloop/RunLoop.h"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zarn {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSeatPath = "/org/freedesktop/login1/seat/seat0";
constexpr const char* kSeat = "org.freedesktop.login1.Seat";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kUser = "org.freedesktop.login1.User";
// Every call is answered at once by a working login manager; a stuck one must not hold the
// daemon's loop for long.
constexpr uint64_t kCallTimeoutUsec = 5'000'000;

// Owns an sd_bus_error or sd_bus_message for one scope.
struct Error {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~Error() { sd_bus_error_free(&e); }
    std::string text(int r) const {
        if (e.message) return e.message;
        return std::strerror(r < 0 ? -r : r);
    }
};
struct Message {
    sd_bus_message* m = nullptr;
    ~Message() { sd_bus_message_unref(m); }
};

uint64_t nowUsec() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000u + uint64_t(ts.tv_nsec) / 1000u;
}

}  // namespace

struct LogindEvents::Signals {
    static int prepareForSleep(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int prepareForShutdown(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int seatChanged(sd_bus_message* m, void* userdata, sd_bus_error*);
};

PowerEvent ShutdownEventFor(const std::string& type) {
    // "reboot", "soft-reboot", "dry-reboot" and "kexec" come back up; "poweroff", "halt" and an
    // unknown or empty type do not.
    const std::string reboot = "reboot";
    const bool endsInReboot =
        type.size() >= reboot.size() && type.compare(type.size() - reboot.size(), reboot.size(), reboot) == 0;
    return endsInReboot || type == "kexec" ? PowerEvent::Restart : PowerEvent::PowerOff;
}

LogindEvents::LogindEvents(RunLoop& loop, const Options& options, Callbacks callbacks)
    : m_Loop(loop), m_Options(options), m_Callbacks(std::move(callbacks)) {}

LogindEvents::~LogindEvents() { close(); }

std::shared_ptr<LogindEvents> LogindEvents::connect(RunLoop& loop, const Options& options, Callbacks callbacks,
                                                    std::optional<ConsoleUser>* user, std::string* why) {
    std::shared_ptr<LogindEvents> self(new LogindEvents(loop, options, std::move(callbacks)));
    std::string reason;
    if (!self->subscribe(&reason)) {
        self->close();
        if (why) *why = reason;
        return nullptr;
    }
    if (user && options.trackConsoleUser) *user = self->m_User;
    return self;
}

bool LogindEvents::subscribe(std::string* why) {
    int r;
    if (m_Options.address.empty()) {
        r = sd_bus_open_system(&m_Bus);
    } else {
        r = sd_bus_new(&m_Bus);
        if (r >= 0) r = sd_bus_set_address(m_Bus, m_Options.address.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(m_Bus, 1);
        if (r >= 0) r = sd_bus_start(m_Bus);
    }
    if (r < 0) {
        *why = std::string("no system bus: ") + std::strerror(-r);
        return false;
    }
    sd_bus_set_method_call_timeout(m_Bus, kCallTimeoutUsec);

    {
        // Is there a login manager (started on demand where the bus can start it)?
        Error err;
        Message reply;
        r = sd_bus_call_method(m_Bus, kService, kManagerPath, "org.freedesktop.DBus.Peer", "Ping", &err.e, &reply.m,
                               "");
        if (r < 0) {
            *why = "no login manager on the system bus: " + err.text(r);
            return false;
        }
    }
    takeSleepLock();
    auto match = [&](const char* path, const char* iface, const char* member, sd_bus_message_handler_t cb) {
        const int m = sd_bus_match_signal(m_Bus, nullptr, kService, path, iface, member, cb, this);
        if (m < 0) *why = std::string("cannot subscribe to ") + member + ": " + std::strerror(-m);
        return m >= 0;
    };
    if (!match(kManagerPath, kManager, "PrepareForSleep", &Signals::prepareForSleep) ||
        !match(kManagerPath, kManager, "PrepareForShutdown", &Signals::prepareForShutdown))
        return false;
    if (m_Options.trackConsoleUser) {
        if (!match(kSeatPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", &Signals::seatChanged))
            return false;
        m_User = readConsoleUser();
    }
    const int fd = sd_bus_get_fd(m_Bus);
    if (fd < 0) {
        *why = std::string("no bus descriptor: ") + std::strerror(-fd);
        return false;
    }
    std::weak_ptr<LogindEvents> weak = weak_from_this();
    m_Source = m_Loop.addReadSource(fd, [weak] {
        if (auto self = weak.lock()) self->onReadable();
    });
    // Messages may already wait in sd-bus's buffer (read during the calls above).
    post([](LogindEvents& self) { self.onReadable(); });
    return true;
}

void LogindEvents::close() {
    if (m_Source) m_Loop.removeSource(m_Source);
    if (m_Timer) m_Loop.cancelTimer(m_Timer);
    m_Source = m_Timer = 0;
    releaseSleepLock();
    if (m_Bus) m_Bus = sd_bus_close_unref(m_Bus);
}

void LogindEvents::post(std::function<void(LogindEvents&)> task) {
    std::weak_ptr<LogindEvents> weak = weak_from_this();
    m_Loop.post([weak, task = std::move(task)] {
        auto self = weak.lock();
        if (!self || !self->m_Bus) return;
        task(*self);
        // A call the task made may have read signals into sd-bus's queue, which leaves the
        // descriptor quiet: they are dispatched now or never.
        self->onReadable();
    });
}

void LogindEvents::onReadable() {
    if (!m_Bus) return;
    int r;
    // All of it: messages already read into sd-bus's buffer leave the descriptor quiet.
    while ((r = sd_bus_process(m_Bus, nullptr)) > 0) {
    }
    if (r < 0 || sd_bus_is_open(m_Bus) <= 0) {
        std::fprintf(stderr, "SystemEvents: lost the system bus (%s); no more sleep, wake or shutdown events\n",
                     std::strerror(r < 0 ? -r : ENOTCONN));
        auto lost = m_Callbacks.lost;
        close();
        if (lost) lost();
        return;
    }
    armTimer();
}

void LogindEvents::armTimer() {
    // sd-bus asks to be called again at a time (a pending reply's deadline) or as soon as its
    // descriptor is writable; the loop watches reading only, so a short timer stands in.
    if (m_Timer) m_Loop.cancelTimer(m_Timer);
    m_Timer = 0;
    uint64_t deadline = UINT64_MAX;
    if (sd_bus_get_timeout(m_Bus, &deadline) < 0) deadline = UINT64_MAX;
    const int events = sd_bus_get_events(m_Bus);
    uint64_t waitUsec = UINT64_MAX;
    if (events > 0 && (events & POLLOUT)) waitUsec = 10'000;
    if (deadline != UINT64_MAX) {
        const uint64_t now = nowUsec();
        waitUsec = std::min(waitUsec, deadline > now ? deadline - now : 0);
    }
    if (waitUsec == UINT64_MAX) return;
    std::weak_ptr<LogindEvents> weak = weak_from_this();
    m_Timer = m_Loop.addTimer(RunLoop::Millis(waitUsec / 1000 + 1), false, [weak] {
        if (auto self = weak.lock()) {
            self->m_Timer = 0;
            self->onReadable();
        }
    });
}

void LogindEvents::takeSleepLock() {
    if (m_LockFd || !m_Bus) return;
    Error err;
    Message reply;
    int r = sd_bus_call_method(m_Bus, kService, kManagerPath, kManager, "Inhibit", &err.e, &reply.m, "ssss", "sleep",
                               m_Options.lockHolder.c_str(), m_Options.lockReason.c_str(), "delay");
    int fd = -1;
    if (r >= 0) r = sd_bus_message_read(reply.m, "h", &fd);
    if (r < 0) {
        std::fprintf(stderr, "SystemEvents: no sleep delay lock (%s); the machine may sleep before the units do\n",
                     err.text(r).c_str());
        return;
    }
    // The descriptor belongs to the reply: keep a copy of our own.
    m_LockFd.reset(fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!m_LockFd) std::fprintf(stderr, "SystemEvents: cannot keep the sleep delay lock: %s\n", std::strerror(errno));
}

void LogindEvents::releaseSleepLock() { m_LockFd.reset(); }

int LogindEvents::Signals::prepareForSleep(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<LogindEvents*>(userdata);
    int start = 0;
    if (sd_bus_message_read(m, "b", &start) < 0) return 0;
    self->post([start](LogindEvents& s) {
        if (start) {
            if (s.m_Callbacks.power) s.m_Callbacks.power(PowerEvent::Sleep);
            // The handling is done: now the machine may sleep.
            s.releaseSleepLock();
        } else {
            if (s.m_Callbacks.power) s.m_Callbacks.power(PowerEvent::Wake);
            s.takeSleepLock();
        }
    });
    return 0;
}

int LogindEvents::Signals::prepareForShutdown(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<LogindEvents*>(userdata);
    int start = 0;
    if (sd_bus_message_read(m, "b", &start) < 0 || !start) return 0;  // a cancelled shutdown undoes nothing
    self->post([](LogindEvents& s) {
        std::string type;
        Error err;
        Message reply;
        int r = sd_bus_get_property(s.m_Bus, kService, kManagerPath, kManager, "ScheduledShutdown", &err.e, &reply.m,
                                    "(st)");
        const char* t = nullptr;
        uint64_t when = 0;
        if (r >= 0) r = sd_bus_message_read(reply.m, "(st)", &t, &when);
        if (r >= 0 && t) type = t;
        if (s.m_Callbacks.power) s.m_Callbacks.power(ShutdownEventFor(type));
    });
    return 0;
}

int LogindEvents::Signals::seatChanged(sd_bus_message*, void* userdata, sd_bus_error*) {
    // Any change of the seat: read the active session again (cheap, and robust to how the change
    // is reported, with a value or only invalidated).
    static_cast<LogindEvents*>(userdata)->post([](LogindEvents& s) { s.followConsoleUser(); });
    return 0;
}

void LogindEvents::followConsoleUser() {
    std::optional<ConsoleUser> now = readConsoleUser();
    const auto same = [](const std::optional<ConsoleUser>& a, const std::optional<ConsoleUser>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a || (a->name == b->name && a->uid == b->uid && a->gid == b->gid);
    };
    if (same(now, m_User)) return;
    m_User = now;
    if (m_Callbacks.consoleUser) m_Callbacks.consoleUser(now);
}

std::optional<ConsoleUser> LogindEvents::readConsoleUser() {
    Error err;
    Message seat;
    int r = sd_bus_get_property(m_Bus, kService, kSeatPath, kSeat, "ActiveSession", &err.e, &seat.m, "(so)");
    const char* id = nullptr;
    const char* sessionPath = nullptr;
    if (r >= 0) r = sd_bus_message_read(seat.m, "(so)", &id, &sessionPath);
    if (r < 0) return m_Options.headlessUser;  // no seat0: no console to wait for
    if (!id || !*id || !sessionPath || std::strcmp(sessionPath, "/") == 0) return std::nullopt;

    ConsoleUser u;
    Error nameErr, userErr;
    Message name, owner;
    const char* n = nullptr;
    const char* userPath = nullptr;
    r = sd_bus_get_property(m_Bus, kService, sessionPath, kSession, "Name", &nameErr.e, &name.m, "s");
    if (r >= 0) r = sd_bus_message_read(name.m, "s", &n);
    if (r >= 0) r = sd_bus_get_property(m_Bus, kService, sessionPath, kSession, "User", &userErr.e, &owner.m, "(uo)");
    if (r >= 0) r = sd_bus_message_read(owner.m, "(uo)", &u.uid, &userPath);
    if (r < 0 || !n) {
        // The session went between the two questions; its change signal follows.
        std::fprintf(stderr, "SystemEvents: cannot read the active session %s: %s\n", sessionPath,
                     (nameErr.e.message ? nameErr : userErr).text(r).c_str());
        return std::nullopt;
    }
    u.name = n;
    Error gidErr;
    Message gid;
    if (userPath && sd_bus_get_property(m_Bus, kService, userPath, kUser, "GID", &gidErr.e, &gid.m, "u") >= 0 &&
        sd_bus_message_read(gid.m, "u", &u.gid) >= 0)
        return u;
    if (const passwd* pw = ::getpwuid(u.uid)) u.gid = pw->pw_gid;
    return u;
}

}  // namespace zarn
