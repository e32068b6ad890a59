// The engine's signposts: which events prompt loads and searches emit, that each search is
// one interval whatever way it ends, and that the per-step diagnostic carries no text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "diagnostics/signposts/signpost_intervals.h"
#include "diagnostics/signposts/signposts.h"
#include "foundation/installed.h"
#include "generation/engine_test_support.h"
#include "platform/concurrency/task.h"
#include "preferences/preference_observer.h"
#include "prompt/caret_dependent_reuse_policy.h"

namespace quillet::testing {
namespace {

// Runs prompt loads and searches on a tiny generated model with a recording sink installed, and
// compares the messages that reach the sink with exact texts, starts or patterns. The fixture
// turns recording on and filters the records by type and by the start of the message. The sink
// gathers everything from construction on, so a test clears it right before the operation it wants
// to look at. The search tests add a fixed request and also count interval begins and ends, for
// searches that finish and for searches that throw.
class EngineSignpostsTest : public EngineTest {
protected:
    void SetUp() override {
        sink_->setRecording(true);
        Signposts::osSignpostsEnabled().setValue(true);
    }
    // Settings outlive the fixture, so what the tests change is put back here, whether or not a
    // test ended early. Chunk regrouping is missing from the list because the base class resets
    // it, along with releasing the manager.
    void TearDown() override {
        Signposts::osSignpostsEnabled().reset();
        cursorTextReuseSetting().reset();
        GenerationSettings::contentIndexPlanningSetting().reset();
        GenerationSettings::minimumRegroupGainSetting().reset();
        EngineTest::TearDown();
    }

    // The point events' messages, in order.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& r : sink_->records()) {
            // An event without an argument stays in the list as an empty string, so counts and
            // positions still match what was emitted.
            if (r.type == OSSignpostType::event) out.push_back(r.argument.value_or(""));
        }
        return out;
    }
    // The point events whose message starts with the word.
    std::vector<std::string> eventsOf(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : events()) {
            // With position 0, rfind can only match at the start of the message. The prefix is not
            // cut at a word: "promptLoad" also selects "promptLoadStep3", while a trailing space,
            // as in "generationStep2 ", ends the name there.
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        }
        return out;
    }
    // The first word of each of those events: the event's name, or the engine line's subject.
    std::vector<std::string> namesOf(const std::string& prefix) const {
        std::vector<std::string> out;
        // A message without a space is returned whole, since find then gives npos. "promptLoad
        // regroup accepted ..." becomes plain "promptLoad".
        for (const auto& e : eventsOf(prefix)) out.push_back(e.substr(0, e.find(' ')));
        return out;
    }
    int countOf(OSSignpostType type) const {
        int n = 0;
        for (const auto& r : sink_->records()) n += r.type == type ? 1 : 0;
        return n;
    }
    static bool contains(const std::vector<std::string>& list, const std::string& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    }
    void clear() { sink_->clear(); }

    std::shared_ptr<RecordingSignpostSink> sink_ = std::make_shared<RecordingSignpostSink>();
    // Must stay below sink_: members are constructed in declaration order, and this one is
    // initialized from it.
    ScopedInstall<std::shared_ptr<SignpostSink>> sinkScope_{&OSSignposter::install, sink_};
};

// Lays the sections end to end from token 0. Lengths 20, 60 and 50 give the ranges 0 to 20, 20 to
// 80 and 80 to 130, each end being the next start. The lengths have to add up to the prompt's
// token count, which the callers see to.
std::vector<PCH> chunksOf(const std::vector<std::pair<PCID, int>>& parts) {
    std::vector<PCH> chunks;
    int start = 0;
    for (const auto& [section, length] : parts) {
        chunks.push_back(PCH{CHID{section, std::nullopt}, TokenRange{start, start + length}});
        start += length;
    }
    return chunks;
}

