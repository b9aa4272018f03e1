// unitsim's text commands.
#include "platform/usb/sim/SimCommands.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zarn::usb::sim {

namespace {

// Turns a line of text into calls on a simulated USB unit and gives back a success flag with text.
// The line is split into words, an optional leading unit number is taken off, and a constant table
// is walked in order, running the handler of each row that carries the command word until one
// answers. A handler returns nullopt when the words do not fit its form, which moves the search to
// the next row of that name and at last to a usage message; an error result ends the search. The
// help text comes from the same table.
constexpr size_t kMaxAnswerBytes = 8u * 1024 * 1024;   // well inside one frame

// Accepts the word only when strtoll consumes all of it, so "12x" fails. Base 0 lets the prefix
// decide: "0x10" is 16, "10" is 10 and "010" is octal 8. On failure `out` may already have been
// overwritten, so callers must not read it then.
bool number(const std::string& s, long long& out, int base = 0) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    out = std::strtoll(s.c_str(), &end, base);
    return errno == 0 && end && *end == '\0';
}

// Both bounds are inclusive. Handlers narrow the result with plain casts, so the bounds given here
// are what keeps a value from being cut off: a uint8_t needs at most 255, a uint16_t at most
// 0xFFFF.
bool ranged(const std::string& s, long long lo, long long hi, long long& out, int base = 0) {
    return number(s, out, base) && out >= lo && out <= hi;
}

CommandResult err(const std::string& text) { return {false, text}; }
CommandResult ok(const std::string& text = "ok") { return {true, text}; }

// Leaves `o` untouched when the word names no output, so a caller with an uninitialised `o` may
// read it only after true.
bool output(const std::string& s, Output& o) {
    if (s == "main") o = Output::Main;
    else if (s == "hp" || s == "headphones") o = Output::Headphones;
    else return false;
    return true;
}

bool version(const std::string& s, std::array<uint8_t, 3>& v) {
    unsigned a = 0, b = 0, c = 0;
    char extra;
    // The fourth conversion is there to fail: "1.2.3" yields 3, while "1.2.3z" also fills `extra`,
    // yields 4 and is refused. The parts are hexadecimal, so "1A.0.10" becomes 26, 0, 16.
    if (std::sscanf(s.c_str(), "%x.%x.%x%c", &a, &b, &c, &extra) != 3 || a > 255 || b > 255 || c > 255) return false;
    v = {uint8_t(a), uint8_t(b), uint8_t(c)};
    return true;
}

std::string hex(const std::vector<uint8_t>& d) {
    static const char* h = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += h[b >> 4];
        s += h[b & 0xF];
    }
    return s;
}

// Parses the optional trailing "[N] [INDEX]" of the fault commands.
bool countAndIndex(const std::vector<std::string>& a, size_t from, uint32_t& n, std::optional<uint16_t>& idx) {
    // An absent word leaves `n` or `idx` as the caller set it, so the defaults belong to the
    // caller. With `from` 3, the words "short 40 8 2 0x10" give a count of 2 and an index of 16.
    long long v;
    if (a.size() > from) {
        if (!ranged(a[from], 1, 1000000, v)) return false;
        n = uint32_t(v);
    }
    if (a.size() > from + 1) {
        if (!ranged(a[from + 1], 0, 0xFFFF, v)) return false;
        idx = uint16_t(v);
    }
    // Words beyond the index make the whole command bad instead of being ignored.
    return a.size() <= from + 2;
}

using Args = std::vector<std::string>;
// A handler's answer; nullopt when the arguments are not its form (the next row of that name, or
// the usage, answers then).
using Answer = std::optional<CommandResult>;

// What a handler gets for one run. It owns nothing: the words and the unit belong to runCommand
// and must outlive the call. u() and fp() dereference `unit` unchecked, so only rows of
// Scope::Unit may use them; runCommand makes sure a unit was found before running those.
struct Call {
    SimUsbBus& bus;
    SimUnit* unit;   // null for the commands of the whole bus
    const Args& a;   // the command word first
    size_t n() const { return a.size(); }
    SimUnit& u() const { return *unit; }
    SimUnit::FrontPanel& fp() const { return unit->frontPanel(); }
};

