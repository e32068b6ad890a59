/*
 * Checks how typed text is sorted into ordinary text, a bare trigger, a fixed set of emoji or a
 * shortcode search, and checks the tables and text helpers behind that decision. The
 * classification tests write process-wide emoji settings and per-test overrides, then compare the
 * returned type together with the trigger text it carries, leading space included. The settings
 * outlive a single comparison, so the table-driven test resets them after each row, while
 * overrides stay inside the manager they were written to. The table and text tests at the end use
 * plain inputs and touch no setting.
 */
#include "prompt/emoji/emoji_completion_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "prompt/emoji/emoji_test_support.h"
#include "prompt/emoji/emoji_text_utilities.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

using testing::E;
using Type = EmojiCompletionSupport::CompletionType;

// Overrides are written for this identifier and looked up with it, so both sides have to use the
// same constant or the override rows would find nothing.
constexpr const char* kApp = "com.example.notes";

// Expected for both ":-)" and ":)". The same three also open partialColonDash(), because a partial
// trigger collects the lists of its full triggers in table order.
const std::vector<std::string> kSmiles = {E(U"\U0001F60A"), E(U"\U0001F642"), E(U"\U0001F643")};
// Expected for the secondary trigger ";" and also for the partial ";-", so a change to either list
// shows up here.
const std::vector<std::string> kWinks = {E(U"\U0001F609"), E(U"\U0001F61C"), E(U"\U0001F92A")};

// Read from the table under test instead of being spelled out, so these rows prove that the hearts
// were chosen, not which hearts they are; their number is checked separately in the partial
// trigger test.
std::vector<std::string> hearts() { return EmojiCompletionSupport::heartTriggers()[0].emoji; }

// The union for ":-" in table order, an emoji shared by several emoticons standing only where it
// first occurs. Adding, removing or reordering an emoticon that starts with ":-" changes this
// list.
std::vector<std::string> partialColonDash() {
    return {E(U"\U0001F60A"),   E(U"\U0001F642"), E(U"\U0001F643"), E(U"\U0001F61E"), E(U"\U0001F641"),
            E(U"\u2639\uFE0F"), E(U"\U0001F622"), E(U"\U0001F614"), E(U"\U0001F603"), E(U"\U0001F604"),
            E(U"\U0001F601"),   E(U"\U0001F61B"), E(U"\U0001F61D"), E(U"\U0001F61C"), E(U"\U0001F62E"),
            E(U"\U0001F62F"),   E(U"\U0001F632"), E(U"\U0001F610"), E(U"\U0001F611"), E(U"\U0001F615"),
            E(U"\U0001F61F"),   E(U"\U0001F618"), E(U"\U0001F617")};
}

class EmojiClassification : public testing::EmojiSettingsTest {
protected:
    // Goes through the overload that takes a manager, so a test sees only the overrides it wrote
    // to manager_.
    Type classify(const std::string& text, bool filtered = true, std::optional<std::string_view> url = {}) {
        return EmojiCompletionSupport::completionType(text, filtered, kApp, url, manager_);
    }

    // Has to stay declared before manager_, which is constructed from it: members are built in
    // declaration order and destroyed in reverse.
    AppOverridesStore store_{nullptr};
    AppOverridesManager manager_{store_};
};

