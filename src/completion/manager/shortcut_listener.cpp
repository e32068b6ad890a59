/*
 * Turns three stored shortcuts into hot keys and carries each press to the completion manager or
 * to the installed toggles. Every bind hands the shared binder a preference key, an action and an
 * admission rule, so a stored shortcut that fails the rule stays unbound. The default installer
 * and the launch check work on preferences alone and call no binder themselves. The current
 * listener and the toggles sit in process-wide slots: a listener must have been created before a
 * departing recorder can resume anything, and toggles must be installed before a toggle press has
 * an effect.
 */
#include "completion/manager/shortcut_listener.h"

#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_toggles.h"
#include "completion/manager/keyboard_layout_characters.h"
#include "completion/manager/shortcut_manager.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "completion/manager/shortcut_validators.h"
#include "diagnostics/logging/log.h"
#include "foundation/installed.h"
#include "foundation/locked.h"
#include "foundation/text/unicode.h"
#include "models/model_repository.h"
#include "platform/concurrency/executor.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut_binder.h"
#include "platform/events/text_input_source.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

namespace {

using Keys = ShortcutPreferenceKeys;

// Holds the listener weakly, so this slot never prolongs its life: once the last owner lets go,
// current() answers null.
Locked<std::weak_ptr<ShortcutListener>>& currentListener() {
    static Locked<std::weak_ptr<ShortcutListener>> listener;
    return listener;
}

Installed<CompletionToggles>& togglesSlot() {
    static Installed<CompletionToggles> slot;
    return slot;
}

// The observer is made once, with 300 as the fallback, but value() is read at each call, so a
// changed duration applies from the next press.
PreferenceObserver<std::int64_t>& temporaryDisableDurationSetting() {
    static const auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(Keys::temporaryDisableDuration, 300);
    return *observer;
}

// Returns nothing both for an absent value and for bytes that do not decode. Callers that must
// tell the two apart have to look at the raw bytes, as storeShortcut does.
std::optional<Shortcut> storedShortcut(std::string_view key) {
    const auto data = MainAppPreferences::sharedInstance().storedValue<Bytes>(key);
    if (!data) return std::nullopt;
    return Shortcut::unarchive(*data);
}

// What the launch check clears can still be written later (a confirmed link, another program):
// every bind and rebind asks the same rule, and a shortcut it refuses binds nothing.
bool admitsAppLifetimeShortcut(const std::string& key, const Shortcut& stored) {
    if (!AppLifetimeShortcutValidator::refusal(stored)) return true;
    const auto keyCode = stored.keyCode();
    const auto flags = stored.modifierFlags();
    Log::log(LogLevel::error, [&] {
        return "ShortcutListener: refused unsafe always-on shortcut for " + key +
               " (keyCode=" + std::to_string(keyCode) + ", modifiers=" + std::to_string(flags) + "); it stays unbound";
    });
    return false;
}

}  // namespace

std::shared_ptr<CompletionToggles> CompletionToggles::installed() { return togglesSlot().get(); }

std::shared_ptr<CompletionToggles> CompletionToggles::install(std::shared_ptr<CompletionToggles> toggles) {
    return togglesSlot().install(std::move(toggles));
}

// std::make_shared needs a public constructor; the tag type, whose name is private to the class,
// steers construction through create().
ShortcutListener::ShortcutListener(Private) {}

std::shared_ptr<ShortcutListener> ShortcutListener::create() {
    auto listener = std::make_shared<ShortcutListener>(Private{});
    // The listener owns the bindings that hold these actions, so a strong capture would be a
    // cycle. With a weak one, a press that arrives after the listener is gone does nothing.
    const std::weak_ptr<ShortcutListener> weak = listener;
    auto action = [weak](void (ShortcutListener::*member)()) {
        return [weak, member] {
            if (const auto self = weak.lock()) ((*self).*member)();
        };
    };
    // The list must be filled before the bind below, which walks it.
    listener->appLifetimeBindings_ = {
        {std::string(Keys::forceActivateShortcutKey), action(&ShortcutListener::forceActivate)},
        {std::string(Keys::temporaryToggleShortcutKey), action(&ShortcutListener::toggleCompletionsTemporarily)},
        {std::string(Keys::globalToggleShortcutKey), action(&ShortcutListener::toggleCompletionsGlobally)},
    };
    listener->bindAppLifetimeShortcuts();
    currentListener().withLock([&](auto& current) { current = listener; });
    return listener;
}

std::shared_ptr<ShortcutListener> ShortcutListener::current() {
    return currentListener().withLock([](auto& current) { return current.lock(); });
}