enum class Scope { Bus, Unit };

// One command form: the words it answers to (separated by spaces), its help line (usage, then
// what it does; '\n' continues either), and its handler.
struct Command {
    const char* names;
    const char* usage;
    const char* what;
    Scope scope;
    // A plain function pointer, so a lambda in the table cannot capture; all it needs comes
    // through the Call.
    Answer (*run)(const Call&);
};

// Units are numbered from 1 here, the same numbers the "unit N" prefix takes.
std::string describeUnits(SimUsbBus& bus) {
    std::string s;
    for (size_t i = 0; i < bus.unitCount(); ++i) {
        auto u = bus.unit(i);
        auto att = u->attachment();
        char line[128];
        if (att)
            std::snprintf(line, sizeof line, "%zu attached product 0x%04x location %x serial %s\n", i + 1,
                          att->productId, att->location, att->serial.empty() ? "-" : att->serial.c_str());
        else
            std::snprintf(line, sizeof line, "%zu detached\n", i + 1);
        s += line;
    }
    return s;
}

// The newest log entries that fit one answer; older ones are counted.
std::string describeLog(const SimUnit& u) {
    const auto log = u.requestLog();
    std::vector<std::string> lines;
    size_t bytes = 0, i = log.size();
    // Walks from the newest entry back, so when the size limit is hit it is the oldest that drop
    // out. `i` then equals the number left out: with 10 entries of which the last 4 fit, it stops
    // at 6.
    while (i > 0) {
        std::string l = formatLogEntry(log[i - 1]) + "\n";
        if (bytes + l.size() > kMaxAnswerBytes) break;
        bytes += l.size();
        lines.push_back(std::move(l));
        --i;
    }
    std::string s = i ? "(" + std::to_string(i) + " older entries not shown)\n" : "";
    // The lines were gathered newest first; reading them backwards restores the order of the log.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) s += *it;
    return s;
}

std::string describeDfu(const SimUnit& u) {
    std::ostringstream s;
    s << "blocks";
    for (auto b : u.dfuBlocks()) s << " " << b;
    s << "\n";
    for (int t = 0; t < 3; ++t) {
        auto img = u.installedImage(t);
        // A slot without an image prints no line, so the number in each line is the slot, not a
        // running count.
        if (!img) continue;
        char line[80];
        std::snprintf(line, sizeof line, "image %d size %zu crc32 %08x\n", t, img->bytes.size(), img->crc32);
        s << line;
    }
    return s.str();
}

std::string describeScreen(const SimUnit& u, int selector) {
    const auto fb = u.framebuffer(selector);
    std::string s;
    char px[8];
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            // The framebuffer is read row by row, and each pixel gives exactly four digits with no
            // separator, so column x starts at character 4 * x of its line.
            std::snprintf(px, sizeof px, "%04x", fb[size_t(y * kScreenWidth + x)]);
            s += px;
        }
        s += "\n";
    }
    return s;
}

// Edits a copy of the current identity, so keys that are not named keep their values. The copy is
// stored only after every word has parsed; one bad word leaves the unit as it was, even if earlier
// words were good.
Answer identityCommand(const Call& c) {
    const Args& a = c.a;
    long long v = 0;
    Identity id = c.u().identity();
    for (size_t k = 1; k < a.size(); ++k) {
        // Splits at the first '=', so a value may itself contain one. It cannot contain a space,
        // since the line was already split into words.
        const auto eq = a[k].find('=');
        if (eq == std::string::npos) return err("identity: KEY=VALUE expected: " + a[k]);
        const std::string key = a[k].substr(0, eq), val = a[k].substr(eq + 1);
        // pid follows the usual prefix rule, while bcd and location are read as hexadecimal with
        // or without 0x: "bcd=110" is 0x110, but "pid=110" is decimal 110. A value out of range
        // fails its own test, falls through the remaining keys and ends in the error.
        if (key == "pid" && ranged(val, 0, 0xFFFF, v)) id.productId = uint16_t(v);
        else if (key == "bcd" && ranged(val, 0, 0xFFFF, v, 16)) id.bcdDevice = uint16_t(v);
        else if (key == "location" && ranged(val, 0, 0xFFFFFFFFll, v, 16)) id.location = uint32_t(v);
        else if (key == "serial" && val.size() <= 126) id.serial = val == "none" ? "" : val;
        else if (key == "product" && val.size() <= 126) id.product = val;
        else return err("identity: bad " + a[k]);
    }
    c.u().setIdentity(id);
    return ok("applies at the next arrival (unplug, plug)");
}

