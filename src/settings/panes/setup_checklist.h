// What the Setup pane shows for the states it reads: the header's state and title, which of
// its explanations applies, and each checklist row's button label and whether it is disabled.
// Worked out afresh on every render from the states, so the pane's view only draws them.
#pragma once

#include <array>
#include <string>

namespace quillet {

struct SetupStates {
    bool accessibilityAvailable = false;
    bool screenRecordingAvailable = false;
    bool inlinePredictionEnabled = false;
    bool clipboardContextEnabled = false;
    bool modelAvailable = false;
    bool downloading = false;
};

enum class SetupHeaderState { setupRequired, optionalStepsLeft, allSet };

// The first open step, in the order the header explains them.
enum class SetupExplanation { accessibility, model, screenRecording, inlinePrediction, clipboardContext, ready };

enum class SetupRow { accessibility, screenRecording, modelDownload, inlinePrediction, clipboardContext };

struct SetupRowState {
    std::string buttonLabel;
    bool disabled = false;
    friend bool operator==(const SetupRowState&, const SetupRowState&) = default;
};

struct SetupChecklist {
    // Missing screen recording, the system's inline predictions on, clipboard context off;
    // accessibility and the model are required steps, not optional ones.
    static int optionalStepsRemaining(const SetupStates& states);
    static SetupHeaderState headerState(const SetupStates& states);
    static std::string headerTitle(const SetupStates& states);
    static SetupExplanation explanation(const SetupStates& states);
    static SetupRowState row(SetupRow row, const SetupStates& states);
    // While a permission is missing.
    static bool showsTroubleshooting(const SetupStates& states);
};

}  // namespace quillet
