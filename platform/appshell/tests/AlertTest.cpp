// Alerts and sheets: both button forms through the scripted presenter, and the applications'
// message-box presenter offscreen (answered by clicks, keeping timers and the main queue going).
#include "platform/appshell/Alert.h"
#include "platform/appshell/Application.h"
#include "platform/appshell/qt/QtAlertPresenter.h"

#include "platform/appkit/views/Window.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Alerts.h"
#include "platform/testkit/AlertDialogScript.h"
#include "platform/testkit/ScriptedAlertPresenter.h"
#include "platform/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace zarn::kit {
namespace {

using test::AlertDialogScript;
using test::ScopedAlertPresenter;

// Runs alerts through two presenters and checks the result each button gives and what the user
// would have seen. The first group queues answers on a scripted presenter, runs the alert and
// reads the recorded alerts back. The second group installs the message-box presenter and lets a
// dialog script click or leave the box. Answers and callbacks are set before the alert starts,
// because a modal run does not return until the alert has ended. Tests that stop the main queue or
// run an application restart the queue before they finish, since that state is shared by the whole
// process.
Alert threeButtons() {
    Alert a;
    a.setMessageText("Save changes to \"Setup\"?");
    a.setInformativeText("Your changes will be lost if you don't save them.");
    a.addButtonWithTitle("Save");
    a.addButtonWithTitle("Cancel");
    a.addButtonWithTitle("Don't Save");
    return a;
}

TEST(AlertTest, EachFormAnswersWithItsOwnResultsAndRecordsItsTexts) {
    struct Case {
        // Chooses how the alert is built and so which family of results applies: the same "Save"
        // button gives AlertDefaultReturn here and AlertFirstButtonReturn for a list alert.
        bool legacy;
        int buttons;
        std::optional<std::string> title;  // else by index
        // Counts from zero and is read only when title is empty: the row with three list buttons
        // and index 1 picks "Cancel" and expects AlertSecondButtonReturn.
        size_t index;
        long want;
    };
    const Case cases[] = {
        {false, 2, "Save", 0, AlertFirstButtonReturn},
        {false, 2, "Cancel", 0, AlertSecondButtonReturn},
        {false, 3, "Don't Save", 0, AlertThirdButtonReturn},
        {false, 3, std::nullopt, 1, AlertSecondButtonReturn},
        {true, 2, "Save", 0, AlertDefaultReturn},
        {true, 2, "Cancel", 0, AlertAlternateReturn},
        {true, 3, "Don't Save", 0, AlertOtherReturn},
        {true, 3, std::nullopt, 2, AlertOtherReturn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.legacy ? "legacy " : "list ") << c.buttons << " "
                                        << c.title.value_or(std::to_string(c.index)));
        // A new presenter for each row keeps the recorded alerts and the unanswered count from
        // adding up across rows, so the checks for exactly one and zero hold.
        ScopedAlertPresenter presenter;
        Alert a = c.legacy ? Alert::alertWithMessageText("Save changes?", "Save", "Cancel",
                                                          c.buttons == 3 ? "Don't Save" : "", "Edits are lost.")
                           : threeButtons();
        // threeButtons() has one button too many for these rows, so the alert is built again from
        // an empty one with two.
        if (!c.legacy && c.buttons == 2) {
            a = Alert();
            a.setMessageText("Save changes?");
            a.setInformativeText("Edits are lost.");
            a.addButtonWithTitle("Save");
            a.addButtonWithTitle("Cancel");
        }
        if (c.title)
            presenter->answer(*c.title);
        else
            presenter->answerButton(c.index);
        EXPECT_EQ(a.runModal(), c.want);
        const std::vector<zarn::alerts::Alert> all = presenter->shown();
        ASSERT_EQ(all.size(), 1u);
        const zarn::alerts::Alert& shown = all[0];
        // Compared with the alert's own text and not a literal, because the three-button list
        // alert has a different message from the others.
        EXPECT_EQ(shown.header, a.messageText());
        EXPECT_EQ(shown.message, a.informativeText());
        EXPECT_EQ(shown.defaultButton, "Save");
        EXPECT_EQ(shown.alternateButton, "Cancel");
        EXPECT_EQ(shown.otherButton, c.buttons == 3 ? "Don't Save" : "");
        EXPECT_EQ(shown.parentWindow, nullptr);
        EXPECT_EQ(presenter->unanswered(), 0u);
    }
}

