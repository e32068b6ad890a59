// The keys of the accessibility helpers' settings in the main preference store. Stored
// settings are found by their key, so a key never changes once it has shipped; the debug
// switch carries a word that keeps it out of reach of outside input.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet::AccessibilityPreferenceKeys {

// How deep the search for an application's layout area goes (an integer, default 20).
inline constexpr const char layoutAreaSearchDepth[] = "LayoutAreaSearchDepth";

// The size thresholds of a field before completions start by themselves, read once.
inline constexpr const char minimumCharacters[] = "SizeThresholds_minimumCharacters";
inline constexpr const char longTextCharacters[] = "SizeThresholds_longTextCharacters";
inline constexpr const char minimumHeight[] = "SizeThresholds_minimumHeight";
inline constexpr const char minimumLowFieldWidth[] = "SizeThresholds_minimumLowFieldWidth";
inline constexpr const char minimumArea[] = "SizeThresholds_minimumArea";
// A code editor's text areas count as editor fields (a Boolean, default off).
inline constexpr const char textAreaEditorRuleEnabled[] = "EditorFields_textAreaRuleEnabled";
// A debug entry for each field that passes the size thresholds (a Boolean, default off).
inline constexpr const char sizeThresholdsDebugLogging[] = "SizeThresholds_debugLogging";

// The focus tracking: by polling alone (a Boolean, default off), the polling interval in
// seconds (a timing bound, default 1), info entries of the focus handling (diagnostics,
// default off), the applications that get no enhanced interface merely because their focus
// cannot be read (a set over a built-in base), the code editors' enhanced interface (a
// Boolean, default off), and the person's "don't show again" for the document editor's
// accessibility prompt (a Boolean, default off).
inline constexpr const char pollingOnlyFocusTracking[] = "FocusMonitor_pollingOnly";
inline constexpr const char focusedElementPollingInterval[] = "FocusMonitor_pollingInterval";
inline constexpr const char focusTraceLoggingEnabled[] = "FocusMonitor_traceLogging";
inline constexpr const char enhancedUIExemptApplications[] = "FocusMonitor_enhancedInterfaceExemptApplications";
inline constexpr const char codeEditorEnhancedUIEnabled[] = "FocusMonitor_codeEditorEnhancedInterface";
inline constexpr const char googleDocsPromptDisabled[] = "GoogleDocsPrompt_dontShowAgain";

// Whether input from outside may change each key (see OutsideInputRegistry).
inline constexpr OutsideInputKey outsideInput[] = {
    {layoutAreaSearchDepth, OutsideInput::confirmFirst},
    {minimumCharacters, OutsideInput::confirmFirst},
    {longTextCharacters, OutsideInput::confirmFirst},
    {minimumHeight, OutsideInput::confirmFirst},
    {minimumLowFieldWidth, OutsideInput::confirmFirst},
    {minimumArea, OutsideInput::confirmFirst},
    {textAreaEditorRuleEnabled, OutsideInput::confirmFirst},
    {sizeThresholdsDebugLogging, OutsideInput::refused},
    {pollingOnlyFocusTracking, OutsideInput::confirmFirst},
    {focusedElementPollingInterval, OutsideInput::refused},
    {focusTraceLoggingEnabled, OutsideInput::refused},
    {enhancedUIExemptApplications, OutsideInput::confirmFirst},
    {codeEditorEnhancedUIEnabled, OutsideInput::confirmFirst},
    {googleDocsPromptDisabled, OutsideInput::confirmFirst},
};
inline void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }

}  // namespace quillet::AccessibilityPreferenceKeys
