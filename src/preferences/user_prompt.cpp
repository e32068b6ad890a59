/*
 * Keeps a piece of user text in the preferences and builds a sample for it. Reading and writing
 * both pass the text through nonEmptyTrimmed, so a value stored untrimmed by another writer still
 * reads back trimmed. The sample takes two steps: DefaultUserPromptFacts::current() collects
 * names, locale, languages and spelling target, and defaultUserPrompt(facts) turns them into
 * sentences from its argument alone. The overload without arguments joins the two and caches the
 * result.
 */
#include "preferences/user_prompt.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "platform/system/locale.h"
#include "platform/system/user_name.h"
#include "preferences/preference_keys.h"

namespace quillet {

std::optional<std::string> userPrompt(const PreferencesHolder& preferences) {
    const auto stored = preferences.storedString(PreferenceKeys::userPrompt);
    if (!stored) return std::nullopt;
    return nonEmptyTrimmed(*stored);
}

PreferencesHolder::WriteProblem setUserPrompt(const PreferencesHolder& preferences,
                                              std::optional<std::string_view> text) {
    // Missing text and text of only white space both end as nullopt here, so one branch handles
    // removal.
    const auto trimmed = text ? nonEmptyTrimmed(*text) : std::nullopt;
    if (!trimmed) return preferences.removeValue(PreferenceKeys::userPrompt);
    return preferences.setString(*trimmed, PreferenceKeys::userPrompt);
}

DefaultUserPromptFacts DefaultUserPromptFacts::current() {
    return DefaultUserPromptFacts{
        .fullName = NSFullUserName(),
        .shortName = NSUserName(),
        .localeIdentifier = Locale::current().identifier(),
        .preferredLanguages = Locale::preferredLanguages(),
        .spellingTarget = BESM::spellingTarget(),
    };
}

namespace {

// ICU answers the code itself for a language it cannot name; such a language is left out.
std::optional<std::string> englishLanguageName(const std::string& tag) {
    // An ICU call does nothing when the status already holds a failure, so it must start as
    // success.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Only the language part is kept: "de" and "de-DE" both give "de", so the region never reaches
    // the sentence.
    const std::string code = locale.getLanguage();
    if (code.empty()) return std::nullopt;
    icu::UnicodeString name;
    icu::Locale(code.c_str()).getDisplayLanguage(icu::Locale::getEnglish(), name);
    std::string text;
    name.toUTF8String(text);
    if (text.empty() || text == code) return std::nullopt;
    return text;
}

}  // namespace

std::string defaultUserPrompt(const DefaultUserPromptFacts& facts) {
    std::vector<std::string> sentences;
    const std::string& full = facts.fullName;
    const std::string& shortName = facts.shortName;
    std::optional<std::string> name;
    if (!full.empty() && !shortName.empty()) {
        // The short name is added only when the full name does not contain it: "Anna Schmidt" with
        // "anna" stays as it is, with "jdoe" it becomes "Anna Schmidt (jdoe)".
        name = unicode::localizedCaseInsensitiveContains(full, shortName, facts.localeIdentifier)
                   ? full
                   : full + " (" + shortName + ")";
    } else if (!full.empty()) {
        name = full;
    } else if (!shortName.empty()) {
        name = shortName;
    }
    if (name) sentences.push_back("My name is " + *name + ".");

    std::vector<std::string> languages;
    for (const std::string& tag : facts.preferredLanguages) {
        // Counts the names found, not the tags read, so a tag without an English name does not use
        // up a place.
        if (languages.size() == 2) break;
        if (auto language = englishLanguageName(tag)) languages.push_back(std::move(*language));
    }
    if (!languages.empty()) {
        std::string sentence = "I usually write in " + languages[0];
        if (languages.size() > 1) sentence += " and " + languages[1];
        sentences.push_back(sentence + ".");
    }
    if (facts.spellingTarget != EnglishSpellingTarget::none) sentences.emplace_back(kRegionalSpellingSentence);

    std::string result;
    for (const std::string& sentence : sentences) {
        if (!result.empty()) result += ' ';
        result += sentence;
    }
    // The line break only separates; without any sentence the voice text stands alone.
    if (!result.empty()) result += '\n';
    return result.append(kDefaultUserPromptVoice);
}

const std::string& defaultUserPrompt() {
    // Built on the first call and then kept, so a later change of name or languages shows only in
    // a new process.
    static const std::string sample = defaultUserPrompt(DefaultUserPromptFacts::current());
    return sample;
}

}  // namespace quillet
