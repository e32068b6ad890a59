// The keys of the shortcut, Escape and keyboard settings, in one table. Stored settings are
// found by their key, so a key never changes once it has shipped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct ShortcutPreferenceKeys {
    // Archived shortcuts of the completion shortcuts; the alternates are texts.
    static constexpr std::string_view acceptFullCompletionShortcutKey = "ShortcutManager_acceptFullCompletion";
    static constexpr std::string_view acceptNextWordShortcutKey = "ShortcutManager_acceptNextWord";
    static constexpr std::string_view acceptFullCompletionAlternateKey =
        "ShortcutManager_acceptFullCompletionAlternate";
    static constexpr std::string_view acceptNextWordAlternateKey = "ShortcutManager_acceptNextWordAlternate";
    static constexpr std::string_view revealWordAlternativesShortcutKey = "ShortcutManager_revealWordAlternatives";
    // Modifier flags of the Escape shortcut (an integer, read once per process).
    static constexpr std::string_view cancelShortcutModifierFlags = "ShortcutManager_cancelShortcutModifierFlags";
    static constexpr std::string_view registerOptionTabShortcutAsFallback =
        "ShortcutManager_registerOptionTabShortcutAsFallback";
    static constexpr std::string_view unregisterCompletionShortcutsForMostFailures =
        "ShortcutManager_unregisterCompletionShortcutsForMostFailures";

    // Archived shortcuts of the app-lifetime shortcuts.
    static constexpr std::string_view forceActivateShortcutKey = "ShortcutListener_forceActivate";
    static constexpr std::string_view temporaryToggleShortcutKey = "ShortcutListener_temporaryToggle";
    static constexpr std::string_view globalToggleShortcutKey = "ShortcutListener_globalToggle";
    // The launch check of stored app-lifetime shortcuts has run; it cleared at least one.
    static constexpr std::string_view unsafeShortcutCheckDone = "ShortcutListener_unsafeShortcutCheckDone";
    static constexpr std::string_view unsafeShortcutsCleared = "ShortcutListener_unsafeShortcutsCleared";
    // Seconds the temporary toggle turns completions off in the current application.
    static constexpr std::string_view temporaryDisableDuration = "StatusMenu_temporaryDisableDuration";
    // The status menu's other pause settings: the second duration (seconds, default 900) and
    // the list of durations it offers, comma-separated seconds (text, read once per process).
    static constexpr std::string_view pauseDurationLong = "StatusMenu_longPauseDuration";
    static constexpr std::string_view pauseDurationList = "StatusMenu_pauseDurationList";

    // What Escape does, how long its pause lasts (seconds), and whether it is a hot key only
    // while a suggestion is shown.
    static constexpr std::string_view escapeBehavior = "EscapeBehavior_behavior";
    static constexpr std::string_view escapePauseDuration = "EscapeBehavior_pauseDuration";
    static constexpr std::string_view escapeOnlyWhileSuggestionShown = "EscapeBehavior_onlyWhileSuggestionShown";

    // Why an archived shortcut must not be stored as an app-lifetime one; none when it may
    // (AppLifetimeShortcutValidator's rule).
    static std::optional<std::string> appLifetimeShortcutRefusal(std::span<const std::uint8_t> archived);

    // Whether input from outside may change each key (see OutsideInputRegistry). Shortcuts
    // decide which keys are taken from every application: confirmed first, and an app-lifetime
    // one that would take a plain key everywhere is refused. The launch check's flags are the
    // program's own, and the durations are timing bounds.
    static constexpr OutsideInputKey outsideInput[] = {
        {acceptFullCompletionShortcutKey, OutsideInput::confirmFirst},
        {acceptNextWordShortcutKey, OutsideInput::confirmFirst},
        {acceptFullCompletionAlternateKey, OutsideInput::confirmFirst},
        {acceptNextWordAlternateKey, OutsideInput::confirmFirst},
        {revealWordAlternativesShortcutKey, OutsideInput::confirmFirst},
        {cancelShortcutModifierFlags, OutsideInput::confirmFirst},
        {registerOptionTabShortcutAsFallback, OutsideInput::confirmFirst},
        {unregisterCompletionShortcutsForMostFailures, OutsideInput::confirmFirst},
        {forceActivateShortcutKey, OutsideInput::confirmFirst, false, &appLifetimeShortcutRefusal},
        {temporaryToggleShortcutKey, OutsideInput::confirmFirst, false, &appLifetimeShortcutRefusal},
        {globalToggleShortcutKey, OutsideInput::confirmFirst, false, &appLifetimeShortcutRefusal},
        {unsafeShortcutCheckDone, OutsideInput::refused},
        {unsafeShortcutsCleared, OutsideInput::refused},
        {temporaryDisableDuration, OutsideInput::refused},
        {pauseDurationLong, OutsideInput::refused},
        {pauseDurationList, OutsideInput::refused},
        {escapeBehavior, OutsideInput::confirmFirst},
        {escapePauseDuration, OutsideInput::refused},
        {escapeOnlyWhileSuggestionShown, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
