/*
 * Checks the sampler by feeding hand-written logits rows over a 32-token vocabulary and reading
 * back ranked options, final record logits or the tables built at construction. The fixture lays
 * the pieces out as a byte table plus texts and attributes, builds a sampler over them, and wraps
 * each call in a helper that makes the row, the history and the record buffer. That buffer stays
 * in the fixture, so a test can look at adjusted logits after the options have come back. The
 * cases go from bias and ban resolution, through the rules that thin the ranked list, to
 * constraints and personalisation.
 */
#include "generation/token_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "foundation/text/unicode.h"
#include "generation/constraints/constraints_test_support.h"
#include "generation/generation_settings.h"
#include "history/personalization_table.h"
#include "preferences/preference_observer.h"
#include "runtime/runtime_test_support.h"

namespace quillet::testing {
namespace {

// One vocabulary entry. The bytes are raw and need not be UTF-8. The attribute matters to the ban
// tests, where a control token and a normal one share the same bytes.
struct Piece {
    std::string bytes;
    std::uint32_t attribute = LLAMA_TOKEN_ATTR_NORMAL;
};

// A small vocabulary with the shapes the sampler cares about.
const std::vector<Piece> kPieces = {
    {"", LLAMA_TOKEN_ATTR_CONTROL},              // 0 end of text
    {"a"},                                       // 1
    {"b"},                                       // 2
    {" "},                                       // 3 lone space
    {" c"},                                      // 4
    {" d"},                                      // 5
    {"cat"},                                     // 6
    {"x"},                                       // 7
    {"x"},                                       // 8
    {"x"},                                       // 9
    {"\xE2\x80\x8B"},                            // 10 zero-width space
    {"\xE2\x80\x8B", LLAMA_TOKEN_ATTR_CONTROL},  // 11
    {"\xFF"},                                    // 12 not UTF-8
    {"\xFF", LLAMA_TOKEN_ATTR_CONTROL},          // 13
    {" cat"},                                    // 14
    {"ab"},                                      // 15
    // 16 ... 31: filler, so that a flat row puts every token below 0.05
    {"q0"},
    {"q1"},
    {"q2"},
    {"q3"},
    {"q4"},
    {"q5"},
    {"q6"},
    {"q7"},
    {"q8"},
    {"q9"},
    {"qa"},
    {"qb"},
    {"qc"},
    {"qd"},
    {"qe"},
    {"qf"},
};

// Token ids are positions in kPieces, so inserting or moving a piece shifts these constants and
// the bare ids 8 and 9 used below. kX is the first of three tokens with identical bytes.
constexpr std::int32_t kEnd = 0, kA = 1, kB = 2, kSpace = 3, kSpaceC = 4, kSpaceD = 5, kCat = 6, kX = 7,
                       kZeroWidth = 10, kZeroWidthControl = 11, kInvalid = 12, kInvalidControl = 13, kSpaceCat = 14,
                       kAB = 15;

// Owns the byte table that samplers refer to. Samplers are locals of the test bodies, so they are
// destroyed before the fixture and the table outlives them.
class SamplerTest : public RuntimeTest {
protected:
    SamplerTest() {
        // The leading zero gives one offset more than there are pieces: token t occupies
        // offsets[t] up to offsets[t + 1]. The list begins 0, 0, 1, 2, 3, 5, so token 4 (" c") is
        // bytes 3 and 4, and token 0 is empty.
        table_.offsets.push_back(0);
        for (const auto& piece : kPieces) {
            table_.arena.insert(table_.arena.end(), piece.bytes.begin(), piece.bytes.end());
            table_.offsets.push_back(static_cast<std::uint32_t>(table_.arena.size()));
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(piece.bytes.data()),
                                                      piece.bytes.size());
            // Holds no text for the two \xFF pieces, which are not valid UTF-8. Texts and
            // attributes are pushed in piece order, so their index is the token id.
            vocabulary_.texts.push_back(unicode::decodeUtf8(bytes));
            vocabulary_.attributes.push_back(piece.attribute);
        }
        vocabulary_.tokenBytes = &table_;
    }

    // Defaults to plain Switches{} instead of Switches::current(), so the result does not hang on
    // stored settings. Those defaults suppress invisible characters, so a bare make() already
    // carries a ban on token 10; tests that compare the whole bias list pass their switches
    // explicitly.
    TKSP make(std::map<std::string, float> biases = {}, TKSP::Switches switches = {},
              std::shared_ptr<const NB> table = nullptr) {
        return TKSP(vocabulary_, biases, std::move(table), TKSP::Configuration{}, switches);
    }

