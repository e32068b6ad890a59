/*
 * Loads the emoji and shortcode lists, derives lookup tables from them and turns raw completions
 * into the emoji to offer. The tables live in one shared state object and are built by the
 * functions passed to their get() calls; a builder may call the getters of other tables, so these
 * dependencies must never form a circle. Names flow from the shortcode lines into a search table
 * and into maps by emoji and by base key, from which searchShortcodes() and shortcodeLabel()
 * answer. Completions are stripped to the bare emoji, then changed by gender and last by skin
 * tone. baseKey() ties the parts together, since it gives the variants of an emoji one common key.
 */
#include "prompt/emoji/emoji_inventory.h"

#include <string.h>

#include <algorithm>
#include <exception>

#include "diagnostics/logging/log.h"
#include "foundation/locked.h"
#include "generation/constraints/trie_matcher.h"
#include "platform/concurrency/executor.h"
#include "prompt/emoji/emoji_inventory_state.h"

namespace quillet {

namespace {

// baseKey() folds kMan and kWoman into kPerson but leaves kGirl and kBoy as they are. All five can
// carry a skin tone.
constexpr unicode::Scalar kPerson = 0x1F9D1;
constexpr unicode::Scalar kMan = 0x1F468;
constexpr unicode::Scalar kWoman = 0x1F469;
constexpr unicode::Scalar kGirl = 0x1F467;
constexpr unicode::Scalar kBoy = 0x1F466;
constexpr unicode::Scalar kZeroWidthJoiner = 0x200D;
constexpr unicode::Scalar kFemaleSign = 0x2640;
constexpr unicode::Scalar kMaleSign = 0x2642;
constexpr unicode::Scalar kEmojiPresentationSelector = 0xFE0F;
constexpr unicode::Scalar kTextPresentationSelector = 0xFE0E;

// The five skin tone modifiers are contiguous, U+1F3FB to U+1F3FF.
bool isSkinTone(unicode::Scalar scalar) { return scalar >= 0x1F3FB && scalar <= 0x1F3FF; }

// The box holds a pointer, so a reset swaps the whole state at once and no table can survive next
// to newer ones.
Locked<std::shared_ptr<EmojiInventoryState>>& stateBox() {
    static Locked<std::shared_ptr<EmojiInventoryState>> box(std::make_shared<EmojiInventoryState>());
    return box;
}

// The list's lines; none, after one error line, when it cannot be loaded.
std::optional<std::vector<std::string>> loadList(std::string_view name) {
    try {
        return SM::loadEmojiList(name);
    } catch (const std::exception& error) {
        Log::log(LogLevel::error,
                 [&] { return "Emoji list " + std::string(name) + " could not be loaded: " + error.what(); });
        return std::nullopt;
    }
}

// A failed load looks like an empty list here. genderVariants() has to tell the two apart and
// calls loadList() itself.
std::vector<std::string> loadListOrEmpty(std::string_view name) {
    return loadList(name).value_or(std::vector<std::string>{});
}

// Without a space, rfind gives npos, npos + 1 wraps to 0 and the whole line comes back. Callers
// that need an emoji check for a space first.
std::string_view afterLastSpace(std::string_view line) { return line.substr(line.rfind(' ') + 1); }

// The part of a shortcode line before its last space, without ":" and spaces at its ends.
std::string_view shortcodeName(std::string_view line) {
    std::string_view name = line.substr(0, line.rfind(' '));
    const std::size_t begin = name.find_first_not_of(": ");
    // Only colons and spaces, so there is no name; emojiToShortcodes() skips such a line.
    if (begin == std::string_view::npos) return {};
    const std::size_t end = name.find_last_not_of(": ");
    return name.substr(begin, end - begin + 1);
}

// Puts the whole text into a single token with the id -1, because a rewritten emoji no longer
// corresponds to the tokens that were generated.
TZS oneTokenCompletion(std::string_view emoji) {
    TWP token;
    token.token = -1;
    token.bytes.assign(emoji.begin(), emoji.end());
    return TZS{{std::move(token)}};
}

// The completion without the one space that begins its bytes; none when its first byte is
// not a space.
std::optional<TZS> withoutLeadingSpace(const TZS& completion) {
    TZS result;
    bool removed = false;
    for (const TWP& token : completion.tokens) {
        if (removed) {
            result.tokens.push_back(token);
            continue;
        }
        // Empty tokens ahead of the space decide nothing and are dropped, so the space may come in
        // a later token.
        if (token.bytes.empty()) continue;
        if (token.bytes.front() != ' ') return std::nullopt;
        removed = true;
        // A token that is just the space disappears; a longer one loses one byte and keeps its
        // other fields. Both [" ", "😀"] and [" 😀"] end as ["😀"], while a second space would stay.
        if (token.bytes.size() > 1) {
            TWP rest = token;
            rest.bytes.erase(rest.bytes.begin());
            result.tokens.push_back(std::move(rest));
        }
    }
    if (!removed) return std::nullopt;
    return result;
}

// ASCII letters compared without case; every other byte exactly.
std::size_t findIgnoringCase(std::string_view text, std::string_view query) {
    // Maps one byte to one byte, so offsets and lengths found here also hold for the original
    // text. shortcodeLabel() relies on this for its range.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto it = std::search(text.begin(), text.end(), query.begin(), query.end(),
                                [&](char a, char b) { return lower(a) == lower(b); });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// The first of the shortest or longest candidates, by characters.
const std::string* firstByLength(const std::vector<const std::string*>& names, bool longest) {
    // Stays null for an empty list, so callers check for that before they dereference the result.
    // Strict comparisons below keep the earlier name on a tie.
    const std::string* best = nullptr;
    std::size_t bestLength = 0;
    for (const std::string* name : names) {
        const std::size_t length = unicode::graphemeCount(*name);
        if (!best || (longest ? length > bestLength : length < bestLength)) {
            best = name;
            bestLength = length;
        }
    }
    return best;
}

EmojiInventory::GenderForms genderForms(std::u32string_view neutral, std::u32string_view male,
                                        std::u32string_view female) {
    return {unicode::fromScalars(neutral), unicode::fromScalars(male), unicode::fromScalars(female)};
}

}  // namespace

using GenderForms = EmojiInventory::GenderForms;

std::shared_ptr<EmojiInventoryState> emojiInventoryState() { return stateBox().value(); }

// The getters return references into the state, so a reference taken before a reset must not be
// used after it unless the old state is still held elsewhere.
void EmojiInventory::resetForTesting() { stateBox().exchange(std::make_shared<EmojiInventoryState>()); }

// ---- Lists and derived tables -------------------------------------------------------------------

const std::vector<std::string>& EmojiInventory::modifiableBaseList() {
    return emojiInventoryState()->modifiableBaseList.get([] { return loadListOrEmpty(modifiableBaseListName); });
}

const std::vector<std::string>& EmojiInventory::nonModifiableList() {
    return emojiInventoryState()->nonModifiableList.get([] { return loadListOrEmpty(nonModifiableListName); });
}

const std::vector<std::string>& EmojiInventory::shortcodeList() {
    return emojiInventoryState()->shortcodeList.get([] { return loadListOrEmpty(shortcodeListName); });
}

const std::vector<std::string>& EmojiInventory::allEmojiList() {
    return emojiInventoryState()->allEmojiList.get([] {
        std::set<std::string> all(modifiableBaseList().begin(), modifiableBaseList().end());
        all.insert(nonModifiableList().begin(), nonModifiableList().end());
        // A set of UTF-8 strings is in scalar-value order.
        return std::vector<std::string>(all.begin(), all.end());
    });
}

const std::vector<EmojiInventory::ShortcodeRow>& EmojiInventory::shortcodeSearchTable() {
    return emojiInventoryState()->shortcodeSearchTable.get([] {
        std::vector<ShortcodeRow> rows;
        for (const std::string& line : shortcodeList()) {
            // A line without a space names no emoji, so it yields no row.
            if (line.find(' ') == std::string::npos) continue;
            // Only the searched line is lowercased; the emoji is stored exactly as listed.
            rows.push_back({unicode::lowercased(line), std::string(afterLastSpace(line))});
        }
        return rows;
    });
}

const std::unordered_map<std::string, std::vector<std::string>>& EmojiInventory::emojiToShortcodes() {
    return emojiInventoryState()->emojiToShortcodes.get([] {
        std::unordered_map<std::string, std::vector<std::string>> names;
        for (const std::string& line : shortcodeList()) {
            if (line.find(' ') == std::string::npos) continue;
            const std::string_view name = shortcodeName(line);
            if (name.empty()) continue;
            // Names gather in list order: ":+1: 👍" followed by ":thumbsup: 👍" gives "+1",
            // "thumbsup". That order settles ties when a label is chosen.
            names[std::string(afterLastSpace(line))].emplace_back(name);
        }
        return names;
    });
}

const std::unordered_map<std::string, std::vector<std::string>>& EmojiInventory::baseKeyToShortcodes() {
    return emojiInventoryState()->baseKeyToShortcodes.get([] {
        const auto& byEmoji = emojiToShortcodes();
        // The iteration order of an unordered map is unspecified. Sorting by emoji first fixes the
        // order of the names merged under one key, and with it the choice between names of equal
        // length. The pointers refer to the names in emojiToShortcodes(), so nothing is copied
        // until the merge.
        std::map<std::string, const std::vector<std::string>*> ordered;
        for (const auto& [emoji, names] : byEmoji) ordered.emplace(emoji, &names);
        std::unordered_map<std::string, std::vector<std::string>> byKey;
        for (const auto& [emoji, names] : ordered) {
            auto& target = byKey[baseKey(emoji)];
            target.insert(target.end(), names->begin(), names->end());
        }
        return byKey;
    });
}

const std::unordered_map<std::string, std::string>& EmojiInventory::nameOverrides() {
    // Independent of the lists, so it is a plain static that a reset leaves alone. Keys are single
    // scalars without selector or tone; preferredShortcodeName() reaches them for variants through
    // baseKey().
    static const std::unordered_map<std::string, std::string> overrides = [] {
        const std::pair<unicode::Scalar, const char*> table[] = {
            {0x1F61B, "stuck_out_tongue"}, {0x1F607, "innocent"},   {0x1F314, "waxing_gibbous_moon"},
            {0x1F4F1, "mobile_phone"},     {0x1F52A, "knife"},      {0x1F31F, "glowing_star"},
            {0x1F38F, "carp_streamer"},    {0x1F621, "rage"},       {0x1F6F6, "canoe"},
            {0x1F914, "thinking"},         {0x1F606, "laughing"},   {0x1F411, "sheep"},
            {0x1F44D, "thumbsup"},         {0x1F44E, "thumbsdown"}, {0x1F199, "up_button"},
        };
        std::unordered_map<std::string, std::string> map;
        for (const auto& [scalar, name] : table) map.emplace(unicode::fromScalar(scalar), name);
        return map;
    }();
    return overrides;
}

void EmojiInventory::warmUp() {
    // Building this one table also builds emojiToShortcodes() and loads the shortcode list. The
    // search table and the gender and tone tables still wait for their first use.
    globalExecutor().enqueue([] { (void)baseKeyToShortcodes(); });
}

// ---- Names --------------------------------------------------------------------------------------

std::string EmojiInventory::baseKey(std::string_view emoji) {
    // Drops presentation selectors, skin tones and gender signs, and turns man and woman into
    // person. The running woman U+1F3C3 U+1F3FD U+200D U+2640 U+FE0F becomes U+1F3C3, and the man
    // firefighter U+1F468 U+200D U+1F692 becomes U+1F9D1 U+200D U+1F692.
    const std::u32string scalars = unicode::toScalars(emoji);
    std::u32string key;
    key.reserve(scalars.size());
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const unicode::Scalar scalar = scalars[i];
        if (scalar == kEmojiPresentationSelector || scalar == kTextPresentationSelector || isSkinTone(scalar)) continue;
        // The joiner goes together with the sign it attaches, or the key would end in a stray
        // joiner and miss the neutral form. Other joiners stay, which keeps a firefighter apart
        // from a plain person.
        if (scalar == kZeroWidthJoiner && i + 1 < scalars.size() &&
            (scalars[i + 1] == kFemaleSign || scalars[i + 1] == kMaleSign)) {
            ++i;
            continue;
        }
        if (scalar == kFemaleSign || scalar == kMaleSign) continue;
        key.push_back(scalar == kMan || scalar == kWoman ? kPerson : scalar);
    }
    return unicode::fromScalars(key);
}