TEST(AlertTest, TheOtherFormKeepsItsPlacesWhenTheAlternateIsLeftOut) {
    ScopedAlertPresenter presenter;
    // The titles are given in the order default, alternate, other. The empty default becomes "OK",
    // while the empty alternate gives no button at all.
    Alert a = Alert::alertWithMessageText("Replace?", "", "", "Keep Both", "");
    EXPECT_EQ(a.buttonTitles(), (std::vector<std::string>{"OK", "Keep Both"}));
    presenter->answer("Keep Both");
    EXPECT_EQ(a.runModal(), AlertOtherReturn);
    // The index counts the buttons present, so 1 is "Keep Both" here. The result still follows its
    // place as the other button and does not become the alternate's.
    presenter->answerButton(1);
    EXPECT_EQ(a.runModal(), AlertOtherReturn);
    EXPECT_EQ(presenter->shown()[0].alternateButton, "");
}

TEST(AlertTest, UnansweredAlertsTakeTheirDefaultButtonWithALogLine) {
    ScopedAlertPresenter presenter;
    LogCapture log(true);
    Alert plain;
    plain.setMessageText("Restart Tetrel");
    EXPECT_EQ(plain.runModal(), AlertFirstButtonReturn);  // no buttons: one "OK"
    EXPECT_EQ(presenter->shown()[0].defaultButton, "OK");
    EXPECT_TRUE(log.contains("no answer queued for \"Restart Tetrel\"; its default button \"OK\""));

    Alert a = threeButtons();
    // An answer that matches nothing is still used up, which is why no answers are pending at the
    // end.
    presenter->answer("Discard");  // not on the alert
    EXPECT_EQ(a.runModal(), AlertFirstButtonReturn);
    // Valid indexes for three buttons are 0 to 2, so this is one past the last.
    presenter->answerButton(3);
    EXPECT_EQ(a.runModal(), AlertFirstButtonReturn);
    EXPECT_TRUE(log.contains("has no button \"Discard\""));
    EXPECT_TRUE(log.contains("has no button number 3"));
    // The three are the plain alert with nothing queued, the unknown title and the index out of
    // range.
    EXPECT_EQ(presenter->unanswered(), 3u);
    EXPECT_EQ(presenter->pendingAnswers(), 0u);
}

TEST(AlertTest, AFourthButtonIsRefusedAndStyleAndWidthReachThePresenter) {
    ScopedAlertPresenter presenter;
    LogCapture log(true);
    Alert a = threeButtons();
    // The refusal leaves the alert usable with its first three buttons, and the runs below go on
    // with the same object.
    EXPECT_FALSE(a.addButtonWithTitle("Later"));
    EXPECT_TRUE(log.contains("at most 3 buttons; \"Later\" is left out"));
    EXPECT_EQ(a.buttonTitles().size(), 3u);
    a.setAlertStyle(AlertStyle::Informational);
    a.setMinimumWidth(700);
    (void)a.runModal();
    // Nothing was queued, so each run falls back to the default button. The results are dropped
    // because only the recorded alert matters here.
    EXPECT_EQ(presenter->shown()[0].level, kCFUserNotificationNoteAlertLevel);
    EXPECT_EQ(presenter->shown()[0].minimumWidth, 700);
    a.setAlertStyle(AlertStyle::Critical);
    (void)a.runModal();
    // The presenter adds a record for each run, so the second run of the same alert is at index 1.
    EXPECT_EQ(presenter->shown()[1].level, kCFUserNotificationStopAlertLevel);
}

TEST(AlertTest, ASheetCompletesOnALaterTurnEvenWhenTheAlertIsGone) {
    ScopedAlertPresenter presenter;
    auto window = std::make_shared<Window>(Rect{100, 100, 300, 200});
    // Declared outside the inner block because the completion handler writes to it after the alert
    // has been destroyed.
    std::optional<long> result;
    {
        Alert a = threeButtons();
        presenter->answer("Don't Save");
        a.beginSheetModalForWindow(window, [&](long r) { result = r; });
        EXPECT_FALSE(result);  // never inside the call
    }
    // The completion needs the main loop to turn, so the test pumps it and does not read the
    // result straight away.
    ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, AlertThirdButtonReturn);
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].parentWindow, window.get());
}

// ---- the message-box presenter ----

class MessageBoxTest : public testing::Test {
protected:
    // The scripted presenter is not used in this group. Alerts go to real message boxes, which an
    // AlertDialogScript in each test watches and answers.
    void SetUp() override { zarn::alerts::SetPresenter(qt::makeAlertPresenter()); }
    void TearDown() override { zarn::alerts::SetPresenter(nullptr); }
};

