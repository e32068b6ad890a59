// The settings snapshot, the keyboard report, the readiness checklist and the readable list
// of shortcuts.
#include <cmath>
#include <system_error>

#include "diagnostics/systemfacts/system_facts_labels.h"
#include "diagnostics/systemfacts/system_facts_sources.h"
#include "diagnostics/systemfacts/system_properties.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/events/text_input_source.h"
#include "platform/system/user_defaults.h"

namespace quillet {

namespace {

namespace labels = SystemFactsLabels;
// A separate constant from the one in system_properties.cpp, with the same text. A change here
// must be made there too, or the dictionaries will mark missing values differently.
constexpr const char* kNil = "(nil)";

// The fixed part of a shortcut's description. The storage key is not here because it comes from
// the shortcuts source at run time.
struct ShortcutRow {
    const char* displayName;
    bool optional;
};
// The order is a contract: row i belongs to keys[i] from the shortcuts source and to
// kShortcutLabels[i]. Moving a row would pair its name with another shortcut's key.
// readinessChecklist also relies on the first row being the accept-full shortcut.
constexpr ShortcutRow kShortcutRows[8] = {
    {"Accept Full Completion", false},
    {"Accept Next Word", false},
    {"Accept Full Completion (Alternate)", true},
    {"Accept Next Word (Alternate)", true},
    {"Force-Activate Completions", false},
    {"Temporarily Toggle Completions", false},
    {"Toggle Completions Globally", false},
    {"Reveal Word Alternatives", false},
};

// Puts the source's value under the label when the source is set.
template <class F>
void addIfSet(AnalyticsAttributes& into, const char* label, const F& source) {
    // This tests whether the source is set, not what it returns. A setting that is false is
    // therefore still stored, while a missing label means that nobody supplied it.
    if (source) into.emplace(label, source());
}

// Texts from other subsystems go in repaired, and as "(nil)" while their source is unset.
void addText(AnalyticsAttributes& into, const char* label, const std::function<std::string()>& source) {
    // Unlike addIfSet, this keeps the label in the dictionary when the source is unset.
    into.emplace(label, source ? unicode::repairUtf8(source()) : std::string(kNil));
}

// Data that is absent and data that cannot be unarchived give the same empty result, which lets
// resolve go on to the text form in both cases.
std::optional<ResolvedShortcut> fromArchive(const SystemFactsSources& sources, const std::string& key) {
    const auto data = UserDefaults::standard().dataForKey(key);
    if (!data) return std::nullopt;
    const auto shortcut = Shortcut::unarchive(*data);
    if (!shortcut) return std::nullopt;
    ResolvedShortcut resolved{shortcut->keyCode(), static_cast<std::int64_t>(shortcut->modifierFlags()), std::nullopt};
    // The key's text is optional. Without this source it stays empty, and keyCodeText later prints
    // the placeholder, while the key code and flags remain usable.
    if (sources.shortcuts.keyCodeString) resolved.keyCodeString = sources.shortcuts.keyCodeString(*shortcut);
    return resolved;
}

// The archived shortcut under the key, else the one its stored text describes.
std::optional<ResolvedShortcut> resolve(const SystemFactsSources& sources, const std::string& key) {
    // An empty key means the shortcuts source has not named a place for this row, so there is
    // nothing to look up.
    if (key.empty()) return std::nullopt;
    // The same defaults key may hold either an archive or a text. The archive is tried first, and
    // the text is read when no shortcut comes out of it.
    if (auto archived = fromArchive(sources, key)) return archived;
    const auto text = UserDefaults::standard().stringForKey(key);
    if (!text) return std::nullopt;
    const auto trimmed = nonEmptyTrimmed(*text);
    // A stored text is of no use without a parser, so the shortcut then counts as not set.
    if (!trimmed || !sources.shortcuts.parse) return std::nullopt;
    return sources.shortcuts.parse(*trimmed);
}

std::string keyCodeText(const ResolvedShortcut& shortcut) {
    return shortcut.keyCodeString ? unicode::repairUtf8(*shortcut.keyCodeString) : std::string(kNil);
}

// Whether the overrides entry "default:" leaves the feature on.
std::optional<bool> enabledByDefault(const SystemFactsSources& sources, std::string_view field) {
    // Without the overrides source the answer is unknown, not "on". userSettings leaves the entry
    // out in that case, and readinessChecklist counts it as false.
    if (!sources.defaultOverride) return std::nullopt;
    // The fields are named for being disabled, so the answer is inverted. An override of true
    // gives false; an override of false, or none for the field, gives true.
    return sources.defaultOverride(field) != std::optional<bool>(true);
}

// The candidate names are tried in the order the model lists them, and the first one that exists
// wins, even if a later one exists as well.
std::optional<std::filesystem::path> existingModelFile(const SystemFactsSources::Models& models,
                                                       const SystemFactsSources::Models::DefaultModel& model) {
    if (!models.modelsFolder) return std::nullopt;
    const auto folder = models.modelsFolder();
    for (const auto& name : model.fileNames) {
        std::error_code error;
        // The overload with an error code does not throw for a file system error. A folder that
        // cannot be read therefore counts as one without the file.
        if (std::filesystem::exists(folder / name, error)) return folder / name;
    }
    return std::nullopt;
}

// A downloaded file more than 1.8 times the expected size is a damaged one.
bool modelFileTooLarge(const SystemFactsSources::Models& models) {
    // Every early return below is false: without a model, a download, an expected size or a
    // readable file, there is no ground for calling the file too large.
    if (!models.defaultModel) return false;
    const auto model = models.defaultModel();
    if (!model.isDownloaded || !model.size) return false;
    const auto path = existingModelFile(models, model);
    if (!path) return false;
    std::error_code error;
    const std::uintmax_t fileSize = std::filesystem::file_size(*path, error);
    // The file may disappear between the search and this call. On failure file_size returns the
    // largest possible value, which would pass for an enormous file if the error were not checked
    // first.
    if (error) return false;
    const std::int64_t expected = *model.size;
    // A negative size would turn into a huge number in the unsigned sum below.
    if (expected < 0) return false;
    // The allowance is 80 percent in whole numbers, and at least 1. An expected size of 1000
    // allows 800 more; for a size of 1 the division gives 0, and the minimum lifts it to 1.
    const std::int64_t tolerance = std::max<std::int64_t>(1, expected * 8 / 10);
    // The comparison is strict: with 1000 expected, a file of 1800 passes and one of 1801 is too
    // large.
    return static_cast<std::uintmax_t>(expected) + static_cast<std::uintmax_t>(tolerance) < fileSize;
}

}  // namespace

// The result has one entry for each table row, however many keys the source supplies. Callers may
// therefore take front() without a test.
std::vector<SystemProperties::ShortcutName> SystemProperties::shortcutNames() {
    const auto sources = SystemFactsSources::current();
    const std::vector<std::string> keys =
        sources->shortcuts.keys ? sources->shortcuts.keys() : std::vector<std::string>{};
    std::vector<ShortcutName> names;
    for (std::size_t i = 0; i < std::size(kShortcutRows); ++i) {
        // Rows beyond the supplied keys get an empty key, which resolve treats as not set. Surplus
        // keys are ignored.
        names.push_back({i < keys.size() ? keys[i] : std::string(), labels::kShortcutLabels[i],
                         kShortcutRows[i].displayName, kShortcutRows[i].optional});
    }
    return names;
}

AnalyticsAttributes SystemProperties::userSettings() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto sources = SystemFactsSources::current();
    const auto& settings = sources->settings;
    const auto& models = sources->models;
    AnalyticsAttributes snapshot;

