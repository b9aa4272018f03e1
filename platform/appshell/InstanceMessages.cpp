// InstanceMessageReader of InstanceMessages.h.
#include "platform/appshell/InstanceMessages.h"

namespace zarn::kit {

// Bytes without a newline wait in m_partial for the next call: "open /a" and then "b\n" gives the
// one line "open /ab".
bool InstanceMessageReader::feed(std::string_view bytes, std::vector<std::string>& lines) {
    if (m_bad) return false;
    for (const char c : bytes) {
        if (c == '\0') {
            m_bad = true;
            return false;
        }
        if (c == '\n') {
            if (!m_partial.empty() && m_partial.back() == '\r') m_partial.pop_back();
            lines.push_back(std::move(m_partial));
            m_partial.clear();
            continue;
        }
        // Tested before appending, so a line of exactly kMaximumLine bytes passes; a "\r" counts
        // towards it.
        if (m_partial.size() >= kMaximumLine) {
            m_bad = true;
            return false;
        }
        m_partial += c;
    }
    return true;
}

}  // namespace zarn::kit
