/*
 * Builds the General pane from the settings, the model repository and the per-app overrides, and
 * carries each change back to them. The pane's model copies the two completion defaults from the
 * overrides store into view state, both when it is created and when the store changes. The body
 * turns that state into switches, and its change handlers write new values to the store, so the
 * data runs in a circle that ends once both sides agree. Other rows bind straight to their
 * settings, which the body observes in order to be evaluated again.
 */
#include "settings/panes/general_settings_pane.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "accessibility/max_completion_length.h"
#include "analytics/analytics_preference_keys.h"
#include "analytics/analytics_wrapper.h"
#include "completion/acceptance/autocorrect_settings.h"
#include "models/model_repository.h"
#include "overlays/overlay_settings.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/concurrency/executor.h"
#include "platform/system/crash_reporter.h"
#include "platform/system/ns_notification_center.h"
#include "preferences/preference_observer.h"
#include "preferences/system/autostart_helper.h"
#include "preferences/system/battery_power_manager.h"
#include "preferences/urlcommands/preference_url_commands.h"
#include "preferences/urlcommands/url_command_services.h"
#include "preferences/urlcommands/web_link.h"
#include "settings/kit/settings_rows.h"
#include "settings/panes/battery_override_note.h"
#include "settings/panes/general_model_group.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {

namespace {

// Field names in the default overrides entry, used for both reading and writing. They are phrased
// in the negative, whereas the view state says "enabled", so reading has to invert them.
constexpr std::string_view kCompletionsDisabled = "completionsDisabled";
constexpr std::string_view kMidLineCompletionsDisabled = "midLineCompletionsDisabled";

// The value is the upper end of the range named in the text: 7 goes with "4 to 7 words".
struct LengthChoice {
    std::int64_t value;
    const char* text;
};
// The picker offers exactly these values, so a stored length outside them matches no row.
constexpr LengthChoice kLengthChoices[] = {
    {2, "Short (~ 1 \u2013 2 words)"},         {4, "Medium (~ 2 \u2013 4 words)"},
    {7, "Long (~ 4 \u2013 7 words)"},          {10, "Very Long (~ 7 \u2013 10 words)"},
    {15, "Ultra Long (~ 10 \u2013 15 words)"},
};

// Only an explicit true disables. A missing default entry or a missing field counts as not
// disabled, so both features are on until someone turns them off.
bool defaultEntryDisables(AppOverridesManager& overrides, std::string_view field) {
    const auto entry = overrides.store().overrides(AppOverrides::kDefaultKey);
    return entry && entry->boolValue(field) == true;
}

}  // namespace

// Runs while the pane's body is being evaluated. It brings the list of models, the download
// progress and both switches up to date first, and only then registers for changes. The repository
// and the overrides manager are kept by reference and must outlive this object.
GeneralPaneModel::GeneralPaneModel(ModelRepository& repository, AppOverridesManager& overridesManager,
                                   State<bool> completionsEnabledByDefault, State<bool> midLineCompletionsEnabled)
    : progress(repository),
      repository_(repository),
      overridesManager_(overridesManager),
      completionsEnabledByDefault_(std::move(completionsEnabledByDefault)),
      midLineCompletionsEnabled_(std::move(midLineCompletionsEnabled)) {
    repository_.refreshAvailableModels();
    progress.renew();
    // Replaces the initial true of both states with what the store says, so the switches do not
    // wait for the first change to be right.
    refreshCompletionDefaults();
    // The store calls back on whatever thread changed it.
    overridesObserverToken_ = overridesManager_.addObserver(
        [refresh = whileAlive(weakHandles_, [](GeneralPaneModel& self) { self.refreshCompletionDefaults(); })] {
            // Moves the refresh to the main queue, where view state may be changed. The queued
            // call goes through whileAlive, so one that is still waiting when the pane goes away
            // does nothing.
            mainQueue().enqueue(refresh);
        });
    // Coming back to the application is the moment when model files may have been added or removed
    // in the folder, so the list is read again then. Delivery is on the main queue, as the
    // repository's list feeds the views.
    becameActive_ = NSNotificationCenter::defaultCenter().addObserver(
        NSApplicationDidBecomeActiveNotification, nullptr, &mainQueue(),
        whileAlive(weakHandles_,
                   [](GeneralPaneModel& self, const NSNotification&) { self.repository_.refreshAvailableModels(); }));
}