    if (settings.userPrompt) {
        // Only the length of the prompt is stored, not its text. It is counted in graphemes, so an
        // emoji built from several code points is one character, and then rounded to hundreds: 149
        // gives 100, 150 gives 200, and 49 gives 0.
        if (const auto prompt = settings.userPrompt()) {
            const auto characters = static_cast<double>(unicode::graphemeCount(*prompt));
            snapshot.emplace(labels::kCustomInstructionsLength,
                             static_cast<std::int64_t>(std::round(characters / 100.0)) * 100);
        }
    }
    addIfSet(snapshot, labels::kTrainingDataEnabled, settings.trainingDataEnabled);
    addIfSet(snapshot, labels::kPromptsUseTypingHistory, settings.promptsUseTypingHistory);
    addIfSet(snapshot, labels::kStoreInputsWithoutAccepted, settings.storeInputsWithoutAcceptedCompletions);

    // The override is read once and used twice below, for the weight entry and for the active
    // flag, so the two cannot disagree about it.
    const auto weightOverride =
        settings.personalizationWeightOverride ? settings.personalizationWeightOverride() : std::nullopt;
    if (weightOverride) {
        snapshot.emplace(labels::kPersonalizationWeight, *weightOverride);
    } else {
        // Both branches write the same label. The weight derived from the strength setting is
        // reported just when no override exists.
        addIfSet(snapshot, labels::kPersonalizationWeight, settings.personalizationStrengthWeight);
    }
    addIfSet(snapshot, labels::kPersonalizationStrength, settings.personalizationStrength);
    if (settings.trainingDataEnabled) {
        // Stays empty when neither an override nor a strength source can decide, and the label is
        // then left out instead of guessed.
        std::optional<bool> active;
        // Training data being off settles the matter first, whatever the weights say. After that
        // an override outranks the strength: an override of 0 with a strength of 3 gives false.
        if (!settings.trainingDataEnabled()) {
            active = false;
        } else if (weightOverride) {
            active = *weightOverride > 0;
        } else if (settings.personalizationStrength) {
            active = settings.personalizationStrength() != 0;
        }
        if (active) snapshot.emplace(labels::kPersonalizationActive, *active);
    }
    addIfSet(snapshot, labels::kMaxCompletionLength, settings.maxCompletionLength);
    addIfSet(snapshot, labels::kIncludeTrailingSpace, settings.includeTrailingSpace);
    addIfSet(snapshot, labels::kIncludeTrailingPunctuation, settings.includeTrailingPunctuation);
    if (const auto enabled = enabledByDefault(*sources, "completionsDisabled")) {
        snapshot.emplace(labels::kCompletionsEnabledByDefault, *enabled);
    }
    if (const auto enabled = enabledByDefault(*sources, "midLineCompletionsDisabled")) {
        snapshot.emplace(labels::kMidLineCompletionsEnabledByDefault, *enabled);
    }
    addText(snapshot, labels::kWordAlternativesMode, settings.wordAlternativesMode);

