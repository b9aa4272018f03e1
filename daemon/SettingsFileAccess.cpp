// Settings files named by clients: credentials, permission checks, reading and atomic writing.
#include "daemon/SettingsFileAccess.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "daemon/DaemonPlatform.h"

namespace {

// "/a/b.plist" gives "/a" and "/b.plist" gives "/", since cutting at index 0 would leave nothing.
// A name without a slash gives an empty string, which stat() then fails on.
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

SettingsFileAccess::SettingsFileAccess(int senderPID, const std::vector<PeerCredentials>& peers) {
    if (senderPID < 0) {
        m_Known = m_Daemon = true;
        m_Uid = geteuid();
        m_Gid = getegid();
        return;
    }
    if (peers.empty()) return;
    // One socket that disagrees ends the constructor before any identity is stored, so m_Known
    // stays false and permits() refuses everything. Comparing with the first entry is enough to
    // prove that all agree.
    for (const PeerCredentials& p : peers)
        if (p.pid != senderPID || p.uid != peers[0].uid || p.gid != peers[0].gid) return;
    m_Known = true;
    m_Uid = peers[0].uid;
    m_Gid = peers[0].gid;
}

SettingsFileAccess::SettingsFileAccess(uid_t uid, gid_t gid) : m_Known(true), m_Uid(uid), m_Gid(gid) {}

std::vector<gid_t> SettingsFileAccess::groups() const {
    std::vector<gid_t> primary{m_Gid};
    passwd pw{};
    passwd* result = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(m_Uid, &pw, buf.data(), buf.size(), &result) != 0 || !result) return primary;
    int count = 64;
    std::vector<gid_t> list(static_cast<size_t>(count));
    // A list that is too short makes getgrouplist return -1 and store the number needed in count.
    // A user in 80 groups fails here with room for 64, the list grows to 80 and the second call
    // fills it.
    if (getgrouplist(pw.pw_name, m_Gid, list.data(), &count) < 0) {
        if (count <= 0 || count > 65536) return primary;
        list.resize(size_t(count));
        if (getgrouplist(pw.pw_name, m_Gid, list.data(), &count) < 0) return primary;
    }
    // The list was made 64 entries long and filled with zeros. For a user in 3 groups the other 61
    // must go, or inGroup() would take the client for a member of group 0 and ClientFileIdentity
    // would grant it that group.
    list.resize(size_t(count));
    return list;
}

bool SettingsFileAccess::inGroup(gid_t group) const {
    if (group == m_Gid) return true;
    for (gid_t g : groups())
        if (g == group) return true;
    return false;
}

// `want` is a mask of 4 (read), 2 (write), 1 (search), checked as the kernel would for the client.
bool SettingsFileAccess::permits(uid_t owner, gid_t group, mode_t mode, int want) const {
    // Must come before the test for user 0: m_Uid starts as 0, so an unknown client would
    // otherwise pass as root.
    if (!m_Known) return false;
    if (m_Uid == 0) return true;
    int bits;
    // Just one class of bits applies, the first that fits: an owner whose own bits deny access is
    // not helped by wider group or other bits. With mode 0640 a group member gets 4, so a want of
    // 4 passes and a want of 2 fails.
    if (owner == m_Uid)
        bits = int(mode >> 6) & 7;
    else if (inGroup(group))
        bits = int(mode >> 3) & 7;
    else
        bits = int(mode) & 7;
    return (bits & want) == want;
}

