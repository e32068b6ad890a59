/*
 * Builds an ordered, duplicate-free list of shortcuts from the stored settings and hands it to the
 * shared shortcut monitor, keeping the returned tokens for later removal. Settings come in two
 * forms: archived bytes for the main shortcuts, and text for the alternates, which passes through
 * a splitter, a name lookup and a search of the current keyboard layout. The parse cache and the
 * cancel shortcut are shared by the whole process, each behind its own lock, while registrations
 * belong to one manager. Accept shortcuts can be registered repeatedly, since an unchanged set
 * returns early, and a changed set is removed before the new one goes in.
 */
#include "completion/manager/shortcut_manager.h"

#include <mutex>
#include <unordered_map>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/keyboard_layout_characters.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "diagnostics/logging/log.h"
#include "foundation/test_helper.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "preferences/preferences_holder.h"
#include "storage/overrides/app_overrides_manager.h"

namespace quillet {

namespace {

using Keys = ShortcutPreferenceKeys;

// Keeps bits 16 to 31 of a stored shortcut's flags, so differences in the low 16 bits do not stop
// a match in isAcceptShortcutKey.
constexpr std::uint64_t kExpectedFlagsMask = 0xFFFF0000;

// The position in the table is the zero-based index of the alternative: digit 1 is index 0, and
// digit 0 comes last as index 9. Each pair holds the main-row code first and the keypad code
// second.
const std::array<std::pair<CGKeyCode, CGKeyCode>, 10> kIndexedKeyCodes = {{
    {kVK_ANSI_1, kVK_ANSI_Keypad1},
    {kVK_ANSI_2, kVK_ANSI_Keypad2},
    {kVK_ANSI_3, kVK_ANSI_Keypad3},
    {kVK_ANSI_4, kVK_ANSI_Keypad4},
    {kVK_ANSI_5, kVK_ANSI_Keypad5},
    {kVK_ANSI_6, kVK_ANSI_Keypad6},
    {kVK_ANSI_7, kVK_ANSI_Keypad7},
    {kVK_ANSI_8, kVK_ANSI_Keypad8},
    {kVK_ANSI_9, kVK_ANSI_Keypad9},
    {kVK_ANSI_0, kVK_ANSI_Keypad0},
}};

// Entries are in lower case because the parser lowercases a piece before looking it up; a new
// upper-case entry would not be found. The static table is built once, on first use, and that is
// thread-safe, which matters as the parser runs on any thread.
const std::unordered_map<std::string, std::uint64_t>& modifierTokens() {
    static const std::unordered_map<std::string, std::uint64_t> tokens = {
        {"⌘", ModifierFlags::command},       {"cmd", ModifierFlags::command}, {"command", ModifierFlags::command},
        {"⌥", ModifierFlags::option},        {"opt", ModifierFlags::option},  {"option", ModifierFlags::option},
        {"alt", ModifierFlags::option},      {"⌃", ModifierFlags::control},   {"ctrl", ModifierFlags::control},
        {"control", ModifierFlags::control}, {"⇧", ModifierFlags::shift},     {"shift", ModifierFlags::shift},
    };
    return tokens;
}

// Names must be lower case, as keyCodeForKeyName lowercases its token first. Plain "delete" and
// "del" mean the backward delete key; the forward one needs "⌦" or "forwarddelete".
const std::unordered_map<std::string, CGKeyCode>& namedKeyCodes() {
    static const std::unordered_map<std::string, CGKeyCode> names = {
        {"⇥", kVK_Tab},
        {"tab", kVK_Tab},
        {"↩", kVK_Return},
        {"⏎", kVK_Return},
        {"⌅", kVK_Return},
        {"return", kVK_Return},
        {"enter", kVK_Return},
        {"⎋", kVK_Escape},
        {"esc", kVK_Escape},
        {"escape", kVK_Escape},
        {"␣", kVK_Space},
        {"space", kVK_Space},
        {"←", kVK_LeftArrow},
        {"left", kVK_LeftArrow},
        {"→", kVK_RightArrow},
        {"right", kVK_RightArrow},
        {"↑", kVK_UpArrow},
        {"up", kVK_UpArrow},
        {"↓", kVK_DownArrow},
        {"down", kVK_DownArrow},
        {"⌫", kVK_Delete},
        {"delete", kVK_Delete},
        {"backspace", kVK_Delete},
        {"del", kVK_Delete},
        {"⌦", kVK_ForwardDelete},
        {"forwarddelete", kVK_ForwardDelete},
        {"↖", kVK_Home},
        {"home", kVK_Home},
        {"↘", kVK_End},
        {"end", kVK_End},
        {"⇞", kVK_PageUp},
        {"pageup", kVK_PageUp},
        {"⇟", kVK_PageDown},
        {"pagedown", kVK_PageDown},
    };
    return names;
}

const std::unordered_map<std::string, CGKeyCode>& functionKeyCodes() {
    static const std::unordered_map<std::string, CGKeyCode> keys = [] {
        std::unordered_map<std::string, CGKeyCode> table;
        for (std::size_t i = 0; i < std::size(kFunctionKeyCodes); ++i) {
            // Names count from 1 and the array from 0, so i = 4 gives "f5". The array must
            // therefore list its codes in order, starting with F1.
            table.emplace("f" + std::to_string(i + 1), kFunctionKeyCodes[i]);
        }
        return table;
    }();
    return keys;
}

bool isModifierGlyph(std::string_view character) {
    return character == "⌘" || character == "⌥" || character == "⌃" || character == "⇧";
}

// White space without newlines at either end.
std::string_view trimmedOfWhitespace(std::string_view text) {
    // Line breaks are left in place on purpose here: in "opt+\ntab" the second piece keeps its
    // newline, matches no name and makes the text unparseable.
    auto isBlank = [](unicode::Scalar s) { return unicode::isWhitespaceOrNewline(s) && !unicode::isLineBreak(s); };
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = unicode::decodeScalar(text, begin);
        if (!isBlank(decoded.value)) break;
        begin += decoded.length;
    }
    std::size_t end = text.size();
    // Steps back by whole scalars so that a multi-byte character is not cut. An all-blank text has
    // begin at its end already, so this loop does not run and the result is empty.
    while (end > begin) {
        const auto decoded = unicode::decodeScalarBefore(text, end);
        if (!isBlank(decoded.value)) break;
        end -= decoded.length;
    }
    return text.substr(begin, end - begin);
}

// Reads the setting at each call and keeps nothing, so callers see a changed shortcut the next
// time they ask.
std::optional<Shortcut> storedShortcut(std::string_view key) {
    const auto data = MainAppPreferences::sharedInstance().storedValue<Bytes>(key);
    if (!data) return std::nullopt;
    return Shortcut::unarchive(*data);
}

// The flags must be equal, not merely contained: Control with the grave key matches neither an
// expected 0 nor an expected Shift.
bool matches(const std::optional<Shortcut>& shortcut, std::uint16_t keyCode, std::uint64_t expected) {
    return shortcut && shortcut->keyCode() == keyCode && (shortcut->modifierFlags() & kExpectedFlagsMask) == expected;
}

// Any modifier disqualifies: Shift-Tab is not a plain Tab, so it registers even where an
// application has Tab shortcuts turned off, and it brings no Option-Tab fallback.
bool isPlainTab(const std::optional<Shortcut>& shortcut) {
    return shortcut && shortcut->keyCode() == kVK_Tab && shortcut->modifierFlags() == 0;
}

// The process-wide parse cache: a shortcut, or none for a text that does not parse.
struct ParseCache {
    // Guards entries. It is held for a lookup or a store, not while a text is being parsed.
    std::mutex parseLock;
    std::unordered_map<std::string, std::optional<Shortcut>> entries;
};
ParseCache& parseCache() {
    static ParseCache cache;
    return cache;
}

// An empty shortcut means not built yet. The lock covers the check and the build together, so
// threads that ask at the same time get one value.
struct CancelShortcutHolder {
    std::mutex lock;
    std::optional<Shortcut> shortcut;
};
CancelShortcutHolder& cancelShortcutHolder() {
    static CancelShortcutHolder holder;
    return holder;
}

}  // namespace

