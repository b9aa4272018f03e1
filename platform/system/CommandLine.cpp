/*
 * Reads a command line against a table of options and prints the help, version and error texts
 * that go with it. Parse walks the arguments once from left to right and tries each as an operand,
 * then as "--", as --help or --version, as one of the Program's own options and last as a toolkit
 * option. It stops at the first thing that sets exitStatus, so a caller must look at that before
 * it uses the rest of the Parsed. Options are stored under the Program's spelling, which is what
 * has() and value() look for.
 */
#include "platform/system/CommandLine.h"

#include <strings.h>

#include <algorithm>

#ifndef ZARN_VERSION
#error "ZARN_VERSION is set by the build"
#endif

namespace zarn::cli {

namespace {

// The toolkit's own options, each with or without a value; read by the toolkit, which also
// takes them with two dashes.
constexpr std::string_view kToolkitWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                                  "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                                  "display", "geometry", "name", "title", "visual", "style",
                                                  "stylesheet"};
// These stand alone, while a name in the list above also uses up the argument after it; a name in
// the wrong list would make Parse misread what follows.
constexpr std::string_view kToolkitSwitches[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

bool sameName(const Option& o, std::string_view arg) {
    // Sizes are compared first because strncasecmp would otherwise accept a prefix, and because
    // string_view data need not end in a zero byte.
    if (o.ignoreCase) return o.name.size() == arg.size() && ::strncasecmp(o.name.data(), arg.data(), arg.size()) == 0;
    return o.name == arg;
}

// The toolkit's name of an option: "platform" for "-platform" or "--platform"; "" for none.
std::string_view toolkitName(std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '-') return {};
    // "-style" loses one character and "--style" two, so both are looked up as "style".
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    return arg;
}

template <size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

}  // namespace

std::string_view Version() { return ZARN_VERSION; }

bool Parsed::has(std::string_view option) const {
    return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == option; });
}

std::optional<std::string> Parsed::value(std::string_view option) const {
    std::optional<std::string> v;
    // Runs on to the end so that a later value replaces an earlier one: "--socket a --socket b"
    // gives "b". A switch that was given yields an empty string, not nullopt.
    for (const auto& o : options)
        if (o.first == option) v = o.second;
    return v;
}

void PrintHelp(const Program& p, std::FILE* out) {
    // Every string_view is printed with an explicit length, since it may not be zero-terminated.
    std::fprintf(out, "usage: %.*s %.*s\n", int(p.name.size()), p.name.data(), int(p.synopsis.size()),
                 p.synopsis.data());
    std::fprintf(out, "%.*s", int(p.summary.size()), p.summary.data());
    std::vector<std::pair<std::string, std::string_view>> rows;
    if (!p.operands.empty()) rows.emplace_back(std::string(p.operands), p.operandsHelp);
    for (const Option& o : p.options) {
        std::string left(o.name);
        if (!o.value.empty()) (left += ' ') += o.value;
        rows.emplace_back(std::move(left), o.help);
    }
    rows.emplace_back("--help", "show this help and exit");
    rows.emplace_back("--version", "show the version and exit");
    // The left column is as wide as its longest entry: beside "--socket PATH" (13 characters),
    // "--help" is padded by 7 spaces, and two more precede the help text.
    size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.first.size());
    std::fprintf(out, "\n");
    for (const auto& r : rows)
        std::fprintf(out, "  %-*s  %.*s\n", int(width), r.first.c_str(), int(r.second.size()), r.second.data());
    if (p.toolkitOptions)
        std::fprintf(out, "The window toolkit's own options (-platform NAME, -display NAME, -session ID, -style NAME, "
                          "-reverse, ...) are passed to it.\n");
    if (!p.more.empty()) std::fprintf(out, "\n%.*s", int(p.more.size()), p.more.data());
}

void PrintVersion(const Program& p, std::FILE* out) {
    const std::string_view v = Version();
    std::fprintf(out, "%.*s %.*s\n", int(p.name.size()), p.name.data(), int(v.size()), v.data());
}

int UsageError(const Program& p, std::string_view why, std::FILE* err) {
    const auto n = int(p.name.size());
    std::fprintf(err, "%.*s: %.*s\nusage: %.*s %.*s\nTry \"%.*s --help\" for more.\n", n, p.name.data(), int(why.size()),
                 why.data(), n, p.name.data(), int(p.synopsis.size()), p.synopsis.data(), n, p.name.data());
    return 2;
}

Parsed Parse(const Program& p, int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    Parsed r;
    // A usage error: the end of the program, or one line and the next argument.
    auto fail = [&](const std::string& why) {
        // The result tells the caller whether to stop: true after a usage error, false when the
        // argument is only passed over and exitStatus stays unset.
        if (p.ignoresUnknown) {
            std::fprintf(err, "%.*s: %s (ignored)\n", int(p.name.size()), p.name.data(), why.c_str());
            return false;
        }
        r.exitStatus = UsageError(p, why, err);
        return true;
    };
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        // A lone "-" counts as an operand, and so does everything after "--", including a second
        // "--".
        const bool looksLikeOption = !optionsEnd && arg.size() > 1 && arg[0] == '-';
        if (!looksLikeOption) {
            if (p.operands.empty()) {
                if (fail("unexpected argument \"" + std::string(arg) + "\"")) return r;
                continue;
            }
            r.operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        // Takes effect when the walk reaches it: in a strict program an unknown option further
        // left ends with status 2 first, and a "--help" standing where an option's value belongs
        // is taken as that value.
        if (arg == "--help") {
            PrintHelp(p, out);
            r.exitStatus = 0;
            return r;
        }
        if (arg == "--version") {
            PrintVersion(p, out);
            r.exitStatus = 0;
            return r;
        }
        const auto known = std::find_if(p.options.begin(), p.options.end(), [&](const Option& o) { return sameName(o, arg); });
        if (known != p.options.end()) {
            std::string value;
            if (!known->value.empty()) {
                if (i + 1 >= argc || !argv[i + 1]) {
                    if (fail("missing " + std::string(known->value) + " after " + std::string(arg))) return r;
                    continue;
                }
                // Takes the next argument as it is, even if it starts with a dash, and moves past
                // it so it isn't read again.
                value = argv[++i];
            }
            r.options.emplace_back(std::string(known->name), std::move(value));
            continue;
        }
        // Comes after the Program's own table, so a program that defines "-style" itself gets it.
        // Toolkit options leave no trace in the result; argv is unchanged for the toolkit to read.
        if (p.toolkitOptions) {
            const std::string_view name = toolkitName(arg);
            if (listed(kToolkitSwitches, name)) continue;
            if (listed(kToolkitWithValue, name)) {
                if (i + 1 >= argc || !argv[i + 1]) {
                    if (fail("missing value after " + std::string(arg))) return r;
                    continue;
                }
                // Skips the value too, or "-platform NAME" would leave NAME behind as an operand.
                ++i;
                continue;
            }
        }
        if (fail("unknown option " + std::string(arg))) return r;
    }
    return r;
}

}  // namespace zarn::cli
