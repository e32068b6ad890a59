// The name and attribute keys of the analytics event of a chosen word alternative. The values
// are counts, flags, the mode and the application's bundle identifier, never a word.
#pragma once

namespace quillet {

struct WordAlternativeAnalyticsKeys {
    static constexpr const char* chosenEvent = "WordAlternatives.Chosen";
    static constexpr const char* index = "word_alternative_index";
    static constexpr const char* count = "word_alternative_count";
    static constexpr const char* ledWithSuggestedWord = "word_alternative_led_with_suggested_word";
    static constexpr const char* mode = "word_alternatives_mode";
    static constexpr const char* bundleIdentifier = "bundle_identifier";
};

}  // namespace quillet