ShortcutManager::ShortcutManager(bool shouldRegisterOptionTabShortcutAsFallback,
                                 bool shouldUnregisterCompletionShortcutsForMostFailures)
    : shouldRegisterOptionTabShortcutAsFallback_(shouldRegisterOptionTabShortcutAsFallback),
      shouldUnregisterCompletionShortcutsForMostFailures_(shouldUnregisterCompletionShortcutsForMostFailures) {}

// Delegates to the other constructor; a switch with no stored value counts as on.
ShortcutManager::ShortcutManager()
    : ShortcutManager(MainAppPreferences::sharedInstance()
                          .storedValue<bool>(Keys::registerOptionTabShortcutAsFallback)
                          .value_or(true),
                      MainAppPreferences::sharedInstance()
                          .storedValue<bool>(Keys::unregisterCompletionShortcutsForMostFailures)
                          .value_or(true)) {}

std::vector<std::string> ShortcutManager::shortcutKeys() {
    return {
        std::string(Keys::acceptFullCompletionShortcutKey),  std::string(Keys::acceptNextWordShortcutKey),
        std::string(Keys::acceptFullCompletionAlternateKey), std::string(Keys::acceptNextWordAlternateKey),
        std::string(Keys::forceActivateShortcutKey),         std::string(Keys::temporaryToggleShortcutKey),
        std::string(Keys::globalToggleShortcutKey),          std::string(Keys::revealWordAlternativesShortcutKey),
    };
}