// Cuts off the guarded callbacks before any member is destroyed; a notification or a queued
// refresh that arrives later finds no live object to work on.
GeneralPaneModel::~GeneralPaneModel() { weakHandles_.invalidate(); }

// Copies the stored defaults into the two view states, inverted.
void GeneralPaneModel::refreshCompletionDefaults() {
    const bool enabled = !defaultEntryDisables(overridesManager_, kCompletionsDisabled);
    const bool midLine = !defaultEntryDisables(overridesManager_, kMidLineCompletionsDisabled);
    // Writes only a real difference, which ends the circle. Turning a switch off sets the state,
    // the change handler writes the store, the store calls back here, and the state already holds
    // false, so nothing more happens.
    if (completionsEnabledByDefault_.get() != enabled) completionsEnabledByDefault_.set(enabled);
    if (midLineCompletionsEnabled_.get() != midLine) midLineCompletionsEnabled_.set(midLine);
}

// The argument has the sense of the stored opt-out: false means sharing is on.
void GeneralSettingsPane::applyAnalyticsChoice(const SettingsServices& services, bool analyticsDisabled) {
    if (!analyticsDisabled) {
        // Without an application delegate there is nobody to start the services, and the choice is
        // merely stored.
        if (const auto delegate = services.appDelegate()) delegate->startCrashReportingAndAnalytics();
        return;
    }
    // Turning sharing off stops analytics first and then closes the crash reporter, the latter
    // only when it is running, so repeating the choice does not close it twice.
    AnalyticsWrapper::setEnabled(false);
    const auto reporter = services.crashReporter();
    if (reporter->isEnabled()) reporter->close();
}

// The text in square brackets is what becomes the link to the help page, so a reworded or
// translated text has to keep one bracketed phrase.
std::string GeneralSettingsPane::analyticsDescription() {
    // Without a web host the phrase stays, as plain text.
    return linkingBracketedPhrase(
        "Help us improve Quillet by sharing anonymous usage statistics and crash reports. **Your writing is never "
        "sent to us** \u2014 completions happen entirely on your Mac. We only see general app info, e.g. what "
        "features are used, how Quillet is performing, and details about any crashes. Changes take effect after "
        "restarting Quillet. [Learn more about how Quillet protects your privacy].",
        "/help/privacy", {"app", "link", "generalSettingsAnalytics"});
}