TEST_F(EngineSignpostsTest, PromptLoadPaths) {
    build({.promptTokens = 200});
    std::mt19937 random(5);
    const Tokens head = randomTokens(random, 20);
    const Tokens context = randomTokens(random, 60);
    const Tokens caret = randomTokens(random, 50);
    Tokens first = head;
    first.insert(first.end(), context.begin(), context.end());
    first.insert(first.end(), caret.begin(), caret.end());
    const auto firstChunks = chunksOf({{PCID::promptPrefix, 20}, {PCID::generalContext, 60}, {PCID::beforeCursor, 50}});

    // A cold load: the two lookups, no layout to regroup from, the suffix decode.
    ASSERT_TRUE(manager_->loadPrompt(first, firstChunks, false));
    // The last name is bare because that message is an engine line whose first word is
    // "promptLoad", followed by its details.
    EXPECT_EQ(namesOf("promptLoad"), (std::vector<std::string>{"promptLoadStep1", "promptLoadStep3", "promptLoadStep6",
                                                               "promptLoadStep10", "promptLoad"}));
    // 130 is the prompt's length, 20 + 60 + 50.
    EXPECT_EQ(eventsOf("promptLoad").front(), "promptLoadStep1 130 0 0 0 -1 0");

    // The context replaced: a regrouping, its accepted decision, the store's count, the cells
    // before the first moved one kept.
    cursorTextReuseSetting().setValue(UTRP::always);
    // With content index planning off the plan comes from the chunks, which the expected line
    // shows as "plan chunks" and "indexSegments -1".
    GenerationSettings::contentIndexPlanningSetting().setValue(false);
    // The new prompt has 20 + 10 + 50 + 1 = 81 tokens. The caret text is the same but starts at 30
    // instead of 80, so its cells are worth moving. The final 7 lies below the range randomTokens
    // draws from, so it is new text at the end.
    Tokens second = head;
    const Tokens replacement = randomTokens(random, 10);
    second.insert(second.end(), replacement.begin(), replacement.end());
    second.insert(second.end(), caret.begin(), caret.end());
    second.push_back(7);
    clear();
    manager_->reloadPrompt(second,
                           chunksOf({{PCID::promptPrefix, 20}, {PCID::generalContext, 10}, {PCID::beforeCursor, 51}}));
    ASSERT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, LatencyTelemetry::ReuseKind::regrouped);
    const auto regrouped = eventsOf("promptLoad");
    // Fatal on a mismatch, because the lines below index into the list.
    ASSERT_EQ(regrouped.size(), 4u);
    EXPECT_EQ(regrouped[0].rfind("promptLoadStep3 ", 0), 0u);
    // Kept 70 is the head's 20 and the caret text's 50; the common prefix alone would keep 20, so
    // the gain is 50. The 11 hole tokens are the 10 replaced ones and the added one, in two holes.
    // A pattern is used because the milliseconds differ from run to run.
    EXPECT_TRUE(
        std::regex_match(regrouped[1], std::regex("promptLoad regroup accepted kept 70 gain 50 lcp 20 chunkSegments 2 "
                                                  "indexSegments -1 plan chunks clears 1 moves 1 holes 2 holeTokens 11 "
                                                  "ms [0-9.]+ cancelled 0")))
        << regrouped[1];
    EXPECT_EQ(regrouped[2], "promptLoadStep11 \"\" 0");
    // The first moved cell stood at position 80, after the old head and context, so 80 cells are
    // parked.
    EXPECT_EQ(regrouped[3], "promptLoad regroup prefix parked 80");

    // Each way to the prefix path has its event.
    struct Case {
        const char* name;
        bool regrouping;
        bool withChunks;
        Tokens prompt;
        std::string event;
    };
    // The cases share one manager, so each reload starts from what the one before it left. The
    // expected name is looked up in second place, after the load's opening event.
    for (const auto& c : std::vector<Case>{{"one token", true, true, {head[0]}, "promptLoadStep4"},
                                           {"regrouping off", false, true, first, "promptLoadStep5"},
                                           {"no chunks", true, false, first, "promptLoadStep6"}}) {
        GenerationSettings::chunkRegroupingEnabled().setValue(c.regrouping);
        clear();
        // One section covers the whole prompt, 1 or 130 tokens. The case without chunks passes no
        // list at all, which is not the same as an empty list.
        const auto chunks =
            c.withChunks
                ? std::optional<std::vector<PCH>>(chunksOf({{PCID::promptPrefix, static_cast<int>(c.prompt.size())}}))
                : std::nullopt;
        manager_->reloadPrompt(c.prompt, chunks);
        const auto got = namesOf("promptLoad");
        ASSERT_GE(got.size(), 2u) << c.name;
        EXPECT_EQ(got[1], c.event) << c.name;
        // A failed ASSERT_GE returns before this line; the base TearDown then resets the setting.
        GenerationSettings::chunkRegroupingEnabled().reset();
    }
}