Shortcut ShortcutManager::optionTabShortcut() { return Shortcut(kVK_Tab, ModifierFlags::option); }

Shortcut ShortcutManager::cancelShortcut() {
    auto& holder = cancelShortcutHolder();
    std::lock_guard lock(holder.lock);
    // The setting is read on the first call and the result kept, so a later change of the setting
    // has no effect until the holder is emptied.
    if (!holder.shortcut) {
        const std::int64_t flags = MainAppPreferences::sharedInstance()
                                       .storedValue<std::int64_t>(Keys::cancelShortcutModifierFlags)
                                       .value_or(0);
        // A negative number cast to unsigned would set nearly all the high bits, so -5 becomes 0,
        // a bare Escape.
        holder.shortcut = Shortcut(kVK_Escape, flags < 0 ? 0 : static_cast<std::uint64_t>(flags));
    }
    return *holder.shortcut;
}

const std::array<std::pair<CGKeyCode, CGKeyCode>, 10>& ShortcutManager::indexedCompletionKeyCodes() {
    return kIndexedKeyCodes;
}

// The inner block releases the parse lock before the holder's lock is taken; the two are not held
// together, so they need no order between them.
void ShortcutManager::resetProcessWideStateForTesting() {
    if (!TestHelper::isRunningTests()) return;
    {
        auto& cache = parseCache();
        std::lock_guard lock(cache.parseLock);
        cache.entries.clear();
    }
    auto& holder = cancelShortcutHolder();
    std::lock_guard lock(holder.lock);
    holder.shortcut.reset();
}