// Evaluated again whenever an observed object or a state changes, so it must only read settings
// here; writes belong in the bindings, the dialog's actions and the change handlers.
AnyView GeneralSettingsPane::body(ViewContext& ctx) const {
    // The closures below outlive this call, so they capture this shared handle by value instead of
    // the local references taken from it.
    const SharedSettingsServices shared = services;
    ModelRepository& repository = services->modelRepository();
    AppOverridesManager& overrides = services->overridesManager();
    // The initial true is only a starting value; creating the pane's model below overwrites it
    // from the store.
    auto enabledByDefault = ctx.state<bool>("completionsEnabledByDefault", true);
    auto midLine = ctx.state<bool>("midLineCompletionsEnabled", true);
    auto confirming = ctx.state<bool>("showDisableCompletionsConfirmation", false);
    // The factory captures locals by reference, which is sound only because it is run within this
    // call. It hands the model the same state handles that the switches use, so a refresh in the
    // model shows up in the rows.
    auto model = ctx.stateObject<GeneralPaneModel>(
        "model", [&] { return std::make_shared<GeneralPaneModel>(repository, overrides, enabledByDefault, midLine); });

    AutostartHelper& autostart = services->autostartHelper();
    auto& accessory = OverlaySettings::accessoryButtonEnabled();
    auto& statusItem = ModelRepository::statusItemVisibleSetting();
    auto& analyticsDisabled = AnalyticsPreferenceKeys::analyticsDisabledObserver();
    auto& maxLength = maxCompletionLengthSetting();
    auto& suppressOnTypo = AutocorrectSettings::autocorrectEnabled();
    auto& displayFixes = AutocorrectSettings::autocorrectDisplayEnabled();
    const auto& battery = services->batterySettings();
    // Each object whose value is read below is observed; leaving one out would let its row go on
    // showing an old value after a change made elsewhere.
    ctx.observe(autostart);
    ctx.observe(repository);
    ctx.observe(model->progress);
    // The settings are gathered as pointers to their common base, so that one loop can observe
    // settings of different value types.
    for (const ObservableObject* o : std::initializer_list<const ObservableObject*>{
             &accessory, &statusItem, &analyticsDisabled, &maxLength, &suppressOnTypo, &displayFixes,
             battery.disableAutoActivation.get(), battery.shorterCompletions.get()}) {
        ctx.observe(*o);
    }

    // 1. Start-up and the menu bar.
    Binding<bool> launchAtLogin([shared] { return shared->autostartHelper().shouldLaunchAtLogin(); },
                                [shared](bool on) { shared->autostartHelper().setShouldLaunchAtLogin(on); });
    // The login switch asks the helper for its state on every read instead of keeping a copy, so
    // it shows what the helper reports even after an attempt to change it.
    AnyView startup(SettingsGroup{
        std::nullopt,
        EmptyView(),
        {AnyView(ToggleSettingRow{"Launch automatically at login", std::nullopt, launchAtLogin}),
         AnyView(
             ToggleSettingRow{"Show menu bar icon",
                              "Display the Quillet icon in the menu bar for quick access to settings and statistics.",
                              statusItem.binding()}),
         AnyView(ToggleSettingRow{"Show accessory button",
                                  "Display a floating button that provides quick access to Quillet's menu when "
                                  "working in text fields.",
                                  accessory.binding()})}});

    // 2. The model.
    AnyView models(SettingsGroup{
        "AI Settings", EmptyView(), {AnyView(GeneralModelGroup{services, model->progress.fraction.get()})}});

    // 3. Completions. Switching off only asks; the dialog's Disable Anyway switches off.
    Binding<bool> enabledSwitch([enabledByDefault] { return enabledByDefault.get(); },
                                [enabledByDefault, confirming](bool on) {
                                    if (on) {
                                        // Switching on needs no confirmation; the change handler
                                        // at the end writes it to the store.
                                        enabledByDefault.set(true);
                                    } else {
                                        // The state stays true while the dialog is open, so the
                                        // switch keeps reading as on and a cancelled dialog has
                                        // nothing to undo.
                                        confirming.set(true);
                                    }
                                });
    std::vector<AnyView> enabledRows{AnyView(ToggleSettingRow{
        "Enable completions by default",
        "When disabled, completions are turned off for all apps unless individually enabled per app in the App "
        "Settings pane.",
        enabledSwitch})};
    // The note stands below the switch while the battery setting is on, because that setting can
    // override what the switch promises.
    if (battery.disableAutoActivation->value()) {
        enabledRows.push_back(
            AnyView(BatteryOverrideNote{services->batteryPowerManager(), "shows completions only on demand"}));
    }
    std::vector<AnyView> midLineRows{AnyView(ToggleSettingRow{
        "Complete inside existing text",
        "Normally Quillet suggests only at the end of a line you haven't finished writing yet. Turn this on to also "
        "get suggestions when there is still text after the cursor on the same line.",
        midLine.binding()})};
    // The hint matters only when completions inside a line are wanted and the permission is
    // missing. The preflight call just asks for the current state and does not bring up the
    // system's prompt.
    if (midLine.get() && !CGPreflightScreenCaptureAccess()) {
        midLineRows.push_back(Text::verbatim(kScreenRecordingHint)
                                  .font(Font::system(11))
                                  .foregroundStyle(ForegroundStyle::secondary())
                                  .padding(Edge::leading, 20));
    }
    std::vector<PickerOption> lengths;
    // The options keep the order of the table, from short to long, and carry the number that the
    // binding stores.
    for (const auto& choice : kLengthChoices) lengths.push_back({choice.text, choice.value});
    std::vector<AnyView> lengthRows{AnyView(SettingRow{
        "Maximum completion length",
        "Controls how long generated completions can be.\n\nWe recommend sticking with a medium length: Longer "
        "completions are slower to generate, disrupting your typing flow. In addition, longer completions are more "
        "likely to deviate from your intent, although parts of them can be \"salvaged\" using the single-word "
        "completion shortcut.",
        Picker("", maxLength.binding(), std::move(lengths))
            .labelsHidden()
            .frame(FrameLimits{.minWidth = SettingsMetrics::pickerMinimumWidth})})};
    // Same pattern as the first row: the chosen length stays visible, and the note tells that
    // battery power may shorten it.
    if (battery.shorterCompletions->value()) {
        lengthRows.push_back(
            AnyView(BatteryOverrideNote{services->batteryPowerManager(), "generates shorter completions"}));
    }
    AnyView completions(SettingsGroup{"Completion Settings",
                                      EmptyView(),
                                      {VStack(HorizontalAlignment::leading, std::nullopt, std::move(enabledRows)),
                                       VStack(HorizontalAlignment::leading, 8, std::move(midLineRows)),
                                       VStack(HorizontalAlignment::leading, std::nullopt, std::move(lengthRows))}});

    // 4. Privacy: the switch is the opt-out's inverse.
    Binding<bool> sharing([] { return !AnalyticsPreferenceKeys::analyticsDisabledObserver().value(); },
                          [](bool on) { AnalyticsPreferenceKeys::analyticsDisabledObserver().setValue(!on); });
    // Switching this row on stores the opt-out as false. The binding does nothing beyond that; the
    // change handler below sees the new value and starts or stops the services.
    AnyView privacy(SettingsGroup{"Privacy",
                                  EmptyView(),
                                  {AnyView(ToggleSettingRow{"Share anonymous usage statistics and crash reports",
                                                            analyticsDescription(), sharing})}});

    // 5. Typos: the fixes are shown only while suspected typos hide completions.
    AnyView autocorrect(SettingsGroup{
        "Autocorrect",
        EmptyView(),
        {AnyView(ToggleSettingRow{
             "Don't show completions when typo suspected",
             "Hides the completion when Quillet suspects a typo in the word you're currently typing. The main purpose "
             "is to keep Quillet from extending a word that already contains a typo: it only ever looks at the "
             "current word and may occasionally miss or misjudge a typo. It is not a substitute for a full "
             "spell-checker.",
             suppressOnTypo.binding()}),
         AnyView(ToggleSettingRow{"Show suggested fixes",
                                  "When a likely correction is available, show it inline as a strikethrough on the "
                                  "typo with the fix next to it.",
                                  displayFixes.binding()})
             .padding(Edge::leading, 20)
             .disabled(!suppressOnTypo.value())}});

    // Only "Disable Anyway" changes the state. "Contact Support" opens a request and leaves
    // completions on, and "Cancel" has no action since the switch never moved.
    std::vector<DialogButton> choices{
        {"Contact Support", ButtonRole::none, [] { createSupportRequest(); }},
        {"Disable Anyway", ButtonRole::destructive, [enabledByDefault] { enabledByDefault.set(false); }},
        {"Cancel", ButtonRole::cancel, nullptr},
    };
    // The change handlers hang on the whole pane and compare values between evaluations, so they
    // also run when a value changes from outside these rows. A new maximum length resets the
    // repository's completion manager, which ties that setting to the model side without the
    // picker knowing about it.
    return AnyView(SettingsContainer{{std::move(startup), std::move(models), std::move(completions), std::move(privacy),
                                      std::move(autocorrect)}})
        .confirmationDialog(kDisableTitle, confirming.binding(), Visibility::automatic, std::move(choices),
                            kDisableMessage)
        .onChange(
            enabledByDefault.get(),
            [shared](const bool& on) { shared->overridesManager().setDefaultFeatureEnabled(kCompletionsDisabled, on); })
        .onChange(midLine.get(),
                  [shared](const bool& on) {
                      // The value is passed in the positive sense although the field's name is
                      // negative, so it must not be inverted here. Switching on passes true, and
                      // the refresh later expects to find the field not set to true.
                      shared->overridesManager().setDefaultFeatureEnabled(kMidLineCompletionsDisabled, on);
                  })
        .onChange(analyticsDisabled.value(),
                  [shared](const bool&) {
                      // Reads the setting itself at the time of the call and passes on its opt-out
                      // sense unchanged, unlike the switch's binding, which inverts it.
                      applyAnalyticsChoice(*shared, AnalyticsPreferenceKeys::analyticsDisabledObserver().value());
                  })
        .onChange(maxLength.value(),
                  [shared](const std::int64_t&) { shared->modelRepository().resetCompletionManager(); });
}

}  // namespace quillet