bool SettingsFileAccess::mayWrite(const std::string& path) const {
    if (!m_Known || path.empty() || path[0] != '/' || path.size() >= PATH_MAX) return false;
    const std::string parent = parentOf(path);
    struct stat dir {};
    if (stat(parent.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return false;
    if (!permits(dir.st_uid, dir.st_gid, dir.st_mode, 3)) return false;
    struct stat file {};
    // lstat looks at the link itself, so a link at the path is seen as not regular and refused. A
    // file that does not exist yet is accepted; other errors refuse.
    if (lstat(path.c_str(), &file) == 0) {
        if (!S_ISREG(file.st_mode)) return false;
        if (!permits(file.st_uid, file.st_gid, file.st_mode, 2)) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    return true;
}

SettingsFileAccess::ReadAccess SettingsFileAccess::readAccess(const std::string& path) const {
    if (!m_Known || path.empty() || path[0] != '/' || path.size() >= PATH_MAX) return ReadAccess::Refused;
    struct stat dir {};
    const std::string parent = parentOf(path);
    if (stat(parent.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || !permits(dir.st_uid, dir.st_gid, dir.st_mode, 1))
        return ReadAccess::Refused;
    struct stat file {};
    if (lstat(path.c_str(), &file) != 0) return errno == ENOENT ? ReadAccess::Missing : ReadAccess::Refused;
    if (!S_ISREG(file.st_mode)) return ReadAccess::Refused;
    return permits(file.st_uid, file.st_gid, file.st_mode, 4) ? ReadAccess::Permitted : ReadAccess::Refused;
}

// setfsuid, setfsgid and the raw setgroups call change the calling thread only (the C library's
// setgroups would change every thread of the daemon).
ClientFileIdentity::ClientFileIdentity(const SettingsFileAccess& access) {
    if (geteuid() != 0 || !access.known() || access.isDaemon() || access.uid() == 0) return;
    const int saved = getgroups(0, nullptr);
    if (saved < 0) {
        m_Ok = false;
        return;
    }
    m_SavedGroups.resize(size_t(saved));
    if (saved > 0 && getgroups(saved, m_SavedGroups.data()) != saved) {
        m_Ok = false;
        return;
    }
    const std::vector<gid_t> groups = access.groups();
    // Set before the first change, so the destructor puts the thread back even when a later step
    // here fails.
    m_Switched = true;
    if (syscall(SYS_setgroups, groups.size(), groups.data()) != 0) {
        m_Ok = false;
        return;
    }
    setfsgid(access.gid());
    setfsuid(access.uid());
    // Each call answers the previous value; asking with an impossible one reads the present one.
    m_Ok = uid_t(setfsuid(uid_t(-1))) == access.uid() && gid_t(setfsgid(gid_t(-1))) == access.gid();
}

// Must run on the thread that built the object, since the calls act on the calling thread alone.
// The effective IDs were not changed by the constructor, so they serve as the values to go back
// to.
ClientFileIdentity::~ClientFileIdentity() {
    if (!m_Switched) return;
    setfsuid(geteuid());
    setfsgid(getegid());
    if (syscall(SYS_setgroups, m_SavedGroups.size(), m_SavedGroups.data()) != 0)
        std::fprintf(stderr, "OrvaneDaemon WARN: could not restore the groups of a settings-file thread\n");
}

SettingsFileState ReadSettingsFile(const std::string& path, zarn::CFRef<CFMutableDictionaryRef>* out) {
    CFPropertyListRef plist = nullptr;
    switch (daemonplatform::ReadPlist(path, &plist, kCFPropertyListMutableContainers)) {
    case daemonplatform::PlistRead::Missing:
        return SettingsFileState::Missing;
    case daemonplatform::PlistRead::Unreadable:
    case daemonplatform::PlistRead::TooLarge:
        return SettingsFileState::Unreadable;
    case daemonplatform::PlistRead::NotParsable:
        return SettingsFileState::NotADictionary;
    case daemonplatform::PlistRead::Ok:
        break;
    }
    // Takes ownership before the type check, so the parsed list is released on both returns; the
    // caller gets a separate deep copy.
    zarn::CFRef<CFPropertyListRef> owner(plist);
    if (CFGetTypeID(plist) != CFDictionaryGetTypeID()) return SettingsFileState::NotADictionary;
    out->reset(static_cast<CFMutableDictionaryRef>(
        const_cast<void*>(CFPropertyListCreateDeepCopy(nullptr, plist, kCFPropertyListMutableContainers))));
    return SettingsFileState::Dictionary;
}

bool WriteSettingsFile(const std::string& path, CFDictionaryRef dict, const SettingsFileAccess& access,
                       int* errorCode) {
    daemonplatform::FileOwner owner{access.uid(), access.gid()};
    // Without root the file cannot be given to another user, so a null owner is passed; the same
    // goes for the daemon's own requests and unknown clients.
    const bool giveAway = geteuid() == 0 && access.known() && !access.isDaemon();
    std::string error;
    int code = 0;
    if (daemonplatform::WritePlistAtomically(path, dict, &error, &code, giveAway ? &owner : nullptr)) return true;
    if (errorCode) *errorCode = code;
    return false;
}

bool PropertyListToXML(CFPropertyListRef plist, std::string* xml) {
    zarn::CFRef<CFDataRef> data(daemonplatform::CreateXMLData(plist));
    if (!data) return false;
    xml->assign(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())), size_t(CFDataGetLength(data.get())));
    return true;
}