// Collects candidates in order of priority, compares them with what is registered, and replaces
// the whole set if they differ. The comparison looks at shortcuts alone: with an equal set the
// actions passed in this call are dropped and the earlier ones stay in force.
void ShortcutManager::registerAcceptShortcuts(std::string_view bundleIdentifier, Action fullAccept, Action nextWord,
                                              Action optionTab, Action reveal) {
    const bool tabAllowed = tabShortcutsEnabled(bundleIdentifier);
    const auto full = storedShortcut(Keys::acceptFullCompletionShortcutKey);
    const auto word = storedShortcut(Keys::acceptNextWordShortcutKey);
    const auto fullAlternate = alternateAcceptShortcut(Keys::acceptFullCompletionAlternateKey);
    const auto wordAlternate = alternateAcceptShortcut(Keys::acceptNextWordAlternateKey);
    // Looks at all four accept settings before any filtering or removal of duplicates. With full
    // accept on the grave key and next word on Tab, the result is grave, Tab, Option-Tab.
    const bool plainTabPresent =
        isPlainTab(full) || isPlainTab(word) || isPlainTab(fullAlternate) || isPlainTab(wordAlternate);

    std::vector<std::pair<Shortcut, Action>> candidates;
    // Drops missing shortcuts, a plain Tab where it is not allowed, and repeats. The order of the
    // calls below is thus the priority: with Tab stored for both full accept and next word, Tab
    // accepts the whole.
    auto add = [&](const std::optional<Shortcut>& shortcut, const Action& action) {
        if (!shortcut || (isPlainTab(shortcut) && !tabAllowed)) return;
        for (const auto& kept : candidates) {
            if (kept.first == *shortcut) return;  // the first entry wins
        }
        candidates.emplace_back(*shortcut, action);
    };
    add(full, fullAccept);
    add(word, nextWord);
    add(fullAlternate, fullAccept);
    add(wordAlternate, nextWord);
    // Comes after the alternates so that a person who chose Option-Tab as an alternate keeps it
    // for accepting; the fallback is then a repeat and is dropped.
    if (plainTabPresent && tabAllowed && shouldRegisterOptionTabShortcutAsFallback_)
        add(optionTabShortcut(), optionTab);
    if (wordAlternativesModeSetting().value() != WordAlternativesMode::off) {
        add(storedShortcut(Keys::revealWordAlternativesShortcutKey), reveal);
    }

    // Equal sizes make the indexing below valid. A refused shortcut is absent from
    // registeredMainShortcuts_, so with unchanged settings the sizes differ and the next call
    // tries the whole set again.
    if (candidates.size() == registeredMainShortcuts_.size()) {
        bool same = true;
        for (std::size_t i = 0; i < candidates.size() && same; ++i)
            same = candidates[i].first == registeredMainShortcuts_[i];
        if (same) return;
    }
    // Must come before the loop: the monitor refuses a combination that is already held, and that
    // would include this manager's own earlier registrations.
    unregisterMainShortcuts();
    for (auto& [shortcut, action] : candidates) {
        // The shortcut and its token are stored together and just on success, which keeps the two
        // vectors parallel and lets one refusal pass without stopping the others.
        if (auto registration = ShortcutMonitor::shared().registerShortcut(shortcut, std::move(action))) {
            registeredMainShortcuts_.push_back(shortcut);
            mainRegistrations_.push_back(*registration);
            continue;
        }
        const auto keyCode = shortcut.keyCode();
        const auto flags = shortcut.modifierFlags();
        Log::log(LogLevel::error, [&] {
            return "ShortcutManager: RegisterEventHotKey failed for accept shortcut (keyCode=" +
                   std::to_string(keyCode) + ", modifiers=" + std::to_string(flags) + ") — it will not fire.";
        });
    }
}

// A negative first starts at 0, and indexes beyond the table yield no pairs, so [0, 13) tries 20
// shortcuts. The result includes refused ones, so it does not tell which keys are held.
std::vector<std::pair<int, Shortcut>> ShortcutManager::registerIndexedCompletionShortcuts(int first, int last,
                                                                                          IndexedAction action) {
    std::vector<std::pair<int, Shortcut>> tried;
    for (int index = std::max(first, 0); index < last; ++index) {
        for (const auto& pair : shortcutsForCompletionIndex(index)) {
            // The lambda holds its own copies of the action and index, since it runs long after
            // this call. The check is needed because calling an empty std::function throws.
            auto registration = ShortcutMonitor::shared().registerShortcut(pair.second, [action, index] {
                if (action) action(index);
            });
            // A refused key leaves no token, so removing the digits later cannot take away a key
            // that another manager holds.
            if (registration) indexedRegistrations_.push_back(*registration);
            tried.push_back(pair);
        }
    }
    return tried;
}

// While a registration is held, a further call changes nothing and its action is dropped. A
// refusal leaves the field empty, so the next call tries again.
void ShortcutManager::registerCancelShortcut(Action action) {
    if (cancelRegistration_) return;
    cancelRegistration_ = ShortcutMonitor::shared().registerShortcut(cancelShortcut(), std::move(action));
}

// Clears the shortcut list along with the tokens; if the list stayed, the next
// registerAcceptShortcuts with the same settings would return early with nothing registered.
void ShortcutManager::unregisterMainShortcuts() {
    for (const auto& registration : mainRegistrations_) ShortcutMonitor::shared().unregisterShortcut(registration);
    mainRegistrations_.clear();
    registeredMainShortcuts_.clear();
}

void ShortcutManager::unregisterIndexedCompletionShortcuts() {
    for (const auto& registration : indexedRegistrations_) ShortcutMonitor::shared().unregisterShortcut(registration);
    indexedRegistrations_.clear();
}

