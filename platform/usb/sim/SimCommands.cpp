// unitsim's text commands.
#include "platform/usb/sim/SimCommands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zarn::usb::sim {

namespace {

const char* kHelp =
    "help                               this list\n"
    "units                              the units and whether they are attached\n"
    "state                              the unit's whole state\n"
    "log                                the request log, one transfer a line\n"
    "log clear                          empty the request log\n"
    "knob main|hp ATTENUATION           turn a level knob (attenuation 0-64)\n"
    "gain INPUT [+|-]DB                 turn the gain knob of input 1-4 by DB (group partners follow)\n"
    "type INPUT TYPE                    set the type of input 1-4 (0-3; 2 Mic, 3 Inst)\n"
    "phantom INPUT                      press the phantom button of input 1-4\n"
    "mute|dim|sum main|hp               press an output button\n"
    "speakers                           press the speaker-set button\n"
    "clearmeters                        press the clear-meters button\n"
    "rate CODE                          sample-rate code of the change record\n"
    "runstate STATE                     state byte of the change record (0 not up, 1 up, 2 running)\n"
    "boot N M                           the next N change records report state 0, the M after them 1\n"
    "resume                             end a suspend (state 2)\n"
    "suspends                           the suspend events received\n"
    "meter INDEX WORD                   set meter word 0-29 (fixed generator)\n"
    "meters fixed|silence|ramp|sine     choose the meter generator\n"
    "over READS                         bit 14 on every meter word for the next READS reads\n"
    "plug | unplug                      attach or detach the unit\n"
    "identity [pid=N] [serial=S|none] [product=S] [location=HEX] [bcd=HEX]\n"
    "                                   identity of the next arrival\n"
    "hold on|off                        another holder has the device open\n"
    "firmware A.B.C | fpga A.B.C        versions that request 40 reports (hexadecimal bytes)\n"
    "dfureset 0|1                       the DFU-reset state (request 85)\n"
    "dfuerror BLOCK STATUS              GETSTATUS reports STATUS after download block BLOCK\n"
    "dfu                                download blocks received and images installed\n"
    "fail CODE N [INDEX]                the next N transfers of request CODE fail\n"
    "stall CODE N [INDEX]               the next N transfers of request CODE stall\n"
    "short CODE BYTES [N] [INDEX]       the next N replies of request CODE carry at most BYTES\n"
    "delay CODE MS [N] [INDEX]          the next N transfers of request CODE take MS longer\n"
    "unplug-next [CODE]                 the unit leaves the bus during the next transfer (of CODE)\n"
    "latency MS                         extra time of every transfer (fractions allowed)\n"
    "faults clear                       drop every pending fault\n"
    "option NAME on|off                 lenient, echo, trueastwo, autoresume, configzero, dfusticky,\n"
    "                                   strictdfu, partnerbits\n"
    "option NAME VALUE                  dfudelay MS, dfulocation HEX|default, returnlocation HEX|default,\n"
    "                                   polltimeout MS\n"
    "string INDEX ODDITY                string descriptor oddity: 0 none, 1 bLength 0, 2 bLength 1,\n"
    "                                   3 odd bLength, 4 reply shorter than bLength\n"
    "stallint                           stall the interrupt endpoint (until clear-halt)\n"
    "coefficients MIXER PART            the 14 coefficients of mixer 1-2, part 0-1\n"
    "screen SELECTOR                    framebuffer 0 or 1, one row of hexadecimal pixels a line\n"
    "reset                              factory state\n"
    "request TYPE CODE VALUE INDEX HEX|LEN\n"
    "                                   one control transfer (TYPE 40 or c0), logged like any other\n"
    "Prefix any command with \"unit N\" to address unit N (default 1). Numbers take 0x for hexadecimal.\n";

constexpr size_t kMaxAnswerBytes = 8u * 1024 * 1024;   // well inside one frame

bool number(const std::string& s, long long& out, int base = 0) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s.c_str(), &end, base);
    return errno == 0 && end && *end == '\0';
}

bool ranged(const std::string& s, long long lo, long long hi, long long& out, int base = 0) {
    return number(s, out, base) && out >= lo && out <= hi;
}

CommandResult err(const std::string& text) { return {false, text}; }
CommandResult ok(const std::string& text = "ok") { return {true, text}; }

