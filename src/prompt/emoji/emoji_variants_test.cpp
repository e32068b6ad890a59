/*
 * Checks how generated emoji completions are turned into the offered ones under tone, gender and
 * plain-form preferences, and how those preferences are named, packed and stored. The list tests
 * build completions from texts, pass them with a packed preference word through EmojiInventory,
 * and compare the resulting texts or tokens. The preference tests go from raw names and bit fields
 * to the settings store. There a written text is reloaded into its setting before the value is
 * read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompt/emoji/emoji_inventory.h"
#include "prompt/emoji/emoji_settings.h"
#include "prompt/emoji/emoji_test_support.h"

namespace quillet {
namespace {

using namespace testing;
using Tone = EmojiSkinTonePreference;
using Gender = EmojiGenderPreference;

using EmojiVariantsTest = EmojiListsTest;

// Packs through the production code rather than by hand, so the list tests depend on the bit
// layout that the preferences test below pins down.
std::uint32_t packed(Tone tone, bool vanilla = false, Gender gender = Gender::neutral) {
    return EmojiVariantPreferences{tone, vanilla, gender}.packed();
}

std::vector<TZS> completions(const std::vector<std::string>& texts) {
    std::vector<TZS> out;
    for (const std::string& text : texts) out.push_back(completion(text));
    return out;
}

const std::string kMediumThumb = E(U"\U0001F44D\U0001F3FD");

TEST_F(EmojiVariantsTest, PreparedCompletionsByTheirPreferences) {
    // Inputs carry the leading space a model would generate, and the expected texts do not. In the
    // case of gender then tone, the runner first becomes the female sequence, and the tone then
    // goes directly after the first scalar, ahead of the joiner.
    struct Case {
        const char* name;
        std::vector<std::string> generated;
        std::uint32_t preferences;
        std::vector<std::string> expected;
    } cases[] = {
        {"a duplicate and an unspaced one dropped",
         {" " + kGrinning, " " + kGrinning, kGrinning},
         packed(Tone::neutral),
         {kGrinning}},
        {"undecodable bytes dropped", {" \xFF\xFE", " " + kSmile}, packed(Tone::neutral), {kSmile}},
        {"tone applied", {" " + kThumbsUp}, packed(Tone::medium), {kMediumThumb}},
        {"tone with the plain form after it", {" " + kThumbsUp}, packed(Tone::medium, true), {kMediumThumb, kThumbsUp}},
        {"tone only where it is taken",
         {" " + kGrinning, " " + kThumbsUp},
         packed(Tone::dark),
         {kGrinning, E(U"\U0001F44D\U0001F3FF")}},
        {"tone goes before the presentation selector's place",
         {" " + kPointUp},
         packed(Tone::light),
         {E(U"\u261D\U0001F3FB")}},
        {"gender female", {" " + kFirefighter}, packed(Tone::neutral, false, Gender::female), {kWomanFirefighter}},
        {"gender male", {" " + kRunner}, packed(Tone::neutral, false, Gender::male), {kRunningMan}},
        {"no row: unchanged", {" " + kHoldingHands}, packed(Tone::neutral, false, Gender::female), {kHoldingHands}},
        {"two completions of one variant give it once",
         {" " + kFirefighter, " " + kManFirefighter, " " + kWomanFirefighter},
         packed(Tone::neutral, false, Gender::female),
         {kWomanFirefighter}},
        {"gender, then tone",
         {" " + kRunner},
         packed(Tone::medium, false, Gender::female),
         {E(U"\U0001F3C3\U0001F3FD\u200D\u2640\uFE0F")}},
        {"both persons stay, the first one toned",
         {" " + kHoldingHands},
         packed(Tone::medium),
         {E(U"\U0001F9D1\U0001F3FD\u200D\U0001F91D\u200D\U0001F9D1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole vectors are compared, so the order counts as well as the content: a toned form has
        // to come before its plain form.
        EXPECT_EQ(textsOf(EmojiInventory::prepareEmojiCompletions(completions(c.generated), c.preferences)),
                  c.expected);
    }
}

TEST_F(EmojiVariantsTest, MadeCompletionsAreOneProgramToken) {
    const auto out =
        EmojiInventory::prepareEmojiCompletions(completions({" " + kThumbsUp}), packed(Tone::medium, true));
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].tokens.size(), 1u);
    // The toned thumb was made from the plain one and not generated as such, so it carries -1 in
    // place of a vocabulary token and has no log probability.
    EXPECT_EQ(out[0].tokens[0].token, -1);
    EXPECT_EQ(out[0].tokens[0].logprob, std::nullopt);
    // The plain form is the model's own, without its space.
    EXPECT_EQ(out[1].tokens[0].token, 7);
    EXPECT_EQ(out[1].tokens[0].logprob, -1.0);

    // A space in a token of its own, after a token without bytes.
    TZS split;
    // Neither the token without bytes nor the bare space may survive, so the emoji's own token 5
    // becomes the first and sole token of the result.
    split.tokens = {TWP{3, {}, {}, {}}, TWP{4, {' '}, {}, {}}, TWP{5, Bytes(kSmile.begin(), kSmile.end()), {}, {}}};
    const auto unspaced = EmojiInventory::prepareEmojiCompletions({split}, packed(Tone::neutral));
    ASSERT_EQ(unspaced.size(), 1u);
    ASSERT_EQ(unspaced[0].tokens.size(), 1u);
    EXPECT_EQ(unspaced[0].tokens[0].token, 5);
}

TEST_F(EmojiVariantsTest, TheLimitHoldsOnlyWithATone) {
    std::vector<std::string> many;
    // The end is exclusive: U+1F600 up to U+1F60B makes twelve different emoji, three more than
    // the limit of nine.
    for (char32_t s = 0x1F600; s < 0x1F60C; ++s) many.push_back(" " + unicode::fromScalar(s));
    EXPECT_EQ(EmojiInventory::prepareEmojiCompletions(completions(many), packed(Tone::neutral)).size(), 12u);
    // These faces take no tone, yet the limit applies, because it depends on the preference and
    // not on whether a form was changed.
    EXPECT_EQ(EmojiInventory::prepareEmojiCompletions(completions(many), packed(Tone::light)).size(), 9u);
    // A toned form and its plain form count as two.
    many.insert(many.begin() + 8, " " + kThumbsUp);
    // Eight faces now stand before the thumb. Its toned form takes the ninth and last place, and
    // the plain form, which would be tenth, falls off.
    const auto limited =
        textsOf(EmojiInventory::prepareEmojiCompletions(completions(many), packed(Tone::medium, true)));
    ASSERT_EQ(limited.size(), 9u);
    EXPECT_EQ(limited[8], kMediumThumb);
}

TEST_F(EmojiVariantsTest, LegacyCompletionsGiveTheEmojiOfTheirLine) {
    // Of the five lines, the second repeats the first, the third has no space between shortcode
    // and emoji, and the last has no emoji at all. The fourth is accepted in spite of its leading
    // space and is then toned.
    const auto out = EmojiInventory::prepareLegacySearchCompletions(
        completions({":smile: " + kSmile, ":smile: " + kSmile, ":smiley:" + kSmiley, " :thumbsup: " + kThumbsUp,
                     ":ends_with_space: "}),
        packed(Tone::medium));
    EXPECT_EQ(textsOf(out), (std::vector<std::string>{kSmile, kMediumThumb}));
}

TEST(EmojiPreferences, RawValuesDescriptionsAndThePackedWord) {
    EXPECT_EQ(rawValue(Tone::mediumDark), "mediumDark");
    EXPECT_EQ(emojiSkinToneFromRawValue("mediumLight"), Tone::mediumLight);
    // Raw names are matched with their case, so a capital letter is enough to make the lookup
    // fail.
    EXPECT_EQ(emojiSkinToneFromRawValue("Medium"), std::nullopt);
    EXPECT_EQ(emojiGenderFromRawValue("female"), Gender::female);
    EXPECT_EQ(emojiGenderFromRawValue("woman"), std::nullopt);
    EXPECT_EQ(description(Tone::neutral), "Neutral " + E(U"\U0001F44B"));
    EXPECT_EQ(description(Tone::mediumLight), "Medium-Light " + E(U"\U0001F44B\U0001F3FC"));
    EXPECT_EQ(description(Gender::neutral), "Gender-Neutral " + E(U"\U0001F9D1"));
    EXPECT_EQ(description(Gender::male), "Male " + E(U"\U0001F468"));

    EXPECT_EQ(packed(Tone::neutral), 0u);
    // The tone sits in the low byte, the plain-form flag at bit 8 and the gender from bit 16 up.
    // Here that gives 5 + 256 + 131072 = 131333.
    EXPECT_EQ(packed(Tone::dark, true, Gender::male), 5u | (1u << 8) | (2u << 16));
    for (Tone tone : kAllEmojiSkinTones) {
        for (Gender gender : kAllEmojiGenders) {
            for (bool vanilla : {false, true}) {
                const EmojiVariantPreferences prefs{tone, vanilla, gender};
                EXPECT_EQ(EmojiVariantPreferences::unpacked(prefs.packed()), prefs);
            }
        }
    }
    // Indexes that name no case, and bits outside the three fields.
    EXPECT_EQ(EmojiVariantPreferences::unpacked(0xFF | (0x7F << 16) | (1u << 30)), EmojiVariantPreferences{});
}

using EmojiStoredPreferences = EmojiSettingsTest;

TEST_F(EmojiStoredPreferences, TextsThatAreNoCaseGiveTheDefault) {
    auto& preferences = MainAppPreferences::sharedInstance();
    preferences.setValue(std::string("purple"), EmojiSettings::preferredSkinTone().key());
    // This is a valid tone name but not a gender name, so it shows that each setting checks the
    // text against its own cases.
    preferences.setValue(std::string("dark"), EmojiSettings::preferredGender().key());
    EmojiSettings::preferredSkinTone().reload();
    EmojiSettings::preferredGender().reload();
    EXPECT_EQ(EmojiSettings::preferredSkinTone().value(), Tone::neutral);
    EXPECT_EQ(EmojiSettings::preferredGender().value(), Gender::neutral);
    // A valid name stored the same way does get through, which shows that the neutral result above
    // came from the unknown text and not from a store that is never read.
    preferences.setValue(std::string("dark"), EmojiSettings::preferredSkinTone().key());
    EmojiSettings::preferredSkinTone().reload();
    EXPECT_EQ(EmojiVariantPreferences::current().skinTone, Tone::dark);
    resetEmojiSettings();
    EXPECT_EQ(EmojiVariantPreferences::current(), EmojiVariantPreferences{});
}

}  // namespace
}  // namespace quillet