std::optional<std::vector<std::string>> EmojiInventory::searchShortcodes(std::string_view query) {
    const auto& table = shortcodeSearchTable();
    // An empty table means the list failed to load or held no usable line, so it is logged; a
    // query that merely finds nothing is not.
    if (table.empty()) {
        Log::log(LogLevel::error, "Emoji shortcode search has no shortcode table");
        return std::nullopt;
    }
    const std::string q = unicode::lowercased(query);
    if (q.empty()) return std::nullopt;
    // The set merges an emoji whose several lines match, and puts the result in byte order.
    std::set<std::string> found;
    for (const ShortcodeRow& row : table) {
        // The query may match anywhere in the line, the colons included: "smi" finds both
        // ":smile:" and ":sweat_smile:", while ":smi" finds only names that begin with it.
        if (memmem(row.lowercasedLine.data(), row.lowercasedLine.size(), q.data(), q.size()) != nullptr) {
            found.insert(row.emoji);
        }
    }
    if (found.empty()) return std::nullopt;
    return std::vector<std::string>(found.begin(), found.end());
}

// At least one letter or digit is needed: "+1" and "thumbs_up" pass, while "+-", the empty text
// and "Smile" do not.
bool EmojiInventory::isShortcodeName(std::string_view text) {
    bool hasLetterOrDigit = false;
    for (char c : text) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '_' && c != '+' && c != '-') return false;
        hasLetterOrDigit = hasLetterOrDigit || letterOrDigit;
    }
    return hasLetterOrDigit;
}

