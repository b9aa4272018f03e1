// Records every line logged while it exists (tests): the applications' fixed messages are checked
// against what Log wrote, not against standard error.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::kit {

// Any thread may log while a capture exists; several captures may exist at once, each sees every
// line. Lines still reach standard error unless `quiet`.
class LogCapture {
public:
    explicit LogCapture(bool quiet = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts logged so far (without the time and process prefix, without trailing line breaks).
    std::vector<std::string> lines() const;
    // Lines that contain `part`.
    size_t count(std::string_view part) const;
    bool contains(std::string_view part) const { return count(part) > 0; }
    void clear();

    bool quiet() const { return m_quiet; }
    void record(std::string_view text);  // called by Log

private:
    const bool m_quiet;
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

}  // namespace zarn::kit
