/*
 * Passes bundle identifier and path questions on to the platform layer, and puts up the reboot
 * notice through Core Foundation.
 */
#include "framework/FrameworkPlatform.h"

#include "platform/cf/CF.h"
#include "platform/system/Alerts.h"
#include "platform/system/BundleIdentifier.h"
#include "platform/system/Paths.h"

#include <cstdio>

std::string FrameworkBundleIdentifier() { return zarn::bundle::Identifier(); }

std::string FrameworkMapPath(const std::string& systemPath) { return zarn::paths::Map(systemPath); }

void ShowRebootCautionNotice() {
    zarn::CFRef<CFURLRef> icon(CFURLCreateWithFileSystemPath(
        nullptr,
        CFSTR("/Library/Audio/Plug-Ins/HAL/Orvane/Sorvith Systems/SorvithPlugin.bundle/Contents/Resources/orvane_logo.png"),
        kCFURLPOSIXPathStyle, false));
    // The first 0 is the timeout, so the notice stays up until the user dismisses it. A nonzero
    // result means it was not shown, which is only logged.
    if (CFUserNotificationDisplayNotice(0, kCFUserNotificationCautionAlertLevel, icon.get(), nullptr, nullptr,
                                    CFSTR("Please reboot"),
                                    CFSTR("Please reboot the Mac after changing the number of ports used."), nullptr) != 0)
        std::fprintf(stderr, "OVAudio: the reboot notice could not be shown\n");
}