    // The comparison needs both keys. With one of them missing, the "differs" entry is left out
    // and the missing key is sent as the placeholder.
    if (models.defaultModel && models.recommendedModelKey) {
        const std::string key = models.defaultModel().key;
        const std::string recommended = models.recommendedModelKey();
        // The keys are compared as supplied, before the repair, so that two different raw texts
        // cannot become equal through it.
        snapshot.emplace(labels::kModelDiffersFromRecommended, key != recommended);
        snapshot.emplace(labels::kSelectedModelKey, unicode::repairUtf8(key));
        snapshot.emplace(labels::kRecommendedModelKey, unicode::repairUtf8(recommended));
    } else {
        snapshot.emplace(labels::kSelectedModelKey,
                         models.defaultModel ? unicode::repairUtf8(models.defaultModel().key) : std::string(kNil));
        snapshot.emplace(labels::kRecommendedModelKey, models.recommendedModelKey
                                                           ? unicode::repairUtf8(models.recommendedModelKey())
                                                           : std::string(kNil));
    }
    if (models.selectedAdapter) {
        // An empty adapter name is treated like no adapter, and neither gets an entry.
        if (const auto adapter = models.selectedAdapter(); adapter && !adapter->empty()) {
            snapshot.emplace(labels::kSelectedAdapter, unicode::repairUtf8(*adapter));
        }
    }
    addIfSet(snapshot, labels::kLaunchAtLogin, settings.launchAtLogin);
    // This value comes straight from the platform and not through a source, so the entry is
    // present whichever sources are set.
    snapshot.emplace(labels::kSystemInlinePrediction, NSSpellChecker::isAutomaticInlinePredictionEnabled());
    addIfSet(snapshot, labels::kScreenshotContextEnabled, settings.screenshotContextEnabled);
    addIfSet(snapshot, labels::kVerticalAlignmentEnabled, settings.verticalAlignmentEnabled);
    addIfSet(snapshot, labels::kPasteboardContextEnabled, settings.pasteboardContextEnabled);
    addIfSet(snapshot, labels::kEmojiCompletionEnabled, settings.emojiCompletionEnabled);
    addText(snapshot, labels::kEmojiPreferredSkinTone, settings.emojiPreferredSkinTone);
    addIfSet(snapshot, labels::kEmojiIncludeVanillaVariants, settings.emojiIncludeVanillaVariants);
    addText(snapshot, labels::kEmojiPreferredGender, settings.emojiPreferredGender);
    addIfSet(snapshot, labels::kStatusItemVisible, settings.statusItemVisible);
    addIfSet(snapshot, labels::kAccessoryButtonsEnabled, settings.accessoryButtonsEnabled);
    addIfSet(snapshot, labels::kStatusItemShowsWordCount, settings.statusItemShowsWordCount);
    addIfSet(snapshot, labels::kFirstDisableDuration, settings.firstDisableDuration);
    addIfSet(snapshot, labels::kSecondDisableDuration, settings.secondDisableDuration);
    return snapshot;
}

