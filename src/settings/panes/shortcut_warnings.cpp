/*
 * Works out the caution shown beneath a shortcut recorder and draws it as one line. The text
 * functions read the stored shortcuts afresh, compare them, and give back a localised sentence or
 * nullopt; the body methods turn that into a warning line or an empty view. The user defaults are
 * the shared state, and a counter held by each view serves only to have it evaluated again after a
 * write. The reveal warning borrows the conflict warning's sentence when it has none of its own.
 */
#include "settings/panes/shortcut_warnings.h"

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/shortcut_listener.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "platform/appkit/ns_color.h"
#include "platform/events/events_backend.h"
#include "platform/swiftui/notification_publisher.h"
#include "platform/system/localized_string.h"
#include "platform/system/user_defaults.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace {

// The three phrases below are set into the middle of the typing-key sentence, after "pressing it",
// so a translation has to read as a verb phrase there and not as a sentence of its own.
constexpr const char* kPhraseComment = "Consequence named in the typing-key shortcut warning.";

// One warning line: the triangle in orange beside the sentence, inset like the rows above.
AnyView warningLine(const std::string& sentence, CGFloat indent) {
    // With the default indent of 0 the line starts 20 points in; a caller that passes 20 gets 40.
    return HStack(VerticalAlignment::top, 6,
                  {Image::systemName("exclamationmark.triangle.fill")
                       .foregroundStyle(ForegroundStyle::of(*NSColor::system("systemOrange"))),
                   Text::verbatim(sentence).font(Font::system(11)).foregroundStyle(ForegroundStyle::secondary())})
        .padding(Edge::leading, 20 + indent);
}

// The view evaluated again after every defaults write: a counter it reads, bumped on the
// notification.
AnyView refreshedOnDefaultsChanges(AnyView content, const State<int>& refreshTrigger) {
    // The number itself means nothing, only that it changes. The subscription hangs on whatever
    // content is passed, an empty view included, so a line that is hidden now can still appear
    // after a later write.
    return content.onReceive(NotificationCenter::publisher(NSUserDefaultsDidChangeNotification),
                             [refreshTrigger](const NSNotification&) { refreshTrigger.set(refreshTrigger.get() + 1); });
}

}  // namespace

std::optional<Shortcut> storedShortcut(std::string_view defaultsKey) {
    // Absent data and data that does not unarchive both end as nullopt, so callers need a single
    // check and never compare raw bytes.
    const auto data = MainAppPreferences::sharedInstance().storedData(defaultsKey);
    if (!data) return std::nullopt;
    return Shortcut::unarchive(*data);
}

std::string acceptsTheNextWordPhrase() { return NSLocalizedString("accepts the next word", kPhraseComment); }
std::string acceptsTheSuggestionPhrase() { return NSLocalizedString("accepts the suggestion", kPhraseComment); }
std::string opensTheAlternativesPickerPhrase() {
    return NSLocalizedString("opens the alternatives picker", kPhraseComment);
}

std::optional<std::string> OrdinaryCharacterShortcutWarning::text(std::string_view defaultsKey,
                                                                  const std::string& action) {
    const auto shortcut = storedShortcut(defaultsKey);
    // The emptiness test has to come first, because the second operand dereferences the shortcut.
    // Which keys count as ordinary is decided by ShortcutListener, not here.
    if (!shortcut || !ShortcutListener::isOrdinaryCharacterShortcut(*shortcut)) return std::nullopt;
    const std::string format = NSLocalizedString(
        "“%1$@” is a key you write with. While a suggestion is showing, pressing it %2$@ instead of writing “%1$@”. "
        "We recommend using Tab or the key above Tab.",
        "Warning under a shortcut recorder; %1$@ is the chosen key, e.g. “a”; %2$@ is what the shortcut does, e.g. "
        "“accepts the suggestion”.");
    // The key fills both %1$@ places and the action fills %2$@; the numbers let a translation
    // reorder them. For S and "accepts the suggestion" the sentence says that pressing it accepts
    // the suggestion instead of writing “S”. A key without a name leaves the quotes empty.
    return stringWithFormat(format, {shortcut->keyCodeString().value_or(""), action});
}

AnyView OrdinaryCharacterShortcutWarning::body(ViewContext& ctx) const {
    // The read below discards the value, yet it is what ties this view to the counter: without it
    // a bump would not lead to a new evaluation.
    const auto refreshTrigger = ctx.state<int>("refreshTrigger", 0);
    (void)refreshTrigger.get();
    const auto sentence = text(defaultsKey, action);
    return refreshedOnDefaultsChanges(sentence ? warningLine(*sentence, indent) : EmptyView(), refreshTrigger);
}