std::optional<std::string> EmojiInventory::preferredShortcodeName(std::string_view emoji,
                                                                  const std::vector<std::string>& candidates) {
    const auto& overrides = nameOverrides();
    auto preferred = overrides.find(std::string(emoji));
    // The exact emoji comes first, then its base key, so a toned thumbs up still finds the entry
    // for the plain one.
    if (preferred == overrides.end()) preferred = overrides.find(baseKey(emoji));
    // An override only picks among the candidates. If its name is not one of them, the length
    // rules below decide.
    if (preferred != overrides.end() &&
        std::find(candidates.begin(), candidates.end(), preferred->second) != candidates.end()) {
        return preferred->second;
    }
    std::vector<const std::string*> flags, longer, all;
    for (const std::string& name : candidates) {
        all.push_back(&name);
        if (name.starts_with("flag_")) flags.push_back(&name);
        if (unicode::graphemeCountUpTo(name, 3) > 2) longer.push_back(&name);
    }
    // Flags take the longest name, so "flag_germany" beats "flag_de". Otherwise the shortest name
    // of at least three characters wins, so "ok_hand" beats "ok"; names of one or two characters
    // are used only when there is nothing longer.
    if (!flags.empty()) return *firstByLength(flags, true);
    if (!longer.empty()) return *firstByLength(longer, false);
    if (!all.empty()) return *firstByLength(all, false);
    return std::nullopt;
}