// Serves both "option" rows. With three words it always answers, by success or by error, so the
// second row's run matters only for a wrong word count: both rows then decline and both usages are
// shown.
Answer optionCommand(const Call& c) {
    const Args& a = c.a;
    if (c.n() != 3) return std::nullopt;
    long long v = 0;
    Options opt = c.u().options();
    const std::string& name = a[1];
    const bool on = a[2] == "on", off = a[2] == "off";
    // Points into the local copy `opt`, not into the unit. A new on/off option needs its name
    // added here and in the help row; null means the name is not a switch, and the valued options
    // are tried next.
    bool* flag = name == "lenient" ? &opt.lenient
               : name == "echo" ? &opt.echo
               : name == "trueastwo" ? &opt.trueAsTwo
               : name == "autoresume" ? &opt.autoResume
               : name == "configzero" ? &opt.configZeroUntilSet
               : name == "dfusticky" ? &opt.dfuResetSticky
               : name == "strictdfu" ? &opt.strictDfu
               : name == "partnerbits" ? &opt.partnerBits
               : nullptr;
    if (flag) {
        if (!on && !off) return err("option " + name + ": on or off");
        *flag = on;
    } else if (name == "dfudelay" && ranged(a[2], 0, 600000, v)) {
        opt.dfuDelay = std::chrono::milliseconds(v);
    } else if (name == "polltimeout" && ranged(a[2], 0, 0xFFFFFF, v)) {
        opt.pollTimeoutMs = uint32_t(v);
    } else if (name == "dfulocation" || name == "returnlocation") {
        // Stays empty for "default", and that empty optional is what gets stored, clearing a
        // location set earlier.
        std::optional<uint32_t> loc;
        if (a[2] != "default") {
            if (!ranged(a[2], 0, 0xFFFFFFFFll, v, 16)) return err("option " + name + ": hexadecimal location or default");
            loc = uint32_t(v);
        }
        (name == "dfulocation" ? opt.dfuLocation : opt.returnLocation) = loc;
    } else {
        return err("option: unknown name or bad value: " + name + " " + a[2]);
    }
    // The options go back as one block, after every check, so the error returns above change
    // nothing.
    c.u().setOptions(opt);
    return ok();
}

// Builds a control transfer from text and answers with the result code in eight hexadecimal
// digits, then the data. "request c0 40 0 0 3" reads up to 3 bytes with code 40 decimal; if 2
// arrive, say 0a and 0b, the answer is "00000000 0a0b". A failed transfer still returns its code
// as text, but with the success flag false.
Answer requestCommand(const Call& c) {
    const Args& a = c.a;
    if (c.n() != 6) return std::nullopt;
    long long type, code, value, index, v;
    // Only TYPE is always hexadecimal; the other three need 0x for that. Hence "40" is 0x40 as a
    // type but decimal 40 as a code.
    if (!ranged(a[1], 0, 255, type, 16) || !ranged(a[2], 0, 255, code) || !ranged(a[3], 0, 0xFFFF, value) ||
        !ranged(a[4], 0, 0xFFFF, index))
        return err("request: TYPE(hex) CODE VALUE INDEX HEX|LEN");
    std::vector<uint8_t> buf;
    // Bit 7 of the request type marks device to host. It decides how the last word is read: a
    // length to receive, or the bytes to send.
    const bool in = type & 0x80;
    if (in) {
        if (!ranged(a[5], 0, 0xFFFF, v)) return err("request: length 0-65535");
        // The buffer must have its full size before the transfer, because the device writes
        // straight into it for up to wLength bytes.
        buf.assign(size_t(v), 0);
    } else if (a[5] != "-") {
        // Two digits make a byte, and the limit of 2 * 0xFFFF digits keeps the byte count within
        // the 16-bit wLength. "-" stands for no data at all.
        if (a[5].size() % 2 || a[5].size() > 2 * 0xFFFF) return err("request: data as hexadecimal bytes");
        for (size_t k = 0; k < a[5].size(); k += 2) {
            if (!ranged(a[5].substr(k, 2), 0, 255, v, 16)) return err("request: data as hexadecimal bytes");
            buf.push_back(uint8_t(v));
        }
    }
    DeviceRequest r;
    r.bmRequestType = uint8_t(type);
    r.bRequest = uint8_t(code);
    r.wValue = uint16_t(value);
    r.wIndex = uint16_t(index);
    r.wLength = uint16_t(buf.size());
    r.data = buf.empty() ? nullptr : buf.data();
    const IOReturn rc = c.u().transfer(0, r);
    char head[48];
    std::snprintf(head, sizeof head, "%08x ", uint32_t(rc));
    std::string s = head;
    // A reply may be shorter than asked for. Cutting the buffer to the bytes moved keeps the zero
    // filling from being printed as if the device had sent it.
    if (in && rc == kIOReturnSuccess) buf.resize(r.lenDone);
    // A dash holds the data column when there is nothing to show: after a failure, for data sent
    // to the device, or for an empty reply.
    s += in && rc == kIOReturnSuccess ? (buf.empty() ? "-" : hex(buf)) : "-";
    return CommandResult{rc == kIOReturnSuccess, s + "\n"};
}

