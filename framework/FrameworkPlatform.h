// What the framework asks of the platform: the process's bundle identifier, the path mapping and
// the caution notice shown when the number of ports changes.
#pragma once

#include <string>

// The process's bundle identifier; empty when it has none.
std::string FrameworkBundleIdentifier();
// A fixed system path mapped for this installation (ZARN_ROOT in tests).
std::string FrameworkMapPath(const std::string& systemPath);
// The caution notice "Please reboot", shown through the platform's notices without waiting for
// the user; its outcome changes nothing.
void ShowRebootCautionNotice();