std::optional<EmojiInventory::ShortcodeLabel> EmojiInventory::shortcodeLabel(std::string_view emoji,
                                                                             std::string_view query) {
    // Points into one of the shared tables. The emoji's own names take priority; names merged by
    // base key serve only emoji that have no line themselves, such as toned ones.
    const std::vector<std::string>* names = nullptr;
    if (auto it = emojiToShortcodes().find(std::string(emoji)); it != emojiToShortcodes().end()) {
        names = &it->second;
    } else if (auto byKey = baseKeyToShortcodes().find(baseKey(emoji)); byKey != baseKeyToShortcodes().end()) {
        names = &byKey->second;
    }
    if (!names) return std::nullopt;

    std::vector<std::string> kept;
    for (const std::string& name : *names) {
        if (isShortcodeName(name)) kept.push_back(name);
    }
    // If no name has the usual form, all are kept, so the emoji still gets a label.
    if (kept.empty()) kept = *names;

    if (!query.empty()) {
        const std::string* chosen = nullptr;
        std::size_t chosenAt = 0, chosenLength = 0;
        for (const std::string& name : kept) {
            const std::size_t at = findIgnoringCase(name, query);
            if (at == std::string::npos) continue;
            const std::size_t length = unicode::graphemeCount(name);
            // A match at the start of a name beats one further in; within either group the shorter
            // name wins, and a tie keeps the earlier one. For "smi", "smile" (match at 0) beats
            // "sweat_smile" (match at 6). Two matches at 3 and 6 count as equal, and length
            // decides.
            const bool better =
                !chosen || (at == 0 && chosenAt != 0) || ((at == 0) == (chosenAt == 0) && length < chosenLength);
            if (better) {
                chosen = &name;
                chosenAt = at;
                chosenLength = length;
            }
        }
        // The range is in bytes of the original name. If no name contains the query, the preferred
        // name is used below, without a range.
        if (chosen) return ShortcodeLabel{*chosen, ShortcodeLabel::Range{chosenAt, query.size()}};
    }
    auto preferred = preferredShortcodeName(emoji, kept);
    if (!preferred) return std::nullopt;
    return ShortcodeLabel{std::move(*preferred), std::nullopt};
}