    // Options for a row of logits given per token (others at -20), after `history`.
    std::vector<TWP> expand(const TKSP& sampler, const std::map<std::int32_t, float>& logits, int maxCandidates,
                            TMPtr constraint = nullptr, std::vector<std::int32_t> history = {}) {
        // Next to a token at 0, one at -20 weighs about 2e-9, so unnamed tokens barely touch the
        // probabilities. With an empty map the row is flat instead, and every token is equally
        // likely.
        std::vector<float> row(kPieces.size(), -20.f);
        for (const auto& [t, v] : logits) row[static_cast<std::size_t>(t)] = v;
        const float max = *std::max_element(row.begin(), row.end());
        std::vector<Float16> normalized;
        // The sampler takes the row shifted so that its greatest value is 0, with the shift passed
        // separately as max. That is how options and records can still report logits on the
        // original scale.
        for (const float v : row) normalized.emplace_back(v - max);
        TokenSequence sequence(0);
        TZS tokens;
        for (const auto t : history) {
            const auto bytes = table_.bytes(t);
            // History tokens carry their id and bytes but no scores.
            tokens.tokens.push_back(TWP{t, Bytes(bytes.begin(), bytes.end()), std::nullopt, std::nullopt});
        }
        sequence.reset(tokens);
        sequence.constraint = std::move(constraint);
        // The record count decides how many tokens are expanded, so it must equal the vocabulary
        // size for the later ids to take part.
        buffer_.assign(kPieces.size(), llama_token_data{});
        std::vector<TWP> options;
        sampler.expandCandidates(buffer_, normalized, max, sequence, maxCandidates, options);
        return options;
    }

    // Keeps the order of the options, so comparing the result checks ranking as well as
    // membership.
    static std::vector<std::int32_t> ids(const std::vector<TWP>& options) {
        std::vector<std::int32_t> out;
        for (const auto& o : options) out.push_back(o.token);
        return out;
    }

    float bufferLogit(std::int32_t token) const {
        for (const auto& record : buffer_)
            if (record.id == token) return record.logit;
        // NaN equals nothing, so a token missing from the buffer fails the comparison instead of
        // passing by chance.
        return NAN;
    }

