/*
 * Turns one snapshot of setup facts into what the Setup pane draws. headerState decides between
 * blocked, optional work left and finished; headerTitle builds on it and on the count, while
 * explanation and row read the snapshot on their own. No state is kept, so equal input gives equal
 * output. The conditions in optionalStepsRemaining and explanation must change together, or the
 * title and the text below it disagree.
 */
#include "settings/panes/setup_checklist.h"

namespace quillet {

// Inline prediction counts while it is on, the opposite of the other two: a default SetupStates
// gives 1 + 0 + 1 = 2.
int SetupChecklist::optionalStepsRemaining(const SetupStates& s) {
    return int(!s.screenRecordingAvailable) + int(s.inlinePredictionEnabled) + int(!s.clipboardContextEnabled);
}

SetupHeaderState SetupChecklist::headerState(const SetupStates& s) {
    if (!s.accessibilityAvailable || !s.modelAvailable) return SetupHeaderState::setupRequired;
    return optionalStepsRemaining(s) > 0 ? SetupHeaderState::optionalStepsLeft : SetupHeaderState::allSet;
}

std::string SetupChecklist::headerTitle(const SetupStates& s) {
    switch (headerState(s)) {
        case SetupHeaderState::setupRequired:
            return "Setup Required";
        case SetupHeaderState::allSet:
            return "All Set!";
        case SetupHeaderState::optionalStepsLeft:
            break;
    }
    // At least 1 here, since headerState has already ruled out zero.
    const int left = optionalStepsRemaining(s);
    return left == 1 ? "One Optional Step Left" : std::to_string(left) + " Optional Steps Left";
}

SetupExplanation SetupChecklist::explanation(const SetupStates& s) {
    if (!s.accessibilityAvailable) return SetupExplanation::accessibility;
    if (!s.modelAvailable) return SetupExplanation::model;
    if (!s.screenRecordingAvailable) return SetupExplanation::screenRecording;
    if (s.inlinePredictionEnabled) return SetupExplanation::inlinePrediction;
    if (!s.clipboardContextEnabled) return SetupExplanation::clipboardContext;
    return SetupExplanation::ready;
}

SetupRowState SetupChecklist::row(SetupRow row, const SetupStates& s) {
    switch (row) {
        case SetupRow::accessibility:
            return {s.accessibilityAvailable ? "Granted" : "Open System Settings", s.accessibilityAvailable};
        case SetupRow::screenRecording:
            // Screen recording waits for accessibility, which the system asks about first.
            return {s.screenRecordingAvailable ? "Granted" : "Open System Settings",
                    !s.accessibilityAvailable || s.screenRecordingAvailable};
        case SetupRow::modelDownload:
            // Checked before availability, so a running download shows even if a model is already
            // there.
            if (s.downloading) return {"Downloading…", true};
            return {s.modelAvailable ? "Downloaded" : "Download", s.modelAvailable};
        case SetupRow::inlinePrediction:
            // Clickable with both permissions granted and predictions on; once they are off there
            // is nothing left to disable.
            return {s.inlinePredictionEnabled ? "Disable" : "Disabled",
                    !(s.accessibilityAvailable && s.screenRecordingAvailable && s.inlinePredictionEnabled)};
        case SetupRow::clipboardContext:
            return {s.clipboardContextEnabled ? "Enabled" : "Enable", s.clipboardContextEnabled};
    }
    // Reached for a value outside the enum: an empty label on an enabled button.
    return {};
}

bool SetupChecklist::showsTroubleshooting(const SetupStates& s) {
    return !s.accessibilityAvailable || !s.screenRecordingAvailable;
}

}  // namespace quillet
