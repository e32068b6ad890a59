// Writes the four emoji list resources of the bundle, each "<name>.bin": one zstd frame of
// sorted UTF-8 lines. Sources: Unicode's emoji-test.txt (the fully-qualified emoji, their
// short names and which toned forms exist) and node-emoji's emoji.json (the names people type
// in chat tools).
//
//   make_emoji_lists --emoji-test FILE --names FILE --out DIR
#include <unicode/uchar.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/codecs/zstd.h"
#include "foundation/text/unicode.h"
#include "prompt/emoji/emoji_inventory.h"

namespace {

using quillet::unicode::Scalar;

// Both sources are read into memory and matched on scalar sequences with the variation selectors
// taken out, since the same emoji may be spelt with or without them. run drives the rest:
// readEmojiTest parses the entries, a first pass notes which emoji have toned forms, a second
// sorts the untoned ones and makes their shortcodes, and the JSON names are then resolved against
// those same entries. Gender rows come last, from groups that share a base key. The lists gather
// in ordered sets, which drop duplicate lines and give writeList its sorted order. Failures travel
// as exceptions to main, which turns them into an exit code.
constexpr Scalar kPerson = 0x1F9D1, kMan = 0x1F468, kWoman = 0x1F469;
constexpr Scalar kJoiner = 0x200D, kMaleSign = 0x2642, kFemaleSign = 0x2640;

// One data line of emoji-test.txt. The scalars and the UTF-8 text hold the same sequence: the
// first is for comparing and stripping, the second is what goes into the lists.
struct Entry {
    std::u32string scalars;
    std::string emoji;
    std::string name;
    bool fullyQualified = false;
};

// The five skin tone modifiers, which stand as scalars of their own after the character they
// colour.
bool isModifier(Scalar s) { return s >= 0x1F3FB && s <= 0x1F3FF; }

bool isToned(const std::u32string& scalars) {
    for (Scalar s : scalars) {
        if (isModifier(s)) return true;
    }
    return false;
}

// The comparison key of a sequence. U+FE0F and U+FE0E only choose emoji or text presentation, so
// 261D FE0F and 261D both give 261D; with alsoModifiers, the toned 261D 1F3FB gives it too.
// Joiners stay, so joined sequences remain distinct from their parts.
std::u32string withoutSelectors(const std::u32string& scalars, bool alsoModifiers) {
    std::u32string out;
    for (Scalar s : scalars) {
        if (s == 0xFE0F || s == 0xFE0E || (alsoModifiers && isModifier(s))) continue;
        out.push_back(s);
    }
    return out;
}

std::string trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// Parses lines of the form "code points ; status # comment". Entries of any status are returned;
// the caller filters them. A code point that is not hexadecimal makes std::stoul throw, which ends
// the run.
std::vector<Entry> readEmojiTest(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::vector<Entry> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto semicolon = line.find(';');
        // The search starts at the semicolon, so this is the "#" that opens the comment; a later
        // one, as in the name "keycap: #", stays part of the name.
        const auto hash = line.find('#', semicolon);
        if (semicolon == std::string::npos || hash == std::string::npos) continue;
        Entry entry;
        std::istringstream points(line.substr(0, semicolon));
        std::string hex;
        while (points >> hex) entry.scalars.push_back(static_cast<Scalar>(std::stoul(hex, nullptr, 16)));
        entry.fullyQualified = trim(line.substr(semicolon + 1, hash - semicolon - 1)) == "fully-qualified";
        entry.emoji = quillet::unicode::fromScalars(entry.scalars);
        // "# 😀 E1.0 grinning face": the emoji, its version, then the name.
        std::istringstream comment(line.substr(hash + 1));
        std::string glyph, version;
        comment >> glyph >> version;
        std::getline(comment, entry.name);
        entry.name = trim(entry.name);
        if (!entry.scalars.empty()) entries.push_back(std::move(entry));
    }
    return entries;
}