void ShortcutListener::bindAppLifetimeShortcuts() {
    for (const auto& binding : appLifetimeBindings_) {
        // The key is copied into the rule because the binder asks it again when the stored value
        // changes, long after this loop has ended.
        ShortcutBinder::shared().bindShortcut(binding.key, binding.action, [key = binding.key](const Shortcut& stored) {
            return admitsAppLifetimeShortcut(key, stored);
        });
    }
}

// The list itself stays filled, which is what lets a later resume bind the same three again.
void ShortcutListener::unbindAppLifetimeShortcuts() {
    for (const auto& binding : appLifetimeBindings_) ShortcutBinder::shared().breakBinding(binding.key);
}

void ShortcutListener::setHotKeysPaused(bool paused) {
    // Makes repeated calls harmless: a second pause takes nothing away again, and a resume without
    // a pause does not bind twice.
    if (paused == hotKeysPaused_) return;
    hotKeysPaused_ = paused;
    if (!paused) {
        bindAppLifetimeShortcuts();
        return;
    }
    unbindAppLifetimeShortcuts();
    // The manager's own shortcuts go as well, and resuming does not bring them back here: only the
    // three app-lifetime ones are bound again.
    const auto& manager = ModelRepository::shared().completionManager();
    if (manager) manager->unregisterAllShortcuts();
}

void ShortcutListener::recorderWentAway() {
    mainQueue().enqueue([] {
        // Listener and flag are read when the queued block runs, so a resume that came first
        // leaves nothing to do.
        const auto listener = current();
        if (listener && listener->hotKeysPaused_) listener->setHotKeysPaused(false);
    });
}

void ShortcutListener::forceActivate() {
    mainQueue().enqueue([] {
        const auto manager = ModelRepository::shared().completionManager();
        if (!manager) return;
        // Second hop: the repository is asked on the main queue, the monitor is called on the
        // manager's actor. The captured shared pointer keeps the manager alive in between.
        CompletionManagerActor::shared().enqueue(
            [manager] { manager->accessibilityMonitor->forceActivateInCurrentField(true); });
    });
}

std::int64_t ShortcutListener::temporaryDisableDuration() { return temporaryDisableDurationSetting().value(); }

void ShortcutListener::toggleCompletionsTemporarily() {
    // Unlike the global toggle, this one asks the toggles even when there is no completion
    // manager.
    const std::int64_t seconds = temporaryDisableDuration();
    if (const auto toggles = CompletionToggles::installed()) toggles->toggleCompletionsForCurrentApp(seconds);
}

void ShortcutListener::toggleCompletionsGlobally() {
    if (!ModelRepository::shared().completionManager()) return;
    mainQueue().enqueue([] {
        if (const auto toggles = CompletionToggles::installed()) toggles->toggleCompletionsGlobally();
    });
}

void ShortcutListener::storeShortcut(const Shortcut& shortcut, std::string_view key, bool onlyIfAbsent) {
    auto& preferences = MainAppPreferences::sharedInstance();
    // Tests for raw bytes, not for a decodable shortcut, so even an unreadable stored value counts
    // as present and is kept.
    if (onlyIfAbsent && preferences.storedValue<Bytes>(key)) return;
    preferences.setValue<Bytes>(shortcut.archive(), key);
}

void ShortcutListener::clearUnsafeAppLifetimeShortcuts() {
    auto& preferences = MainAppPreferences::sharedInstance();
    if (preferences.storedValue<bool>(Keys::unsafeShortcutCheckDone).value_or(false)) return;
    const AppLifetimeShortcutValidator validator;
    bool cleared = false;
    for (const auto key :
         {Keys::forceActivateShortcutKey, Keys::temporaryToggleShortcutKey, Keys::globalToggleShortcutKey}) {
        const auto shortcut = storedShortcut(key);
        // Absent and undecodable values are both skipped; undecodable bytes stay stored.
        if (!shortcut || validator.isShortcutValid(*shortcut)) continue;
        preferences.setValue<Bytes>(std::nullopt, key);
        cleared = true;
        const auto keyCode = shortcut->keyCode();
        Log::log(LogLevel::info, [&] {
            return "ShortcutListener: cleared unsafe always-on shortcut for " + std::string(key) +
                   " (keyCode=" + std::to_string(keyCode) + ")";
        });
    }
    // Written only when something was removed, so otherwise the flag stays absent rather than
    // false. The done flag below is set either way and ends later runs early.
    if (cleared) preferences.setValue<bool>(true, Keys::unsafeShortcutsCleared);
    preferences.setValue<bool>(true, Keys::unsafeShortcutCheckDone);
}

