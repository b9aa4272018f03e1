// The table of daemon sockets the framework reaches directly, with one DirectDaemonCom per path.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/OVAudio.h"

class DirectDaemonCom;

class DirectDaemonsCommunication {
public:
    // The process-wide instance for the system's path table.
    static DirectDaemonsCommunication* instance();
    // An instance for other paths (tests serve a daemon of their own).
    explicit DirectDaemonsCommunication(std::vector<std::string> paths);
    ~DirectDaemonsCommunication();

    [[nodiscard]] int NumberOfDevicesConnected();
    // Fills 64-bit device IDs, creates their objects and gives each its daemon's path. Returns the
    // number of IDs written.
    [[nodiscard]] int FillInDevicesConnected(UInt64* buffer, int sizeInBytes);

    // Closes every connection of the direct link, the devices' too (their threads are joined).
    void CloseConnections();

    // The one path of the system's table, mapped for this installation.
    static std::string DefaultDaemonPath();

private:
    struct Entry {
        std::unique_ptr<char[]> path;  // 256 bytes, NUL-padded; objects keep pointers into it
        std::unique_ptr<DirectDaemonCom> com;
    };
    std::vector<Entry> m_Entries;
};
