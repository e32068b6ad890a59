/*
 * Hosts sliders and alerts on the simulated desktop and checks what they show, what they write to
 * their bindings and when. Sliders are moved through the inspector or by mouse clicks, and alerts
 * are answered by pressing a button, through the modal queue or on the drawn sheet. Many checks
 * depend on which turn they run in: h->update() runs one pass at once, while
 * runtime.runUntilIdle() also lets the work queued for later turns happen.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_slider.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/view_context.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

class SliderAndAlertTest : public sim::SimTest {
protected:
    // The first pass has run on return, so controls can be looked up at once.
    std::shared_ptr<NSHostingView> host(AnyView root, CGRect frame = CGRect(0, 0, 400, 300)) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        h->setFrame(frame);
        h->update();
        return h;
    }
};

// Captures the variable by reference, so it has to outlive every view that holds the binding.
Binding<double> bound(double& value) {
    return Binding<double>([&value] { return value; }, [&value](double v) { value = v; });
}

// Each case shows a stored value, then slides the control and compares what was written back.
TEST_F(SliderAndAlertTest, ASliderShowsItsBindingAndAStepMakesTheMarksItLandsOn) {
    struct Case {
        SliderRange range;
        std::optional<double> step;
        double stored;
        double slidTo;
        // The stored value clamped to the range and moved to the nearest mark: 4.4 with steps of 3
        // shows 3, and 9 in the range 0 to 4 shows 4.
        double shown;    // the control's value for the stored one
        // Treated the same way as the shown value: 2.6 with steps of 1 writes 3, while 0.6 without
        // a step is written as it is.
        double written;  // what the slide writes back
        // One mark per step plus the one at the lower end: 0 to 4 by 1 has 5. Going from 0 to 10
        // by 3 reaches 0, 3, 6 and 9, so it has 4 marks. Without a step there are none.
        std::int64_t marks;
        // Differs from the upper end of the range when the steps do not reach it: 9 for 0 to 10 by
        // 3.
        double max;  // the control's maximum
    };
    const std::vector<Case> cases = {
        {{0, 1}, std::nullopt, 0.25, 0.6, 0.25, 0.6, 0, 1},
        {{0, 4}, 1, 2, 2.6, 2, 3, 5, 4},
        {{0, 4}, 1, 9, -3, 4, 0, 5, 4},     // out of range both ways: clamped
        {{0, 10}, 3, 4.4, 10, 3, 9, 4, 9},  // steps that do not divide the range stop at the last that fits
        {{10, 50}, 10, 20, 50, 20, 50, 5, 50},
        {{0, 4}, 0, 1.5, 3.2, 1.5, 3.2, 0, 4},  // a step of zero is none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.lower << "-" << c.range.upper << " step " << c.step.value_or(-1)
                                        << " stored " << c.stored);
        double value = c.stored;
        auto h = host(Slider(bound(value), c.range, c.step, "Strength"));
        ViewInspector inspector(*h);
        auto control = inspector.slider("Strength");
        const auto& slider = dynamic_cast<const NSSlider&>(control.view());
        EXPECT_DOUBLE_EQ(slider.doubleValue(), c.shown);
        EXPECT_EQ(slider.numberOfTickMarks(), c.marks);
        EXPECT_EQ(slider.allowsTickMarkValuesOnly(), c.marks > 0);
        EXPECT_DOUBLE_EQ(slider.maxValue(), c.max);
        EXPECT_DOUBLE_EQ(value, c.stored) << "showing a value never writes it";
        control.slide(c.slidTo);
        // No pass has run since the slide, so the write to the binding is immediate.
        EXPECT_DOUBLE_EQ(value, c.written);
        runtime.runUntilIdle();
        // Read after the pass the write caused, which must not move the knob away from the written
        // value. The -1 can match no case and marks a slider without a view.
        EXPECT_DOUBLE_EQ(inspector.slider("Strength").record().view ? slider.doubleValue() : -1, c.written);
    }
}

TEST_F(SliderAndAlertTest, ASliderTakesTheWidthItIsGivenAndAClickMovesItsKnob) {
    // Both sliders are bound to this one variable, so a change made through the first must show in
    // the second.
    double value = 0;
    auto h =
        std::make_shared<NSHostingView>(VStack(HorizontalAlignment::leading, 8,
                                               {Slider(bound(value), {0, 4}, 1).labelsHidden().frame(200, std::nullopt),
                                                Slider(bound(value), {0, 4}, 1).labelsHidden().disabled(true)}));
    // A real window is needed here, because the clicks arrive as screen positions. Its content is
    // 300 wide, which is the width the second slider should fill.
    NSWindow window(CGRect(200, 200, 300, 200), NSWindow::titled);
    window.setContentView(h);
    h->setFrame(window.contentView()->bounds());
    window.makeKeyAndOrderFront(nullptr);
    runtime.runUntilIdle();
    // The click positions are computed from the frames, so the layout has to be settled first.
    window.layoutIfNeeded();
    ViewInspector inspector(*h);
    const auto sliders = inspector.findAll("Slider");
    ASSERT_EQ(sliders.size(), 2u);
    auto& first = dynamic_cast<NSSlider&>(*sliders[0]->view);
    auto& second = dynamic_cast<NSSlider&>(*sliders[1]->view);
    EXPECT_EQ(first.frame().width(), 200);
    EXPECT_EQ(second.frame().width(), 300) << "without a frame it fills the stack's width";
    EXPECT_GT(first.frame().height(), 20) << "room for the marks below the track";

    // Turns a point at mid height of a view into the position the simulated mouse expects: view to
    // window, window to screen, then flipped to the other vertical direction. The rectangle has no
    // size, so its origin is the point itself after the flip.
    const auto toScreen = [&](const NSView& view, CGFloat x) {
        const CGPoint inWindow = view.convertTo(CGPoint{x, view.bounds().midY()}, nullptr);
        return NSScreen::flipped(window.convertRectToScreen(CGRect(inWindow.x, inWindow.y, 0, 0))).origin;
    };
    // A click a little right of the fourth mark lands on it.
    sim.desktop().mouse().click(toScreen(first, first.knobCenterX(3) + 6));
    runtime.runUntilIdle();
    // Marks count from 0, so the fourth one stands for 3, and the 6 points beside it are lost in
    // the snapping.
    EXPECT_DOUBLE_EQ(value, 3) << inspector.dump();
    EXPECT_DOUBLE_EQ(second.doubleValue(), 3) << "the other slider shows the same binding after the pass";
    // Aims at the mark for 0, so a slider that did react would change the value from 3.
    sim.desktop().mouse().click(toScreen(second, second.knobCenterX(0)));
    runtime.runUntilIdle();
    EXPECT_DOUBLE_EQ(value, 3) << "a disabled slider does not move";
    EXPECT_NE(inspector.dump().find("value 3 of 0-4 ticks 5"), std::string::npos) << inspector.dump();
}

// A view with an alert on a button, as a pane shows a failure.
struct Alerting {
    // Shared with the test, which reads it after the actions have run.
    std::shared_ptr<std::vector<std::string>> log;
    AnyView body(ViewContext& ctx) const {
        // Kept by the context and not by this struct, so the alert stays up across passes that
        // call body again.
        auto shown = ctx.state<bool>("shown", false);
        // The button actions capture this copy, so they keep the log alive themselves and do not
        // refer back to the struct.
        auto events = log;
        return Button("Delete", [shown] { shown.set(true); })
            .alert("Delete everything?", shown.binding(),
                   {AlertButton{"Delete", ButtonRole::destructive,
                                [events, shown] { events->push_back(shown.get() ? "delete while shown" : "delete"); }},
                    AlertButton{"Cancel", ButtonRole::cancel, [events] { events->push_back("cancel"); }}},
                   "This cannot be undone.");
    }
};

// Walks through one alert that gets no queued answer: it appears, survives a further pass and goes
// when a button is pressed.
TEST_F(SliderAndAlertTest, AnAlertStaysUpUntilAButtonIsPressedWhichDismissesItFirst) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto h = host(Alerting{log});
    ViewInspector inspector(*h);
    EXPECT_FALSE(inspector.presentedAlert());
    // Only sets the state. The alert appears with the pass that the next line lets run.
    inspector.button("Delete").tap();
    runtime.runUntilIdle();
    auto alert = inspector.presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Delete everything?");
    EXPECT_EQ(alert->message(), "This cannot be undone.");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Delete", "Cancel"}));
    EXPECT_EQ(alert->role("Delete"), ButtonRole::destructive);
    EXPECT_EQ(alert->role("Cancel"), ButtonRole::cancel);
    // Nobody answered: it was offered to the modal queue and stays up, answering nothing.
    const auto presented = sim.modal().presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].messageText, "Delete everything?");
    EXPECT_EQ(presented[0].informativeText, "This cannot be undone.");
    EXPECT_FALSE(presented[0].answered);
    EXPECT_TRUE(log->empty());
    h->update();
    EXPECT_EQ(sim.modal().presented().size(), 1u) << "a pass while it is up does not present it again";
    EXPECT_NE(inspector.dump().find("[Delete destructive] [Cancel cancel]"), std::string::npos);

    // A title without a button throws and leaves the alert up, as the press that follows shows.
    EXPECT_THROW(alert->press("Remove"), Error);
    alert->press("Delete");
    // The action logs "delete while shown" if the state is still true when it runs, so this text
    // proves the order.
    EXPECT_EQ(*log, std::vector<std::string>{"delete"}) << "the binding is cleared before the action runs";
    EXPECT_FALSE(inspector.presentedAlert());
    EXPECT_THROW(alert->press("Cancel"), Error) << "a dismissed alert has no buttons to press";
    // The pass after the press must not bring the alert back.
    runtime.runUntilIdle();
    EXPECT_FALSE(inspector.presentedAlert());
}

// Queues an answer before the alert exists, then stops between the pass that shows it and the turn
// that answers it.
TEST_F(SliderAndAlertTest, AQueuedAnswerPressesItsButtonOnTheTurnAfterTheAlertAppears) {
    struct Case {
        std::string queued;
        std::vector<std::string> log;
        // True when the queued title matches no button, so nothing dismisses the alert.
        bool staysUp;
    };
    const std::vector<Case> cases = {
        {"Cancel", {"cancel"}, false},
        {"Delete", {"delete"}, false},
        {"Erase", {}, true},  // no such button: used up, and the alert waits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queued);
        // The list of presented alerts carries over from the case before, and the checks below
        // expect exactly one entry.
        sim.modal().clearPresented();
        auto log = std::make_shared<std::vector<std::string>>();
        auto h = host(Alerting{log});
        ViewInspector inspector(*h);
        sim.modal().queueAnswer(c.queued);
        inspector.button("Delete").tap();
        // Called directly and not through the runtime, which would go on to the answering turn as
        // well.
        h->update();  // the pass that shows it
        EXPECT_TRUE(inspector.presentedAlert()) << "answered on the next turn, not in the pass";
        EXPECT_TRUE(log->empty());
        runtime.runUntilIdle();
        EXPECT_EQ(*log, c.log);
        EXPECT_EQ(bool(inspector.presentedAlert()), c.staysUp);
        // Zero for "Erase" too: an answer is taken from the queue even when it fits no button.
        EXPECT_EQ(sim.modal().pendingAnswers(), 0u);
        ASSERT_EQ(sim.modal().presented().size(), 1u);
        EXPECT_EQ(sim.modal().presented()[0].answered, !c.staysUp);
    }
}

// The alert is driven by an optional instead of a bool: a value presents it and becomes its
// message, and dismissing it sets the optional back to empty.
TEST_F(SliderAndAlertTest, AnAlertForAnItemShowsTheItemAndClearsItWhenPressed) {
    std::optional<std::string> failure;
    Binding<std::optional<std::string>> item([&] { return failure; },
                                             [&](std::optional<std::string> v) { failure = std::move(v); });
    struct View {
        Binding<std::optional<std::string>> item;
        AnyView body(ViewContext&) const {
            return Text::verbatim("Pane").alert<std::string>(item, [](const std::string& reason) {
                // The empty button list is deliberate here, as it leads to the single OK button
                // checked below.
                return AlertContent{"Could not delete", reason, {}};
            });
        }
    };
    auto h = host(View{item});
    ViewInspector inspector(*h);
    EXPECT_FALSE(inspector.presentedAlert());
    failure = "The disk is full.";
    // The optional is a plain local that announces nothing, so the pass has to be asked for.
    h->update();
    runtime.runUntilIdle();
    auto alert = inspector.presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "The disk is full.");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"}) << "an alert without buttons gets OK";
    alert->press("OK");
    // Cleared through the binding during the press, before any further pass.
    EXPECT_FALSE(failure);
    runtime.runUntilIdle();
    EXPECT_FALSE(inspector.presentedAlert());
}

// Toggles one alert off and on through direct passes, so that the turn queued for its first
// presentation is still waiting when the second presentation begins.
TEST_F(SliderAndAlertTest, AnAlertDismissedAndShownAgainBeforeItsTurnIsOfferedOnce) {
    bool shown = true;
    Binding<bool> isPresented([&] { return shown; }, [&](bool v) { shown = v; });
    // The second alert is bound to a constant true, so it stays up throughout and gives the order
    // of the offers something to be measured against.
    auto h =
        host(Text::verbatim("Pane").alert("First", isPresented, {}).alert("Second", Binding<bool>::constant(true), {}));
    ViewInspector inspector(*h);
    ASSERT_EQ(h->presentedAlerts().size(), 2u) << "each alert of a view is its own";
    EXPECT_EQ(inspector.presentedAlert()->title(), "First") << "the frontmost is the last in the tree";
    shown = false;
    // Takes the first alert down before its turn to be offered has come.
    h->update();
    shown = true;
    h->update();
    runtime.runUntilIdle();
    std::vector<std::string> offered;
    for (const auto& p : sim.modal().presented()) offered.push_back(p.messageText);
    // Two entries and not three: "First" is offered once although it was shown twice.
    EXPECT_EQ(offered, (std::vector<std::string>{"Second", "First"}))
        << "the first presentation's turn finds it gone; the second is offered after the one still up";
}

// Looks at the views the alert draws inside the host and answers it by tapping one of them instead
// of calling press().
TEST_F(SliderAndAlertTest, AnAlertIsDrawnAsASheetWhoseButtonsPressIt) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto h = host(Alerting{log});
    ViewInspector inspector(*h);
    inspector.button("Delete").tap();
    runtime.runUntilIdle();
    ASSERT_TRUE(inspector.presentedAlert());
    // find() throws when nothing matches, so not throwing is the check that the text is there.
    EXPECT_NO_THROW(inspector.find("Delete everything?"));
    EXPECT_NO_THROW(inspector.find("This cannot be undone."));
    std::vector<const HostedViewRecord*> sheetButtons;
    // The pane has a "Delete" button of its own, so the sheet's buttons are told apart by the
    // "!alert" in their identity.
    for (const auto* r : inspector.findAll("Button")) {
        // The sheet's veil is a button without a title.
        if (r->identity.find("!alert") != std::string::npos && !r->text.empty()) sheetButtons.push_back(r);
    }
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(sheetButtons.size(), 2u) << "its own buttons, no Cancel added\n" << inspector.dump();
    EXPECT_EQ(sheetButtons[1]->text, "Cancel");
    ViewInspector::Control(*sheetButtons[1]).tap();
    runtime.runUntilIdle();
    // Only the cancel action has run, and once.
    EXPECT_EQ(*log, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(inspector.presentedAlert());
    EXPECT_THROW(inspector.find("Delete everything?"), Error) << "the sheet went with it";
}

}  // namespace
}  // namespace quillet
