// The user-defaults keys of the field-context settings. Stored settings are found by their
// key, so a key never changes once it has shipped. The debug switches and the timing bounds
// carry words that keep them out of reach of outside input.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"
#include "runtime/runtime_preference_keys.h"

namespace quillet {

struct FieldContextPreferenceKeys {
    static constexpr std::string_view caretDebugLogging = "CursorAttributes_caretDebugLogging";
    static constexpr std::string_view extractionDebugLogging = "CursorAttributes_extractionDebugLogging";
    // The widest caret boxes the builder accepts on its two routes (reals, points).
    static constexpr std::string_view maxCaretWidthForRange = "CursorAttributes_maxCaretWidthForRange";
    static constexpr std::string_view maxCaretWidthForTextMarkers = "CursorAttributes_maxCaretWidthForTextMarkers";
    // The completion manager's switch of the terminal input prediction, beside the terminal
    // support's own.
    static constexpr std::string_view terminalPredictionSwitch = "CursorAttributes_terminalPredictionSwitch";
    // The fragment-line threshold is the runtime's setting; its table registers it.
    static constexpr std::string_view contextCharacterThreshold = RuntimePreferenceKeys::contextCharacterThreshold;

    static constexpr std::string_view terminalCompletionMode = "TS_terminalCompletionMode";
    static constexpr std::string_view multiLineNormalizationMode = "TS_multiLineNormalizationMode";
    static constexpr std::string_view terminalDebugLogging = "TS_terminalDebugLogging";
    static constexpr std::string_view terminalCaretGapCheck = "TS_terminalCaretGapCheck";
    static constexpr std::string_view terminalMenuParsing = "TS_terminalMenuParsing";
    static constexpr std::string_view terminalInputPredictionEnabled = "TS_terminalInputPredictionEnabled";
    static constexpr std::string_view terminalExtractionCacheLifetimeMs = "TS_terminalExtractionCacheLifetimeMs";
    static constexpr std::string_view terminalConfirmationCacheGate = "TS_terminalConfirmationCacheGate";
    static constexpr std::string_view terminalConfirmationDelayMs = "TS_terminalConfirmationDelayMs";
    // Integer milliseconds, default 0 (no limit): the least time between two screenshots that
    // confirm a terminal's trailing spaces.
    static constexpr std::string_view terminalScreenshotMinIntervalMs = "TS_terminalScreenshotMinIntervalMs";
    static constexpr std::string_view numberedChoiceCompletionsEnabled = "TS_numberedChoiceCompletionsEnabled";

    static constexpr std::string_view bbeditAttributeOverrideDisabled =
        "TypingAttributes_bbeditAttributeOverrideDisabled";

    // Whether input from outside may change each key (see OutsideInputRegistry).
    static constexpr OutsideInputKey outsideInput[] = {
        {caretDebugLogging, OutsideInput::refused},
        {extractionDebugLogging, OutsideInput::refused},
        {maxCaretWidthForRange, OutsideInput::confirmFirst},
        {maxCaretWidthForTextMarkers, OutsideInput::confirmFirst},
        {terminalPredictionSwitch, OutsideInput::confirmFirst},
        {terminalCompletionMode, OutsideInput::confirmFirst},
        {multiLineNormalizationMode, OutsideInput::confirmFirst},
        {terminalDebugLogging, OutsideInput::refused},
        {terminalCaretGapCheck, OutsideInput::confirmFirst},
        {terminalMenuParsing, OutsideInput::confirmFirst},
        {terminalInputPredictionEnabled, OutsideInput::confirmFirst},
        {terminalExtractionCacheLifetimeMs, OutsideInput::refused},
        {terminalConfirmationCacheGate, OutsideInput::confirmFirst},
        {terminalConfirmationDelayMs, OutsideInput::refused},
        {terminalScreenshotMinIntervalMs, OutsideInput::refused},
        {numberedChoiceCompletionsEnabled, OutsideInput::confirmFirst},
        {bbeditAttributeOverrideDisabled, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
