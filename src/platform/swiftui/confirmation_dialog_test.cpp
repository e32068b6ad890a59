/*
 * Drives a confirmation dialog through a simulated system: a small pane presents it, and the tests
 * answer by pressing a button, dismissing it, queueing an answer or clicking with the simulated
 * mouse. They compare three views of the same state: the sheet the inspector finds, the requests
 * recorded by sim.modal() and the pane's flag, which it shows as "flag on" or "flag off".
 * Presenting and answering finish on later turns, so the runtime has to run until idle before
 * anything is checked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/view_context.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

// What the dialog's buttons did.
struct Pressed {
    // Kept in order of pressing, so a wrong action or one that ran twice shows in the comparison.
    std::vector<std::string> actions;
    // Counts runs of the "Ask" button's own action, which reveals a click that reached it beneath
    // the sheet even if no second dialog came of it.
    int asks = 0;
};

// A switch-like pane: "Ask" presents the dialog; the flag lives in view state.
struct Asking {
    // Not owned: the log must outlive the hosted view, so the tests declare it before the host.
    Pressed* pressed;
    Visibility visibility = Visibility::automatic;
    // Adds "Keep" with the cancel role, which stops the dialog from supplying a "Cancel" of its
    // own.
    bool ownCancel = false;
    AnyView body(ViewContext& ctx) const {
        // One flag with two users: the button sets it to present the dialog, and the dialog clears
        // it through the binding once it is answered or dismissed.
        auto flag = ctx.state<bool>("flag", false);
        // The actions run after body has returned, so they capture this pointer by value and do
        // not refer to the Asking object.
        auto* log = pressed;
        std::vector<DialogButton> buttons{
            {"Contact Support", ButtonRole::none, [log] { log->actions.push_back("contact"); }},
            {"Disable Anyway", ButtonRole::destructive, [log] { log->actions.push_back("disable"); }},
        };
        if (ownCancel) buttons.push_back({"Keep", ButtonRole::cancel, [log] { log->actions.push_back("keep"); }});
        return VStack(HorizontalAlignment::leading, 8,
                      {Text::verbatim(flag.get() ? "flag on" : "flag off"), Button("Ask",
                                                                                   [flag, log] {
                                                                                       ++log->asks;
                                                                                       flag.set(true);
                                                                                   })})
            .confirmationDialog("Disable completions by default?", flag.binding(), visibility, std::move(buttons),
                                "Please contact support first.");
    }
};

class ConfirmationDialogTest : public sim::SimTest {
protected:
    // The frame is set before update, so the first pass already lays out for 420 × 320. No window
    // is involved, which is enough for tests that press through the inspector.
    std::shared_ptr<NSHostingView> host(AnyView root) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        h->setFrame(CGRect(0, 0, 420, 320));
        h->update();
        return h;
    }
    // The tap only sets the flag; the sheet appears, and a queued answer is taken, while the
    // runtime runs.
    void ask(NSHostingView& h) {
        ViewInspector(h).button("Ask").tap();
        runtime.runUntilIdle();
    }
};

TEST_F(ConfirmationDialogTest, PresentingShowsTheSheetOverTheContentAndOffersItOnce) {
    Pressed pressed;
    auto h = host(Asking{&pressed});
    ViewInspector inspector(*h);
    EXPECT_FALSE(inspector.isPresentingDialog());
    EXPECT_TRUE(sim.modal().presented().empty());

    ask(*h);
    ASSERT_TRUE(inspector.isPresentingDialog());
    const auto dialog = inspector.presentedDialog();
    EXPECT_EQ(dialog.presentation().title, "Disable completions by default?");
    EXPECT_TRUE(dialog.presentation().titleVisible) << "automatic shows the title";
    EXPECT_EQ(dialog.presentation().message, "Please contact support first.");
    // The pane passes two buttons and neither has the cancel role, so the dialog adds "Cancel" at
    // the end.
    EXPECT_EQ(dialog.buttonTitles(), (std::vector<std::string>{"Contact Support", "Disable Anyway", "Cancel"}));
    EXPECT_EQ(dialog.presentation().buttons[1].role, ButtonRole::destructive);
    EXPECT_EQ(dialog.presentation().buttons[2].role, ButtonRole::cancel);

    // The person was asked once; nobody answered, so the sheet waits and nothing ran.
    const auto asked = sim.modal().presented();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].messageText, "Disable completions by default?");
    EXPECT_EQ(asked[0].informativeText, "Please contact support first.");
    EXPECT_EQ(asked[0].buttons, dialog.buttonTitles());
    EXPECT_FALSE(asked[0].answered);
    EXPECT_TRUE(pressed.actions.empty());
    EXPECT_NO_THROW(inspector.find("flag on"));

    // Later passes keep it up without asking again, and draw its buttons after the content.
    h->update();
    // The flag is still set during these passes, so a dialog that asked on every pass instead of
    // on the change would be recorded twice.
    runtime.runUntilIdle();
    EXPECT_EQ(sim.modal().presented().size(), 1u);
    const auto records = h->records();
    // If no record read "Cancel", cancelAt would stay 0 and the comparison below would fail.
    std::size_t askAt = 0, cancelAt = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i]->text == "Ask") askAt = i;
        if (records[i]->text == "Cancel") cancelAt = i;
    }
    EXPECT_GT(cancelAt, askAt);
}

TEST_F(ConfirmationDialogTest, EveryChoiceAndDismissalResetsTheFlagAndRunsOnlyItsAction) {
    struct Case {
        std::string choice;  // a button's title, or "" to dismiss
        std::vector<std::string> actions;
    };
    // "Cancel" and dismissal expect no action, yet they have to clear the flag just as the other
    // choices do.
    const std::vector<Case> cases{
        {"Contact Support", {"contact"}},
        {"Disable Anyway", {"disable"}},
        {"Cancel", {}},
        {"", {}},
    };
    // Each case has its own pane, state and log. The record of presented dialogs is shared between
    // them, which is why every case ends by clearing it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice.empty() ? "dismissed" : c.choice);
        Pressed pressed;
        auto h = host(Asking{&pressed});
        ViewInspector inspector(*h);
        ask(*h);
        if (c.choice.empty()) {
            inspector.presentedDialog().dismiss();
        } else {
            inspector.presentedDialog().press(c.choice);
        }
        runtime.runUntilIdle();
        EXPECT_EQ(pressed.actions, c.actions);
        EXPECT_FALSE(inspector.isPresentingDialog());
        EXPECT_NO_THROW(inspector.find("flag off"));
        EXPECT_THROW(inspector.button("Disable Anyway"), Error) << "the sheet's views left with it";

        // Presenting again asks the person again.
        ask(*h);
        EXPECT_TRUE(inspector.isPresentingDialog());
        // The first presentation and this one. This also shows that the flag was really cleared,
        // since "Ask" could not present again otherwise.
        EXPECT_EQ(sim.modal().presented().size(), 2u);
        sim.modal().clearPresented();
    }
}

TEST_F(ConfirmationDialogTest, AQueuedAnswerPressesItsButtonOnTheTurnAfterThePass) {
    Pressed pressed;
    auto h = host(Asking{&pressed});
    ViewInspector inspector(*h);
    // The answer has to be queued before the dialog is presented, because it is matched by title
    // when the person would be asked.
    sim.modal().queueAnswer("Disable Anyway");
    ask(*h);
    EXPECT_EQ(pressed.actions, (std::vector<std::string>{"disable"}));
    EXPECT_FALSE(inspector.isPresentingDialog());
    EXPECT_NO_THROW(inspector.find("flag off"));
    ASSERT_EQ(sim.modal().presented().size(), 1u);
    EXPECT_TRUE(sim.modal().presented()[0].answered);

    // An answer naming no button of the dialog leaves it to the person.
    sim.modal().queueAnswer("Delete Everything");
    ask(*h);
    EXPECT_TRUE(inspector.isPresentingDialog());
    // Still the one "disable" from the first dialog: the unmatched answer ran nothing.
    EXPECT_EQ(pressed.actions.size(), 1u);
}

TEST_F(ConfirmationDialogTest, ACancelRoleButtonOfItsOwnIsNotDoubledAndAHiddenTitleLeavesTheMessage) {
    Pressed pressed;
    auto h = host(Asking{&pressed, Visibility::hidden, true});
    ViewInspector inspector(*h);
    ask(*h);
    const auto dialog = inspector.presentedDialog();
    EXPECT_EQ(dialog.buttonTitles(), (std::vector<std::string>{"Contact Support", "Disable Anyway", "Keep"}));
    EXPECT_FALSE(dialog.presentation().titleVisible);
    EXPECT_THROW(inspector.find("Disable completions by default?"), Error);
    // With its title hidden, the dialog passes its message as the main text and leaves the
    // informative text empty, so the system's request does not reveal the title either.
    EXPECT_EQ(sim.modal().presented().at(0).messageText, "Please contact support first.");
    EXPECT_EQ(sim.modal().presented().at(0).informativeText, "");
    dialog.press("Keep");
    runtime.runUntilIdle();
    EXPECT_EQ(pressed.actions, (std::vector<std::string>{"keep"}));
    EXPECT_FALSE(inspector.isPresentingDialog());
}

TEST_F(ConfirmationDialogTest, WhileTheSheetIsUpAClickOnTheContentBeneathDoesNothing) {
    Pressed pressed;
    // This test needs a real window, because mouse clicks are aimed at screen positions and must
    // find their target there, whereas a tap through the inspector names its button directly.
    auto h = std::make_shared<NSHostingView>(AnyView(Asking{&pressed}));
    NSWindow window(CGRect(200, 200, 420, 320), NSWindow::titled);
    window.setContentView(h);
    h->setFrame(window.contentView()->bounds());
    window.makeKeyAndOrderFront(nullptr);
    runtime.runUntilIdle();
    // Positions are read from the views' frames, so layout has to be finished before the first one
    // is taken.
    window.layoutIfNeeded();
    ViewInspector inspector(*h);
    // The inspector gives a centre in window coordinates and the mouse takes flipped screen
    // coordinates. The point travels as an empty rectangle, since the conversions work on
    // rectangles.
    const auto toScreen = [&](CGPoint p) {
        const CGRect r = window.convertRectToScreen(CGRect(p.x, p.y, 0, 0));
        return NSScreen::flipped(r).origin;
    };
    const CGPoint ask = toScreen(inspector.button("Ask").centerInWindow());
    sim.desktop().mouse().click(ask);
    runtime.runUntilIdle();
    ASSERT_TRUE(inspector.isPresentingDialog());
    const auto presentedBefore = sim.modal().presented().size();
    window.layoutIfNeeded();
    // Had the content moved, the second click would miss "Ask" and the test would pass without
    // proving anything.
    EXPECT_EQ(toScreen(inspector.button("Ask").centerInWindow()), ask) << "the content stays where it was";

    // "Ask" again, under the veil: nothing is asked twice.
    sim.desktop().mouse().click(ask);
    runtime.runUntilIdle();
    // One run, from the click before the sheet came up. The count of requests alone could not tell
    // a blocked click from one that set a flag already set.
    EXPECT_EQ(pressed.asks, 1);
    EXPECT_EQ(sim.modal().presented().size(), presentedBefore);
    EXPECT_TRUE(pressed.actions.empty());

    // The sheet's own buttons take clicks.
    sim.desktop().mouse().click(toScreen(inspector.button("Disable Anyway").centerInWindow()));
    runtime.runUntilIdle();
    EXPECT_EQ(pressed.actions, (std::vector<std::string>{"disable"}));
    EXPECT_FALSE(inspector.isPresentingDialog());
}

}  // namespace
}  // namespace quillet