TEST_F(MessageBoxTest, AModalAlertIsClickedWhileTimersAndTheMainQueueRun) {
    AlertDialogScript script;
    int ticks = 0;
    bool posted = false;
    // Both the timer and the posted block can only run if the box's modal loop serves them, since
    // runModal() holds the main thread until the click.
    const Timer meter = Timer::repeating(0.05, [&] { ++ticks; });
    script.setWhileShown([&](const AlertDialogScript::Shown&) {
        MainThread::post([&] { posted = true; });
        // The box's own loop must fire a 20 Hz timer and run posted work.
        EXPECT_TRUE(test::pumpUntil([&] { return ticks >= 2 && posted; }));
    });
    script.click("Don't Save");
    Alert a = threeButtons();
    // Text that looks like markup must come through unchanged; the plainText check below covers
    // the same rule from the box's side.
    a.setInformativeText("Lines <b>stay</b> as written & \"quoted\".");
    EXPECT_EQ(a.runModal(), AlertThirdButtonReturn);
    ASSERT_EQ(script.shown().size(), 1u);
    const AlertDialogScript::Shown& s = script.shown()[0];
    EXPECT_EQ(s.text, "Save changes to \"Setup\"?");
    EXPECT_EQ(s.informativeText, "Lines <b>stay</b> as written & \"quoted\".");
    EXPECT_TRUE(s.plainText);
    // The first button added is the default and sits rightmost.
    EXPECT_EQ(s.buttons, (std::vector<std::string>{"Don't Save", "Cancel", "Save"}));
    EXPECT_EQ(s.defaultButton, "Save");
    EXPECT_EQ(s.clicked, "Don't Save");
    EXPECT_FALSE(s.windowModal);
    EXPECT_EQ(script.unanswered(), 0u);
    EXPECT_GE(ticks, 2);
}

TEST_F(MessageBoxTest, AMinimumWidthHoldsTheBoxOpen) {
    AlertDialogScript script;
    Alert a;
    a.setMessageText("Mode changed");
    a.setInformativeText("Short text.");
    a.addButtonWithTitle("OK");
    script.click("OK");
    EXPECT_EQ(a.runModal(), AlertFirstButtonReturn);
    // The same alert runs twice, with the width as the only difference, so the two recorded widths
    // can be compared.
    a.setMinimumWidth(700);
    script.click("OK");
    EXPECT_EQ(a.runModal(), AlertFirstButtonReturn);
    ASSERT_EQ(script.shown().size(), 2u);
    EXPECT_LT(script.shown()[0].width, 700);  // so the second width comes from the setting
    EXPECT_GE(script.shown()[1].width, 700);
    // The upper bound shows that the box is widened to about the minimum: 700 to 759 passes, 760
    // does not.
    EXPECT_LT(script.shown()[1].width, 760);
}

TEST_F(MessageBoxTest, ASheetBlocksOnlyItsWindowAndCompletesAfterTheClick) {
    AlertDialogScript script;
    auto window = std::make_shared<Window>(Rect{100, 100, 400, 300});
    window->orderFront();
    std::optional<long> result;
    Alert a = Alert::alertWithMessageText("Restart Tetrel", "Continue", "Quit", "", "Press Continue when done");
    // "Continue" is the default and "Quit" the alternate, so the click on "Quit" must give
    // AlertAlternateReturn.
    script.click("Quit");
    a.beginSheetModalForWindow(window, [&](long r) { result = r; });
    EXPECT_FALSE(result);
    ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, AlertAlternateReturn);
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_TRUE(script.shown()[0].windowModal);
    EXPECT_TRUE(script.shown()[0].hasParent);
    // Listed from left to right, so the default button comes last although it was given first.
    EXPECT_EQ(script.shown()[0].buttons, (std::vector<std::string>{"Quit", "Continue"}));
}

TEST_F(MessageBoxTest, ASheetWhoseWindowGoesAwayCompletesWithoutAButton) {
    AlertDialogScript script;
    bool up = false;
    // The answerer only notes that the box is up. With no click, the window's end is the only
    // thing left that can complete the sheet.
    script.setAnswerer([&](const AlertDialogScript::Shown&) { up = true; });  // nobody clicks
    auto window = std::make_shared<Window>(Rect{100, 100, 400, 300});
    window->orderFront();
    std::optional<long> result;
    Alert a = threeButtons();
    a.beginSheetModalForWindow(window, [&](long r) { result = r; });
    // Waits until the sheet is really showing. Dropping the window earlier would test a sheet that
    // never appeared.
    ASSERT_TRUE(test::pumpUntil([&] { return up; }));
    EXPECT_FALSE(result);
    // This gives up the test's own reference to the window. The wait below succeeds only if the
    // sheet notices the window's end and reports it.
    window.reset();
    ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, ModalResponseAbort);
}

