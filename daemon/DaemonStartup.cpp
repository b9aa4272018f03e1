// Daemon start-up, run loop and system events.
#include "daemon/DaemonStartup.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "daemon/DaemonLog.h"
#include "daemon/DaemonPlatform.h"
#include "daemon/ServerBiDirLocalSocketConnection.h"
#include "daemon/orvnDriverPlugInServer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/CommandLine.h"

namespace {
const zarn::cli::Program kProgram{
    "hubrunner",
    "[-logging]",
    "The daemon of the four-channel USB audio interface: it owns the attached units and serves their\n"
    "controls to the system's applications on the local socket /var/run/com.zarn.hubrunner/Socket.\n"
    "Its service manager starts it (hubrunner.service); it runs until SIGTERM.\n",
    {{"-logging", "", "print the daemon's diagnostic lines on standard output"}},
    {},
    {},
    false,
    "environment:\n"
    "  BVLINK_LOGGING  set to any value: as -logging\n"
    "  ZARN_ROOT       every fixed path of the system under this folder (tests, a daemon of one's own)\n",
    // A service ends with 0 or 1 alone: an argument it does not know is named and passed over.
    true};
constexpr const char* kSocketPath = "/var/run/com.zarn.hubrunner/Socket";
// Set by SIGTERM; polled by the wait for a console user, which runs before the run loop.
volatile sig_atomic_t g_StopRequested = 0;
// The server this process started, for the system's event callbacks, which carry no pointer of
// their own: set before any of them is installed, and kept (the server lives as long as the
// process).
std::atomic<orvnDriverPlugInServer*> g_Server{nullptr};
}  // namespace

const char* const kKeepaliveMarkerFiles[4] = {"/unloadusbOrvaneDaemonTemp", "/unloadsorvithIOUSBDaemonTemp",
                                              "/unloadSorvDaemonTemp", "unloadOrvanePopupTemp"};

void sigTermReceived(int) {
    g_StopRequested = 1;
    // Async-signal-safe: only writes to the loop's wake descriptor.
    zarn::RunLoop::main().stopFromSignal();
}

void RemoveTemporaryDaemonKeepaliveFiles() {
    for (const char* f : kKeepaliveMarkerFiles) unlink(daemonplatform::MapPath(f).c_str());
}

CFStringRef CopyCurrentConsoleUsername() {
    const std::string user = daemonplatform::ConsoleUser();
    return user.empty() ? nullptr : zarn::cf::MakeString(user);
}

bool ConsoleUserIsLoggedIn() {
    zarn::CFRef<CFStringRef> user(CopyCurrentConsoleUsername());
    return static_cast<bool>(user);
}

void s_LoginNotificationCallBack(CFStringRef user, UInt32 uid, UInt32 gid) {
    if (auto* s = g_Server.load()) s->LoginNotificationCallBack(user, uid, gid);
}

void s_LogoutNotificationCallBack() {
    if (auto* s = g_Server.load()) s->LogoutNotificationCallBack();
}

int InstallLoginLogoutNotifiers(CFStringRef, LoginCallback login, LogoutCallback logout) {
    if (!login || !logout) return -1;
    const bool ok = daemonplatform::InstallLoginLogout(
        [login](const std::string& user, UInt32 uid, UInt32 gid) {
            zarn::CFRef<CFStringRef> name(zarn::cf::MakeString(user));
            login(name.get(), uid, gid);
        },
        [logout] { logout(); });
    return ok ? 0 : -2;
}

static void powerManagmentCallback(daemonplatform::PowerEvent event) {
    orvnDriverPlugInServer* server = g_Server.load();
    switch (event) {
    case daemonplatform::PowerEvent::CanSleep:
        break;  // sleep is always allowed
    case daemonplatform::PowerEvent::WillSleep:
        ORV_DEBUG("OrvaneDaemon: powerManagmentCallback kIOMessageSystemWillSleep\n");
        if (server) server->SystemSleep();
        break;
    case daemonplatform::PowerEvent::HasPoweredOn:
        ORV_DEBUG("OrvaneDaemon: powerManagmentCallback kIOMessageSystemHasPoweredOn\n");
        if (server) server->SystemWake();
        break;
    case daemonplatform::PowerEvent::WillRestart:
        ORV_DEBUG("OrvaneDaemon: powerManagmentCallback kIOMessageSystemWillRestart\n");
        if (server) server->SystemRestart();
        break;
    case daemonplatform::PowerEvent::WillPowerOff:
        ORV_DEBUG("OrvaneDaemon: powerManagmentCallback kIOMessageSystemWillPowerOff\n");
        if (server) server->ShutDown();
        break;
    }
}

// Why this process cannot run the daemon, in one line that also says how to run it; empty when it
// can. Every folder the daemon writes in is checked before anything starts (its socket's, its
// lock's, its settings files'), so that a user who may not run it is told so once, plainly,
// rather than by the failures of each step.
static std::string WhyTheDaemonCannotRun(const char* program) {
    const std::string files[] = {daemonplatform::MapPath(kSocketPath),
                                 daemonplatform::MapPath(daemonplatform::kInstanceLockPath),
                                 daemonplatform::MapPath(orvnDriverPlugInServer::kAutoLaunchFile)};
    for (const std::string& file : files) {
        std::string folder;
        const int err = daemonplatform::FolderWriteError(std::filesystem::path(file).parent_path().string(), &folder);
        if (err == 0) continue;
        const std::string why = folder + " (" + strerror(err) + ")";
        if (geteuid() == 0) {
            const char* root = getenv("ZARN_ROOT");
            return "hubrunner: cannot write in " + why +
                   (root && *root ? "; ZARN_ROOT must name a folder the daemon may write in" : "");
        }
        const passwd* pw = getpwuid(geteuid());
        const std::string user = pw && pw->pw_name ? pw->pw_name : "uid " + std::to_string(geteuid());
        return "hubrunner: user " + user + " may not write in " + why +
               "; the daemon runs as root: sudo systemctl start hubrunner (installed) or sudo " + program +
               "; to try it as " + user + ", give it a folder of its own: ZARN_ROOT=$(mktemp -d) " + program;
    }
    return {};
}

