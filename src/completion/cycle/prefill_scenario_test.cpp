// Focus, then the first key, with the tiny model on the simulated desktop: the focus tracking's
// activation prefills the field's prompt before the hand-over, and the decode job the first
// typed key starts finds it in the cache and decodes only the tokens after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/eligibility/activation_task.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/field_session_test_support.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "generation/generation_manager.h"
#include "runtime/llama_memory.h"
#include "storage/database_manager.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kEarlierTexts = {
    "Thanks for the quick reply, see you on Monday then",
    "The invoice is attached to this message for you",
};

class PrefillScenarioTest : public testing::FieldSessionTest {
protected:
    PrefillScenarioTest() {
        ActivationTask::setDatabaseForTesting(database);
        int seeded = 0;
        testing::seedEarlierInputs(*database, kEarlierTexts, "en", seeded);
    }
    ~PrefillScenarioTest() override {
        onActor([this] { manager->stop(); });
        ActivationTask::setDatabaseForTesting(nullptr);
    }

    // The sequence holding the most cached tokens.
    static const TokenSequence& fullest(const GenerationManager& generation) {
        return **std::max_element(generation.sequenceManager.allSequences.begin(),
                                  generation.sequenceManager.allSequences.end(),
                                  [](const auto& a, const auto& b) { return a->validCount < b->validCount; });
    }

    const std::shared_ptr<DatabaseManager> database = std::make_shared<DatabaseManager>();
};

TEST_F(PrefillScenarioTest, FocusPrefillsAndTheFirstKeysDecodeLoadsOnlyTheNewTokens) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField("com.apple.TextEdit", "Dear Ann,\nThe report is");
    onActor([this] { manager->start(); });
    field.text()->type(" ");
    runtime.runUntilIdle();
    runtime.advance(1s);
    ASSERT_TRUE(context()) << "the focus tracking handed the field over";

    // Before any key: the field's prompt beginning is in the cache, nothing else.
    std::shared_ptr<GenerationManager> generation;
    onActor([&] { generation = manager->generationManager(); });
    ASSERT_TRUE(generation);
    const LlamaMemory& memory = generation->kvCache->memory();
    const TokenSequence& prefilled = fullest(*generation);
    const int prefillLength = prefilled.validCount;
    ASSERT_GT(prefillLength, 0) << "prefilled on focus";
    ASSERT_TRUE(manager->promptCoordinator);
    const std::vector<std::int32_t>& promptPrefix = manager->promptCoordinator->promptPrefix;
    ASSERT_LE(promptPrefix.size(), prefilled.cachedTokenIDs.size());
    EXPECT_TRUE(std::equal(promptPrefix.begin(), promptPrefix.end(), prefilled.cachedTokenIDs.begin()));
    EXPECT_EQ(memory.posMin(prefilled.sequenceIndex), 0);
    EXPECT_EQ(memory.posMax(prefilled.sequenceIndex), prefillLength - 1);
    EXPECT_EQ(memory.usedCells(), static_cast<std::uint32_t>(prefillLength));
    EXPECT_EQ(memory.decodeStats().tokens, static_cast<std::uint64_t>(prefillLength));
    EXPECT_FALSE(generation->lastGenerationTelemetry) << "no decode job yet";

    // The cycle's reading of the field, which the per-key handler predicts from.
    onActor([&] {
        sessionOf(*manager).shown.noteCaret(buildCursorAttributes(field.element(), "com.apple.TextEdit", false));
        sessionOf(*manager).insertion.noteFieldRead();
    });
    ASSERT_TRUE(sessionOf(*manager).shown.caretSnapshot());
    const std::uint64_t decodedBefore = memory.decodeStats().tokens;

    // The first key starts a decode job.
    sim.desktop().keyboard().type("w");
    runtime.runUntilIdle();
    runtime.advance(50ms);
    ASSERT_TRUE(generation->lastGenerationTelemetry) << "the first key's decode job ran";
    const GenerationManager::GenerationWorkTelemetry& job = *generation->lastGenerationTelemetry;
    ASSERT_TRUE(job.promptLoad);
    const int promptLength = job.promptLoad->promptTokens;
    ASSERT_GT(promptLength, prefillLength);
    EXPECT_GE(job.promptLoad->lcpLength, prefillLength) << "the prompt begins with the prefilled tokens";
    EXPECT_EQ(job.firstDecodeTokens, promptLength - job.promptLoad->lcpLength) << "only the tokens after it";
    EXPECT_EQ(memory.decodeStats().tokens - decodedBefore,
              static_cast<std::uint64_t>(job.firstDecodeTokens + job.generatedTokens));
}

}  // namespace
}  // namespace quillet