TEST_F(EngineSignpostsTest, ALowGainIsDeclinedAndAFailedHoleNoted) {
    build({.promptTokens = 200});
    cursorTextReuseSetting().setValue(UTRP::always);
    GenerationSettings::contentIndexPlanningSetting().setValue(false);
    std::mt19937 random(6);
    const Tokens head = randomTokens(random, 20);
    const Tokens context = randomTokens(random, 60);
    const Tokens caret = randomTokens(random, 30);
    Tokens first = head;
    first.insert(first.end(), context.begin(), context.end());
    first.insert(first.end(), caret.begin(), caret.end());
    ASSERT_TRUE(manager_->loadPrompt(
        first, chunksOf({{PCID::promptPrefix, 20}, {PCID::generalContext, 60}, {PCID::beforeCursor, 30}}), false));
    Tokens second = head;
    // The count comes first, then the value: five copies of token 500. The prompt becomes 20 + 5 +
    // 30 + 1 = 56 tokens, matching the chunks 20, 5 and 31.
    second.insert(second.end(), 5, 500);
    second.insert(second.end(), caret.begin(), caret.end());
    second.push_back(7);
    const auto secondChunks = chunksOf({{PCID::promptPrefix, 20}, {PCID::generalContext, 5}, {PCID::beforeCursor, 31}});

    // Far above the possible gain. Kept is 20 + 30 = 50 and the common prefix 20, so the gain of
    // 30 is declined.
    GenerationSettings::minimumRegroupGainSetting().setValue(1000);
    clear();
    manager_->reloadPrompt(second, secondChunks);
    const auto declined = eventsOf("promptLoad regroup");
    ASSERT_EQ(declined.size(), 1u);
    EXPECT_EQ(declined[0].rfind("promptLoad regroup declined kept 50 gain 30 lcp 20 ", 0), 0u) << declined[0];

    // A token the library refuses inside the replaced context.
    GenerationSettings::minimumRegroupGainSetting().reset();
    // A minimum of 0 keeps the gain rule from declining, so that the reload gets as far as
    // decoding the hole.
    GenerationSettings::minimumRegroupGainSetting().setValue(0);
    // Index 22 is inside the context section, which covers 20 to 24, so the head and the caret
    // text still match the prompt loaded just before. Valid ids end at vocabularySize - 1.
    second[22] = sm().vocabularySize + 10;
    clear();
    manager_->reloadPrompt(second, secondChunks);
    // The failed hole must not leave a half-regrouped state behind: the memory is reset once and
    // the load is reported as a cold rebuild.
    EXPECT_EQ(manager_->lastPromptLoadTelemetry->reuseKind, LatencyTelemetry::ReuseKind::coldRebuild);
    EXPECT_EQ(eventsOf("promptLoadStep12 ").size(), 1u);
    EXPECT_EQ(eventsOf("memoryResetStep1 ").size(), 1u);
}

class SearchSignpostsTest : public EngineSignpostsTest {
protected:
    // The generator is seeded anew on each call, so every call returns the same 12 tokens. The
    // tests rely on this when they take the prompt's size from one call and search with another.
    GenerationManager::GenerateRequest request() {
        GenerationManager::GenerateRequest r;
        // A prompt the tiny model goes on from for several steps.
        std::mt19937 random(3);
        r.promptTokens = randomTokens(random, 12);
        r.expansionLimit = 3;
        r.prefixExpansionLimit = 3;
        r.transitionExpansionLimit = 3;
        r.maxCompletionLength = 4;
        r.generationID = 77;
        return r;
    }
};

