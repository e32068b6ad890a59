/*
 * Builds the Labs pane, which holds the alternative-suggestions settings and the iCloud sync
 * section. The body gathers its view state into one PaneState, and the helpers and button closures
 * copy it. Sync work runs as coroutines on the main queue, which put their results into those
 * state handles, and changing a handle is what makes the view show them. The sync status is loaded
 * when the section appears, every five seconds while sync is on, and after the sync actions.
 * Whether sync is on is asked of the coordinator each time, so changes that touch no state handle
 * need a refresh or a bump of the trigger to show.
 */
#include "settings/panes/labs_settings_pane.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

#include "attention/attention_banner.h"
#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/net/url.h"
#include "platform/swiftui/timer_publisher.h"
#include "preferences/urlcommands/web_link.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/sidebar_items.h"
#include "settings/panes/cloud_sync_status_texts.h"
#include "settings/panes/shortcut_recorder_wrapper.h"
#include "settings/panes/shortcut_warnings.h"
#include "sync/cloud_sync_coordinator.h"
#include "sync/keys/sync_keychain.h"

namespace quillet {

namespace {

using namespace std::chrono_literals;
constexpr CGFloat kIndent = 20;
constexpr const char* kKeychainSettingsURL =
    "x-apple.systempreferences:com.apple.systempreferences.AppleIDSettings?iCloud";

// The pane's state, as handles to its boxes: tasks that finish after the pane went write into
// boxes no view reads.
struct PaneState {
    // Called each time the coordinator is needed and may give null, so every user checks the
    // result before going on.
    SettingsServices::Source<CloudSyncCoordinator> coordinator;
    // A counter whose value means nothing; raising it makes the body, which reads it for the
    // banner, run again.
    State<int> refreshTrigger;
    // Empty until the first refresh has finished, and again whenever the coordinator has no
    // manager.
    State<std::optional<CloudSyncStatus>> syncStatus;
    State<std::vector<CloudSyncDeviceSummary>> syncDevices;
    State<bool> showRemoveCloudDataConfirmation;
    // Holding a message is what presents the failure alert; its button clears the value again.
    State<std::optional<std::string>> removeCloudDataErrorMessage;
    // Empty means not read yet or undetermined. Only a definite false brings up the notice and the
    // question.
    State<std::optional<bool>> iCloudKeychainEnabled;
    State<bool> showKeychainOffAlert;
};

// Keeps "undetermined" apart from "off" by returning an empty value, so that callers comparing
// with false do not warn about a keychain whose state is unknown.
std::optional<bool> keychainEnabled() {
    switch (ICloudSyncKeychain::isICloudKeychainEnabled()) {
        case ICloudKeychainState::on:
            return true;
        case ICloudKeychainState::off:
            return false;
        case ICloudKeychainState::undetermined:
            break;
    }
    return std::nullopt;
}

// Takes the state by value so that the coroutine's frame owns its copy of the handles; a reference
// could dangle once the first await suspends.
Task<void> refreshStatus(PaneState state) {
    // The local shared pointer keeps the coordinator alive across the awaits below.
    const auto coordinator = state.coordinator();
    if (!coordinator) co_return;
    // Awaited before the status is read, so that the status is taken after the pause reason has
    // been brought up to date.
    co_await coordinator->refreshPauseReason();
    if (auto manager = coordinator->manager()) {
        state.syncStatus.set(co_await manager->status());
    } else {
        state.syncStatus.set(std::nullopt);
    }
    // The manager is fetched again because it may have gone or been replaced while the status was
    // awaited. With none, the list is emptied so that old devices do not stay on screen.
    if (auto manager = coordinator->manager()) {
        state.syncDevices.set(co_await manager->deviceSummaries());
    } else {
        state.syncDevices.set({});
    }
    // Raised last, after status and devices are both in place, so the rebuild it causes sees the
    // two together.
    state.refreshTrigger.set(state.refreshTrigger.get() + 1);
}

// The lambda is not a coroutine itself; it calls refreshStatus, which copies the state into its
// own frame. The captures may therefore be destroyed while the refresh is still suspended.
void startRefresh(const PaneState& state) {
    (void)Task<void>::spawn(mainQueue(), [state]() -> Task<void> { return refreshStatus(state); });
}

using CoordinatorAction = Task<void> (CloudSyncCoordinator::*)();

// Holds the coordinator by value until the action has finished, since the button closure that
// started it keeps no such hold.
Task<void> runOn(std::shared_ptr<CloudSyncCoordinator> coordinator, CoordinatorAction action) {
    co_await ((*coordinator).*action)();
}

// The operation and the refresh start one after the other; the refresh does not wait.
void runSyncAction(const PaneState& state, CoordinatorAction action) {
    // Without a coordinator the action is skipped; the refresh below still starts but returns at
    // its own null check.
    if (auto coordinator = state.coordinator()) {
        (void)Task<void>::spawn(mainQueue(),
                                [coordinator, action]() -> Task<void> { return runOn(coordinator, action); });
    }
    // This refresh can read the status before the action is done. While sync stays on, the
    // five-second timer picks up the later result.
    startRefresh(state);
}

// Runs after the person has confirmed. A failure is kept as text and shown in the alert, and the
// refresh follows in either case, so the section shows the state the attempt left behind.
Task<void> removeCloudData(PaneState state) {
    const auto coordinator = state.coordinator();
    std::optional<std::string> failure;
    if (coordinator) {
        try {
            co_await coordinator->removeCloudData();
        } catch (const std::exception& error) {
            // Copies the text because the exception object does not outlive the handler, while the
            // message is used after it.
            failure = error.what();
        }
    }
    if (failure) {
        state.removeCloudDataErrorMessage.set("The data could not be removed from iCloud. Please try again later. (" +
                                              *failure + ")");
    }
    startRefresh(state);
}

// Asks the coordinator instead of a stored copy, so the switch cannot drift from the real setting.
// No coordinator reads as off.
bool syncEnabled(const PaneState& state) {
    const auto coordinator = state.coordinator();
    return coordinator && coordinator->syncEnabled();
}

void setSyncEnabled(const PaneState& state, bool on) {
    if (const auto coordinator = state.coordinator()) coordinator->setSyncEnabled(on);
}

// Null means that there is no status yet or that sync is not paused. The pointer is taken from the
// status passed in, so the caller has to keep that status alive while using it.
const SyncPauseReason* pauseReason(const std::optional<CloudSyncStatus>& status) {
    return status ? status->state.pauseReason() : nullptr;
}

// "Sync Now" and "Remove iCloud Data…" are in the row in every state, and a pause reason puts its
// own choices in front. With an account mismatch, for example, the row reads "Sync With This
// Account", "Sync Now", "Remove iCloud Data…".
AnyView syncActionButtons(const PaneState& state) {
    // Held in a local because the reason below is a pointer obtained from it and is read after
    // this statement.
    const auto status = state.syncStatus.get();
    const SyncPauseReason* reason = pauseReason(status);
    const bool mismatch = reason && std::holds_alternative<SyncPauseReason::AccountMismatch>(reason->value);
    // The reason's value is a variant, so at most one of these two flags is true and the two sets
    // of extra buttons never appear together.
    const bool removed = reason && std::holds_alternative<SyncPauseReason::CloudDataRemoved>(reason->value);
    std::vector<AnyView> buttons;
    if (mismatch) {
        buttons.push_back(Button("Sync With This Account",
                                 [state] { runSyncAction(state, &CloudSyncCoordinator::syncWithThisAccount); }));
    }
    if (removed) {
        // Turning off is a plain call and not a coroutine, so by the time the refresh starts the
        // setting has already been changed.
        buttons.push_back(Button("Turn Sync Off", [state] {
            setSyncEnabled(state, false);
            startRefresh(state);
        }));
        buttons.push_back(Button("Upload Everything Again",
                                 [state] { runSyncAction(state, &CloudSyncCoordinator::uploadEverythingAgain); }));
    }
    buttons.push_back(Button("Sync Now", [state] { runSyncAction(state, &CloudSyncCoordinator::syncNow); }));
    buttons.push_back(Spacer(16));
    // Only opens the confirmation; the removal starts from that dialog's destructive button.
    buttons.push_back(Button(
        "Remove iCloud Data…", [state] { state.showRemoveCloudDataConfirmation.set(true); }, ButtonRole::destructive));
    return HStack(VerticalAlignment::center, 8, std::move(buttons));
}

std::string syncDescription() {
    std::string text =
        "When enabled, Quillet syncs your recorded writing between your Macs through your own iCloud account, along "
        "with the on-screen context it was written in. Everything is end-to-end encrypted, and the key reaches your "
        "other Macs through iCloud Keychain, which Apple cannot read either. So neither Apple nor we can read your "
        "writing. Synced data counts toward your iCloud storage, usually no more than a few MB in total. ";
    // Without a web host the words stay, as plain text.
    if (const auto link = productWebLink("/help/sync", {"app", "link", "cloudSyncSettings"})) {
        text += "[Learn more](" + *link + ")";
    } else {
        text += "Learn more";
    }
    return text;
}

// Builds the section in layers: a single line of text when sync is unavailable, otherwise the
// switch, then the keychain notice when the keychain is known to be off, and the status row and
// device list only while sync is on.
AnyView cloudSyncSection(const PaneState& state) {
    const auto coordinator = state.coordinator();
    std::vector<AnyView> content;
    if (!coordinator || !coordinator->hasCloudKitEntitlement()) {
        content.push_back(Text::verbatim("Syncing between Macs isn't available in this build.")
                              .font(Font::system(11))
                              .foregroundStyle(ForegroundStyle::secondary()));
    } else {
        // The switch's setter captures this value, so it decides by the same keychain state that
        // the notice in this build was drawn from.
        const std::optional<bool> keychain = state.iCloudKeychainEnabled.get();
        const Binding<bool> toggle([state] { return syncEnabled(state); },
                                   [state, keychain](bool on) {
                                       // Only switching on with the keychain known to be off asks
                                       // first, and nothing is stored until the alert is answered.
                                       // An empty value does not equal false, so an undetermined
                                       // keychain lets the change through, and switching off never
                                       // asks. The alert's "Turn On Anyway" calls setSyncEnabled
                                       // directly and so does not come back to this check.
                                       if (on && keychain == false) {
                                           state.showKeychainOffAlert.set(true);
                                           return;
                                       }
                                       setSyncEnabled(state, on);
                                   });
        content.push_back(ToggleSettingRow{"Sync your writing between your Macs", syncDescription(), toggle});
        if (keychain == false) {
            content.push_back(
                AnyView(ModelNotice{ModelNotice::Severity::error,
                                    "iCloud Keychain is turned off on this Mac.\nQuillet sends the encryption key to "
                                    "your other Macs through it. Without it, this Mac can’t read the writing from "
                                    "your other Macs. Turn it on in System Settings → your name → iCloud → "
                                    "Passwords & Keychain."})
                    .frame(FrameLimits{.maxWidth = std::numeric_limits<CGFloat>::infinity(),
                                       .alignment = Alignment::leading()})
                    .padding(Edge::leading, kIndent));
        }
        if (syncEnabled(state)) {
            const auto status = state.syncStatus.get();
            // Read once, so that the status text and all device rows measure their times from the
            // same moment.
            const Date now = Date::now();
            content.push_back(AnyView(SettingRow{std::nullopt, CloudSyncStatusTexts::statusText(status, now),
                                                 syncActionButtons(state)})
                                  .padding(Edge::leading, kIndent));
            const auto devices = state.syncDevices.get();
            if (!devices.empty()) {
                std::vector<std::pair<std::string, AnyView>> lines;
                for (const auto& device : devices) {
                    // The device's id serves as the row's identity, so a row stays the same one
                    // when the list is reordered or its text changes.
                    lines.emplace_back(device.id(), Text::verbatim(CloudSyncStatusTexts::deviceRowText(device, now))
                                                        .font(Font::system(11))
                                                        .foregroundStyle(ForegroundStyle::secondary()));
                }
                std::vector<AnyView> list{ForEach(std::move(lines))};
                // Stands inside the check for devices, so the usage line and its divider appear
                // only beneath at least one device row.
                if (const auto usage = CloudSyncStatusTexts::cloudUsageText(status)) {
                    list.push_back(Divider().frame(FrameLimits{.maxWidth = 260}));
                    list.push_back(Text::verbatim(*usage)
                                       .font(Font::system(11, NSFont::Weight::medium()))
                                       .foregroundStyle(ForegroundStyle::secondary()));
                }
                content.push_back(VStack(HorizontalAlignment::leading, 2, std::move(list))
                                      .frame(FrameLimits{.maxWidth = std::numeric_limits<CGFloat>::infinity(),
                                                         .alignment = Alignment::leading()})
                                      .padding(Edge::leading, kIndent));
            }
        }
    }
    // The status is fetched only while sync is on, but the keychain is read at every tick. A
    // person who turns it on in System Settings sees the notice go without reopening the pane.
    const auto onTick = [state] {
        if (syncEnabled(state)) startRefresh(state);
        state.iCloudKeychainEnabled.set(keychainEnabled());
    };
    // The dialogs and the timer hang on the whole group and not on a row, so they stay attached
    // when a rebuild adds or removes rows beneath them.
    return AnyView(SettingsGroup{"iCloud Sync", EmptyView(), std::move(content)})
        .confirmationDialog(
            "Remove Synced Data From iCloud", state.showRemoveCloudDataConfirmation.binding(), Visibility::automatic,
            {DialogButton{"Remove From iCloud", ButtonRole::destructive,
                          [state] {
                              (void)Task<void>::spawn(mainQueue(),
                                                      [state]() -> Task<void> { return removeCloudData(state); });
                          }},
             DialogButton{"Cancel", ButtonRole::cancel, [] {}}},
            "This removes all synced inputs from your iCloud and turns syncing off. The data already "
            "on each Mac stays there.")
        .alert<std::string>(state.removeCloudDataErrorMessage.binding(),
                            [state](const std::string& message) {
                                return AlertContent{
                                    "Couldn’t Remove iCloud Data",
                                    message,
                                    {AlertButton{"OK", ButtonRole::cancel,
                                                 [state] { state.removeCloudDataErrorMessage.set(std::nullopt); }}}};
                            })
        .alert("iCloud Keychain Is Turned Off", state.showKeychainOffAlert.binding(),
               {AlertButton{"Turn On Anyway", ButtonRole::none, [state] { setSyncEnabled(state, true); }},
                AlertButton{"Open System Settings", ButtonRole::none,
                            [state] {
                                // Text that does not parse as a URL gives an empty result, and
                                // then nothing is opened.
                                if (const auto url = URL::string(kKeychainSettingsURL)) {
                                    NSWorkspace::shared().openURL(*url);
                                }
                                // Sync was not turned on, although the person moved the switch.
                                // The bump makes the pane read the binding again so that the
                                // switch returns to off; "Cancel" does the same.
                                state.refreshTrigger.set(state.refreshTrigger.get() + 1);
                            }},
                AlertButton{"Cancel", ButtonRole::cancel,
                            [state] { state.refreshTrigger.set(state.refreshTrigger.get() + 1); }}},
               "Quillet sends the encryption key to your other Macs through iCloud Keychain. With it off, your "
               "writing still travels to iCloud, but this Mac can’t read the writing from your other Macs. You can "
               "turn sync on now and switch iCloud Keychain on later.")
        .onAppear([state] {
            // Loads the status at once instead of leaving the section empty until the first tick.
            // Unlike the tick, it does not ask whether sync is on.
            startRefresh(state);
            state.iCloudKeychainEnabled.set(keychainEnabled());
        })
        .onReceive(std::shared_ptr<Publisher<Date>>(TimerPublisher::publish(5s)), [onTick](const Date&) { onTick(); });
}

std::string modeTitle(WordAlternativesMode mode) {
    switch (mode) {
        case WordAlternativesMode::off:
            return "Don't show";
        case WordAlternativesMode::afterPause:
            return "After a short pause";
        case WordAlternativesMode::onShortcut:
            return "Only on shortcut";
    }
    // Reached only by a value that is none of the enumerators, which then reads like "off".
    return "Don't show";
}

}  // namespace

// Walks the choices and keeps the closest so far. The comparison is strict, so a delay exactly
// halfway between two choices gets the earlier one. An infinite delay is infinitely far from each
// choice and so stays at index 0. The list must hold at least one choice, since index 0 is
// returned without a check.
std::size_t LabsSettingsPane::nearestPauseDelayIndex(double delay) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < pauseDelayChoices.size(); ++i) {
        // A delay that is not a number is as near to every choice: the first stays.
        if (std::fabs(pauseDelayChoices[i] - delay) < std::fabs(pauseDelayChoices[best] - delay)) best = i;
    }
    return best;
}

