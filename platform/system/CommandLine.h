// A program's command line, read the same way by every program of the system: "--help" prints
// the usage and what the program does on standard output, "--version" its name and version, and
// both end the program with status 0 before it starts anything; an option it does not know, a
// missing value or an argument it takes none of prints the usage on standard error and ends it
// with status 2 (or, for a program that ignores them, is named on standard error and passed over).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn::cli {

struct Option {
    std::string_view name;   // as typed: "-logging", "--socket"
    std::string_view value;  // the value's name in the help ("PATH"); empty for a switch
    std::string_view help;   // one line
    bool ignoreCase = false;
};

struct Program {
    std::string_view name;      // "hubrunner"
    std::string_view synopsis;  // the usage line after the name: "[-logging]"
    std::string_view summary;   // what the program does: lines, each ending in "\n"
    std::vector<Option> options{};
    // The plain arguments it takes, as the help names them ("[FILE...]"); empty: none.
    std::string_view operands{};
    std::string_view operandsHelp{};
    // The window toolkit's own options (-platform NAME, -display NAME, -session ID, ...) are
    // let through, for the toolkit to read.
    bool toolkitOptions = false;
    // Printed after the options (environment, files): lines, each ending in "\n".
    std::string_view more{};
    // An argument the program cannot use is named on standard error and passed over instead of
    // ending the program: for a service, which ends only with its own statuses.
    bool ignoresUnknown = false;
};

// The system's version, which every program reports.
std::string_view Version();

struct Parsed {
    // Set: the program ends now with this status (0 after --help or --version, 2 after a usage
    // error, unless the program ignores those); what it had to say is printed.
    std::optional<int> exitStatus;
    // The options given, in order, by their names in the Program (a value or "").
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;

    bool has(std::string_view option) const;
    // The last value given to `option`.
    std::optional<std::string> value(std::string_view option) const;
};

// Reads argv[1...]. "--" ends the options: what follows is taken as operands.
Parsed Parse(const Program& program, int argc, const char* const* argv, std::FILE* out = stdout,
             std::FILE* err = stderr);

// The pieces Parse prints, for programs that read their arguments themselves.
void PrintHelp(const Program& program, std::FILE* out = stdout);
void PrintVersion(const Program& program, std::FILE* out = stdout);
// "<name>: <why>", the usage line and where to find more, on `err`; returns 2.
int UsageError(const Program& program, std::string_view why, std::FILE* err = stderr);

}  // namespace zarn::cli