void ShortcutManager::unregisterCancelShortcut() {
    if (cancelRegistration_) ShortcutMonitor::shared().unregisterShortcut(*cancelRegistration_);
    cancelRegistration_.reset();
}

// Compares the key with the stored settings, not with what is registered at the moment. Shift is
// the one modifier it is told about, so shortcuts with Command, Option or Control do not match,
// nor does the Option-Tab fallback.
bool ShortcutManager::isAcceptShortcutKey(std::uint16_t keyCode, bool hasShift) {
    const std::uint64_t expected = hasShift ? ModifierFlags::shift : 0;
    if (matches(storedShortcut(Keys::acceptFullCompletionShortcutKey), keyCode, expected)) return true;
    if (matches(storedShortcut(Keys::acceptNextWordShortcutKey), keyCode, expected)) return true;
    if (wordAlternativesModeSetting().value() != WordAlternativesMode::off &&
        matches(storedShortcut(Keys::revealWordAlternativesShortcutKey), keyCode, expected)) {
        return true;
    }
    for (const auto key : {Keys::acceptFullCompletionAlternateKey, Keys::acceptNextWordAlternateKey}) {
        const auto text = MainAppPreferences::sharedInstance().storedValue<std::string>(key);
        if (!text) continue;
        // Goes straight to the static parser, because alternateAcceptShortcut writes to a field of
        // the main thread. A text that does not parse gives none, which matches nothing.
        if (matches(parsedShortcut(*text), keyCode, expected)) return true;
    }
    // The digit shortcuts carry no modifier, so Shift with a digit is not an accept key.
    if (!hasShift) {
        for (const auto& [mainRow, keypad] : kIndexedKeyCodes) {
            if (keyCode == mainRow || keyCode == keypad) return true;
        }
    }
    return false;
}

bool ShortcutManager::tabShortcutsEnabled(std::string_view bundleIdentifier) {
    // Kept in a named local because the call below takes a view into it, which must stay valid
    // until the call is done.
    const std::string canonical = AppOverridesManager::canonicalBundleIdentifier(bundleIdentifier);
    return !AppOverridesManager::shared()
                .resolvedValue(&AppOverrides::tabShortcutsDisabled, std::optional<std::string_view>(canonical),
                               std::nullopt)
                .value_or(false);
}

// Indexes outside 0 to 9 give an empty list. Index 4 gives two pairs, the main-row 5 and the
// keypad 5, both with index 4.
std::vector<std::pair<int, Shortcut>> ShortcutManager::shortcutsForCompletionIndex(int index) {
    if (index < 0 || index >= static_cast<int>(kIndexedKeyCodes.size())) return {};
    auto found = indexedCompletionShortcutCache_.find(index);
    // Filled on demand from a fixed table, so an entry cannot go stale. The map has no lock and
    // belongs to the main thread.
    if (found == indexedCompletionShortcutCache_.end()) {
        const auto& codes = kIndexedKeyCodes[static_cast<std::size_t>(index)];
        found = indexedCompletionShortcutCache_
                    .emplace(index, std::vector<Shortcut>{Shortcut(codes.first, 0), Shortcut(codes.second, 0)})
                    .first;
    }
    std::vector<std::pair<int, Shortcut>> pairs;
    for (const auto& shortcut : found->second) pairs.emplace_back(index, shortcut);
    return pairs;
}

std::optional<Shortcut> ShortcutManager::alternateAcceptShortcut(std::string_view settingKey) {
    const auto raw = MainAppPreferences::sharedInstance().storedValue<std::string>(settingKey);
    // A blank text counts as no alternate and is not logged as an error.
    if (!raw || !nonEmptyTrimmed(*raw)) return std::nullopt;
    if (auto shortcut = parsedShortcut(*raw)) return shortcut;
    // The set is keyed by the text alone: the same bad text in both alternates is logged once,
    // under the setting that was read first.
    if (warnedUnparseableAlternates_.insert(*raw).second) {
        // The setting's own text, which the person wrote as a shortcut; never typed keys.
        Log::log(LogLevel::error, [&] {
            return "ShortcutManager: ignoring unparseable alternate accept shortcut \"" + *raw + "\" for " +
                   std::string(settingKey);
        });
    }
    return std::nullopt;
}