// "flag: Germany" gives "flag_germany": lower-cased, accents taken off their letters, spaces
// and hyphens as "_", other punctuation dropped, runs of "_" collapsed and trimmed.
std::string shortcodeName(const std::string& shortName) {
    // Decomposition splits an accented letter into the letter and its combining mark, which the
    // loop below can then drop: "Côte d’Ivoire" becomes "cote_divoire".
    const std::string decomposed =
        quillet::unicode::normalized(quillet::unicode::lowercased(shortName), quillet::unicode::NormalizationForm::nfd);
    std::string name;
    for (Scalar s : quillet::unicode::scalars(decomposed)) {
        if (s == ' ' || s == '-' || s == '_') {
            // A separator is added only after something else, so none leads and none doubles. One
            // can still end up last when what follows is dropped: "keycap: *" reaches "keycap_"
            // and is trimmed to "keycap".
            if (!name.empty() && name.back() != '_') name += '_';
            continue;
        }
        // Must come before the category test, because "+" is a mathematical symbol and would be
        // dropped there.
        if (s == '+') {
            name += '+';
            continue;
        }
        const auto category = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(s)));
        if (category == U_NON_SPACING_MARK || u_ispunct(static_cast<UChar32>(s)) ||
            (category >= U_MATH_SYMBOL && category <= U_OTHER_SYMBOL)) {
            continue;
        }
        quillet::unicode::appendScalar(name, s);
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

// Matches the whole name, so an empty name or one with a letter that has no plain ASCII
// decomposition is refused.
bool inAlphabet(const std::string& name) {
    static const std::regex alphabet("[a-z0-9_+-]+");
    return std::regex_match(name, alphabet);
}

// The gender forms of a neutral form: every person as a man or a woman, or the sign joined on.
std::u32string gendered(const std::u32string& neutral, bool male, bool viaSign) {
    std::u32string out = neutral;
    if (viaSign) {
        out.push_back(kJoiner);
        out.push_back(male ? kMaleSign : kFemaleSign);
        return out;
    }
    // A form without the person scalar comes back unchanged here, equal to the neutral one. The
    // caller has already passed over forms equal to the key, so that yields no false match.
    for (Scalar& s : out) {
        if (s == kPerson) s = male ? kMan : kWoman;
    }
    return out;
}

