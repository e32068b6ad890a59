#include "app/system_facts_wiring.h"

#include "accessibility/max_completion_length.h"
#include "completion/acceptance/accept_settings.h"
#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/shortcut_listener.h"
#include "completion/manager/shortcut_manager.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "models/model_preference_keys.h"
#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "onboarding/onboarding_preference_keys.h"
#include "overlays/overlay_settings.h"
#include "platform/concurrency/task.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/system/process_info.h"
#include "preferences/preference_keys.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/autostart_helper.h"
#include "prompt/emoji/emoji_settings.h"
#include "prompt/prompt_templates.h"
#include "screencontext/cursor_line_alignment.h"
#include "screencontext/text_field_context_capture.h"
#include "statusmenu/status_menu_preferences.h"
#include "storage/overrides/app_overrides.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {

namespace {

SystemFactsSources::Models::DefaultModel defaultModelFacts() {
    const ModelSpec model = ModelRepository::shared().defaultModel();
    SystemFactsSources::Models::DefaultModel facts;
    facts.identifier = model.identifier;
    facts.quantization = model.quantization;
    facts.key = model.key();
    facts.size = model.size;
    facts.isDownloaded = model.isDownloaded();
    facts.fileNames.push_back(model.fileName());
    if (model.localIdentifier) facts.fileNames.push_back(model.identifierFileName());
    return facts;
}

std::string recommendedModelKey() {
    const double memoryGB = static_cast<double>(ProcessInfo::processInfo().physicalMemory()) / (1ull << 30);
    return ModelRecommendation::recommend(ModelSpec::recommendationCandidates(), CPUTier::current(), memoryGB)
        .ideal.key();
}

Task<std::optional<std::int64_t>> countTypingHistory() {
    const auto collector = TrainingDataCollector::shared();
    if (!collector) co_return std::nullopt;
    co_await on(collector->executor());
    try {
        co_return collector->databaseQueue().read(
            [](Database& db) { return TrainingDataCollector::countAllInputs(db); });
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

}  // namespace

SystemFactsSources systemFactsSources() {
    SystemFactsSources sources;
    sources.models.defaultModel = defaultModelFacts;
    sources.models.hasActiveModel = [] { return ModelRepository::shared().hasActiveModel; };
    sources.models.downloadInProgress = [] { return ModelRepository::shared().downloadTask != nullptr; };
    sources.models.selectedAdapter = [] { return ModelRepository::selectedAdapter(); };
    sources.models.recommendedModelKey = recommendedModelKey;
    sources.models.modelsFolder = [] { return ModelRepository::modelsDirectoryPath(); };
    sources.defaultOverride = [](std::string_view field) -> std::optional<bool> {
        const auto overrides = AppOverridesStore::shared().overrides(AppOverrides::kDefaultKey);
        if (!overrides) return std::nullopt;
        return overrides->boolValue(field);
    };
    sources.typingHistoryCount = countTypingHistory;

    auto& settings = sources.settings;
    settings.userPrompt = [] {
        return MainAppPreferences::sharedInstance().storedValue<std::string>(ModelPreferenceKeys::userPrompt);
    };
    settings.trainingDataEnabled = [] { return HistorySettings::trainingDataEnabled().value(); };
    settings.promptsUseTypingHistory = [] { return PromptTemplates::previousUserInputsEnabledSetting().value(); };
    settings.storeInputsWithoutAcceptedCompletions = [] {
        return TrainingDataCollector::keepUnacceptedInputs().value();
    };
    settings.personalizationWeightOverride = HistorySettings::baseScaleOverride;
    settings.personalizationStrength = [] { return HistorySettings::strength().rawValue(); };
    settings.personalizationStrengthWeight = [] { return HistorySettings::strength().weight(); };
    settings.maxCompletionLength = [] { return maxCompletionLengthSetting().value(); };
    settings.includeTrailingSpace = [] { return AcceptSettings::addSpaceAfterAcceptedWord().value(); };
    settings.includeTrailingPunctuation = [] { return AcceptSettings::includeTrailingPunctuation().value(); };
    settings.wordAlternativesMode = [] { return std::string(rawValue(wordAlternativesModeSetting().value())); };
    settings.screenshotContextEnabled = [] { return TextFieldContextCapture::screenshotContextEnabled().value(); };
    settings.verticalAlignmentEnabled = [] {
        return CursorLineAlignment::Settings::useScreenshotsForAppearance().value();
    };
    settings.pasteboardContextEnabled = [] { return TextFieldContextCapture::pasteboardContextEnabled().value(); };
    settings.emojiCompletionEnabled = [] { return EmojiSettings::completionEnabled().value(); };
    settings.emojiPreferredSkinTone = [] { return std::string(rawValue(EmojiSettings::preferredSkinTone().value())); };
    settings.emojiIncludeVanillaVariants = [] { return EmojiSettings::includeVanillaVariants().value(); };
    settings.emojiPreferredGender = [] { return std::string(rawValue(EmojiSettings::preferredGender().value())); };
    settings.statusItemVisible = [] { return ModelRepository::statusItemVisibleSetting().value(); };
    settings.accessoryButtonsEnabled = [] { return OverlaySettings::accessoryButtonEnabled().value(); };
    settings.statusItemShowsWordCount = [] { return ModelRepository::showWordCountInMenuBarSetting().value(); };
    settings.firstDisableDuration = ShortcutListener::temporaryDisableDuration;
    settings.secondDisableDuration = [] { return StatusMenuPreferences::longPauseDurationObserver().value(); };
    settings.launchAtLogin = [] { return AutostartHelper::shared().shouldLaunchAtLogin(); };
    settings.onboardingProgress = [] {
        return MainAppPreferences::sharedInstance().storedInt(OnboardingPreferenceKeys::onboardingVersion);
    };
    sources.shortcuts.keys = ShortcutManager::shortcutKeys;
    sources.shortcuts.parse = [](std::string_view text) -> std::optional<ResolvedShortcut> {
        const auto shortcut = ShortcutManager::parsedShortcut(text);
        if (!shortcut) return std::nullopt;
        return ResolvedShortcut{shortcut->keyCode(), static_cast<std::int64_t>(shortcut->modifierFlags()),
                                shortcut->keyCodeString()};
    };
    sources.shortcuts.keyCodeString = [](const Shortcut& shortcut) { return shortcut.keyCodeString(); };
    sources.shortcuts.keyboardLayoutType = ShortcutListener::keyboardLayoutType;
    sources.shortcuts.character = [](CGKeyCode keyCode, bool shift) {
        return ShortcutListener::character(keyCode, shift);
    };
    sources.shortcuts.invalidShortcutCleared = [] {
        return MainAppPreferences::sharedInstance()
            .storedValue<bool>(ShortcutPreferenceKeys::unsafeShortcutsCleared)
            .value_or(false);
    };
    return sources;
}

}  // namespace quillet