// ---- Variants -----------------------------------------------------------------------------------

const std::vector<GenderForms>& EmojiInventory::builtInGenderVariants() {
    // Stands in for the gender list when that cannot be loaded, so a few professions still follow
    // the preference.
    static const std::vector<GenderForms> rows = {
        genderForms(U"\U0001F9D1\u200D\U0001F692", U"\U0001F468\u200D\U0001F692", U"\U0001F469\u200D\U0001F692"),
        genderForms(U"\U0001F9D1\u200D\u2695\uFE0F", U"\U0001F468\u200D\u2695\uFE0F", U"\U0001F469\u200D\u2695\uFE0F"),
        genderForms(U"\U0001F9D1\u200D\U0001F373", U"\U0001F468\u200D\U0001F373", U"\U0001F469\u200D\U0001F373"),
    };
    return rows;
}

const std::unordered_map<std::string, GenderForms>& EmojiInventory::genderVariants() {
    return emojiInventoryState()->genderVariants.get([] {
        std::vector<GenderForms> rows;
        if (auto lines = loadList(genderVariantListName)) {
            for (const std::string& line : *lines) {
                std::vector<std::string_view> fields;
                std::string_view rest = line;
                // Splits into at most three fields: neutral, male and female. A line may stop
                // early, in which case the later fields are absent; anything after a third tab is
                // ignored.
                while (fields.size() < 3) {
                    const std::size_t tab = rest.find('\t');
                    fields.push_back(rest.substr(0, tab));
                    if (tab == std::string_view::npos) break;
                    rest.remove_prefix(tab + 1);
                }
                if (fields[0].empty()) continue;
                const bool malePresent = fields.size() > 1, femalePresent = fields.size() > 2;
                // A row whose two forms are both empty offers nothing to switch to. With just one
                // form given, the row is kept and the other form stays unset.
                if (malePresent && femalePresent && fields[1].empty() && fields[2].empty()) continue;
                GenderForms row{std::string(fields[0]), std::nullopt, std::nullopt};
                if (malePresent && !fields[1].empty()) row.male = std::string(fields[1]);
                if (femalePresent && !fields[2].empty()) row.female = std::string(fields[2]);
                rows.push_back(std::move(row));
            }
        } else {
            // Used only when loading failed. A list that loads but has no rows gives an empty
            // table.
            rows = builtInGenderVariants();
        }
        std::unordered_map<std::string, GenderForms> table;
        for (const GenderForms& row : rows) {
            // Each row is entered under the keys of all its forms, so any of them leads to the
            // others. For the firefighter the three keys are the same; forms drawn as separate
            // characters have keys of their own. When rows share a key, the later one wins.
            table.insert_or_assign(baseKey(row.neutral), row);
            if (row.male) table.insert_or_assign(baseKey(*row.male), row);
            if (row.female) table.insert_or_assign(baseKey(*row.female), row);
        }
        return table;
    });
}