// fail and stall: the next N transfers of a request.
Answer faultCommand(const Call& c) {
    const Args& a = c.a;
    long long v, w, i;
    if (c.n() < 3 || c.n() > 4 || !ranged(a[1], 0, 255, v) || !ranged(a[2], 1, 1000000, w)) return std::nullopt;
    std::optional<uint16_t> idx;
    if (c.n() == 4) {
        if (!ranged(a[3], 0, 0xFFFF, i)) return err(a[0] + ": bad index");
        idx = uint16_t(i);
    }
    if (a[0] == "fail") c.u().failNext(uint8_t(v), uint32_t(w), idx);
    else c.u().stallNext(uint8_t(v), uint32_t(w), idx);
    return ok();
}

// short and delay: the next N replies of a request, shortened or late.
Answer slowCommand(const Call& c) {
    const Args& a = c.a;
    long long v, w;
    if (c.n() < 3 || !ranged(a[1], 0, 255, v) || !ranged(a[2], 0, 600000, w)) return std::nullopt;
    uint32_t count = 1;
    std::optional<uint16_t> idx;
    if (!countAndIndex(a, 3, count, idx)) return err(a[0] + ": bad count or index");
    if (a[0] == "short") c.u().shortReply(uint8_t(v), uint32_t(w), count, idx);
    else c.u().delayNext(uint8_t(v), uint32_t(w), count, idx);
    return ok();
}

// Declared ahead because the table's "help" row calls it, while its body loops over that same
// table.
std::string helpText();

// A command of the unit without arguments that only acts.
#define ZARN_SIM_ACTION(call) [](const Call& c) -> Answer { \
        if (c.n() != 1) return std::nullopt;                 \
        call;                                                \
        return ok();                                         \
    }

