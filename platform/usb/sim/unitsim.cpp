// unitsim: serves simulated units on a local socket, or sends one command to a running simulator.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/usb/SimClientBus.h"
#include "platform/usb/sim/SimCommands.h"
#include "platform/usb/sim/UnitSimServer.h"
#include "platform/system/CommandLine.h"

using namespace zarn::usb;
using namespace zarn::usb::sim;

namespace {

// Runs in one of two modes chosen by the arguments: with a command word it sends one line to a
// running simulator and exits with the result, otherwise it builds the simulated units and serves
// them until a signal. Both modes need the socket path. When serving, main blocks the signals
// first, then creates the bus, adds and configures every unit, and only then starts the server, so
// a client finds the units already set up. The main thread then just waits for the signal and
// stops the server.
const char* kUsage =
    "usage: unitsim --socket PATH [OPTIONS]           serve the simulated bus until SIGTERM or SIGINT\n"
    "       unitsim --socket PATH COMMAND [ARGS...]   send one command to the running simulator\n"
    "Simulated four-channel units on a simulated USB bus, for trying and testing the system without a\n"
    "unit: the daemon and the applications use it when ZARN_USB is \"sim:PATH\".\n"
    "options:\n"
    "  --units N          number of units (default 1); unit k has serial SIM000k and location\n"
    "                     0x14100000 + (k-1) * 0x00100000 unless set below (for unit 1)\n"
    "  --serial S         serial string of unit 1 (default SIM0001)\n"
    "  --no-serial        unit 1 has no serial string\n"
    "  --product S        product string of every unit (default Tetrel)\n"
    "  --pid N            run-mode product ID of every unit (default 0x2011)\n"
    "  --bcd HEX          release number of every unit (default 0123)\n"
    "  --location HEX     location ID of unit 1 (default 14100000)\n"
    "  --latency MS       extra time of every transfer, fractions allowed (default 0)\n"
    "  --meters GEN       meter generator: fixed, silence, ramp or sine (default fixed)\n"
    "  --dfu-delay MS     time between removal and arrival on a mode change (default 100)\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "Run \"unitsim --socket PATH help\" for the command list.\n";

// Accepts the text only if all of it is a number within lo to hi. Base 0 lets the prefix choose,
// so "0x10" is 16 and "010" is 8; base 16 reads "0123" as 0x0123. errno is cleared first because
// strtoll sets it on overflow but never resets it. The end != s test refuses text with no digits,
// and "12x" fails because end stops at the x. out is written even when the result is false.
bool parseNumber(const char* s, long long lo, long long hi, long long& out, int base = 0) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s, &end, base);
    return errno == 0 && end && *end == '\0' && end != s && out >= lo && out <= hi;
}

