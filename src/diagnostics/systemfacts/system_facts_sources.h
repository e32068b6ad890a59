// What the system facts, the settings snapshot, the keyboard report and the readiness
// checklist read of other subsystems, as closures that start-up fills; this folder includes
// none of those subsystems. An unset closure gives that fact's absent answer: "(nil)" for a
// text, no entry for anything else, false in the checklist.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events/key_codes.h"

namespace quillet {

template <class T>
class Task;
class Shortcut;

// A shortcut as the reports write it.
struct ResolvedShortcut {
    std::int64_t keyCode = 0;
    std::int64_t modifierFlags = 0;
    std::optional<std::string> keyCodeString;  // the character the key shows

    friend bool operator==(const ResolvedShortcut&, const ResolvedShortcut&) = default;
};

struct SystemFactsSources {
    // The model repository; main thread.
    struct Models {
        struct DefaultModel {
            std::string identifier;
            std::optional<std::string> quantization;
            std::string key;
            std::optional<std::int64_t> size;  // bytes
            bool isDownloaded = false;
            // The names its file may have in the models folder, in the order to look for them.
            std::vector<std::string> fileNames;
        };
        std::function<DefaultModel()> defaultModel;
        std::function<bool()> hasActiveModel;
        std::function<bool()> downloadInProgress;
        std::function<std::optional<std::string>()> selectedAdapter;
        // The key of the model recommended for this machine's chip and memory.
        std::function<std::string()> recommendedModelKey;
        std::function<std::filesystem::path()> modelsFolder;
    };

    // The observed settings of other subsystems.
    struct Settings {
        std::function<std::optional<std::string>()> userPrompt;  // the custom instructions
        std::function<bool()> trainingDataEnabled;
        std::function<bool()> promptsUseTypingHistory;
        std::function<bool()> storeInputsWithoutAcceptedCompletions;
        std::function<std::optional<double>()> personalizationWeightOverride;
        std::function<std::int64_t()> personalizationStrength;  // its raw value
        std::function<double()> personalizationStrengthWeight;  // the weight of that strength
        std::function<std::int64_t()> maxCompletionLength;
        std::function<bool()> includeTrailingSpace;
        std::function<bool()> includeTrailingPunctuation;
        std::function<std::string()> wordAlternativesMode;
        std::function<bool()> screenshotContextEnabled;
        std::function<bool()> verticalAlignmentEnabled;
        std::function<bool()> pasteboardContextEnabled;
        std::function<bool()> emojiCompletionEnabled;
        std::function<std::string()> emojiPreferredSkinTone;
        std::function<bool()> emojiIncludeVanillaVariants;
        std::function<std::string()> emojiPreferredGender;
        std::function<bool()> statusItemVisible;
        std::function<bool()> accessoryButtonsEnabled;
        std::function<bool()> statusItemShowsWordCount;
        std::function<std::int64_t()> firstDisableDuration;
        std::function<std::int64_t()> secondDisableDuration;
        std::function<bool()> launchAtLogin;
        std::function<std::optional<std::int64_t>()> onboardingProgress;
    };

    // The shortcut handling; main thread.
    struct Shortcuts {
        // The user-defaults keys of the eight configurable shortcuts, in the order of
        // SystemProperties::shortcutNames.
        std::function<std::vector<std::string>()> keys;
        // A shortcut from its stored text (trimmed, not empty), through the shared cache of
        // parsed texts; none when the text does not parse.
        std::function<std::optional<ResolvedShortcut>(std::string_view text)> parse;
        // The character an unarchived shortcut's key shows.
        std::function<std::optional<std::string>(const Shortcut&)> keyCodeString;
        // "ANSI", "JIS", "ISO" or "Unknown(<code>)".
        std::function<std::string()> keyboardLayoutType;
        // What a key types in the current layout, with or without Shift.
        std::function<std::optional<std::string>(CGKeyCode keyCode, bool shift)> character;
        // An invalid stored shortcut was cleared.
        std::function<bool()> invalidShortcutCleared;
    };

    Models models;
    // A Boolean field of the overrides entry "default:"; none when the entry or the field is
    // absent.
    std::function<std::optional<bool>(std::string_view field)> defaultOverride;
    // The typing-history records, counted on the collector's executor; none without a
    // collector or when the read fails.
    std::function<Task<std::optional<std::int64_t>>()> typingHistoryCount;
    Settings settings;
    Shortcuts shortcuts;

    // Installs the sources and returns those installed before.
    static SystemFactsSources install(SystemFactsSources sources);
    // Any thread.
    static std::shared_ptr<const SystemFactsSources> current();
};

}  // namespace quillet
