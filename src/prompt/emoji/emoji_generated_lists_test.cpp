// The lists the build writes from the system's emoji data, as the program loads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/codecs/zstd.h"
#include "platform/system/bundle.h"
#include "platform/system/files.h"
#include "prompt/emoji/emoji_completion_support.h"
#include "prompt/emoji/emoji_inventory.h"
#include "prompt/emoji/emoji_test_support.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

using namespace testing;

// Runs against the bundled lists instead of test lists. SetUp replaces the one of the base class
// without calling it, while TearDown still hands over to the base class after its own reset.
class GeneratedEmojiLists : public EmojiSettingsTest {
protected:
    void SetUp() override {
        Bundle::setResourcePathForTesting(std::nullopt);
        // Lists already held in the shared state would hide the bundled ones, so the state is
        // replaced before each test.
        EmojiInventory::resetForTesting();
    }
    void TearDown() override {
        // Drops the bundled lists again, so that later tests in the same process do not see them.
        EmojiInventory::resetForTesting();
        EmojiSettingsTest::TearDown();
    }

    // The lines as the file holds them, in its own order.
    static std::vector<std::string> rawLines(std::string_view name) {
        // Reads the file directly and not through EmojiInventory, so the checks see the bytes as
        // written.
        const auto url = Bundle::main().url(name, "bin", "emoji");
        if (!url) {
            // The ASSERT macros return without a value and cannot be used in a function that
            // returns lines, hence the recorded failure and the empty result.
            ADD_FAILURE() << "no list " << name;
            return {};
        }
        const auto data = readFile(*url);
        const Bytes text = Zstd::decompress(data.value());
        std::vector<std::string> lines;
        std::string current;
        // Blank lines are kept as empty strings, which lets the test below count them.
        for (std::uint8_t byte : text) {
            if (byte == '\n') {
                lines.push_back(current);
                current.clear();
            } else {
                current += static_cast<char>(byte);
            }
        }
        // Text after the last line feed is never pushed as a line, so this check is what reveals
        // it.
        EXPECT_TRUE(current.empty()) << name << " does not end with a line feed";
        return lines;
    }
};

TEST_F(GeneratedEmojiLists, AreSortedWithoutBlankLines) {
    for (std::string_view name : {EmojiInventory::modifiableBaseListName, EmojiInventory::nonModifiableListName,
                                  EmojiInventory::shortcodeListName, EmojiInventory::genderVariantListName}) {
        const auto lines = rawLines(name);
        EXPECT_GT(lines.size(), 50u) << name;
        // std::string compares by unsigned bytes, the same order that the binary searches in these
        // tests rely on.
        EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << name;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string()), 0) << name;
        EXPECT_TRUE(
            std::all_of(lines.begin(), lines.end(), [](const std::string& l) { return unicode::isValidUtf8(l); }));
    }
}

TEST_F(GeneratedEmojiLists, ShortcodeLinesNameListedEmoji) {
    const auto& modifiable = EmojiInventory::modifiableBaseList();
    const auto& other = EmojiInventory::nonModifiableList();
    const auto& all = EmojiInventory::allEmojiList();
    // allEmojiList() merges both lists through a set, so the sizes add up only if no emoji occurs
    // twice, within one list or across the two.
    EXPECT_EQ(all.size(), modifiable.size() + other.size()) << "an emoji on both lists";
    for (const std::string& line : EmojiInventory::shortcodeList()) {
        // The last space divides the name from the emoji: ":+1: 👍" gives ":+1:" and the emoji.
        const std::size_t space = line.rfind(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const std::string emoji = line.substr(space + 1);
        EXPECT_TRUE(std::binary_search(all.begin(), all.end(), emoji)) << line;
        const std::string name = line.substr(0, space);
        // The length check comes first, so front(), back() and the substr below work on a name
        // with something between its colons, such as "+1" in ":+1:".
        ASSERT_TRUE(name.size() > 2 && name.front() == ':' && name.back() == ':') << line;
        EXPECT_TRUE(EmojiInventory::isShortcodeName(name.substr(1, name.size() - 2))) << line;
    }
    auto has = [](const std::vector<std::string>& list, const std::string& entry) {
        return std::binary_search(list.begin(), list.end(), entry);
    };
    EXPECT_TRUE(has(modifiable, kThumbsUp));
    EXPECT_TRUE(has(modifiable, kPointUp));
    EXPECT_TRUE(has(modifiable, kHoldingHands));
    EXPECT_FALSE(has(modifiable, kGrinning));
    EXPECT_TRUE(has(other, kGrinning));
    EXPECT_TRUE(has(other, kFamily));
    EXPECT_FALSE(has(other, E(U"\U0001F3FD")));  // a component
    const auto& lines = EmojiInventory::shortcodeList();
    for (const std::string& line :
         {":+1: " + kThumbsUp, ":thumbs_up: " + kThumbsUp, ":thumbsup: " + kThumbsUp,
          ":stuck_out_tongue: " + kStuckOutTongue, ":flag_germany: " + kGermany, ":grinning_face: " + kGrinning}) {
        EXPECT_TRUE(has(lines, line)) << line;
    }
    // The four bytes are the UTF-8 form of U+1F3FD, the medium skin tone; the other four tones are
    // not searched for.
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("\xF0\x9F\x8F\xBD") != std::string::npos;
    })) << "a toned emoji among the shortcode lines";
}

