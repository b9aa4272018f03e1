#include "framework/FrameworkPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_PresenterLock;
std::function<void(const CautionNotice&)>& presenter() {
    static auto* p = new std::function<void(const CautionNotice&)>;
    return *p;
}

}  // namespace

std::string FrameworkBundleIdentifier() {
    const char* id = std::getenv("ZARN_BUNDLE_ID");
    return id ? id : "";
}

std::string FrameworkMapPath(const std::string& systemPath) {
    const char* root = std::getenv("ZARN_ROOT");
    if (root && *root) return std::string(root) + systemPath;
    return systemPath;
}

void ShowRebootCautionNotice() {
    const CautionNotice notice{
        "file:///Library/Audio/Plug-Ins/HAL/Orvane/Sorvith Systems/SorvithPlugin.bundle/Contents/Resources/orvane_logo.png",
        "Please reboot", "Please reboot the Mac after changing the number of ports used."};
    std::function<void(const CautionNotice&)> show;
    {
        std::lock_guard lock(g_PresenterLock);
        show = presenter();
    }
    if (show) {
        show(notice);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", notice.header.c_str(), notice.message.c_str());
}

void SetCautionNoticePresenter(std::function<void(const CautionNotice&)> p) {
    std::lock_guard lock(g_PresenterLock);
    presenter() = std::move(p);
}
