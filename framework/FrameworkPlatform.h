// What the framework asks of the platform: the process's bundle identifier, the path mapping and
// the caution notice shown when the number of ports changes.
#pragma once

#include <functional>
#include <string>

// The process's bundle identifier; empty when it has none.
std::string FrameworkBundleIdentifier();
// A fixed system path mapped for this installation (ZARN_ROOT in tests).
std::string FrameworkMapPath(const std::string& systemPath);

// The notice "Please reboot": shown without waiting for the user; its outcome changes nothing.
struct CautionNotice {
    std::string iconURL;
    std::string header;
    std::string message;
};
void ShowRebootCautionNotice();
// Replaces how notices are shown (tests record them); an empty function restores the default.
void SetCautionNoticePresenter(std::function<void(const CautionNotice&)> presenter);
