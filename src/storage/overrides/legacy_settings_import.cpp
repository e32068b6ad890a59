// The one-time move of earlier per-application settings into user override entries.
#include <array>

#include "preferences/preferences_holder.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/overrides/built_in_overrides.h"
#include "storage/overrides/override_numbers.h"
#include "storage/storage_preference_keys.h"

namespace quillet {

namespace {

using Keys = StoragePreferenceKeys;

// Ties a stored list to the override field it fills. The marker is kept per list because the
// completions list uses '+' and the others use '-': "+com.example.app" turns completionsDisabled
// off, while "-com.example.app" does the same for smartQuotesDisabled in its own list.
struct LegacyList {
    std::string_view preferenceKey;
    std::string_view settingName;
    char marker;  // reverses an item's meaning
};

// In import order.
constexpr std::array<LegacyList, 12> kLegacyLists = {{
    {Keys::legacyCompletionsDisabledApps, "completionsDisabled", '+'},
    {Keys::legacyTabShortcutsDisabledApps, "tabShortcutsDisabled", '-'},
    {Keys::legacySmartQuotesDisabledApps, "smartQuotesDisabled", '-'},
    {Keys::legacyTextMirroringEnabledApps, "textMirroringEnabled", '-'},
    {Keys::legacyTrainingDataCollectionDisabledApps, "trainingDataCollectionDisabled", '-'},
    {Keys::legacyEmojiCompletionsDisabledApps, "emojiCompletionsDisabled", '-'},
    {Keys::legacyEmojiSearchDisabledApps, "emojiSearchDisabled", '-'},
    {Keys::legacyIgnoreSizeThresholdsApps, "ignoreSizeThresholds", '-'},
    {Keys::legacyNonBreakingSpaceWorkaroundApps, "requiresNonBreakingSpaceWorkaround", '-'},
    {Keys::legacySpaceKeyEventWorkaroundApps, "requiresSpaceKeyEventWorkaround", '-'},
    {Keys::legacyPasteAndMatchStyleWorkaroundApps, "requiresPasteAndMatchStyleWorkaround", '-'},
    {Keys::legacyBackspaceAfterPasteApps, "requiresBackspaceRightAfterPaste", '-'},
}};

// An item names a domain entry ("domain:…") or an application; the alias table is not applied.
std::string keyForm(std::string_view item) {
    // "domain:example.com" is kept as it is, while "com.example.app" gains the application prefix.
    if (item.starts_with(AppOverrides::kDomainKeyPrefix)) return std::string(item);
    return std::string(AppOverrides::kAppKeyPrefix) + std::string(item);
}

// The pieces between separators, empty ones dropped.
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    // The pieces are views into the text, which must outlive them. "a=1;;b=2;" split at ';' gives
    // "a=1" and "b=2"; after the last separator start equals the size, and that pass adds nothing.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t at = text.find(separator, start);
        const std::size_t end = at == std::string_view::npos ? text.size() : at;
        if (end > start) pieces.push_back(text.substr(start, end - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return pieces;
}

}  // namespace

void AppOverridesManager::importLegacySettings(AppOverridesStore& store, const PreferencesHolder& preferences) {
    // A flag that was never stored counts as not imported, so the import runs.
    if (preferences.storedBool(Keys::legacyAppSettingsImported).value_or(false)) return;

    // One transaction: either every imported entry reaches the database or none does, and a
    // failed run is simply repeated at the next launch.
    const bool persisted = store.modifyOverrides([&](AppOverridesByKey& draft) {
        // All steps write to the same draft, so an application named in several lists ends up with
        // one entry holding several fields.
        for (const LegacyList& list : kLegacyLists) {
            importLegacyBoolList(draft, preferences, list.preferenceKey, list.settingName,
                                 legacyImportDefaults(list.settingName), list.marker);
        }
        importLegacyEnhancedUserInterfaceList(draft, preferences);
        importLegacyChunkSizes(draft, preferences);
        importLegacyDoubleSetting(draft, preferences, Keys::legacyFontSizeAdjustmentFactors,
                                  &AppOverrides::fontSizeAdjustmentFactor);
        importLegacyDoubleSetting(draft, preferences, Keys::legacyVerticalAlignmentOffsets,
                                  &AppOverrides::verticalAlignmentOffset);
    });
    // The flag must follow the stored entries. Set any earlier, it would make the next launch
    // return at the top after a failed run, and the earlier settings would not be moved.
    if (persisted) preferences.setBool(true, Keys::legacyAppSettingsImported);
}

// Turns each item of one list into true or false for one field, creating the entry when the draft
// has none. Items are applied in order, so for an application outside the defaults the last
// mention wins: "x" followed by a marked "x" ends as false.
void AppOverridesManager::importLegacyBoolList(AppOverridesByKey& draft, const PreferencesHolder& preferences,
                                               std::string_view preferenceKey, std::string_view settingName,
                                               const std::set<std::string, std::less<>>& defaults, char marker) {
    auto items = preferences.storedStringArray(preferenceKey);
    if (!items) return;
    for (const std::string& item : *items) {
        // The empty test must come first, because front() on an empty string is undefined.
        if (!item.empty() && item.front() == marker) {
            // Stores an explicit false rather than leaving the field unset, so that it can
            // override a built-in true. The defaults are not consulted for marked items.
            draft[keyForm(std::string_view(item).substr(1))].setBoolValue(false, settingName);
            continue;
        }
        const std::string key = keyForm(item);
        // The defaults may hold bare bundle identifiers or prefixed keys, so both forms are looked
        // up. A covered item gets no user entry, as that would only repeat the built-in one; a
        // false written earlier for the same key stays in place.
        if (defaults.contains(item) || defaults.contains(key)) continue;
        draft[key].setBoolValue(true, settingName);
    }
}

void AppOverridesManager::importLegacyEnhancedUserInterfaceList(AppOverridesByKey& draft,
                                                                const PreferencesHolder& preferences) {
    auto items = preferences.storedStringArray(Keys::legacyEnhancedUserInterfaceApps);
    if (!items) return;
    for (const std::string& item : *items) {
        // This list has neither markers nor domain entries: each item is taken whole as an
        // application and can only turn the field on.
        draft[std::string(AppOverrides::kAppKeyPrefix) + item].needsEnhancedUserInterface = true;
    }
}

void AppOverridesManager::importLegacyChunkSizes(AppOverridesByKey& draft, const PreferencesHolder& preferences) {
    auto sizes = preferences.storedIntDictionary(Keys::legacyStringInjectionChunkSizes);
    if (!sizes) return;
    // Each size is written as stored, including 0, which is not treated as absent.
    for (const auto& [item, size] : *sizes) draft[keyForm(item)].stringInjectionChunkSize = size;
}

// Reads one text of the form "item=value;item=value", such as
// "com.example.app=1.5;domain:example.com=2". The member pointer picks the field to fill, so both
// numeric settings share this code.
void AppOverridesManager::importLegacyDoubleSetting(AppOverridesByKey& draft, const PreferencesHolder& preferences,
                                                    std::string_view preferenceKey,
                                                    std::optional<double> AppOverrides::*field) {
    auto text = preferences.storedString(preferenceKey);
    if (!text) return;
    for (std::string_view pair : nonEmptyPieces(*text, ';')) {
        const std::vector<std::string_view> parts = nonEmptyPieces(pair, '=');
        // "a=" yields one piece and "a=1=2" three, so both are skipped. "a==1" still counts as a
        // pair, because the empty piece between the signs is dropped.
        if (parts.size() != 2) continue;
        // A value that is no finite number still imports the item, with the field unset.
        draft[keyForm(parts[0])].*field = parseOverrideDouble(parts[1]);
    }
}

}  // namespace quillet
