// The user-defaults keys of the model settings. Stored settings are found by their key, so a
// key never changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"
#include "preferences/preference_keys.h"

namespace quillet {

struct ModelPreferenceKeys {
    // Optional text: the key of the chosen model.
    static constexpr std::string_view selectedModel = "MainAppPreferences_selectedModel";
    // Optional text: the name of the chosen adapter of that model.
    static constexpr std::string_view selectedAdapter = "MainAppPreferences_selectedAdapter";
    // Date and text list (at most 10 lines): when the chosen model last changed, and its changes.
    static constexpr std::string_view selectedModelChangedAt = "MainAppPreferences_selectedModelChangedAt";
    static constexpr std::string_view selectedModelHistory = "MainAppPreferences_selectedModelHistory";
    // Booleans: whether the status item is shown (default on) and uses the alternate icon.
    static constexpr std::string_view statusItemVisible = "ModelRepository_statusItemVisible";
    static constexpr std::string_view alternateIcon = "ModelRepository_alternateIcon";
    // Boolean, default on: the status item's title is today's word count, refreshed at each
    // accepted completion.
    static constexpr std::string_view showWordCountInMenuBar = "StatusMenu_showWordCountInMenuBar";
    // Optional text: the user's custom instructions, which a completion manager reads when
    // it is built (the support request reads the same key).
    static constexpr std::string_view userPrompt = PreferenceKeys::userPrompt;
    // Booleans: whether the model list offers the additional and the miniature models.
    static constexpr std::string_view showAdditionalModels = "MainAppPreferences_showAdditionalModels";
    static constexpr std::string_view showMiniatureModels = "MainAppPreferences_showMiniatureModels";
    // Booleans read once per launch: the Qwen 3 chat markers, and the user turn in ChatML.
    static constexpr std::string_view useQwen3Markers = "MainAppPreferences_useQwen3Markers";
    static constexpr std::string_view useChatMLUserTurn = "MainAppPreferences_useChatMLUserTurn";

    // Optional text: a models folder of the user's choice, an absolute path after "~" is
    // expanded; read once per launch.
    static constexpr std::string_view modelsDirectoryOverride = "MainAppPreferences_modelsDirectoryOverride";
    // Boolean: the one-time removal of stale files in the models folder has run.
    static constexpr std::string_view modelFoldersTidied = "MainAppPreferences_modelFoldersTidied";
    // Boolean: failures of the repository and of the models folder's tidying write debug lines.
    static constexpr std::string_view verboseLogging = "ModelRepository_verboseLogging";
    // Optional text: the model hosting service's base address (https).
    static constexpr std::string_view modelHostingBaseURL = "ModelSpec_modelHostingBaseURL";

    // Whether input from outside may change each key (see OutsideInputRegistry).
    static constexpr OutsideInputKey outsideInput[] = {
        {selectedModel, OutsideInput::confirmFirst},
        {selectedAdapter, OutsideInput::confirmFirst},
        {statusItemVisible, OutsideInput::confirmFirst},  // display choices
        {alternateIcon, OutsideInput::confirmFirst},
        {showWordCountInMenuBar, OutsideInput::confirmFirst},
        {showAdditionalModels, OutsideInput::confirmFirst},
        {showMiniatureModels, OutsideInput::confirmFirst},
        {useQwen3Markers, OutsideInput::confirmFirst},
        {useChatMLUserTurn, OutsideInput::confirmFirst},
        {modelsDirectoryOverride, OutsideInput::refused},
        {modelFoldersTidied, OutsideInput::confirmFirst},
        {verboseLogging, OutsideInput::refused},
        {modelHostingBaseURL, OutsideInput::refused},
        {selectedModelChangedAt, OutsideInput::refused},
        {selectedModelHistory, OutsideInput::refused},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
