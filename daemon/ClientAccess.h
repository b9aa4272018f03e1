// Who may control the units through the daemon: root, the daemon's own user, the user of the
// console (the active session of the seat the daemon follows), and members of the system group
// "zarn". A client's user and groups are the kernel's record of its socket's peer; they are
// checked when it registers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// The credentials of a socket's peer as the kernel took them when it connected.
struct ClientIdentity {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups
};

// Reads them from a connected local socket (SO_PEERCRED, SO_PEERGROUPS); false when the kernel
// gives no user (the groups may then be missing too: only the user and primary group count).
[[nodiscard]] bool ReadClientIdentity(int fd, ClientIdentity* out);

class ClientAccess {
public:
    static constexpr const char* kGroupName = "zarn";

    // What the rule depends on besides the client.
    struct Facts {
        uid_t daemonUser = 0;
        std::optional<uid_t> consoleUser;   // nobody known: none
        std::optional<gid_t> controlGroup;  // no such group on this machine: none
    };
    enum class Grant { Root, DaemonUser, ConsoleUser, GroupMember, Refused };
    [[nodiscard]] static Grant Judge(const ClientIdentity& client, const Facts& facts);

    // The ID of the group of that name; none when there is no such group.
    [[nodiscard]] static std::optional<gid_t> LookUpGroup(const char* name);
};

// Reports refusals at most once a minute for each user, so that a client that keeps trying cannot
// fill the log. Any thread.
class RefusalReporter {
public:
    // True when a refusal of this user is to be reported now.
    [[nodiscard]] bool shouldReport(uid_t user);

private:
    static constexpr std::chrono::seconds kInterval{60};
    std::mutex m_Mutex;
    std::map<uid_t, std::chrono::steady_clock::time_point> m_Last;
};
