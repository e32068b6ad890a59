#include "prompt/emoji/emoji_completion_support.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "foundation/locked.h"
#include "foundation/text/unicode.h"
#include "preferences/preference_observer.h"
#include "prompt/emoji/emoji_settings.h"
#include "storage/overrides/app_overrides_manager.h"

namespace quillet {

using Type = EmojiCompletionSupport::CompletionType;
using TriggerEntry = EmojiCompletionSupport::TriggerEntry;
using SpacedTriggerEntry = EmojiCompletionSupport::SpacedTriggerEntry;

namespace {

constexpr std::string_view kDefaultTrigger = ":";
constexpr std::string_view kCompletionsDisabled = "emojiCompletionsDisabled";
constexpr std::string_view kSearchDisabled = "emojiSearchDisabled";
// How far back the pre-check reads before the pattern decides.
constexpr std::size_t kShortcodeTailBytes = 40;

// Written as scalar values, so that no editor can normalise them.
std::vector<std::string> emojiList(std::initializer_list<std::u32string_view> scalars) {
    std::vector<std::string> list;
    list.reserve(scalars.size());
    for (std::u32string_view emoji : scalars) list.push_back(unicode::fromScalars(emoji));
    return list;
}

void addGroup(std::vector<TriggerEntry>& table, std::initializer_list<const char*> triggers,
              const std::vector<std::string>& emoji) {
    for (const char* trigger : triggers) table.push_back({trigger, emoji});
}

bool isOneCharacter(std::string_view text) { return !text.empty() && unicode::graphemeCountUpTo(text, 2) == 1; }

bool isLineOrSpacedEnd(std::string_view line, std::string_view trigger) {
    if (line == trigger) return true;
    return line.size() > trigger.size() && line.ends_with(trigger) && line[line.size() - trigger.size() - 1] == ' ';
}

bool isShortcodeByte(std::uint8_t byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '_' || byte == '+' || byte == '-';
}

const std::vector<SpacedTriggerEntry>& spacedEmoticons() {
    static const auto table = EmojiCompletionSupport::spacedTriggerTable(EmojiCompletionSupport::emoticonTriggers());
    return table;
}
const std::vector<SpacedTriggerEntry>& spacedPartialEmoticons() {
    static const auto table = EmojiCompletionSupport::spacedTriggerTable(
        EmojiCompletionSupport::partialTriggerTable(EmojiCompletionSupport::emoticonTriggers()));
    return table;
}
const std::vector<SpacedTriggerEntry>& spacedAllTriggers() {
    static const auto table = EmojiCompletionSupport::spacedTriggerTable(EmojiCompletionSupport::allTriggers());
    return table;
}
const std::vector<SpacedTriggerEntry>& spacedPartialAllTriggers() {
    static const auto table = EmojiCompletionSupport::spacedTriggerTable(
        EmojiCompletionSupport::partialTriggerTable(EmojiCompletionSupport::allTriggers()));
    return table;
}

// The secondary trigger, when the setting is exactly one character.
std::optional<std::string> secondaryTrigger() {
    std::string secondary = EmojiSettings::secondaryTriggerCharacter().value();
    if (!isOneCharacter(secondary)) return std::nullopt;
    return secondary;
}

std::optional<Type::Kind> shortcodeMatch(std::string_view line, std::string_view trigger, std::string* prefix) {
    const auto patterns = EmojiCompletionSupport::shortcodePatterns(trigger);
    if (!EmojiCompletionSupport::tailMayHoldShortcode(line, patterns.triggerUTF8)) return std::nullopt;
    auto matched = patterns.findInLine(line);
    if (!matched) return std::nullopt;
    if (prefix) *prefix = std::move(*matched);
    return Type::Kind::emojiSearchFiltered;
}

}  // namespace

// ---- Shortcode patterns -------------------------------------------------------------------------

struct EmojiCompletionSupport::ShortcodePatterns::Pattern {
    std::unique_ptr<icu::RegexPattern> regex;
};

EmojiCompletionSupport::ShortcodePatterns EmojiCompletionSupport::ShortcodePatterns::make(
    std::string_view triggerCharacter) {
    // Each scalar as a \x{…} escape: no trigger character can change what the pattern means.
    std::string escaped;
    for (unicode::Scalar scalar : unicode::scalars(triggerCharacter)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\x{%X}", static_cast<unsigned>(scalar));
        escaped += hex;
    }
    const std::string source = "(^| )" + escaped + "[a-z0-9_+-]+" + escaped + "?$";
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    auto pattern = std::make_shared<Pattern>();
    pattern->regex.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, parseError, status));
    if (U_FAILURE(status)) pattern->regex.reset();
    ShortcodePatterns patterns;
    patterns.triggerCharacter = std::string(triggerCharacter);
    patterns.inLine = std::move(pattern);
    patterns.triggerUTF8.assign(triggerCharacter.begin(), triggerCharacter.end());
    return patterns;
}

