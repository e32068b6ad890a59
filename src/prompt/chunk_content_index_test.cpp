/*
 * Checks the matcher that finds cached token runs for reuse in a new prompt. Small prompts are put
 * together from blocks with distinct token values, so the expected segments can be worked out by
 * hand. Expected segments are written as source start, length, target start. A final test builds
 * random prompts and checks the rules that must hold for any result instead of exact segments.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "prompt/caret_dependent_reuse_policy.h"
#include "prompt/prompt_coordinator.h"

namespace quillet {
namespace {

using Tokens = std::vector<std::int32_t>;

// Consecutive values make each window inside a run unique, so a match can have only one alignment
// unless the test repeats the run.
Tokens run(std::int32_t first, int count) {
    Tokens tokens;
    for (int i = 0; i < count; ++i) tokens.push_back(first + i);
    return tokens;
}

Tokens concat(std::initializer_list<Tokens> parts) {
    Tokens out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A negative reuseLimit stands for no extra bound: the target limit is used. The whole source
// counts as cached.
std::vector<KSU> index(const Tokens& target, const Tokens& source, int reuseLimit = -1) {
    const int targetLimit = static_cast<int>(target.size());
    return PromptCoordinator::chunkContentIndex(target, source, static_cast<int>(source.size()), targetLimit,
                                                reuseLimit < 0 ? targetLimit : reuseLimit);
}

TEST(ChunkContentIndex, IdenticalPromptsAreOnePrefix) {
    const Tokens prompt = run(1, 300);
    EXPECT_EQ(index(prompt, prompt), (std::vector<KSU>{{0, 300, 0}}));
    // The prefix is capped by the target limit, never by the reuse limit.
    EXPECT_EQ(PromptCoordinator::chunkContentIndex(prompt, prompt, 300, 250, 100), (std::vector<KSU>{{0, 250, 0}}));
    EXPECT_TRUE(index({}, {}).empty());
}

TEST(ChunkContentIndex, SixteenTokensAreRelocatedFifteenAreNot) {
    for (const int length : {15, 16, 40}) {
        // Cached: filler, then the run; new: other filler, then the same run.
        const Tokens source = concat({run(1000, 30), run(1, length), run(3000, 5)});
        const Tokens target = concat({run(2000, 10), run(1, length)});
        const auto segments = index(target, source);
        if (length < 16) {
            EXPECT_TRUE(segments.empty()) << length;
        } else {
            EXPECT_EQ(segments, (std::vector<KSU>{{30, length, 10}})) << length;
        }
    }
}

TEST(ChunkContentIndex, ATenTokenPrefixWithTooLittleAfterIt) {
    const Tokens source = concat({run(1, 10), run(500, 40)});
    const Tokens target = concat({run(1, 10), Tokens{-1}, run(500, 30)});
    // Only 15 further tokens before the reuse limit at 25; at 27 the moved text is found.
    EXPECT_EQ(index(target, source, 25), (std::vector<KSU>{{0, 10, 0}}));
    // With limit 27 the window at 10 starts with the -1 and fails. The one at 11 ends exactly at
    // 27 and matches source position 10, and the limit cuts the run to 27 - 11 = 16 tokens.
    EXPECT_EQ(index(target, source, 27), (std::vector<KSU>{{0, 10, 0}, {10, 16, 11}}));
}

TEST(ChunkContentIndex, TiesGoToTheLowerSourceALongerRunWins) {
    const Tokens window = run(1, 16);
    // The window twice in the cache, both followed by the same token: equal runs.
    const Tokens equalSource = concat({Tokens{-5}, window, Tokens{-9}, window, Tokens{-9}});
    // The copies start at 1 and 18 and both match 16 tokens; the second is not longer, so 1 stays.
    EXPECT_EQ(index(concat({Tokens{-7}, window}), equalSource), (std::vector<KSU>{{1, 16, 1}}));
    // The later copy runs on longer.
    const Tokens longerLater = concat({Tokens{-5}, window, Tokens{-8}, window, Tokens{77, 78}});
    // The copy at 1 stops after 16 tokens, where -8 meets 77. The copy at 18 goes on through 77
    // and 78, which makes 18.
    EXPECT_EQ(index(concat({Tokens{-7}, window, Tokens{77, 78}}), longerLater), (std::vector<KSU>{{18, 18, 1}}));
}

TEST(ChunkContentIndex, ACachedRunIsUsedOnce) {
    const Tokens text = run(100, 20);
    const Tokens source = concat({Tokens{-1}, text});
    const Tokens target = concat({Tokens{-2}, text, Tokens{-3}, text});
    // The first copy in the target takes source cells 1 to 20. The second, at 22, finds the same
    // hashes, but each candidate starts on a used cell and has length 0.
    EXPECT_EQ(index(target, source), (std::vector<KSU>{{1, 20, 1}}));
}

TEST(ChunkContentIndex, RelocationsStopBeforeTheReuseLimit) {
    const Tokens moved = run(100, 40);
    const Tokens source = concat({run(1, 8), Tokens{-1}, moved});
    // The parentheses matter: Tokens(3, -3) is three tokens of -3, while braces would give the two
    // tokens 3 and -3. The moved run therefore starts at 12.
    const Tokens target = concat({run(1, 8), Tokens{-2}, Tokens(3, -3), moved});
    // Limit 40: the run found at 12 is cut at 40 (28 tokens).
    EXPECT_EQ(index(target, source, 40), (std::vector<KSU>{{0, 8, 0}, {9, 28, 12}}));
    // The 19 tokens after the prefix are enough to start the search, but the last window that fits
    // starts at 11 and still holds a -3.
    EXPECT_EQ(index(target, source, 27), (std::vector<KSU>{{0, 8, 0}}));  // 15 before the limit
}

TEST(ChunkContentIndex, WithNeverAMovedBeforeCaretTextKeepsOnlyWhatEndsBeforeItsChunk) {
    // Prefix, screenshot, before-caret text; the new prompt inserts 5 tokens into the
    // screenshot, moving the before-caret text.
    const Tokens prefix = run(1, 20);
    const Tokens screenshot = run(100, 40);
    const Tokens beforeCaret = run(500, 30);
    const Tokens source = concat({prefix, screenshot, beforeCaret});
    const Tokens target = concat({prefix, Tokens(5, -1), screenshot, beforeCaret});
    // The ranges are positions in the new prompt, so the screenshot chunk covers its 40 old tokens
    // and the 5 inserted ones.
    const std::vector<PCH> chunks{
        {{PCID::promptPrefix, {}}, {0, 20}}, {{PCID::screenshot, {}}, {20, 65}}, {{PCID::beforeCursor, {}}, {65, 95}}};
    // The first chunk of a cursor section starts at 65, below the target limit of 95, so 65 is the
    // bound.
    const int limit = reuseLimit(UTRP::never, chunks, 95, false);
    EXPECT_EQ(limit, 65);
    const auto segments = PromptCoordinator::chunkContentIndex(target, source, 90, 95, limit);
    // The run found at 25 would continue into the before-caret text, but is cut to 65 - 25 = 40
    // tokens.
    EXPECT_EQ(segments, (std::vector<KSU>{{0, 20, 0}, {20, 40, 25}}));
    // Always: the before-caret text moves too (as part of the same run).
    EXPECT_EQ(PromptCoordinator::chunkContentIndex(target, source, 90, 95, 95),
              (std::vector<KSU>{{0, 20, 0}, {20, 70, 25}}));
}

TEST(ChunkContentIndex, SegmentsStayOrderedDisjointAndTrueOnRandomPrompts) {
    // A fixed seed, so that a failing round can be repeated.
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        // Prompts built from shuffled blocks of a small alphabet, so windows repeat.
        std::uniform_int_distribution<int> block(0, 9);
        std::uniform_int_distribution<int> tokenOf(0, 3);
        Tokens source;
        Tokens target;
        for (int b = 0; b < 12; ++b) {
            const int id = block(rng);
            // Positions 0, 7 and 14 of a block vary among four values and the others depend only
            // on the block, so copies of one block often differ in a few places. That yields runs
            // broken at different lengths as well as full matches.
            for (int k = 0; k < 20; ++k) source.push_back(id * 100 + (k % 7 == 0 ? tokenOf(rng) : k));
        }
        for (int b = 0; b < 12; ++b) {
            const int id = block(rng);
            for (int k = 0; k < 20; ++k) target.push_back(id * 100 + (k % 7 == 0 ? tokenOf(rng) : k));
        }
        // The three bounds shrink at different rates, so the rounds cover many combinations. Both
        // prompts have 240 tokens, so limit stays at 175 or more and never exceeds targetLimit, as
        // the matcher requires.
        const int sourceCount = static_cast<int>(source.size()) - round % 30;
        const int targetLimit = static_cast<int>(target.size()) - round % 17;
        const int limit = targetLimit - round % 50;
        const auto segments = PromptCoordinator::chunkContentIndex(target, source, sourceCount, targetLimit, limit);
        std::vector<bool> used(source.size(), false);
        int lastEnd = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const KSU& s = segments[i];
            // Starting at or after the previous end proves both the order and the lack of overlap
            // in the target.
            ASSERT_GE(s.tgtStart, lastEnd);
            ASSERT_LE(s.srcStart + s.len, sourceCount);
            // Only the common prefix starts at 0 on both sides. It may be shorter than 16 tokens
            // and may pass the reuse limit, so it is exempt from the checks on moved runs.
            if (i > 0 || s.tgtStart != 0 || s.srcStart != 0) {
                ASSERT_GE(s.len, 16);
                ASSERT_LE(s.tgtStart + s.len, limit);
                for (int k = 0; k < s.len; ++k) {
                    ASSERT_FALSE(used[static_cast<std::size_t>(s.srcStart + k)]);
                    used[static_cast<std::size_t>(s.srcStart + k)] = true;
                }
            }
            // The prefix is included here: each reused cell must hold the very token the target
            // needs.
            for (int k = 0; k < s.len; ++k) {
                ASSERT_EQ(target[static_cast<std::size_t>(s.tgtStart + k)],
                          source[static_cast<std::size_t>(s.srcStart + k)]);
            }
            lastEnd = s.tgtStart + s.len;
        }
    }
}

}  // namespace
}  // namespace quillet