// Whole numbers of seconds lose their decimals and others keep one: 2.0 gives "2 s" and 0.5 gives
// "0.5 s".
std::string LabsSettingsPane::pauseDelayLabel(double delay) {
    // The finite check and the bound of 1e15 keep the cast to a 64-bit integer within range;
    // converting a value that does not fit would be undefined.
    if (std::isfinite(delay) && delay == std::trunc(delay) && std::fabs(delay) < 1e15) {
        return std::to_string(static_cast<std::int64_t>(delay)) + " s";
    }
    // "%.1f" in the C locale, whatever the user's.
    char buffer[64];
    // The size argument bounds the write: a huge number with more digits than the buffer holds is
    // cut off but still ends in a terminator.
    std::snprintf(buffer, sizeof buffer, "%.1f", delay);
    return std::string(buffer) + " s";
}

AnyView LabsSettingsPane::body(ViewContext& ctx) const {
    // The names are the keys under which the view context keeps each value, so each must be unique
    // within this pane and stay the same from one build to the next.
    const PaneState state{
        services->syncCoordinator,
        ctx.state<int>("refreshTrigger", 0),
        ctx.state<std::optional<CloudSyncStatus>>("syncStatus", std::nullopt),
        ctx.state<std::vector<CloudSyncDeviceSummary>>("syncDevices", {}),
        ctx.state<bool>("showRemoveCloudDataConfirmation", false),
        ctx.state<std::optional<std::string>>("removeCloudDataErrorMessage", std::nullopt),
        ctx.state<std::optional<bool>>("iCloudKeychainEnabled", std::nullopt),
        ctx.state<bool>("showKeychainOffAlert", false),
    };
    auto& mode = WordAlternativesSettings::mode();
    auto& delay = WordAlternativesSettings::pauseDelay();
    // Both settings live outside the view state, so the pane has to observe them to rebuild when
    // they change, whether from its own controls or elsewhere.
    ctx.observe(mode);
    ctx.observe(delay);
    const WordAlternativesMode current = mode.value();

    // A mode's position here is the value its picker option carries, so the options and both
    // directions of the binding must use this one array. It is static because the binding's
    // closures read it after body has returned.
    static constexpr std::array<WordAlternativesMode, 3> modes{
        WordAlternativesMode::off, WordAlternativesMode::afterPause, WordAlternativesMode::onShortcut};
    std::vector<PickerOption> modeOptions;
    for (std::size_t i = 0; i < modes.size(); ++i) modeOptions.push_back({modeTitle(modes[i]), std::int64_t(i)});
    auto modeBinding = mode.binding();
    // Translates between the stored mode and its position: choosing the third option gives index 2
    // and stores onShortcut.
    const Binding<std::int64_t> modeIndex(
        [modeBinding] {
            const auto value = modeBinding.wrappedValue();
            for (std::size_t i = 0; i < modes.size(); ++i)
                if (modes[i] == value) return std::int64_t(i);
            // A stored mode that is not in the array shows as the first option, "Don't show".
            return std::int64_t(0);
        },
        [modeBinding](std::int64_t index) {
            // An index outside the array is ignored and leaves the stored mode as it was. The sign
            // is tested first, because a negative number cast to an unsigned size would become a
            // huge one.
            if (index >= 0 && std::size_t(index) < modes.size()) modeBinding.setWrappedValue(modes[std::size_t(index)]);
        });

    using Keys = ShortcutPreferenceKeys;
    std::vector<AnyView> rows{SettingRow{
        "Show alternative suggestions",
        "Offer other words for the current completion below the cursor after a short delay or upon invoking a "
        "shortcut; press the corresponding number to insert one. This is meant for the occasional writer's block or "
        "wording hiccup, not for choosing a word on every keystroke (which would only invite decision fatigue). If "
        "you already know the word you want, it usually flows better to just start typing its first few letters and "
        "let Quillet update its completion to match, rather than waiting for the picker and choosing.",
        Picker("", modeIndex, std::move(modeOptions)).labelsHidden().frame(FrameLimits{.minWidth = 150})}};
    // With the feature off only the mode picker remains. The delay row belongs to the pause mode
    // alone, while the shortcut row and its warnings go with both active modes.
    if (current != WordAlternativesMode::off) {
        if (current == WordAlternativesMode::afterPause) {
            auto delayBinding = delay.binding();
            // The label beside the slider is made from the choice nearest to this value and not
            // from the value itself, so the text and the thumb agree even when the stored delay is
            // not one of the choices.
            const double stored = delayBinding.wrappedValue();
            // The slider shows the nearest choice; only moving it stores one.
            const Binding<double> slider(
                [delayBinding] { return double(nearestPauseDelayIndex(delayBinding.wrappedValue())); },
                [delayBinding](double value) {
                    // A value that is not a number would pass through the clamp unchanged, and
                    // casting it to an index would be undefined.
                    if (!std::isfinite(value)) return;
                    // Drops the fraction and then limits the index to the slider's ends: 3.7
                    // becomes 3, 9 becomes 6 and -1 becomes 0. The bound of 6 must match both the
                    // slider's range and the last index of the choices.
                    const auto index = std::size_t(std::clamp<double>(std::trunc(value), 0, 6));
                    delayBinding.setWrappedValue(pauseDelayChoices[index]);
                });
            rows.push_back(
                AnyView(SettingRow{
                            "Delay before showing",
                            "How long Quillet waits after your last keystroke before it shows the picker.",
                            HStack(VerticalAlignment::center, 6,
                                   {Text::verbatim(pauseDelayLabel(pauseDelayChoices[nearestPauseDelayIndex(stored)]))
                                        .font(Font::system(11).monospacedDigit())
                                        .foregroundStyle(ForegroundStyle::secondary())
                                        .frame(FrameLimits{
                                            .minWidth = 34, .maxWidth = 34, .alignment = Alignment::trailing()}),
                                    Slider(slider, SliderRange{0, 6}, 1).frame(110, std::nullopt)})})
                    .padding(Edge::leading, kIndent));
        }
        // In shortcut mode the shortcut is the way to open the picker, so the text tells the
        // person to press it; in pause mode it is an optional extra.
        rows.push_back(AnyView(SettingRow{"Invoke with shortcut",
                                          current == WordAlternativesMode::onShortcut
                                              ? "Press this to reveal the alternatives picker."
                                              : "Optionally press this to reveal the alternatives picker immediately.",
                                          shortcutRecorder(*services, Keys::revealWordAlternativesShortcutKey,
                                                           bogusShortcutValidator)})
                           .padding(Edge::leading, kIndent));
        // Uses the same preference key as the recorder above, so the warning is about the very
        // shortcut that row records.
        rows.push_back(OrdinaryCharacterShortcutWarning{std::string(Keys::revealWordAlternativesShortcutKey),
                                                        opensTheAlternativesPickerPhrase(), kIndent});
        rows.push_back(RevealShortcutCollisionWarning{kIndent});
    }

    // Puts the banner first, then the introduction, the suggestions group and the sync section.
    // Reading the refresh trigger for the banner is also what ties this body to the counter the
    // sync helpers raise.
    return SettingsContainer{{
        AnyView(AttentionBanner{PaneIdentifier::labs, state.refreshTrigger.get()}),
        Text::verbatim("Quillet Labs collects experimental features that work well enough to ship. They might not "
                       "be as polished as other features.")
            .font(Font::system(12))
            .foregroundStyle(ForegroundStyle::secondary())
            .fixedSize(false, true)
            .padding(Edge::horizontal, 4),
        AnyView(SettingsGroup{std::nullopt, EmptyView(), std::move(rows)}),
        cloudSyncSection(state),
    }};
}

}  // namespace quillet
