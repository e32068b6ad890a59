/*
 * Runs real alerts against a SimModal and checks both the response code and the recorded
 * presentation. The cases cover queued answers, an empty queue, an answer that fits no button, and
 * the state after the SimModal is gone.
 */
#include "platform/sim/sim_modal.h"

#include <gtest/gtest.h>

#include "platform/concurrency/manual_runtime.h"

namespace quillet::sim {
namespace {

NSModalResponse runAlert(std::vector<std::string> buttons) {
    NSAlert alert;
    alert.messageText = "Message";
    alert.informativeText = "Details";
    alert.alertStyle = NSAlert::Style::critical;
    // Buttons are added in list order, and the response code follows that position. An empty list
    // adds none.
    for (auto& b : buttons) alert.addButton(std::move(b));
    return alert.runModal();
}

TEST(SimModalTest, QueuedAnswersChooseButtonsInOrder) {
    ManualRuntime runtime;
    SimModal modal;
    modal.queueAnswer("Second");
    // Queued in the opposite order to the buttons, so a presenter that ignored the queue and went
    // by position would fail.
    modal.queueAnswer("First");
    EXPECT_EQ(runAlert({"First", "Second"}), NSAlertSecondButtonReturn);
    EXPECT_EQ(runAlert({"First", "Second"}), NSAlertFirstButtonReturn);

    const auto presented = modal.presented();
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[0].messageText, "Message");
    EXPECT_EQ(presented[0].informativeText, "Details");
    EXPECT_EQ(presented[0].style, NSAlert::Style::critical);
    EXPECT_EQ(presented[0].buttons, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(presented[0].chosenButton, "Second");
    EXPECT_TRUE(presented[0].answered);
}

TEST(SimModalTest, NobodyAnsweringTakesTheCancelButton) {
    ManualRuntime runtime;
    SimModal modal;
    struct Case {
        std::vector<std::string> buttons;
        NSModalResponse expected;
    };
    for (const Case& c : std::vector<Case>{
             {{"Apply", "Cancel"}, NSAlertSecondButtonReturn},
             {{"Cancel", "Apply"}, NSAlertFirstButtonReturn},
             {{"Restart Quillet", "Later"}, NSAlertSecondButtonReturn},  // no "Cancel": the last
             {{"OK"}, NSAlertFirstButtonReturn},
             {{}, NSAlertFirstButtonReturn},  // the implicit "OK"
         }) {
        EXPECT_EQ(runAlert(c.buttons), c.expected);
    }
    for (const auto& p : modal.presented()) EXPECT_FALSE(p.answered);
    // The last case added no button, yet the record lists the "OK" that the alert supplied itself.
    EXPECT_EQ(modal.presented().back().buttons, std::vector<std::string>{"OK"});

    // An answer naming no button of the alert is used up and confirms nothing.
    modal.queueAnswer("Delete Everything");
    EXPECT_EQ(runAlert({"Apply", "Cancel"}), NSAlertSecondButtonReturn);
    // The unmatched answer must not linger, or it would be tried on the next alert.
    EXPECT_EQ(modal.pendingAnswers(), 0u);
    EXPECT_FALSE(modal.presented().back().answered);
}

TEST(SimModalTest, WithoutASimulatedPersonNothingIsConfirmed) {
    ManualRuntime runtime;
    {
        SimModal modal;
        // The queue belongs to this SimModal, and the scope ends before any alert could use the
        // answer.
        modal.queueAnswer("Apply");
    }
    // The default presenter is back: the cancel button, whatever was queued before.
    EXPECT_EQ(runAlert({"Apply", "Cancel"}), NSAlertSecondButtonReturn);
}

}  // namespace
}  // namespace quillet::sim