TEST_F(EmojiClassification, TypedLinesByTheirSettings) {
    struct Case {
        const char* name;
        std::string text;
        Type expected;
        // Empty when a row needs no preparation; the loop tests it before calling, since calling
        // an empty std::function throws. A row that sets only filtered still has to write {} here,
        // as the fields are filled by position.
        std::function<void(AppOverridesManager&)> setup = {};
        bool filtered = true;
    };
    auto masterOff = [](AppOverridesManager&) { EmojiSettings::completionEnabled().setValue(false); };
    auto heartsOff = [](AppOverridesManager&) { EmojiSettings::heartTriggersEnabled().setValue(false); };
    auto emojiOff = [](AppOverridesManager& m) { m.setAppBoolOverride("emojiCompletionsDisabled", true, kApp); };
    auto searchOff = [](AppOverridesManager& m) { m.setAppBoolOverride("emojiSearchDisabled", true, kApp); };
    auto shortcutsOff = [](AppOverridesManager&) { EmojiSettings::shortcutsEnabled().setValue(false); };
    // The returned closure holds its own copy of t, because it runs later in the loop, when the
    // parameter of this outer lambda is long gone.
    auto trigger = [](std::string t) {
        return [t](AppOverridesManager&) { EmojiSettings::triggerCharacter().setValue(t); };
    };
    // 61 bytes, more than the 40 the pre-check reads back. It then sees nothing but the letter a
    // and no trigger, and must still let the full pattern decide.
    const std::string longName = ":" + std::string(60, 'a');
    // An override turns a line that holds a trigger into none, while a line without one stays
    // regular. With the search override only shortcodes are blocked, so ":" still gives anyEmoji.
    // The row "so xsmi." guards the escaping of the trigger: an unescaped dot would accept the x
    // as the opening trigger and the last dot as the closing one.
    const Case cases[] = {
        {"master switch off", ":", Type::regular(), masterOff},
        {"master switch off, emoticon", "hi :-)", Type::regular(), masterOff},
        {"bare trigger", ":", Type::anyEmoji()},
        {"trigger after a word", "hello :", Type::anyEmoji()},
        {"trigger on a new line", "first line\n:", Type::anyEmoji()},
        {"trigger after a paragraph separator", "one\u2029:", Type::anyEmoji()},
        {"trigger glued to a word", "hello:", Type::regular()},
        {"plain text", "hello there", Type::regular()},
        {"empty text", "", Type::regular()},
        {"secondary trigger", ";", Type::emojiFixedSet(kWinks, ";")},
        {"secondary trigger after a word", "ok ;", Type::emojiFixedSet(kWinks, " ;")},
        {"secondary trigger needs the shortcuts", "ok ;", Type::regular(), shortcutsOff},
        {"emoticon alone", ":-)", Type::emojiFixedSet(kSmiles, ":-)")},
        {"emoticon after a word", "nice :-)", Type::emojiFixedSet(kSmiles, " :-)")},
        {"emoticon glued to a word", "nice:-)", Type::regular()},
        {"short emoticon", "nice :)", Type::emojiFixedSet(kSmiles, " :)")},
        {"partial emoticon", "so :-", Type::emojiFixedSet(partialColonDash(), " :-")},
        {"partial heart", "so :<", Type::emojiFixedSet(hearts(), " :<")},
        {"partial heart without hearts", "so :<", Type::regular(), heartsOff},
        {"heart", "<3", Type::emojiFixedSet(hearts(), "<3")},
        {"heart without hearts", "<3", Type::regular(), heartsOff},
        {"emoticons need the shortcuts", "nice :-)", Type::regular(), shortcutsOff},
        {"shortcode alone", ":smi", Type::emojiSearchFiltered(":smi")},
        {"shortcode, legacy search", ":smi", Type::emojiSearchLegacy(":smi"), {}, false},
        {"shortcode after a word", "so :smi", Type::emojiSearchFiltered(" :smi")},
        {"shortcode ending in the trigger", "so :smile:", Type::emojiSearchFiltered(" :smile:")},
        {"shortcode with signs", ":+1", Type::emojiSearchFiltered(":+1")},
        {"upper-case name", "so :Smi", Type::regular()},
        {"shortcode glued to a word", "so:smi", Type::regular()},
        {"shortcode longer than the pre-check reads", longName, Type::emojiSearchFiltered(longName)},
        {"overridden: bare trigger", ":", Type::none(), emojiOff},
        {"overridden: emoticon", "nice :-)", Type::none(), emojiOff},
        {"overridden: secondary trigger", ";", Type::none(), emojiOff},
        {"overridden: shortcode", ":smi", Type::none(), emojiOff},
        {"overridden: plain text stays text", "hello", Type::regular(), emojiOff},
        {"search overridden: shortcode", ":smi", Type::none(), searchOff},
        {"search overridden: bare trigger still works", ":", Type::anyEmoji(), searchOff},
        {"two-character trigger setting reads as colon", "so :", Type::anyEmoji(), trigger("::")},
        {"two-character trigger setting, shortcode", ":smi", Type::emojiSearchFiltered(":smi"), trigger("::")},
        {"empty trigger setting reads as colon", ":", Type::anyEmoji(), trigger("")},
        {"pattern character as trigger", "so $smi", Type::emojiSearchFiltered(" $smi"), trigger("$")},
        {"pattern character as trigger, bare", "$", Type::anyEmoji(), trigger("$")},
        {"colon is no trigger then", "so :", Type::regular(), trigger("$")},
        {"dot as trigger matches only itself", "so xsmi.", Type::regular(), trigger(".")},
        {"dot as trigger", "so .smi.", Type::emojiSearchFiltered(" .smi."), trigger(".")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppOverridesStore store(nullptr);
        AppOverridesManager manager(store);
        if (c.setup) c.setup(manager);
        EXPECT_EQ(EmojiCompletionSupport::completionType(c.text, c.filtered, kApp, std::nullopt, manager), c.expected);
        // Without this the master switch turned off by the first row would still be off at the
        // third, and ":" would come back as regular. A failed EXPECT_EQ does not leave the loop,
        // so the reset is reached then too.
        testing::resetEmojiSettings();
    }
}

TEST_F(EmojiClassification, OverridesFollowThePageHost) {
    manager_.setDomainBoolOverride("emojiCompletionsDisabled", true, "example.com");
    EXPECT_EQ(classify(":", true, "https://www.Example.com/page"), Type::none());
    EXPECT_EQ(classify(":", true, "https://other.org/"), Type::anyEmoji());
    EXPECT_EQ(classify(":"), Type::anyEmoji());
}

TEST_F(EmojiClassification, AnyLengthOfTextReadsOnlyItsEnd) {
    std::string text(200000, 'a');
    EXPECT_EQ(classify(text), Type::regular());
    // The space makes the shortcode start a new word; it comes back as part of the typed trigger.
    text += " :smi";
    EXPECT_EQ(classify(text), Type::emojiSearchFiltered(" :smi"));
    // Bytes that are no UTF-8 before the line do not matter.
    EXPECT_EQ(classify("\xFF\xFE\n:-)"), Type::emojiFixedSet(kSmiles, ":-)"));
}

TEST_F(EmojiClassification, FieldTextHasEmojiTriggerWhateverTheSwitches) {
    EmojiSettings::completionEnabled().setValue(false);
    EmojiSettings::heartTriggersEnabled().setValue(false);
    EmojiSettings::shortcutsEnabled().setValue(false);
    const std::pair<const char*, bool> cases[] = {
        {":", true},     {"so :", true},     {"so:", false}, {";", true},          {"so <3", true},
        {"so :<", true}, {":-", true},       {":smi", true}, {"so :smile:", true}, {"hello", false},
        {"", false},     {"so :Smi", false}, {"a;", false},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(EmojiCompletionSupport::fieldTextHasEmojiTrigger(line), expected) << line;
    }
    // The switches are ignored but the trigger settings are not: with two characters set, a lone
    // ";" no longer counts.
    EmojiSettings::secondaryTriggerCharacter().setValue(";;");
    EXPECT_FALSE(EmojiCompletionSupport::fieldTextHasEmojiTrigger(";"));
}

TEST(EmojiTriggerTables, PartialTriggersAreTheUnionsLongestFirst) {
    const auto partials = EmojiCompletionSupport::partialTriggerTable(EmojiCompletionSupport::allTriggers());
    std::vector<std::string> triggers;
    for (const auto& p : partials) triggers.push_back(p.trigger);
    // Prefixes of equal length keep the order in which the table first yields them. ":<" comes
    // from ":<3"; "<3" has only two characters and yields none.
    EXPECT_EQ(triggers, (std::vector<std::string>{":-", ";-", ":'", ":<"}));
    EXPECT_EQ(partials[0].emoji, partialColonDash());
    EXPECT_EQ(partials[1].emoji, kWinks);
    EXPECT_EQ(partials[2].emoji, (std::vector<std::string>{E(U"\U0001F622"), E(U"\U0001F62D")}));
    EXPECT_EQ(partials[3].emoji.size(), 28u);

    EXPECT_EQ(EmojiCompletionSupport::emoticonTriggers().size(), 23u);
    EXPECT_EQ(EmojiCompletionSupport::heartTriggers().size(), 2u);
    // "abcd" yields "abc" and "ab", "abx" only "ab". The shared "ab" therefore merges {1, 2} and
    // {2, 3} into {1, 2, 3}, with the second "2" dropped.
    const std::vector<EmojiCompletionSupport::TriggerEntry> table = {{"abcd", {"1", "2"}}, {"abx", {"2", "3"}}};
    const auto own = EmojiCompletionSupport::partialTriggerTable(table);
    // Stops the test here on a wrong size, as the lines below index both entries.
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].trigger, "abc");
    EXPECT_EQ(own[0].emoji, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(own[1].trigger, "ab");
    EXPECT_EQ(own[1].emoji, (std::vector<std::string>{"1", "2", "3"}));
}

