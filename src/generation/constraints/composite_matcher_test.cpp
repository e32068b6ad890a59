/*
 * Exercises the composite through small trie matchers, mostly a space followed by one of two
 * emoji, and compares outcomes as short text. The cases cover bytes that cross from one member to
 * the next, leftovers after the last member, and how modes and stop flags of several members
 * combine. Several tests query the original composite again after advancing it, which shows that
 * matching returns a new value and does not alter the old one.
 */
#include "generation/constraints/composite_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generation/constraints/constraints_test_support.h"

namespace quillet {
namespace {

using testing::bytesOf;
using testing::describe;
using testing::matcherOver;

// The two entries start with different bytes, 0xF0 and 0xE2, so the set of allowed first bytes can
// tell them apart.
const std::string kGrinning = "\xF0\x9F\x98\x80";
const std::string kHeart = "\xE2\x9D\xA4";

std::shared_ptr<const CTM> spaceThenEmoji() { return CTM::withLeadingSpace(matcherOver({kGrinning, kHeart})); }

TEST(CTM, SpacePlusEmojiMatching) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {" " + kGrinning, "exited()"},
        {" " + kGrinning + "!", "inadmissible"},  // nothing after the last member's end
        {" " + kGrinning + " ", "inadmissible"},
        {" ", "remaining"},
        {" \xF0\x9F", "remaining"},   // space and the start of the emoji in one token
        {"  ", "inadmissible"},       // exactly one space
        {kGrinning, "inadmissible"},  // the space is required
        {" x", "inadmissible"},
        {"", "remaining"},
    };
    const auto composite = spaceThenEmoji();
    for (const Case& c : cases) {
        EXPECT_EQ(describe(composite->matching(bytesOf(c.bytes))), c.expected) << c.bytes;
        // Acceptance has to agree with matching in each row, including the empty one, where the
        // composite returns itself.
        EXPECT_EQ(composite->accepts(bytesOf(c.bytes)), c.expected != "inadmissible") << c.bytes;
    }
}

TEST(CTM, AJustSpaceTokenLeavesTheEmojiMatcherActive) {
    const auto composite = spaceThenEmoji();
    const auto next = composite->matching(bytesOf(" ")).asRemainingMatcher()->matcher;
    const auto* nextComposite = dynamic_cast<const CTM*>(next.get());
    ASSERT_TRUE(nextComposite);
    // The space member exited with nothing left over, so it was dropped and only the emoji matcher
    // remains.
    ASSERT_EQ(nextComposite->constraints().size(), 1u);
    const auto allowed = next->allowedNextBytes();
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->count(), 2u);
    EXPECT_TRUE(allowed->test(0xF0));
    EXPECT_TRUE(allowed->test(0xE2));
    EXPECT_EQ(describe(next->matching(bytesOf(kHeart))), "exited()");
    // The original still wants its space.
    EXPECT_EQ(describe(composite->matching(bytesOf(kHeart))), "inadmissible");
}

TEST(CTM, EmptyBytesReturnTheCompositeItself) {
    // Under strict the emoji member is not satisfied, yet empty bytes are accepted.
    const auto composite = CTM::withLeadingSpace(matcherOver({kGrinning}, MTB::exitAtTerminal, MCM::strict));
    // Comparing addresses proves that empty input returns the same object and not an equal copy.
    EXPECT_EQ(composite->matching({}).asRemainingMatcher()->matcher.get(), composite.get());
    EXPECT_TRUE(composite->accepts({}));
    // The space member is partial and so satisfied, but the strict emoji member still stands at a
    // root that ends no entry, and one unsatisfied member is enough.
    EXPECT_FALSE(composite->isSatisfied());
    EXPECT_TRUE(CTM::make({matcherOver({"a"}), matcherOver({"b"})})->isSatisfied());
}

