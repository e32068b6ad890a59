// The prefill prefix with a tokenizer of one token per byte, so that every section's tokens
// and every chunk's range can be written down.
#include "accessibility/eligibility/prefill_prefix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "generation/generation_settings.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/preference_observer.h"
#include "runtime/fake_tokenizer_test_support.h"

namespace quillet {
namespace {

using testing::FakeTokenizer;
using Tokens = std::vector<std::int32_t>;

class PrefillPrefixTest : public ::testing::Test {
protected:
    PrefillPrefixTest() {
        coordinator.templates.context.osLanguagesString = "Languages: en";
        coordinator.templates.wrapping.generalInfo = {"<info>", "</info>"};
        coordinator.templates.wrapping.previousUserInputs = {"<prev>", "</prev>"};
        coordinator.templates.wrapping.pasteboard = {"<clip>", "</clip>"};
        coordinator.promptPrefix = {FakeTokenizer::kBos, 'P'};
        coordinator.longContextSize = 10000;
        app.bundleIdentifier = "com.example.notes";
        app.name = "Notes";
    }
    ~PrefillPrefixTest() override { GenerationSettings::chunkRegroupingEnabled().reset(); }

    PrefillPrefix build(const std::optional<std::string>& instructions, const std::vector<std::string>& inputs,
                        const std::optional<std::string>& pasteboard) {
        return PrefillPrefix::buildPrefillPrefix(date, app, instructions, inputs, pasteboard, tokenizer, coordinator,
                                                 *manager);
    }
    // The chunk map as (section, length) pairs, checking that the chunks tile the list.
    std::vector<std::pair<PCID, int>> sections(const PrefillPrefix& prefix) {
        std::vector<std::pair<PCID, int>> out;
        int position = 0;
        for (const PCH& chunk : *prefix.chunkMap) {
            EXPECT_EQ(chunk.range.lowerBound, position);
            position = chunk.range.upperBound;
            out.emplace_back(chunk.id.section, chunk.range.count());
        }
        EXPECT_EQ(position, static_cast<int>(prefix.tokens.size()));
        return out;
    }
    Tokens environment() {
        return CompletionManager::environmentContextDescription(date, app, false, 10000, tokenizer,
                                                                coordinator.templates);
    }

    ManualRuntime runtime;
    // Serves the context builders; it loads no model.
    std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    FakeTokenizer tokenizer;
    PrefillPrefix::Coordinator coordinator;
    PromptCoordinator::Context::AppProperties app;
    Date date{1736154000};
};

TEST_F(PrefillPrefixTest, SectionsFollowInPromptOrderEachWithItsChunk) {
    const PrefillPrefix prefix = build("  Be brief.\n", {"hello world", "see you"}, "copied");
    Tokens expected = coordinator.promptPrefix;
    const auto add = [&](const Tokens& tokens) { expected.insert(expected.end(), tokens.begin(), tokens.end()); };
    add(FakeTokenizer::bytes("Be brief.\n\n"));
    add(environment());
    add(FakeTokenizer::bytes("<prev>hello world\n\nsee you\n\n</prev>"));
    add(FakeTokenizer::bytes("<clip>copied</clip>"));
    EXPECT_EQ(prefix.tokens, expected);

    const int environmentLength = static_cast<int>(environment().size());
    EXPECT_EQ(sections(prefix), (std::vector<std::pair<PCID, int>>{{PCID::promptPrefix, 2},
                                                                   {PCID::customInstructions, 11},
                                                                   {PCID::generalContext, environmentLength},
                                                                   {PCID::previousUserInputsHeading, 6},
                                                                   {PCID::previousUserInput, 13},
                                                                   {PCID::previousUserInput, 9},
                                                                   {PCID::previousUserInputsFooter, 7},
                                                                   {PCID::pasteboard, 19}}));
    // Only the examples carry an instance value: FNV-1a over "hello world\n\n" taken by hand.
    for (const PCH& chunk : *prefix.chunkMap)
        EXPECT_EQ(chunk.id.instance.has_value(), chunk.id.section == PCID::previousUserInput);
    EXPECT_EQ((*prefix.chunkMap)[4].id.instance, 0x90b5a174f09ff927ULL);
}

TEST_F(PrefillPrefixTest, EmptySectionsKeepTheirPlaceOrDropOut) {
    // Instructions of blanks only: an empty entry right after the prefix. No earlier inputs:
    // no heading, example or footer; the clipboard follows the general context directly.
    const PrefillPrefix prefix = build(" \n\t\n", {}, std::nullopt);
    const int environmentLength = static_cast<int>(environment().size());
    EXPECT_EQ(sections(prefix), (std::vector<std::pair<PCID, int>>{{PCID::promptPrefix, 2},
                                                                   {PCID::customInstructions, 0},
                                                                   {PCID::generalContext, environmentLength},
                                                                   {PCID::pasteboard, 0}}));
}

TEST_F(PrefillPrefixTest, EqualExamplesShareTheirInstanceAndTheMapFollowsItsSetting) {
    const PrefillPrefix prefix = build(std::nullopt, {"same words", "same words"}, std::nullopt);
    ASSERT_EQ(prefix.chunkMap->size(), 8u);
    EXPECT_EQ((*prefix.chunkMap)[4].id.instance, (*prefix.chunkMap)[5].id.instance);

    GenerationSettings::chunkRegroupingEnabled().setValue(false);
    const PrefillPrefix without = build(std::nullopt, {"same words", "same words"}, std::nullopt);
    EXPECT_EQ(without.tokens, prefix.tokens);
    EXPECT_FALSE(without.chunkMap);
}

}  // namespace
}  // namespace quillet
