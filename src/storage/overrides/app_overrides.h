// AppOverrides: one override entry, the settings it changes for one application, one web
// domain pattern or all of them ("default:"). Every field is optional: unset leaves the
// decision to a less specific layer. Stored as JSON in the app_overrides table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/coding_keys.h"

namespace quillet {

struct AppOverrides {
    std::optional<bool> completionsDisabled;
    std::optional<bool> midLineCompletionsDisabled;
    std::optional<bool> autocorrectDisabled;
    std::optional<bool> tabShortcutsDisabled;
    std::optional<bool> smartQuotesDisabled;
    std::optional<bool> textMirroringEnabled;
    std::optional<bool> ignoreSizeThresholds;
    std::optional<bool> emojiCompletionsDisabled;
    std::optional<bool> emojiSearchDisabled;
    std::optional<bool> requiresNonBreakingSpaceWorkaround;
    std::optional<bool> requiresSpaceKeyEventWorkaround;
    std::optional<bool> requiresPasteAndMatchStyleWorkaround;
    std::optional<bool> requiresBackspaceRightAfterPaste;
    std::optional<std::int64_t> stringInjectionChunkSize;
    std::optional<double> fontSizeAdjustmentFactor;
    std::optional<double> verticalAlignmentOffset;
    std::optional<bool> greySuggestionColorEnabled;
    std::optional<bool> needsEnhancedUserInterface;
    std::optional<bool> trainingDataCollectionDisabled;
    std::optional<std::string> customInstructions;

    // Entry key prefixes; "default:" is a whole key.
    static constexpr std::string_view kDefaultKey = "default:";
    static constexpr std::string_view kAppKeyPrefix = "app:";
    static constexpr std::string_view kDomainKeyPrefix = "domain:";

    // One key per field, in field order; the text form is the field name, which is also the
    // JSON member name and the name used by links and name-based accessors.
    enum class CodingKeys {
        completionsDisabled,
        midLineCompletionsDisabled,
        autocorrectDisabled,
        tabShortcutsDisabled,
        smartQuotesDisabled,
        textMirroringEnabled,
        ignoreSizeThresholds,
        emojiCompletionsDisabled,
        emojiSearchDisabled,
        requiresNonBreakingSpaceWorkaround,
        requiresSpaceKeyEventWorkaround,
        requiresPasteAndMatchStyleWorkaround,
        requiresBackspaceRightAfterPaste,
        stringInjectionChunkSize,
        fontSizeAdjustmentFactor,
        verticalAlignmentOffset,
        greySuggestionColorEnabled,
        needsEnhancedUserInterface,
        trainingDataCollectionDisabled,
        customInstructions,
    };
    static constexpr auto codingKeys = codingKeyTable<CodingKeys>({
        {CodingKeys::completionsDisabled, "completionsDisabled"},
        {CodingKeys::midLineCompletionsDisabled, "midLineCompletionsDisabled"},
        {CodingKeys::autocorrectDisabled, "autocorrectDisabled"},
        {CodingKeys::tabShortcutsDisabled, "tabShortcutsDisabled"},
        {CodingKeys::smartQuotesDisabled, "smartQuotesDisabled"},
        {CodingKeys::textMirroringEnabled, "textMirroringEnabled"},
        {CodingKeys::ignoreSizeThresholds, "ignoreSizeThresholds"},
        {CodingKeys::emojiCompletionsDisabled, "emojiCompletionsDisabled"},
        {CodingKeys::emojiSearchDisabled, "emojiSearchDisabled"},
        {CodingKeys::requiresNonBreakingSpaceWorkaround, "requiresNonBreakingSpaceWorkaround"},
        {CodingKeys::requiresSpaceKeyEventWorkaround, "requiresSpaceKeyEventWorkaround"},
        {CodingKeys::requiresPasteAndMatchStyleWorkaround, "requiresPasteAndMatchStyleWorkaround"},
        {CodingKeys::requiresBackspaceRightAfterPaste, "requiresBackspaceRightAfterPaste"},
        {CodingKeys::stringInjectionChunkSize, "stringInjectionChunkSize"},
        {CodingKeys::fontSizeAdjustmentFactor, "fontSizeAdjustmentFactor"},
        {CodingKeys::verticalAlignmentOffset, "verticalAlignmentOffset"},
        {CodingKeys::greySuggestionColorEnabled, "greySuggestionColorEnabled"},
        {CodingKeys::needsEnhancedUserInterface, "needsEnhancedUserInterface"},
        {CodingKeys::trainingDataCollectionDisabled, "trainingDataCollectionDisabled"},
        {CodingKeys::customInstructions, "customInstructions"},
    });
    static constexpr std::size_t kFieldCount = codingKeys.size();
    static constexpr std::string_view stringValue(CodingKeys key) { return codingKeys.stringValue(key); }
    // Exactly the twenty names, case-sensitive; keys have no integer form.
    static constexpr std::optional<CodingKeys> codingKey(std::string_view stringValue) {
        return codingKeys.key(stringValue);
    }
    static constexpr const std::array<CodingKeys, kFieldCount>& allCodingKeys() { return codingKeys.allKeys(); }

    // A Boolean setting as the editor shows it.
    struct PropertyInfo {
        std::string_view name;
        std::string_view label;
        bool isUserVisible = false;
        bool appOnly = false;
    };
    // The sixteen Boolean settings, in display order.
    static const std::array<PropertyInfo, 16>& propertyInfos();

    // Fields that take effect from an application entry only.
    static bool isAppOnly(CodingKeys key);

    // Floating-point fields compare numerically, so an entry holding NaN equals nothing.
    friend bool operator==(const AppOverrides&, const AppOverrides&) = default;

    bool isEmpty() const;
    // The Boolean field of that name; unset for any other name.
    std::optional<bool> boolValue(std::string_view key) const;
    // Sets or clears the Boolean field of that name; any other name changes nothing.
    void setBoolValue(std::optional<bool> value, std::string_view key);
    // Field by field: this entry's value where set, else other's.
    AppOverrides merging(const AppOverrides& other) const;
    // Sets only settings outside the basic view (hidden Booleans and the numbers).
    bool hasOnlyHiddenOverrides() const;
    // The entry with every app-only field unset.
    AppOverrides withoutAppOnlyFields() const;
    // Whether both floating-point fields are finite or unset: JSON cannot hold anything else.
    bool hasOnlyFiniteNumbers() const;

    // A JSON object with one member per set field; throws EncodingError for a non-finite number.
    // With sortedMembers the members come in name order, else in field order.
    std::string encodedJSON(bool sortedMembers = false) const;
    // Missing and null members are unset, unknown members are ignored; a member of the wrong
    // type, a non-finite number or text that is no JSON object throws DecodingError.
    static AppOverrides decodeJSON(std::string_view json);
};

// Entries by key ("default:", "app:<bundle identifier>", "domain:<pattern>").
using AppOverridesByKey = std::map<std::string, AppOverrides, std::less<>>;

}  // namespace quillet
