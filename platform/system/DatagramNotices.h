// Notices between the processes of one user: the folder "<runtime folder>/com.zarn.notify/" (0700)
// where each listening process binds a datagram socket "<pid>-<random>.sock", and a post that sends
// the notice's name to every socket there, the poster's own included. The applications' kit speaks
// it through its distributed notification center; the audio hardware layer speaks it directly.
#pragma once

#include "platform/base/UniqueFd.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::notices {

inline constexpr size_t kMaxNameBytes = 255;
// Longest socket path the system accepts.
inline constexpr size_t kMaxSocketPath = 107;

// One line per problem met (no trailing newline); may be empty.
using LogFn = std::function<void(const std::string& line)>;

// The folder, made private when missing; nullopt with a one-line reason when it cannot be used.
std::optional<std::string> Folder(std::string* error = nullptr);

// A received datagram as a notice name: 1-255 bytes of UTF-8 text without a NUL; else nullopt.
std::optional<std::string> Parse(const void* bytes, size_t length);

// A bound socket of this process. Its path is unlinked by Unbind and at exit.
struct Socket {
    UniqueFd fd;
    std::string path;
};
// Binds a non-blocking datagram socket in the folder; nullopt with a one-line reason.
std::optional<Socket> Bind(std::string* error);
void Unbind(Socket& socket);

// Reads every datagram waiting on a bound socket: `onNotice` for each valid name, in arrival
// order; a malformed one is told to `log` and dropped. Returns when nothing more is waiting, or
// at once when `onNotice` answers false (it closed the socket, say).
void ReadAll(int fd, const std::function<bool(const std::string&)>& onNotice, const LogFn& log);

enum class PostStatus {
    Ok,        // sent to every listening process that could take it
    BadName,   // empty, longer than 255 bytes, not UTF-8, or holding a NUL
    NoFolder,  // the runtime or notice folder is missing, foreign or open to others
};
// Any thread. Sends `name` to every socket in the folder without waiting: a socket whose process
// is gone is unlinked, a full one is skipped; each problem is told to `log`.
PostStatus Post(std::string_view name, const LogFn& log);

}  // namespace zarn::notices