bool output(const std::string& s, Output& o) {
    if (s == "main") o = Output::Main;
    else if (s == "hp" || s == "headphones") o = Output::Headphones;
    else return false;
    return true;
}

bool version(const std::string& s, std::array<uint8_t, 3>& v) {
    unsigned a = 0, b = 0, c = 0;
    char extra;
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
    long long v;
    if (a.size() > from) {
        if (!ranged(a[from], 1, 1000000, v)) return false;
        n = uint32_t(v);
    }
    if (a.size() > from + 1) {
        if (!ranged(a[from + 1], 0, 0xFFFF, v)) return false;
        idx = uint16_t(v);
    }
    return a.size() <= from + 2;
}

CommandResult unitCommand(SimUsbBus& bus, SimUnit& u, const std::vector<std::string>& a) {
    const std::string& c = a[0];
    const size_t n = a.size();
    long long v = 0, w = 0;
    auto& fp = u.frontPanel();
    Output o;

    if (c == "state" && n == 1) return ok(u.describe());
    if (c == "log" && n == 1) {
        // The newest entries that fit one answer; older ones are counted.
        const auto log = u.requestLog();
        std::vector<std::string> lines;
        size_t bytes = 0, i = log.size();
        while (i > 0) {
            std::string l = formatLogEntry(log[i - 1]) + "\n";
            if (bytes + l.size() > kMaxAnswerBytes) break;
            bytes += l.size();
            lines.push_back(std::move(l));
            --i;
        }
        std::string s = i ? "(" + std::to_string(i) + " older entries not shown)\n" : "";
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) s += *it;
        return ok(s);
    }
    if (c == "log" && n == 2 && a[1] == "clear") {
        u.clearLog();
        return ok();
    }
    if (c == "knob" && n == 3 && output(a[1], o) && ranged(a[2], 0, 64, v)) {
        fp.knob(o, int(v));
        return ok();
    }
    if (c == "gain" && n == 3 && ranged(a[1], 1, 4, v) && ranged(a[2], -75, 75, w, 10)) {
        fp.gain(int(v), int(w));
        return ok();
    }
    if (c == "type" && n == 3 && ranged(a[1], 1, 4, v) && ranged(a[2], 0, 3, w)) {
        fp.type(int(v), uint8_t(w));
        return ok();
    }
    if (c == "phantom" && n == 2 && ranged(a[1], 1, 4, v)) {
        fp.phantom(int(v));
        return ok();
    }
    if ((c == "mute" || c == "dim" || c == "sum") && n == 2 && output(a[1], o)) {
        if (c == "mute") fp.mute(o);
        else if (c == "dim") fp.dim(o);
        else fp.sum(o);
        return ok();
    }
    if (c == "speakers" && n == 1) {
        fp.speakerSet();
        return ok();
    }
    if (c == "clearmeters" && n == 1) {
        fp.clearMeters();
        return ok();
    }
    if (c == "rate" && n == 2 && ranged(a[1], 0, 255, v)) {
        u.setRate(uint8_t(v));
        return ok();
    }
    if (c == "runstate" && n == 2 && ranged(a[1], 0, 255, v)) {
        u.setState(uint8_t(v));
        return ok();
    }
    if (c == "boot" && n == 3 && ranged(a[1], 0, 1000000, v) && ranged(a[2], 0, 1000000, w)) {
        u.bootScript(uint32_t(v), uint32_t(w));
        return ok();
    }
    if (c == "resume" && n == 1) {
        u.resume();
        return ok();
    }
    if (c == "suspends" && n == 1) {
        std::string s;
        for (auto e : u.suspendEvents()) s += std::to_string(e) + "\n";
        return ok(s);
    }
    if (c == "meter" && n == 3 && ranged(a[1], 0, 29, v) && ranged(a[2], 0, 0xFFFF, w)) {
        u.setMeterWord(size_t(v), uint16_t(w));
        u.meterGenerator(MeterGenerator::Fixed);
        return ok();
    }
    if (c == "meters" && n == 2) {
        if (a[1] == "fixed") u.meterGenerator(MeterGenerator::Fixed);
        else if (a[1] == "silence") u.meterGenerator(MeterGenerator::Silence);
        else if (a[1] == "ramp") u.meterGenerator(MeterGenerator::Ramp);
        else if (a[1] == "sine") u.meterGenerator(MeterGenerator::Sine);
        else return err("meters: fixed, silence, ramp or sine");
        return ok();
    }
    if (c == "over" && n == 2 && ranged(a[1], 0, 1000000, v)) {
        u.overBurst(uint32_t(v));
        return ok();
    }
    if (c == "plug" && n == 1) {
        u.plug();
        return ok();
    }
    if (c == "unplug" && n == 1) {
        u.unplug();
        return ok();
    }
    if (c == "identity") {
        Identity id = u.identity();
        for (size_t k = 1; k < n; ++k) {
            const auto eq = a[k].find('=');
            if (eq == std::string::npos) return err("identity: KEY=VALUE expected: " + a[k]);
            const std::string key = a[k].substr(0, eq), val = a[k].substr(eq + 1);
            if (key == "pid" && ranged(val, 0, 0xFFFF, v)) id.productId = uint16_t(v);
            else if (key == "bcd" && ranged(val, 0, 0xFFFF, v, 16)) id.bcdDevice = uint16_t(v);
            else if (key == "location" && ranged(val, 0, 0xFFFFFFFFll, v, 16)) id.location = uint32_t(v);
            else if (key == "serial" && val.size() <= 126) id.serial = val == "none" ? "" : val;
            else if (key == "product" && val.size() <= 126) id.product = val;
            else return err("identity: bad " + a[k]);
        }
        u.setIdentity(id);
        return ok("applies at the next arrival (unplug, plug)");
    }
    if (c == "hold" && n == 2 && (a[1] == "on" || a[1] == "off")) {
        u.setHeld(a[1] == "on");
        return ok();
    }
    if ((c == "firmware" || c == "fpga") && n == 2) {
        std::array<uint8_t, 3> ver;
        if (!version(a[1], ver)) return err(c + ": A.B.C in hexadecimal expected");
        u.setFirmware(c == "firmware" ? 0 : 1, ver);
        return ok();
    }
    if (c == "dfureset" && n == 2 && ranged(a[1], 0, 1, v)) {
        u.setDfuResetState(v != 0);
        return ok();
    }
    if (c == "dfuerror" && n == 3 && ranged(a[1], 0, 0xFFFF, v) && ranged(a[2], 1, 255, w)) {
        u.dfuErrorAt(uint32_t(v), uint8_t(w));
        return ok();
    }
    if (c == "dfu" && n == 1) {
        std::ostringstream s;
        s << "blocks";
        for (auto b : u.dfuBlocks()) s << " " << b;
        s << "\n";
        for (int t = 0; t < 3; ++t) {
            auto img = u.installedImage(t);
            if (!img) continue;
            char line[80];
            std::snprintf(line, sizeof line, "image %d size %zu crc32 %08x\n", t, img->bytes.size(), img->crc32);
            s << line;
        }
        return ok(s.str());
    }
    if ((c == "fail" || c == "stall") && n >= 3 && n <= 4 && ranged(a[1], 0, 255, v) && ranged(a[2], 1, 1000000, w)) {
        std::optional<uint16_t> idx;
        long long i;
        if (n == 4) {
            if (!ranged(a[3], 0, 0xFFFF, i)) return err(c + ": bad index");
            idx = uint16_t(i);
        }
        if (c == "fail") u.failNext(uint8_t(v), uint32_t(w), idx);
        else u.stallNext(uint8_t(v), uint32_t(w), idx);
        return ok();
    }
    if ((c == "short" || c == "delay") && n >= 3 && ranged(a[1], 0, 255, v) && ranged(a[2], 0, 600000, w)) {
        uint32_t count = 1;
        std::optional<uint16_t> idx;
        if (!countAndIndex(a, 3, count, idx)) return err(c + ": bad count or index");
        if (c == "short") u.shortReply(uint8_t(v), uint32_t(w), count, idx);
        else u.delayNext(uint8_t(v), uint32_t(w), count, idx);
        return ok();
    }
    if (c == "unplug-next" && n <= 2) {
        std::optional<uint8_t> code;
        if (n == 2) {
            if (!ranged(a[1], 0, 255, v)) return err("unplug-next: bad request code");
            code = uint8_t(v);
        }
        u.unplugDuringNextTransfer(code);
        return ok();
    }
    if (c == "latency" && n == 2) {
        char* end = nullptr;
        const double ms = std::strtod(a[1].c_str(), &end);
        if (!end || *end || !(ms >= 0) || ms > 60000) return err("latency: milliseconds 0-60000");
        u.latency(std::chrono::microseconds(static_cast<long long>(ms * 1000)));
        return ok();
    }
    if (c == "faults" && n == 2 && a[1] == "clear") {
        u.clearFaults();
        return ok();
    }
    if (c == "option" && n == 3) {
        Options opt = u.options();
        const std::string& name = a[1];
        const bool on = a[2] == "on", off = a[2] == "off";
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
            std::optional<uint32_t> loc;
            if (a[2] != "default") {
                if (!ranged(a[2], 0, 0xFFFFFFFFll, v, 16)) return err("option " + name + ": hexadecimal location or default");
                loc = uint32_t(v);
            }
            (name == "dfulocation" ? opt.dfuLocation : opt.returnLocation) = loc;
        } else {
            return err("option: unknown name or bad value: " + name + " " + a[2]);
        }
        u.setOptions(opt);
        return ok();
    }
    if (c == "string" && n == 3 && ranged(a[1], 0, 255, v) && ranged(a[2], 0, 4, w)) {
        u.stringOddity(uint8_t(v), uint8_t(w));
        return ok();
    }
    if (c == "stallint" && n == 1) {
        u.stallInterruptEndpoint();
        return ok();
    }
    if (c == "coefficients" && n == 3 && ranged(a[1], 1, 2, v) && ranged(a[2], 0, 1, w)) {
        std::string s;
        for (auto x : u.coefficients(int(v) - 1, int(w))) s += std::to_string(x) + " ";
        if (!s.empty()) s.back() = '\n';
        return ok(s);
    }
    if (c == "screen" && n == 2 && ranged(a[1], 0, 1, v)) {
        const auto fb = u.framebuffer(int(v));
        std::string s;
        char px[8];
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                std::snprintf(px, sizeof px, "%04x", fb[size_t(y * kScreenWidth + x)]);
                s += px;
            }
            s += "\n";
        }
        return ok(s);
    }
    if (c == "reset" && n == 1) {
        u.factoryReset();
        return ok();
    }
    if (c == "request" && n == 6) {
        long long type, code, value, index;
        if (!ranged(a[1], 0, 255, type, 16) || !ranged(a[2], 0, 255, code) || !ranged(a[3], 0, 0xFFFF, value) ||
            !ranged(a[4], 0, 0xFFFF, index))
            return err("request: TYPE(hex) CODE VALUE INDEX HEX|LEN");
        std::vector<uint8_t> buf;
        const bool in = type & 0x80;
        if (in) {
            if (!ranged(a[5], 0, 0xFFFF, v)) return err("request: length 0-65535");
            buf.assign(size_t(v), 0);
        } else if (a[5] != "-") {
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
        const IOReturn rc = u.transfer(0, r);
        char head[48];
        std::snprintf(head, sizeof head, "%08x ", uint32_t(rc));
        std::string s = head;
        if (in && rc == kIOReturnSuccess) buf.resize(r.lenDone);
        s += in && rc == kIOReturnSuccess ? (buf.empty() ? "-" : hex(buf)) : "-";
        return {rc == kIOReturnSuccess, s + "\n"};
    }
    (void)bus;
    return err("unknown command or bad arguments: " + c + " (try help)");
}

}  // namespace

std::string commandHelp() { return kHelp; }

CommandResult runCommand(SimUsbBus& bus, const std::string& line) {
    std::vector<std::string> a;
    std::istringstream in(line);
    for (std::string w; in >> w;) a.push_back(w);
    if (a.empty()) return err("empty command (try help)");
    if (a[0] == "help") return ok(kHelp);
    size_t unitIndex = 0;
    if (a[0] == "unit") {
        long long v;
        if (a.size() < 3 || !ranged(a[1], 1, 1000, v)) return err("unit N COMMAND ...");
        unitIndex = size_t(v - 1);
        a.erase(a.begin(), a.begin() + 2);
    }
    if (a[0] == "units") {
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
        return ok(s);
    }
    auto u = bus.unit(unitIndex);
    if (!u) return err("no unit " + std::to_string(unitIndex + 1));
    return unitCommand(bus, *u, a);
}

}  // namespace zarn::usb::sim