// Every command, in the order of the help.
const Command kCommands[] = {
    {"help", "help", "this list", Scope::Bus, [](const Call&) -> Answer { return ok(helpText()); }},
    {"units", "units", "the units and whether they are attached", Scope::Bus,
     [](const Call& c) -> Answer { return ok(describeUnits(c.bus)); }},
    {"state", "state", "the unit's whole state", Scope::Unit,
     [](const Call& c) -> Answer { return c.n() == 1 ? Answer(ok(c.u().describe())) : std::nullopt; }},
    {"log", "log", "the request log, one transfer a line", Scope::Unit,
     [](const Call& c) -> Answer { return c.n() == 1 ? Answer(ok(describeLog(c.u()))) : std::nullopt; }},
    {"log", "log clear", "empty the request log", Scope::Unit,
     [](const Call& c) -> Answer {
         // The "log" row before this one takes the bare word and declines anything longer, which
         // is how "log clear" gets here.
         if (c.n() != 2 || c.a[1] != "clear") return std::nullopt;
         c.u().clearLog();
         return ok();
     }},
    {"knob", "knob main|hp ATTENUATION", "turn a level knob (attenuation 0-64)", Scope::Unit,
     [](const Call& c) -> Answer {
         Output o;
         long long v;
         if (c.n() != 3 || !output(c.a[1], o) || !ranged(c.a[2], 0, 64, v)) return std::nullopt;
         c.fp().knob(o, int(v));
         return ok();
     }},
    {"gain", "gain INPUT [+|-]DB", "turn the gain knob of input 1-4 by DB (group partners follow)", Scope::Unit,
     [](const Call& c) -> Answer {
         long long v, w;
         // Base 10 is forced so that a padded value is not taken for octal: "-010" is -10, not -8.
         // A leading '+' is accepted by strtoll, so "+3" works as the usage shows; 0x is refused
         // here.
         if (c.n() != 3 || !ranged(c.a[1], 1, 4, v) || !ranged(c.a[2], -75, 75, w, 10)) return std::nullopt;
         c.fp().gain(int(v), int(w));
         return ok();
     }},
    {"type", "type INPUT TYPE", "set the type of input 1-4 (0-3; 2 Mic, 3 Inst)", Scope::Unit,
     [](const Call& c) -> Answer {
         long long v, w;
         if (c.n() != 3 || !ranged(c.a[1], 1, 4, v) || !ranged(c.a[2], 0, 3, w)) return std::nullopt;
         c.fp().type(int(v), uint8_t(w));
         return ok();
     }},
    {"phantom", "phantom INPUT", "press the phantom button of input 1-4", Scope::Unit,
     [](const Call& c) -> Answer {
         long long v;
         if (c.n() != 2 || !ranged(c.a[1], 1, 4, v)) return std::nullopt;
         c.fp().phantom(int(v));
         return ok();
     }},
    {"mute dim sum", "mute|dim|sum main|hp", "press an output button", Scope::Unit,
     [](const Call& c) -> Answer {
         Output o;
         if (c.n() != 2 || !output(c.a[1], o)) return std::nullopt;
         // One row answers to three names, so the command word picks the button. The last branch
         // needs no test, because a word outside the row's names never reaches this handler.
         if (c.a[0] == "mute") c.fp().mute(o);
         else if (c.a[0] == "dim") c.fp().dim(o);
         else c.fp().sum(o);
         return ok();
     }},
    {"speakers", "speakers", "press the speaker-set button", Scope::Unit, ZARN_SIM_ACTION(c.fp().speakerSet())},
    {"clearmeters", "clearmeters", "press the clear-meters button", Scope::Unit, ZARN_SIM_ACTION(c.fp().clearMeters())},
    {"rate", "rate CODE", "sample-rate code of the change record", Scope::Unit,
     [](const Call& c) -> Answer {
         long long v;
         if (c.n() != 2 || !ranged(c.a[1], 0, 255, v)) return std::nullopt;
         c.u().setRate(uint8_t(v));
         return ok();
     }},
    {"runstate", "runstate STATE", "state byte of the change record (0 not up, 1 up, 2 running)", Scope::Unit,
     [](const Call& c) -> Answer {
         long long v;
         if (c.n() != 2 || !ranged(c.a[1], 0, 255, v)) return std::nullopt;
         c.u().setState(uint8_t(v));
         return ok();
     }},
    {"boot", "boot N M", "the next N change records report state 0, the M after them 1", Scope::Unit,
     [](const Call& c) -> Answer {
         long long v, w;
         if (c.n() != 3 || !ranged(c.a[1], 0, 1000000, v) || !ranged(c.a[2], 0, 1000000, w)) return std::nullopt;
         c.u().bootScript(uint32_t(v), uint32_t(w));
         return ok();
     }},
    {"resume", "resume", "end a suspend (state 2)", Scope::Unit, ZARN_SIM_ACTION(c.u().resume())},
    {"suspends", "suspends", "the suspend events received", Scope::Unit,
     [](const Call& c) -> Answer {
         if (c.n() != 1) return std::nullopt;
         std::string s;
         // One event a line; with no events the answer is successful and empty.
         for (auto e : c.u().suspendEvents()) s += std::to_string(e) + "\n";
         return ok(s);
     }},
    {"meter", "meter INDEX WORD", "set meter word 0-29 (fixed generator)", Scope::Unit,
     [](const Call& c) -> Answer {
         long long v, w;
         if (c.n() != 3 || !ranged(c.a[1], 0, 29, v) || !ranged(c.a[2], 0, 0xFFFF, w)) return std::nullopt;
         c.u().setMeterWord(size_t(v), uint16_t(w));
         // Setting a word also selects the fixed generator, so "meter" overrides a ramp or sine
         // chosen before, and "meters" is needed to go back.
         c.u().meterGenerator(MeterGenerator::Fixed);
         return ok();
     }},
    {"meters", "meters fixed|silence|ramp|sine", "choose the meter generator", Scope::Unit,
     [](const Call& c) -> Answer {
         if (c.n() != 2) return std::nullopt;
         const std::string& g = c.a[1];
         if (g == "fixed") c.u().meterGenerator(MeterGenerator::Fixed);
         else if (g == "silence") c.u().meterGenerator(MeterGenerator::Silence);
         else if (g == "ramp") c.u().meterGenerator(MeterGenerator::Ramp);
         else if (g == "sine") c.u().meterGenerator(MeterGenerator::Sine);
         else return err("meters: fixed, silence, ramp or sine");
         return ok();
     }},
    {"over", "over READS", "bit 14 on every meter word for the next READS reads", Scope::Unit,
     [](const Call& c) -> Answer {
         long long v;
         if (c.n() != 2 || !ranged(c.a[1], 0, 1000000, v)) return std::nullopt;
         c.u().overBurst(uint32_t(v));
         return ok();
     }},
    {"plug unplug", "plug | unplug", "attach or detach the unit", Scope::Unit,
     [](const Call& c) -> Answer {
         if (c.n() != 1) return std::nullopt;
         if (c.a[0] == "plug") c.u().plug();
         else c.u().unplug();
         return ok();
     }},
    {"identity", "identity [pid=N] [serial=S|none] [product=S] [location=HEX] [bcd=HEX]", "identity of the next arrival",
     Scope::Unit, identityCommand},
    {"hold", "hold on|off", "another holder has the device open", Scope::Unit,
     [](const Call& c) -> Answer {
         if (c.n() != 2 || (c.a[1] != "on" && c.a[1] != "off")) return std::nullopt;
         c.u().setHeld(c.a[1] == "on");
         return ok();
     }},
    {"firmware fpga", "firmware A.B.C | fpga A.B.C", "versions that request 40 reports (hexadecimal bytes)", Scope::Unit,
     [](const Call& c) -> Answer {
         if (c.n() != 2) return std::nullopt;
         std::array<uint8_t, 3> ver;
         if (!version(c.a[1], ver)) return err(c.a[0] + ": A.B.C in hexadecimal expected");
         // The first argument tells the two versions apart: 0 for "firmware", 1 for "fpga".
         c.u().setFirmware(c.a[0] == "firmware" ? 0 : 1, ver);
         return ok();
     }},
    {"dfureset", "dfureset 0|1", "the DFU-reset state (request 85)", Scope::Unit,
     [](const Call& c) -> Answer {
         long long v;
         if (c.n() != 2 || !ranged(c.a[1], 0, 1, v)) return std::nullopt;
         c.u().setDfuResetState(v != 0);
         return ok();
     }},
    {"dfuerror", "dfuerror BLOCK STATUS", "GETSTATUS reports STATUS after download block BLOCK", Scope::Unit,
     [](const Call& c) -> Answer {
         long long v, w;
         // STATUS starts at 1, so 0 is refused and cannot be used to cancel an earlier setting.
         if (c.n() != 3 || !ranged(c.a[1], 0, 0xFFFF, v) || !ranged(c.a[2], 1, 255, w)) return std::nullopt;
         c.u().dfuErrorAt(uint32_t(v), uint8_t(w));
         return ok();
     }},
    {"dfu", "dfu", "download blocks received and images installed", Scope::Unit,
     [](const Call& c) -> Answer { return c.n() == 1 ? Answer(ok(describeDfu(c.u()))) : std::nullopt; }},
    {"fail", "fail CODE N [INDEX]", "the next N transfers of request CODE fail", Scope::Unit, faultCommand},
    {"stall", "stall CODE N [INDEX]", "the next N transfers of request CODE stall", Scope::Unit, faultCommand},
    {"short", "short CODE BYTES [N] [INDEX]", "the next N replies of request CODE carry at most BYTES", Scope::Unit,
     slowCommand},
    {"delay", "delay CODE MS [N] [INDEX]", "the next N transfers of request CODE take MS longer", Scope::Unit,
     slowCommand},
    {"unplug-next", "unplug-next [CODE]", "the unit leaves the bus during the next transfer (of CODE)", Scope::Unit,
     [](const Call& c) -> Answer {
         if (c.n() > 2) return std::nullopt;
         // Left empty when no CODE is given, which is how any next transfer is meant; code 0 stays
         // a distinct, valid choice.
         std::optional<uint8_t> code;
         long long v;
         if (c.n() == 2) {
             if (!ranged(c.a[1], 0, 255, v)) return err("unplug-next: bad request code");
             code = uint8_t(v);
         }
         c.u().unplugDuringNextTransfer(code);
         return ok();
     }},
    {"latency", "latency MS", "extra time of every transfer (fractions allowed)", Scope::Unit,
     [](const Call& c) -> Answer {
         if (c.n() != 2) return std::nullopt;
         char* end = nullptr;
         const double ms = std::strtod(c.a[1].c_str(), &end);
         // `!(ms >= 0)` is not the same as `ms < 0`: strtod accepts "nan", for which every
         // comparison is false, and this form refuses it. Infinity fails the upper limit, and
         // leftover characters such as in "5ms" fail the `*end` test.
         if (!end || *end || !(ms >= 0) || ms > 60000) return err("latency: milliseconds 0-60000");
         // Converted to whole microseconds before the duration is made, so "0.25" becomes 250 and
         // anything finer is cut off.
         c.u().latency(std::chrono::microseconds(static_cast<long long>(ms * 1000)));
         return ok();
     }},
    {"faults", "faults clear", "drop every pending fault", Scope::Unit,
     [](const Call& c) -> Answer {
         if (c.n() != 2 || c.a[1] != "clear") return std::nullopt;
         c.u().clearFaults();
         return ok();
     }},
    {"option", "option NAME on|off", "lenient, echo, trueastwo, autoresume, configzero, dfusticky,\nstrictdfu, partnerbits",
     Scope::Unit, optionCommand},
    {"option", "option NAME VALUE", "dfudelay MS, dfulocation HEX|default, returnlocation HEX|default,\npolltimeout MS",
     Scope::Unit, optionCommand},
    {"string", "string INDEX ODDITY", "string descriptor oddity: 0 none, 1 bLength 0, 2 bLength 1,\n3 odd bLength, 4 reply shorter than bLength",
     Scope::Unit,
     [](const Call& c) -> Answer {
         long long v, w;
         if (c.n() != 3 || !ranged(c.a[1], 0, 255, v) || !ranged(c.a[2], 0, 4, w)) return std::nullopt;
         c.u().stringOddity(uint8_t(v), uint8_t(w));
         return ok();
     }},
    {"stallint", "stallint", "stall the interrupt endpoint (until clear-halt)", Scope::Unit,
     ZARN_SIM_ACTION(c.u().stallInterruptEndpoint())},
    {"coefficients", "coefficients MIXER PART", "the 14 coefficients of mixer 1-2, part 0-1", Scope::Unit,
     [](const Call& c) -> Answer {
         long long v, w;
         if (c.n() != 3 || !ranged(c.a[1], 1, 2, v) || !ranged(c.a[2], 0, 1, w)) return std::nullopt;
         std::string s;
         // MIXER counts from 1 in the command and from 0 in the call, while PART counts from 0 in
         // both: "coefficients 2 1" asks for (1, 1).
         for (auto x : c.u().coefficients(int(v) - 1, int(w))) s += std::to_string(x) + " ";
         // Every number is followed by a space; the last one is turned into the line end. The
         // check is needed because back() on an empty string is undefined.
         if (!s.empty()) s.back() = '\n';
         return ok(s);
     }},
    {"screen", "screen SELECTOR", "framebuffer 0 or 1, one row of hexadecimal pixels a line", Scope::Unit,
     [](const Call& c) -> Answer {
         long long v;
         if (c.n() != 2 || !ranged(c.a[1], 0, 1, v)) return std::nullopt;
         return ok(describeScreen(c.u(), int(v)));
     }},
    {"reset", "reset", "factory state", Scope::Unit, ZARN_SIM_ACTION(c.u().factoryReset())},
    {"request", "request TYPE CODE VALUE INDEX HEX|LEN", "one control transfer (TYPE 40 or c0), logged like any other",
     Scope::Unit, requestCommand},
};

