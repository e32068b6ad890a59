/*
 * Checks the rules for the header, the rows and the troubleshooting note against tables of states,
 * without a view or a system behind them. Cases start from a finished setup and undo some of its
 * facts through doneBut, or from a default SetupStates with nothing granted. The header table runs
 * four functions on the same states, so a title that drifts from its count or its explanation
 * fails in the same case.
 */
#include "settings/panes/setup_checklist.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

// The finished setup. inlinePredictionEnabled is false because the system's own predictions being
// on is the open step.
constexpr SetupStates kDone{.accessibilityAvailable = true,
                            .screenRecordingAvailable = true,
                            .inlinePredictionEnabled = false,
                            .clipboardContextEnabled = true,
                            .modelAvailable = true,
                            .downloading = false};

// Changes a copy of kDone, so a case differs from the finished setup just in the facts its lambda
// sets.
template <class F>
SetupStates doneBut(F change) {
    SetupStates s = kDone;
    change(s);
    return s;
}

TEST(SetupChecklistTest, TheHeaderSumsUpTheStates) {
    struct Case {
        const char* name;
        SetupStates states;
        int optional;
        SetupHeaderState header;
        const char* title;
        SetupExplanation explanation;
    };
    using H = SetupHeaderState;
    using E = SetupExplanation;
    // The counts follow from the flags: screen recording off, predictions on and clipboard off
    // give 1 + 1 + 1 = 3. With several steps open, the expected explanation is the earliest in the
    // order, so predictions on with the clipboard off explains the predictions.
    const std::vector<Case> cases = {
        {"nothing yet", SetupStates{}, 2, H::setupRequired, "Setup Required", E::accessibility},
        {"no model", doneBut([](auto& s) { s.modelAvailable = false; }), 0, H::setupRequired, "Setup Required",
         E::model},
        // Optional steps never lift a required one, nor does a missing model hide behind them.
        {"no accessibility, all optional done", doneBut([](auto& s) { s.accessibilityAvailable = false; }), 0,
         H::setupRequired, "Setup Required", E::accessibility},
        {"three optional steps", doneBut([](auto& s) {
             s.screenRecordingAvailable = false;
             s.inlinePredictionEnabled = true;
             s.clipboardContextEnabled = false;
         }),
         3, H::optionalStepsLeft, "3 Optional Steps Left", E::screenRecording},
        {"two optional steps", doneBut([](auto& s) {
             s.inlinePredictionEnabled = true;
             s.clipboardContextEnabled = false;
         }),
         2, H::optionalStepsLeft, "2 Optional Steps Left", E::inlinePrediction},
        {"only the clipboard", doneBut([](auto& s) { s.clipboardContextEnabled = false; }), 1, H::optionalStepsLeft,
         "One Optional Step Left", E::clipboardContext},
        {"only screen recording", doneBut([](auto& s) { s.screenRecordingAvailable = false; }), 1, H::optionalStepsLeft,
         "One Optional Step Left", E::screenRecording},
        {"everything", kDone, 0, H::allSet, "All Set!", E::ready},
    };
    for (const auto& c : cases) {
        // Puts the case's name into a failure message, since the whole table shares these four
        // checks.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetupChecklist::optionalStepsRemaining(c.states), c.optional);
        EXPECT_EQ(SetupChecklist::headerState(c.states), c.header);
        EXPECT_EQ(SetupChecklist::headerTitle(c.states), c.title);
        EXPECT_EQ(SetupChecklist::explanation(c.states), c.explanation);
    }
}

// The boolean in expected is disabled, so true stands for a button that can't be clicked.
TEST(SetupChecklistTest, EachRowsLabelAndDisabledRule) {
    struct Case {
        const char* name;
        SetupStates states;
        SetupRow row;
        SetupRowState expected;
    };
    using R = SetupRow;
    const std::vector<Case> cases = {
        {"accessibility missing", SetupStates{}, R::accessibility, {"Open System Settings", false}},
        {"accessibility granted", kDone, R::accessibility, {"Granted", true}},
        // Screen recording is only asked for once accessibility is granted.
        {"screen recording before accessibility", SetupStates{}, R::screenRecording, {"Open System Settings", true}},
        {"screen recording missing",
         doneBut([](auto& s) { s.screenRecordingAvailable = false; }),
         R::screenRecording,
         {"Open System Settings", false}},
        {"screen recording granted", kDone, R::screenRecording, {"Granted", true}},
        {"no model", doneBut([](auto& s) { s.modelAvailable = false; }), R::modelDownload, {"Download", false}},
        {"downloading",
         doneBut([](auto& s) {
             // With no model and a download running, the label has to come from the download and
             // not fall back to "Download".
             s.modelAvailable = false;
             s.downloading = true;
         }),
         R::modelDownload,
         {"Downloading…", true}},
        {"downloaded", kDone, R::modelDownload, {"Downloaded", true}},
        // Disable waits for both permissions.
        {"predictions on, no screen recording",
         doneBut([](auto& s) {
             // Label and flag follow different conditions: the label looks at the predictions
             // alone, so it still reads "Disable" while the missing permission greys the button
             // out.
             s.inlinePredictionEnabled = true;
             s.screenRecordingAvailable = false;
         }),
         R::inlinePrediction,
         {"Disable", true}},
        {"predictions on",
         doneBut([](auto& s) { s.inlinePredictionEnabled = true; }),
         R::inlinePrediction,
         {"Disable", false}},
        {"predictions off", kDone, R::inlinePrediction, {"Disabled", true}},
        {"clipboard off",
         doneBut([](auto& s) { s.clipboardContextEnabled = false; }),
         R::clipboardContext,
         {"Enable", false}},
        {"clipboard on", kDone, R::clipboardContext, {"Enabled", true}},
    };
    // The defaulted comparison of SetupRowState covers label and flag, so one expectation checks
    // both.
    for (const auto& c : cases) EXPECT_EQ(SetupChecklist::row(c.row, c.states), c.expected) << c.name;
}

TEST(SetupChecklistTest, TroubleshootingShowsWhileAPermissionIsMissing) {
    EXPECT_TRUE(SetupChecklist::showsTroubleshooting(doneBut([](auto& s) { s.accessibilityAvailable = false; })));
    EXPECT_TRUE(SetupChecklist::showsTroubleshooting(doneBut([](auto& s) { s.screenRecordingAvailable = false; })));
    // Neither the model nor the optional settings bring it back.
    EXPECT_FALSE(SetupChecklist::showsTroubleshooting(doneBut([](auto& s) {
        // Three other steps are open at once while both permissions stay granted, so the result
        // rests on the permissions alone.
        s.modelAvailable = false;
        s.inlinePredictionEnabled = true;
        s.clipboardContextEnabled = false;
    })));
}

}  // namespace
}  // namespace quillet
