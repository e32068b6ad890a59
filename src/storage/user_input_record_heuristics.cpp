// Signals the history capture weighs before it keeps a field's text.
#include "foundation/text/unicode.h"
#include "storage/user_input_record.h"

namespace quillet {

namespace {

bool isSingleScalar(std::string_view character) {
    return !character.empty() && unicode::decodeScalar(character, 0).length == character.size();
}

// The character's case: its single scalar's property, else its own case mappings.
bool isLowercaseCharacter(std::string_view character) {
    if (isSingleScalar(character) && unicode::isLowercase(unicode::decodeScalar(character, 0).value)) return true;
    const std::string lower = unicode::lowercased(character);
    return lower == character && unicode::uppercased(character) != character;
}

bool isLetterCharacter(std::string_view character) {
    return !character.empty() && unicode::isAlphabetic(unicode::decodeScalar(character, 0).value);
}

bool isWhiteSpaceCharacter(std::string_view character) {
    return !character.empty() && unicode::isWhiteSpace(unicode::decodeScalar(character, 0).value);
}

bool isTokenLike(const std::vector<std::string_view>& word) {
    constexpr std::size_t kMinimumLength = 30;
    constexpr std::size_t kMixedCaseMinimumLength = 45;
    constexpr int kMinimumCaseChanges = 5;
    if (word.size() < kMinimumLength) return false;
    for (auto character : word) {
        if (!isLetterCharacter(character)) return false;
    }
    bool allUpper = true;
    int changes = 0;
    bool previousLower = false;
    for (auto character : word) {
        const bool upper = unicode::isUppercaseCharacter(character);
        const bool lower = !upper && isLowercaseCharacter(character);
        if (!upper) allUpper = false;
        if (upper && previousLower) ++changes;
        previousLower = lower;
    }
    return allUpper || (word.size() >= kMixedCaseMinimumLength && changes >= kMinimumCaseChanges);
}

// Equal as texts: canonically equivalent forms count as the same.
bool sameText(const std::string& a, const std::string& b) {
    if (a == b) return true;
    return unicode::normalized(a, unicode::NormalizationForm::nfc) ==
           unicode::normalized(b, unicode::NormalizationForm::nfc);
}

bool presentAndNonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

bool UserInputRecord::containsTokenLikeWord(std::string_view text) {
    const auto boundaries = unicode::graphemeBoundaries(text);
    std::vector<std::string_view> word;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        std::string_view character = text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]);
        if (isWhiteSpaceCharacter(character)) {
            if (isTokenLike(word)) return true;
            word.clear();
        } else {
            word.push_back(character);
        }
    }
    return isTokenLike(word);
}

bool UserInputRecord::matchesFieldContext() const {
    constexpr std::size_t kMinimumContainedTitleLength = 16;
    const auto& description = textFieldProperties.description;
    const auto& name = appProperties.name;
    if (presentAndNonEmpty(description) && presentAndNonEmpty(name) && sameText(*description, *name)) return true;
    const auto& title = textFieldProperties.title;
    const auto& windowTitle = appProperties.windowTitle;
    if (!presentAndNonEmpty(title) || !presentAndNonEmpty(windowTitle)) return false;
    if (sameText(*title, *windowTitle)) return true;
    return unicode::graphemeCount(*title) >= kMinimumContainedTitleLength &&
           windowTitle->find(*title) != std::string::npos;
}

}  // namespace quillet