// Replaces any existing list of that name. The lines arrive in byte order from the set, and each
// one ends in a newline.
void writeList(const std::filesystem::path& dir, const std::string& name, const std::set<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    // A frame must hold something: an empty list is one blank line, which loads as no lines.
    if (text.empty()) text = "\n";
    const auto frame =
        quillet::Zstd::compress(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 19);
    std::ofstream out(dir / (name + ".bin"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    if (!out) throw std::runtime_error("cannot write " + (dir / (name + ".bin")).string());
}

// Writes nothing until both sources are read and all four sets are built, so unreadable or
// malformed input leaves earlier lists as they were.
int run(const std::filesystem::path& emojiTest, const std::filesystem::path& names,
        const std::filesystem::path& outDir) {
    const std::vector<Entry> entries = readEmojiTest(emojiTest);

    // Needs a pass of its own over all entries: whether an untoned emoji takes a tone is known
    // only from its toned forms, which may stand later in the file.
    std::set<std::u32string> tonedKeys;
    for (const Entry& e : entries) {
        if (isToned(e.scalars)) tonedKeys.insert(withoutSelectors(e.scalars, true));
    }

    std::set<std::string> modifiable, nonModifiable, shortcodes, genderRows;
    std::map<std::u32string, std::string> bySelectorFreeForm;  // untoned, fully qualified
    // Points into entries, which must therefore stay alive and unchanged until the gender rows are
    // made.
    std::vector<const Entry*> untoned;
    for (const Entry& e : entries) {
        if (!e.fullyQualified || isToned(e.scalars)) continue;
        untoned.push_back(&e);
        const std::u32string bare = withoutSelectors(e.scalars, false);
        (tonedKeys.contains(bare) ? modifiable : nonModifiable).insert(e.emoji);
        // emplace keeps the first emoji seen for a form.
        bySelectorFreeForm.emplace(bare, e.emoji);
        const std::string name = shortcodeName(e.name);
        if (!name.empty() && inAlphabet(name)) shortcodes.insert(":" + name + ": " + e.emoji);
    }

    std::ifstream namesIn(names);
    if (!namesIn) throw std::runtime_error("cannot read " + names.string());
    const auto json = nlohmann::json::parse(namesIn);
    for (const auto& [name, value] : json.items()) {
        // A name outside the alphabet is skipped rather than rewritten, unlike the names from
        // emoji-test.txt.
        if (!value.is_string() || !inAlphabet(name)) continue;
        const auto known =
            bySelectorFreeForm.find(withoutSelectors(quillet::unicode::toScalars(value.get<std::string>()), false));
        // The line carries the fully-qualified spelling from emoji-test.txt, not the JSON's own,
        // so both sources give one emoji the same bytes and a name they share collapses into one
        // line. Values with no untoned entry, toned ones among them, are left out.
        if (known != bySelectorFreeForm.end()) shortcodes.insert(":" + name + ": " + known->second);
    }

    std::map<std::string, std::vector<const Entry*>> byKey;
    for (const Entry* e : untoned) byKey[quillet::EmojiInventory::baseKey(e->emoji)].push_back(e);
    for (const auto& [key, forms] : byKey) {
        const std::u32string keyScalars = quillet::unicode::toScalars(key);
        const Entry* neutral = nullptr;
        for (const Entry* form : forms) {
            // The neutral form is the one that equals the group's key once its selectors are gone.
            // A group without one has nothing to put in the first column and gives no row.
            if (withoutSelectors(form->scalars, false) == keyScalars) neutral = form;
        }
        if (!neutral) continue;
        std::vector<const Entry*> men, women;
        for (const Entry* form : forms) {
            const std::u32string bare = withoutSelectors(form->scalars, false);
            if (bare == keyScalars) continue;
            // Both ways of marking gender are tried. With the key 1F9D1 200D 1F680, the man is
            // 1F468 200D 1F680 by replacement; with 1F3C3, he is 1F3C3 200D 2642 by the joined
            // sign.
            for (bool viaSign : {false, true}) {
                if (bare == gendered(keyScalars, true, viaSign)) men.push_back(form);
                if (bare == gendered(keyScalars, false, viaSign)) women.push_back(form);
            }
        }
        // Two candidates for one gender would make the choice arbitrary, so such a group is
        // dropped, as is one with no gendered form at all.
        if (men.size() > 1 || women.size() > 1 || (men.empty() && women.empty())) continue;
        // The columns are neutral, man, woman. A missing gender leaves its column empty but keeps
        // the tab, so the positions hold.
        genderRows.insert(neutral->emoji + "\t" + (men.empty() ? "" : men[0]->emoji) + "\t" +
                          (women.empty() ? "" : women[0]->emoji));
    }

    std::filesystem::create_directories(outDir);
    writeList(outDir, std::string(quillet::EmojiInventory::modifiableBaseListName), modifiable);
    writeList(outDir, std::string(quillet::EmojiInventory::nonModifiableListName), nonModifiable);
    writeList(outDir, std::string(quillet::EmojiInventory::shortcodeListName), shortcodes);
    writeList(outDir, std::string(quillet::EmojiInventory::genderVariantListName), genderRows);
    std::printf("make_emoji_lists: %zu modifiable, %zu other emoji, %zu shortcode lines, %zu gender rows\n",
                modifiable.size(), nonModifiable.size(), shortcodes.size(), genderRows.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path emojiTest, names, outDir;
    // Arguments are taken in pairs. An option left without its value at the end is not read, so
    // its path stays empty and the usage check below catches it.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--emoji-test") {
            emojiTest = argv[i + 1];
        } else if (option == "--names") {
            names = argv[i + 1];
        } else if (option == "--out") {
            outDir = argv[i + 1];
        } else {
            std::fprintf(stderr, "make_emoji_lists: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (emojiTest.empty() || names.empty() || outDir.empty()) {
        std::fprintf(stderr, "usage: make_emoji_lists --emoji-test FILE --names FILE --out DIR\n");
        return 2;
    }
    // A wrong command line exits with 2; a failure while reading, parsing or writing exits with 1.
    try {
        return run(emojiTest, names, outDir);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_emoji_lists: %s\n", error.what());
        return 1;
    }
}