using EmojiTypedTrigger = testing::EmojiSettingsTest;

TEST_F(EmojiTypedTrigger, ShortcodeNamesAndReplacedCharacters) {
    // A trigger with nothing after it gives an empty name, which differs from no trigger at all.
    // Only the outer triggers are cut, so ":a:b" keeps its inner colon.
    const std::pair<const char*, std::optional<std::string>> shortcodes[] = {
        {":smi", "smi"}, {" :smile:", "smile"}, {"smile", std::nullopt}, {":", ""}, {"::", ""}, {":a:b", "a:b"},
    };
    for (const auto& [prefix, name] : shortcodes) {
        EXPECT_EQ(EmojiCompletionSupport::typedShortcode(prefix), name) << prefix;
    }

    // " :-)" has four characters but counts three, since the space before it stays in the prompt.
    // anyEmoji carries no text and still counts one, for the trigger itself.
    const std::pair<Type, std::size_t> counts[] = {
        {Type::emojiFixedSet(kSmiles, " :-)"), 3},
        {Type::emojiFixedSet(kSmiles, ":-)"), 3},
        {Type::emojiFixedSet(kWinks, " ;"), 1},
        {Type::emojiSearchFiltered(" :smi"), 4},
        {Type::emojiSearchLegacy(":smile:"), 7},
        {Type::anyEmoji(), 1},
        {Type::regular(), 0},
        {Type::none(), 0},
    };
    for (const auto& [type, count] : counts) EXPECT_EQ(EmojiCompletionSupport::replacedCharacterCount(type), count);
}

