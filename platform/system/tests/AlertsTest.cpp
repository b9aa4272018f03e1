/*
 * Checks that the CFUserNotification calls hand their texts to the installed presenter and bring
 * its answer back to the caller. A recording presenter keeps a copy of what it is shown and gives
 * one fixed answer. The test installs it with SetPresenter, raises an alert and a notice, and
 * compares the recorded fields. The presenter outlives a single call, so the test ends by putting
 * the default back and checking that the recorder hears nothing more.
 */
#include "platform/system/Alerts.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarn::alerts {
namespace {

class Recorder : public AlertPresenter {
public:
    explicit Recorder(CFOptionFlags answer) : m_answer(answer) {}
    CFOptionFlags present(const Alert& a) override {
        seen.push_back(a);
        return m_answer;
    }
    std::vector<Alert> seen;

private:
    CFOptionFlags m_answer;
};

TEST(Alerts, PresenterGetsEveryFieldAndItsAnswerComesBack) {
    auto rec = std::make_shared<Recorder>(kCFUserNotificationAlternateResponse);
    SetPresenter(rec);
    CFRef<CFURLRef> icon(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/opt/r/zarn_logo.png"), kCFURLPOSIXPathStyle, false));
    // 99 is neither answer expected in this test, so a response that is never written fails the
    // comparison.
    CFOptionFlags response = 99;
    EXPECT_EQ(CFUserNotificationDisplayAlert(0, kCFUserNotificationCautionAlertLevel, icon.get(), nullptr, nullptr,
                                             CFSTR("Tetrel firmware does not match the installed Zarn software"),
                                             CFSTR("Please run the flashpad."), CFSTR("OK"), CFSTR("Later"), nullptr,
                                             &response),
              0);
    EXPECT_EQ(response, kCFUserNotificationAlternateResponse);
    // A notice never reports the user's answer.
    EXPECT_EQ(CFUserNotificationDisplayNotice(0, kCFUserNotificationCautionAlertLevel, nullptr, nullptr, nullptr,
                                              CFSTR("Please reboot"), CFSTR("Please reboot after the change."), nullptr),
              0);
    // Fatal on purpose: seen[0] and seen[1] are read below and must exist.
    ASSERT_EQ(rec->seen.size(), 2u);
    const Alert& a = rec->seen[0];
    EXPECT_EQ(a.level, kCFUserNotificationCautionAlertLevel);
    EXPECT_EQ(a.iconPath, "/opt/r/zarn_logo.png");
    EXPECT_EQ(a.header, "Tetrel firmware does not match the installed Zarn software");
    EXPECT_EQ(a.message, "Please run the flashpad.");
    EXPECT_EQ(a.defaultButton, "OK");
    EXPECT_EQ(a.alternateButton, "Later");
    // A button passed as null arrives as an empty string.
    EXPECT_EQ(a.otherButton, "");
    EXPECT_TRUE(a.waitsForAnswer);
    EXPECT_FALSE(rec->seen[1].waitsForAnswer);
    EXPECT_EQ(rec->seen[1].header, "Please reboot");

    // Back to the default, which prints and answers at once with the default response.
    SetPresenter(nullptr);
    // The default response is 0, so starting from zero would hide a missing write.
    response = 99;
    EXPECT_EQ(CFUserNotificationDisplayAlert(0, 0, nullptr, nullptr, nullptr, CFSTR("kIOReturnNoResources"),
                                             CFSTR("kIOReturnNoResources"), nullptr, nullptr, nullptr, &response),
              0);
    EXPECT_EQ(response, kCFUserNotificationDefaultResponse);
    EXPECT_EQ(rec->seen.size(), 2u);
}

}  // namespace
}  // namespace zarn::alerts
