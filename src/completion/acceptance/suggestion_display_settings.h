// The settings of the suggestion display at the caret: when the suggestion moves from the caret
// into a list, the largest list font, the emoji list switches and the Escape hot key of a
// shown suggestion. Each observer is built on first use and read at every use.
#pragma once

#include <string>
#include <string_view>

#include "foundation/outside_input.h"
#include "preferences/preference_observer.h"
#include "preferences/set_preference_observer.h"

namespace quillet {

// The user-defaults keys. Stored settings are found by their key, so a key never changes once
// it has shipped.
struct SuggestionDisplayPreferenceKeys {
    // Bool, default on: a caret before the end of its line, or near a single-line field's
    // trailing edge, shows the suggestion in a list.
    static constexpr std::string_view secondaryOverlayWhenNotAtLineEnd = "SuggestionDisplay_listWhenNotAtLineEnd";
    // Bool, default on: so does a line that mixes writing directions.
    static constexpr std::string_view secondaryOverlayForMixedDirectionLines = "SuggestionDisplay_listForMixedLines";
    // Bool, default on: a left-to-right caret before its paragraph's first character does too.
    static constexpr std::string_view secondaryOverlayWhenCaretPrecedesParagraph =
        "SuggestionDisplay_listWhenCaretPrecedesParagraph";
    // Bool, default off: every right-to-left line shows the suggestion in a list.
    static constexpr std::string_view secondaryOverlayForAllRightToLeftFields = "SuggestionDisplay_listForAllRTLFields";
    // Bundle identifiers whose right-to-left lines use a list ("-" before one removes it).
    static constexpr std::string_view secondaryOverlayRightToLeftApplications = "SuggestionDisplay_listRTLApplications";
    // Double points, default 16: lists never use a larger font.
    static constexpr std::string_view maximumListFontSize = "SuggestionDisplay_maximumListFontSize";
    // Bool, default on: emoji found by their names, and trigger or plain emoji, are listed with names.
    static constexpr std::string_view emojiSearchListEnabled = "SuggestionDisplay_emojiSearchListEnabled";
    static constexpr std::string_view emojiSuggestionListEnabled = "SuggestionDisplay_emojiSuggestionListEnabled";
    // Bool, default on: Escape is a hot key while a suggestion is shown.
    static constexpr std::string_view escapeShortcutEnabled = "SuggestionDisplay_escapeShortcutEnabled";

    // All of them change only what is shown and where: each is asked first.
    static constexpr OutsideInputKey outsideInput[] = {
        {secondaryOverlayWhenNotAtLineEnd, OutsideInput::confirmFirst},
        {secondaryOverlayForMixedDirectionLines, OutsideInput::confirmFirst},
        {secondaryOverlayWhenCaretPrecedesParagraph, OutsideInput::confirmFirst},
        {secondaryOverlayForAllRightToLeftFields, OutsideInput::confirmFirst},
        {secondaryOverlayRightToLeftApplications, OutsideInput::confirmFirst},
        {maximumListFontSize, OutsideInput::confirmFirst},
        {emojiSearchListEnabled, OutsideInput::confirmFirst},
        {emojiSuggestionListEnabled, OutsideInput::confirmFirst},
        {escapeShortcutEnabled, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

struct SuggestionDisplaySettings {
    static PreferenceObserver<bool>& secondaryOverlayWhenNotAtLineEnd();                   // true
    static PreferenceObserver<bool>& secondaryOverlayForMixedDirectionLines();             // true
    static PreferenceObserver<bool>& secondaryOverlayWhenCaretPrecedesParagraph();         // true
    static PreferenceObserver<bool>& secondaryOverlayForAllRightToLeftFields();            // false
    static SetPreferenceObserver<std::string>& secondaryOverlayRightToLeftApplications();  // empty base set
    static PreferenceObserver<double>& maximumListFontSize();                              // 16
    static PreferenceObserver<bool>& emojiSearchListEnabled();                             // true
    static PreferenceObserver<bool>& emojiSuggestionListEnabled();                         // true
    static PreferenceObserver<bool>& escapeShortcutEnabled();                              // true
};

}  // namespace quillet