    TokenBytesTable table_;
    TKSP::Vocabulary vocabulary_;
    std::vector<llama_token_data> buffer_;
};

TEST_F(SamplerTest, BiasTextsReachEveryTokenWithThatText) {
    // Both suppressions are off so that no ban entries mix with the expected list. One text yields
    // three entries because tokens 7, 8 and 9 all read "x".
    const auto sampler = make({{"x", 2.5f}}, TKSP::Switches{false, false, true});
    EXPECT_EQ(sampler.biases(), (std::vector<TKSP::LB>{{7, 2.5f}, {8, 2.5f}, {9, 2.5f}}));
}

// Kept apart from SamplerTest because it needs captured log output, while resolveBiases is static
// and needs no vocabulary.
class SamplerLogTest : public CaptureTest {};

TEST_F(SamplerLogTest, UnknownBiasTextIsLoggedOnceAndSkipped) {
    const auto biases = TKSP::resolveBiases({{"nowhere", 1.f}, {"x", 1.f}}, {{"x", {7, 8}}});
    EXPECT_EQ(biases, (std::vector<TKSP::LB>{{7, 1.f}, {8, 1.f}}));
    EXPECT_EQ(captured("Ignoring unknown token for logit bias: 'nowhere'").size(), 1u);
}

// Tokens 11 and 13 repeat the bytes of 10 and 12 with the control attribute, and must stay out of
// the bias list under every switch combination.
TEST_F(SamplerTest, BansTouchOnlyNonControlTokens) {
    struct Case {
        bool invalid, invisible;
        std::vector<std::int32_t> banned;
    };
    for (const auto& c : std::vector<Case>{{false, false, {}},
                                           {false, true, {kZeroWidth}},
                                           {true, false, {kInvalid}},
                                           {true, true, {kZeroWidth, kInvalid}}}) {
        const auto sampler = make({}, TKSP::Switches{c.invalid, c.invisible, true});
        std::vector<std::int32_t> banned;
        for (const auto& entry : sampler.biases()) {
            // The bias table is empty here, so each entry present has to be a ban.
            EXPECT_EQ(entry.bias, TKSP::kBan);
            banned.push_back(entry.token);
        }
        EXPECT_EQ(banned, c.banned) << c.invalid << c.invisible;
    }
    (void)kZeroWidthControl;
    (void)kInvalidControl;
}

TEST_F(SamplerTest, PrefixGroupsAndLoneSpaces) {
    const auto sampler = make();
    EXPECT_EQ(sampler.groupedByPrefix()['a'], (std::vector<std::int32_t>{kA, kAB}));
    EXPECT_EQ(sampler.groupedByPrefix()[' '], (std::vector<std::int32_t>{kSpace, kSpaceC, kSpaceD, kSpaceCat}));
    // The alternate groups are keyed by the byte after a leading space, so "cat" is absent
    // although it starts with "c". The lone space is listed too, since any byte may follow it in a
    // later token.
    EXPECT_EQ(sampler.groupedByPrefixAlt()['c'], (std::vector<std::int32_t>{kSpace, kSpaceC, kSpaceCat}));
    // No token starts with " q", so the lone space is the sole entry; turning its switch off below
    // empties the group.
    EXPECT_EQ(sampler.groupedByPrefixAlt()['q'], (std::vector<std::int32_t>{kSpace}));
    EXPECT_EQ(sampler.spaceEntries(), (std::vector<std::int32_t>{kSpace}));
    const auto without = make({}, TKSP::Switches{false, false, false});
    EXPECT_TRUE(without.groupedByPrefixAlt()['q'].empty());
    // Only the token with no bytes is excluded. Control tokens that do have bytes are not in this
    // list.
    EXPECT_EQ(sampler.excludedIndices(), (std::vector<std::int32_t>{kEnd}));
}

TEST(SamplerExamined, CountPerWidth) {
    // From width 2 the count is the width plus 5 with a floor of 20. Width 15 is the last one on
    // the floor (15 + 5 = 20), and 16 gives 21.
    for (const auto& [width, examined] : std::vector<std::pair<int, int>>{{1, 5}, {2, 20}, {9, 20}, {15, 20}, {16, 21}})
        EXPECT_EQ(TKSP::examinedCount(width), examined) << width;
}

TEST_F(SamplerTest, BranchProbabilityRule) {
    const auto sampler = make();
    // p ≈ 0.88, 0.06, 0.04 and the rest: the third is below 0.05.
    const auto options =
        expand(sampler, {{kA, 3.f}, {kB, std::log(0.06f / 0.88f) + 3.f}, {kCat, std::log(0.04f / 0.88f) + 3.f}}, 5);
    EXPECT_EQ(ids(options), (std::vector<std::int32_t>{kA, kB}));
    // The three weights add up to 0.98, so normalising turns 0.06 into about 0.061, which the
    // tolerance covers.
    EXPECT_NEAR(std::exp(*options[1].logprob), 0.06, 0.005);
    // A flat row: every p is below 0.05, the first is taken anyway.
    std::map<std::int32_t, float> flat;
    // With 32 equal tokens each p is about 0.03, under the 0.05 minimum.
    for (std::int32_t t = 0; t < static_cast<std::int32_t>(kPieces.size()); ++t) flat[t] = 0.f;
    EXPECT_EQ(expand(sampler, flat, 5).size(), 1u);
    // A width of 1 (or less) lets one option through.
    EXPECT_EQ(expand(sampler, {{kA, 1.f}, {kB, 1.f}}, 1).size(), 1u);
    // Both tokens have p near 0.5 and clear the branch rule, so the width alone cuts the list to
    // one, and a width of 0 still yields an option.
    EXPECT_EQ(expand(sampler, {{kA, 1.f}, {kB, 1.f}}, 0).size(), 1u);
}

TEST_F(SamplerTest, RepeatRule) {
    const auto sampler = make();
    struct Case {
        std::int32_t token;
        std::vector<std::int32_t> history;
        bool taken;
    };
    // "a" may follow itself once but not twice running, while " c" is refused straight after
    // itself. Only the end of the history counts: with "a" in between, " c" is taken again.
    for (const auto& c : std::vector<Case>{{kA, {}, true},
                                           {kA, {kB}, true},
                                           {kA, {kA}, true},
                                           {kA, {kA, kA}, false},
                                           {kSpaceC, {kSpaceC}, false},
                                           {kSpaceC, {kA, kSpaceC}, false},
                                           {kSpaceC, {kSpaceC, kA}, true}}) {
        // At logits 5 and 4 the probabilities are about 0.73 and 0.27, so neither is lost to the
        // branch rule and an absence can only come from the repeat.
        const auto options = expand(sampler, {{c.token, 5.f}, {kCat, 4.f}}, 3, nullptr, c.history);
        const auto got = ids(options);
        EXPECT_EQ(std::find(got.begin(), got.end(), c.token) != got.end(), c.taken)
            << c.token << " " << c.history.size();
    }
}

// The favourite repeats the last token, and everything else is below the branch rule: the
// best of the rest is still an option at every width, and the rule applies after it.
TEST_F(SamplerTest, ASkippedRepeatLeavesTheBestOfTheRest) {
    const auto sampler = make();
    struct Case {
        int width;
        std::map<std::int32_t, float> logits;
        std::vector<std::int32_t> want;
    };
    // p(" c") ≈ 0.97; "cat" ≈ 0.018, "b" ≈ 0.007: both below 0.05.
    const std::map<std::int32_t, float> lowRest = {{kSpaceC, 5.f}, {kCat, 1.f}, {kB, 0.f}};
    // "cat" ≈ 0.09 clears the rule, "b" ≈ 0.012 does not.
    const std::map<std::int32_t, float> oneAbove = {{kSpaceC, 5.f}, {kCat, 2.7f}, {kB, 0.9f}};
    for (const auto& c : std::vector<Case>{{1, lowRest, {kCat}},
                                           {2, lowRest, {kCat}},
                                           {5, lowRest, {kCat}},
                                           {5, oneAbove, {kCat}},
                                           {1, oneAbove, {kCat}}}) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        // The history ends in " c", so the favourite is skipped in each case. Width 1 still finds
        // "cat" because the ranked path examines five records, not one.
        EXPECT_EQ(ids(expand(sampler, c.logits, c.width, nullptr, {kA, kSpaceC})), c.want);
    }
}