#undef ZARN_SIM_ACTION

// Width of the usage column in the help, including at least one space before the description.
constexpr size_t kUsageColumn = 35;

// Compares whole words, not substrings, so "plug unplug" does not answer to "unplug-next", and a
// shortened "mut" matches nothing.
bool names(const Command& c, const std::string& word) {
    std::istringstream in(c.names);
    for (std::string w; in >> w;)
        if (w == word) return true;
    return false;
}

std::string helpText() {
    std::string s;
    const std::string indent(kUsageColumn, ' ');
    for (const Command& c : kCommands) {
        std::string usage = c.usage;
        std::string what = c.what;
        // A continued usage or a usage too long for its column puts the text under the column.
        s += usage;
        // The extra 1 is the separating space. A usage of 34 characters still fits with one space;
        // the 37 of the "request" row do not, so its description starts on the next line.
        if (usage.size() + 1 > kUsageColumn) s += "\n" + indent;
        else s += std::string(kUsageColumn - usage.size(), ' ');
        for (char ch : what) {
            s += ch;
            // A description that continues on a second line is brought back under the column, as
            // in the "option" rows.
            if (ch == '\n') s += indent;
        }
        s += "\n";
    }
    s += "Prefix any command with \"unit N\" to address unit N (default 1). Numbers take 0x for hexadecimal.\n";
    return s;
}
}  // namespace

