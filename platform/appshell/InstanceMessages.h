// The lines a later start sends to the running instance of an application: "open <path>\n" for
// each file it was asked to open, then "activate\n".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarn::kit {

// Collects the bytes of one connection and hands out its complete lines. Untrusted input: a line
// longer than kMaximumLine or one holding a NUL makes the connection bad, and it is dropped.
class InstanceMessageReader {
public:
    // "open " and a path of up to PATH_MAX bytes.
    static constexpr size_t kMaximumLine = 5 + 4096;

    // Appends `bytes`; every complete line (without its "\n", a "\r" before it dropped) goes to
    // `lines`. False once the connection is bad (then it stays bad and nothing more is read).
    bool feed(std::string_view bytes, std::vector<std::string>& lines);
    bool isBad() const { return m_bad; }

private:
    std::string m_partial;
    bool m_bad = false;
};

}  // namespace zarn::kit
