/*
 * Runs a private PulseAudio server whose devices come from a script generated for the test.
 * PulseServer::start writes that script, launches the server with an environment of its own, waits
 * for the socket and then repeats pactl info until it succeeds. Later queries go through the same
 * helper, which runs pactl as a separate process pointed at the private socket. The object owns
 * the server process, and its destructor stops it.
 */
#include "tests/support/PulseServer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace zarn::e2e {
namespace {

constexpr const char* kProgram = "/usr/bin/pulseaudio";
constexpr const char* kPactl = "/usr/bin/pactl";

// Builds the property list as space-separated key=value pairs with unquoted values. The USB keys
// depend on the vendor, and the serial is added only alongside it.
std::string props(const PulseServer::Device& d) {
    if (d.vendor.empty()) return "device.description=" + d.name;
    return "device.description=" + d.name + " device.bus=usb device.vendor.id=" + d.vendor +
           " device.product.id=" + d.product + (d.serial.empty() ? "" : " device.serial=" + d.serial);
}

// Output of a program run against the server; nullopt when it failed.
std::optional<std::string> run(const std::vector<std::string>& argv, const std::string& server, const std::string& logs) {
    // Numbers the runs so that each pactl process gets a log folder of its own, even with several
    // servers in one test program.
    static std::atomic<int> runs{0};
    SpawnOptions o;
    o.args.assign(argv.begin() + 1, argv.end());
    o.env["PULSE_SERVER"] = server;
    o.logDir = logs + "/pactl-" + std::to_string(++runs);
    auto p = Process::spawn(argv[0], o);
    if (!p) return std::nullopt;
    const std::optional<int> status = p->waitExit(Millis(15000));
    if (!status || *status != 0) return std::nullopt;
    return p->stdoutText();
}

// Returns the rest of the line after the key: "Default Sink: out" with the key "Default Sink: "
// gives "out". A failed run or an absent key gives "". On a last line without a newline, substr
// stops at the end of the text.
std::string infoLine(const std::optional<std::string>& info, const std::string& key) {
    if (!info) return {};
    const size_t at = info->find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    const size_t end = info->find('\n', start);
    return info->substr(start, end - start);
}

}  // namespace

bool PulseServer::available() { return ::access(kProgram, X_OK) == 0; }
std::string PulseServer::program() { return kProgram; }

std::unique_ptr<PulseServer> PulseServer::start(const std::string& folder, const std::vector<Device>& devices,
                                                std::string* error) {
    std::unique_ptr<PulseServer> s(new PulseServer());
    s->m_folder = folder;
    const std::string runtime = folder + "/pulse-run";
    ::mkdir(folder.c_str(), 0700);
    ::mkdir(runtime.c_str(), 0700);
    const std::string socket = runtime + "/native";
    s->m_address = "unix:" + socket;
    // Only the modules named here: no hardware, no session bus, no other client's server.
    std::ofstream script(folder + "/server.pa");
    script << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n";
    std::string firstSink, firstSource;
    for (const Device& d : devices) {
        if (!d.input) {
            script << "load-module module-null-sink sink_name=" << d.name << " sink_properties=\"" << props(d) << "\"\n";
            if (firstSink.empty()) firstSink = d.name;
        }
    }
    // An input named "mic" becomes a sink "mic_feed" and a source "mic" that reads
    // "mic_feed.monitor". Sound played into the feed sink is therefore what the source records.
    // The feed never becomes firstSink, so it is not named as the default.
    for (const Device& d : devices) {
        if (!d.input) continue;
        // A null sink's monitor under a remapped source carries the properties a card's input has.
        script << "load-module module-null-sink sink_name=" << d.name << "_feed\n";
        script << "load-module module-remap-source master=" << d.name << "_feed.monitor source_name=" << d.name
               << " source_properties=\"" << props(d) << "\"\n";
        if (firstSource.empty()) firstSource = d.name;
    }
    if (!firstSink.empty()) script << "set-default-sink " << firstSink << "\n";
    if (!firstSource.empty()) script << "set-default-source " << firstSource << "\n";
    // Flushes the script to disk before the server is launched to read it.
    script.close();

    SpawnOptions o;
    // -n skips the default startup script and -F names this one. The server stays in the
    // foreground as the spawned process, and the idle time of -1 keeps it from quitting while no
    // client is connected.
    o.args = {"-n", "-F", folder + "/server.pa", "--daemonize=no", "--exit-idle-time=-1", "--system=no",
              "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr"};
    o.env["HOME"] = folder;
    o.env["XDG_RUNTIME_DIR"] = runtime;
    o.env["PULSE_RUNTIME_PATH"] = runtime;
    o.env["XDG_CONFIG_HOME"] = folder;
    // Inherited values could lead the server to the user's own sound server, session bus or
    // display.
    o.unsetEnv = {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"};
    o.logDir = folder;
    s->m_process = Process::spawn(kProgram, o);
    if (!s->m_process || !s->m_process->waitForSocket(socket, Millis(15000))) {
        // Read before the return, which destroys s and with it the process that holds the text.
        if (error) *error = s->m_process ? s->m_process->stderrText() : "cannot start " + std::string(kProgram);
        return nullptr;
    }
    // Served once it answers (its modules loaded).
    for (int i = 0; i < 300; ++i) {
        // The socket can appear before the script has finished. 300 tries with 50 ms between them
        // make 15 s of pauses, plus the time the pactl runs take.
        if (run({kPactl, "info"}, s->m_address, folder)) return s;
        ::usleep(50 * 1000);
    }
    if (error) *error = "the server did not answer: " + s->m_process->stderrText();
    return nullptr;
}

PulseServer::~PulseServer() {
    // There is no process when start failed to spawn one.
    if (m_process) (void)m_process->stop(Millis(10000));
}

std::optional<std::string> PulseServer::pactl(const std::vector<std::string>& args) const {
    if (::access(kPactl, X_OK) != 0) return std::nullopt;
    std::vector<std::string> argv{kPactl};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, m_address, m_folder);
}

// Asks the server afresh on each call, so a default changed meanwhile is seen; "" means pactl
// failed or printed no such line.
std::string PulseServer::defaultSink() const { return infoLine(pactl({"info"}), "Default Sink: "); }
std::string PulseServer::defaultSource() const { return infoLine(pactl({"info"}), "Default Source: "); }

}  // namespace zarn::e2e