TEST_F(SamplerTest, HardPrefilterLooksPastASpace) {
    const auto sampler = make();
    // Allowed now: "a" or a space; after the space only "c".
    const auto constraint = matcherOver({"a", " c"}, MTB::stayInIndex);
    // Each returned option has p below 0.001, so the 0.05 branch minimum cannot be what trims this
    // path; otherwise only the first would remain.
    const auto options =
        expand(sampler, {{kSpaceD, 9.f}, {kA, 2.f}, {kAB, 2.f}, {kSpaceC, 1.f}, {kSpace, 0.5f}, {kSpaceCat, 0.f}}, 9,
               constraint);
    // " d" is outside the gathered set; "ab" and " cat" are gathered but not accepted.
    EXPECT_EQ(ids(options), (std::vector<std::int32_t>{kA, kSpaceC, kSpace}));
    // Probabilities stay over the whole vocabulary: " d" keeps most of the mass.
    EXPECT_LT(std::exp(*options[0].logprob), 0.01);
}

TEST_F(SamplerTest, HardWithoutAllowedBytesFiltersTheRankedPath) {
    const auto sampler = make();
    // A hard constraint that cannot name its next bytes, so candidates cannot be gathered by
    // prefix. matching() refuses everything, which leaves accepts() to let "cat" through. The
    // empty check matters because the end token has no bytes to index.
    struct Opaque final : TM {
        bool accepts(std::span<const std::uint8_t> bytes) const override { return !bytes.empty() && bytes[0] == 'c'; }
        MR matching(std::span<const std::uint8_t>) const override { return MR::inadmissible(); }
        bool isSatisfied() const override { return false; }
        MM enforcementMode() const override { return MM::hard(); }
        bool shouldStopGenerationOnExit() const override { return false; }
        std::optional<ByteSet> allowedNextBytes() const override { return std::nullopt; }
    };
    // "cat" has p of about 0.018, below the branch minimum, yet it is the first admissible option
    // and so is kept.
    const auto options = expand(sampler, {{kA, 5.f}, {kCat, 1.f}}, 3, std::make_shared<Opaque>());
    EXPECT_EQ(ids(options), (std::vector<std::int32_t>{kCat}));
}

TEST_F(SamplerTest, RelativeCutoffUnderAHardConstraint) {
    const auto sampler = make();
    const auto constraint = matcherOver({"a", "ab", "b"}, MTB::stayInIndex);
    // e^-30 is below 1e-10 of the first option; e^-20 is not.
    EXPECT_EQ(ids(expand(sampler, {{kA, 0.f}, {kAB, -30.f}, {kB, -40.f}}, 9, constraint)),
              (std::vector<std::int32_t>{kA}));
    // A gap of 15 is a ratio of about 3e-7, well above the 1e-10 cutoff, so "ab" stays. The cutoff
    // falls at a gap of about 23, which still drops "b" at 40.
    EXPECT_EQ(ids(expand(sampler, {{kA, 0.f}, {kAB, -15.f}, {kB, -40.f}}, 9, constraint)),
              (std::vector<std::int32_t>{kA, kAB}));
}

