// Who may control the units: the rule, the peer's credentials, the group lookup.
#include "daemon/ClientAccess.h"

#include <grp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

// Returns false before writing anything to *out, so a failed call leaves the caller's identity as
// it was. Once the user is known the answer is true even if the group list can't be read; groups
// is then empty and Judge() can still match on uid and gid.
bool ReadClientIdentity(int fd, ClientIdentity* out) {
    if (!out) return false;
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return false;
    out->pid = cred.pid;
    out->uid = cred.uid;
    out->gid = cred.gid;
    out->groups.clear();
    // The peer's supplementary groups; the first call tells how many when the guess is short.
    std::vector<gid_t> groups(32);
    for (int attempt = 0; attempt < 2; ++attempt) {
        socklen_t bytes = socklen_t(groups.size() * sizeof(gid_t));
        if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            // Cuts the 32-entry guess down to what was written: 12 bytes become 3 entries. Left
            // in, the zero-filled tail would read as membership of group 0.
            groups.resize(bytes / sizeof(gid_t));
            out->groups = std::move(groups);
            break;
        }
        // On ERANGE the kernel has put the needed length into bytes, so 40 groups give 160 bytes
        // and the second attempt runs with 40 entries. Any other error, or a list above 65536
        // entries, ends with no groups.
        if (errno != ERANGE || bytes / sizeof(gid_t) > 65536) break;
        groups.resize(bytes / sizeof(gid_t));
    }
    return true;
}

// The first match wins, so a console user who is also in the control group is granted as
// ConsoleUser. An unset consoleUser or controlGroup matches nobody.
ClientAccess::Grant ClientAccess::Judge(const ClientIdentity& client, const Facts& facts) {
    if (client.uid == 0) return Grant::Root;
    if (client.uid == facts.daemonUser) return Grant::DaemonUser;
    if (facts.consoleUser && client.uid == *facts.consoleUser) return Grant::ConsoleUser;
    if (facts.controlGroup) {
        const gid_t g = *facts.controlGroup;
        if (client.gid == g || std::find(client.groups.begin(), client.groups.end(), g) != client.groups.end())
            return Grant::GroupMember;
    }
    return Grant::Refused;
}

std::optional<gid_t> ClientAccess::LookUpGroup(const char* name) {
    if (!name || !*name) return std::nullopt;
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(4096);
    for (;;) {
        const int err = getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found);
        // The buffer grows 4096, 16384, 65536, 262144, 1048576. An entry that doesn't fit in the
        // last size is answered like a missing group.
        if (err == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (err != 0 || !found) return std::nullopt;
        return found->gr_gid;
    }
}

bool RefusalReporter::shouldReport(uid_t user) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Last.find(user);
    // A suppressed refusal leaves the stored time alone. Refreshing it here would keep a client
    // that retries every few seconds silent for good, instead of reported once per interval.
    if (it != m_Last.end() && now - it->second < kInterval) return false;
    m_Last[user] = now;
    return true;
}