// The trimmed text is the key, so " ctrl+z" and "ctrl+z" share an entry, and failures are kept
// too. Character keys depend on the keyboard layout, so the first answer stands even after the
// layout changes.
std::optional<Shortcut> ShortcutManager::parsedShortcut(std::string_view text) {
    const auto trimmed = nonEmptyTrimmed(text);
    if (!trimmed) return std::nullopt;
    auto& cache = parseCache();
    {
        std::lock_guard lock(cache.parseLock);
        const auto found = cache.entries.find(*trimmed);
        if (found != cache.entries.end()) return found->second;
    }
    // Parsed without the lock, so a slow layout search does not hold up other threads. Two threads
    // may parse the same new text; the later one overwrites the entry.
    auto result = parseShortcutText(*trimmed);
    std::lock_guard lock(cache.parseLock);
    cache.entries[*trimmed] = result;
    return result;
}

// Puts a plus on both sides of each modifier glyph, then splits at the pluses. "⌘⇧a" becomes
// "+⌘++⇧+a", whose non-empty pieces are ⌘, ⇧ and a; the empty ones are skipped.
std::optional<Shortcut> ShortcutManager::parseShortcutText(std::string_view text) {
    std::string rewritten;
    for (std::size_t offset = 0; offset < text.size();) {
        const auto decoded = unicode::decodeScalar(text, offset);
        const std::string_view character = text.substr(offset, decoded.length);
        if (isModifierGlyph(character)) {
            rewritten += "+";
            rewritten += character;
            rewritten += "+";
        } else {
            rewritten += character;
        }
        offset += decoded.length;
    }
    std::uint64_t flags = 0;
    std::vector<std::string> keyTokens;
    std::size_t start = 0;
    // After a trailing plus, start equals the size; taking the substring there is still valid and
    // gives an empty piece, and the loop then ends at the break.
    while (start <= rewritten.size()) {
        const std::size_t plus = rewritten.find('+', start);
        const std::size_t end = plus == std::string::npos ? rewritten.size() : plus;
        const std::string_view piece = trimmedOfWhitespace(std::string_view(rewritten).substr(start, end - start));
        if (!piece.empty()) {
            const auto modifier = modifierTokens().find(unicode::lowercased(piece));
            if (modifier != modifierTokens().end()) {
                flags |= modifier->second;
            } else {
                // Anything that is not a modifier counts as a key, unknown words included, so
                // "hyper+a" has two keys and fails below.
                keyTokens.emplace_back(piece);
            }
        }
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    // Exactly one key is required: "cmd+shift" has none and "ctrl+a+b" has two. As plus is the
    // separator, it cannot itself be named as the key.
    if (keyTokens.size() != 1) return std::nullopt;
    const auto keyCode = keyCodeForKeyName(keyTokens.front());
    if (!keyCode) return std::nullopt;
    return Shortcut(*keyCode, flags);
}

// Names go first, then function keys, then single characters. Counting graphemes rather than bytes
// lets "м" through as one character, while "f21" is in no table, has three characters and gives
// none.
std::optional<CGKeyCode> ShortcutManager::keyCodeForKeyName(std::string_view token) {
    const std::string lowered = unicode::lowercased(token);
    if (const auto named = namedKeyCodes().find(lowered); named != namedKeyCodes().end()) return named->second;
    if (const auto function = functionKeyCodes().find(lowered); function != functionKeyCodes().end()) {
        return function->second;
    }
    if (unicode::graphemeCount(lowered) == 1) return keyCodeForCharacter(lowered);
    return std::nullopt;
}

// Searches the current layout from code 0 up, and the lowest code that types the character wins.
// The argument must already be in lower case, since just the typed side is lowercased here. On a
// French layout "a" gives the code named kVK_ANSI_Q.
std::optional<CGKeyCode> ShortcutManager::keyCodeForCharacter(std::string_view character) {
    for (int code = 0; code < 128; ++code) {
        const auto typed = KeyboardLayoutCharacters::character(code, false);
        if (typed && unicode::lowercased(*typed) == character) return static_cast<CGKeyCode>(code);
    }
    return std::nullopt;
}

}  // namespace quillet
