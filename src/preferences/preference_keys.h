// Every user-defaults key of the program, in one table. Stored settings are found by their
// key, so a key never changes once it has shipped; add new ones, never rename.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct PreferenceKeys {
    // Plain keys that outside tools and earlier versions already use.
    static constexpr std::string_view numberOfLaunches = "numberOfLaunches";
    static constexpr std::string_view firstLaunchDate = "firstLaunchDate";
    static constexpr std::string_view singleCompletionOverlayUseLayoutManager =
        "SingleCompletionOverlay_useLayoutManager";
    static constexpr std::string_view onboardingKeyboardLegendDetail = "OnboardingKeyboard_legendDetail";

    // Settings a server-supplied default may stand in for (the server-defaultable table).
    static constexpr std::string_view kvShiftReuseEnabled = "GenerationManager_kvShiftReuseEnabled";
    static constexpr std::string_view contentIndexReuseEnabled = "GenerationManager_contentIndexReuseEnabled";
    static constexpr std::string_view maxScreenshotTokens = "PromptTemplates_maxScreenshotTokens";
    static constexpr std::string_view tokenBudgetRedistributionStepSize =
        "PromptTemplates_tokenBudgetRedistributionStepSize";
    static constexpr std::string_view preloadStrategy = "CompletionManager_preloadStrategy";
    static constexpr std::string_view scriptRunSegmentationEnabled = "CompletionManager_scriptRunSegmentationEnabled";
    static constexpr std::string_view maxPromptLengthEstimate = "PromptCoordinator_maxPromptLengthEstimate";

    // Text utilities: spelling variants and typographic quotes.
    static constexpr std::string_view spellingVariantMode = "BESM_spellingVariantMode";
    static constexpr std::string_view smartQuotesEnabled = "QuoteStyle_smartQuotesEnabled";
    static constexpr std::string_view quoteDelimitersOverride = "QuoteStyle_delimitersOverride";

    // URL commands: keeps the start-diagnostics command from relaunching the program, and
    // keeps a support request from starting a background update check first.
    static constexpr std::string_view diagnosticsCommandSuppressesRelaunch = "SDC_suppressRelaunch";
    static constexpr std::string_view supportRequestSkipsUpdateCheck = "SupportRequest_skipUpdateCheck";

    // On battery: no automatic activation, shorter completions, and the key of the model to
    // use instead of the selected one (optional text).
    static constexpr std::string_view batteryDisableAutoActivation = "BatteryPowerManager_disableAutoActivation";
    static constexpr std::string_view batteryShorterCompletions = "BatteryPowerManager_shorterCompletions";
    static constexpr std::string_view batteryModel = "BatteryPowerManager_batteryModel";

    // Optional text: the person's custom instructions, read and written through
    // preferences/user_prompt.h. A link may offer new ones; the person confirms them.
    static constexpr std::string_view userPrompt = "MainAppPreferences_userPrompt";

    // How many steps a completion may take.
    static constexpr std::string_view maxCompletionLength = "CompletionAccessibilityMonitor_maxCompletionLength";

    // The remote feature-flag store's cached payload (data) and debug payload (text).
    static constexpr std::string_view featureFlagsCachedPayload = "SFF_cachedPayload";
    static constexpr std::string_view featureFlagsDebugPayload = "SFF_debugPayload";

    // Whether input from outside may change each key (see OutsideInputRegistry).
    static constexpr OutsideInputKey outsideInput[] = {
        {numberOfLaunches, OutsideInput::confirmFirst},
        {firstLaunchDate, OutsideInput::confirmFirst},
        {singleCompletionOverlayUseLayoutManager, OutsideInput::confirmFirst},
        {onboardingKeyboardLegendDetail, OutsideInput::confirmFirst},
        {kvShiftReuseEnabled, OutsideInput::confirmFirst},
        {contentIndexReuseEnabled, OutsideInput::confirmFirst},
        {maxScreenshotTokens, OutsideInput::confirmFirst},
        {tokenBudgetRedistributionStepSize, OutsideInput::confirmFirst},
        {preloadStrategy, OutsideInput::confirmFirst},
        {scriptRunSegmentationEnabled, OutsideInput::confirmFirst},
        {maxPromptLengthEstimate, OutsideInput::confirmFirst},
        {spellingVariantMode, OutsideInput::confirmFirst},
        {smartQuotesEnabled, OutsideInput::confirmFirst},
        {quoteDelimitersOverride, OutsideInput::confirmFirst},
        {diagnosticsCommandSuppressesRelaunch, OutsideInput::refused},
        {supportRequestSkipsUpdateCheck, OutsideInput::confirmFirst},
        {batteryDisableAutoActivation, OutsideInput::confirmFirst},
        {batteryShorterCompletions, OutsideInput::confirmFirst},
        {batteryModel, OutsideInput::confirmFirst},
        {userPrompt, OutsideInput::confirmFirst},
        {maxCompletionLength, OutsideInput::confirmFirst},
        {featureFlagsCachedPayload, OutsideInput::refused},
        {featureFlagsDebugPayload, OutsideInput::refused},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
