// The private system bus and mock login manager of MockLogind.h.
#include "tests/support/MockLogind.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace zarn::e2e {

namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, which sees python3-dbusmock
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kTemplate = "/usr/lib/python3/dist-packages/dbusmock/templates/logind.py";
constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// Owns the error and reply of one bus call and frees both on every return path. Each call needs a
// fresh one.
struct Call {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    ~Call() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
    // Turns an sd-bus result into a test failure that names the step. The bus's own error text is
    // preferred; without one, as when building the message failed, the negative result is read as
    // an errno value.
    bool check(int r, const char* what) {
        if (r >= 0) return true;
        ADD_FAILURE() << what << ": " << (error.message ? error.message : std::strerror(-r));
        return false;
    }
};

std::string seatPath(const std::string& seat) { return "/org/freedesktop/login1/seat/" + seat; }

}  // namespace

// The programs are checked in the order they are needed, and the first one missing gives the
// reason. The template is a file that Python reads, so read access is enough for it.
std::string MockLogind::unavailableReason() {
    if (access(kDbusDaemon, X_OK) != 0) return "dbus-daemon is not installed (package dbus)";
    if (access(kPython, X_OK) != 0 || access(kTemplate, R_OK) != 0)
        return "python3-dbusmock is not installed";
    return "";
}

// Takes things down in reverse order of start: the client connection, the mock, then the bus both
// of them use. Each step copes with a start that failed early or never ran.
MockLogind::~MockLogind() {
    if (m_Client) sd_bus_close_unref(m_Client);
    m_Client = nullptr;
    if (m_Mock) m_Mock->stop();
    stopBus();
}

// Brings up the bus, then the mock, then this object's own client connection, each needing the one
// before. On failure, whatever was started stays until the destructor stops it.
bool MockLogind::start(const std::string& dir, bool loginManager) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    const std::string socket = dir + "/system_bus_socket";
    const std::string config = dir + "/bus.conf";
    if (!writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>system</type>\n  <listen>unix:path=" +
                               socket +
                               "</listen>\n  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                               "  </policy>\n</busconfig>\n")) {
        ADD_FAILURE() << "cannot write " << config;
        return false;
    }
    // With --nofork the daemon remains the spawned process, so stopping m_Bus stops the bus
    // itself.
    m_Bus = Process::spawn(kDbusDaemon, {.args = {"--config-file=" + config, "--nofork", "--nopidfile"},
                                         .logDir = dir + "/logs"});
    if (!m_Bus->waitForSocket(socket)) {
        ADD_FAILURE() << "dbus-daemon did not start: " << m_Bus->stderrText();
        return false;
    }
    m_Address = "unix:path=" + socket;
    // The mock is told to use the system bus, and the variable points that at the private socket
    // instead of the machine's bus.
    if (loginManager)
        m_Mock = Process::spawn(kPython, {.args = {"-m", "dbusmock", "--system", "--template", "logind"},
                                      .env = {{"DBUS_SYSTEM_BUS_ADDRESS", m_Address}},
                                      .logDir = dir + "/logs"});

    int r = sd_bus_new(&m_Client);
    if (r >= 0) r = sd_bus_set_address(m_Client, m_Address.c_str());
    // Marks the peer as a message bus, so that sd-bus registers with it by the Hello call before
    // other traffic.
    if (r >= 0) r = sd_bus_set_bus_client(m_Client, 1);
    if (r >= 0) r = sd_bus_start(m_Client);
    if (r < 0) {
        ADD_FAILURE() << "cannot connect to the test bus: " << std::strerror(-r);
        return false;
    }
    // In microseconds: 10 s for each call that gives no timeout of its own, including those that
    // pass 0 to sd_bus_call.
    sd_bus_set_method_call_timeout(m_Client, 10'000'000);
    if (!loginManager) return true;
    // The mock is ready once its service name has an owner. The question goes to the bus daemon,
    // which can answer before the mock is there; a failed query counts as not yet, and polling
    // goes on for up to 20 s.
    const bool owned = eventually(
        [&] {
            Call c;
            int has = 0;
            return sd_bus_call_method(m_Client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "NameHasOwner", &c.error, &c.reply, "s", kService) >= 0 &&
                   sd_bus_message_read(c.reply, "b", &has) >= 0 && has;
        },
        Millis(20000));
    if (!owned) ADD_FAILURE() << "the mock login manager did not come up: " << m_Mock->stderrText();
    return owned;
}

// The reset makes a second call do nothing, so the destructor may follow a test that has already
// ended the bus. m_Mock is kept, which leaves its log readable.
void MockLogind::stopBus() {
    if (m_Bus) m_Bus->stop();
    m_Bus.reset();
}

std::string MockLogind::mockLog() const { return m_Mock ? m_Mock->stdoutText() : std::string(); }

bool MockLogind::addSeat(const std::string& seat) {
    Call c;
    return c.check(sd_bus_call_method(m_Client, kService, kManagerPath, kMock, "AddSeat", &c.error, &c.reply, "s",
                                      seat.c_str()),
                   "AddSeat");
}