AnalyticsAttributes SystemProperties::keyboardAndShortcuts() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto sources = SystemFactsSources::current();
    const auto& shortcuts = sources->shortcuts;
    AnalyticsAttributes report;

    const auto source = TISCopyCurrentKeyboardLayoutInputSource();
    const auto layoutID = source ? TISGetInputSourceProperty(*source, kTISPropertyInputSourceID) : std::nullopt;
    // An unknown layout is sent as an empty text here, unlike the layout type below, which uses
    // the placeholder.
    report.emplace(labels::kKeyboardLayoutID, unicode::repairUtf8(layoutID.value_or("")));

    const std::optional<std::string> layoutType =
        shortcuts.keyboardLayoutType ? std::optional(shortcuts.keyboardLayoutType()) : std::nullopt;
    report.emplace(labels::kKeyboardLayoutType, unicode::repairUtf8(layoutType.value_or(kNil)));
    report.emplace(labels::kKeyboardType, static_cast<std::int64_t>(LMGetKbdType()));
    // An empty optional compares unequal to both texts, so an unknown type skips this block. So
    // does a third type, which gets no number-row entries.
    if (layoutType == "ANSI" || layoutType == "ISO") {
        // The key left of the 1 has a different key code on the two layouts, so the type has to be
        // known before the character can be asked for.
        const CGKeyCode key = *layoutType == "ANSI" ? kVK_ANSI_Grave : kVK_ISO_Section;
        report.emplace(labels::kNumberRowKeyCode, static_cast<std::int64_t>(key));
        const auto character = shortcuts.character ? shortcuts.character(key, false) : std::nullopt;
        report.emplace(labels::kNumberRowCharacter, unicode::repairUtf8(character.value_or(kNil)));
    }

    for (const auto& name : shortcutNames()) {
        // Shortcuts that cannot be resolved are skipped without a trace in this report.
        // shortcutDescriptions is the list that names the required ones among them.
        const auto shortcut = resolve(*sources, name.defaultsKey);
        if (!shortcut) continue;
        // A resolved shortcut adds three entries, built from its label and a suffix. The labels
        // must stay distinct, or two shortcuts would compete for the same entries.
        report.emplace(name.label + labels::kShortcutKeyCodeSuffix, shortcut->keyCode);
        report.emplace(name.label + labels::kShortcutModifierFlagsSuffix, shortcut->modifierFlags);
        report.emplace(name.label + labels::kShortcutKeyCodeStringSuffix, keyCodeText(*shortcut));
    }
    addIfSet(report, labels::kInvalidShortcutCleared, shortcuts.invalidShortcutCleared);
    return report;
}

std::map<std::string, bool> SystemProperties::readinessChecklist() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto sources = SystemFactsSources::current();
    const auto& models = sources->models;
    std::map<std::string, bool> checklist;

    checklist["Accessibility Permission"] = AXIsProcessTrustedWithOptions(false);
    checklist["Screen Recording Permission"] = CGPreflightScreenCaptureAccess();
    const auto progress = sources->settings.onboardingProgress ? sources->settings.onboardingProgress() : std::nullopt;
    // An unset source or an empty progress compares unequal to 100 and counts as not completed, as
    // does 99.
    checklist["Onboarding Completed"] = progress == 100;
    // The source is tested before it is called; unset, it makes the entry false. The next entry
    // works the same way.
    checklist["Selected Model Downloaded"] = models.defaultModel && models.defaultModel().isDownloaded;
    checklist["Model Loaded"] = models.hasActiveModel && models.hasActiveModel();
    checklist["Completions Enabled by Default"] = enabledByDefault(*sources, "completionsDisabled").value_or(false);
    // Inverted so that true is the ready state here too: the system's own inline predictions are
    // off.
    checklist["macOS Inline Prediction Disabled"] = !NSSpellChecker::isAutomaticInlinePredictionEnabled();
    const auto names = shortcutNames();
    // Just the archived form counts here. A shortcut stored as text, which shortcutDescriptions
    // can still list through resolve, leaves this entry false.
    checklist["Accept-Full Shortcut Configured"] =
        !names.front().defaultsKey.empty() && fromArchive(*sources, names.front().defaultsKey).has_value();
    // This entry and the next appear only when their condition holds. Readers must take a missing
    // key as "nothing to report", not as the opposite value.
    if (models.downloadInProgress && models.downloadInProgress()) checklist["Model Download In Progress"] = true;
    if (modelFileTooLarge(models)) checklist["Model File Size Valid"] = false;
    return checklist;
}

std::map<std::string, std::string> SystemProperties::shortcutDescriptions() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto sources = SystemFactsSources::current();
    std::map<std::string, std::string> descriptions;
    for (const auto& name : shortcutNames()) {
        if (const auto shortcut = resolve(*sources, name.defaultsKey)) {
            // Numbers are written in decimal, so a shortcut without modifiers or key text reads
            // "KeyCode=48, ModifierFlags=0, String=(nil)".
            descriptions[name.displayName] = "KeyCode=" + std::to_string(shortcut->keyCode) +
                                             ", ModifierFlags=" + std::to_string(shortcut->modifierFlags) +
                                             ", String=" + keyCodeText(*shortcut);
        } else if (!name.optional) {
            descriptions[name.displayName] = "(not set)";
        }
    }
    return descriptions;
}

}  // namespace quillet
