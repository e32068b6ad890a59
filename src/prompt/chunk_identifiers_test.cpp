#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/concurrency/manual_runtime.h"
#include "platform/property_list.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "prompt/caret_dependent_reuse_policy.h"
#include "prompt/chunk_id.h"
#include "prompt/prompt_chunk.h"
#include "prompt/prompt_chunk_section_id.h"

namespace quillet {
namespace {

using Tokens = std::vector<std::int32_t>;

TEST(PCID, RawValuesAndCases) {
    for (std::size_t i = 0; i < kAllPCIDs.size(); ++i) {
        EXPECT_EQ(rawValue(kAllPCIDs[i]), static_cast<int>(i));
        EXPECT_EQ(pcidFromRawValue(static_cast<std::int64_t>(i)), kAllPCIDs[i]);
    }
    EXPECT_EQ(pcidFromRawValue(15), std::nullopt);
    EXPECT_EQ(pcidFromRawValue(-1), std::nullopt);
    EXPECT_EQ(pcidFromRawValue(12), PCID::beforeCursor);
}

TEST(PCID, CursorSectionsAreTheFourThatFollowTheCaret) {
    EXPECT_EQ(pcidCursorSections(),
              (std::set<PCID>{PCID::afterCursor, PCID::beforeCursor, PCID::nearAfterCursor, PCID::nearBeforeCursor}));
    EXPECT_FALSE(isCursorSection(PCID::completionPrompt));
}

TEST(CHID, InstanceHashIsFNV1aOverSignExtendedTokens) {
    struct Case {
        Tokens tokens;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {{}, 0xCBF29CE484222325ULL},         {{0}, 0xAF63BD4C8601B7DFULL},
        {{1}, 0xAF63BC4C8601B62CULL},        {{-1}, 0x509C41B379FE466EULL},
        {{1, -2, 3}, 0x2F559BE798D306EFULL}, {{151643, INT32_MIN, INT32_MAX}, 0x51C82E705D09D523ULL},
    };
    for (const Case& c : cases) EXPECT_EQ(CHID::instanceHash(c.tokens), c.hash);
}

TEST(CHID, ExamplesAreKnownByTheirTokensWhereverTheySit) {
    const Tokens first{5, 6, 7, 198};
    const Tokens second{8, 9, 198};
    // Identical examples get equal ids; an example moved to another place keeps its id.
    EXPECT_EQ(CHID::previousUserInput(first), CHID::previousUserInput(Tokens{5, 6, 7, 198}));
    const std::vector<PCH> before{{CHID::previousUserInput(first), {10, 14}},
                                  {CHID::previousUserInput(second), {14, 17}}};
    const std::vector<PCH> after{{CHID::previousUserInput(second), {10, 13}},
                                 {CHID::previousUserInput(first), {13, 17}}};
    EXPECT_EQ(before[0].id, after[1].id);
    EXPECT_NE(before[0], after[1]);  // the ranges differ
    EXPECT_NE(CHID::previousUserInput(first), CHID::previousUserInput(second));
    // Both instances absent, or both present and equal.
    EXPECT_EQ((CHID{PCID::screenshot, std::nullopt}), (CHID{PCID::screenshot, std::nullopt}));
    EXPECT_NE((CHID{PCID::previousUserInput, std::nullopt}), CHID::previousUserInput({}));
    EXPECT_NE((CHID{PCID::pasteboard, std::nullopt}), (CHID{PCID::screenshot, std::nullopt}));
}

TEST(UTRP, RawValues) {
    for (const UTRP policy : kAllUTRPs) EXPECT_EQ(utrpFromRawValue(rawValue(policy)), policy);
    EXPECT_EQ(rawValue(UTRP::sameField), "sameField");
    EXPECT_EQ(utrpFromRawValue("Always"), std::nullopt);
    EXPECT_EQ(utrpFromRawValue(""), std::nullopt);
    using Stored = std::optional<PropertyList>;
    EXPECT_EQ(PreferencesHolder::convertStoredObject<UTRP>(Stored(PropertyList(std::string("never")))), UTRP::never);
    EXPECT_EQ(PreferencesHolder::convertStoredObject<UTRP>(Stored(PropertyList(std::string("sometimes")))),
              std::nullopt);
}

TEST(UTRP, TheSettingDefaultsToSameField) {
    ManualRuntime runtime;
    auto& setting = cursorTextReuseSetting();
    EXPECT_EQ(setting.value(), UTRP::sameField);
    setting.setValue(UTRP::never);
    EXPECT_EQ(setting.value(), UTRP::never);
    setting.reset();
    EXPECT_EQ(setting.value(), UTRP::sameField);
    runtime.runUntilIdle();
}

TEST(UTRP, ReuseLimitStopsAtTheFirstCaretChunkWhenThePolicySaysSo) {
    const std::vector<PCH> split{{{PCID::promptPrefix, {}}, {0, 40}},
                                 {{PCID::userPrompt, {}}, {40, 50}},
                                 {{PCID::afterCursor, {}}, {50, 60}},
                                 {{PCID::beforeCursor, {}}, {60, 90}}};
    struct Case {
        UTRP policy;
        bool startsFieldSession;
        int targetLimit;
        int expected;
    };
    const Case cases[] = {
        {UTRP::always, true, 89, 89},    {UTRP::never, false, 89, 50},     {UTRP::never, false, 45, 45},
        {UTRP::sameField, true, 89, 50}, {UTRP::sameField, false, 89, 89},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reuseLimit(c.policy, split, c.targetLimit, c.startsFieldSession), c.expected)
            << rawValue(c.policy) << " " << c.startsFieldSession;
    }
    EXPECT_EQ(reuseLimit(UTRP::never, {}, 70, true), 70);  // an empty map
    EXPECT_EQ(cursorChunkStart(std::vector<PCH>(split.begin(), split.begin() + 2), 70), 70);
}

}  // namespace
}  // namespace quillet