bool orvnDriverPlugInServer::initialize(const char* socketPath, volatile const int* stopRequested) {
    m_AutoLaunch = AutoLaunchBrevantDefault();
    // A daemon killed mid-write leaves its temporary files behind; this one is the only writer now.
    daemonplatform::RemoveStaleTemporaryFiles(settingsFilePath());
    daemonplatform::RemoveStaleTemporaryFiles(autoLaunchFilePath());
    // The stored choices are served from the start, not the defaults until a unit arrives (a set
    // equal to a default would otherwise not be stored).
    RecallServerSettings();
    g_Server = this;
    if (m_HasName) {
        zarn::CFRef<CFStringRef> name(zarn::cf::MakeString(m_Name));
        if (InstallLoginLogoutNotifiers(name.get(), s_LoginNotificationCallBack, s_LogoutNotificationCallBack) != 0)
            ORV_DEBUG("OrvaneDaemon WARN: Trouble installing Login/out notifiers\n");
    }
    // Wait for a console user. The main loop runs meanwhile, so login events are seen; a stop
    // request ends the wait (a SIGTERM here must not be lost).
    while (!ConsoleUserIsLoggedIn()) {
        if (stopRequested && *stopRequested) return true;
        zarn::RunLoop::main().runFor(std::chrono::milliseconds(5));
    }
    s_LoginNotificationCallBack(nullptr, 0, 0);
    if (!configureDeviceMatching()) std::printf("OrvaneDaemon WARN: no unit will be found (device matching not set up)\n");
    if (ServerBiDirLocalSocketConnection::StartUpLocalSocketServer(daemonplatform::MapPath(socketPath).c_str(), this) !=
        0) {
        printf("FATAL ERROR STARTING SERVER ..EXITING DAEMON !!!!\n");
        return false;
    }
    return true;
}

int hubrunnerMain(int argc, char** argv) {
    // Before anything is started: --help and --version only print. An argument it does not know
    // is named on standard error and passed over.
    if (const auto status = zarn::cli::Parse(kProgram, argc, argv).exitStatus) return *status;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // The loop exists before the handler, so a SIGTERM at any point has something to stop.
    zarn::RunLoop& loop = zarn::RunLoop::main();
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = sigTermReceived;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);

    bool logging = getenv("BVLINK_LOGGING") != nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-logging") == 0) logging = true;
    }
    if (logging) AudioPrintEnableDEBUGPRINTF(true);

    if (!daemonplatform::RaiseOpenFileLimit()) ORV_DEBUG("OrvaneDaemon WARN: cannot raise the open-file limit\n");
    // Tests shorten the wait for a registration rather than sit through it.
    if (const char* ms = getenv("ZARN_REGISTRATION_TIMEOUT_MS")) {
        const long value = strtol(ms, nullptr, 10);
        if (value > 0) ServerBiDirLocalSocketConnection::SetRegistrationTimeLimit(std::chrono::milliseconds(value));
    }

    orvnDriverPlugInServer::PrintCurrentTime();
    ORV_DEBUG("OrvaneDaemon: \tBVLINK_STRESS\n");
    ORV_DEBUG("OrvaneDaemon: \t\tWhen defined will remove sleeps and load the device maximally\n");
    ORV_DEBUG("OrvaneDaemon: \n");

    if (const std::string why = WhyTheDaemonCannotRun(argv[0]); !why.empty()) {
        fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    // A second daemon would delete the first one's socket folder and take over its path, its
    // units and its files: only one runs.
    if (daemonplatform::AcquireSingleInstanceLock() == daemonplatform::InstanceLock::HeldByOther) {
        printf("hubrunner: another hubrunner is already running...exiting\n");
        return 1;
    }
    orvnDriverPlugInServer* server = GetPlugInServer();
    if (!server) {
        printf("Daemon failed to create server...fatal error\n");
        return 1;
    }
    g_Server = server;
    if (!daemonplatform::RegisterForSystemPower(powerManagmentCallback))
        ORV_DEBUG("OrvaneDaemon: Orvane Daemon ERROR registering for sleep/wake\n");

    if (!server->initialize(kSocketPath, &g_StopRequested)) {
        daemonplatform::DeregisterForSystemPower();
        daemonplatform::RemoveLoginLogout();
        return 1;
    }
    if (!g_StopRequested) {
        RemoveTemporaryDaemonKeepaliveFiles();
        loop.run();
    }
    ORV_DEBUG("OrvaneDaemon: EXIT RUNLOOP\n");
    daemonplatform::DeregisterForSystemPower();
    daemonplatform::RemoveLoginLogout();
    ORV_DEBUG("OrvaneDaemon: call shtudown\n");
    server->ShutDown();
    ORV_DEBUG("OrvaneDaemon: Sigterm shutdown complete\n");
    return 0;
}