TEST_F(GeneratedEmojiLists, GenderRowsAndTones) {
    const auto& variants = EmojiInventory::genderVariants();
    EXPECT_EQ(variants.at(kFirefighter),
              (EmojiInventory::GenderForms{kFirefighter, kManFirefighter, kWomanFirefighter}));
    EXPECT_EQ(variants.at(kRunner).female, kRunningWoman);
    // The table is keyed by baseKey(), so absence must be tested with the key and not with the
    // emoji itself.
    EXPECT_FALSE(variants.contains(EmojiInventory::baseKey(kFamily)));
    EXPECT_EQ(EmojiInventory::applySkinTone(0x1F3FD, kThumbsUp), E(U"\U0001F44D\U0001F3FD"));
    // The steps in turn: the leading space goes, the firefighter becomes the woman firefighter,
    // and the dark tone lands right after the woman, before the joiner. The untoned form is not
    // asked for, so one completion remains.
    const auto prepared = EmojiInventory::prepareEmojiCompletions(
        {completion(" " + kFirefighter)},
        EmojiVariantPreferences{EmojiSkinTonePreference::dark, false, EmojiGenderPreference::female}.packed());
    EXPECT_EQ(textsOf(prepared), (std::vector<std::string>{E(U"\U0001F469\U0001F3FF\u200D\U0001F692")}));
}

// Follows one typed text through the whole chain: the completion type keeps the prefix " :smi",
// typedShortcode() reduces it to "smi", the search finds the emoji, and each one gets a label that
// marks where "smi" stands.
TEST_F(GeneratedEmojiLists, ATypedShortcodeFindsEmojiWhoseLabelsHoldIt) {
    AppOverridesStore store(nullptr);
    AppOverridesManager manager(store);
    const auto type =
        EmojiCompletionSupport::completionType("that was funny :smi", true, "com.example.chat", std::nullopt, manager);
    ASSERT_EQ(type, EmojiCompletionSupport::CompletionType::emojiSearchFiltered(" :smi"));
    const auto name = EmojiCompletionSupport::typedShortcode(type.typedShortcodePrefix);
    ASSERT_EQ(name, "smi");
    const auto found = EmojiInventory::searchShortcodes(*name);
    ASSERT_TRUE(found);
    EXPECT_GT(found->size(), 10u);
    // The search result comes out of a std::set, so it is sorted and can be searched this way.
    EXPECT_TRUE(std::binary_search(found->begin(), found->end(), kSmile));
    // The search looks at whole lines but the label only at names. For a query of plain letters
    // the two agree, so each emoji found must have a label with a match.
    for (const std::string& emoji : *found) {
        const auto label = EmojiInventory::shortcodeLabel(emoji, *name);
        ASSERT_TRUE(label) << emoji;
        EXPECT_NE(label->name.find("smi"), std::string::npos) << label->name;
        ASSERT_TRUE(label->match);
        // The match range counts bytes, which is what substr expects.
        EXPECT_EQ(label->name.substr(label->match->location, label->match->length), "smi");
    }
}

}  // namespace
}  // namespace quillet