void ShortcutListener::installDefaultShortcuts() {
    // Stored before the keyboard is examined, so the early returns below still leave the Tab
    // default in place.
    storeShortcut(Shortcut(kVK_Tab, 0), Keys::acceptNextWordShortcutKey, true);
    const std::string type = keyboardLayoutType();
    CGKeyCode key = 0;
    if (type == "ANSI") {
        key = kVK_ANSI_Grave;
    } else if (type == "ISO") {
        key = kVK_ISO_Section;
    } else {
        return;
    }
    auto characters = charactersForKeyCodeInEnabledLayouts(key);
    // No set means that no layout is listed, and the current layout is asked instead. An empty set
    // means that the key types nothing in the listed ones, and the defaults stop there.
    if (!characters) {
        const auto typed = character(key, false);
        if (!typed) return;
        characters = std::set<std::string>{*typed};
    }
    if (characters->empty()) return;
    // One layout is enough to veto: British with French enabled gives "§" and "@", and "@" ends
    // it.
    for (const auto& typed : *characters) {
        if (!graveKeyCharacters().count(typed)) return;
    }
    storeShortcut(Shortcut(key, 0), Keys::acceptFullCompletionShortcutKey, true);
    storeShortcut(Shortcut(key, ModifierFlags::control), Keys::forceActivateShortcutKey, true);
    if (MainAppPreferences::sharedInstance().storedValue<Bytes>(Keys::temporaryToggleShortcutKey)) return;
    // Derived from what is stored, not from the default: a stored Option-F5 gives F5 with Control,
    // Option and Command. The fallback covers stored bytes that do not decode.
    const Shortcut force =
        storedShortcut(Keys::forceActivateShortcutKey).value_or(Shortcut(key, ModifierFlags::control));
    const Shortcut toggle(force.keyCode(), force.modifierFlags() | ModifierFlags::control | ModifierFlags::option |
                                               ModifierFlags::command);
    // A force-activate shortcut that holds all three already would give the same combination
    // twice: the second registration is refused and one shortcut never fires.
    for (const auto other : {Keys::forceActivateShortcutKey, Keys::globalToggleShortcutKey}) {
        if (storedShortcut(other) == toggle) return;
    }
    storeShortcut(toggle, Keys::temporaryToggleShortcutKey, false);
}

const std::set<std::string>& ShortcutListener::graveKeyCharacters() {
    static const std::set<std::string> characters = {"`", "§", "^"};
    return characters;
}

std::optional<std::string> ShortcutListener::character(int keyCode, bool shift) {
    return KeyboardLayoutCharacters::character(keyCode, shift);
}

std::string ShortcutListener::keyboardLayoutType() {
    const PhysicalKeyboardLayoutType type = KBGetLayoutType(LMGetKbdType());
    if (type == kKeyboardANSI) return "ANSI";
    if (type == kKeyboardJIS) return "JIS";
    if (type == kKeyboardISO) return "ISO";
    // The number is the layout type that was looked up, not the raw keyboard type.
    return "Unknown(" + std::to_string(type) + ")";
}

std::pair<std::optional<std::string>, std::optional<std::string>> ShortcutListener::currentInputSourceInfo() {
    const auto source = TISCopyCurrentKeyboardLayoutInputSource();
    if (!source) return {std::nullopt, std::nullopt};
    return {TISGetInputSourceProperty(*source, kTISPropertyLocalizedName),
            TISGetInputSourceProperty(*source, kTISPropertyInputSourceID)};
}

bool ShortcutListener::isOrdinaryCharacterShortcut(const Shortcut& shortcut) {
    if (shortcut.modifierFlags() & (ModifierFlags::control | ModifierFlags::option | ModifierFlags::command)) {
        return false;
    }
    // The rule exempts the numeric pad, whose flag the stored shortcut does not keep: its key
    // codes stand for it.
    if (Shortcut::isNumericPadKey(shortcut.keyCode())) return false;
    // Shift is passed on because it changes the answer: on a U.S. layout the grave key alone types
    // an excluded character, with Shift it types an ordinary one.
    const auto typed = character(shortcut.keyCode(), (shortcut.modifierFlags() & ModifierFlags::shift) != 0);
    // One scalar, not merely one character: a key that types a letter with a combining mark
    // is no ordinary key.
    if (!typed || unicode::scalarCount(*typed) != 1) return false;
    const auto scalar = unicode::firstScalar(*typed);
    if (!scalar) return false;
    // A space is a separator and belongs to none of the four categories, so it is let through
    // before they are tested.
    if (*scalar != U' ') {
        if (unicode::isDefaultIgnorable(*scalar) || !unicode::isLetterNumberPunctuationOrSymbol(*scalar)) return false;
    }
    return !graveKeyCharacters().count(*typed);
}

std::optional<std::set<std::string>> ShortcutListener::charactersForKeyCodeInEnabledLayouts(int keyCode) {
    return KeyboardLayoutCharacters::inEnabledLayouts(keyCode);
}

}  // namespace quillet
