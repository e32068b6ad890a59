/*
 * Checks the emoji inventory in two layers. The first tests pass strings straight to the key and
 * name rules and use no list files. The later ones run on a fixture that writes small list files
 * into a folder of its own, so the expected values follow from those rows. Tables are built on
 * first use and then kept, so a test that changes a file calls resetForTesting before it reads
 * again. References to a table must be taken anew after such a reset, because it replaces the
 * state they point into.
 */
#include "prompt/emoji/emoji_inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "prompt/emoji/emoji_constraints.h"
#include "prompt/emoji/emoji_test_support.h"
#include "storage/storage_test_support.h"

namespace quillet {
namespace {

using namespace testing;
using Label = EmojiInventory::ShortcodeLabel;

using EmojiInventoryTest = EmojiListsTest;

// Each pair is an emoji and its expected key. For the running woman the key drops the joiner
// together with the female sign and its variation selector, leaving the bare runner. In the
// family, man and woman both become person while the girl stays as she is.
TEST(EmojiBaseKey, GenderAndToneNeutralForms) {
    const std::pair<std::string, std::string> cases[] = {
        {kWomanFirefighter, kFirefighter},
        {kManFirefighter, kFirefighter},
        {kRunningWoman, kRunner},
        {E(U"\U0001F44D\U0001F3FD"), kThumbsUp},
        {kPointUp, E(U"\u261D")},
        {E(U"\u263A\uFE0E"), E(U"\u263A")},
        {kFamily, E(U"\U0001F9D1\u200D\U0001F9D1\u200D\U0001F467")},
        // A gender sign that stands alone, not joined on.
        {E(U"\u2640\uFE0F"), ""},
        {kGrinning, kGrinning},
        {"", ""},
    };
    for (const auto& [emoji, key] : cases) EXPECT_EQ(EmojiInventory::baseKey(emoji), key) << emoji;
}

// The signs "_", "+" and "-" are allowed but do not make a name by themselves: "+1" passes through
// its digit, "+-" fails.
TEST(EmojiShortcodeNames, WhatCountsAsAName) {
    const std::pair<const char*, bool> cases[] = {
        {"smile", true}, {"+1", true}, {"flag_de", true}, {"t-rex", true},       {"1st", true},        {"_", false},
        {"+-", false},   {"", false},  {"Smile", false},  {"smile face", false}, {"caf\u00E9", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(EmojiInventory::isShortcodeName(text), expected) << text;
}

// An override wins only if it is among the candidates: without "thumbsup" in the list, the thumb
// falls back to "thumbs_up". Length decides next, but the two-letter "gr" loses to "grinful",
// while "c" beats "ab" where no longer name is offered. Between equals such as "ab" and "cd" the
// earlier candidate is taken.
TEST(EmojiShortcodeNames, PreferredNameOfCandidates) {
    struct Case {
        std::string emoji;
        std::vector<std::string> candidates;
        std::optional<std::string> expected;
    } cases[] = {
        {kThumbsUp, {"+1", "thumbs_up", "thumbsup"}, "thumbsup"},
        {kThumbsUp, {"thumbsup", "ok"}, "thumbsup"},
        // By the key: a toned thumb takes the plain thumb's override.
        {E(U"\U0001F44D\U0001F3FD"), {"+1", "thumbsup"}, "thumbsup"},
        {kThumbsUp, {"+1", "thumbs_up"}, "thumbs_up"},
        {kGrinning, {"gr", "grinning", "grinful"}, "grinful"},
        {kGrinning, {"gr", "grinning_face", "smiling"}, "smiling"},
        {kGermany, {"de", "flag_de", "flag_germany"}, "flag_germany"},
        {kGermany, {"flag_aa", "flag_bb"}, "flag_aa"},
        {kGrinning, {"ab", "c"}, "c"},
        {kGrinning, {"ab", "cd"}, "ab"},
        {kGrinning, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EmojiInventory::preferredShortcodeName(c.emoji, c.candidates), c.expected) << c.emoji;
    }
}

// Results are ordered by emoji, not by list row, and an emoji appears once however many of its
// lines match: "e: " hits both ":tongue: " and ":stuck_out_tongue: " but yields that face a single
// time. An empty query gives none and not the whole list.
TEST_F(EmojiInventoryTest, SearchMatchesAnywhereInTheLine) {
    struct Case {
        const char* query;
        std::optional<std::vector<std::string>> expected;
    } cases[] = {
        {"", std::nullopt},
        {"nothing_like_it", std::nullopt},
        {"smi", std::vector<std::string>{kSmiley, kSmile, kSmileyCat}},
        {"SMI", std::vector<std::string>{kSmiley, kSmile, kSmileyCat}},
        // Across the colons and the space before the emoji.
        {"e: ", std::vector<std::string>{kGermany, kSmile, kStuckOutTongue}},
        {":+1", std::vector<std::string>{kThumbsUp}},
        {"germany", std::vector<std::string>{kGermany}},
        // The line without a space is not searched.
        {"nospace", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(EmojiInventory::searchShortcodes(c.query), c.expected) << c.query;
}

TEST_F(EmojiInventoryTest, NameTablesSkipLinesWithoutASpace) {
    // The names are expected in ascending order, where "_" sorts before "s", although the fixture
    // writes "thumbsup" ahead of "thumbs_up".
    EXPECT_EQ(EmojiInventory::emojiToShortcodes().at(kThumbsUp),
              (std::vector<std::string>{"+1", "thumbs_up", "thumbsup"}));
    // The fixture also has ":smilenospace:" directly followed by this emoji; without a space that
    // row adds no second name.
    EXPECT_EQ(EmojiInventory::emojiToShortcodes().at(kSmile), (std::vector<std::string>{"smile"}));
    // The key's names follow the emoji in ascending order: 👨‍🚒 before 👩‍🚒 before 🧑‍🚒.
    EXPECT_EQ(EmojiInventory::baseKeyToShortcodes().at(kFirefighter),
              (std::vector<std::string>{"man_firefighter", "woman_firefighter", "firefighter"}));
    // The sizes add up only because the two fixture lists have no emoji in common; a shared one
    // would be counted once in the union.
    EXPECT_EQ(EmojiInventory::allEmojiList().size(), modifiableBase().size() + nonModifiable().size());
    EXPECT_TRUE(std::is_sorted(EmojiInventory::allEmojiList().begin(), EmojiInventory::allEmojiList().end()));
}

TEST_F(EmojiInventoryTest, WarmUpBuildsTheNameTablesOnThePool) {
    EmojiInventory::warmUp();
    // warmUp only queues its job, so the manual runtime has to run it before the list file is
    // removed.
    runtime_.runUntilIdle();
    // Built already: removing the list no longer matters.
    removeList(EmojiInventory::shortcodeListName);
    // There must be no reset between the removal and this lookup. If the job had not built the
    // table, it would be built now without its list, and at() would throw.
    EXPECT_EQ(EmojiInventory::baseKeyToShortcodes().at(kThumbsUp),
              (std::vector<std::string>{"+1", "thumbs_up", "thumbsup"}));
}

// The range counts bytes in the returned name. For "up", both "thumbsup" and "thumbs_up" contain
// the query without starting with it, so the shorter one wins with the match at byte 6. A query
// that no name contains, such as "zz", gives the same label as an empty query, without a range.
TEST_F(EmojiInventoryTest, LabelsPreferTheQueryAtTheStartThenShortNames) {
    struct Case {
        std::string emoji;
        const char* query;
        std::optional<Label> expected;
    } cases[] = {
        {kThumbsUp, "", Label{"thumbsup", std::nullopt}},
        {kThumbsUp, "thumbs", Label{"thumbsup", Label::Range{0, 6}}},
        {kThumbsUp, "up", Label{"thumbsup", Label::Range{6, 2}}},
        {kThumbsUp, "_u", Label{"thumbs_up", Label::Range{6, 2}}},
        {kThumbsUp, "THUMBS_", Label{"thumbs_up", Label::Range{0, 7}}},
        // Starting with the query beats a shorter name that only contains it.
        {kStuckOutTongue, "t", Label{"tongue", Label::Range{0, 1}}},
        {kStuckOutTongue, "ton", Label{"tongue", Label::Range{0, 3}}},
        {kStuckOutTongue, "out", Label{"stuck_out_tongue", Label::Range{6, 3}}},
        {kGermany, "", Label{"flag_germany", std::nullopt}},
        {kGermany, "de", Label{"de", Label::Range{0, 2}}},
        {kGermany, "zz", Label{"flag_germany", std::nullopt}},
        // An upper-case name is no shortcode name, but the only one there is.
        {kSmileyCat, "cat", Label{"SMILEY_CAT", Label::Range{7, 3}}},
        // Toned: through the key.
        {E(U"\U0001F44D\U0001F3FD"), "", Label{"thumbsup", std::nullopt}},
        {kGrinning + kGrinning, "", std::nullopt},
    };
    // An emoji that has no names, like the doubled face in the last case, gets no label at all.
    for (const Case& c : cases) EXPECT_EQ(EmojiInventory::shortcodeLabel(c.emoji, c.query), c.expected) << c.query;
}

TEST_F(EmojiInventoryTest, ListsThatCannotBeLoadedStayEmpty) {
    removeList(EmojiInventory::shortcodeListName);
    removeList(EmojiInventory::modifiableBaseListName);
    writeList(EmojiInventory::nonModifiableListName, {});
    // Three bytes cannot be a valid frame, since the zstd magic number alone takes four. This
    // covers a file that exists but cannot be decompressed, next to the two that are missing.
    std::filesystem::resize_file(
        folder_.path() / "emoji" / (std::string(EmojiInventory::nonModifiableListName) + ".bin"), 3);
    EmojiInventory::resetForTesting();
    // The recorder must be in place before the first access, because a failed list is reported
    // only when it is first loaded.
    LogRecorder log;

    EXPECT_TRUE(EmojiInventory::shortcodeList().empty());
    EXPECT_EQ(EmojiInventory::searchShortcodes("smi"), std::nullopt);
    // The second search is deliberate: it asks for the failed list again, and the count at the end
    // must still be one message.
    EXPECT_EQ(EmojiInventory::searchShortcodes("smi"), std::nullopt);
    EXPECT_EQ(EmojiInventory::shortcodeLabel(kSmile, ""), std::nullopt);
    EXPECT_EQ(shortcodeLineIndex(), nullptr);
    EXPECT_EQ(shortcodeLineConstraint(":smi"), nullptr);
    EXPECT_EQ(allEmojiIndex(), nullptr);
    EXPECT_TRUE(EmojiInventory::modifiableBaseKeys().empty());
    // With no modifiable keys loaded, what remains are the person scalars, which do not depend on
    // the list.
    EXPECT_EQ(EmojiInventory::modifiableBaseScalars().size(), 5u);
    // The gender list is still there.
    EXPECT_EQ(EmojiInventory::genderVariants().at(kFirefighter).female, kWomanFirefighter);

    // One line per list that failed, however often it was asked for.
    const auto messages = log.messages();
    for (std::string_view list : {EmojiInventory::shortcodeListName, EmojiInventory::modifiableBaseListName,
                                  EmojiInventory::nonModifiableListName}) {
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const std::string& m) { return m.find(list) != std::string::npos; }),
                  1)
            << list;
    }
}

// Three situations differ: a list with rows is used as it is, a missing list is replaced by the
// built-in rows, and a list that loads without usable rows gives an empty table with no
// replacement.
TEST_F(EmojiInventoryTest, GenderRowsFromTheListOrTheBuiltInOnes) {
    const auto& table = EmojiInventory::genderVariants();
    const EmojiInventory::GenderForms runner{kRunner, kRunningMan, kRunningWoman};
    EXPECT_EQ(table.at(kRunner), runner);
    EXPECT_EQ(table.size(), 3u);  // the firefighter, runner and person keys; the rest skipped

    removeList(EmojiInventory::genderVariantListName);
    EmojiInventory::resetForTesting();
    EXPECT_EQ(EmojiInventory::genderVariants().size(), 3u);
    EXPECT_EQ(EmojiInventory::genderVariants().at(kFirefighter), EmojiInventory::builtInGenderVariants()[0]);
    // The runner is in the fixture's list but not in the built-in rows, so its absence shows which
    // source was used.
    EXPECT_FALSE(EmojiInventory::genderVariants().contains(kRunner));

    // Loads, but holds only a blank line (a frame cannot be empty).
    writeList(EmojiInventory::genderVariantListName, {""});
    EmojiInventory::resetForTesting();
    EXPECT_TRUE(EmojiInventory::genderVariants().empty());

    writeList(EmojiInventory::genderVariantListName,
              {kPerson, kRunner + "\t" + kRunningMan, kFirefighter + "\t\t" + kWomanFirefighter + "\tmore"});
    EmojiInventory::resetForTesting();
    // Columns are neutral, male, female. A missing or empty column reads as no form, so the
    // firefighter row keeps its female form in the third column, and the extra fourth column
    // changes nothing.
    const auto& partial = EmojiInventory::genderVariants();
    EXPECT_EQ(partial.at(kPerson), (EmojiInventory::GenderForms{kPerson, std::nullopt, std::nullopt}));
    EXPECT_EQ(partial.at(kRunner), (EmojiInventory::GenderForms{kRunner, kRunningMan, std::nullopt}));
    EXPECT_EQ(partial.at(kFirefighter), (EmojiInventory::GenderForms{kFirefighter, std::nullopt, kWomanFirefighter}));
}

}  // namespace
}  // namespace quillet
