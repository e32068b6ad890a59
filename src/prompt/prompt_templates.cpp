/*
 * Builds the fixed texts of a prompt set and reads the settings that go with them. The makers copy
 * constants from the text table into plain value structs, so a finished set does not follow later
 * changes of a setting. The earlier-input configuration joins two live switches with tuning
 * values. The screen-text budget is process-wide state behind a lock: a fresh snapshot reads the
 * setting and pins it, and ordinary snapshots then return the pinned number, so a fresh one has to
 * come first for all readers to agree.
 */
#include "prompt/prompt_templates.h"

#include <variant>

#include "foundation/locked.h"
#include "platform/system/locale.h"
#include "preferences/preference_keys.h"
#include "preferences/preference_observer.h"
#include "preferences/serverdefaults/server_default_source.h"
#include "prompt/prompt_preference_keys.h"
#include "prompt/prompt_template_texts.h"
#include "prompt/prompt_tuning.h"

namespace quillet {

namespace {

using Texts = PromptTemplateTexts;

// Made on first use and then kept, like the other observers here, so callers may hold on to the
// returned reference.
PreferenceObserver<bool>& trainingDataEnabled() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(PromptPreferenceKeys::trainingDataEnabled, false);
    return *observer;
}

// The default of 600 is repeated as the fallback in ServerDefaultsSnapshot::current(), as is the
// 32 of the step size; change each pair together.
PreferenceObserver<std::int64_t>& maxScreenshotTokensSetting() {
    static auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(PreferenceKeys::maxScreenshotTokens, 600);
    return *observer;
}

PreferenceObserver<std::int64_t>& stepSizeSetting() {
    static auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(PreferenceKeys::tokenBudgetRedistributionStepSize, 32);
    return *observer;
}

Locked<std::optional<std::int64_t>>& pinnedBudget() {
    static Locked<std::optional<std::int64_t>> pinned;
    return pinned;
}

// The stored value when it is at least the minimum; a smaller one (a negative budget would
// make negative text windows) gives way to the server default, an integer of at least the
// minimum, and then to the constant.
std::int64_t resolvedAtLeast(PreferenceObserver<std::int64_t>& setting, std::int64_t minimum, std::int64_t fallback) {
    // For a budget with minimum 0, a stored -5 is dropped: a server default of 400 then gives 400,
    // while one of -1, or none at all, gives 600.
    const auto resolved = setting.resolved();
    if (resolved.value >= minimum) return resolved.value;
    if (resolved.isExplicitlySet) {
        if (auto server = ServerDefaultSource::installed()->serverDefaultValue(setting.key())) {
            // get_if gives null for a server default of another type, which is passed over rather
            // than converted.
            if (const auto* v = std::get_if<std::int64_t>(&*server); v && *v >= minimum) return *v;
        }
    }
    return fallback;
}

std::optional<std::string> text(std::string_view value) { return std::string(value); }

}  // namespace

PromptTemplates::ChatML PromptTemplates::ChatML::makeChat(const std::string& completionSuffix, bool withUserPrompt) {
    ChatML markers;
    if (withUserPrompt) {
        markers.systemPromptStart = text(Texts::chatMLUserTurnSystem);
        markers.userPromptStart = text(Texts::chatMLUserTurnUser);
    } else {
        markers.systemPromptStart = text(Texts::chatMLSystem);
    }
    markers.completionPromptStart = std::string(Texts::chatMLAssistantOpener) + completionSuffix;
    // The caller's suffix goes into the plain completion start only; the split start has its own
    // fixed text.
    markers.splitCompletionPromptStart =
        std::string(Texts::chatMLAssistantOpener) + std::string(Texts::splitCompletionTail);
    return markers;
}

PromptTemplates::Wrapping PromptTemplates::Wrapping::makeDefault() {
    // The footers can stay empty because each of these headings begins with a blank line, which
    // parts it from the section before.
    const auto heading = [](std::string_view before) { return Strings{std::string(before), ""}; };
    return Wrapping{
        .userPrompt = {"", "\n\n"},
        .generalInfo = {"", ""},
        .screenshot = heading(Texts::screenshotHeading),
        .previousUserInputs = heading(Texts::previousUserInputsHeading),
        .pasteboard = heading(Texts::pasteboardHeading),
        .afterCursor = heading(Texts::afterCursorHeading),
        .farBeforeCursor = heading(Texts::farBeforeCursorHeading),
        .nearAfterCursor = heading(Texts::nearAfterCursorHeading),
    };
}