const std::unordered_set<std::string>& EmojiInventory::modifiableBaseKeys() {
    return emojiInventoryState()->modifiableBaseKeys.get([] {
        std::unordered_set<std::string> keys;
        for (const std::string& emoji : modifiableBaseList()) keys.insert(baseKey(emoji));
        return keys;
    });
}

const std::unordered_set<unicode::Scalar>& EmojiInventory::modifiableBaseScalars() {
    return emojiInventoryState()->modifiableBaseScalars.get([] {
        // kMan and kWoman must be given here, because baseKey() turns them into kPerson and the
        // loop below could never add them. The five also keep people tonable when the list is
        // empty.
        std::unordered_set<unicode::Scalar> scalars{kPerson, kMan, kWoman, kGirl, kBoy};
        for (const std::string& emoji : modifiableBaseList()) {
            // A key can be empty, as for an emoji made only of a sign and a selector; it has no
            // first scalar and adds nothing.
            if (auto first = unicode::firstScalar(baseKey(emoji))) scalars.insert(*first);
        }
        return scalars;
    });
}

std::string EmojiInventory::applySkinTone(unicode::Scalar modifier, std::string_view emoji) {
    const auto& bases = modifiableBaseScalars();
    std::u32string scalars = unicode::toScalars(emoji);
    // Only the first base takes the tone. In U+1F469 U+200D U+1F692 that is the woman, so the
    // modifier goes before the joiner: U+1F469 U+1F3FF U+200D U+1F692.
    const auto base =
        std::find_if(scalars.begin(), scalars.end(), [&](unicode::Scalar s) { return bases.contains(s); });
    if (base == scalars.end()) {
        scalars.push_back(modifier);
    } else {
        // A toned emoji has no presentation selector after its modifier ("☝️" becomes "☝🏽").
        auto after = base + 1;
        // erase() returns the iterator that the insert needs; the old one is no longer valid after
        // the string has changed.
        if (after != scalars.end() && *after == kEmojiPresentationSelector) after = scalars.erase(after);
        scalars.insert(after, modifier);
    }
    return unicode::fromScalars(scalars);
}

std::vector<TZS> EmojiInventory::applyGenderPreference(const std::vector<TZS>& completions,
                                                       EmojiGenderPreference gender) {
    // Neutral leaves the completions as they are, with no mapping and no removal of duplicates.
    if (gender == EmojiGenderPreference::neutral) return completions;
    const auto& variants = genderVariants();
    std::vector<TZS> result;
    // Several completions can end in the same form: with the female preference, the neutral, man
    // and woman firefighter all become the woman. Only the first is kept, in its place in the
    // order.
    std::unordered_set<std::string> produced;
    for (const TZS& completion : completions) {
        const std::optional<std::string> text = completion.text();
        if (!text) {
            result.push_back(completion);
            continue;
        }
        // Null means that no row was found, and an unset optional that the row lacks this form.
        // Either way the completion stays unchanged.
        const std::optional<std::string>* form = nullptr;
        if (auto row = variants.find(baseKey(*text)); row != variants.end()) {
            form = gender == EmojiGenderPreference::female ? &row->second.female : &row->second.male;
        }
        if (form && *form) {
            if (produced.insert(**form).second) result.push_back(oneTokenCompletion(**form));
        } else if (produced.insert(*text).second) {
            result.push_back(completion);
        }
    }
    return result;
}