int usage(const std::string& why) {
    std::fprintf(stderr, "unitsim: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// The exit status tells the failures apart: 0 when the simulator accepted the command, 1 when it
// answered with an error, 2 when it could not be reached or gave no answer. Error text goes to
// stderr, so stdout carries only successful answers.
int sendCommand(const std::string& path, const std::string& line) {
    SimClientBus client(path, std::chrono::milliseconds(2000));
    if (!client.connected()) {
        std::fprintf(stderr, "unitsim: no simulator answers on %s\n", path.c_str());
        return 2;
    }
    auto answer = client.command(line);
    if (!answer) {
        std::fprintf(stderr, "unitsim: the simulator did not answer\n");
        return 2;
    }
    std::string text = answer->second;
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), answer->first ? stdout : stderr);
    return answer->first ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    long long units = 1, v = 0;
    // Unit 1 alone takes its serial and location from first; product, product ID and release
    // number come from every. The loop that adds the units merges the two.
    Identity first;
    Identity every;
    bool haveLatency = false;
    double latencyMs = 0;
    std::optional<MeterGenerator> meters;
    std::optional<long long> dfuDelay;
    std::vector<std::string> command;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument by advancing the loop's own index, so the loop does not see
        // it again. Returns null when the option was the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // The first word without a leading "--" starts the command, and everything after it
        // belongs to the command, even words that begin with "--". Options for unitsim itself must
        // therefore come first.
        if (!command.empty() || a.rfind("--", 0) != 0) {
            command.push_back(a);
            continue;
        }
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            zarn::cli::PrintVersion({"unitsim", "", ""});
            return 0;
        }
        // Unknown names are refused before a value is taken, so a mistyped last option is reported
        // as unknown and not as missing its value. A new option needs an entry here as well as a
        // branch below.
        static const char* const kOptions[] = {"--socket", "--units", "--serial", "--no-serial", "--product", "--pid",
                                               "--bcd", "--location", "--latency", "--meters", "--dfu-delay"};
        if (std::none_of(std::begin(kOptions), std::end(kOptions), [&](const char* o) { return a == o; }))
            return usage("unknown option " + a);
        // --no-serial takes no argument; the empty string only stands in for one, so that the null
        // check below passes and the next argument is not consumed.
        const char* val = (a == "--no-serial") ? "" : value();
        if (!val) return usage("missing value after " + a);
        if (a == "--socket") path = val;
        else if (a == "--units") { if (!parseNumber(val, 1, 64, units)) return usage("--units 1-64"); }
        else if (a == "--serial") { if (std::strlen(val) > 126) return usage("--serial too long"); first.serial = val; }
        else if (a == "--no-serial") first.serial.clear();
        else if (a == "--product") { if (std::strlen(val) > 126) return usage("--product too long"); every.product = val; }
        else if (a == "--pid") { if (!parseNumber(val, 0, 0xFFFF, v)) return usage("--pid 0-0xffff"); every.productId = uint16_t(v); }
        else if (a == "--bcd") { if (!parseNumber(val, 0, 0xFFFF, v, 16)) return usage("--bcd hexadecimal"); every.bcdDevice = uint16_t(v); }
        else if (a == "--location") { if (!parseNumber(val, 0, 0xFFFFFFFFll, v, 16)) return usage("--location hexadecimal"); first.location = uint32_t(v); }
        else if (a == "--latency") {
            char* end = nullptr;
            latencyMs = std::strtod(val, &end);
            // Written as !(latencyMs >= 0) because strtod accepts "nan", and every comparison with
            // NaN is false; a plain latencyMs < 0 would let it through.
            if (!end || *end || !(latencyMs >= 0) || latencyMs > 60000) return usage("--latency milliseconds");
            haveLatency = true;
        } else if (a == "--meters") {
            const std::string g = val;
            if (g == "fixed") meters = MeterGenerator::Fixed;
            else if (g == "silence") meters = MeterGenerator::Silence;
            else if (g == "ramp") meters = MeterGenerator::Ramp;
            else if (g == "sine") meters = MeterGenerator::Sine;
            else return usage("--meters fixed, silence, ramp or sine");
        } else if (a == "--dfu-delay") {
            if (!parseNumber(val, 0, 600000, v)) return usage("--dfu-delay milliseconds");
            dfuDelay = v;
        } else {
            return usage("unknown option " + a);
        }
    }
    // Checked after the loop, so --help and --version work without a socket.
    if (path.empty()) return usage("--socket PATH is required");

    if (!command.empty()) {
        std::string line;
        // The words are joined with single spaces, so "knob" "main" "30" is sent as "knob main
        // 30". Quoting from the shell is lost: an argument that contains a space looks like two
        // words.
        for (const auto& w : command) line += (line.empty() ? "" : " ") + w;
        return sendCommand(path, line);
    }

    // Signals are taken by sigwait on this thread; every other thread starts with them blocked.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    // Must come before the bus and the server are created, since a new thread inherits the mask of
    // its creator. A signal that arrives during the set-up stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
    // A client may close its connection while a reply is being written; without this, the write
    // could end the whole simulator instead of failing with an error.
    signal(SIGPIPE, SIG_IGN);

    auto bus = std::make_shared<SimUsbBus>(0);
    for (long long k = 0; k < units; ++k) {
        Identity id = every;
        char serial[32];
        std::snprintf(serial, sizeof serial, "SIM%04lld", k + 1);
        id.serial = k == 0 ? first.serial : serial;
        // Units after the first are spaced by 0x00100000, so the third (k = 2) gets
        // kDefaultLocation + 0x00200000. They do not follow --location, which moves unit 1 only.
        id.location = k == 0 ? first.location : kDefaultLocation + uint32_t(k) * 0x00100000u;
        auto u = bus->addUnit(id);
        // Converted to whole microseconds so that fractions count: 0.25 ms becomes 250. Anything
        // below a microsecond is dropped.
        if (haveLatency) u->latency(std::chrono::microseconds(static_cast<long long>(latencyMs * 1000)));
        if (meters) u->meterGenerator(*meters);
        if (dfuDelay) {
            // Reads the current options and changes one field, so the unit keeps its other
            // settings.
            Options o = u->options();
            o.dfuDelay = std::chrono::milliseconds(*dfuDelay);
            u->setOptions(o);
        }
    }
    UnitSimServer server(bus, path);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "unitsim: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "unitsim: serving %lld unit(s) on %s\n", units, path.c_str());
    int sig = 0;
    // sigwait returns nonzero on an error, not for a signal, so the loop ends only once SIGTERM or
    // SIGINT has been taken. Both lead to an orderly stop and exit status 0.
    while (sigwait(&sigs, &sig) != 0) {
    }
    server.stop();
    return 0;
}
