/*
 * Gathers the registration of settings that outside input may reach into one function, which runs
 * one call after another. Each call but one goes to a registerOutsideInput function of the class
 * that owns the keys; the update channel's table is handed to the registry directly. The function
 * decides nothing about a single setting: which keys are open, and on what terms, is settled in
 * the tables. It keeps no state of its own and returns nothing.
 */
#include "app/outside_input_policies.h"

#include "accessibility/accessibility_preference_keys.h"
#include "analytics/analytics_preference_keys.h"
#include "app/shell_preferences.h"
#include "completion/acceptance/accept_settings.h"
#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/insertion_settings.h"
#include "completion/acceptance/overlay_placement_settings.h"
#include "completion/acceptance/suggestion_display_settings.h"
#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/cycle/cycle_preference_keys.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "diagnostics/diagnostics_settings.h"
#include "fieldcontext/field_context_preference_keys.h"
#include "generation/generation_preference_keys.h"
#include "history/history_preference_keys.h"
#include "models/model_preference_keys.h"
#include "onboarding/onboarding_preference_keys.h"
#include "overlays/overlay_preference_keys.h"
#include "preferences/preference_keys.h"
#include "preferences/update_channel_setting.h"
#include "prompt/prompt_preference_keys.h"
#include "runtime/runtime_preference_keys.h"
#include "screencontext/screen_context_preference_keys.h"
#include "settings/override_list_preference_keys.h"
#include "storage/storage_preference_keys.h"
#include "sync/sync_preference_keys.h"
#include "telemetry/latency/latency_telemetry_keys.h"
#include "telemetry/statistics/completion_stats_keys.h"
#include "ui/appearance_preference_keys.h"

namespace quillet {

// A call, not static registration objects: the tables live in a static library, whose
// objects are linked only when something refers to them.
void registerOutsideInputPolicies() {
    // A settings group takes part only through its line in this list. When a new group gets a
    // table, it needs its include above and its call here, since nothing else in this function
    // would find it.
    PreferenceKeys::registerOutsideInput();
    // The only table passed to the registry by name here; a change to how tables are registered
    // has to cover this line as well as the registerOutsideInput functions.
    OutsideInputRegistry::registerTable(kUpdateChannelOutsideInput);
    DiagnosticsSettings::registerOutsideInput();
    AnalyticsPreferenceKeys::registerOutsideInput();
    StoragePreferenceKeys::registerOutsideInput();
    ShellPreferences::registerOutsideInput();
    OnboardingPreferenceKeys::registerOutsideInput();
    FieldContextPreferenceKeys::registerOutsideInput();
    ModelPreferenceKeys::registerOutsideInput();
    PromptPreferenceKeys::registerOutsideInput();
    GenerationPreferenceKeys::registerOutsideInput();
    RuntimePreferenceKeys::registerOutsideInput();
    HistoryPreferenceKeys::registerOutsideInput();
    ScreenContextPreferenceKeys::registerOutsideInput();
    AccessibilityPreferenceKeys::registerOutsideInput();
    AppearancePreferenceKeys::registerOutsideInput();
    OverlayPreferenceKeys::registerOutsideInput();
    ShortcutPreferenceKeys::registerOutsideInput();
    CompletionManagerPreferenceKeys::registerOutsideInput();
    WordAlternativesPreferenceKeys::registerOutsideInput();
    AutocorrectPreferenceKeys::registerOutsideInput();
    InsertionPreferenceKeys::registerOutsideInput();
    OverlayPlacementPreferenceKeys::registerOutsideInput();
    SuggestionDisplayPreferenceKeys::registerOutsideInput();
    CyclePreferenceKeys::registerOutsideInput();
    AcceptPreferenceKeys::registerOutsideInput();
    CompletionStatsKeys::registerOutsideInput();
    LatencyTelemetry::Keys::registerOutsideInput();
    SyncPreferenceKeys::registerOutsideInput();
    // Dropping a line still compiles, but then this function no longer registers that group's
    // table, and nothing here reports it.
    OverrideListPreferenceKeys::registerOutsideInput();
}

}  // namespace quillet