std::vector<TZS> EmojiInventory::applyToneAndVanilla(const std::vector<TZS>& completions, EmojiSkinTonePreference tone,
                                                     bool includeVanilla, std::size_t limit) {
    const auto modifier = skinToneModifier(tone);
    // Without a tone the completions are returned as they came, before the limit or duplicates are
    // looked at.
    if (!modifier) return completions;
    const auto& keys = modifiableBaseKeys();
    std::vector<TZS> result;
    std::unordered_set<std::string> produced;
    for (const TZS& completion : completions) {
        if (result.size() >= limit) break;
        const std::optional<std::string> text = completion.text();
        if (!text) {
            result.push_back(completion);
            continue;
        }
        // The key ignores tone and gender, so variants of a listed emoji count as modifiable too.
        if (keys.contains(baseKey(*text))) {
            const std::string toned = applySkinTone(*modifier, *text);
            if (produced.insert(toned).second) {
                result.push_back(oneTokenCompletion(toned));
                // Checked again between the two inserts, so the untoned partner cannot push the
                // result past the limit. With a medium tone and untoned forms included, 👍 gives 👍🏽
                // and then 👍.
                if (result.size() >= limit) break;
            }
            if (includeVanilla && produced.insert(*text).second) result.push_back(completion);
        } else if (produced.insert(*text).second) {
            result.push_back(completion);
        }
    }
    return result;
}

std::vector<TZS> EmojiInventory::prepareEmojiCompletions(const std::vector<TZS>& completions,
                                                         std::uint32_t preferences) {
    std::vector<TZS> unspaced;
    std::unordered_set<std::string> texts;
    for (const TZS& completion : completions) {
        std::optional<TZS> stripped = withoutLeadingSpace(completion);
        // The constraints for emoji begin with one space, so a completion without it is not of
        // that form and is left out.
        if (!stripped) continue;
        const std::optional<std::string> text = stripped->text();
        if (!text) continue;
        if (!texts.insert(*text).second) continue;
        unspaced.push_back(std::move(*stripped));
    }
    const auto chosen = EmojiVariantPreferences::unpacked(preferences);
    // Gender has to come before tone: its forms replace the whole text with the table's entry,
    // which would wipe out a tone applied earlier.
    return applyToneAndVanilla(applyGenderPreference(unspaced, chosen.gender), chosen.skinTone, chosen.includeVanilla,
                               completionLimit);
}

std::vector<TZS> EmojiInventory::prepareLegacySearchCompletions(const std::vector<TZS>& completions,
                                                                std::uint32_t preferences) {
    std::vector<TZS> emoji;
    std::unordered_set<std::string> produced;
    for (const TZS& completion : completions) {
        const std::optional<std::string> text = completion.text();
        if (!text || text->empty()) continue;
        // Only what follows the last space is offered: ":smile: 😄" becomes "😄". Lines for
        // different shortcodes of one emoji therefore collapse into a single completion, the
        // first.
        const std::size_t space = text->rfind(' ');
        if (space == std::string::npos) continue;
        const std::string last = text->substr(space + 1);
        if (!last.empty() && produced.insert(last).second) emoji.push_back(oneTokenCompletion(last));
    }
    const auto chosen = EmojiVariantPreferences::unpacked(preferences);
    return applyToneAndVanilla(applyGenderPreference(emoji, chosen.gender), chosen.skinTone, chosen.includeVanilla,
                               completionLimit);
}

}  // namespace quillet