std::optional<std::string> EmojiCompletionSupport::ShortcodePatterns::findInLine(std::string_view line) const {
    if (!inLine || !inLine->regex) return std::nullopt;
    // A match holds no space but the one it may begin with, so it lies after the line's last
    // space, or the line has none: the rest of a long line need not be converted.
    if (triggerCharacter != " ") {
        if (const std::size_t space = line.rfind(' '); space != std::string_view::npos) line.remove_prefix(space);
    }
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), line.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(inLine->regex->matcher(subject, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString found = matcher->group(status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string text;
    found.toUTF8String(text);
    return text;
}

EmojiCompletionSupport::ShortcodePatterns EmojiCompletionSupport::shortcodePatterns(std::string_view triggerCharacter) {
    static Locked<std::optional<ShortcodePatterns>> cache;
    return cache.withLock([&](std::optional<ShortcodePatterns>& cached) {
        if (!cached || cached->triggerCharacter != triggerCharacter) cached = ShortcodePatterns::make(triggerCharacter);
        return *cached;
    });
}

// ---- Tables -------------------------------------------------------------------------------------

const std::vector<TriggerEntry>& EmojiCompletionSupport::emoticonTriggers() {
    static const std::vector<TriggerEntry> table = [] {
        std::vector<TriggerEntry> t;
        addGroup(t, {":-)", ":)"}, emojiList({U"\U0001F60A", U"\U0001F642", U"\U0001F643"}));
        addGroup(t, {";-)", ";)"}, emojiList({U"\U0001F609", U"\U0001F61C", U"\U0001F92A"}));
        addGroup(t, {":-(", ":("},
                 emojiList({U"\U0001F61E", U"\U0001F641", U"\u2639\uFE0F", U"\U0001F622", U"\U0001F614"}));
        addGroup(t, {":-D", ":D"}, emojiList({U"\U0001F603", U"\U0001F604", U"\U0001F601"}));
        addGroup(t, {":-P", ":P", ":-p", ":p"}, emojiList({U"\U0001F61B", U"\U0001F61D", U"\U0001F61C"}));
        addGroup(t, {":-O", ":O", ":-o", ":o"}, emojiList({U"\U0001F62E", U"\U0001F62F", U"\U0001F632"}));
        addGroup(t, {":-|", ":|"}, emojiList({U"\U0001F610", U"\U0001F611"}));
        addGroup(t, {":-/", ":/"}, emojiList({U"\U0001F615", U"\U0001F61F"}));
        addGroup(t, {":'("}, emojiList({U"\U0001F622", U"\U0001F62D"}));
        addGroup(t, {":-*", ":*"}, emojiList({U"\U0001F618", U"\U0001F617"}));
        return t;
    }();
    return table;
}

const std::vector<TriggerEntry>& EmojiCompletionSupport::heartTriggers() {
    static const std::vector<TriggerEntry> table = [] {
        const auto hearts = emojiList({
            U"\u2764\uFE0F", U"\U0001F9E1", U"\U0001F49B", U"\U0001F49A", U"\U0001F499", U"\U0001F49C", U"\U0001F90E",
            U"\U0001F5A4",   U"\U0001F90D", U"\U0001FA77", U"\U0001FA75", U"\U0001FA76", U"\U0001F495", U"\U0001F496",
            U"\U0001F497",   U"\U0001F498", U"\U0001F49D", U"\U0001F49E", U"\U0001F493", U"\U0001F49F", U"\u2763\uFE0F",
            U"\U0001F494",   U"\U0001F60D", U"\U0001F970", U"\U0001F63B", U"\U0001FAF6", U"\U0001F491", U"\U0001F48F",
        });
        std::vector<TriggerEntry> t;
        addGroup(t, {":<3", "<3"}, hearts);
        return t;
    }();
    return table;
}

const std::vector<TriggerEntry>& EmojiCompletionSupport::allTriggers() {
    static const std::vector<TriggerEntry> table = [] {
        std::vector<TriggerEntry> t = emoticonTriggers();
        const auto& hearts = heartTriggers();
        t.insert(t.end(), hearts.begin(), hearts.end());
        return t;
    }();
    return table;
}

const std::vector<std::string>& EmojiCompletionSupport::winkEmoji() {
    static const auto wink = emojiList({U"\U0001F609", U"\U0001F61C", U"\U0001F92A"});
    return wink;
}

std::vector<TriggerEntry> EmojiCompletionSupport::partialTriggerTable(const std::vector<TriggerEntry>& table) {
    std::vector<TriggerEntry> partials;
    for (const TriggerEntry& entry : table) {
        const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(entry.trigger);
        const std::size_t characters = boundaries.size() - 1;
        for (std::size_t length = 2; length < characters; ++length) {
            const std::string prefix = entry.trigger.substr(0, boundaries[length]);
            const bool known = std::any_of(partials.begin(), partials.end(),
                                           [&](const TriggerEntry& p) { return p.trigger == prefix; });
            if (!known) partials.push_back({prefix, {}});
        }
    }
    for (TriggerEntry& partial : partials) {
        for (const TriggerEntry& entry : table) {
            if (entry.trigger.size() <= partial.trigger.size() || !entry.trigger.starts_with(partial.trigger)) continue;
            for (const std::string& emoji : entry.emoji) {
                if (std::find(partial.emoji.begin(), partial.emoji.end(), emoji) == partial.emoji.end()) {
                    partial.emoji.push_back(emoji);
                }
            }
        }
    }
    std::stable_sort(partials.begin(), partials.end(), [](const TriggerEntry& a, const TriggerEntry& b) {
        return unicode::graphemeCount(a.trigger) > unicode::graphemeCount(b.trigger);
    });
    return partials;
}

std::vector<SpacedTriggerEntry> EmojiCompletionSupport::spacedTriggerTable(const std::vector<TriggerEntry>& table) {
    std::vector<SpacedTriggerEntry> spaced;
    spaced.reserve(table.size());
    for (const TriggerEntry& entry : table) spaced.push_back({entry.trigger, " " + entry.trigger, entry.emoji});
    return spaced;
}

// ---- Steps --------------------------------------------------------------------------------------

std::optional<EmojiCompletionSupport::TriggerMatch> EmojiCompletionSupport::matchTrigger(
    std::string_view line, const std::vector<SpacedTriggerEntry>& table) {
    for (const SpacedTriggerEntry& entry : table) {
        if (line == entry.trigger) return TriggerMatch{entry.emoji, entry.trigger};
        if (line.ends_with(entry.spacedTrigger)) return TriggerMatch{entry.emoji, entry.spacedTrigger};
    }
    return std::nullopt;
}

bool EmojiCompletionSupport::tailMayHoldShortcode(std::string_view line, const std::vector<std::uint8_t>& triggerUTF8) {
    std::size_t examined = 0;
    for (std::size_t end = line.size();; --end) {
        if (examined == kShortcodeTailBytes) return true;
        if (end == 0) return false;
        const auto byte = static_cast<std::uint8_t>(line[end - 1]);
        ++examined;
        if (std::find(triggerUTF8.begin(), triggerUTF8.end(), byte) != triggerUTF8.end()) return true;
        if (!isShortcodeByte(byte)) return false;
    }
}

std::string_view EmojiCompletionSupport::currentLine(std::string_view text) {
    for (std::size_t end = text.size(); end > 0;) {
        const unicode::DecodedScalar scalar = unicode::decodeScalarBefore(text, end);
        if (unicode::isLineBreak(scalar.value)) return text.substr(end);
        end -= scalar.length;
    }
    return text;
}

std::string EmojiCompletionSupport::triggerCharacter() {
    std::string trigger = EmojiSettings::triggerCharacter().value();
    if (!isOneCharacter(trigger)) return std::string(kDefaultTrigger);
    return trigger;
}

// ---- Classification -----------------------------------------------------------------------------

Type EmojiCompletionSupport::completionType(std::string_view text, bool filteredSearch,
                                            std::string_view bundleIdentifier,
                                            std::optional<std::string_view> pageURL) {
    if (!EmojiSettings::completionEnabled().value()) return Type::regular();
    return completionType(text, filteredSearch, bundleIdentifier, pageURL, AppOverridesManager::shared());
}

Type EmojiCompletionSupport::completionType(std::string_view text, bool filteredSearch,
                                            std::string_view bundleIdentifier, std::optional<std::string_view> pageURL,
                                            const AppOverridesManager& overrides) {
    if (!EmojiSettings::completionEnabled().value()) return Type::regular();
    const std::string_view line = currentLine(text);
    const std::string trigger = triggerCharacter();
    auto disabled = [&](std::string_view key) { return overrides.boolOverrideForURL(key, bundleIdentifier, pageURL); };

    if (isLineOrSpacedEnd(line, trigger)) return disabled(kCompletionsDisabled) ? Type::none() : Type::anyEmoji();

    const bool shortcuts = EmojiSettings::shortcutsEnabled().value();
    if (shortcuts && EmojiSettings::secondaryTriggerEnabled().value()) {
        if (auto secondary = secondaryTrigger(); secondary && isLineOrSpacedEnd(line, *secondary)) {
            if (disabled(kCompletionsDisabled)) return Type::none();
            return Type::emojiFixedSet(winkEmoji(), line == *secondary ? *secondary : " " + *secondary);
        }
    }

    if (shortcuts && EmojiSettings::emoticonTriggersEnabled().value()) {
        const bool hearts = EmojiSettings::heartTriggersEnabled().value();
        auto match = matchTrigger(line, hearts ? spacedAllTriggers() : spacedEmoticons());
        if (!match) match = matchTrigger(line, hearts ? spacedPartialAllTriggers() : spacedPartialEmoticons());
        if (match) {
            if (disabled(kCompletionsDisabled)) return Type::none();
            return Type::emojiFixedSet(std::move(match->emoji), std::move(match->typedTrigger));
        }
    }

    std::string prefix;
    if (shortcodeMatch(line, trigger, &prefix)) {
        if (disabled(kCompletionsDisabled) || disabled(kSearchDisabled)) return Type::none();
        return filteredSearch ? Type::emojiSearchFiltered(std::move(prefix))
                              : Type::emojiSearchLegacy(std::move(prefix));
    }
    return Type::regular();
}

bool EmojiCompletionSupport::fieldTextHasEmojiTrigger(std::string_view line) {
    const std::string trigger = triggerCharacter();
    if (isLineOrSpacedEnd(line, trigger)) return true;
    if (auto secondary = secondaryTrigger(); secondary && isLineOrSpacedEnd(line, *secondary)) return true;
    if (matchTrigger(line, spacedAllTriggers()) || matchTrigger(line, spacedPartialAllTriggers())) return true;
    return shortcodeMatch(line, trigger, nullptr).has_value();
}

std::optional<std::string> EmojiCompletionSupport::typedShortcode(std::string_view typedShortcodePrefix) {
    const std::string trigger = triggerCharacter();
    const std::size_t at = typedShortcodePrefix.find(trigger);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view name = typedShortcodePrefix.substr(at + trigger.size());
    if (name.ends_with(trigger)) name.remove_suffix(trigger.size());
    return std::string(name);
}

std::size_t EmojiCompletionSupport::replacedCharacterCount(const CompletionType& type) {
    auto typed = [](std::string_view text) {
        const std::size_t count = unicode::graphemeCount(text);
        return text.starts_with(' ') ? count - 1 : count;
    };
    switch (type.kind) {
        case Type::Kind::emojiFixedSet:
            return typed(type.typedTrigger);
        case Type::Kind::emojiSearchFiltered:
        case Type::Kind::emojiSearchLegacy:
            return typed(type.typedShortcodePrefix);
        case Type::Kind::emoji:
            return 1;
        case Type::Kind::regular:
        case Type::Kind::none:
            return 0;
    }
    return 0;
}

}  // namespace quillet
