/*
 * Lays out the shortcuts pane: an attention banner, then a group for accepting completions and a
 * group for Escape and the activation toggles. Recorder rows are tied to stored shortcuts by
 * defaults key, and the warning views placed after them read the same keys on their own, so the
 * pane passes no shortcut values between them. The toggles and the picker work through bindings to
 * shared settings that the body observes. A counter, bumped when the pane appears and when the
 * settings window becomes key, is handed to the banner to refresh it.
 */
#include "settings/panes/shortcuts_settings_pane.h"

#include <vector>

#include "attention/attention_banner.h"
#include "completion/acceptance/accept_settings.h"
#include "completion/manager/escape_behavior.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "platform/swiftui/notification_publisher.h"
#include "platform/system/localized_string.h"
#include "settings/kit/settings_rows.h"
#include "settings/panes/shortcut_recorder_wrapper.h"
#include "settings/panes/shortcut_warnings.h"
#include "settings/settings_window_notifications.h"

namespace quillet {

namespace {

using Keys = ShortcutPreferenceKeys;
// Sets the two trailing-text toggles in from the edge, to mark them as details of the next-word
// shortcut above them.
constexpr CGFloat kIndent = 20;

// The key decides which stored shortcut the row edits. A warning placed under the row has to be
// given the same key, or it would speak about another shortcut.
AnyView recorderRow(const SettingsServices& services, std::string title, std::string description, std::string_view key,
                    std::shared_ptr<const ShortcutValidator> validator) {
    return SettingRow{std::move(title), std::move(description), shortcutRecorder(services, key, std::move(validator))};
}

}  // namespace

AnyView ShortcutsSettingsPane::body(ViewContext& ctx) const {
    const auto attentionRefresh = ctx.state<int>("attentionRefresh", 0);
    // These are references to shared settings, not copies. Observing them has the pane evaluated
    // again when one changes elsewhere, while the bindings further down carry the person's own
    // changes back.
    auto& trailingSpace = AcceptSettings::addSpaceAfterAcceptedWord();
    auto& trailingPunctuation = AcceptSettings::includeTrailingPunctuation();
    auto& escape = escapeBehaviorSetting();
    ctx.observe(trailingSpace);
    ctx.observe(trailingPunctuation);
    ctx.observe(escape);

    // Copied into a vector, the form in which the picker row is given its choices; their order is
    // that of allCases.
    const std::vector<EscapeBehavior> behaviors(EscapeBehaviorCases::allCases.begin(),
                                                EscapeBehaviorCases::allCases.end());
    // Both accept shortcuts carry two warnings, as they can apply together: with plain A stored
    // for both, each row shows the conflict line and the typing-key line. Each warning gets its
    // own std::string copy of the key. The phrase has to fit the row: next word for the first
    // recorder, the whole suggestion for the second.
    AnyView first = SettingsGroup{
        std::nullopt,
        EmptyView(),
        {
            recorderRow(*services, "Complete only the next word",
                        "Often, only a completion's first few words might reflect what you want to type. In that "
                        "case, press this key repeatedly to insert only those words, and then resume typing "
                        "yourself until you get the next matching completion. This is surprisingly effective in "
                        "practice, try it!",
                        Keys::acceptNextWordShortcutKey, bogusShortcutValidator),
            ShortcutConflictWarning{std::string(Keys::acceptNextWordShortcutKey)},
            OrdinaryCharacterShortcutWarning{std::string(Keys::acceptNextWordShortcutKey), acceptsTheNextWordPhrase()},
            AnyView(ToggleSettingRow{"Include trailing space",
                                     "When enabled, accepting a single word also includes the space after it, so "
                                     "you can continue typing the next word immediately.",
                                     trailingSpace.binding()})
                .padding(Edge::leading, kIndent),
            AnyView(ToggleSettingRow{"Include trailing punctuation",
                                     "When enabled, punctuation directly attached to a word (like a period or "
                                     "question mark) is accepted along with it, instead of requiring a separate "
                                     "press.",
                                     trailingPunctuation.binding()})
                .padding(Edge::leading, kIndent),
            recorderRow(*services, "Trigger full completion",
                        "This will accept the entire completion at once. We recommend using the key above Tab "
                        "(often ` or §, depending on your keyboard layout).",
                        Keys::acceptFullCompletionShortcutKey, bogusShortcutValidator),
            ShortcutConflictWarning{std::string(Keys::acceptFullCompletionShortcutKey)},
            OrdinaryCharacterShortcutWarning{std::string(Keys::acceptFullCompletionShortcutKey),
                                             acceptsTheSuggestionPhrase()},
        }};
    // The recorders here take a different validator from the accept shortcuts and have the
    // conflict warning only; the typing-key sentence speaks of pressing a key while a suggestion
    // is showing, which describes the accept shortcuts.
    AnyView second = SettingsGroup{
        std::nullopt,
        EmptyView(),
        {
            PickerSettingRow<EscapeBehavior>{
                "When you press Escape",
                "This only changes what the Escape key does while a suggestion is showing. The rest of the time, "
                "Escape works as usual. Once it clears a suggestion, a second press goes straight to the app; to "
                "switch completions off for longer, use the per-app or global toggle below.",
                behaviors, escape.binding(),
                [](const EscapeBehavior& behavior) {
                    // The description serves as the lookup key for the translation, so changing
                    // its wording also calls for a new entry in the translations.
                    return NSLocalizedString(description(behavior), translatorComment(behavior));
                }},
            recorderRow(*services, "Force-activate completions",
                        "In some cases, Quillet can't automatically detect that you have started typing. Invoke this "
                        "shortcut to take matters into your own hands!",
                        Keys::forceActivateShortcutKey, appLifetimeShortcutValidator),
            ShortcutConflictWarning{std::string(Keys::forceActivateShortcutKey)},
            recorderRow(*services, "Temporarily toggle completions in the current app",
                        "Quickly turns completions off for a few minutes in the current application, or back on if "
                        "they're currently disabled.",
                        Keys::temporaryToggleShortcutKey, appLifetimeShortcutValidator),
            ShortcutConflictWarning{std::string(Keys::temporaryToggleShortcutKey)},
            recorderRow(*services, "Toggle completions globally",
                        "Disables completions everywhere until you press the shortcut again. Useful when you want "
                        "Quillet to stay out of the way entirely for a while.",
                        Keys::globalToggleShortcutKey, appLifetimeShortcutValidator),
            ShortcutConflictWarning{std::string(Keys::globalToggleShortcutKey)},
        }};
    // Captures the state handle by value, because the closure runs after this body has returned.
    // The new number matters only in being different from the last one.
    const auto bump = [attentionRefresh] { attentionRefresh.set(attentionRefresh.get() + 1); };
    // The banner is given the counter's current value, and reading it here ties the pane to it: a
    // bump evaluates the body again and hands the banner a new number. Appearing covers the first
    // showing, and the window notification covers a return to a pane that is already open, for
    // which onAppear alone would not be enough.
    return AnyView(SettingsContainer{{
                       AnyView(AttentionBanner{PaneIdentifier::shortcuts, attentionRefresh.get()}),
                       std::move(first),
                       std::move(second),
                   }})
        .onAppear(bump)
        .onReceive(NotificationCenter::publisher(std::string(kSettingsWindowDidBecomeKey)),
                   [bump](const NSNotification&) { bump(); });
}

}  // namespace quillet
