// The person's custom instructions, as every reader that uses them takes them: trimmed of white
// space at both ends, and absent when nothing is left. Writing stores the trimmed text once, or
// removes the value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/english_spelling_variants.h"
#include "preferences/preferences_holder.h"

namespace quillet {

// The stored instructions, trimmed; none when absent, not text, or only white space.
std::optional<std::string> userPrompt(const PreferencesHolder& preferences);

// Stores the text trimmed; none, or text of only white space, removes the value.
PreferencesHolder::WriteProblem setUserPrompt(const PreferencesHolder& preferences,
                                              std::optional<std::string_view> text);

// What the sample instructions are made from.
struct DefaultUserPromptFacts {
    std::string fullName;
    std::string shortName;
    std::string localeIdentifier;  // the names are compared under its collation
    std::vector<std::string> preferredLanguages;
    EnglishSpellingTarget spellingTarget = EnglishSpellingTarget::none;

    // The facts of this Mac and process now.
    static DefaultUserPromptFacts current();
};

// The sample offered while the person has written no instructions of their own: who they are,
// the languages they write in and their region's spelling when known, then how to write.
std::string defaultUserPrompt(const DefaultUserPromptFacts& facts);
// The sample of this Mac, made once per process.
const std::string& defaultUserPrompt();

inline constexpr std::string_view kDefaultUserPromptVoice =
    "Write in a friendly, professional and empathetic voice. Keep your sentences short, concise and readable.";
// Not "Use typographically …": the launch migration removes sentences that begin so.
inline constexpr std::string_view kRegionalSpellingSentence =
    "Use the spelling of my region (for example “colour”, not “color”).";

}  // namespace quillet
