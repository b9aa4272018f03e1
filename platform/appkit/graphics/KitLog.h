// The kit's own log lines (platform messages such as a draw outside a view's drawRect).
#pragma once

#include <string_view>

namespace zarn::kit {

// One line on the process log.
void kitLog(std::string_view text);
// Logs `text` the first time `key` is seen in this process, nothing afterwards.
void kitLogOnce(std::string_view key, std::string_view text);

}  // namespace zarn::kit
