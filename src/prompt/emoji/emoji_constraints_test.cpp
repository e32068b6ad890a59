/*
 * Checks which token sequences the emoji constraints admit and when they end. feed() plays the
 * part of the generator: it hands pieces to a constraint, follows the matcher that remains after
 * each one and reports the last outcome as text. The tests run tables of such sequences against a
 * fixed set, the index of all emoji and the shortcode lines. What is admissible depends on the
 * lists that the fixture provides, so changed fixture lists can change the expected outcomes.
 */
#include "prompt/emoji/emoji_constraints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generation/constraints/constraints_test_support.h"
#include "prompt/emoji/emoji_test_support.h"

namespace quillet {
namespace {

using namespace testing;

using EmojiConstraintsTest = EmojiListsTest;

// Matches the pieces one after another, as tokens arrive; the outcome of the last piece, or
// the first that does not leave a constraint.
std::string feed(TMPtr constraint, const std::vector<std::string>& tokens) {
    // An empty token list reports "remaining", since nothing was matched yet.
    std::string outcome = "remaining";
    for (const std::string& token : tokens) {
        if (!constraint) return "no constraint left";
        const MR result = constraint->matching(bytesOf(token));
        outcome = describe(result);
        // Only a remaining outcome carries a matcher to go on with. After "exited()" or
        // "inadmissible" the constraint becomes null, so one more token reports "no constraint
        // left".
        const auto* remaining = result.asRemainingMatcher();
        constraint = remaining ? remaining->matcher : nullptr;
    }
    return outcome;
}

// The split case cuts the emoji after two bytes, because a token may end inside a UTF-8 sequence.
TEST_F(EmojiConstraintsTest, FixedSetAdmitsOneSpaceAndOneEmojiThenStops) {
    EXPECT_EQ(emojiFixedSetConstraint({}), nullptr);
    const TMPtr grin = emojiFixedSetConstraint({kGrinning});
    ASSERT_NE(grin, nullptr);
    EXPECT_TRUE(grin->enforcementMode().isHard());
    EXPECT_TRUE(grin->shouldStopGenerationOnExit());

    struct Case {
        std::vector<std::string> tokens;
        const char* expected;
    } cases[] = {
        {{" " + kGrinning}, "exited()"},
        {{" ", kGrinning}, "exited()"},
        {{" ", kGrinning.substr(0, 2), kGrinning.substr(2)}, "exited()"},
        {{" "}, "remaining"},
        {{" " + kGrinning + "x"}, "inadmissible"},
        {{kGrinning}, "inadmissible"},
        {{"  " + kGrinning}, "inadmissible"},
        {{" " + kSmile}, "inadmissible"},
    };
    // One constraint serves all the cases, so matching must leave it unchanged and put progress
    // into the matcher it returns.
    for (const Case& c : cases) EXPECT_EQ(feed(grin, c.tokens), c.expected) << c.tokens.size();
}

TEST_F(EmojiConstraintsTest, AllEmojiIndexHoldsBothLists) {
    const auto index = allEmojiIndex();
    ASSERT_NE(index, nullptr);
    // Built by hand over the index, so that this test covers the index and not
    // anyEmojiConstraint().
    const TMPtr any = CTM::withLeadingSpace(SM::make(index, MCM::partial, MTB::exitAtTerminal, MM::hard(), true));
    EXPECT_EQ(feed(any, {" " + kThumbsUp}), "exited()");
    EXPECT_EQ(feed(any, {" " + kGrinning}), "exited()");
    EXPECT_EQ(feed(any, {" " + kSmileyCat}), "inadmissible");
    // A second call must give the same object, not an equal copy.
    EXPECT_EQ(allEmojiIndex(), index);
}

TEST_F(EmojiConstraintsTest, LegacyPrefixesRunAlongOneShortcodeLine) {
    struct Case {
        const char* prefix;
        std::vector<std::string> tokens;
        const char* expected;
    } cases[] = {
        // Begins no line.
        {":zzz", {}, "no constraint"},
        {":Smi", {}, "no constraint"},
        // Continues along a line to its end, then stops.
        {":smi", {":smi", "le: ", kSmile}, "exited()"},
        {":smi", {":smi", "ley: ", kSmiley}, "exited()"},
        {":smi", {":smi", "le: ", kSmile, "x"}, "no constraint left"},
        {":smi", {":smi", "lex"}, "inadmissible"},
        // The prefix must be written again first, exactly.
        {":smi", {"le: "}, "inadmissible"},
        {":smi", {":sm", "i"}, "remaining"},
        // With its leading space, the space is regenerated too.
        {" :thu", {" :thu", "mbsup: ", kThumbsUp}, "exited()"},
        {" :thu", {":thu"}, "inadmissible"},
        // Already a whole line: only the prefix itself.
        {":smile: \xF0\x9F\x98\x84", {":smile: \xF0\x9F\x98\x84"}, "exited()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        const TMPtr constraint = shortcodeLineConstraint(c.prefix);
        // Converted to std::string because == on two char pointers would compare addresses.
        if (std::string(c.expected) == "no constraint") {
            EXPECT_EQ(constraint, nullptr);
            continue;
        }
        ASSERT_NE(constraint, nullptr);
        EXPECT_EQ(feed(constraint, c.tokens), c.expected);
    }
}

}  // namespace
}  // namespace quillet