std::optional<std::string> RevealShortcutCollisionWarning::text() {
    using Keys = ShortcutPreferenceKeys;
    const auto reveal = storedShortcut(Keys::revealWordAlternativesShortcutKey);
    if (!reveal) return std::nullopt;
    bool collides = false;
    // Equality covers the modifiers as well as the key: Tab for both collides, Tab against
    // Option-Tab does not. An accept shortcut that is not stored is skipped.
    for (const auto key : {Keys::acceptFullCompletionShortcutKey, Keys::acceptNextWordShortcutKey}) {
        if (const auto accept = storedShortcut(key); accept && *accept == *reveal) {
            collides = true;
            break;
        }
    }
    if (!collides) return std::nullopt;
    const std::string format = NSLocalizedString(
        "“%@” already accepts a completion, so it can't also reveal the alternatives. Please pick a different key.",
        "Warning under the word-alternatives shortcut recorder; %@ is the key, e.g. “⇥”.");
    return stringWithFormat(format, {reveal->keyCodeString().value_or("")});
}

// The order matters to text(), which names just the first match: if three shortcuts share a
// combination, the earliest other entry here is the one mentioned.
std::vector<ShortcutConflictWarning::Named> ShortcutConflictWarning::programShortcuts() {
    using Keys = ShortcutPreferenceKeys;
    constexpr const char* comment = "Name of a shortcut in the warning that another shortcut has its combination.";
    std::vector<Named> shortcuts{
        {Keys::acceptNextWordShortcutKey, NSLocalizedString("Complete only the next word", comment)},
        {Keys::acceptFullCompletionShortcutKey, NSLocalizedString("Trigger full completion", comment)},
        {Keys::forceActivateShortcutKey, NSLocalizedString("Force-activate completions", comment)},
        {Keys::temporaryToggleShortcutKey,
         NSLocalizedString("Temporarily toggle completions in the current app", comment)},
        {Keys::globalToggleShortcutKey, NSLocalizedString("Toggle completions globally", comment)},
    };
    if (wordAlternativesModeSetting().value() != WordAlternativesMode::off) {
        shortcuts.push_back(
            {Keys::revealWordAlternativesShortcutKey, NSLocalizedString("Reveal the word alternatives", comment)});
    }
    return shortcuts;
}

std::optional<std::string> ShortcutConflictWarning::text(std::string_view defaultsKey) {
    const auto shortcut = storedShortcut(defaultsKey);
    if (!shortcut) return std::nullopt;
    const std::string combination = shortcut->description();
    for (const Named& other : programShortcuts()) {
        // Without this skip a stored shortcut would always be found in conflict with itself.
        if (other.defaultsKey == defaultsKey) continue;
        // An unset or unreadable entry is nullopt, which never equals the present shortcut, so it
        // drops out here too.
        if (storedShortcut(other.defaultsKey) != shortcut) continue;
        const std::string format = NSLocalizedString(
            "“%1$@” is also the shortcut for “%2$@”, so only one of the two can work. Please pick a different "
            "combination.",
            "Warning under a shortcut recorder; %1$@ is the combination, e.g. “⌥⇥”; %2$@ is the name of the other "
            "shortcut, e.g. “Force-activate completions”.");
        return stringWithFormat(format, {combination, other.title});
    }
    // Reached only when none of the program's own shortcuts matched, so an internal conflict is
    // reported ahead of a system one. The backend is asked at evaluation time.
    if (EventsBackend::installed()->isHotKeyReserved(shortcut->keyCode(), shortcut->modifierFlags())) {
        const std::string format = NSLocalizedString(
            "“%@” is already used by a system-wide shortcut, so Quillet can't receive it. Please pick a different "
            "combination.",
            "Warning under a shortcut recorder; %@ is the combination, e.g. “⌘Space”.");
        return stringWithFormat(format, {combination});
    }
    return std::nullopt;
}

AnyView ShortcutConflictWarning::body(ViewContext& ctx) const {
    const auto refreshTrigger = ctx.state<int>("refreshTrigger", 0);
    (void)refreshTrigger.get();
    const auto sentence = text(defaultsKey);
    return refreshedOnDefaultsChanges(sentence ? warningLine(*sentence, indent) : EmptyView(), refreshTrigger);
}

AnyView RevealShortcutCollisionWarning::body(ViewContext& ctx) const {
    const auto refreshTrigger = ctx.state<int>("refreshTrigger", 0);
    (void)refreshTrigger.get();
    auto sentence = text();
    // The accept collision goes first because the conflict check would match the same pair: the
    // accept shortcuts are in its list too. The word-alternatives mode is not consulted for the
    // reveal shortcut itself, so this line can show while the mode is off.
    if (!sentence) sentence = ShortcutConflictWarning::text(ShortcutPreferenceKeys::revealWordAlternativesShortcutKey);
    return refreshedOnDefaultsChanges(sentence ? warningLine(*sentence, indent) : EmptyView(), refreshTrigger);
}

}  // namespace quillet