TEST_F(SearchSignpostsTest, ASearchIsOneIntervalWithItsStepsAndStatistics) {
    build({.promptTokens = 64, .completionLength = 4}, "tiny-qwen2");
    auto r = request();
    clear();
    const auto results = manager_->generate(r);
    ASSERT_FALSE(results.empty());
    // Fewer than two steps would leave the per-step checks below with too little to look at.
    ASSERT_GE(manager_->lastGenerationTelemetry->decodeSteps, 2);
    EXPECT_EQ(countOf(OSSignpostType::intervalBegin), 1);
    EXPECT_EQ(countOf(OSSignpostType::intervalEnd), 1);
    const auto all = events();
    const auto search = namesOf("generationStep");
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "generationStep1 " + std::to_string(r.promptTokens.size()) + " 0 1 0");
    // One diagnostic line per decoded step, with counts and scores only.
    const std::regex stepLine(
        "search step [0-9]+ (completion|prefix) candidates [0-9]+ stopping [0-9]+ parents [0-9]+"
        "( best -?[0-9.]+ worst -?[0-9.]+)?");
    int steps = 0;
    for (const auto& e : all) {
        if (e.rfind("search ", 0) != 0) continue;
        EXPECT_TRUE(std::regex_match(e, stepLine)) << e;
        ++steps;
    }
    EXPECT_EQ(steps, manager_->lastGenerationTelemetry->decodeSteps + 1);
    EXPECT_EQ(search, (std::vector<std::string>{"generationStep1", "generationStep2", "generationStep3"}));
    // The footprint as it stands at the end: the result cache's rows, in kilobytes.
    const auto footprint = sm().memoryFootprint();
    const auto statistics = eventsOf("generationStep2 ");
    ASSERT_EQ(statistics.size(), 1u);
    // The division drops the remainder, so 2047 bytes count as 1. Only the start of the message is
    // compared; what follows the 0 is left open.
    EXPECT_EQ(statistics[0].rfind("generationStep2 " + std::to_string(footprint.cacheEntries) + " " +
                                      std::to_string(footprint.pinnedKeys) + " " +
                                      std::to_string(footprint.cacheBytes / 1024) + " 0 ",
                                  0),
              0u)
        << statistics[0];
}

TEST_F(SearchSignpostsTest, StoppedAndContradictedSearchesEndTheirInterval) {
    build({.promptTokens = 64, .completionLength = 4}, "tiny-qwen2");
    const std::string promptCount = std::to_string(request().promptTokens.size());
    struct Case {
        const char* name;
        std::function<GenerationManager::Progress()> check;
        std::string event;  // the start of the one event it leaves, empty for the bare one
    };
    // The first check comes before the search, the second before its first step.
    int calls = 0;
    for (const auto& c : std::vector<Case>{
             {"stop before the search", [] { return GenerationManager::Progress::stop(); }, ""},
             {"stop before the second step",
              [&] {
                  // Checks one and two carry on and the third stops, so exactly one step has run.
                  // With the 12-token prompt the expected event starts with "generationStep5 13 1
                  // 1".
                  return ++calls < 3 ? GenerationManager::Progress::carryOn() : GenerationManager::Progress::stop();
              },
              "generationStep5 " + std::to_string(std::stoi(promptCount) + 1) + " 1 1"},
             {"contradicted",
              [] {
                  return GenerationManager::Progress::typed(Bytes{0x01, 0x02});
              },
              "generationStep6 2 "}}) {
        // The lambda holds a reference to this counter, so it has to start at zero for the case
        // that counts.
        calls = 0;
        // Without the reset, a case could reuse cells and cached results from the search before it
        // and take other steps.
        manager_->resetMemory();
        auto r = request();
        r.progressCheck = c.check;
        clear();
        EXPECT_THROW(manager_->generate(r), CancellationError) << c.name;

        // The exception leaves generate by another route than a return, and the interval still has
        // to be closed exactly once.
        EXPECT_EQ(countOf(OSSignpostType::intervalBegin), 1) << c.name;
        EXPECT_EQ(countOf(OSSignpostType::intervalEnd), 1) << c.name;
        if (c.event.empty()) {
            // The whole list is compared here, which also shows that no step line was emitted. An
            // empty prefix would select every event, so this case needs its own branch.
            EXPECT_EQ(events(), std::vector<std::string>{"pointEvent"}) << c.name;
        } else {
            EXPECT_EQ(eventsOf(c.event).size(), 1u) << c.name;
        }
    }
}

TEST_F(SearchSignpostsTest, NothingIsRecordedWithTheSwitchesOff) {
    build({.promptTokens = 64, .completionLength = 4}, "tiny-qwen2");
    // Only the switch goes off; the sink is still recording from SetUp. An empty list therefore
    // means that nothing was emitted, not that it was dropped.
    Signposts::osSignpostsEnabled().setValue(false);
    clear();
    manager_->generate(request());
    EXPECT_TRUE(sink_->records().empty());
}

}  // namespace
}  // namespace quillet::testing