TEST_F(SamplerTest, SoftBiasIsGivenOnceToALoneSpace) {
    const auto sampler = make();
    const auto constraint = matcherOver({"a", " c"}, MTB::stayInIndex, MCM::partial, false, MM::soft(3.f));
    expand(sampler, {}, 3, constraint);
    // The lone space can be reached twice, as a token starting with a space and through the group
    // for "c" after a space. One bias of 3 on the flat -20 row gives -17; two would give -14.
    EXPECT_FLOAT_EQ(bufferLogit(kSpace), -17.f);
    EXPECT_FLOAT_EQ(bufferLogit(kSpaceC), -17.f);
    EXPECT_FLOAT_EQ(bufferLogit(kA), -17.f);
    // Sharing a first byte with an allowed text is not enough: "ab" starts like "a" but is not
    // accepted, so it gets no bias.
    EXPECT_FLOAT_EQ(bufferLogit(kAB), -20.f);
    EXPECT_FLOAT_EQ(bufferLogit(kSpaceD), -20.f);
    EXPECT_FLOAT_EQ(bufferLogit(kSpaceCat), -20.f);
}

TEST_F(SamplerTest, AGatheredSetFarBelowTheRowStaysFinite) {
    const auto sampler = make();
    const auto constraint = matcherOver({"a"}, MTB::stayInIndex);
    // Taken from the best gathered logit, exp(95) would overflow and every p be NaN.
    const auto options = expand(sampler, {{kB, 0.f}, {kA, -95.f}, {kAB, -96.f}}, 3, matcherOver({"a", "ab"}));
    ASSERT_EQ(ids(options), (std::vector<std::int32_t>{kA, kAB}));
    for (const auto& option : options) EXPECT_FALSE(std::isnan(*option.logprob));
    // Strict equality works because -95 is a whole number that half precision holds exactly.
    EXPECT_DOUBLE_EQ(*options[0].logit, -95.0);
    // Moderately below the row, the probabilities are still exact.
    const auto near = expand(sampler, {{kB, 0.f}, {kA, -30.f}}, 3, constraint);
    ASSERT_EQ(ids(near), (std::vector<std::int32_t>{kA}));
    EXPECT_NEAR(*near[0].logprob, -30.0, 0.01);
}

// After "a" the table has seen "b" many times: with the switch on it lifts "b" over "cat",
// through the adjusted logit and the log-probability alike; off, or without a table, or after
// a context the table does not know, the row is left as the model gave it.
TEST_F(SamplerTest, PersonalisationLiftsWhatTheTableHasSeen) {
    NB::Counts counts;
    counts[1][{kA}] = {{kB, 40}};
    const auto table = NB::installColumns(*NB::buildFromEntryBlob(
        NB::entryBlob(counts, 5), 1 << 20, 1, NB::defaultSmoothing, NB::defaultFloor, NB::defaultLogFloor()));
    struct Case {
        const char* what;
        bool switchOn;
        bool withTable;
        std::vector<std::int32_t> history;
        bool lifted;
    };
    const Case cases[] = {
        {"on, known context", true, true, {kA}, true},
        {"off", false, true, {kA}, false},
        {"on, no table", true, false, {kA}, false},
        {"on, unknown context", true, true, {kX}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GenerationSettings::personalizationEnabledSetting().setValue(c.switchOn);
        const auto sampler = make({}, TKSP::Switches{false, false, true}, c.withTable ? table : nullptr);
        // The 0.1 gap is small enough for the table to overturn, and both tokens stay far above
        // the branch minimum, so two options come back whether or not the lift happens.
        const auto options = expand(sampler, {{kCat, 2.0f}, {kB, 1.9f}}, 2, nullptr, c.history);
        ASSERT_EQ(options.size(), 2u);
        EXPECT_EQ(options[0].token, c.lifted ? kB : kCat);
        const auto& b = options[c.lifted ? 0 : 1];
        // 1.95 lies midway between the raw logits of "b" (1.9) and "cat" (2.0), leaving room for
        // half-precision rounding of the unlifted value.
        EXPECT_EQ(*b.logit > 1.95, c.lifted) << *b.logit;
        EXPECT_EQ(bufferLogit(kB), static_cast<float>(*b.logit));
        // The probabilities still sum over the whole row with the adjusted logit in it.
        double total = 0;
        for (const auto& record : buffer_) total += record.p;
        EXPECT_NEAR(total, 1.0, 1e-5);
    }
}

}  // namespace
}  // namespace quillet::testing