// The closing 1 is the "b" of the signature and marks the session active.
bool MockLogind::addSession(const std::string& id, const std::string& seat, uint32_t uid, const std::string& user) {
    Call c;
    return c.check(sd_bus_call_method(m_Client, kService, kManagerPath, kMock, "AddSession", &c.error, &c.reply,
                                      "ssusb", id.c_str(), seat.c_str(), uid, user.c_str(), 1),
                   "AddSession");
}

bool MockLogind::setActiveSession(const std::string& seat, const std::string& id) {
    // The property pairs an id with an object path, and an empty string is no valid path. So "c2"
    // gives ("c2", "/org/freedesktop/login1/session/c2") and "" gives ("", "/").
    const std::string session = id.empty() ? "/" : "/org/freedesktop/login1/session/" + id;
    Call c;
    sd_bus_message* m = nullptr;
    // The mock's Set stores the value and sends PropertiesChanged (its UpdateProperties cannot
    // carry a structure).
    int r = sd_bus_message_new_method_call(m_Client, &m, kService, seatPath(seat).c_str(),
                                           "org.freedesktop.DBus.Properties", "Set");
    // The "v" takes its own signature, "(so)", followed by the members of the structure.
    if (r >= 0)
        r = sd_bus_message_append(m, "ssv", "org.freedesktop.login1.Seat", "ActiveSession", "(so)", id.c_str(),
                                  session.c_str());
    if (r >= 0) r = sd_bus_call(m_Client, m, 0, &c.error, &c.reply);
    sd_bus_message_unref(m);
    return c.check(r, "Set ActiveSession");
}

bool MockLogind::setScheduledShutdown(const std::string& type) {
    // The template lacks the property: add it once, then update it.
    Call add;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(m_Client, &m, kService, kManagerPath, kMock, "AddProperty");
    if (r >= 0) r = sd_bus_message_append(m, "ssv", kManager, "ScheduledShutdown", "(st)", type.c_str(), uint64_t{1});
    if (r >= 0) r = sd_bus_call(m_Client, m, 0, &add.error, &add.reply);
    sd_bus_message_unref(m);
    // A failure here is expected once the property exists, so it is not reported; the Set below
    // decides the result.
    if (r >= 0) return true;
    Call c;
    // Cleared because the first message was already released; if creating the next one fails, the
    // unref below must not see the old pointer.
    m = nullptr;
    r = sd_bus_message_new_method_call(m_Client, &m, kService, kManagerPath, "org.freedesktop.DBus.Properties", "Set");
    if (r >= 0) r = sd_bus_message_append(m, "ssv", kManager, "ScheduledShutdown", "(st)", type.c_str(), uint64_t{1});
    if (r >= 0) r = sd_bus_call(m_Client, m, 0, &c.error, &c.reply);
    sd_bus_message_unref(m);
    return c.check(r, "Set ScheduledShutdown");
}

// Has the mock send a login manager signal with one boolean argument. EmitSignal takes the
// interface, the signal name, the argument signature and then the arguments as an array of
// variants, here with one element.
bool MockLogind::emit(const char* member, bool value) {
    Call c;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(m_Client, &m, kService, kManagerPath, kMock, "EmitSignal");
    if (r >= 0) r = sd_bus_message_append(m, "sss", kManager, member, "b");
    if (r >= 0) r = sd_bus_message_append(m, "av", 1, "b", int(value));
    if (r >= 0) r = sd_bus_call(m_Client, m, 0, &c.error, &c.reply);
    sd_bus_message_unref(m);
    return c.check(r, member);
}

bool MockLogind::emitPrepareForSleep(bool start) { return emit("PrepareForSleep", start); }
bool MockLogind::emitPrepareForShutdown(bool start) { return emit("PrepareForShutdown", start); }

// An empty list means that no locks are held, while nullopt means that the call or the reading of
// its reply failed.
std::optional<std::vector<MockLogind::Inhibitor>> MockLogind::inhibitors() {
    Call c;
    if (!c.check(sd_bus_call_method(m_Client, kService, kManagerPath, kManager, "ListInhibitors", &c.error, &c.reply, ""),
                 "ListInhibitors"))
        return std::nullopt;
    std::vector<Inhibitor> out;
    if (sd_bus_message_enter_container(c.reply, 'a', "(ssssuu)") < 0) return std::nullopt;
    for (;;) {
        const char *what, *who, *why, *mode;
        uint32_t uid, pid;
        // The strings point into the reply, which c frees on return; Inhibitor keeps copies. A
        // result of 0 marks the end of the array.
        const int r = sd_bus_message_read(c.reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid);
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        out.push_back({what, who, why, mode});
    }
    return out;
}

int MockLogind::sleepDelayLocks() {
    auto list = inhibitors();
    if (!list) return -1;
    int n = 0;
    // The whole text of what is compared, so a lock on "sleep:shutdown" is not counted.
    for (const auto& i : *list) n += i.what == "sleep" && i.mode == "delay";
    return n;
}

}  // namespace zarn::e2e
