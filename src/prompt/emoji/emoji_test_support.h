// Pieces the emoji tests share: emoji written as scalar values, small hand-made list
// resources compressed the way the bundle keeps them, and the emoji settings put back after
// each test. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/codecs/zstd.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/system/bundle.h"
#include "preferences/preference_observer.h"
#include "prompt/emoji/emoji_inventory.h"
#include "prompt/emoji/emoji_settings.h"
#include "runtime/tokenized_string.h"
#include "support/test_env.h"

namespace quillet::testing {

// Writing emoji as scalars keeps joiners and variation selectors visible in the source, where two
// sequences that look alike could otherwise differ unnoticed.
inline std::string E(std::u32string_view scalars) { return unicode::fromScalars(scalars); }

inline const std::string kGrinning = E(U"\U0001F600");
inline const std::string kSmiley = E(U"\U0001F603");
inline const std::string kSmile = E(U"\U0001F604");
inline const std::string kStuckOutTongue = E(U"\U0001F61B");
inline const std::string kThumbsUp = E(U"\U0001F44D");
// Carries the variation selector U+FE0F, so it differs from its own base key, which is U+261D
// alone.
inline const std::string kPointUp = E(U"\u261D\uFE0F");
inline const std::string kPerson = E(U"\U0001F9D1");
inline const std::string kMan = E(U"\U0001F468");
inline const std::string kWoman = E(U"\U0001F469");
inline const std::string kRunner = E(U"\U0001F3C3");
// Gender is added here by a joiner, a sign and a variation selector after the runner. The
// firefighters below show the other form, where the first scalar itself is a man, a woman or a
// person.
inline const std::string kRunningMan = E(U"\U0001F3C3\u200D\u2642\uFE0F");
inline const std::string kRunningWoman = E(U"\U0001F3C3\u200D\u2640\uFE0F");
inline const std::string kFirefighter = E(U"\U0001F9D1\u200D\U0001F692");
inline const std::string kManFirefighter = E(U"\U0001F468\u200D\U0001F692");
inline const std::string kWomanFirefighter = E(U"\U0001F469\u200D\U0001F692");
// Has a person at both ends of the sequence, so a tone may have more than one place to go.
inline const std::string kHoldingHands = E(U"\U0001F9D1\u200D\U0001F91D\u200D\U0001F9D1");
inline const std::string kFamily = E(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");
// The regional indicators D and E, which together form one flag.
inline const std::string kGermany = E(U"\U0001F1E9\U0001F1EA");
// Appears in the shortcode rows but in neither of the two emoji lists.
inline const std::string kSmileyCat = E(U"\U0001F63A");

// Emoji completions as the model writes them: optionally a space, then the emoji's bytes in
// one token.
inline TZS completion(std::string_view text) {
    // The whole text goes into a single token, so the bytes of an emoji are never split between
    // tokens. The id and logprob are the same for each completion, which leaves the bytes as the
    // only difference.
    TWP token;
    token.token = 7;
    token.bytes.assign(text.begin(), text.end());
    token.logprob = -1.0;
    return TZS{{std::move(token)}};
}

inline std::vector<std::string> textsOf(const std::vector<TZS>& completions) {
    std::vector<std::string> texts;
    // A completion without text becomes a visible placeholder instead of being dropped, so the
    // result has one entry per completion and can be compared by position.
    for (const TZS& c : completions) texts.push_back(c.text().value_or("<empty>"));
    return texts;
}

// Must name each setting in EmojiSettings. One that is left out would keep the value a test gave
// it and carry it into the next test.
inline void resetEmojiSettings() {
    EmojiSettings::completionEnabled().reset();
    EmojiSettings::shortcutsEnabled().reset();
    EmojiSettings::triggerCharacter().reset();
    EmojiSettings::secondaryTriggerCharacter().reset();
    EmojiSettings::secondaryTriggerEnabled().reset();
    EmojiSettings::emoticonTriggersEnabled().reset();
    EmojiSettings::heartTriggersEnabled().reset();
    EmojiSettings::preferredSkinTone().reset();
    EmojiSettings::includeVanillaVariants().reset();
    EmojiSettings::preferredGender().reset();
}

// The settings' observers announce their changes on the main queue: a manual runtime takes
// them, and every emoji setting goes back to its default after the test.
class EmojiSettingsTest : public ::testing::Test {
protected:
    void TearDown() override { resetEmojiSettings(); }

    // As a fixture member it exists before SetUp and is destroyed only after TearDown, so it is
    // still there to take the changes announced by the resets.
    ManualRuntime runtime_;
};

// A resources folder of the test's own with the four lists (or those a test chooses); the
// inventory forgets what it loaded before and after.
class EmojiListsTest : public EmojiSettingsTest {
protected:
    // Tests count on these rows: the size of the union is computed from this list and the next
    // one, so the two must not share an emoji.
    static std::vector<std::string> modifiableBase() {
        return {kThumbsUp, kPointUp, kPerson, kRunner, kFirefighter, kHoldingHands};
    }
    static std::vector<std::string> nonModifiable() {
        return {kGrinning, kSmiley, kSmile, kStuckOutTongue, kFamily, kGermany};
    }
    // The rows cover special cases on purpose: an upper-case name, several names for one emoji,
    // three firefighters with one base key, a row without a space and an empty row at the end.
    // Adding or renaming a row can change the expected search results and labels.
    static std::vector<std::string> shortcodes() {
        return {":grinning: " + kGrinning,
                ":smiley: " + kSmiley,
                ":smile: " + kSmile,
                ":SMILEY_CAT: " + kSmileyCat,
                ":+1: " + kThumbsUp,
                ":thumbsup: " + kThumbsUp,
                ":thumbs_up: " + kThumbsUp,
                ":point_up: " + kPointUp,
                ":firefighter: " + kFirefighter,
                ":woman_firefighter: " + kWomanFirefighter,
                ":man_firefighter: " + kManFirefighter,
                ":stuck_out_tongue: " + kStuckOutTongue,
                ":tongue: " + kStuckOutTongue,
                ":de: " + kGermany,
                ":flag_de: " + kGermany,
                ":flag_germany: " + kGermany,
                ":smilenospace:" + kSmile,
                ""};
    }
    // Columns are separated by tabs: neutral, male, female. The last two rows, one without a
    // neutral form and one with nothing but a neutral form and empty columns, are expected to give
    // no entry.
    static std::vector<std::string> genderRows() {
        return {kFirefighter + "\t" + kManFirefighter + "\t" + kWomanFirefighter,
                kRunner + "\t" + kRunningMan + "\t" + kRunningWoman, kPerson + "\t" + kMan + "\t" + kWoman,
                "\t" + kMan + "\t" + kWoman, kGrinning + "\t\t"};
    }

    // The reset comes last, after the files are written and the bundle points at them, so that the
    // first use in the test loads these lists and not something kept from an earlier test.
    void SetUp() override {
        std::filesystem::create_directories(folder_.path() / "emoji");
        writeList(EmojiInventory::modifiableBaseListName, modifiableBase());
        writeList(EmojiInventory::nonModifiableListName, nonModifiable());
        writeList(EmojiInventory::shortcodeListName, shortcodes());
        writeList(EmojiInventory::genderVariantListName, genderRows());
        Bundle::setResourcePathForTesting(folder_.path());
        EmojiInventory::resetForTesting();
    }
    // The resource path is put back before the reset, so the next load no longer looks in this
    // test's folder. The base TearDown is called by hand because this override replaces it, and
    // without it the settings would not be restored.
    void TearDown() override {
        Bundle::setResourcePathForTesting(std::nullopt);
        EmojiInventory::resetForTesting();
        EmojiSettingsTest::TearDown();
    }

    // Ends each line with a newline, including the last, so {""} yields a single blank line while
    // {} yields no text at all. An existing file is overwritten. Lists the inventory has already
    // loaded do not change until resetForTesting is called.
    void writeList(std::string_view name, const std::vector<std::string>& lines) const {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        const Bytes frame =
            Zstd::compress(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 3);
        // Binary mode keeps the compressed bytes unchanged on platforms that translate line ends
        // in text mode.
        std::ofstream out(folder_.path() / "emoji" / (std::string(name) + ".bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
    void removeList(std::string_view name) const {
        // Removing a file that is not there is no error. As with writing, a list already loaded
        // stays in memory until the reset.
        std::filesystem::remove(folder_.path() / "emoji" / (std::string(name) + ".bin"));
    }

    // GoogleTest creates a new fixture object for each test, so each test writes to its own folder
    // and cannot disturb another's lists.
    TempDir folder_;
};

}  // namespace quillet::testing