TEST(EmojiTextUtilities, EndsOfTexts) {
    // Two scalars and eight bytes that form one character, which shows whether a helper counts
    // characters, scalars or bytes.
    const std::string toned = E(U"\U0001F44D\U0001F3FD");
    EXPECT_EQ(droppingLastCharacters("h\u00E9llo" + toned, 1), "h\u00E9llo");
    EXPECT_EQ(droppingLastCharacters("abc", 0), "abc");
    EXPECT_EQ(droppingLastCharacters("abc", 3), "");
    EXPECT_EQ(droppingLastCharacters("abc", 7), "");
    EXPECT_EQ(lastCharacter("a" + toned), std::optional<std::string_view>(toned));
    EXPECT_EQ(lastCharacter(""), std::nullopt);
    EXPECT_EQ(lastUnicodeScalar("a" + toned), std::optional<unicode::Scalar>(0x1F3FD));
    EXPECT_EQ(lastUnicodeScalar(""), std::nullopt);
    // U+1F3FD is F0 9F 8F BD in UTF-8.
    EXPECT_EQ(lastUTF8Byte("a" + toned), std::optional<std::uint8_t>(0xBD));
    EXPECT_EQ(lastUTF8Byte(""), std::nullopt);
    EXPECT_EQ(lastIndexOfCharacter("a:b:c", ":"), std::optional<std::size_t>(3));
    EXPECT_EQ(lastIndexOfCharacter("abc", ":"), std::nullopt);
    // A scalar inside a longer character is no occurrence of it.
    EXPECT_EQ(lastIndexOfCharacter(toned, E(U"\U0001F44D")), std::nullopt);

    // Only the last character decides. U+263A is shown as text by default and needs U+FE0F after
    // it to count, and "#" counts only as a full keycap sequence.
    const std::pair<std::string, bool> emoji[] = {
        {"hi " + E(U"\U0001F600"), true},
        {toned, true},
        {E(U"\U0001F3FD"), true},
        {"hi " + E(U"\u263A"), false},
        {"hi " + E(U"\u263A\uFE0F"), true},
        {E(U"#\uFE0F\u20E3"), true},
        {"#", false},
        {"abc", false},
        {"", false},
        {E(U"\U0001F600") + "a", false},
    };
    for (const auto& [text, expected] : emoji) EXPECT_EQ(endsWithEmoji(text), expected) << text;
}

}  // namespace
}  // namespace quillet