TEST_F(MessageBoxTest, AnAlertFromAnotherThreadIsShownOnMainAndItsAnswerReturns) {
    AlertDialogScript script;
    script.click("Restart");
    std::atomic<bool> done{false};
    // Both start at 99, a value that neither check accepts, so an output that was never written
    // fails the test.
    CFOptionFlags response = 99;
    SInt32 status = 99;
    std::thread worker([&] {
        CFRef<CFStringRef> header(CFStringCreateWithCString(nullptr, "Restart now?", kCFStringEncodingUTF8));
        CFRef<CFStringRef> yes(CFStringCreateWithCString(nullptr, "Restart", kCFStringEncodingUTF8));
        CFRef<CFStringRef> no(CFStringCreateWithCString(nullptr, "Cancel", kCFStringEncodingUTF8));
        // The default title comes before the alternate one, so "Cancel" is the default and
        // "Restart" the alternate. Clicking "Restart" therefore gives the alternate response.
        status = CFUserNotificationDisplayAlert(0, kCFUserNotificationNoteAlertLevel, nullptr, nullptr, nullptr,
                                                header.get(), nullptr, no.get(), yes.get(), nullptr, &response);
        done = true;
    });
    // The main thread has to keep pumping here, because it shows the box the worker is waiting
    // for. Joining first would leave both threads waiting for each other.
    const bool finished = test::pumpUntil([&] { return done.load(); });
    // Joined before the assertion, since a failed ASSERT returns from the test and destroying a
    // thread that is still joinable ends the process. The join also makes status and response
    // readable here.
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(response, kCFUserNotificationAlternateResponse);
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0].text, "Restart now?");
}

TEST_F(MessageBoxTest, AThreadWaitingForAnAlertIsReleasedWithCancelWhenTheMainQueueStops) {
    CFOptionFlags response = 99;
    std::thread worker([&] {
        zarn::alerts::Alert a;
        a.header = "Installation error";
        a.defaultButton = "OK";
        response = zarn::alerts::Presenter()->present(a);
    });
    // The worker may reach present() before or after this stop. Either way it must come back with
    // the cancel response, or the join below would never return.
    MainThread::stop();  // the quit path: main never gets to show it
    worker.join();
    MainThread::restartForTesting();
    test::processEvents();
    EXPECT_EQ(response, kCFUserNotificationCancelResponse);
}

TEST_F(MessageBoxTest, QuittingWhileAnAlertIsUpEndsItAndAlertsRaisedDuringTheQuitDoNotWait) {
    AlertDialogScript script;
    std::optional<long> first, second;
    {
        Application app;
        script.setAnswerer([&](const AlertDialogScript::Shown&) { app.terminate(); });  // SIGTERM, say
        // The timer starts the alert from inside app.run(), so the quit arrives while a modal
        // alert is nested in the application's loop.
        const Timer start = Timer::once(0.01, [&] {
            Alert a = threeButtons();
            first = a.runModal();
            // Runs once the first alert has been ended by the quit, so it is raised while the
            // application is already terminating and must return at once.
            second = a.runModal();
        });
        EXPECT_EQ(app.run(), 0);
    }
    // Done after the inner block, when the application is gone, so that later tests find a running
    // main queue and fresh defaults.
    MainThread::restartForTesting();
    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(first, ModalResponseAbort);
    EXPECT_EQ(second, ModalResponseAbort);
}

TEST_F(MessageBoxTest, ANoticeShowsWithoutWaitingForTheUser) {
    AlertDialogScript script;
    CFRef<CFStringRef> header(CFStringCreateWithCString(nullptr, "Firmware updated", kCFStringEncodingUTF8));
    // No button title is passed, and the box shows "OK" in its place, as the last check confirms.
    EXPECT_EQ(CFUserNotificationDisplayNotice(0, kCFUserNotificationNoteAlertLevel, nullptr, nullptr, nullptr,
                                              header.get(), nullptr, nullptr),
              0);
    // It returned with the box up and not yet answered.
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_TRUE(script.shown()[0].clicked.empty());
    // The script has no click queued, so its own default answer presses the button once the loop
    // turns.
    ASSERT_TRUE(test::pumpUntil([&] { return !script.shown().empty() && !script.shown()[0].clicked.empty(); }));
    EXPECT_EQ(script.shown()[0].text, "Firmware updated");
    EXPECT_EQ(script.shown()[0].clicked, "OK");
}

TEST_F(MessageBoxTest, AnAlertNobodyAnswersEndsWithCancelWhenItsTimeRunsOut) {
    AlertDialogScript script;
    script.setAnswerer([](const AlertDialogScript::Shown&) {});  // nobody at the screen
    zarn::alerts::Alert a;
    a.header = "Firmware updated";
    a.defaultButton = "OK";
    // The time limit is the only way out of this box. present() blocks for about 0.05 seconds and
    // then reports cancel.
    a.timeoutSeconds = 0.05;
    EXPECT_EQ(zarn::alerts::Presenter()->present(a), kCFUserNotificationCancelResponse);
    EXPECT_EQ(script.shown().size(), 1u);
}

}  // namespace
}  // namespace zarn::kit