TEST(CTM, AMemberExitingAtATokenEndHandsOverForTheNextToken) {
    const auto composite = CTM::make({matcherOver({"ab"}), matcherOver({"cd"})});
    const MR afterAb = composite->matching(bytesOf("ab"));
    ASSERT_TRUE(afterAb.asRemainingMatcher());
    // The first call used up "ab" and dropped that member, so "cd" completes the only one left.
    EXPECT_EQ(describe(afterAb.asRemainingMatcher()->matcher->matching(bytesOf("cd"))), "exited()");
    // Here the handover happens inside one call: "ab" exits, "c" goes to the second member and
    // stops partway along its "cd" label. With "abcde" the second member exits too, but "e" has no
    // member left to take it.
    EXPECT_EQ(describe(composite->matching(bytesOf("abc"))), "remaining");
    EXPECT_EQ(describe(composite->matching(bytesOf("abcd"))), "exited()");
    EXPECT_EQ(describe(composite->matching(bytesOf("abcde"))), "inadmissible");
}

// The rows cover both orders of two positive biases, so the result must be the largest and not the
// first or last. Zero and negative biases alone fall back to hard, and a hard member wins over a
// soft one whatever its bias.
TEST(CTM, EnforcementModeTable) {
    struct Case {
        std::vector<MM> members;
        MM expected;
    };
    const Case cases[] = {
        {{MM::soft(0.0f), MM::soft(0.0f)}, MM::hard()},
        {{MM::soft(0.5f), MM::soft(1.5f)}, MM::soft(1.5f)},
        {{MM::soft(1.5f), MM::soft(0.5f)}, MM::soft(1.5f)},
        {{MM::soft(2.0f), MM::hard()}, MM::hard()},
        {{MM::soft(-1.0f)}, MM::hard()},
        {{MM::soft(-1.0f), MM::soft(0.25f)}, MM::soft(0.25f)},
        {{MM::hard()}, MM::hard()},
    };
    for (const Case& c : cases) {
        std::vector<TMPtr> members;
        for (const MM& mode : c.members) {
            // The members differ in nothing but their mode, so the result depends on how the modes
            // combine.
            members.push_back(matcherOver({"a"}, MTB::exitAtTerminal, MCM::partial, false, mode));
        }
        EXPECT_EQ(CTM::make(members)->enforcementMode(), c.expected);
    }
}

TEST(CTM, StopFlagOfAnyMemberAndAllowedBytesOfTheFirst) {
    const auto composite = CTM::make({matcherOver({"a"}, MTB::exitAtTerminal, MCM::partial, true), matcherOver({"b"})});
    // Only the first member carries the stop flag, and that is enough for the whole composite.
    EXPECT_TRUE(composite->shouldStopGenerationOnExit());
    EXPECT_FALSE(CTM::make({matcherOver({"a"}), matcherOver({"b"})})->shouldStopGenerationOnExit());
    // The first member could exit here and let "b" start, but only its own bytes are listed.
    const auto allowed = composite->allowedNextBytes();
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->count(), 1u);
    EXPECT_TRUE(allowed->test('a'));
}

TEST(CTM, LeadingSpaceIndexIsShared) {
    const auto a = spaceThenEmoji();
    const auto b = spaceThenEmoji();
    const auto* spaceA = dynamic_cast<const SM*>(a->constraints()[0].get());
    const auto* spaceB = dynamic_cast<const SM*>(b->constraints()[0].get());
    ASSERT_TRUE(spaceA && spaceB);
    // This compares pointers: two composites built separately must hold the very same index, not
    // two with equal content.
    EXPECT_EQ(spaceA->index(), spaceB->index());
    EXPECT_EQ(spaceA->terminalBehavior(), MTB::exitAtTerminal);
    EXPECT_EQ(spaceA->completionMode(), MCM::partial);
    EXPECT_FALSE(spaceA->shouldStopGenerationOnExit());
    EXPECT_EQ(spaceA->enforcementMode(), MM::hard());
}

}  // namespace
}  // namespace quillet
