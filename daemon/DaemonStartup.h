// The daemon process: start-up order, SIGTERM, power and console-user events, the run loop and
// the single shut-down.
#pragma once

#include <string>

#include "platform/cf/CF.h"

// The whole daemon: returns the exit status (0 after a stop, 1 when the server or its socket
// cannot be had). Install the server factory (SetPlugInServerFactory) first.
[[nodiscard]] int hubrunnerMain(int argc, char** argv);

void sigTermReceived(int);
// Removes the keep-alive marker files; a missing one is no error.
void RemoveTemporaryDaemonKeepaliveFiles();
// New string (caller releases) naming the console user, or null when nobody is logged in.
CFStringRef CopyCurrentConsoleUsername();
[[nodiscard]] bool ConsoleUserIsLoggedIn();
typedef void (*LoginCallback)(CFStringRef user, UInt32 uid, UInt32 gid);
typedef void (*LogoutCallback)();
// 0, or -1 when a callback is null, -2 when the notifications cannot be had.
[[nodiscard]] int InstallLoginLogoutNotifiers(CFStringRef name, LoginCallback login, LogoutCallback logout);
void s_LoginNotificationCallBack(CFStringRef user, UInt32 uid, UInt32 gid);
void s_LogoutNotificationCallBack();

// The marker files, as the system names them.
extern const char* const kKeepaliveMarkerFiles[4];
