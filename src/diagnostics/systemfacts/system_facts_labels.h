// The labels of the diagnostic dictionaries: the system facts, the typing-history count,
// the settings snapshot and the keyboard report. They are attribute names of analytics
// events: never change one once it has shipped.
#pragma once

namespace quillet::SystemFactsLabels {

// System facts.
inline constexpr const char kOSVersionFull[] = "osVersionFull";
inline constexpr const char kOSVersion[] = "osVersion";
// Reported apart from the version, since builds can differ under one version number.
inline constexpr const char kOSBuild[] = "osBuild";
inline constexpr const char kMachineModel[] = "machineModel";
// Signed, and in seconds rather than hours because some zones lie off the full hour: UTC+5:30 is
// 19800, UTC-5 is -18000.
inline constexpr const char kTimeZoneOffsetSeconds[] = "timeZoneOffsetSeconds";
inline constexpr const char kDarkMode[] = "darkMode";
inline constexpr const char kLocaleIdentifier[] = "localeIdentifier";
// Language and region have labels of their own beside the whole identifier, so events can be
// grouped by either without taking the identifier apart.
inline constexpr const char kLanguageCode[] = "languageCode";
inline constexpr const char kRegionCode[] = "regionCode";
inline constexpr const char kBundleLocalization[] = "bundleLocalization";
inline constexpr const char kPreferredLanguage[] = "preferredLanguage";
inline constexpr const char kPreferredLanguageBase[] = "preferredLanguageBase";
inline constexpr const char kPreferredLanguageSubtag[] = "preferredLanguageSubtag";
inline constexpr const char kPhysicalMemoryBytes[] = "physicalMemoryBytes";
// The same unit rule holds for the other labels here: the suffix is part of the name, and a value
// in another unit would falsify comparisons with earlier events. 17179869184 bytes are 16384 MiB.
inline constexpr const char kPhysicalMemoryMiB[] = "physicalMemoryMiB";
inline constexpr const char kMemorySizeBytes[] = "memorySizeBytes";
inline constexpr const char kCPUBrand[] = "cpuBrand";
inline constexpr const char kCPUTypeShort[] = "cpuTypeShort";
inline constexpr const char kCPUType[] = "cpuType";
inline constexpr const char kAppVersion[] = "appVersion";
inline constexpr const char kAppBuild[] = "appBuild";
inline constexpr const char kModelIdentifier[] = "modelIdentifier";
// The model source may give no quantization, so this fact can be absent while the model's
// identifier is present.
inline constexpr const char kModelQuantization[] = "modelQuantization";
inline constexpr const char kModelKey[] = "modelKey";
// SystemFactsSources gives the model's size in bytes, and optionally; a value under this label has
// to be divided by 1048576 first.
inline constexpr const char kModelSizeMiB[] = "modelSizeMiB";
inline constexpr const char kChipGeneration[] = "chipGeneration";
inline constexpr const char kChipVariant[] = "chipVariant";
inline constexpr const char kChip[] = "chip";
inline constexpr const char kAccessibilityTrusted[] = "accessibilityTrusted";
inline constexpr const char kScreenRecordingGranted[] = "screenRecordingGranted";
// One GiB is 1073741824 bytes, not the decimal gigabyte of 1000000000.
inline constexpr const char kFreeDiskGiB[] = "freeDiskGiB";
inline constexpr const char kScreenScale[] = "screenScale";
inline constexpr const char kScreenResolution[] = "screenResolution";
inline constexpr const char kScreenWidth[] = "screenWidth";
inline constexpr const char kScreenHeight[] = "screenHeight";

// The typing-history count.
inline constexpr const char kTypingHistoryCount[] = "typingHistoryCount";

// Settings snapshot.
inline constexpr const char kCustomInstructionsLength[] = "customInstructionsLength";
// The label before this one names a length, although the source hands over the custom instructions
// as text; no label here is meant for the text itself.
inline constexpr const char kTrainingDataEnabled[] = "trainingDataEnabled";
inline constexpr const char kPromptsUseTypingHistory[] = "promptsUseTypingHistory";
// The constant is shorter than its label. Search for the string, not the constant's name, when
// matching reported events.
inline constexpr const char kStoreInputsWithoutAccepted[] = "storeInputsWithoutAcceptedCompletions";
// The sources offer an optional override of the weight beside the weight that belongs to the
// chosen strength, so weight and strength are separate facts and neither can be derived from the
// other with certainty.
inline constexpr const char kPersonalizationWeight[] = "personalizationWeight";
inline constexpr const char kPersonalizationStrength[] = "personalizationStrength";
inline constexpr const char kPersonalizationActive[] = "personalizationActive";
inline constexpr const char kMaxCompletionLength[] = "maxCompletionLength";
inline constexpr const char kIncludeTrailingSpace[] = "includeTrailingSpace";
inline constexpr const char kIncludeTrailingPunctuation[] = "includeTrailingPunctuation";
inline constexpr const char kCompletionsEnabledByDefault[] = "completionsEnabledByDefault";
inline constexpr const char kMidLineCompletionsEnabledByDefault[] = "midLineCompletionsEnabledByDefault";
inline constexpr const char kWordAlternativesMode[] = "wordAlternativesMode";
inline constexpr const char kModelDiffersFromRecommended[] = "modelDiffersFromRecommended";
// A different label from "modelKey" among the system facts; the two must stay distinct if their
// dictionaries are ever merged.
inline constexpr const char kSelectedModelKey[] = "selectedModelKey";
inline constexpr const char kRecommendedModelKey[] = "recommendedModelKey";
// Optional in the sources: having no adapter selected is an ordinary state.
inline constexpr const char kSelectedAdapter[] = "selectedAdapter";
inline constexpr const char kLaunchAtLogin[] = "launchAtLogin";
// Here too the label is longer than the constant's name, ending in "Enabled".
inline constexpr const char kSystemInlinePrediction[] = "systemInlinePredictionEnabled";
inline constexpr const char kScreenshotContextEnabled[] = "screenshotContextEnabled";
inline constexpr const char kVerticalAlignmentEnabled[] = "verticalAlignmentEnabled";
inline constexpr const char kPasteboardContextEnabled[] = "pasteboardContextEnabled";
inline constexpr const char kEmojiCompletionEnabled[] = "emojiCompletionEnabled";
inline constexpr const char kEmojiPreferredSkinTone[] = "emojiPreferredSkinTone";
inline constexpr const char kEmojiIncludeVanillaVariants[] = "emojiIncludeVanillaVariants";
inline constexpr const char kEmojiPreferredGender[] = "emojiPreferredGender";
inline constexpr const char kStatusItemVisible[] = "statusItemVisible";
inline constexpr const char kAccessoryButtonsEnabled[] = "accessoryButtonsEnabled";
inline constexpr const char kStatusItemShowsWordCount[] = "statusItemShowsWordCount";
// The source delivers both durations as plain integers without stating a unit, and the labels
// carry none either.
inline constexpr const char kFirstDisableDuration[] = "firstDisableDuration";
inline constexpr const char kSecondDisableDuration[] = "secondDisableDuration";

// Keyboard report.
inline constexpr const char kKeyboardLayoutID[] = "keyboardLayoutID";
inline constexpr const char kKeyboardLayoutType[] = "keyboardLayoutType";
inline constexpr const char kKeyboardType[] = "keyboardType";
// The label says "Left", which the constant's name leaves out; the same holds for the character
// below.
inline constexpr const char kNumberRowKeyCode[] = "numberRowLeftKeyCode";
inline constexpr const char kNumberRowCharacter[] = "numberRowLeftCharacter";
inline constexpr const char kInvalidShortcutCleared[] = "invalidShortcutCleared";
// One label per configurable shortcut, in the order of the shortcut list, and the three
// suffixes of its entries.
inline constexpr const char* const kShortcutLabels[8] = {
    "shortcutAcceptFull",    "shortcutAcceptWord",      "shortcutAcceptFullAlternate", "shortcutAcceptWordAlternate",
    "shortcutForceActivate", "shortcutTemporaryToggle", "shortcutGlobalToggle",        "shortcutRevealAlternatives",
};
// Appended to a shortcut label, dot included: the first shortcut's key code is
// "shortcutAcceptFull.keyCode". Eight labels with three suffixes give 24 possible names.
// Reordering the label array would silently attach the names to other shortcuts.
inline constexpr const char kShortcutKeyCodeSuffix[] = ".keyCode";
inline constexpr const char kShortcutModifierFlagsSuffix[] = ".modifierFlags";
// The only one of the three parts that a ResolvedShortcut may lack, as its character is optional.
inline constexpr const char kShortcutKeyCodeStringSuffix[] = ".keyCodeString";

}  // namespace quillet::SystemFactsLabels