std::string PromptTemplates::Context::makeOSLanguagesString() {
    std::string line(Texts::osLanguagesPrefix);
    bool first = true;
    for (const auto& language : Locale::preferredLanguages()) {
        if (!first) line += ", ";
        line += language;
        first = false;
    }
    return line;
}

PreferenceObserver<bool>& PromptTemplates::previousUserInputsEnabledSetting() {
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(PromptPreferenceKeys::previousUserInputsEnabled, true);
    return *observer;
}

PromptTemplates::Config PromptTemplates::Config::current() {
    const PromptTuning& tuning = PromptTuning::shared();
    Config config;
    const bool gatesOpen = trainingDataEnabled().value() && previousUserInputsEnabledSetting().value();
    config.previousUserInputFetchSize = gatesOpen ? tuning.previousUserInputFetchSize : 0;
    config.previousUserInputMinimumCharacters = tuning.previousUserInputMinimumCharacters;
    // Tests the fetch size rather than the gates, so that a tuned size of 0 also leaves the counts
    // and the budget at 0.
    if (config.previousUserInputFetchSize != 0) {
        config.previousUserInputLongestCount = tuning.previousUserInputLongestCount;
        config.previousUserInputMostRecentCount = tuning.previousUserInputMostRecentCount;
        config.previousUserInputAcrossAppsRecentCount = tuning.previousUserInputAcrossAppsRecentCount;
        config.previousUserInputTokenBudget = tuning.previousUserInputTokenBudget;
    }
    config.useSameAppOnly = tuning.useSameAppOnly;
    return config;
}

PromptTemplates::Config::ServerDefaultsSnapshot PromptTemplates::Config::ServerDefaultsSnapshot::current(bool fresh) {
    ServerDefaultsSnapshot snapshot;
    // The step is read anew each time, even when the budget below comes from the pin.
    snapshot.tokenBudgetRedistributionStepSize = resolvedAtLeast(stepSizeSetting(), 1, 32);
    if (!fresh) {
        // If 600 is pinned and the setting then becomes 900, ordinary reads still give 600 until
        // the next fresh one. Before any pin they fall through to the live setting and leave it
        // unpinned.
        if (auto pinned = pinnedBudget().value()) {
            snapshot.maxScreenshotTokens = *pinned;
            return snapshot;
        }
    }
    snapshot.maxScreenshotTokens = resolvedAtLeast(maxScreenshotTokensSetting(), 0, 600);
    if (fresh)
        pinnedBudget().withLock([&](std::optional<std::int64_t>& pinned) { pinned = snapshot.maxScreenshotTokens; });
    return snapshot;
}

std::optional<std::int64_t> pinnedMaxScreenshotTokens() { return pinnedBudget().value(); }

void resetPinnedMaxScreenshotTokensForTesting() {
    pinnedBudget().withLock([](std::optional<std::int64_t>& pinned) { pinned.reset(); });
}

// The system and user starts are left as none and completionInstructions as an empty string, so
// promptPrefixText() on this set begins straight with the base prefix.
PromptTemplates PromptTemplates::makeDefault() {
    PromptTemplates templates;
    templates.chatML.completionPromptStart = text(Texts::defaultCompletionPromptStart);
    templates.chatML.splitCompletionPromptStart = text(Texts::defaultSplitCompletionPromptStart);
    templates.core.basePromptPrefix = std::string(Texts::basePromptPrefix);
    templates.wrapping = Wrapping::makeDefault();
    templates.context.osLanguagesString = Context::makeOSLanguagesString();
    templates.config = Config::current();
    return templates;
}

std::string PromptTemplates::promptPrefixText(const std::optional<std::string>& customInstructions) const {
    std::string prefix = chatML.systemPromptStart.value_or("");
    prefix += core.basePromptPrefix;
    // An empty string counts as no instructions, so the footer's blank line is not added on its
    // own.
    if (customInstructions && !customInstructions->empty()) {
        prefix += wrapping.userPrompt.before + *customInstructions + wrapping.userPrompt.after;
    }
    return prefix;
}

}  // namespace quillet
