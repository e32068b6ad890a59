// The names a support request is read by: the metadata keys we chose ourselves, the capture
// attachment's file name and the preference key that never travels. Support reads requests by
// them: never change one once it has shipped.
#pragma once

#include <string_view>

#include "preferences/preference_keys.h"

namespace quillet::SupportKeys {

// Metadata.
inline constexpr const char kDeviceIdentifier[] = "Device Identifier";
inline constexpr const char kWordsAboveLengthThreshold[] = "Words Above Length Threshold (30 days)";
inline constexpr const char kWordsAboveLengthThresholdShort[] = "Words Above Length Threshold, Short (30 days)";
inline constexpr const char kWordsAboveLengthThresholdLong[] = "Words Above Length Threshold, Long (30 days)";
inline constexpr const char kWords[] = "Words (30 days)";
inline constexpr const char kCharacters[] = "Characters (30 days)";
inline constexpr const char kActiveDays[] = "Active Days (30 days)";
inline constexpr const char kWordsPerActiveDay[] = "Words per Active Day (30 days)";
inline constexpr const char kWordsToday[] = "Words Today";
inline constexpr const char kModel[] = "Model";
inline constexpr const char kAdapter[] = "Model Adapter";
inline constexpr const char kModelHistory[] = "Model History";
inline constexpr const char kModelFiles[] = "Model Files";
inline constexpr const char kReadiness[] = "Readiness";
inline constexpr const char kOverrides[] = "Overrides";
inline constexpr const char kEventTaps[] = "Event Taps";
inline constexpr const char kSecureInputIncidents[] = "Secure Event Input Incidents";
inline constexpr const char kSecureInputHolders[] = "Secure Event Input Holders";
inline constexpr const char kSecureInputNow[] = "Secure Event Input Now";
inline constexpr const char kShortcuts[] = "Shortcuts";

// Attachments. The capture travels as it lies on disk: compressed and sealed.
inline constexpr const char kPreferencesAttachment[] = "MainPreferences.json";
inline constexpr const char kCaptureAttachment[] = "DiagnosticCapture.sealed";

// The custom instructions are the person's own writing, which leaves the machine only inside
// the sealed capture; they are taken out of the preferences attachment. Their owner stores
// them under this key.
inline constexpr std::string_view kCustomInstructionsPreferenceKey = PreferenceKeys::userPrompt;

}  // namespace quillet::SupportKeys
