// The settings of the accept routine: how a next word is cut from a suggestion. Each observer is
// built on first use and read at every use.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"
#include "foundation/text/extract_first_word.h"
#include "preferences/preference_observer.h"

namespace quillet {

// The user-defaults keys. Stored settings are found by their key, so a key never changes once
// it has shipped.
struct AcceptPreferenceKeys {
    // Bool, default on: a next word ends where a lower-case run meets an upper-case letter.
    static constexpr std::string_view splitCamelCaseWords = "CompletionAccept_splitCamelCaseWords";
    // Bool, default off: the space after a next word is taken with it (and after a correction
    // that expects one).
    static constexpr std::string_view addSpaceAfterAcceptedWord = "CompletionAccept_addSpaceAfterAcceptedWord";
    // Bool, default off: the same for a suggestion trimmed against the text after the caret,
    // when the setting above is off.
    static constexpr std::string_view addSpaceAfterTrimmedWord = "CompletionAccept_addSpaceAfterTrimmedWord";
    // Bool, default off: punctuation right after a next word is taken with it.
    static constexpr std::string_view includeTrailingPunctuation = "CompletionAccept_includeTrailingPunctuation";

    static constexpr OutsideInputKey outsideInput[] = {
        {splitCamelCaseWords, OutsideInput::confirmFirst},
        {addSpaceAfterAcceptedWord, OutsideInput::confirmFirst},
        {addSpaceAfterTrimmedWord, OutsideInput::confirmFirst},
        {includeTrailingPunctuation, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

struct AcceptSettings {
    static PreferenceObserver<bool>& splitCamelCaseWords();         // default on
    static PreferenceObserver<bool>& addSpaceAfterAcceptedWord();   // default off
    static PreferenceObserver<bool>& addSpaceAfterTrimmedWord();    // default off
    static PreferenceObserver<bool>& includeTrailingPunctuation();  // default off

    // The options a next word is cut with, the enabled word segmenters among them. trimmed: the
    // suggestion lost its end to the text after the caret (an open session's rest never has).
    static FirstWordOptions nextWordOptions(bool trimmed);
};

}  // namespace quillet
