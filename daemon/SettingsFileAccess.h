// Settings files named by clients: whose credentials a request carries, what that client may read
// and write, and reading and writing the files themselves.
#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

#include "platform/cf/CF.h"

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The credentials of the client that sent a request, from its socket (SO_PEERCRED). A request of
// the daemon itself (sender -1) may use any path the daemon may.
class SettingsFileAccess {
public:
    // `peers`: the socket credentials of every registered client that claims to be `senderPID`.
    // They are trusted only when there is at least one, each socket's peer really is that process,
    // and all agree on the user.
    SettingsFileAccess(int senderPID, const std::vector<PeerCredentials>& peers);
    // Uid and gid given directly (tests).
    SettingsFileAccess(uid_t uid, gid_t gid);

    [[nodiscard]] bool known() const { return m_Known; }
    [[nodiscard]] bool isDaemon() const { return m_Daemon; }
    uid_t uid() const { return m_Uid; }
    gid_t gid() const { return m_Gid; }

    // An absolute path whose folder the client may write into and, when a file is there, a
    // regular file (not a link) that the client may write.
    [[nodiscard]] bool mayWrite(const std::string& path) const;
    // A regular file (not a link) that the client may read.
    [[nodiscard]] bool mayRead(const std::string& path) const { return readAccess(path) == ReadAccess::Permitted; }
    // The same, telling a file that is not there (in a folder the client may search, so that
    // nothing is told of folders closed to it) from one it may not read.
    enum class ReadAccess { Permitted, Missing, Refused };
    [[nodiscard]] ReadAccess readAccess(const std::string& path) const;

    // The client's groups: its primary group and those its user belongs to.
    std::vector<gid_t> groups() const;

private:
    [[nodiscard]] bool permits(uid_t owner, gid_t group, mode_t mode, int want) const;
    [[nodiscard]] bool inGroup(gid_t group) const;

    bool m_Known = false;
    bool m_Daemon = false;
    uid_t m_Uid = 0;
    gid_t m_Gid = 0;
};

// While it lives, this thread reaches files as the client (file-system user, group and groups),
// when the daemon runs as root for a client that is not: the kernel then checks every step of
// the read or write itself, so a folder swapped for a link after the path checks above cannot
// send the daemon's write elsewhere. Nothing changes otherwise. Only the calling thread is
// affected, and everything is put back at the end.
class ClientFileIdentity {
public:
    explicit ClientFileIdentity(const SettingsFileAccess& access);
    ~ClientFileIdentity();
    ClientFileIdentity(const ClientFileIdentity&) = delete;
    ClientFileIdentity& operator=(const ClientFileIdentity&) = delete;
    // False when the identity could not be taken: the caller must not touch the file.
    [[nodiscard]] bool ok() const { return m_Ok; }

private:
    bool m_Switched = false;
    bool m_Ok = true;
    std::vector<gid_t> m_SavedGroups;
};

enum class SettingsFileState { Missing, Dictionary, NotADictionary, Unreadable };
// Reads a settings file. *out (a mutable copy) is set only for Dictionary.
SettingsFileState ReadSettingsFile(const std::string& path, zarn::CFRef<CFMutableDictionaryRef>* out);
// Writes the dictionary atomically, owned by the client when the daemon runs as root; mode 0640,
// or an existing file's without other users' bits. False (the old file intact, *errorCode the
// errno) on failure.
[[nodiscard]] bool WriteSettingsFile(const std::string& path, CFDictionaryRef dict, const SettingsFileAccess& access,
                       int* errorCode);
// The XML text of a property list.
[[nodiscard]] bool PropertyListToXML(CFPropertyListRef plist, std::string* xml);