std::string commandHelp() { return helpText(); }

// Answers a single command line. Handlers see the command word at index 0 whether or not a prefix
// was given: "unit 2 mute hp" leaves the words "mute hp" and unit index 1. An unknown word is
// reported without asking the bus for a unit.
CommandResult runCommand(SimUsbBus& bus, const std::string& line) {
    std::vector<std::string> a;
    std::istringstream in(line);
    for (std::string w; in >> w;) a.push_back(w);
    if (a.empty()) return err("empty command (try help)");
    size_t unitIndex = 0;
    if (a[0] == "unit") {
        long long v;
        // At least three words are required, since the prefix means nothing without a command
        // after it.
        if (a.size() < 3 || !ranged(a[1], 1, 1000, v)) return err("unit N COMMAND ...");
        unitIndex = size_t(v - 1);
        a.erase(a.begin(), a.begin() + 2);
    }
    // The rows of this name in order: the first whose form the arguments fit answers.
    std::string usages;
    // Kept outside the loop for two reasons: several rows of one name then work on the same unit,
    // and this reference holds the unit alive while the Call carries only a raw pointer.
    std::shared_ptr<SimUnit> unit;
    for (const Command& c : kCommands) {
        if (!names(c, a[0])) continue;
        // The lookup waits until a unit row matches, so "help" and "units" work on a bus with no
        // units, and even behind a number that no unit has.
        if (c.scope == Scope::Unit && !unit) {
            unit = bus.unit(unitIndex);
            if (!unit) return err("no unit " + std::to_string(unitIndex + 1));
        }
        // Any result ends the search, an error too; only nullopt lets the next row try. A handler
        // should therefore return an error only when no later row of its name could accept the
        // words.
        if (Answer r = c.run(Call{bus, unit.get(), a})) return *r;
        // Collects the usage of each row that declined: "log foo" ends with "bad arguments; usage:
        // log; log clear".
        usages += std::string(usages.empty() ? "" : "; ") + c.usage;
    }
    // Every row that declined has added its usage, so an empty string here means that no row
    // carries this name.
    if (usages.empty()) return err("unknown command: " + a[0] + " (try help)");
    return err("bad arguments; usage: " + usages);
}

}  // namespace zarn::usb::sim
