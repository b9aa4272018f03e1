/*
 * Keeps one DirectDaemonCom per socket path and presents them as a single list of devices: counts
 * are added up, and each daemon's IDs are written behind those of the one before it. Filling the
 * list also creates an object for each ID and gives it the path of the daemon that reported it.
 * Closing goes through the same entries first and then through the registered direct-link objects.
 */
#include "framework/DirectDaemonsCommunication.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/DirectDaemonCom.h"
#include "framework/FrameworkPlatform.h"
#include "framework/OVDirectComObject.h"

namespace {
constexpr size_t kPathEntryBytes = 256;
}

DirectDaemonsCommunication* DirectDaemonsCommunication::instance() {
    // Lives for the process: direct-link objects keep pointers into its path table. Its
    // connections (and their threads) are closed at exit.
    static DirectDaemonsCommunication* s = [] {
        auto* d = new DirectDaemonsCommunication({DefaultDaemonPath()});
        std::atexit([] { instance()->CloseConnections(); });
        return d;
    }();
    return s;
}

void DirectDaemonsCommunication::CloseConnections() {
    for (Entry& e : m_Entries) e.com->CloseConnection();
    for (UInt64 id : OVAudioObject::RegisteredIDs())
        if (OVAudioObject::isDirectComObject(id))
            if (auto* direct = dynamic_cast<OVDirectComObject*>(OVAudioObject::objectForID(id, false).get()))
                direct->CloseLink();
}

std::string DirectDaemonsCommunication::DefaultDaemonPath() {
    return FrameworkMapPath("/var/run/com.zarn.usbOrvaneDaemon/Socket");
}

DirectDaemonsCommunication::DirectDaemonsCommunication(std::vector<std::string> paths) {
    for (const std::string& p : paths) {
        Entry e;
        e.path = std::make_unique<char[]>(kPathEntryBytes);
        std::memset(e.path.get(), 0, kPathEntryBytes);
        // At most 255 bytes are copied into the zeroed array, so a longer path is cut but still
        // ends in NUL.
        std::strncpy(e.path.get(), p.c_str(), kPathEntryBytes - 1);
        e.com = std::make_unique<DirectDaemonCom>(e.path.get());
        // Moving the entry moves only its pointers; the path bytes stay where they are, so the
        // address given to DirectDaemonCom holds while the vector grows.
        m_Entries.push_back(std::move(e));
    }
}

DirectDaemonsCommunication::~DirectDaemonsCommunication() = default;

int DirectDaemonsCommunication::NumberOfDevicesConnected() {
    int n = 0;
    for (Entry& e : m_Entries) n += e.com->NumberOfDevicesConnected();
    return n;
}

int DirectDaemonsCommunication::FillInDevicesConnected(UInt64* buffer, int sizeInBytes) {
    if (!buffer || sizeInBytes < 8) return 0;
    // Only whole 8-byte slots count: 20 bytes leave room for 2 IDs.
    const int room = sizeInBytes / 8;
    int filled = 0;
    for (Entry& e : m_Entries) {
        if (filled >= room) {
            std::printf("Error couldn't fit all devices in array of size nSize\n");
            break;
        }
        // With room for 4 and 1 filled, the next daemon gets buffer + 1 and 24 bytes.
        const int n = e.com->FillInDevicesConnected(buffer + filled, UInt32((room - filled) * 8));
        // Only the IDs the daemon returned: the zero-filled rest is no device.
        for (int i = 0; i < n; ++i) {
            OVAudioObject::Ref object = OVAudioObject::DirectComObjectID(buffer[filled + i]);
            if (auto* direct = dynamic_cast<OVDirectComObject*>(object.get())) direct->SetPath(e.path.get());
        }
        filled += n;
    }
    return filled;
}
